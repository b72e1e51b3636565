// The particle module's fixed memory: the pool of 5,000 particle blocks (64 particles each) and
// the two ramp-row pools, all ring pools of fixed records addressed by index; the deferred
// release that hands a block freed in frame N back at the start of N + 3 (after the GPU is done
// with it); and the three triple-buffered frame rings the particle jobs allocate from without
// locks. One set exists in the process (particle::Memory()); the server builds and tears it down.
//
//   particle::Block* block = particle::BlockPool_TakeBlock(min, max);   // null when all are out
//   particle::DeferredBlocks_Release(block);                             // back at N + 3
//   void* records = particle::Memory()->rings[0].Alloc(336 * n, 16);     // null when full
#pragma once

#include "core/threads/spin_lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace particle {

constexpr uint32_t kBlockParticles = 64;
constexpr uint32_t kBlockCount = 5000;
constexpr uint32_t kScalarRampRows = 4096;
constexpr uint32_t kColourRampRows = 1024;
constexpr int32_t kFrameSlots = 3;

/// The unit of particle allocation (32 bytes).
struct Block {
    Block* next;
    Block* prev;
    float age;
    uint16_t renderIndex[kFrameSlots];
    uint8_t remaining;
    uint8_t framesSeen;
    uint8_t deadFrames;
    uint8_t armedRemaining; // 0xFF: count-down not armed
};
static_assert(sizeof(Block) == 32);

/// A block's read-back record: live particles and bounds, written by the GPU.
struct BlockResult {
    uint32_t liveCount;
    float boundsMin[3];
    float boundsMax[3];
};
static_assert(sizeof(BlockResult) == 28);

/// A spin lock: compare-exchange 0 to 1, pause while taken.
struct SpinLock {
    std::atomic<int32_t> taken{0};
    void Lock();
    void Unlock() { taken.store(0, std::memory_order_release); }
};

/// A ring pool of fixed records. Records never used are handed out in index order; freed ones
/// come back through the ring. The count of queued indices is kept apart from the positions, so
/// a full ring never reads as empty.
struct RingPool {
    uint8_t* records = nullptr;
    uint16_t* ring = nullptr;
    uint16_t readPos = 0;
    uint16_t writePos = 0;
    uint32_t inUse = 0;
    uint32_t capacity = 0;
    uint32_t recordSize = 0;
    uint32_t queued = 0;          // freed indices waiting in the ring
    uint32_t neverUsed = 0;       // the next record never handed out
    uint64_t* freeBits = nullptr; // debug builds: one bit per record, set while it is free

    /// The ring (capacity 16-bit entries) from "Root"; false when memory is short or the
    /// capacity is past 65,536.
    bool Init(void* recordArray, uint32_t count, uint32_t size);
    void Destroy();
    void* Alloc();
    /// Index form; false (logged) for an index out of range or, in debug builds, one already free.
    bool FreeIndex(uint32_t index);
    /// Pointer form; null does nothing, a pointer outside the records is refused (logged).
    bool Free(const void* record);
    uint32_t IndexOf(const void* record) const;
    void* At(uint32_t index) const { return records + size_t{index} * recordSize; }
    struct Range {
        uint8_t* begin;
        uint8_t* end;
    };
    Range GetRange() const { return {records, records + size_t{capacity} * recordSize}; }
};

/// A triple-buffered bump allocator: one segment per frame slot.
struct FrameRing {
    uint8_t* block = nullptr;
    uint8_t* segments[kFrameSlots] = {};
    // Used bytes of the current segment in the low half, the alignment total (the sum of this
    // frame's successful requests' alignments) in the high half: one compare-exchange moves
    // both, where a second atomic beside the cursor cost every request another contended write.
    // On a line of its own: what every request reads beside it stays shared in every cache.
    alignas(64) std::atomic<uint64_t> cursor{0};
    alignas(64) uint32_t segmentIndex = 0;
    uint32_t segmentSize = 0;

    uint32_t Used() const { return uint32_t(cursor.load(std::memory_order_relaxed)); }
    uint32_t AlignmentTotal() const { return uint32_t(cursor.load(std::memory_order_relaxed) >> 32); }

    /// 3 segments (each 256-byte aligned) from "Root"'s low or high end; false when short.
    bool Init(uint32_t size, bool high);
    void Destroy();
    void Reset();
    /// The current segment + used rounded up to the alignment; null when the end would pass the
    /// segment (ending exactly at it succeeds) or the alignment is not a power of two.
    void* Alloc(uint32_t size, uint32_t alignment);
    void BeginFrame();
    struct Range {
        uint8_t* begin;
        uint8_t* end;
    };
    Range GetRange() const { return {block, block ? block + size_t{3} * segmentSize : nullptr}; }
};

// In the header: every particle job calls it, and a call costs as much as the exchange.
inline void* FrameRing::Alloc(uint32_t size, uint32_t alignment) {
    if (block == nullptr || alignment == 0 || (alignment & (alignment - 1)) != 0) return nullptr;
    uint64_t seen = cursor.load(std::memory_order_relaxed);
    uint32_t pauses = 1;
    for (;;) {
        const uint64_t aligned = (uint64_t{uint32_t(seen)} + alignment - 1) & ~uint64_t{alignment - 1};
        const uint64_t end = aligned + size;
        if (end > segmentSize) return nullptr;
        // The total wraps as a 32-bit count would: the carry leaves the word.
        const uint64_t next = (seen & ~uint64_t{UINT32_MAX}) + (uint64_t{alignment} << 32) + end;
        if (cursor.compare_exchange_weak(seen, next, std::memory_order_relaxed))
            return segments[segmentIndex] + aligned;
        // A lost exchange waits a little longer each time: retrying at once takes the line from
        // the thread that won before its next request.
        for (uint32_t i = 0; i < pauses; ++i) CpuPause();
        if (pauses < 64) pauses *= 2;
        seen = cursor.load(std::memory_order_relaxed);
    }
}

/// Blocks released but maybe still read by the GPU: current, previous and oldest lists.
struct DeferredBlocks {
    Block* heads[kFrameSlots] = {}; // 0 current, 1 previous, 2 oldest
    SpinLock lock;
};

/// Everything above in one place, plus the CPU read-back copies of the block results (one per
/// frame slot) and the current frame slot.
struct Memory {
    RingPool blocks;
    SpinLock blockLock;
    RingPool scalarRows; // 8-byte descriptors: range, minimum
    RingPool colourRows; // 24-byte descriptors: range r, g, b, minimum r, g, b
    DeferredBlocks deferred;
    FrameRing rings[3]; // 8 MiB batch ring, 24 MiB per-particle ring, 1 MiB spawn ring
    BlockResult* results[kFrameSlots] = {};
    uint8_t* collisionResults[kFrameSlots] = {};
    uint8_t* scalarAtlas = nullptr; // 256 x 4096 bytes
    uint8_t* colourAtlas = nullptr; // 256 x 1024 x 4 bytes
    uint32_t frameSlot = 0;
    bool atlasDirty = false;
    bool atlasCreated = false;
    bool built = false;
};
Memory* GetMemory();

constexpr uint32_t kRingSegmentBytes[3] = {8u << 20, 24u << 20, 1u << 20};
constexpr uint32_t kCollisionResultBytes = 6400 * 28;
constexpr uint32_t kAtlasBytes = 1u << 20;

/// Builds the pools, rings, read-back copies and atlas copies from "Root" (ring 1, the ramp rows
/// and the atlas copies from its high end); false (and nothing kept) when memory is short or
/// already built. The rings reserve ~99 MiB that nothing touches until used; tests with a small
/// "Root" pass smaller segments.
bool Memory_Build(const uint32_t (&ringSegmentBytes)[3] = kRingSegmentBytes);
/// Frees all of it; the lists and pools are empty afterwards.
void Memory_Destroy();

/// Takes a block under the block pool's lock and prepares it: links, age and render indices
/// cleared, 64 slots remaining, counters 0, count-down not armed, and {0, min, max} written into
/// its result in all three read-back copies. Null when all 5,000 are out.
Block* BlockPool_TakeBlock(const float boundsMin[3], const float boundsMax[3]);
/// The block's result in the current slot's read-back copy.
BlockResult* BlockPool_GetResult(const Block* block);
uint32_t BlockPool_Index(const Block* block);

/// Pushes a block on the current deferred list (under its lock); null does nothing.
void DeferredBlocks_Release(Block* block);
/// Start of a frame, before any particle job: the oldest list goes back to the pool in list
/// order and the lists move down one generation. Returns the blocks freed.
uint32_t RecycleDeferredBlocks();
/// Start of a frame: the slot and the three rings advance, the deferred lists rotate.
void BeginFrame();

} // namespace particle
