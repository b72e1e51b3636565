/*
 * Manages one reserved address range as two heaps that grow towards each other, the low half up
 * from the base and the high half down from the end. Pages are committed one at a time when a half
 * cannot fit a request, and the page table behind the record holds each committed page's address,
 * or 0. Once all pages are committed, a half can still gain space by moving the common boundary
 * through free memory of the other. The record and its table live in the low half's first block,
 * which shapes the order of creation, reset and destruction.
 */
#include "core/memory/split_range.h"

#include "core/memory/mem_align.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_fatal.h"
#include "core/system/debug_output.h"
#include "core/threads/thread.h"
#include "shim/win32/virtual_memory.h"

#include <cstdio>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#define WYRM_LSAN 1
#endif

namespace {

constexpr uint64_t kGranule = kZoneMarkGranule;

// Committed memory may hold the only reference to blocks of the system allocator; the leak
// checker must scan it like any other heap.
void AnnounceCommitted(void* base, uint64_t size) {
#ifdef WYRM_LSAN
    __lsan_register_root_region(base, size);
#else
    (void)base;
    (void)size;
#endif
}
void AnnounceReleased(void* base, uint64_t size) {
#ifdef WYRM_LSAN
    // LeakSanitizer drops a root region only when base and size match its registration, so memory
    // announced page by page must be released page by page.
    __lsan_unregister_root_region(base, size);
#else
    (void)base;
    (void)size;
#endif
}

uint64_t PageStart(const SplitRange* range, uint32_t index) {
    return SplitRange_Base(range) + uint64_t(index) * kMemPageSize;
}

// A non-zero entry marks the page as committed. Failure is raised as fatal inside the call, so the
// result is stored without a check.
void CommitPage(SplitRange* range, uint64_t* pages, uint32_t index) {
    void* page = Mem_AllocPhysicalMemFixedAddr(reinterpret_cast<void*>(PageStart(range, index)));
    pages[index] = reinterpret_cast<uint64_t>(page);
}

// Copies the block set's edges into the half's owner bounds. It has to follow every change of
// those edges; SplitRange_Reset later reads the owner bounds back.
void SetBounds(HeapZoneRecord* half) {
    half->ownerLow = half->blocks.low;
    half->ownerHigh = half->blocks.high;
}

// Both halves meet at `boundary`: the low half ends there and the high half starts there.
void MoveBoundary(SplitRange* range, uint64_t boundary) {
    // Serves both directions: AllocLowIn moves the boundary up, SplitRange_AllocHigh moves it
    // down. The bytes that change sides must be free, which the callers check first. Marks and
    // block sets change together because SplitRange_HalfOf decides ownership by lowMark alone.
    range->lowMark = boundary;
    range->highMark = boundary;
    range->lowHalf->blocks.ExtendHigh(boundary);
    range->highHalf->blocks.ExtendLow(boundary);
    SetBounds(range->lowHalf);
    SetBounds(range->highHalf);
}

// Tries the space the low half has, then uncommitted pages from the bottom up, then the gap
// between the marks, and last the free block at the bottom of the high half. The page table is a
// separate parameter, and creation runs this on the staged record.
void* AllocLowIn(SplitRange* range, uint64_t* pages, uint32_t size, uint32_t alignment) {
    HeapZoneRecord* low = range->lowHalf;
    HeapZoneRecord* high = range->highHalf;
    bool fits = low->blocks.CanFit(size, alignment);
    for (uint32_t index = range->lowPages; !fits && index < range->totalPages; ++index) {
        if (pages[index] != 0) continue;
        CommitPage(range, pages, index);
        ++range->lowPages;
        // The low half always gains the page up to its end, so its new edge falls on a page
        // boundary.
        range->lowMark = PageStart(range, index) + kMemPageSize;
        low->blocks.ExtendHigh(range->lowMark);
        SetBounds(low);
        fits = low->blocks.CanFit(size, alignment);
    }
    if (!fits) {
        // Bytes between the marks belong to neither half and can be taken without touching the
        // high half.
        if (range->highMark - range->lowMark >= size) {
            range->lowMark = Mem_AlignUp(range->lowMark + size, kGranule);
            low->blocks.ExtendHigh(range->lowMark);
            SetBounds(low);
        } else if (range->highPages > 0) {
            MemTag* lowTop = low->blocks.TopFreeBlock();
            MemTag* highBottom = high->blocks.BottomFreeBlock();
            uint64_t lowTopFree = lowTop != nullptr ? low->blocks.AlignedFree(lowTop, alignment) : 0;
            uint64_t highBottomFree = highBottom != nullptr ? high->blocks.AlignedFree(highBottom, 1) : 0;
            // The two free blocks touch at the boundary, so their sizes add up: 3,000 free below
            // and 8,000 above can serve a request of 10,000. The marks must also sit exactly at
            // the end of the low half's pages.
            if (highBottom != nullptr && lowTopFree + highBottomFree >= size &&
                range->highMark == PageStart(range, range->lowPages)) {
                // Only the high half's lowest block (which is free) may pass to the low half.
                uint64_t boundary =
                    PageStart(range, range->lowPages) + Mem_AlignDown(highBottomFree, kGranule);
                // Rounding down to the granule can leave nothing to move; the boundary then stays
                // where it is.
                if (boundary > range->highMark && boundary <= high->blocks.high) {
                    MoveBoundary(range, boundary);
                    // The page that now holds the boundary changes sides in the counts, so their
                    // sum still equals the committed pages.
                    ++range->lowPages;
                    --range->highPages;
                }
            }
        }
    }
    return reinterpret_cast<void*>(low->blocks.AllocLow(size, alignment));
}

} // namespace

void* Mem_AllocPhysicalMem(uint64_t size) {
    Mem_CountPages(size, 1);
    void* base = win32::VirtualAlloc(
        nullptr, size, win32::MEM_RESERVE | win32::MEM_COMMIT | win32::MEM_TOP_DOWN, win32::PAGE_READWRITE);
    if (base == nullptr) Mem_RaiseFatal("Mem_AllocPhysicalMem");
    AnnounceCommitted(base, size);
    return base;
}

// Commits one page at an address that must already lie in a reservation. The page counter is not
// touched, because a split range is counted as a whole when it is reserved.
void* Mem_AllocPhysicalMemFixedAddr(void* address) {
    void* page = win32::VirtualAlloc(address, kMemPageSize, win32::MEM_COMMIT, win32::PAGE_READWRITE);
    if (page == nullptr) Mem_RaiseFatal("Mem_AllocPhysicalMemFixedAddr");
    AnnounceCommitted(page, kMemPageSize);
    return page;
}

// The size serves the leak checker and the page counter; VirtualFree with MEM_RELEASE requires 0
// and releases the whole reservation.
void Mem_FreePhysicalMem(void* base, uint64_t size) {
    AnnounceReleased(base, size);
    win32::VirtualFree(base, 0, win32::MEM_RELEASE);
    Mem_CountPages(size, -1);
}

SplitRange* Mem_PreAllocVirtualAddrRange(uint64_t size, const char* name) {
    ScopedCriticalSection guard(Mem_ZoneListLock());
    uint64_t pageCount = (size + kMemPageSize - 1) / kMemPageSize;
    // The page count has to fit the 16-bit totalPages field.
    if (pageCount == 0 || pageCount > 0xFFFF || size > 0xFFFFFFFFull) {
        tb::DebugPrintf("Mem_PreAllocVirtualAddrRange('%s'): a range of %llu bytes cannot be made\n",
                        name != nullptr ? name : "", static_cast<unsigned long long>(size));
        return nullptr;
    }
    Mem_CountPages(size, 1);
    // The extra page leaves room for a last page that is only partly covered by size: 2.5 pages
    // are managed as 3, and the reservation spans 3.5.
    void* reserved = win32::VirtualAlloc(nullptr, size + kMemPageSize,
                                         win32::MEM_RESERVE | win32::MEM_TOP_DOWN, win32::PAGE_READWRITE);
    if (reserved == nullptr) Mem_RaiseFatal("Mem_PreAllocVirtualAddrRange");
    uint64_t base = reinterpret_cast<uint64_t>(reserved);

    // The record is built on the stack first; only its first page entry is used before it
    // moves into its own range.
    alignas(16) unsigned char local[sizeof(SplitRange) + 2 * sizeof(uint64_t)] = {};
    SplitRange* staged = reinterpret_cast<SplitRange*>(local);
    staged->magic = kZoneMagicSplit;
    staged->ownerLow = base;
    staged->ownerHigh = base + size;
    staged->ownerThread = Thread_GetCurrentId();
    // The marks start at opposite ends: nothing belongs to either half yet.
    staged->lowMark = base;
    staged->highMark = base + size;
    staged->flags = kZF_Linked;
    staged->allocLow = &SplitRange_AllocLow;
    staged->allocHigh = &SplitRange_AllocHigh;
    staged->free = &SplitRange_Free;
    staged->contains = &SplitRange_Contains;
    std::snprintf(staged->name, sizeof(staged->name), "%s", name != nullptr ? name : "");
    staged->rangeSize = size;
    staged->totalPages = static_cast<uint16_t>(pageCount);

    char halfName[128]; // cut to 63 characters by Mem_CreateHeap
    std::snprintf(halfName, sizeof(halfName), "%s_cpu", staged->name);
    // Both halves start as heaps of size 0 at the two ends of the range and grow as pages are
    // committed.
    HeapZone* low = Mem_CreateHeap(reserved, 0, halfName, nullptr);
    std::snprintf(halfName, sizeof(halfName), "%s_gpu", staged->name);
    HeapZone* high = Mem_CreateHeap(reinterpret_cast<void*>(base + size), 0, halfName, nullptr);
    if (low == nullptr || high == nullptr) {
        if (low != nullptr) Mem_DestroyHeap(low);
        if (high != nullptr) Mem_DestroyHeap(high);
        win32::VirtualFree(reserved, 0, win32::MEM_RELEASE);
        Mem_CountPages(size, -1);
        return nullptr;
    }
    staged->lowHalf = HeapZone_Record(low);
    staged->highHalf = HeapZone_Record(high);
    // The range shares the low half's lock; SplitRange_AllocHigh, SplitRange_Reset and the size
    // queries take it.
    staged->lock = low->lock;

    uint64_t recordBytes = sizeof(SplitRange) + 8 * pageCount;
    // The first allocation of the low half commits page 0 and yields the home of the record. It
    // also updates lowPages, lowMark and the first page entry in the staged copy, so the copy into
    // the range must come after it.
    void* home = AllocLowIn(staged, SplitRange_Pages(staged), static_cast<uint32_t>(recordBytes), 8);
    SplitRange* range = static_cast<SplitRange*>(home);
    std::memcpy(static_cast<void*>(range), local, sizeof(SplitRange) + sizeof(uint64_t));
    // Entry 0 came with the copy; the others start as uncommitted. For a single page the length is
    // 0.
    std::memset(SplitRange_Pages(range) + 1, 0, 8 * (pageCount - 1));
    staged->lowHalf->parent = range;
    staged->highHalf->parent = range;
    range->firstChild = nullptr;
    range->nextSibling = nullptr;
    range->parent = nullptr;
    // The empty ring points at itself, so it can only be set up at the record's final address.
    range->borrowedChunks.next = &range->borrowedChunks;
    range->borrowedChunks.prev = &range->borrowedChunks;
    // Linking comes last, when the record is complete and others may find it.
    Mem_LinkZone(range);
    return range;
}

void* SplitRange_AllocLow(HeapZone* zone, uint32_t size, uint32_t alignment) {
    SplitRange* range = static_cast<SplitRange*>(zone);
    return AllocLowIn(range, SplitRange_Pages(range), size, alignment == 0 ? 1 : alignment);
}

// Mirrors AllocLowIn from the top: it walks the pages downwards, commits free ones, skips those
// the high half already has, and on reaching the low half's pages makes one attempt to move the
// boundary.
void* SplitRange_AllocHigh(HeapZone* zone, uint32_t size, uint32_t alignment) {
    SplitRange* range = static_cast<SplitRange*>(zone);
    if (alignment == 0) alignment = 1;
    ScopedCriticalSection guard(range->lock);
    HeapZoneRecord* low = range->lowHalf;
    HeapZoneRecord* high = range->highHalf;
    uint64_t* pages = SplitRange_Pages(range);
    if (high->blocks.low == high->blocks.high) {
        uint32_t index = high->blocks.zoneIndex;
        char name[sizeof(high->blocks.name)];
        // The name is stored inside the block set that is about to be torn down, so it is copied
        // out first.
        std::memcpy(name, high->blocks.name, sizeof(name));
        high->blocks.Teardown();
        high->blocks.Init(range->highMark - 1, 1, name, index);
        SetBounds(high);
    }
    bool fits = high->blocks.CanFit(size, alignment);
    for (int32_t index = range->totalPages - 1; !fits && index >= 0; --index) {
        if (pages[index] == 0) {
            CommitPage(range, pages, static_cast<uint32_t>(index));
            // The last uncommitted page goes to the low half, even though the high half asked. The
            // walk then goes on to a page of the low half and moves the boundary down by only what
            // is missing, so the rest of that page stays with the low half.
            if (range->totalPages == range->highPages + range->lowPages + 1) {
                ++range->lowPages;
                range->lowMark = PageStart(range, index) + kMemPageSize;
                low->blocks.ExtendHigh(range->lowMark);
                SetBounds(low);
            } else {
                ++range->highPages;
                range->highMark = PageStart(range, index);
                high->blocks.ExtendLow(range->highMark);
                SetBounds(high);
            }
            fits = high->blocks.CanFit(size, alignment);
        } else if (index < range->lowPages) {
            if (range->highMark - range->lowMark >= size) {
                range->highMark = Mem_AlignDown(range->highMark - size, kGranule);
                high->blocks.ExtendLow(range->highMark);
                SetBounds(high);
            } else {
                MemTag* highBottom = high->blocks.BottomFreeBlock();
                uint64_t bottomFree =
                    highBottom != nullptr ? high->blocks.AlignedFree(highBottom, alignment) : 0;
                // Only the shortfall is requested: for 10,000 bytes with 4,000 free at the bottom
                // of the high half, 6,000 rounded up to the granule.
                uint64_t give = Mem_AlignUp(size > bottomFree ? size - bottomFree : 0, kGranule);
                // Only the low half's topmost block (which is free) may pass to the high half.
                MemTag* lowTop = low->blocks.TopFreeBlock();
                // The whole amount must come out of this one free block, so the boundary never
                // crosses an allocated block.
                if (range->lowPages > 0 && lowTop != nullptr && low->blocks.BlockSize(lowTop) >= give) {
                    uint64_t boundary = low->blocks.high - give;
                    MoveBoundary(range, boundary);
                }
            }
            // All pages further down belong to the low half as well, so going on would gain
            // nothing.
            break;
        }
    }
    return reinterpret_cast<void*>(high->blocks.AllocHigh(size, alignment));
}

// The pointer must lie in the range. With lowMark at 0x50000, 0x4FFF0 belongs to the low half and
// 0x50000 to the high half.
HeapZoneRecord* SplitRange_HalfOf(SplitRange* range, const void* pointer) {
    return reinterpret_cast<uint64_t>(pointer) < range->lowMark ? range->lowHalf : range->highHalf;
}

// Finds the half by address and frees there, passing the range's name instead of the half's. Page
// table and marks stay as they are, so the pages remain committed.
void SplitRange_Free(HeapZone* zone, void* pointer) {
    SplitRange* range = static_cast<SplitRange*>(zone);
    HeapZoneRecord* half = SplitRange_HalfOf(range, pointer);
    HeapZoneRecord_FreeBlock(half, zone->name, pointer);
}

// Covers every page of the range, committed or not; the end is exclusive and rounded up to a full
// page.
bool SplitRange_Contains(const HeapZone* zone, const void* pointer) {
    const SplitRange* range = static_cast<const SplitRange*>(zone);
    uint64_t p = reinterpret_cast<uint64_t>(pointer);
    uint64_t base = SplitRange_Base(range);
    return base <= p && p < base + uint64_t(range->totalPages) * kMemPageSize;
}

void SplitRange_Destroy(SplitRange* range) {
    HeapZone_ReturnBorrowedChunks(range);
    {
        ScopedCriticalSection guard(Mem_ZoneListLock());
        Mem_UnlinkZone(range);
        // Child zones are detached, not destroyed. The sibling link is read before it is cleared.
        for (HeapZone* child = range->firstChild; child != nullptr;) {
            HeapZone* next = child->nextSibling;
            child->parent = nullptr;
            child->nextSibling = nullptr;
            child = next;
        }
        range->firstChild = nullptr;
    }
    Mem_ForgetCachedZone(range);
    // The record lives in the range: read what is needed before its page goes.
    uint64_t base = SplitRange_Base(range);
    uint64_t size = range->rangeSize;
    uint32_t pageCount = range->totalPages;
    HeapZone* low = range->lowHalf;
    HeapZone* high = range->highHalf;
    range->magic = kZoneMagicDestroyed;
    Mem_DestroyHeap(high);
    Mem_DestroyHeap(low);
    uint64_t* pages = SplitRange_Pages(range);
    // Runs downwards because the table being read lies in the low half's first page: that page
    // goes last, after its own entry has been read, and the loop then ends on the local count.
    for (uint32_t i = pageCount; i-- > 0;) {
        uint64_t page = pages[i];
        if (page == 0) continue;
        AnnounceReleased(reinterpret_cast<void*>(page), kMemPageSize);
        win32::VirtualFree(reinterpret_cast<void*>(page), kMemPageSize, win32::MEM_DECOMMIT);
    }
    win32::VirtualFree(reinterpret_cast<void*>(base), 0, win32::MEM_RELEASE);
    Mem_CountPages(size, -1);
}

// Empties both halves without giving back pages: each block set is rebuilt over the same
// addresses, so the page table and counts remain valid.
void SplitRange_Reset(SplitRange* range) {
    ScopedCriticalSection guard(range->lock);
    for (HeapZoneRecord* half : {range->lowHalf, range->highHalf}) {
        uint64_t low = half->blocks.low;
        uint64_t size = half->blocks.size;
        uint32_t index = half->blocks.zoneIndex;
        char name[sizeof(half->blocks.name)];
        std::memcpy(name, half->blocks.name, sizeof(name));
        half->blocks.Teardown();
        half->blocks.Init(low, size, name, index);
        half->lowMark = half->ownerLow;
        half->highMark = half->ownerHigh;
    }
    // The record keeps its own block at the bottom of the low half.
    uint64_t recordBytes = sizeof(SplitRange) + 8 * uint64_t(range->totalPages);
    // As the first allocation in a fresh low half, with the same size and alignment as at
    // creation, it should land on the record again and keep later allocations from overwriting it.
    uint64_t home = range->lowHalf->blocks.AllocLow(recordBytes, 8);
    if (home != reinterpret_cast<uint64_t>(range))
        tb::DebugPrintf("SplitRange_Reset('%s'): the record's block moved\n", range->name);
    HeapZone_ReturnBorrowedChunks(range);
}

// Part 0 means both halves, 1 the low and 2 the high one; other values give 0. The record and its
// page table count as used.
uint64_t SplitRange_GetUsed(SplitRange* range, int part) {
    ScopedCriticalSection guard(range->lock);
    uint64_t used = 0;
    for (int half = 1; half <= 2; ++half) {
        if (part != 0 && part != half) continue;
        ZoneBlockSet& blocks = half == 1 ? range->lowHalf->blocks : range->highHalf->blocks;
        used += blocks.size - blocks.FreeBytesIn(blocks.low, blocks.high, nullptr);
    }
    return used;
}

uint64_t SplitRange_GetFree(SplitRange* range, int part, uint32_t* count) {
    ScopedCriticalSection guard(range->lock);
    uint64_t free = 0;
    uint32_t blocks = 0;
    for (int half = 1; half <= 2; ++half) {
        if (part != 0 && part != half) continue;
        ZoneBlockSet& set = half == 1 ? range->lowHalf->blocks : range->highHalf->blocks;
        uint32_t n = 0;
        free += set.FreeBytesIn(set.low, set.high, &n);
        blocks += n;
    }
    // The part of the range that neither half covers yet.
    uint64_t covered = range->lowHalf->blocks.size + range->highHalf->blocks.size;
    // Added whichever part is asked for, and not included in count. A range of 1,000,000 whose
    // halves span 300,000 and 100,000 adds 600,000. The test keeps the subtraction from wrapping
    // when full pages cover more than rangeSize.
    if (range->rangeSize > covered) free += range->rangeSize - covered;
    if (count != nullptr) *count = blocks;
    return free;
}

uint64_t SplitRange_GetLargestFree(SplitRange* range, int part, uint32_t alignment) {
    ScopedCriticalSection guard(range->lock);
    uint64_t largest = 0;
    if (part == 0 || part == 1) largest = range->lowHalf->blocks.LargestFree(alignment);
    if (part == 0 || part == 2) {
        uint64_t high = range->highHalf->blocks.LargestFree(alignment);
        if (high > largest) largest = high;
    }
    // The uncommitted pages form one run between the halves, so their total counts as a single
    // free block. Free bytes bordering on that run are not added, and the alignment applies only
    // inside the halves.
    uint32_t uncommitted = range->totalPages - range->lowPages - range->highPages;
    uint64_t pagesFree = uint64_t(uncommitted) * kMemPageSize;
    return pagesFree > largest ? pagesFree : largest;
}
