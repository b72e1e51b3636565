// Address ranges taken from the operating system: committed ranges ("Root", "Surfaces") and
// split ranges, which are only reserved and are served by two zones, "<name>_cpu" growing up
// from the bottom and "<name>_gpu" down from the top, committing 2 MB pages as they need them.
// Every range counts against the page budget (mem_config.h).
#pragma once

#include "core/memory/heap_zone.h"

#include <cstdint>

/// The split range record; it lives at the start of its own range, followed by the page
/// table (one committed address or 0 per 2 MB page).
struct SplitRange : HeapZone {
    HeapZoneRecord* lowHalf;  // "<name>_cpu"
    HeapZoneRecord* highHalf; // "<name>_gpu"
    uint64_t rangeSize;
    uint16_t totalPages; // N
    uint16_t lowPages;   // L
    uint16_t highPages;  // H
    uint16_t zero;
};
static_assert(sizeof(SplitRange) == 240);

inline uint64_t* SplitRange_Pages(SplitRange* range) {
    return reinterpret_cast<uint64_t*>(range + 1);
}
inline uint64_t SplitRange_Base(const SplitRange* range) {
    return range->ownerLow;
}

/// Reserves and commits `size` bytes (read-write) and counts its pages. The OS refusing is
/// fatal ("Mem_AllocPhysicalMem"). Main thread at start-up.
void* Mem_AllocPhysicalMem(uint64_t size);
/// Commits the 2 MB page at `address` inside a reservation; fatal on refusal.
void* Mem_AllocPhysicalMemFixedAddr(void* address);
/// Releases a range of Mem_AllocPhysicalMem and uncounts its pages.
void Mem_FreePhysicalMem(void* base, uint64_t size);

/// Reserves size + 2 MB and builds a split range over [base, base + size). Null (reported)
/// for a size of 0 or more pages than a range can count; a refused reservation is fatal
/// ("Mem_PreAllocVirtualAddrRange"). Any thread ("Mem2ZoneList").
SplitRange* Mem_PreAllocVirtualAddrRange(uint64_t size, const char* name);

void* SplitRange_AllocLow(HeapZone* range, uint32_t size, uint32_t alignment);
/// Takes the range's lock itself, as HeapZone_AllocHigh does.
void* SplitRange_AllocHigh(HeapZone* range, uint32_t size, uint32_t alignment);
void SplitRange_Free(HeapZone* range, void* pointer);
/// base <= pointer < base + N x 2 MB.
bool SplitRange_Contains(const HeapZone* range, const void* pointer);
/// Run by Mem_DestroyHeap: destroys both halves, decommits and releases the reservation.
void SplitRange_Destroy(SplitRange* range);
/// Run by Mem_ResetHeap: both halves start again empty; pages stay committed.
void SplitRange_Reset(SplitRange* range);

uint64_t SplitRange_GetUsed(SplitRange* range, int part);
uint64_t SplitRange_GetFree(SplitRange* range, int part, uint32_t* count);
uint64_t SplitRange_GetLargestFree(SplitRange* range, int part, uint32_t alignment);
/// The half that holds `pointer` (below the split point: the low half).
HeapZoneRecord* SplitRange_HalfOf(SplitRange* range, const void* pointer);
