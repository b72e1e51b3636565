// MemPool: fixed-size blocks for objects that are many, small and alike. A pool lives in a heap
// zone and grows by chunks taken from its zone or borrowed from the dynamic pool chunks (512
// chunks of 64 KB carved from "Root" at start-up). A shared pool guards itself with a spin lock;
// any other pool belongs to one thread at a time.
//
//   MemPool* pool = Mem_CreatePool(zone, sizeof(Node), 128, 128, 8, 0, 0);
//   Node* node = new (Mem_PoolAlloc(pool)) Node;
//   node->~Node(); Mem_PoolFree(pool, node);
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct HeapZone;

constexpr uint32_t kPoolTagLive = 0x27182818;
constexpr uint32_t kPoolTagDestroyed = 0xF9B52818;
constexpr uint32_t kPoolChunkSize = 65536;
constexpr uint32_t kPoolBorrowedHeader = 16;

struct MemPool {
    uint64_t ownerThread;
    uint32_t tag;
    uint32_t initialRunSize; // initial count x block size
    void* freeList;
    void* chunkList; // the link word of the newest growth chunk
    HeapZone* zone;
    uint32_t spinLock;
    uint32_t blockSize;
    uint16_t alignment;
    uint16_t growthCount; // 0: never grows
    uint8_t chunkMode;    // 1: growth chunks are borrowed dynamic pool chunks
    uint8_t shared;
    uint8_t reserved[10];
};
static_assert(sizeof(MemPool) == 64);

/// Walks the free list: every block lies in the pool's runs at a block boundary and the list
/// ends within the pool's capacity (no cycle, no block twice). Asserts and answers false at
/// the first break (true at once unless the build walks, see core/system/consistency.h). The
/// owning thread, or any thread for a shared pool.
[[nodiscard]] bool Mem_PoolCheckConsistency(MemPool* pool);

/// Creates a pool in the zone with `initialCount` blocks threaded on its free list. Mode 1
/// borrows 64 KB growth chunks and replaces the growth count by what fits in one. Null when
/// the zone has no room or the sizes do not fit 32 bits. Any thread.
MemPool* Mem_CreatePool(HeapZone* zone, uint32_t blockSize, uint32_t initialCount, int32_t growthCount,
                        uint32_t alignment, uint8_t shared, int32_t mode);
namespace mem_detail {
/// Block-region scopes active on any thread, and the bounds of the registered regions: while
/// no scope is active and a block lies outside every region, an unshared pool needs no more.
extern std::atomic<int32_t> g_blockRegionScopes;
extern std::atomic<uint64_t> g_blockRegionLow;
extern std::atomic<uint64_t> g_blockRegionHigh;
} // namespace mem_detail

void* Mem_PoolAllocSlow(MemPool* pool);
void Mem_PoolFreeSlow(MemPool* pool, void* block);

/// One block, or null when the pool is empty and cannot grow. With an active block-region
/// scope (and a zone without flag 0x10) the block comes from the region instead.
inline void* Mem_PoolAlloc(MemPool* pool) {
    if (!pool->shared && mem_detail::g_blockRegionScopes.load(std::memory_order_relaxed) == 0) {
        if (void* block = pool->freeList) {
            pool->freeList = *static_cast<void**>(block);
            return block;
        }
    }
    return Mem_PoolAllocSlow(pool);
}

/// Returns a block; a block of a registered block region goes back to its region.
inline void Mem_PoolFree(MemPool* pool, void* block) {
    const uint64_t p = reinterpret_cast<uint64_t>(block);
    if (!pool->shared && block != nullptr &&
        (p < mem_detail::g_blockRegionLow.load(std::memory_order_relaxed) ||
         p >= mem_detail::g_blockRegionHigh.load(std::memory_order_relaxed))) {
        *static_cast<void**>(block) = pool->freeList;
        pool->freeList = block;
        return;
    }
    Mem_PoolFreeSlow(pool, block);
}
/// Gives back every growth chunk and frees the record. Takes no lock.
void Mem_DestroyPool(MemPool* pool);
/// True when the pointer lies in the pool's record block or one of its growth chunks.
bool Mem_PoolOwns(const MemPool* pool, const void* pointer);
/// [start, end) of the first run of blocks.
void Mem_PoolInitialRun(const MemPool* pool, uint8_t** start, uint8_t** end);
/// Growth count of a mode-1 pool of that block size and alignment.
uint32_t Mem_PoolChunkGrowthCount(uint32_t blockSize, uint32_t alignment);

/// Builds the dynamic pool chunks in place (start-up step): 512 blocks of 64 KB, alignment 1024,
/// shared, never growing.
MemPool* Mem_BuildDynamicPoolChunks(void* memory, uint64_t bytes, HeapZone* zone);
/// The dynamic pool chunks, null before start-up.
MemPool* Mem_GetDynamicPoolChunks();

/// Size-class pool set: pool i has blocks of (i + 1) x step bytes.
struct MemPoolSet {
    uint32_t step;
    int32_t count;
    uint32_t alignment;
    MemPool** pools; // count entries, provided by the owner
};

/// A list of pools with a 16-byte head {next, previous}; its nodes {next, previous, pool} come
/// from the owner's node pool.
struct MemPoolListLink {
    MemPoolListLink* next;
    MemPoolListLink* prev;
};
struct MemPoolListNode {
    MemPoolListLink link;
    MemPool* pool;
};
/// What a pool set needs of its owner (the animation server's contexts).
struct MemPoolSetOwner {
    HeapZone* zone;
    MemPoolListLink* pools; // created on first use
    MemPool* nodePool;      // 24-byte list nodes
};

/// Builds the set's pools in the owner's zone (no initial blocks, chunk mode, shared) and
/// appends each to the owner's list. False when a pool or node cannot be had.
[[nodiscard]] bool MemPoolSet_Create(MemPoolSet* set, MemPoolSetOwner* owner);

/// `new (pool) T(...)`: constructs in a block of the pool (no object when the pool is empty).
/// If the constructor throws, the matching placement delete returns the block to the pool.
void* operator new(size_t size, MemPool* pool) noexcept;
void operator delete(void* block, MemPool* pool) noexcept;
