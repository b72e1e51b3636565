// An address-ordered index of one zone's free blocks: a treap over tag indices whose nodes keep
// the largest block size of their subtree. It finds the lowest- or highest-addressed free block
// that fits in logarithmic time, the same block a walk over all free blocks would choose. The
// node fields live in side tables indexed like the tag table. Callers hold the zone's lock.
#pragma once

#include "core/memory/mem_tag.h"

#include <cstdint>

constexpr uint32_t kFreeIndexNone = 0xFFFFFFFF;

/// Enters a free block of `size` bytes.
void FreeIndex_Insert(uint32_t* root, const MemTag* block, uint64_t size);
void FreeIndex_Remove(uint32_t* root, const MemTag* block);
/// A block whose address moved without passing a neighbour and whose size changed: the index
/// keeps its shape and only refreshes the sizes on the block's path.
void FreeIndex_Resize(uint32_t root, const MemTag* block, uint64_t size);
/// The fitting free block with the lowest (or highest) address: its aligned free size, as
/// `alignedFree` computes it, is at least `size`. Null when none fits.
using AlignedFreeFn = uint64_t (*)(const void* context, const MemTag* block, uint32_t alignment);
MemTag* FreeIndex_FindLowest(uint32_t root, uint64_t size, uint32_t alignment, AlignedFreeFn alignedFree,
                             const void* context);
MemTag* FreeIndex_FindHighest(uint32_t root, uint64_t size, uint32_t alignment, AlignedFreeFn alignedFree,
                              const void* context);
/// The largest block size in the index (saturated at 4 GiB - 1).
uint64_t FreeIndex_Largest(uint32_t root);
