/*
 * Allocates and releases a zero-filled pointer block through the global heap calls, and filters a
 * caller's pointer list in place.
 */
#include "framework/containers/pointer_array.h"

#include "core/memory/global_operators.h"
#include "core/memory/heap_zone.h"

#include <cstring>

bool PointerArray_Alloc(PointerArray* array, uint32_t count) {
    // Cleared first, so a zero count or failed allocation leaves an empty array; free any block
    // already held before calling.
    array->items = nullptr;
    array->count = 0;
    if (count == 0) return true;
    void* block = Mem_GlobalAlloc(uint64_t(count) * sizeof(void*), 8);
    if (block == nullptr) return false;
    std::memset(block, 0, uint64_t(count) * sizeof(void*));
    array->items = static_cast<void**>(block);
    array->count = count;
    return true;
}

void PointerArray_Free(PointerArray* array) {
    Mem_GlobalFree(array->items);
    array->items = nullptr;
    array->count = 0;
}

uint32_t PointerArray_RemoveOwnedBy(void** items, uint32_t count, const HeapZone* heap) {
    uint32_t kept = 0;
    for (uint32_t i = 0; i < count; ++i) {
        void* item = items[i];
        if (item != nullptr && heap != nullptr && heap->contains(heap, item)) continue;
        // kept never passes i, so no unread entry is overwritten: [a, owned, null] returns 2 and
        // starts a, null.
        items[kept++] = item;
    }
    return kept;
}
