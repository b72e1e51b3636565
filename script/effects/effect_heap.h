// The "Effect Heap": one block region from which every effect object is made, one block per
// effect (core/memory/block_region.h). Its fill threshold is the spawn budget: while blocks in
// use / block count is at or above it, an ordinary spawn is refused; forced spawns pass while a
// block is free. Made once at start-up from "GBL_RenderSettings". Main thread.
//
//   EffectHeap_Create(65536, 1048576, 0.75f);
//   if (EffectHeap_AllowsSpawn(false)) ...      // the budget of an ordinary spawn
//   EffectHeap_Release();
#pragma once

#include <cstdint>

struct BlockRegion;

/// totalBytes / blockSize blocks of blockSize bytes (+ 8 bytes of bookkeeping each) from "Root",
/// registered among the shared block regions. Refused (logged, no heap) for a block size that is
/// 0, negative as a signed word or not a multiple of 8, a total below one block, a count the
/// region cannot number, or a full region list. A threshold that is not finite in 0..1 is 1.0.
bool EffectHeap_Create(uint32_t blockSize, uint32_t totalBytes, float threshold);
/// Unregisters and frees it; the record goes back to no blocks and the budget to 1.0.
void EffectHeap_Release();
BlockRegion* EffectHeap_Get();
/// Whether the pointer lies inside the heap's blocks.
bool EffectHeap_Contains(const void* pointer);
/// Whether a spawn may take a block: a free block, and for an ordinary spawn the budget.
bool EffectHeap_AllowsSpawn(bool forced);
