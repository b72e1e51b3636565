/*
 * Hands out zeroed, 16-byte-aligned blocks from the C heap.
 */
#include "core/math/detail/math_heap.h"

#include <cstdlib>
#include <cstring>

void* MathHeap_AllocZeroed(size_t size) {
    size_t rounded = (size + 15) & ~static_cast<size_t>(15);
    // Zero, or a size whose rounding wraps, gives null.
    if (rounded < size || rounded == 0) return nullptr;
    void* block = std::aligned_alloc(16, rounded);
    if (block != nullptr) std::memset(block, 0, rounded);
    return block;
}

void MathHeap_Free(void* block) {
    std::free(block);
}
