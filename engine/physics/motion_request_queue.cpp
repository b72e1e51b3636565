/*
 * Collects requests in chains of fixed-size blocks carved from frame memory, so nothing here frees
 * a block: a queue simply forgets its chain. Push appends to the queue the selector names, Cancel
 * edits entries in place in both queues, and TakeForProcessing flips the selector and hands the
 * old queue's chain to the caller. These three hold a queue's spin lock while they touch it, and
 * first discard a chain whose memory has expired.
 */
#include "engine/physics/motion_request_queue.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "external/kinemotion2.0/include/kine_motion/util/knm_rw_spin_lock.h"

#include <atomic>
#include <cstddef>

namespace physics {

namespace {

MotionRequestBlock* NewBlock(uint32_t capacity) {
    AtomicFrameAllocator* frame = FrameRegion_Current();
    if (frame == nullptr) return nullptr;
    // The struct declares a single entry, so the size is counted from the offset of `entries`:
    // with 8-byte pointers, 24 + 100 * 4 = 424 bytes for a block of 100.
    const uint32_t bytes =
        static_cast<uint32_t>(offsetof(MotionRequestBlock, entries) + capacity * sizeof(MotionRequest));
    auto* block = static_cast<MotionRequestBlock*>(frame->Allocate(bytes, 8, "motion requests"));
    if (block == nullptr) return nullptr;
    block->next = nullptr;
    block->previous = nullptr;
    block->count = 0;
    block->capacity = capacity;
    return block;
}

void SayOnce(std::atomic<bool>& said, const char* text) {
    if (!said.exchange(true)) tb::DebugPrintf("%s", text);
}
std::atomic<bool> g_saidNoMemory{false};
std::atomic<bool> g_saidStale{false};

} // namespace

// Leaves `lock` alone, because DropStaleBlocks and TakeForProcessing call this while the lock is
// held.
void MotionRequestQueue::Reset() {
    first = nullptr;
    last = nullptr;
    firstCapacity = kMotionRequestBlockEntries;
    furtherCapacity = kMotionRequestBlockEntries;
    count = 0;
    frame = FrameRegion_FrameNumber();
    blockFrame = frame;
}

// The oldest block decides for the whole chain: with blockFrame 10 the requests survive frame 11
// and are dropped in frame 12, those added in frame 11 included. Call it with the queue's lock
// held.
void MotionRequestQueue::DropStaleBlocks() {
    // A frame half is handed out again two swaps after it was current.
    if (first == nullptr || FrameRegion_FrameNumber() - blockFrame < 2) return;
    SayOnce(g_saidStale,
            "physics: motion requests older than two frames were dropped (their frame memory is gone)\n");
    Reset();
}

void MotionRequestQueue::Init(MotionRequestQueue pair[2], uint8_t* selector) {
    for (int i = 0; i < 2; ++i) {
        pair[i].lock = 0;
        pair[i].Reset();
    }
    *selector = 0;
}

bool MotionRequestQueue::Push(MotionRequestQueue pair[2], const uint8_t* selector, MotionRequest entry) {
    MotionRequestQueue& q = pair[Knm_AtomicReadByte(const_cast<uint8_t*>(selector)) & 1];
    ScopedSpinLock guard(&q.lock, LockRank::kPhysicsMotionRequests);
    q.DropStaleBlocks();
    if (q.last == nullptr || q.last->count == q.last->capacity) {
        MotionRequestBlock* block = NewBlock(q.first == nullptr ? q.firstCapacity : q.furtherCapacity);
        if (block == nullptr) {
            SayOnce(g_saidNoMemory,
                    "physics: no frame memory for a motion request; the request is dropped\n");
            return false;
        }
        if (q.first == nullptr) {
            q.first = block;
            q.blockFrame = FrameRegion_FrameNumber();
        } else {
            q.last->next = block;
            block->previous = q.last;
        }
        q.last = block;
    }
    q.last->entries[q.last->count++] = entry;
    ++q.count;
    return true;
}

// Entries stay where they are and lose only bit 15, so 0x8005 becomes 0x0005; code that applies a
// chain must therefore test IsPending.
void MotionRequestQueue::Cancel(MotionRequestQueue pair[2], uint16_t bodyId) {
    ScopedSpinLock first(&pair[0].lock, LockRank::kPhysicsMotionRequests);
    ScopedSpinLock second(&pair[1].lock, LockRank::kPhysicsMotionRequests);
    for (int i = 0; i < 2; ++i) {
        pair[i].DropStaleBlocks();
        ForEach(pair[i].first, [bodyId](MotionRequest& r) {
            if (r.bodyId == bodyId) r.word = static_cast<int16_t>(r.word & 0x7FFF);
        });
    }
}

MotionRequestBlock* MotionRequestQueue::TakeForProcessing(MotionRequestQueue pair[2], uint8_t* selector) {
    MotionRequestQueue& q = pair[Knm_AtomicFlipByte(selector) & 1];
    ScopedSpinLock guard(&q.lock, LockRank::kPhysicsMotionRequests);
    q.DropStaleBlocks();
    // The head has to be saved before Reset forgets it; from then on the queue no longer refers to
    // these blocks, which is why they can be walked without its lock.
    MotionRequestBlock* blocks = q.first;
    q.Reset();
    return blocks;
}

} // namespace physics
