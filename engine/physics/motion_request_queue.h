// The two motion-request queues of a world: gameplay asks for motion-type changes and static
// proxy refreshes from any thread; the world's update applies them. A selector names the queue
// that takes new requests, so requests made while one queue is processed land in the other.
// Blocks come from frame memory; a queue holds its entries for at most two frames.
#pragma once

#include "core/threads/spin_lock.h"

#include <cstdint>

namespace physics {

constexpr int16_t kMotionRequestPending = static_cast<int16_t>(0x8000);
constexpr uint32_t kMotionRequestBlockEntries = 100;

/// bit 15 of `word`: pending; bits 0-14: the requested motion type.
struct MotionRequest {
    uint16_t bodyId;
    int16_t word;

    bool IsPending() const { return (word & kMotionRequestPending) != 0; }
    uint8_t Type() const { return static_cast<uint8_t>(word & 0x7FFF); }
};
static_assert(sizeof(MotionRequest) == 4);

struct MotionRequestBlock {
    MotionRequestBlock* next;
    MotionRequestBlock* previous;
    uint32_t count;
    uint32_t capacity;
    MotionRequest entries[1]; // `capacity` of them
};

struct MotionRequestQueue {
    MotionRequestBlock* first;
    MotionRequestBlock* last;
    uint32_t firstCapacity;
    uint32_t furtherCapacity;
    uint32_t count;
    sysSpinLock lock;
    uint32_t frame;      // frame number when the queue was last emptied
    uint32_t blockFrame; // frame number of its oldest block

    /// Both queues empty, capacities 100, stamped with the frame number; selector 0.
    static void Init(MotionRequestQueue pair[2], uint8_t* selector);
    /// Appends the entry (pending bit set by the caller) to the queue the selector names, under
    /// its lock. False (dropped) when no frame memory can be had.
    static bool Push(MotionRequestQueue pair[2], const uint8_t* selector, MotionRequest entry);
    /// Under both locks (queue 0 first), clears the pending bit of every entry of the body.
    static void Cancel(MotionRequestQueue pair[2], uint16_t bodyId);

    /// Flips the selector atomically and takes the blocks of the queue that was current, which
    /// starts again empty (stamped, capacities 100). The blocks stay valid for the frame; no lock
    /// is held while the caller applies them.
    static MotionRequestBlock* TakeForProcessing(MotionRequestQueue pair[2], uint8_t* selector);
    /// Calls visit(entry) for every entry of a chain of blocks, in order.
    template <class Visit> static void ForEach(MotionRequestBlock* first, Visit visit) {
        for (MotionRequestBlock* b = first; b != nullptr; b = b->next)
            for (uint32_t i = 0; i < b->count; ++i) visit(b->entries[i]);
    }

private:
    void Reset();
    /// Blocks whose frame memory may have been handed out again are forgotten (logged).
    void DropStaleBlocks();
};

} // namespace physics
