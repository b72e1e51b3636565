/*
 * Holds the global callback queues and runs them in a fixed order, detaching each one under its
 * lock before executing it.
 */
#include "lua/requests/frame_request_queues.h"

#include "core/system/debug_output.h"

void FrameRequestQueue::ForgetIfStale() {
    // Unsigned subtraction survives wrap-around of the frame number. A queue made in frame 10 is
    // kept in frame 11 and dropped from 12 on.
    if (queue_ == nullptr || FrameRegion_FrameNumber() - madeAt_ < 2) return;
    tb::DebugPrintf("FrameRequestQueue: a queue not run before its frame memory was reset is dropped\n");
    queue_ = nullptr;
}

void FrameRequestQueue::Run() {
    RequestQueue* taken = nullptr;
    {
        std::lock_guard<std::mutex> hold(lock_);
        ForgetIfStale();
        taken = queue_;
        queue_ = nullptr;
    }
    // The lock is released by now, so a running request may post to this same queue without
    // deadlock; its post starts a new one.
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

FrameRequestQueue& LuaTriggerVolumeCallbackQueue() {
    static FrameRequestQueue queue;
    return queue;
}

namespace {
void (*g_beforeAnimationQueue)() = nullptr;
} // namespace

void FrameRequestQueues_SetBeforeAnimationQueue(void (*before)()) {
    g_beforeAnimationQueue = before;
}

void FrameRequestQueues_RunAll() {
    if (g_beforeAnimationQueue != nullptr) g_beforeAnimationQueue();
    LuaAnimCallbackQueue().Run(); // animation-done callbacks first, then the trigger volumes'
    LuaTriggerVolumeCallbackQueue().Run();
    LuaSoundCallbackQueue().Run();
}
