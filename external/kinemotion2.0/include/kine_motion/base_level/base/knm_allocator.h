// The library's three allocation hooks (aligned allocate, reallocate, free). The physics set-up
// points them at the engine's heaps; until then they use the run-time library. Every hook may
// fail: allocate and reallocate answer null, and a failed reallocate keeps the old block.
#pragma once

#include <cstddef>

struct KnmAllocationHooks {
    void* (*allocate)(size_t alignment, size_t bytes);
    /// `oldBytes` is what the block held (the bytes to keep).
    void* (*reallocate)(void* block, size_t oldBytes, size_t alignment, size_t bytes);
    void (*free)(void* block);
};

/// Installs the hooks (null restores the run-time library's); returns the previous ones. Set
/// up once before any library allocation.
KnmAllocationHooks Knm_SetAllocationHooks(const KnmAllocationHooks* hooks);

void* Knm_AlignedAllocate(size_t alignment, size_t bytes);
void* Knm_AlignedReallocate(void* block, size_t oldBytes, size_t alignment, size_t bytes);
void Knm_AlignedFree(void* block);
