// A counted array of pointers in the current heap, and the filter that drops the entries a
// heap owns (used when a package's heap goes). Not thread-safe.
#pragma once

#include <cstdint>

struct HeapZone;

struct PointerArray {
    void** items;
    uint32_t count;
};

/// `count` null entries from the calling thread's current heap (8-aligned); false when the
/// memory cannot be had (the array is left empty).
bool PointerArray_Alloc(PointerArray* array, uint32_t count);
/// Releases the items; both fields are cleared.
void PointerArray_Free(PointerArray* array);
/// Keeps, in order, the entries that are null or that the heap does not own, packed to the
/// front; returns how many were kept.
uint32_t PointerArray_RemoveOwnedBy(void** items, uint32_t count, const HeapZone* heap);
