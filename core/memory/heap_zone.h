// Heap zones: named address ranges from which the engine allocates. Zones nest into a tree
// (a zone created inside another becomes its child); a global list, newest first, tells which
// zone owns a pointer. Every zone shape (standard zones, split address ranges, scoped stack
// zones) brings its four routines: allocate low, allocate high, free, contains.
//
//   HeapZone* zone = Mem_CreateHeap(base, size, "Physics", nullptr);
//   void* p = Mem_HeapAlloc(zone, 256, 16);
//   Mem_Free(p);              // finds the zone from the pointer
//   Mem_DestroyHeap(zone);
#pragma once

#include "core/memory/zone_block_set.h"
#include "core/threads/critical_section.h"

#include <atomic>
#include <cstdint>

struct HeapZone;

using ZoneAllocRoutine = void* (*)(HeapZone* zone, uint32_t size, uint32_t alignment);
using ZoneFreeRoutine = void (*)(HeapZone* zone, void* pointer);
using ZoneContainsRoutine = bool (*)(const HeapZone* zone, const void* pointer);

/// The two links at the start of a chunk that a pool of the zone borrowed (circular list).
struct ZoneChunkLink {
    ZoneChunkLink* next;
    ZoneChunkLink* prev;
};

constexpr uint64_t kZoneMagicLive = 0xFFFFFFFFC0DE1111ull;
constexpr uint64_t kZoneMagicDestroyed = 0x1E73CFBC;
constexpr uint64_t kZoneMagicSplit = 0x2D1E4;
constexpr uint64_t kZoneMagicStack = 0xF19AC;

constexpr uint32_t kZF_HighAllocInProgress = 0x01;
constexpr uint32_t kZF_HighAllocDone = 0x04;
constexpr uint32_t kZF_InUse = 0x08; // set while the engine works in the zone; memory tracking reads it
constexpr uint32_t kZF_NoRegionRedirect = 0x10;
constexpr uint32_t kZF_IgnoreFrees = 0x20;
constexpr uint32_t kZF_Linked = 0x40;

constexpr int kZoneNameSize = 64;
constexpr int kZoneTableSize = 512;
constexpr uint64_t kZoneMarkGranule = 0x4000; // the marks move in 16 KB steps

/// The shape every zone kind shares. Standard zones add their block set (HeapZoneRecord).
struct HeapZone {
    HeapZone* nextSibling;
    uint64_t magic;
    HeapZone* nextZone;
    HeapZone* parent;
    HeapZone* firstChild;
    uint64_t ownerLow;
    uint64_t ownerHigh;
    uint64_t ownerThread;
    sysCriticalSection* lock;
    uint64_t lowMark;
    uint64_t highMark;
    uint32_t flags;
    ZoneAllocRoutine allocLow;
    ZoneAllocRoutine allocHigh;
    ZoneFreeRoutine free;
    ZoneContainsRoutine contains;
    ZoneChunkLink borrowedChunks;
    char name[kZoneNameSize];
};
static_assert(sizeof(HeapZone) == 208);

/// Frees from other threads that an unlocked zone holds for its user (Mem_ClaimZone).
constexpr int kZoneForeignFrees = 64;

/// A standard zone: a record of the zone table with its block set.
struct HeapZoneRecord : HeapZone {
    ZoneBlockSet blocks;
    // Kept beside the blocks, not in them: a zone may hand out memory the processor cannot write.
    std::atomic<void*> foreignFrees[kZoneForeignFrees];
    std::atomic<uint32_t> foreignFreeCount;
    std::atomic<bool> reportedForeignFull;
};

/// Creates a zone over [base, base + size) named `name` (63 characters kept) with an optional
/// lock. Null when the zone table is full or no tags are left. Any thread ("Mem2ZoneList").
HeapZone* Mem_CreateHeap(void* base, uint32_t size, const char* name, sysCriticalSection* lock);
/// Removes a zone (a split range tears itself down). Its children are left without a parent.
void Mem_DestroyHeap(HeapZone* zone);
/// Gives back every block and borrowed chunk; the zone starts again empty over its range.
void Mem_ResetHeap(HeapZone* zone);
/// The zone that owns the pointer (the innermost), or null. Any thread; the main thread keeps
/// a one-zone cache.
HeapZone* Mem_FindHeap(const void* pointer);
/// Low-end allocation (or the thread's block-region allocator, unless the zone has flag 0x10).
/// Null when nothing fits. A null zone is accepted only while a block region is active.
void* Mem_HeapAlloc(HeapZone* zone, uint32_t size, uint32_t alignment);
/// Frees a block of the zone. Block-region pointers go back to their region; frees into a
/// zone marked 0x20 (or below one) are ignored; a pointer that is not a block of the zone is
/// reported and left alone.
void Mem_HeapFree(HeapZone* zone, void* pointer);
/// Frees a block of whichever zone owns it; a pointer no zone owns is reported and left alone.
void Mem_Free(void* pointer);
/// A zone without a lock is used by one thread at a time: the last that allocated in it. A free
/// from any other thread (a thread's own state freed as it ends) would race that thread's work,
/// so it waits on the zone's list and is done at the user's next allocation or free there. This
/// call, made by every allocation, makes the calling thread the zone's user and does the waiting
/// frees. A reset or destruction forgets them with the blocks.
void Mem_ClaimZone(HeapZone* zone);

/// The process-wide size-only heap: pushed on a thread's stack, allocations from it yield no
/// memory (callers that see it on top only measure). It owns no memory and ignores frees.
HeapZone* Mem_SizeOnlyHeap();

void* HeapZone_AllocLow(HeapZone* zone, uint32_t size, uint32_t alignment);
void* HeapZone_AllocHigh(HeapZone* zone, uint32_t size, uint32_t alignment);
void HeapZone_Free(HeapZone* zone, void* pointer);
/// Frees the block at `pointer` in the record's block set; a pointer that is not one of its
/// blocks is reported under `zoneName` and left alone.
void HeapZoneRecord_FreeBlock(HeapZoneRecord* record, const char* zoneName, void* pointer);
bool HeapZone_Contains(const HeapZone* zone, const void* pointer);

/// Bytes in use of part 0 (all), 1 (low part / low half) or 2 (high part / high half).
uint64_t Mem_GetHeapUsed(HeapZone* zone, int part);
/// Free bytes and free-block count; null zone = the thread's current heap.
uint64_t Mem_GetHeapFree(HeapZone* zone, int part, uint32_t* count);
/// The largest free block; null zone = the thread's current heap.
uint64_t Mem_GetHeapLargestFree(HeapZone* zone, int part, uint32_t alignment);
/// The usable size of an allocated block, 0 when no zone or no block is found.
uint64_t Mem_GetAllocSize(const void* pointer);

/// The standard record behind a zone, or null for the other shapes.
HeapZoneRecord* HeapZone_Record(HeapZone* zone);
/// The zone's block walk (ZoneBlockSet::CheckConsistency) under its lock; split ranges and
/// zones that are not live pass.
[[nodiscard]] bool Mem_HeapCheckConsistency(HeapZone* zone);
/// The zone's position in the zone table, -1 for other shapes.
int HeapZone_Index(const HeapZone* zone);
/// Zone-table records in use (for tests).
int Mem_GetZoneCount();
/// The newest zone of the global list; walk on with nextZone under Mem_ZoneListLock().
HeapZone* Mem_GetZoneList();
/// Links a zone record of another shape at the head of the zone list ("Mem2ZoneList").
void Mem_LinkZone(HeapZone* zone);
void Mem_UnlinkZone(HeapZone* zone);
/// Child-list links of the zone tree.
void HeapZone_LinkChild(HeapZone* parent, HeapZone* child);
void HeapZone_UnlinkChild(HeapZone* parent, HeapZone* child);
/// True when `zone` is one of the halves of the split range `parent`.
bool HeapZone_IsSplitHalfOf(const HeapZone* zone, const HeapZone* parent);
/// Clears the main thread's found-zone cache when it holds `zone`.
void Mem_ForgetCachedZone(const HeapZone* zone);
/// Gives the zone's borrowed chunks back to the dynamic pool chunks.
void HeapZone_ReturnBorrowedChunks(HeapZone* zone);
/// The spin lock that guards every zone's borrowed-chunk list.
uint32_t* HeapZone_ChunkListLock();
