/*
 * Keeps the single block-region record that effects are made from and answers whether a spawn may
 * take a block. Creation checks the sizes, builds the region from the root heap and then confirms
 * that it was registered; a failure on the way leaves the record cleared. The made flag and the
 * record change together, and the queries read both without touching memory. Creating again
 * releases the earlier heap first, so pointers into it do not survive a second call.
 */
#include "script/effects/effect_heap.h"

#include "core/memory/block_region.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/system/debug_output.h"

#include <cmath>

namespace {

constinit BlockRegion g_effectHeap = {nullptr,          0, nullptr, nullptr, nullptr, 0, 0,
                                      kBlockRegionNone, 0, 0,       1.0f};
constinit bool g_effectHeapMade = false; // registered, possibly with no blocks

bool IsRegistered(const BlockRegion* region) {
    int count = 0;
    BlockRegion* const* regions = Mem_BlockRegions(&count);
    for (int i = 0; i < count; ++i)
        if (regions[i] == region) return true;
    return false;
}

// The block size is left as it is: with a null base and a count of 0, no query gets an answer from
// it.
void ClearRecord() {
    g_effectHeap.base = nullptr;
    g_effectHeap.headers = nullptr;
    g_effectHeap.totalSize = 0;
    g_effectHeap.blockCount = 0;
    g_effectHeap.blocksInUse = 0;
    g_effectHeap.nextNewBlock = 0;
    g_effectHeap.freeHead = kBlockRegionNone;
    g_effectHeap.fillThreshold = 1.0f;
}

} // namespace

bool EffectHeap_Create(uint32_t blockSize, uint32_t totalBytes, float threshold) {
    if (g_effectHeapMade) EffectHeap_Release();
    // The record's sizes are signed words: a negative one is refused like a zero one.
    if (blockSize == 0 || blockSize > 0x7FFFFFFFu || blockSize % 8 != 0 || totalBytes > 0x7FFFFFFFu ||
        totalBytes < blockSize) {
        tb::DebugPrintf("EffectHeap_Create: block size %d and total %d do not make blocks; the \"Effect "
                        "Heap\" is not made\n",
                        int32_t(blockSize), int32_t(totalBytes));
        return false;
    }
    // NaN would slip through both range comparisons, so finiteness is tested first.
    if (!std::isfinite(threshold) || threshold < 0.0f || threshold > 1.0f) threshold = 1.0f;
    // Whole blocks only: 1048576 / 65536 gives 16, and a remainder smaller than one block goes
    // unused.
    const uint64_t count = totalBytes / blockSize;
    HeapZone* root = Mem_GetRootHeap();
    if (root == nullptr ||
        !BlockRegion_Create(&g_effectHeap, root, blockSize, count, threshold, "Effect Heap")) {
        tb::DebugPrintf("EffectHeap_Create: %llu blocks of %u bytes could not be made\n",
                        static_cast<unsigned long long>(count), blockSize);
        ClearRecord();
        return false;
    }
    if (!IsRegistered(&g_effectHeap)) {
        // Frees of its blocks would not find it: no heap at all is the safe answer.
        tb::DebugPrintf(
            "EffectHeap_Create: the block-region list is full; the \"Effect Heap\" is not made\n");
        BlockRegion_Destroy(&g_effectHeap);
        ClearRecord();
        return false;
    }
    g_effectHeapMade = true;
    return true;
}

void EffectHeap_Release() {
    if (g_effectHeapMade) BlockRegion_Destroy(&g_effectHeap);
    g_effectHeapMade = false;
    ClearRecord();
}

BlockRegion* EffectHeap_Get() {
    return &g_effectHeap;
}

bool EffectHeap_Contains(const void* pointer) {
    const auto* p = static_cast<const uint8_t*>(pointer);
    const uint8_t* base = g_effectHeap.base;
    // The end is exclusive: a pointer just past the last block is outside.
    return base != nullptr && p >= base && p < base + g_effectHeap.blockCount * g_effectHeap.blockSize;
}

bool EffectHeap_AllowsSpawn(bool forced) {
    const BlockRegion* heap = &g_effectHeap;
    // A full heap refuses forced spawns too. With 16 blocks and a threshold of 0.75, ordinary
    // spawns stop at 12 in use and forced ones at 16.
    if (!g_effectHeapMade || heap->blockCount == 0 || heap->blocksInUse >= heap->blockCount) return false;
    return forced || BlockRegion_IsBelowThreshold(heap);
}
