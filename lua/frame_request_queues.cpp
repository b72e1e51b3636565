/*
 * Two process-wide queues of deferred Lua callback requests, animation and sound, are each
 * detached under a lock and then executed outside it.
 */
#include "lua/frame_request_queues.h"

void FrameRequestQueue::Run() {
    RequestQueue* taken = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        taken = queue_;
        // Clearing the pointer under the same lock keeps a later Run from executing this queue
        // again.
        queue_ = nullptr;
    }
    if (taken == nullptr) return;
    RequestContext context{};
    taken->ExecuteAll(&context);
}

FrameRequestQueue& LuaSoundCallbackQueue() {
    static FrameRequestQueue queue;
    return queue;
}

FrameRequestQueue& LuaAnimCallbackQueue() {
    static FrameRequestQueue queue;
    return queue;
}

void FrameRequestQueues_RunAll() {
    LuaAnimCallbackQueue().Run(); // animation-done callbacks first
    LuaSoundCallbackQueue().Run();
}
