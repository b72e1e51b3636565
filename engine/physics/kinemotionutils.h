// The physics library's memory routines over the engine heaps: the three allocation hooks that
// the physics set-up installs (and hands to the mesh creator). Any thread.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_allocator.h"

#include <cstddef>

namespace physics {

/// A block of max(size, 16) bytes aligned to max(alignment, 8) from the calling thread's
/// current heap (the run-time library on a thread without one); null when nothing fits. An
/// alignment that is not a power of two stops the program.
void* KnmAllocate(size_t size, size_t alignment);
/// The library's allocate hook: the same check, then KnmAllocate.
void* KnmAlignedAlloc(size_t alignment, size_t size);
/// The library's reallocate hook: null allocates; a block whose usable size already holds
/// `size` comes back unchanged; else a new block gets the old one's usable bytes and the old
/// one is freed. When the new block cannot be had: null, and the old block stays.
void* KnmAlignedRealloc(void* block, size_t alignment, size_t size);
/// The engine free; null is ignored.
void KnmFree(void* block);

/// The hook record Setup installs.
KnmAllocationHooks KnmEngineHooks();

} // namespace physics
