// Block regions: fixed arrays of equal blocks. While a thread has an active block-region
// scope, every allocation it makes (Mem_HeapAlloc, Mem_PoolAlloc, the global operators) is
// placed in the scope's current block; a block returns to its region when the last allocation
// inside it is freed. The effects system keeps one region, "Effect Heap", so that all objects
// of one effect share one block. Regions take no lock: their users serialise them.
//
//   BlockRegionScope scope;
//   BlockRegionScope_Begin(&scope, region, BlockRegion_TakeBlock(region));
//   BuildEffect();                 // every allocation lands in the block
//   BlockRegionScope_End(&scope);
#pragma once

#include <cstdint>

struct HeapZone;

struct BlockRegion {
    uint8_t* base;
    uint64_t totalSize; // blockCount x (blockSize + 8)
    uint64_t* headers;  // one 8-byte header per block, after the blocks
    const char* name;
    HeapZone* zone;
    uint64_t blockSize;
    uint64_t blockCount;
    uint16_t freeHead;     // 0xFFFF: none
    uint16_t nextNewBlock; // blocks at and above it were never used
    uint32_t blocksInUse;
    float fillThreshold;
};

struct BlockRegionScope {
    BlockRegion* region;
    uint8_t* currentBlock;
    BlockRegionScope* previous;
};

constexpr int kMaxBlockRegions = 8;
constexpr uint16_t kBlockRegionNone = 0xFFFF;

/// Allocates count x (blockSize + 8) bytes from the zone and registers the region (a ninth
/// region is not registered). A count of 0 registers a region with no blocks and no memory.
/// False for a block size of 0, when the memory cannot be had or the block count does not fit
/// the 16-bit block numbers.
[[nodiscard]] bool BlockRegion_Create(BlockRegion* region, HeapZone* zone, uint64_t blockSize, uint64_t blockCount,
                        float threshold, const char* name);
/// Unregisters the region (its slot becomes empty) and frees its memory.
void BlockRegion_Destroy(BlockRegion* region);
/// A free block, or null when every block is taken.
void* BlockRegion_TakeBlock(BlockRegion* region);
/// Drops one live allocation of the pointer's block; the block returns with the last one.
void BlockRegion_ReleaseBlockRef(BlockRegion* region, BlockRegionScope* scope, const void* pointer);
/// blocks in use / block count < fill threshold.
bool BlockRegion_IsBelowThreshold(const BlockRegion* region);
/// True when a registered region held the pointer and released it.
bool Mem_BlockRegionFree(const void* pointer);
/// Registered regions (slots may be empty) and the count of slots used.
BlockRegion* const* Mem_BlockRegions(int* count);

/// Makes the scope the thread's active scope over the block that holds `pointer` (null: no
/// block yet).
void BlockRegionScope_Begin(BlockRegionScope* scope, BlockRegion* region, const void* pointer);
/// Returns an untouched current block and restores the previous scope.
void BlockRegionScope_End(BlockRegionScope* scope);
/// The thread's active scope, or null.
BlockRegionScope* BlockRegion_ActiveScope();

struct BlockRegionAllocator {
    /// Places `size` bytes in the scope's current block, taking a new block when it does not
    /// fit. Null for 0 bytes, a request larger than a block, or a region with no free block.
    static void* Alloc(BlockRegionScope* scope, uint32_t size, uint32_t alignment);
};
