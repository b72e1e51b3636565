/*
 * Routes the kinemotion library's memory requests to the engine's global heap through the three
 * functions KnmEngineHooks returns. Allocation and growth both end in KnmAllocate, release in
 * Mem_GlobalFree. No size is stored beside a block, so reallocation measures the block it is
 * given.
 */
#include "engine/physics/kinemotionutils.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"

#include <cstring>
#include <malloc.h>

namespace physics {

namespace {

#define KNM_UTILS_PATH "engine/physics/kinemotionutils"

// The line numbers are those the library's messages have always named.
#define KNM_CHECK_ALIGNMENT(alignment, line)                                                                 \
    KNM_ASSERT_MSG_AT(((alignment) & ((alignment)-1)) == 0,                                                  \
                      "allocation alignment size is not a power of 2!!!", KNM_UTILS_PATH, line,              \
                      "((alignment&(alignment-1)) == 0)")

size_t UsableSize(void* block) {
    const uint64_t engine = Mem_GetAllocSize(block);
    // Blocks of the run-time library (threads without a heap) are measured by it.
    return engine != 0 ? static_cast<size_t>(engine) : malloc_usable_size(block);
}

void* ReallocateHook(void* block, size_t, size_t alignment, size_t bytes) {
    return KnmAlignedRealloc(block, alignment, bytes);
}

} // namespace

void* KnmAllocate(size_t size, size_t alignment) {
    KNM_CHECK_ALIGNMENT(alignment, 10);
    // Small requests are raised, so a size of 0 still asks for 16 bytes. Alignment 0 passes the
    // check above and becomes 8, while 24 fails it, as 24 & 23 is 16.
    return Mem_GlobalAlloc(size < 16 ? 16 : size, alignment < 8 ? 8 : alignment);
}

void* KnmAlignedAlloc(size_t alignment, size_t size) {
    KNM_CHECK_ALIGNMENT(alignment, 30);
    return KnmAllocate(size, alignment);
}

void* KnmAlignedRealloc(void* block, size_t alignment, size_t size) {
    KNM_CHECK_ALIGNMENT(alignment, 38);
    if (block == nullptr) return KnmAllocate(size, alignment);
    const size_t usable = UsableSize(block);
    // A block with room enough is returned as it is, so shrinking never moves or trims it.
    if (usable >= size) return block;
    void* moved = KnmAllocate(size, alignment);
    if (moved == nullptr) return nullptr; // the old block stays the caller's
    // Here usable is below size, so the whole old block fits into the new one.
    std::memcpy(moved, block, usable);
    KnmFree(block);
    return moved;
}

void KnmFree(void* block) {
    if (block != nullptr) Mem_GlobalFree(block);
}

KnmAllocationHooks KnmEngineHooks() {
    return {&KnmAlignedAlloc, &ReallocateHook, &KnmFree};
}

} // namespace physics
