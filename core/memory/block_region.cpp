/*
 * Carves fixed-size blocks out of one heap allocation and places small allocations one after
 * another inside them. A scope names the region and block a thread is filling; each allocation
 * raises the block's live count, and the release that brings it to zero puts the block on the
 * region's free list. Registered regions sit in a global table, so a bare pointer can be traced to
 * its region by address. Create a region before opening scopes on it, and end scopes in reverse
 * order.
 */
#include "core/memory/block_region.h"

#include "core/memory/heap_zone.h"
#include "core/memory/mem_align.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "shim/win32/fiber.h"

#include <cstring>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WYRM_BLOCK_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define WYRM_BLOCK_ASAN 1
#endif
#ifdef WYRM_BLOCK_ASAN
#include <sanitizer/asan_interface.h>
#endif

namespace mem_detail {
std::atomic<int32_t> g_blockRegionScopes{0};
std::atomic<uint64_t> g_blockRegionLow{~uint64_t(0)};
std::atomic<uint64_t> g_blockRegionHigh{0};
} // namespace mem_detail

namespace {

BlockRegion* g_regions[kMaxBlockRegions] = {};
// One past the highest slot ever used, not the number of live regions: a destroyed region leaves a
// null slot, which loops must skip and the next creation refills.
int g_regionCount = 0;
thread_local BlockRegionScope* t_activeScope = nullptr;

// Kept apart from the count so that a block taken but not yet allocated from (0x8000) differs from
// a free one (0).
constexpr uint64_t kTakenBit = 0x8000;
constexpr uint64_t kLiveMask = 0x7FFF;

// Header: used bytes (bits 0-31), next free (bits 32-47), live count and taken bit (48-63).
inline uint32_t HeaderUsed(uint64_t h) {
    return static_cast<uint32_t>(h);
}
inline uint16_t HeaderNext(uint64_t h) {
    return static_cast<uint16_t>(h >> 32);
}
inline uint16_t HeaderLive(uint64_t h) {
    return static_cast<uint16_t>(h >> 48);
}
// For example, 36 bytes used, next 5 and one live allocation in a taken block (0x8001) pack to
// 0x8001000500000024.
inline uint64_t MakeHeader(uint32_t used, uint16_t next, uint16_t live) {
    return uint64_t(used) | (uint64_t(next) << 32) | (uint64_t(live) << 48);
}

// Rounds down, so a pointer anywhere inside a block finds it: with 4096-byte blocks, base + 5000
// gives index 1. The pointer must lie in the region.
uint64_t BlockIndex(const BlockRegion* region, const void* pointer) {
    return (static_cast<const uint8_t*>(pointer) - region->base) / region->blockSize;
}

// A free block is poisoned under AddressSanitizer, so that an object used after its block went
// back fails where it is touched.
void PoisonBlock(BlockRegion* region, uint64_t index, bool poison) {
#ifdef WYRM_BLOCK_ASAN
    uint8_t* block = region->base + index * region->blockSize;
    if (poison)
        ASAN_POISON_MEMORY_REGION(block, region->blockSize);
    else
        ASAN_UNPOISON_MEMORY_REGION(block, region->blockSize);
#else
    (void)region, (void)index, (void)poison;
#endif
}

void ReturnBlock(BlockRegion* region, uint64_t index) {
    PoisonBlock(region, index, true);
    // Clearing the taken bit lets a release into a free block be recognised; the old head becomes
    // this block's link, so the last block returned is the first reused.
    region->headers[index] = MakeHeader(0, region->freeHead, 0);
    region->freeHead = static_cast<uint16_t>(index);
    --region->blocksInUse;
}

// The reference belongs to the thread it was taken on, so fetch it again after anything that may
// switch fibers.
WIN32_FIBER_TLS_ACCESSOR BlockRegionScope*& ActiveScopeSlot() {
    WIN32_FIBER_TLS_BARRIER();
    return t_activeScope;
}

// The bounds of all registered regions, for the pools' quick test.
void UpdateRegionBounds() {
    // With no regions low stays above high, so no address is inside. The range also spans gaps
    // between regions: being inside it does not prove that a region owns the address.
    uint64_t low = ~uint64_t(0);
    uint64_t high = 0;
    for (int i = 0; i < g_regionCount; ++i) {
        const BlockRegion* region = g_regions[i];
        if (region == nullptr || region->base == nullptr) continue;
        uint64_t base = reinterpret_cast<uint64_t>(region->base);
        if (base < low) low = base;
        if (base + region->blockCount * region->blockSize > high)
            high = base + region->blockCount * region->blockSize;
    }
    mem_detail::g_blockRegionLow.store(low, std::memory_order_relaxed);
    mem_detail::g_blockRegionHigh.store(high, std::memory_order_relaxed);
}

} // namespace

bool BlockRegion_Create(BlockRegion* region, HeapZone* zone, uint64_t blockSize, uint64_t blockCount,
                        float threshold, const char* name) {
    std::memset(region, 0, sizeof(*region));
    // Set before the checks, so a region whose creation fails has no blocks and can still be
    // queried or destroyed.
    region->freeHead = kBlockRegionNone;
    region->fillThreshold = 1.0f;
    // Each block costs 8 more bytes for its header; the headers form an array behind the last
    // block.
    uint64_t total = blockCount * (blockSize + 8);
    if (blockSize == 0 || blockCount >= kBlockRegionNone || blockSize > UINT32_MAX || total > UINT32_MAX) {
        tb::DebugPrintf("BlockRegion_Create('%s'): %llu blocks of %llu bytes cannot be made\n",
                        name != nullptr ? name : "", static_cast<unsigned long long>(blockCount),
                        static_cast<unsigned long long>(blockSize));
        return false;
    }
    // A region of no blocks owns no memory but is registered all the same: it takes nothing
    // and holds no pointer.
    uint8_t* memory = nullptr;
    if (blockCount != 0) {
        memory = static_cast<uint8_t*>(Mem_HeapAlloc(zone, static_cast<uint32_t>(total), 8));
        if (memory == nullptr) return false;
    }
    region->base = memory;
    region->totalSize = total;
    region->headers =
        memory != nullptr ? reinterpret_cast<uint64_t*>(memory + blockCount * blockSize) : nullptr;
    region->name = name;
    region->zone = zone;
    region->blockSize = blockSize;
    region->blockCount = blockCount;
    region->fillThreshold = threshold;
    for (int i = 0; i < g_regionCount; ++i) {
        if (g_regions[i] == nullptr) {
            g_regions[i] = region;
            UpdateRegionBounds();
            return true;
        }
    }
    if (g_regionCount < kMaxBlockRegions)
        g_regions[g_regionCount++] = region;
    else
        tb::DebugPrintf("BlockRegion_Create('%s'): %d regions are registered already\n",
                        name != nullptr ? name : "", kMaxBlockRegions);
    UpdateRegionBounds();
    return true;
}

void BlockRegion_Destroy(BlockRegion* region) {
    for (int i = 0; i < g_regionCount; ++i)
        if (g_regions[i] == region) g_regions[i] = nullptr;
    // The region leaves the table and the bounds before its memory is freed, so a later address
    // lookup cannot match it.
    UpdateRegionBounds();
    if (region->base != nullptr) {
#ifdef WYRM_BLOCK_ASAN
        // The heap may hand this memory to other code, which would otherwise trip over the poison
        // of free blocks.
        ASAN_UNPOISON_MEMORY_REGION(region->base, region->blockCount * region->blockSize);
#endif
        Mem_HeapFree(region->zone, region->base);
    }
    region->base = nullptr;
    region->blockCount = 0;
    region->freeHead = kBlockRegionNone;
    region->fillThreshold = 1.0f;
}

void* BlockRegion_TakeBlock(BlockRegion* region) {
    uint64_t index;
    // Returned blocks are reused before untouched ones. A header is first written when its block
    // is taken, so those from nextNewBlock upward hold nothing meaningful yet.
    if (region->freeHead != kBlockRegionNone) {
        index = region->freeHead;
        region->freeHead = HeaderNext(region->headers[index]);
    } else if (region->nextNewBlock < region->blockCount) {
        index = region->nextNewBlock++;
    } else {
        return nullptr;
    }
    PoisonBlock(region, index, false);
    region->headers[index] = MakeHeader(0, kBlockRegionNone, kTakenBit);
    ++region->blocksInUse;
    return region->base + index * region->blockSize;
}

void BlockRegion_ReleaseBlockRef(BlockRegion* region, BlockRegionScope* scope, const void* pointer) {
    uint64_t index = BlockIndex(region, pointer);
    uint64_t header = region->headers[index];
    uint16_t live = HeaderLive(header);
    // Catches a release into a free block, or into a taken one with no allocations left; the
    // header stays unchanged.
    if ((live & kTakenBit) == 0 || (live & kLiveMask) == 0) {
        tb::DebugPrintf("Block region '%s': %p is not a live allocation\n", region->name, pointer);
        return;
    }
    // With two allocations the field goes 0x8002, 0x8001, 0x8000, and the last one returns the
    // block. The used bytes do not shrink before that, so space freed inside a block is not reused
    // until the whole block is empty.
    --live;
    if ((live & kLiveMask) != 0) {
        region->headers[index] = MakeHeader(HeaderUsed(header), HeaderNext(header), live);
        return;
    }
    ReturnBlock(region, index);
    uint8_t* block = region->base + index * region->blockSize;
    // Without this the scope would go on placing allocations in a block that is now on the free
    // list.
    if (scope != nullptr && scope->currentBlock == block) scope->currentBlock = nullptr;
}

bool BlockRegion_IsBelowThreshold(const BlockRegion* region) {
    // Avoids 0/0 for an empty region. The comparison below is strict: 3 of 4 blocks in use is not
    // below a threshold of 0.75.
    if (region->blockCount == 0) return false;
    return float(region->blocksInUse) / float(region->blockCount) < region->fillThreshold;
}

bool Mem_BlockRegionFree(const void* pointer) {
    const uint8_t* p = static_cast<const uint8_t*>(pointer);
    for (int i = 0; i < g_regionCount; ++i) {
        BlockRegion* region = g_regions[i];
        if (region == nullptr || region->base == nullptr) continue;
        if (p >= region->base && p < region->base + region->blockCount * region->blockSize) {
            BlockRegion_ReleaseBlockRef(region, ActiveScopeSlot(), pointer);
            // True means that a region owns the address, even if the release was refused as not
            // live; false leaves the pointer to the caller.
            return true;
        }
    }
    return false;
}

BlockRegion* const* Mem_BlockRegions(int* count) {
    *count = g_regionCount;
    return g_regions;
}

void BlockRegionScope_Begin(BlockRegionScope* scope, BlockRegion* region, const void* pointer) {
    scope->region = region;
    // A non-null pointer resumes the block that contains it, and new allocations follow that
    // block's used bytes. With null, the first allocation takes a block.
    scope->currentBlock =
        pointer != nullptr ? region->base + BlockIndex(region, pointer) * region->blockSize : nullptr;
    BlockRegionScope*& active = ActiveScopeSlot();
    scope->previous = active;
    active = scope;
    mem_detail::g_blockRegionScopes.fetch_add(1, std::memory_order_relaxed);
}

void BlockRegionScope_End(BlockRegionScope* scope) {
    // A block taken but never allocated from has no allocation whose release could return it, so
    // it goes back here. A block with live allocations stays taken after the scope ends.
    if (scope->currentBlock != nullptr) {
        BlockRegion* region = scope->region;
        uint64_t index = BlockIndex(region, scope->currentBlock);
        uint64_t header = region->headers[index];
        if ((HeaderLive(header) & kTakenBit) != 0 && HeaderUsed(header) == 0 &&
            (HeaderLive(header) & kLiveMask) == 0)
            ReturnBlock(region, index);
    }
    ActiveScopeSlot() = scope->previous;
    mem_detail::g_blockRegionScopes.fetch_sub(1, std::memory_order_relaxed);
}

BlockRegionScope* BlockRegion_ActiveScope() {
    return ActiveScopeSlot();
}

void* BlockRegionAllocator::Alloc(BlockRegionScope* scope, uint32_t size, uint32_t alignment) {
    if (size == 0) return nullptr;
    if (alignment == 0) alignment = 1;
    BlockRegion* region = scope->region;
    // Reserves the worst-case padding of alignment − 1 bytes; the 64-bit sum cannot wrap for large
    // sizes.
    if (uint64_t(size) - 1 + alignment > region->blockSize) {
        tb::DebugPrintf("Block region '%s': %u bytes do not fit a block of %llu\n", region->name, size,
                        static_cast<unsigned long long>(region->blockSize));
        return nullptr;
    }
    uint64_t used = 0;
    if (scope->currentBlock != nullptr)
        used = HeaderUsed(region->headers[BlockIndex(region, scope->currentBlock)]);
    // The same worst case applies here: with 4000 of 4096 bytes used, 90 bytes aligned to 16 need
    // up to 4105, so a new block is taken. The old one stays taken until its last allocation is
    // released.
    if (scope->currentBlock == nullptr || used + size - 1 + alignment > region->blockSize) {
        void* block = BlockRegion_TakeBlock(region);
        // The current block is kept, so a smaller request may still fit in it.
        if (block == nullptr) return nullptr;
        scope->currentBlock = static_cast<uint8_t*>(block);
        used = 0;
    }
    uint64_t index = BlockIndex(region, scope->currentBlock);
    uint64_t header = region->headers[index];
    uint16_t live = HeaderLive(header);
    // One more would wrap the 16-bit field from 0xFFFF to 0, losing both the count and the taken
    // bit.
    if ((live & kLiveMask) == kLiveMask) {
        tb::DebugPrintf("Block region '%s': too many allocations in one block\n", region->name);
        return nullptr;
    }
    uint64_t blockAddress = reinterpret_cast<uint64_t>(scope->currentBlock);
    uint64_t result = Mem_AlignUp(blockAddress + used, alignment);
    // The used bytes include the padding: in a block at a multiple of 16 with 10 bytes used, 20
    // bytes aligned to 16 start at 16 and leave 36 used.
    region->headers[index] = MakeHeader(static_cast<uint32_t>(result + size - blockAddress),
                                        HeaderNext(header), static_cast<uint16_t>(live + 1));
    return reinterpret_cast<void*>(result);
}
