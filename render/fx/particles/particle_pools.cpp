/*
 * Sets aside the particle module's memory from the root heap at build time and then hands it out
 * without touching the heap again. Memory_Build fills one static Memory and must succeed before
 * blocks can be taken. A block goes from BlockPool_TakeBlock to DeferredBlocks_Release, waits on
 * the deferred lists, and returns to its pool's ring in RecycleDeferredBlocks, which BeginFrame
 * runs. Taking and releasing use two separate locks while recycling uses neither, so BeginFrame
 * must not overlap them.
 */
#include "render/fx/particles/particle_pools.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"

#include <cstring>
#include <immintrin.h>

namespace particle {

namespace {

constinit Memory g_memory;

// Without a bitmap no record reads as free, so the double-free test in FreeIndex works only where
// the bitmap was allocated. Index 70 is bit 6 of word 1.
bool IsFree(const RingPool& pool, uint32_t index) {
    return pool.freeBits != nullptr && ((pool.freeBits[index >> 6] >> (index & 63)) & 1) != 0;
}
void SetFree(RingPool& pool, uint32_t index, bool free) {
    if (pool.freeBits == nullptr) return;
    const uint64_t bit = uint64_t{1} << (index & 63);
    pool.freeBits[index >> 6] = free ? (pool.freeBits[index >> 6] | bit) : (pool.freeBits[index >> 6] & ~bit);
}

void* RootAlloc(uint32_t size, uint32_t alignment, bool high) {
    HeapZone* root = Mem_GetRootHeap();
    if (root == nullptr) return nullptr;
    return high ? HeapZone_AllocHigh(root, size, alignment) : Mem_HeapAlloc(root, size, alignment);
}
// Accepts null, which lets teardown run over a half-built Memory.
void RootFree(void* pointer) {
    if (pointer != nullptr && Mem_GetRootHeap() != nullptr) Mem_HeapFree(Mem_GetRootHeap(), pointer);
}

} // namespace

void SpinLock::Lock() {
    for (;;) {
        // Reset on each try, because a failed exchange overwrites it with the value it saw.
        int32_t expected = 0;
        // Acquire pairs with the release store in Unlock. After a failure the inner wait only
        // loads, so waiting threads don't keep pulling the cache line away from the holder.
        if (taken.compare_exchange_weak(expected, 1, std::memory_order_acquire)) return;
        while (taken.load(std::memory_order_relaxed) != 0) _mm_pause();
    }
}

bool RingPool::Init(void* recordArray, uint32_t count, uint32_t size) {
    Destroy();
    // Ring entries are 16-bit, so 65,536 records (indices 0 to 65535) is the most a pool can
    // address.
    if (recordArray == nullptr || count == 0 || count > 65536 || size == 0) return false;
    ring = static_cast<uint16_t*>(RootAlloc(count * 2, 16, false));
    if (ring == nullptr) return false;
#ifndef NDEBUG
    // If this allocation fails the pool still works, just without the double-free test. The size
    // rounds up to whole words: 5,000 records take 79 words, 632 bytes.
    freeBits = static_cast<uint64_t*>(RootAlloc((count + 63) / 64 * 8, 16, false));
    if (freeBits != nullptr) std::memset(freeBits, 0, (count + 63) / 64 * 8);
#endif
    records = static_cast<uint8_t*>(recordArray);
    capacity = count;
    recordSize = size;
    return true;
}

// Frees the ring and the bitmap but not the records, which belong to whoever called Init. The
// reset also clears the records pointer, so an owner must free the array before calling this.
void RingPool::Destroy() {
    RootFree(ring);
    RootFree(freeBits);
    *this = RingPool{};
}

// Prefers the record freed longest ago and takes a fresh one only when the ring is empty. inUse +
// queued equals neverUsed after each call here and in FreeIndex. The record keeps its old
// contents.
void* RingPool::Alloc() {
    if (inUse >= capacity) return nullptr;
    uint32_t index;
    if (queued == 0) {
        if (neverUsed >= capacity) return nullptr; // counts out of step: refuse rather than share
        index = neverUsed++;
    } else {
        index = ring[readPos];
        // The sum is 32-bit, so the wrap also works at a capacity of 65,536, where 65535 + 1 would
        // already be 0 in 16 bits.
        readPos = uint16_t(readPos + 1u == capacity ? 0u : readPos + 1u);
        --queued;
    }
    SetFree(*this, index, false);
    ++inUse;
    return At(index);
}

bool RingPool::FreeIndex(uint32_t index) {
    // An index at or past neverUsed was never handed out, so queueing it would let Alloc give the
    // same record out twice.
    if (index >= neverUsed || inUse == 0 || queued >= capacity) {
        tb::DebugPrintf("particle pool: record %u freed out of range (%u handed out)\n", index, neverUsed);
        return false;
    }
    if (IsFree(*this, index)) {
        tb::DebugPrintf("particle pool: record %u freed twice\n", index);
        return false;
    }
    SetFree(*this, index, true);
    ring[writePos] = uint16_t(index);
    writePos = uint16_t(writePos + 1u == capacity ? 0u : writePos + 1u);
    ++queued;
    --inUse;
    return true;
}

uint32_t RingPool::IndexOf(const void* record) const {
    const auto* at = static_cast<const uint8_t*>(record);
    if (records == nullptr || at < records || at >= records + size_t{capacity} * recordSize)
        return UINT32_MAX;
    const size_t offset = size_t(at - records);
    // A pointer into the middle of a record is refused: offset 40 in 32-byte records leaves 8.
    if (offset % recordSize != 0) return UINT32_MAX;
    return uint32_t(offset / recordSize);
}

bool RingPool::Free(const void* record) {
    if (record == nullptr) return false;
    const uint32_t index = IndexOf(record);
    if (index == UINT32_MAX) {
        tb::DebugPrintf("particle pool: a pointer outside its records was freed\n");
        return false;
    }
    return FreeIndex(index);
}

bool FrameRing::Init(uint32_t size, bool high) {
    Destroy();
    // Rounding to 256 (1,000 becomes 1,024) keeps each segment's start 256-byte aligned. Alloc
    // aligns only the offset within a segment, so it relies on this.
    size = (size + 255) & ~255u;
    block = static_cast<uint8_t*>(RootAlloc(3 * size, 256, high));
    if (block == nullptr) return false;
    segmentSize = size;
    for (int32_t i = 0; i < kFrameSlots; ++i) segments[i] = block + size_t(i) * size;
    Reset();
    return true;
}

void FrameRing::Destroy() {
    RootFree(block);
    block = nullptr;
    for (uint8_t*& segment : segments) segment = nullptr;
    segmentSize = 0;
    Reset();
}

void FrameRing::Reset() {
    cursor.store(0);
    segmentIndex = 0;
}

// Clears the used bytes and the alignment total together. The other two segments stay untouched,
// so an allocation made in frame N can be overwritten from frame N + 3 on.
void FrameRing::BeginFrame() {
    segmentIndex = (segmentIndex + 1) % kFrameSlots;
    cursor.store(0);
}

Memory* GetMemory() {
    return &g_memory;
}

bool Memory_Build(const uint32_t (&ringSegmentBytes)[3]) {
    Memory& m = g_memory;
    if (m.built) return false;
    bool ok = true;
    void* blocks = RootAlloc(kBlockCount * sizeof(Block), 64, false);
    ok = ok && m.blocks.Init(blocks, kBlockCount, sizeof(Block));
    // Until Init succeeds the pool doesn't hold the array, so it is freed here; afterwards
    // Memory_Destroy frees it through the pool's records pointer. The two ramp-row arrays follow
    // the same rule.
    if (blocks != nullptr && !ok) RootFree(blocks);
    void* scalar = ok ? RootAlloc(kScalarRampRows * 8, 64, true) : nullptr;
    ok = ok && m.scalarRows.Init(scalar, kScalarRampRows, 8);
    if (scalar != nullptr && m.scalarRows.records == nullptr) RootFree(scalar);
    void* colour = ok ? RootAlloc(kColourRampRows * 24, 64, true) : nullptr;
    ok = ok && m.colourRows.Init(colour, kColourRampRows, 24);
    if (colour != nullptr && m.colourRows.records == nullptr) RootFree(colour);
    if (ok) {
        std::memset(m.scalarRows.records, 0, kScalarRampRows * 8);
        std::memset(m.colourRows.records, 0, kColourRampRows * 24);
    }
    // The atlas copies come from "Root" whatever heap is current: every bake writes them.
    m.scalarAtlas = ok ? static_cast<uint8_t*>(RootAlloc(kAtlasBytes, 64, true)) : nullptr;
    m.colourAtlas = ok ? static_cast<uint8_t*>(RootAlloc(kAtlasBytes, 64, true)) : nullptr;
    ok = ok && m.scalarAtlas != nullptr && m.colourAtlas != nullptr;
    if (ok) {
        std::memset(m.scalarAtlas, 0, kAtlasBytes);
        std::memset(m.colourAtlas, 0, kAtlasBytes);
    }
    ok = ok && m.rings[0].Init(ringSegmentBytes[0], false) && m.rings[1].Init(ringSegmentBytes[1], true) &&
         m.rings[2].Init(ringSegmentBytes[2], false);
    // Stops at the first slot that fails. Whatever that slot did get is already stored in Memory,
    // so the teardown finds it.
    for (int32_t slot = 0; ok && slot < kFrameSlots; ++slot) {
        m.results[slot] = static_cast<BlockResult*>(RootAlloc(kBlockCount * sizeof(BlockResult), 64, false));
        m.collisionResults[slot] = static_cast<uint8_t*>(RootAlloc(kCollisionResultBytes, 64, false));
        ok = m.results[slot] != nullptr && m.collisionResults[slot] != nullptr;
        if (ok) {
            std::memset(m.results[slot], 0, kBlockCount * sizeof(BlockResult));
            std::memset(m.collisionResults[slot], 0, kCollisionResultBytes);
        }
    }
    // Set before the failure check, because Memory_Destroy returns at once while built is false
    // and would leave the partial allocations behind.
    m.built = true;
    if (!ok) {
        tb::DebugPrintf("particle server: \"Root\" could not hold the particle memory\n");
        Memory_Destroy();
        return false;
    }
    m.deferred.heads[0] = m.deferred.heads[1] = m.deferred.heads[2] = nullptr;
    m.frameSlot = 0;
    return true;
}

void Memory_Destroy() {
    Memory& m = g_memory;
    if (!m.built) return;
    for (int32_t slot = 0; slot < kFrameSlots; ++slot) {
        RootFree(m.results[slot]);
        RootFree(m.collisionResults[slot]);
        m.results[slot] = nullptr;
        m.collisionResults[slot] = nullptr;
    }
    for (FrameRing& ring : m.rings) ring.Destroy();
    RootFree(m.blocks.records);
    m.blocks.Destroy();
    RootFree(m.scalarAtlas);
    RootFree(m.colourAtlas);
    m.scalarAtlas = m.colourAtlas = nullptr;
    RootFree(m.scalarRows.records);
    m.scalarRows.Destroy();
    RootFree(m.colourRows.records);
    m.colourRows.Destroy();
    m.deferred.heads[0] = m.deferred.heads[1] = m.deferred.heads[2] = nullptr;
    m.atlasDirty = m.atlasCreated = false;
    m.frameSlot = 0;
    m.built = false;
}

Block* BlockPool_TakeBlock(const float boundsMin[3], const float boundsMax[3]) {
    Memory& m = g_memory;
    m.blockLock.Lock();
    auto* block = static_cast<Block*>(m.blocks.Alloc());
    // The lock covers only the pool. From here on the block belongs to this caller alone, so it
    // can be filled in unlocked.
    m.blockLock.Unlock();
    if (block == nullptr) return nullptr;
    *block = Block{nullptr, nullptr, 0.0f, {0, 0, 0}, kBlockParticles, 0, 0, 0xFF};
    const uint32_t index = m.blocks.IndexOf(block);
    // All three copies are seeded because BlockPool_GetResult reads whichever slot is current;
    // otherwise the record's previous user would show through in later frames.
    for (BlockResult* results : m.results) {
        if (results == nullptr) continue;
        BlockResult& result = results[index];
        result.liveCount = 0;
        std::memcpy(result.boundsMin, boundsMin, sizeof result.boundsMin);
        std::memcpy(result.boundsMax, boundsMax, sizeof result.boundsMax);
    }
    return block;
}

uint32_t BlockPool_Index(const Block* block) {
    return g_memory.blocks.IndexOf(block);
}

// The result moves to another array when BeginFrame changes the slot, so don't keep the pointer
// across frames.
BlockResult* BlockPool_GetResult(const Block* block) {
    const uint32_t index = BlockPool_Index(block);
    BlockResult* results = g_memory.results[g_memory.frameSlot];
    return index == UINT32_MAX || results == nullptr ? nullptr : &results[index];
}

// Reuses the block's own links, so it must already be off any other list. It still counts as in
// use until it is recycled.
void DeferredBlocks_Release(Block* block) {
    if (block == nullptr) return;
    DeferredBlocks& d = g_memory.deferred;
    d.lock.Lock();
    block->prev = nullptr;
    block->next = d.heads[0];
    if (d.heads[0] != nullptr) d.heads[0]->prev = block;
    d.heads[0] = block;
    d.lock.Unlock();
}

uint32_t RecycleDeferredBlocks() {
    DeferredBlocks& d = g_memory.deferred;
    // A block released in frame N sits in heads[0], moves to heads[1] at the start of N + 1 and
    // heads[2] at N + 2, and is taken here at N + 3.
    Block* taken = d.heads[2];
    d.heads[2] = d.heads[1];
    d.heads[1] = d.heads[0];
    d.heads[0] = nullptr;
    uint32_t freed = 0;
    while (taken != nullptr) {
        // Read before Free, since after that the record belongs to the pool.
        Block* next = taken->next;
        if (g_memory.blocks.Free(taken)) ++freed;
        taken = next;
    }
    return freed;
}

void BeginFrame() {
    Memory& m = g_memory;
    // The slot and each ring's segment index start at 0 in Memory_Build and advance together here,
    // so they stay equal.
    m.frameSlot = (m.frameSlot + 1) % kFrameSlots;
    for (FrameRing& ring : m.rings) ring.BeginFrame();
    RecycleDeferredBlocks();
}

} // namespace particle
