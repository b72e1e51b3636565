// A server's queue of client requests (activate, deactivate, destroy), flushed on the main
// thread; any thread may queue and cancel under the queue's spin lock. A later request replaces
// an earlier one without a second entry; a flush runs the entries last-in first-out and queues
// refused ones again.
//
// The entries live in two stacks owned by the queue (the one that takes requests and the one
// being flushed), in chunks kept for reuse and taken from the heap that was current when the
// queue was built. Nothing points into frame memory, so requests may wait any number of frames.
#pragma once

#include "core/memory/allocator_interface.h"
#include "core/threads/spin_lock.h"
#include "framework/containers/chunked_stack.h"
#include "framework/server/svr_client.h"

#include <atomic>
#include <cstdint>

struct HeapZone;
class svrServerBase;

/// Chunks for the request stacks: from one heap (the run-time library before the heaps are up),
/// never given back while the queue lives.
class svrQueueChunkAllocator : public tb::AllocatorInterface {
public:
    svrQueueChunkAllocator();
    void* Allocate(uint32_t size, uint32_t alignment, const char* tag) override;
    void Free(void* pointer) override;
    bool CanFree() override { return false; }

private:
    HeapZone* zone_;
};

class svrRequestQueue {
public:
    /// Items per chunk of the request stacks.
    static constexpr uint32_t kChunkItems = 100;

    svrRequestQueue();
    ~svrRequestQueue() = default;
    svrRequestQueue(const svrRequestQueue&) = delete;
    svrRequestQueue& operator=(const svrRequestQueue&) = delete;

    /// Queues request `kind` (1-3) for the object. Any thread.
    void Queue(svrClient* object, uint8_t kind);
    /// Removes the object's pending request and returns its kind; the entry the running flush
    /// executes keeps its request. Any thread.
    uint8_t Cancel(svrClient* object) {
        // The request the flush is running right now keeps its kind (only the flushing thread
        // can see its own object here). Inline: every request a flush runs asks this.
        if (executing_.load(std::memory_order_relaxed) == object) return object->PendingRequest();
        return CancelQueued(object);
    }
    /// Runs every queued request once (last-in first-out); refused ones wait for the next flush.
    /// Does nothing while disabled or while this queue is already being flushed. Main thread.
    void Flush(svrServerBase* owner);
    /// Moves the object's entry from one queue to the other.
    static void MoveRequests(svrRequestQueue* first, svrRequestQueue* second, svrClient* object)
        WYRM_NO_THREAD_SAFETY_ANALYSIS; // takes the two locks in address order
    /// Takes the object's entry out and runs its pending request now; the call's result. A
    /// refused request is queued again.
    bool ExecuteRequestNow(svrServerBase* owner, svrClient* object);
    /// Moves the pending entries into a fresh stack and records the frame number.
    void ResetQueue();
    /// A disabled queue is not flushed.
    void DisableQueue();

    bool Enabled() const { return enabled_ != 0; }
    bool Flushing();
    /// Entries waiting for the next flush (the stack being flushed not counted).
    uint32_t Count();
    bool Contains(const svrClient* object);
    /// The frame number at which the current stack was taken.
    uint32_t FrameNumber() const { return frameNumber_; }

    /// The entry a cancel leaves in the stack being flushed.
    static svrClient* Marker() { return reinterpret_cast<svrClient*>(~0ull / 0xFF * 0xF1); }

private:
    uint8_t CancelQueued(svrClient* object);
    static bool Execute(svrServerBase* server, svrClient* object, uint8_t kind);
    /// After a flushed request ran: a refusal waits for the next flush. Under the lock.
    void Settle(svrClient* object, uint8_t kind, bool done) WYRM_REQUIRES(lock_);

    svrQueueChunkAllocator allocator_; // before the stacks: they give their chunks back to it
    ChunkedStack stacks_[2];
    ChunkedStack* current_ WYRM_GUARDED_BY(lock_);
    ChunkedStack* spare_ WYRM_GUARDED_BY(lock_);
    sysSpinLock lock_ = 0;
    ChunkedStack* flushed_ WYRM_GUARDED_BY(lock_) = nullptr; // the stack the running flush empties
    std::atomic<svrClient*> executing_{nullptr}; // the request it runs right now
    // Set under the lock whenever an entry goes onto the current stack, cleared when a flush
    // takes that stack: a flush with nothing queued returns without the lock. A request queued
    // on another thread meanwhile waits for the next flush, as if it came after this one.
    std::atomic<bool> maybeQueued_{false};
    uint32_t frameNumber_ = 0;
    uint8_t enabled_ = 1;
};
