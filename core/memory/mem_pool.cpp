/*
 * Hands out equal-sized blocks from free lists whose links live inside the free blocks. A pool's
 * record and first run share one heap block; when the list runs dry, a pool with a growth count
 * adds a chunk from its zone's heap or from the process-wide pool of 64 KB chunks, which must be
 * built first. Chunks hang on a second list through a link word ahead of their blocks, which the
 * destroy, ownership and consistency walks follow. Shared pools hold their spin lock across the
 * slow paths; growing by a borrowed chunk takes the chunk pool's lock and then the chunk-list lock
 * inside it.
 */
#include "core/memory/mem_pool.h"

#include "core/memory/block_region.h"
#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_align.h"
#include "core/system/assert.h"
#include "core/system/consistency.h"
#include "core/system/debug_output.h"
#include "core/threads/spin_lock.h"
#include "core/threads/thread.h"

#include <atomic>

namespace {

constexpr uint32_t kPoolRecordSize = 64;
constexpr uint32_t kDynamicChunkCount = 512;
constexpr uint32_t kDynamicChunkAlignment = 1024;

std::atomic<MemPool*> g_dynamicChunks{nullptr};

// A free block's first eight bytes hold the pointer to the next one, and a chunk's link word is
// read the same way. The caller's data overwrites the link once a block is handed out, so a block
// must be at least pointer-sized.
inline void*& NextOf(void* block) {
    return *static_cast<void**>(block);
}

void ThreadBlocks(MemPool* pool, uint8_t* first, uint32_t count) {
    // In address order: the last block ends the run and points at what was there before.
    void* rest = pool->freeList;
    for (uint32_t i = count; i-- > 0;) {
        uint8_t* block = first + uint64_t(i) * pool->blockSize;
        NextOf(block) = rest;
        rest = block;
    }
    pool->freeList = rest;
}

// Eight bytes for the link word plus one alignment's worth of slack for rounding the first block
// up. With alignment 16 and 128 blocks of 32 bytes that is 16 + 4096 + 8 = 4120.
uint64_t OwnChunkBytes(const MemPool* pool) {
    return uint64_t(pool->alignment) + uint64_t(pool->growthCount) * pool->blockSize + 8;
}

bool Grow(MemPool* pool) {
    uint8_t* link;
    uint8_t* blocks;
    if (pool->chunkMode) {
        // The acquire load pairs with the release store in Mem_BuildDynamicPoolChunks, so a pool
        // seen here has its free list fully threaded.
        MemPool* chunks = g_dynamicChunks.load(std::memory_order_acquire);
        if (chunks == nullptr) return false;
        void* chunk = Mem_PoolAlloc(chunks);
        if (chunk == nullptr) return false;
        // The chunk joins its zone's borrowed-chunk list, so that a reset of the zone returns it.
        ZoneChunkLink* header = static_cast<ZoneChunkLink*>(chunk);
        ZoneChunkLink* head = &pool->zone->borrowedChunks;
        SpinLock_Acquire(HeapZone_ChunkListLock(), LockRank::kChunkList);
        header->next = head;
        header->prev = head->prev;
        head->prev->next = header;
        head->prev = header;
        SpinLock_Release(HeapZone_ChunkListLock());
        // A borrowed chunk opens with the zone's list header, so its link word sits 16 bytes in
        // and the blocks begin at the first aligned address from byte 24 on.
        link = static_cast<uint8_t*>(chunk) + kPoolBorrowedHeader;
        blocks = Mem_AlignPointer(link + 8, pool->alignment);
    } else {
        uint64_t bytes = OwnChunkBytes(pool);
        if (bytes > UINT32_MAX) return false;
        void* chunk = Mem_HeapAlloc(pool->zone, static_cast<uint32_t>(bytes), 8);
        if (chunk == nullptr) return false;
        link = static_cast<uint8_t*>(chunk);
        blocks = Mem_AlignPointer(link + 8, pool->alignment);
    }
    NextOf(link) = pool->chunkList;
    pool->chunkList = link;
    ThreadBlocks(pool, blocks, pool->growthCount);
    return true;
}

// A pool that grows by borrowed chunks takes one from the chunk pool under its own lock: the
// chunk pool ranks after every other pool.
LockRank PoolRankOf(const MemPool* pool) {
#if WYRM_LOCK_RANKS
    return pool == g_dynamicChunks.load(std::memory_order_relaxed) ? LockRank::kChunkPool : LockRank::kPool;
#else
    (void)pool; // unchecked builds read no rank: keep the shared pools' path free of the load
    return LockRank::kPool;
#endif
}

struct PoolGuard {
    MemPool* pool;
    explicit PoolGuard(MemPool* p) : pool(p->shared ? p : nullptr) {
        if (pool != nullptr) SpinLock_Acquire(&pool->spinLock, PoolRankOf(pool));
    }
    ~PoolGuard() {
        if (pool != nullptr) SpinLock_Release(&pool->spinLock);
    }
};

} // namespace

// The 24 bytes are the borrowed header and the link word. Blocks of 48 bytes at alignment 16 leave
// 65536 - 32 = 65504 bytes, so 1364 fit; a block larger than the room gives 0, and such a pool
// cannot grow.
uint32_t Mem_PoolChunkGrowthCount(uint32_t blockSize, uint32_t alignment) {
    uint64_t room = kPoolChunkSize - Mem_AlignUp(24, alignment);
    uint64_t count = blockSize != 0 ? room / blockSize : 0;
    return count > 0xFFFF ? 0xFFFF : static_cast<uint32_t>(count);
}

MemPool* Mem_CreatePool(HeapZone* zone, uint32_t blockSize, uint32_t initialCount, int32_t growthCount,
                        uint32_t alignment, uint8_t shared, int32_t mode) {
    if (alignment == 0) alignment = 1;
    if ((alignment & (alignment - 1)) != 0 || alignment > 0x8000 || blockSize == 0 || zone == nullptr) {
        tb::DebugPrintf("Mem_CreatePool: block size %u with alignment %u cannot be pooled\n", blockSize,
                        alignment);
        return nullptr;
    }
    uint64_t size = Mem_AlignUp(blockSize, alignment);
    // Makes room for the free-list link: a 4-byte block at alignment 4 grows to 8 bytes, while 20
    // bytes at alignment 8 has already become 24.
    if (size < sizeof(void*)) size = Mem_AlignUp(sizeof(void*), alignment);
    if (mode == 1)
        growthCount = static_cast<int32_t>(Mem_PoolChunkGrowthCount(static_cast<uint32_t>(size), alignment));
    if (growthCount < 0) growthCount = 0;
    if (growthCount > 0xFFFF) growthCount = 0xFFFF;
    // For 128 blocks of 24 bytes at alignment 8 this is 8 + 3072 + 64 = 3144. The sum is kept in
    // 64 bits so that the check below sees an oversized request before the casts cut it off.
    uint64_t recordBytes = alignment + uint64_t(initialCount) * size + kPoolRecordSize;
    if (size > UINT32_MAX || recordBytes > UINT32_MAX) {
        tb::DebugPrintf("Mem_CreatePool: %u blocks of %u bytes do not fit a heap block\n", initialCount,
                        blockSize);
        return nullptr;
    }
    auto* pool = static_cast<MemPool*>(Mem_HeapAlloc(zone, static_cast<uint32_t>(recordBytes), 8));
    if (pool == nullptr) return nullptr;
    *pool = MemPool{};
    pool->ownerThread = Thread_GetCurrentId();
    pool->tag = kPoolTagLive;
    pool->chunkMode = mode == 1 ? 1 : 0;
    pool->shared = shared;
    pool->zone = zone;
    pool->blockSize = static_cast<uint32_t>(size);
    pool->alignment = static_cast<uint16_t>(alignment);
    pool->growthCount = static_cast<uint16_t>(growthCount);
    pool->initialRunSize = static_cast<uint32_t>(initialCount * size);
    ThreadBlocks(pool, Mem_AlignPointer(reinterpret_cast<uint8_t*>(pool) + kPoolRecordSize, alignment),
                 initialCount);
    return pool;
}

// Mem_PoolAlloc comes here for shared pools, for an empty free list, and whenever a scope is
// active on some thread, which is why the calling thread's own scope is looked up again.
void* Mem_PoolAllocSlow(MemPool* pool) {
    PoolGuard guard(pool);
    BlockRegionScope* scope = BlockRegion_ActiveScope();
    if (scope != nullptr && (pool->zone == nullptr || (pool->zone->flags & kZF_NoRegionRedirect) == 0))
        return BlockRegionAllocator::Alloc(scope, pool->blockSize, pool->alignment);
    // A successful Grow threads at least one block, because a zero growth count is refused first,
    // so the pop below finds the list non-empty.
    if (pool->freeList == nullptr && (pool->growthCount == 0 || !Grow(pool))) return nullptr;
    void* block = pool->freeList;
    pool->freeList = NextOf(block);
    return block;
}

void Mem_PoolFreeSlow(MemPool* pool, void* block) {
    if (block == nullptr) return;
    PoolGuard guard(pool);
    // The region gets first claim: linking one of its blocks into freeList would let the pool hand
    // out memory it does not own. Pool blocks go on the front, so the last one freed is the next
    // one out.
    if (Mem_BlockRegionFree(block)) return;
    NextOf(block) = pool->freeList;
    pool->freeList = block;
}

void Mem_DestroyPool(MemPool* pool) {
    if (pool == nullptr) return;
    if (pool->tag != kPoolTagLive) {
        tb::DebugPrintf("Mem_DestroyPool: %p is not a live pool\n", static_cast<void*>(pool));
        return;
    }
    MemPool* chunks = g_dynamicChunks.load(std::memory_order_acquire);
    for (void* link = pool->chunkList; link != nullptr;) {
        void* next = NextOf(link);
        if (pool->chunkMode) {
            auto* header =
                reinterpret_cast<ZoneChunkLink*>(static_cast<uint8_t*>(link) - kPoolBorrowedHeader);
            // Unlinked before the chunk returns to the chunk pool, which writes its own free-list
            // link over the header's first word and may lend the chunk to another pool.
            SpinLock_Acquire(HeapZone_ChunkListLock(), LockRank::kChunkList);
            header->prev->next = header->next;
            header->next->prev = header->prev;
            SpinLock_Release(HeapZone_ChunkListLock());
            if (chunks != nullptr) Mem_PoolFree(chunks, header);
        } else {
            Mem_HeapFree(pool->zone, link);
        }
        link = next;
    }
    pool->chunkList = nullptr;
    pool->tag = kPoolTagDestroyed;
    Mem_HeapFree(pool->zone, pool);
}

// Chunk ranges start at the link word, so a borrowed chunk spans 65536 - 16 = 65520 bytes. The
// record, link words and padding count as owned too, so a true answer does not prove that the
// pointer is a block.
bool Mem_PoolOwns(const MemPool* pool, const void* pointer) {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    const uint8_t* record = reinterpret_cast<const uint8_t*>(pool);
    if (p >= record && p < record + kPoolRecordSize + pool->alignment + pool->initialRunSize) return true;
    uint64_t chunkBytes = pool->chunkMode ? kPoolChunkSize - kPoolBorrowedHeader : OwnChunkBytes(pool);
    for (const void* link = pool->chunkList; link != nullptr; link = *static_cast<void* const*>(link)) {
        const uint8_t* start = static_cast<const uint8_t*>(link);
        if (p >= start && p < start + chunkBytes) return true;
    }
    return false;
}

void Mem_PoolInitialRun(const MemPool* pool, uint8_t** start, uint8_t** end) {
    uint8_t* first = Mem_AlignPointer(
        reinterpret_cast<uint8_t*>(const_cast<MemPool*>(pool)) + kPoolRecordSize, pool->alignment);
    *start = first;
    *end = first + pool->initialRunSize;
}

MemPool* Mem_BuildDynamicPoolChunks(void* memory, uint64_t bytes, HeapZone* zone) {
    uint64_t needed =
        kPoolRecordSize + kDynamicChunkAlignment + uint64_t(kDynamicChunkCount) * kPoolChunkSize;
    if (memory == nullptr || bytes < needed) return nullptr;
    auto* pool = static_cast<MemPool*>(memory);
    *pool = MemPool{};
    pool->ownerThread = Thread_GetCurrentId();
    pool->tag = kPoolTagLive;
    pool->initialRunSize = kDynamicChunkCount * kPoolChunkSize;
    pool->zone = zone;
    pool->blockSize = kPoolChunkSize;
    pool->alignment = kDynamicChunkAlignment;
    // Zero keeps the chunk pool out of Grow, so once it is exhausted a borrower gets null.
    pool->growthCount = 0;
    pool->shared = 1;
    ThreadBlocks(pool,
                 Mem_AlignPointer(static_cast<uint8_t*>(memory) + kPoolRecordSize, kDynamicChunkAlignment),
                 kDynamicChunkCount);
    g_dynamicChunks.store(pool, std::memory_order_release);
    return pool;
}

MemPool* Mem_GetDynamicPoolChunks() {
    return g_dynamicChunks.load(std::memory_order_acquire);
}

// Pools join the owner's list in ascending block size: step 16 at alignment 16 gives 16, 32, 48.
// No lock guards the list, so calls for one owner must not overlap. On false, the pools completed
// before the failure stay in both the set and the list.
bool MemPoolSet_Create(MemPoolSet* set, MemPoolSetOwner* owner) {
    if (owner->pools == nullptr) {
        auto* head = static_cast<MemPoolListLink*>(Mem_GlobalAlloc(sizeof(MemPoolListLink), 16));
        if (head == nullptr) return false;
        head->next = head;
        head->prev = head;
        owner->pools = head;
    }
    for (int32_t i = 0; i < set->count; ++i) {
        uint32_t alignment = set->alignment == 0 ? 1 : set->alignment;
        auto* pool = static_cast<MemPool*>(Mem_HeapAlloc(owner->zone, kPoolRecordSize + alignment, 8));
        if (pool == nullptr) return false;
        uint32_t size = static_cast<uint32_t>(Mem_AlignUp(uint64_t(i + 1) * set->step, alignment));
        *pool = MemPool{};
        pool->ownerThread = Thread_GetCurrentId();
        pool->tag = kPoolTagLive;
        pool->zone = owner->zone;
        pool->blockSize = size;
        pool->alignment = static_cast<uint16_t>(alignment);
        pool->growthCount = static_cast<uint16_t>(Mem_PoolChunkGrowthCount(size, alignment));
        pool->chunkMode = 1;
        pool->shared = 1;
        set->pools[i] = pool;
        auto* node = static_cast<MemPoolListNode*>(Mem_PoolAlloc(owner->nodePool));
        if (node == nullptr) return false;
        node->pool = pool;
        node->link.next = owner->pools;
        node->link.prev = owner->pools->prev;
        owner->pools->prev->next = &node->link;
        owner->pools->prev = &node->link;
    }
    return true;
}

// The size is not checked, so T has to fit the pool's block size and alignment.
void* operator new(size_t, MemPool* pool) noexcept {
    return Mem_PoolAlloc(pool);
}

void operator delete(void* block, MemPool* pool) noexcept {
    Mem_PoolFree(pool, block);
}

namespace mem_pool_check {

// Whether the block starts at a block boundary of one of the pool's runs.
bool OnABoundary(const MemPool* pool, const uint8_t* block) {
    uint8_t* start;
    uint8_t* end;
    Mem_PoolInitialRun(pool, &start, &end);
    if (block >= start && block < end) return (block - start) % pool->blockSize == 0;
    for (const void* link = pool->chunkList; link != nullptr; link = *static_cast<void* const*>(link)) {
        const uint8_t* chunk = static_cast<const uint8_t*>(link);
        const uint8_t* first = Mem_AlignPointer(const_cast<uint8_t*>(chunk) + 8, pool->alignment);
        const uint8_t* last = first + uint64_t(pool->growthCount) * pool->blockSize;
        if (block >= first && block < last) return (block - first) % pool->blockSize == 0;
    }
    return false;
}

} // namespace mem_pool_check

bool Mem_PoolCheckConsistency(MemPool* pool) {
    if (!Consistency_ChecksBuilt() || pool == nullptr) return true;
    if (pool->tag != kPoolTagLive) {
        TB_ASSERT(false, "pool %p: not live (tag %08x)", static_cast<void*>(pool), pool->tag);
        return false;
    }
    ScopedSpinLock guard(pool->shared ? &pool->spinLock : nullptr, PoolRankOf(pool));
    uint64_t capacity = pool->blockSize != 0 ? pool->initialRunSize / pool->blockSize : 0;
    for (const void* link = pool->chunkList; link != nullptr; link = *static_cast<void* const*>(link))
        capacity += pool->growthCount;
    uint64_t count = 0;
    // The next link is read after the block has passed both checks, so a stray pointer is reported
    // before it is followed.
    for (void* block = pool->freeList; block != nullptr; block = NextOf(block)) {
        // A pool with 128 initial blocks and two chunks of 128 can hold 384 free blocks, so a
        // 385th step means the list loops.
        if (++count > capacity) {
            TB_ASSERT(false, "pool %p: the free list holds more than the pool's %llu blocks (a cycle)",
                      static_cast<void*>(pool), static_cast<unsigned long long>(capacity));
            return false;
        }
        // Borrowed-chunk pools carve their chunks differently: their blocks need only be owned.
        const bool placed = pool->chunkMode ? Mem_PoolOwns(pool, block)
                                            : mem_pool_check::OnABoundary(pool, static_cast<uint8_t*>(block));
        if (!placed) {
            TB_ASSERT(false, "pool %p: free block %p is not one of the pool's blocks", static_cast<void*>(pool), block);
            return false;
        }
    }
    return true;
}
