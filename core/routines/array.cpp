/*
 * Arrays share one block through two passes of the same Reserve calls: measuring adds up bytes and
 * the strictest alignment, then placing turns the cursor into addresses. ReleaseStorage instead
 * suits arrays that own a separate heap allocation.
 */
#include "core/routines/array.h"

#include "core/system/assert.h"

#include <cstdlib>

namespace tb {

namespace {

// Array storage comes from the engine's allocator; until the engine heaps are in place
// that is the run-time library's heap.
void FreeArrayStorage(void* items) {
    std::free(items);
}

uint64_t RoundUp(uint64_t value, uint64_t alignment) {
    // Needs a power of two: 13 aligned to 8 gives 20 & ~7 = 16.
    return (value + alignment - 1) & ~(alignment - 1);
}

} // namespace

void Array::Fill(uint64_t* first, uint64_t* end, const uint64_t* value) {
    if (end <= first) return;
    // Read once up front, so value may point into the filled range.
    const uint64_t copy = *value;
    for (uint64_t* element = first; element != end; ++element) *element = copy;
}

void Array::ReleaseStorage(Array& array) {
    if (array.items == nullptr) return;
    FreeArrayStorage(array.items);
    array.items = nullptr;
    array.count = 0;
    array.capacity = 0;
}

void BlockLayout::Reserve(Array& array, uint32_t count, uint64_t elementSize, uint64_t align) {
    TB_ASSERT(align != 0 && (align & (align - 1)) == 0, "alignment %llu",
              static_cast<unsigned long long>(align));
    if (IsMeasuring()) {
        if (count > 0) {
            cursor = RoundUp(cursor, align) + uint64_t{count} * elementSize;
            if (align > this->alignment) this->alignment = align;
        }
        // Set only while measuring, even for zero; placing leaves capacity alone.
        array.capacity = count;
        return;
    }
    if (count > 0) {
        // Must repeat the measured order and sizes, or arrays overrun the block.
        uint64_t start = RoundUp(cursor, align);
        array.items = reinterpret_cast<void*>(start);
        cursor = start + uint64_t{count} * elementSize;
    }
}

} // namespace tb
