// Request queues outside Lua calls: code that must not run a request where it posts it (a job,
// a callback) posts to a global queue. The queue is null at the start of each frame, made by the
// first post with NewFrameRequestQueue, and run by the main loop at its fixed points with a
// zeroed RequestContext, which sets it back to null.
//
//   PostLuaSoundCallbackRequest(ExecuteLuaSoundCallbackRequest(emitter));   // from the sound update
//   FrameRequestQueues_RunAll();                                            // main loop
//
// Posts may come from any thread (one lock per queue); runs are on the main thread.
#pragma once

#include "core/memory/frame_allocator.h"
#include "lua/requests/request.h"

#include <mutex>

class FrameRequestQueue {
public:
    /// Appends a copy, making the frame's queue on the first post; false when frame memory is
    /// exhausted (logged, the request is dropped).
    /// A queue whose frame memory was reset (not run for two frame swaps) is forgotten first, so
    /// a late post starts a fresh queue in the current frame's memory.
    template <class T> bool Post(const T& request) {
        std::lock_guard<std::mutex> hold(lock_);
        ForgetIfStale();
        if (queue_ == nullptr) {
            queue_ = NewFrameRequestQueue();
            madeAt_ = FrameRegion_FrameNumber();
        }
        return queue_ != nullptr && queue_->Push(request) != nullptr;
    }
    /// Runs what was posted (a request posted while it runs waits for the next run) and forgets
    /// the queue. Main thread.
    void Run();
    bool Empty() const { return queue_ == nullptr; }
    /// Drops what was posted without running it (its memory is frame memory). Main thread.
    void Forget() {
        std::lock_guard<std::mutex> hold(lock_);
        queue_ = nullptr;
    }

private:
    // A half of frame memory is reset two swaps after it was current. Under the lock.
    void ForgetIfStale();

    std::mutex lock_;
    RequestQueue* queue_ = nullptr;
    uint32_t madeAt_ = 0; // the frame-memory number the queue was made in
};

/// The queue of animation-done callbacks (lua/api/anim), run first.
FrameRequestQueue& LuaAnimCallbackQueue();
/// The queue of trigger-volume callbacks (lua/api/anim), run second.
FrameRequestQueue& LuaTriggerVolumeCallbackQueue();
/// The queue of sound callbacks.
FrameRequestQueue& LuaSoundCallbackQueue();
template <class T> bool PostLuaSoundCallbackRequest(const T& request) {
    return LuaSoundCallbackQueue().Post(request);
}

/// Runs every global frame queue, in a fixed order (the main loop's three points).
void FrameRequestQueues_RunAll();
/// Called on the game thread just before the animation queue runs (the animation-done table
/// hands over the ends its jobs reported off that thread); null for none.
void FrameRequestQueues_SetBeforeAnimationQueue(void (*before)());
