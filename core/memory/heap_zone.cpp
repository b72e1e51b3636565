/*
 * Hands out blocks from both ends of named address ranges and finds the owning range again from a
 * bare pointer. A zone is a slot of a fixed table; creation puts it at the head of a global list
 * and under the smallest zone around its base, and destruction undoes those links before the slot
 * is torn down. An allocation first makes the calling thread the zone's user, then runs the zone's
 * own routine, which asks the block set for space and moves a low or high mark so that the two
 * ends do not cross. A free tries the block region, then the ignore flag along the parent chain,
 * and then either runs at once or is parked in the record for the user thread. The zone list lock
 * guards the links, and each zone's optional lock guards its blocks.
 */
#include "core/memory/heap_zone.h"

#include "core/memory/block_region.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_align.h"
#include "core/memory/mem_pool.h"
#include "core/memory/split_range.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/threads/spin_lock.h"
#include "core/threads/thread.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The address of a slot is the zone's handle, and its index is the number passed to the block set.
// Mem_CreateHeap takes a slot as free when blocks.low is 0 and the block set is not live.
HeapZoneRecord g_zones[kZoneTableSize];
// Newest first through nextZone. A walk that stops at its first hit finds the inner of two nested
// zones because the inner one was created later.
HeapZone* g_zoneList = nullptr;
// The main thread's last answer from Mem_FindHeap. It is atomic because a thread that destroys a
// zone clears it without holding the zone list lock.
std::atomic<HeapZone*> g_mainCache{nullptr};
uint32_t g_chunkListLock = 0;

// The directory marks an empty entry with zone number 0x1FF, so the last record of the table
// cannot be told apart from "no zone" and is never handed out.
constexpr int kUsableZones = kZoneTableSize - 1;

// Gives the block set a power of two: 0 becomes 1, and 48 goes up to 64 where the assert lets
// execution go on.
uint32_t NormaliseAlignment(uint32_t alignment) {
    if (alignment == 0) return 1;
    // A power of two has one bit set, so clearing its lowest bit leaves 0. For 48 the result is 48
    // & 47 = 32, which is not 0.
    if ((alignment & (alignment - 1)) != 0) {
        TB_ASSERT(false, "alignment %u is not a power of two", alignment);
        // Doubling stops at 0x80000000, since one more shift would wrap to 0 and the loop would
        // not end.
        uint32_t power = 1;
        while (power < alignment && power != 0x80000000u) power <<= 1;
        return power;
    }
    return alignment;
}

// Works on the address alone and reads nothing through the pointer. The remainder test turns away
// an address inside the table that is not the start of a slot.
bool IsRecord(const HeapZone* zone) {
    const char* at = reinterpret_cast<const char*>(zone);
    const char* first = reinterpret_cast<const char*>(static_cast<const HeapZone*>(&g_zones[0]));
    return at >= first && at < first + sizeof(g_zones) && (at - first) % sizeof(HeapZoneRecord) == 0;
}

// Picks the smallest listed zone that contains the base: with a 1 MB zone inside a 16 MB one, the
// 1 MB zone wins. On equal ranges the newer zone stays, because the comparison is strict. The
// caller holds the zone list lock.
HeapZone* ChooseParent(const void* base) {
    HeapZone* best = nullptr;
    uint64_t bestRange = 0;
    for (HeapZone* z = g_zoneList; z != nullptr; z = z->nextZone) {
        if (!z->contains(z, base)) continue;
        uint64_t range = z->ownerHigh - z->ownerLow;
        if (best == nullptr || range < bestRange) {
            best = z;
            bestRange = range;
        }
    }
    // A half of a split range does not become the parent itself; the range it belongs to takes its
    // place.
    if (best != nullptr && best->parent != nullptr && HeapZone_IsSplitHalfOf(best, best->parent))
        best = best->parent;
    return best;
}

void OrphanChildren(HeapZone* zone) {
    HeapZone* child = zone->firstChild;
    while (child != nullptr) {
        // Read before the link is cleared, or the walk would end after the first child.
        HeapZone* next = child->nextSibling;
        child->parent = nullptr;
        child->nextSibling = nullptr;
        child = next;
    }
    zone->firstChild = nullptr;
}

} // namespace

// The checked way from a zone to its record. Zones outside the table give null, which callers use
// to leave early.
HeapZoneRecord* HeapZone_Record(HeapZone* zone) {
    return zone != nullptr && IsRecord(zone) ? static_cast<HeapZoneRecord*>(zone) : nullptr;
}

int HeapZone_Index(const HeapZone* zone) {
    if (zone == nullptr || !IsRecord(zone)) return -1;
    return static_cast<int>(static_cast<const HeapZoneRecord*>(zone) - g_zones);
}

bool HeapZone_IsSplitHalfOf(const HeapZone* zone, const HeapZone* parent) {
    // The magic comes first because only a split range may be read through the cast that follows.
    if (parent == nullptr || parent->magic != kZoneMagicSplit) return false;
    const SplitRange* range = static_cast<const SplitRange*>(parent);
    return range->lowHalf == zone || range->highHalf == zone;
}

// Takes no lock: the caller holds the zone list lock, as Mem_CreateHeap and Mem_DestroyHeap do.
void HeapZone_LinkChild(HeapZone* parent, HeapZone* child) {
    child->nextSibling = parent->firstChild;
    parent->firstChild = child;
}

void HeapZone_UnlinkChild(HeapZone* parent, HeapZone* child) {
    // Steps over the links rather than the zones, so the first child and a later one come out the
    // same way. A child that is not in the list changes nothing.
    for (HeapZone** link = &parent->firstChild; *link != nullptr; link = &(*link)->nextSibling) {
        if (*link == child) {
            *link = child->nextSibling;
            child->nextSibling = nullptr;
            return;
        }
    }
}

void Mem_LinkZone(HeapZone* zone) {
    // The zone must not be in the list already: linking the head a second time would make it its
    // own successor, and every walk that misses would run forever.
    ScopedCriticalSection guard(Mem_ZoneListLock());
    zone->nextZone = g_zoneList;
    g_zoneList = zone;
}

void Mem_UnlinkZone(HeapZone* zone) {
    // Mem_DestroyHeap calls this while it holds the same lock, so the lock has to let its owner
    // enter again.
    ScopedCriticalSection guard(Mem_ZoneListLock());
    for (HeapZone** link = &g_zoneList; *link != nullptr; link = &(*link)->nextZone) {
        if (*link == zone) {
            *link = zone->nextZone;
            zone->nextZone = nullptr;
            return;
        }
    }
}

HeapZone* Mem_GetZoneList() {
    return g_zoneList;
}

int Mem_GetZoneCount() {
    ScopedCriticalSection guard(Mem_ZoneListLock());
    int count = 0;
    // Counts live block sets instead of walking the list, so listed zones of other shapes, which
    // have no record here, are left out.
    for (const HeapZoneRecord& record : g_zones)
        if (record.blocks.IsLive()) ++count;
    return count;
}

void Mem_ForgetCachedZone(const HeapZone* zone) {
    HeapZone* expected = const_cast<HeapZone*>(zone);
    // Clears the cache only while it still holds this zone; another zone stored in the meantime
    // stays. The local copy is needed because a failed exchange writes to it.
    g_mainCache.compare_exchange_strong(expected, nullptr);
}

uint32_t* HeapZone_ChunkListLock() {
    return &g_chunkListLock;
}

void HeapZone_ReturnBorrowedChunks(HeapZone* zone) {
    MemPool* chunks = Mem_GetDynamicPoolChunks();
    // The whole list is detached under the spin lock and walked after its release, so the pool
    // frees do not run inside the lock.
    SpinLock_Acquire(&g_chunkListLock, LockRank::kChunkList);
    ZoneChunkLink* head = &zone->borrowedChunks;
    ZoneChunkLink* link = head->next;
    head->next = head;
    head->prev = head;
    SpinLock_Release(&g_chunkListLock);
    // The null test covers a head that was never made circular.
    while (link != nullptr && link != head) {
        // The links lie in the chunk itself, so the next one is read before the chunk goes back to
        // the pool.
        ZoneChunkLink* next = link->next;
        if (chunks != nullptr) Mem_PoolFree(chunks, link);
        link = next;
    }
}

namespace {

// An unlocked zone is used by one thread at a time, the last that allocated in it.
uint64_t ZoneUser(HeapZone* zone) {
    // Freeing threads read this plain field while the user may be writing it, so both sides go
    // through an atomic reference. It puts no other memory in order.
    return std::atomic_ref<uint64_t>(zone->ownerThread).load(std::memory_order_relaxed);
}

// Every allocation asks: the id is kept beside the thread rather than asked of the system.
constinit thread_local uint64_t t_threadId = 0;
uint64_t ThisThread() {
    if (t_threadId == 0) [[unlikely]]
        t_threadId = Thread_GetCurrentId();
    return t_threadId;
}

bool IsForeignToZone(HeapZone* zone) {
    // A zone with a lock has no foreign threads: its frees run at once under the lock.
    return zone->lock == nullptr && ZoneUser(zone) != ThisThread();
}

// A split range has no list of its own; the half that holds the pointer keeps it. On null,
// Mem_HeapFree frees at once instead of deferring.
HeapZoneRecord* ForeignListOf(HeapZone* zone, const void* pointer) {
    if (zone->magic == kZoneMagicSplit) return SplitRange_HalfOf(static_cast<SplitRange*>(zone), pointer);
    return HeapZone_Record(zone);
}

// While every slot is taken the free waits for the user to take them, up to a quarter second:
// the wait is timed, not counted, because a loaded machine may not run the user for many rounds.
// Once a free has given up, the user is not coming (its thread may have ended): later frees wait
// no more until the user takes the list again. False when it did not (the block then stays
// allocated).
constexpr auto kForeignFreeWait = std::chrono::milliseconds(250);
bool DeferForeignFree(HeapZoneRecord* record, void* pointer) {
    Backoff backoff;
    std::chrono::steady_clock::time_point giveUp{};
    const bool userAway = record->reportedForeignFull.load(std::memory_order_relaxed);
    for (;;) {
        for (std::atomic<void*>& slot : record->foreignFrees) {
            void* empty = nullptr;
            // The plain load skips taken slots cheaply, and the exchange settles a race between
            // two freeing threads. Its release pairs with the acquire in FreeDeferred, so this
            // thread's last writes to the block are visible before the user frees it.
            if (slot.load(std::memory_order_relaxed) == nullptr &&
                slot.compare_exchange_strong(empty, pointer, std::memory_order_release,
                                             std::memory_order_relaxed)) {
                // Raised after the slot is filled, so the user may take the block and subtract
                // first. The unsigned count can then wrap for a moment, and this add brings it
                // back.
                record->foreignFreeCount.fetch_add(1, std::memory_order_release);
                return true;
            }
        }
        if (userAway) return false;
        // The clock is read only after a pass found every slot taken. The first such pass sets the
        // deadline, and later ones compare against it.
        const auto now = std::chrono::steady_clock::now();
        if (giveUp == std::chrono::steady_clock::time_point{})
            giveUp = now + kForeignFreeWait;
        else if (now >= giveUp)
            return false;
        backoff.Step();
    }
}

void FreeDeferred(HeapZone* zone, HeapZoneRecord* record) {
    // With nothing waiting this costs one load, which matters because every allocation in an
    // unlocked zone comes through here.
    if (record == nullptr || record->foreignFreeCount.load(std::memory_order_acquire) == 0) return;
    // The user is back: a later full list is waited on (and reported) again. A free gives up
    // only on a full list, so the flag is looked at here, off the path of an empty one.
    if (record->reportedForeignFull.load(std::memory_order_relaxed))
        record->reportedForeignFull.store(false, std::memory_order_relaxed);
    for (std::atomic<void*>& slot : record->foreignFrees) {
        if (slot.load(std::memory_order_relaxed) == nullptr) continue;
        // Emptied before the block is freed, so another thread can use the slot straight away.
        void* block = slot.exchange(nullptr, std::memory_order_acquire);
        if (block == nullptr) continue;
        record->foreignFreeCount.fetch_sub(1, std::memory_order_relaxed);
        // Calls the zone's routine directly; Mem_HeapFree would enter this drain again.
        zone->free(zone, block);
    }
}

// Only the zone's own thread, holding the zone (its lock is none).
void FreeForeignFreesOf(HeapZone* zone) {
    // Both halves keep a list, but the blocks are freed through the range, whose routine is the
    // one callers use.
    if (zone->magic == kZoneMagicSplit) {
        auto* range = static_cast<SplitRange*>(zone);
        FreeDeferred(zone, range->lowHalf);
        FreeDeferred(zone, range->highHalf);
    } else {
        FreeDeferred(zone, HeapZone_Record(zone));
    }
}

// Drops the parked pointers without freeing them. One left behind would later be freed into a
// block set that no longer knows it or has given its address to a new block.
void ForgetForeignFreesOf(HeapZoneRecord* record) {
    if (record == nullptr) return;
    for (std::atomic<void*>& slot : record->foreignFrees) slot.store(nullptr, std::memory_order_relaxed);
    record->foreignFreeCount.store(0, std::memory_order_relaxed);
}

void ForgetForeignFrees(HeapZone* zone) {
    if (zone->magic == kZoneMagicSplit) {
        auto* range = static_cast<SplitRange*>(zone);
        ForgetForeignFreesOf(range->lowHalf);
        ForgetForeignFreesOf(range->highHalf);
    } else {
        ForgetForeignFreesOf(HeapZone_Record(zone));
    }
}

} // namespace

void Mem_ClaimZone(HeapZone* zone) {
    if (zone == nullptr || zone->lock != nullptr) return;
    const uint64_t self = ThisThread();
    // The thread becomes the user before the drain, because only the user may free in an unlocked
    // zone. The store is skipped when nothing changes.
    if (ZoneUser(zone) != self)
        std::atomic_ref<uint64_t>(zone->ownerThread).store(self, std::memory_order_relaxed);
    FreeForeignFreesOf(zone);
}

// Holds the zone list lock from the choice of the parent to the linking, so no other thread can
// remove that parent in between. The record comes from the table, and the range itself remains the
// caller's to release.
HeapZone* Mem_CreateHeap(void* base, uint32_t size, const char* name, sysCriticalSection* lock) {
    ScopedCriticalSection zoneListGuard(Mem_ZoneListLock());
    HeapZone* parent = ChooseParent(base);

    HeapZoneRecord* record = nullptr;
    {
        // Taken inside the zone list lock; code that needs both must keep this order.
        ScopedCriticalSection tagsGuard(Mem_UnusedTagsLock());
        for (int i = 0; i < kUsableZones; ++i) {
            if (g_zones[i].blocks.low == 0 && !g_zones[i].blocks.IsLive()) {
                record = &g_zones[i];
                break;
            }
        }
        if (record == nullptr) {
            tb::DebugPrintf("Mem_CreateHeap('%s'): the zone table is full (%d zones)\n",
                            name != nullptr ? name : "", kUsableZones);
            return nullptr;
        }
        // Wipes what an earlier zone left in the slot, including parked frees and the name, so a
        // null name gives an empty one.
        std::memset(static_cast<void*>(record), 0, sizeof(*record));
        if (!record->blocks.Init(reinterpret_cast<uint64_t>(base), size, name,
                                 static_cast<uint32_t>(record - g_zones))) {
            tb::DebugPrintf("Mem_CreateHeap('%s'): no memory tags left\n", name != nullptr ? name : "");
            return nullptr;
        }
    }

    record->lock = lock;
    record->ownerThread = Thread_GetCurrentId();
    record->parent = parent;
    record->allocLow = &HeapZone_AllocLow;
    record->allocHigh = &HeapZone_AllocHigh;
    record->free = &HeapZone_Free;
    record->contains = &HeapZone_Contains;
    record->flags = 0;
    record->firstChild = nullptr;
    if (parent == nullptr || parent->contains(parent, base)) {
        record->flags |= kZF_Linked;
        // Mem_DestroyHeap makes the same test before it unlinks, so the two have to change
        // together.
        if (parent != nullptr && (parent->flags & kZF_Linked) != 0 && !HeapZone_IsSplitHalfOf(record, parent))
            HeapZone_LinkChild(parent, record);
    }
    record->magic = kZoneMagicLive;
    if (name != nullptr) {
        // Stops at 63 characters to leave room for the terminator: a name of 70 keeps its first
        // 63.
        size_t length = strnlen(name, kZoneNameSize - 1);
        std::memcpy(record->name, name, length);
        record->name[length] = '\0';
    }
    record->nextZone = g_zoneList;
    g_zoneList = record;
    // The marks start at the two ends, so an empty zone can be filled from either side.
    record->lowMark = reinterpret_cast<uint64_t>(base);
    record->highMark = reinterpret_cast<uint64_t>(base) + size;
    // Read back from the block set, not from the arguments, so ownership matches the range the set
    // really manages.
    record->ownerLow = record->blocks.low;
    record->ownerHigh = record->blocks.high;
    // An empty circular list points at itself, which is where HeapZone_ReturnBorrowedChunks stops.
    record->borrowedChunks.next = &record->borrowedChunks;
    record->borrowedChunks.prev = &record->borrowedChunks;
    return record;
}

void Mem_DestroyHeap(HeapZone* zone) {
    if (zone == nullptr) return;
    // A zone destroyed before carries another magic, so a second call is reported and does nothing
    // while the slot is unused.
    if (zone->magic != kZoneMagicLive && zone->magic != kZoneMagicSplit) {
        tb::DebugPrintf("Mem_DestroyHeap: %p is not a live zone\n", static_cast<void*>(zone));
        return;
    }
    // Done first, so that the main thread's next search does not start from a zone on its way out.
    Mem_ForgetCachedZone(zone);
    {
        // Comes before the split branch because a split range can be a child too.
        ScopedCriticalSection guard(Mem_ZoneListLock());
        HeapZone* parent = zone->parent;
        if (parent != nullptr && (parent->flags & kZF_Linked) != 0 && !HeapZone_IsSplitHalfOf(zone, parent))
            HeapZone_UnlinkChild(parent, zone);
    }
    ForgetForeignFrees(zone);
    if (zone->magic == kZoneMagicSplit) {
        SplitRange_Destroy(static_cast<SplitRange*>(zone));
        return;
    }
    HeapZone_ReturnBorrowedChunks(zone);
    // Held to the end, so that no search meets a zone that is half taken apart.
    ScopedCriticalSection guard(Mem_ZoneListLock());
    Mem_UnlinkZone(zone);
    // Children keep their memory but lose a parent that is about to be reused.
    OrphanChildren(zone);
    zone->magic = kZoneMagicDestroyed;
    if (HeapZoneRecord* record = HeapZone_Record(zone)) {
        record->blocks.Teardown();
    }
}

// Rebuilds the block set in place. The zone keeps its slot, lock, parent and children, so handles
// to it stay valid while pointers to its blocks do not.
void Mem_ResetHeap(HeapZone* zone) {
    if (zone == nullptr) return;
    ForgetForeignFrees(zone);
    if (zone->magic == kZoneMagicSplit) {
        SplitRange_Reset(static_cast<SplitRange*>(zone));
        return;
    }
    HeapZoneRecord* record = HeapZone_Record(zone);
    if (record == nullptr || zone->magic != kZoneMagicLive) return;
    {
        ScopedCriticalSection guard(zone->lock);
        uint64_t low = record->blocks.low;
        uint64_t size = record->blocks.size;
        uint32_t index = record->blocks.zoneIndex;
        // Range, index and name are copied out first, since Init needs them after Teardown has run
        // on the set that holds them.
        char name[sizeof(record->blocks.name)];
        std::memcpy(name, record->blocks.name, sizeof(name));
        record->blocks.Teardown();
        if (!record->blocks.Init(low, size, name, index))
            tb::DebugPrintf("Mem_ResetHeap('%s'): no memory tags left\n", zone->name);
        // Without this the old marks would still limit the empty zone: low allocations would fail
        // at a high mark that no block stands behind.
        zone->lowMark = zone->ownerLow;
        zone->highMark = zone->ownerHigh;
    }
    HeapZone_ReturnBorrowedChunks(zone);
}

// The main thread starts at its cached zone and goes down through the children; other threads, and
// a miss in the cache, walk the list.
HeapZone* Mem_FindHeap(const void* pointer) {
    if (pointer == nullptr) return nullptr;
    ScopedCriticalSection guard(Mem_ZoneListLock());
    const bool main = Thread_IsMainThread();
    HeapZone* answer = nullptr;
    HeapZone* cached = main ? g_mainCache.load(std::memory_order_relaxed) : nullptr;
    if (cached != nullptr && cached->contains(cached, pointer)) {
        answer = cached;
        // Each round goes one level deeper. For a pointer in a grandchild of the cached zone, two
        // rounds descend and the third finds no child and stops.
        for (;;) {
            HeapZone* inner = nullptr;
            for (HeapZone* child = answer->firstChild; child != nullptr; child = child->nextSibling) {
                if (child->contains(child, pointer)) {
                    inner = child;
                    break;
                }
            }
            if (inner == nullptr) break;
            answer = inner;
        }
    } else {
        for (HeapZone* z = g_zoneList; z != nullptr; z = z->nextZone) {
            if (z->contains(z, pointer)) {
                answer = z;
                break;
            }
        }
    }
    // A miss is stored as null, so the next search walks the list.
    if (main) g_mainCache.store(answer, std::memory_order_relaxed);
    return answer;
}

void* Mem_HeapAlloc(HeapZone* zone, uint32_t size, uint32_t alignment) {
    // Done here as well as in the zone routines because the region allocator gets the value
    // directly.
    alignment = NormaliseAlignment(alignment);
    BlockRegionScope* scope = BlockRegion_ActiveScope();
    // The flag keeps the size-only heap working inside a region, which would otherwise give it
    // real memory.
    if (scope != nullptr && (zone == nullptr || (zone->flags & kZF_NoRegionRedirect) == 0))
        return BlockRegionAllocator::Alloc(scope, size, alignment);
    if (zone == nullptr) {
        tb::DebugPrintf("Mem_HeapAlloc of %u bytes without a heap\n", size);
        return nullptr;
    }
    // Runs before the allocation so that blocks freed by other threads can already serve it.
    Mem_ClaimZone(zone);
    ScopedCriticalSection guard(zone->lock);
    return zone->allocLow(zone, size, alignment);
}

HeapZone* Mem_SizeOnlyHeap() {
    static HeapZone zone = [] {
        // Built once, on the first call. It is not in the list and contains nothing, so no pointer
        // search returns it, and its zero magic makes Mem_DestroyHeap refuse it.
        HeapZone z{};
        z.flags = kZF_NoRegionRedirect | kZF_IgnoreFrees;
        z.allocLow = [](HeapZone*, uint32_t, uint32_t) -> void* { return nullptr; };
        z.allocHigh = [](HeapZone*, uint32_t, uint32_t) -> void* { return nullptr; };
        z.free = [](HeapZone*, void*) {};
        z.contains = [](const HeapZone*, const void*) { return false; };
        std::snprintf(z.name, sizeof z.name, "%s", "SizeOnly");
        return z;
    }();
    return &zone;
}

// Expects a table record and, unlike HeapZone_AllocHigh, a caller that already holds the zone's
// lock.
void* HeapZone_AllocLow(HeapZone* zone, uint32_t size, uint32_t alignment) {
    HeapZoneRecord* record = static_cast<HeapZoneRecord*>(zone);
    uint64_t r = record->blocks.AllocLow(size, NormaliseAlignment(alignment));
    if (r == 0) return nullptr;
    // A block of 0x5000 bytes at 0x10000 ends at 0x15000, and the mark goes to 0x18000. With the
    // high mark at 0x14000 the block is given back and the call fails. A block that fills a gap
    // below the mark does not lower it.
    uint64_t mark = Mem_AlignUp(r + size > zone->lowMark ? r + size : zone->lowMark, kZoneMarkGranule);
    if (mark <= zone->highMark) {
        zone->lowMark = mark;
        return reinterpret_cast<void*>(r);
    }
    // The block would reach into the high-end allocations.
    if (MemTag* tag = record->blocks.FindTag(r); tag != nullptr && !record->blocks.Free(tag))
        tb::DebugPrintf("'%s': no memory tag left to give back a block; it stays allocated\n", zone->name);
    return nullptr;
}

void* HeapZone_AllocHigh(HeapZone* zone, uint32_t size, uint32_t alignment) {
    HeapZoneRecord* record = static_cast<HeapZoneRecord*>(zone);
    uint64_t r;
    // This flag covers the search alone. The done flag stays set afterwards, even when the block
    // has to go back further down.
    zone->flags |= kZF_HighAllocInProgress;
    {
        ScopedCriticalSection guard(zone->lock);
        r = record->blocks.AllocHigh(size, NormaliseAlignment(alignment));
        if (r != 0) zone->flags |= kZF_HighAllocDone;
    }
    zone->flags &= ~kZF_HighAllocInProgress;
    // A block at or above the high mark lies in the high part already, so the mark stays. A failed
    // search leaves here too, as null.
    if (r == 0 || r >= zone->highMark) return reinterpret_cast<void*>(r);
    // The high mark rounds down: a block at 0x2B000 moves it to 0x28000, which must not be below
    // the low mark.
    uint64_t mark = Mem_AlignDown(r, kZoneMarkGranule);
    if (mark >= zone->lowMark) {
        zone->highMark = mark;
        return reinterpret_cast<void*>(r);
    }
    ScopedCriticalSection guard(zone->lock);
    if (MemTag* tag = record->blocks.FindTag(r); tag != nullptr && !record->blocks.Free(tag))
        tb::DebugPrintf("'%s': no memory tag left to give back a block; it stays allocated\n", zone->name);
    return nullptr;
}

void HeapZoneRecord_FreeBlock(HeapZoneRecord* record, const char* zoneName, void* pointer) {
    MemTag* tag = record->blocks.FindTag(reinterpret_cast<uint64_t>(pointer));
    if (tag == nullptr) {
        tb::DebugPrintf("Mem_HeapFree: %p is not an allocated block of '%s'\n", pointer, zoneName);
        return;
    }
    // Out of tags the free block cannot be entered: it stays allocated rather than be lost.
    if (!record->blocks.Free(tag))
        tb::DebugPrintf("Mem_HeapFree: no memory tag left to free %p of '%s'; the block stays allocated\n",
                        pointer, zoneName);
}

void HeapZone_Free(HeapZone* zone, void* pointer) {
    HeapZoneRecord_FreeBlock(static_cast<HeapZoneRecord*>(zone), zone->name, pointer);
}

bool HeapZone_Contains(const HeapZone* zone, const void* pointer) {
    uint64_t p = reinterpret_cast<uint64_t>(pointer);
    // The upper end is exclusive, so of two adjoining zones only the second owns the address where
    // they meet.
    return zone->ownerLow <= p && p < zone->ownerHigh;
}

void Mem_HeapFree(HeapZone* zone, void* pointer) {
    if (pointer == nullptr) return;
    if (Mem_BlockRegionFree(pointer)) return;
    if (zone == nullptr) {
        tb::DebugPrintf("Mem_HeapFree: %p has no heap\n", pointer);
        return;
    }
    // The flag on an outer zone covers everything nested in it, so the whole parent chain is
    // checked.
    for (const HeapZone* z = zone; z != nullptr; z = z->parent)
        if ((z->flags & kZF_IgnoreFrees) != 0) return;
    if (zone->lock == nullptr) {
        if (IsForeignToZone(zone)) {
            if (HeapZoneRecord* record = ForeignListOf(zone, pointer)) {
                // The exchange lets only the first free that gives up report; the flag is cleared
                // when the user next drains the list.
                if (!DeferForeignFree(record, pointer) && !record->reportedForeignFull.exchange(true)) {
                    tb::DebugPrintf("Mem_HeapFree: '%s' already holds %d frees from other threads; %p stays "
                                    "allocated\n",
                                    zone->name, kZoneForeignFrees, pointer);
                }
                return;
            }
        } else {
            // The user's own free also does the waiting ones, so a thread that only frees still
            // empties the list.
            FreeForeignFreesOf(zone);
        }
    }
    ScopedCriticalSection guard(zone->lock);
    zone->free(zone, pointer);
}

void Mem_Free(void* pointer) {
    if (pointer == nullptr) return;
    // Tried before the search by address, so a region's block is not charged to a zone that spans
    // the same memory.
    if (Mem_BlockRegionFree(pointer)) return;
    HeapZone* zone = Mem_FindHeap(pointer);
    if (zone == nullptr) {
        tb::DebugPrintf("Mem_Free: no heap owns %p\n", pointer);
        return;
    }
    Mem_HeapFree(zone, pointer);
}

uint64_t Mem_GetHeapUsed(HeapZone* zone, int part) {
    if (zone == nullptr) return 0;
    if (zone->magic == kZoneMagicSplit) return SplitRange_GetUsed(static_cast<SplitRange*>(zone), part);
    HeapZoneRecord* record = HeapZone_Record(zone);
    if (record == nullptr) return 0;
    ScopedCriticalSection guard(zone->lock);
    // Part 1 runs from the start to the low mark and part 2 from the high mark to the end; the
    // used bytes are that span less its free bytes. With 0x8000 bytes below the low mark and
    // 0x3000 of them free, part 1 gives 0x5000.
    uint64_t from = zone->ownerLow;
    uint64_t to = zone->ownerHigh;
    if (part == 1) to = zone->lowMark;
    if (part == 2) from = zone->highMark;
    // A part that is empty ends here, before the unsigned subtraction.
    if (to <= from) return 0;
    return (to - from) - record->blocks.FreeBytesIn(from, to, nullptr);
}

uint64_t Mem_GetHeapFree(HeapZone* zone, int part, uint32_t* count) {
    if (zone == nullptr) zone = Mem_GetCurrentHeap();
    // Set before the early returns, so the caller reads 0 when there is no zone.
    if (count != nullptr) *count = 0;
    if (zone == nullptr) return 0;
    if (zone->magic == kZoneMagicSplit)
        return SplitRange_GetFree(static_cast<SplitRange*>(zone), part, count);
    HeapZoneRecord* record = HeapZone_Record(zone);
    if (record == nullptr) return 0;
    ScopedCriticalSection guard(zone->lock);
    return record->blocks.FreeBytesIn(zone->ownerLow, zone->ownerHigh, count);
}

uint64_t Mem_GetHeapLargestFree(HeapZone* zone, int part, uint32_t alignment) {
    if (zone == nullptr) zone = Mem_GetCurrentHeap();
    if (zone == nullptr) return 0;
    if (zone->magic == kZoneMagicSplit)
        return SplitRange_GetLargestFree(static_cast<SplitRange*>(zone), part, alignment);
    HeapZoneRecord* record = HeapZone_Record(zone);
    if (record == nullptr) return 0;
    ScopedCriticalSection guard(zone->lock);
    return record->blocks.LargestFree(1);
}

uint64_t Mem_GetAllocSize(const void* pointer) {
    HeapZone* zone = Mem_FindHeap(pointer);
    if (zone == nullptr) return 0;
    ScopedCriticalSection guard(zone->lock);
    // The blocks of a split range are recorded in its halves, so the tag is looked up in the half
    // that holds the pointer.
    HeapZoneRecord* record = zone->magic == kZoneMagicSplit
                                 ? SplitRange_HalfOf(static_cast<SplitRange*>(zone), pointer)
                                 : HeapZone_Record(zone);
    if (record == nullptr) return 0;
    MemTag* tag = record->blocks.FindTag(reinterpret_cast<uint64_t>(pointer));
    return tag != nullptr ? record->blocks.BlockSize(tag) : 0;
}

bool Mem_HeapCheckConsistency(HeapZone* zone) {
    // A null zone passes as well, so true does not prove that any blocks were walked.
    if (zone == nullptr || zone->magic != kZoneMagicLive) return true;
    HeapZoneRecord* record = HeapZone_Record(zone);
    if (record == nullptr) return true;
    ScopedCriticalSection guard(zone->lock);
    return record->blocks.CheckConsistency();
}
