/*
 * Manages the fixed table of memory tags: it hands unused tags out, takes them back, and maps
 * block addresses to tags. Tags refer to each other by table index, so the same link helpers can
 * serve any circular list of them. The directory hashes an address's megabyte to a head slot, and
 * a chain through a shared overflow array gives each zone its own entry there. The unused list and
 * the directory have separate locks, entered through LockGuard. Mem_InitTagTables must run before
 * tags are taken or blocks are entered, because it links the ring and empties the slots.
 */
#include "core/memory/mem_tag.h"

#include "core/system/debug_output.h"

#include <atomic>

namespace mem_detail {
// The tag table lives in static storage: its pages are touched only when start-up links it.
MemTag g_memTags[kMemTagCount];
} // namespace mem_detail

namespace {

MemTag* const g_tags = mem_detail::g_memTags;
// Head of the circular list of unused tags; null exactly when g_unusedCount is 0, so the two
// change together.
MemTag* g_unusedHead = nullptr;
uint32_t g_unusedCount = 0;

// One slot per megabyte number modulo 8,192, so addresses 8 GB apart share a slot.
uint64_t g_dirHeads[kMemDirHeads];
uint64_t g_dirOverflow[kMemDirOverflow];
uint32_t g_dirOverflowInUse = 0;

sysCriticalSection g_zoneListSection;
sysCriticalSection g_validationSection;
sysCriticalSection g_unusedTagsSection;
sysCriticalSection g_lookupTagsSection;

// Null until the sections are initialised, which LockGuard takes to mean that there is nothing to
// lock.
std::atomic<sysCriticalSection*> g_zoneListLock{nullptr};
std::atomic<sysCriticalSection*> g_unusedTagsLock{nullptr};
std::atomic<sysCriticalSection*> g_lookupTagsLock{nullptr};
std::atomic<bool> g_heapsUp{false};
bool g_tablesMade = false;
bool g_reportedTagsOut = false;
bool g_reportedDirectoryFull = false;

// Directory entry fields.
inline uint32_t EntryTag(uint64_t e) {
    return static_cast<uint32_t>(e & 0xFFFFF);
}
inline uint32_t EntryZone(uint64_t e) {
    return static_cast<uint32_t>((e >> 20) & 0x1FF);
}
inline uint32_t EntryNext(uint64_t e) {
    return static_cast<uint32_t>((e >> 29) & 0x3FF);
}
// Nothing is masked here, so each value must fit its field: the tag index in 20 bits, the zone in
// 9 and the next index in 10. Zone 0x1FF is taken, since it marks an empty entry.
inline uint64_t MakeEntry(uint32_t tag, uint32_t zone, uint32_t next) {
    return uint64_t(tag) | (uint64_t(zone) << 20) | (uint64_t(next) << 29);
}
inline uint64_t WithTag(uint64_t e, uint32_t tag) {
    return (e & ~uint64_t(0xFFFFF)) | tag;
}
inline uint64_t WithNext(uint64_t e, uint32_t next) {
    return (e & ~(uint64_t(0x3FF) << 29)) | (uint64_t(next) << 29);
}
// Address 0x12345678 is in megabyte 0x123 and gives slot 291; 0x212345678, 8 GB higher, gives the
// same slot.
inline uint32_t HeadIndex(uint64_t address) {
    return static_cast<uint32_t>((address >> 20) & (kMemDirHeads - 1));
}

// Finds zone's entry in the chain of `head`; `previous` receives the entry before it (null for
// the head itself). Null when the chain has no entry of the zone.
uint64_t* FindEntry(uint32_t head, uint32_t zone, uint64_t** previous) {
    uint64_t* e = &g_dirHeads[head];
    *previous = nullptr;
    // An empty head means an empty chain, because RemoveEntry moves the second entry into the head
    // instead of leaving a gap.
    if (EntryZone(*e) == kMemDirNoZone) return nullptr;
    for (;;) {
        if (EntryZone(*e) == zone) return e;
        uint32_t next = EntryNext(*e);
        if (next == kMemDirNoNext) return nullptr;
        *previous = e;
        e = &g_dirOverflow[next];
    }
}

// A head sits in a fixed array and cannot be unlinked, so its successor is copied over it and the
// successor's overflow slot is freed. An overflow entry is bypassed through `previous`, which must
// come from the same FindEntry call as `e`.
void RemoveEntry(uint64_t* e, uint64_t* previous) {
    uint32_t next = EntryNext(*e);
    if (previous == nullptr) {
        if (next != kMemDirNoNext) {
            *e = g_dirOverflow[next];
            g_dirOverflow[next] = kMemDirEmpty;
            --g_dirOverflowInUse;
        } else {
            *e = kMemDirEmpty;
        }
    } else {
        *previous = WithNext(*previous, next);
        *e = kMemDirEmpty;
        --g_dirOverflowInUse;
    }
}

// Remembers the section it entered, so the destructor leaves that one even if the pointer is
// published in between.
struct LockGuard {
    sysCriticalSection* section;
    explicit LockGuard(std::atomic<sysCriticalSection*>& lock)
        : section(lock.load(std::memory_order_acquire)) {
        if (section != nullptr) CriticalSection_Enter(section);
    }
    ~LockGuard() {
        if (section != nullptr) CriticalSection_Leave(section);
    }
};

// The caller holds the unused-tags lock. The last tag is linked to itself, so clearing the head is
// enough to take it.
MemTag* TakeLocked() {
    if (g_unusedCount == 0) return nullptr;
    MemTag* tag = g_unusedHead;
    if (--g_unusedCount == 0) {
        g_unusedHead = nullptr;
    } else {
        g_unusedHead = MemTag_Next(tag);
        MemTag_Unlink(tag);
    }
    uint32_t self = MemTag_Index(tag);
    tag->address = 0;
    // Storing the bare index in the links also clears the allocated bit and the slack above it in
    // linkB.
    tag->linkA = self;
    tag->linkB = self;
    return tag;
}

// A given tag becomes the head: the next take reuses it while it is still in the cache.
void GiveLocked(MemTag* tag) {
    uint32_t self = MemTag_Index(tag);
    tag->address = 0;
    tag->linkA = self;
    tag->linkB = self;
    // This puts the tag between the tail and the old head, so the ring stays closed when the head
    // moves to it.
    if (g_unusedHead != nullptr) MemTag_LinkBefore(tag, g_unusedHead);
    g_unusedHead = tag;
    ++g_unusedCount;
}

} // namespace

// The old neighbours of `t` are not updated, so it must be out of any other list first. If
// `before` is alone, pi equals bi and the four writes leave a ring of two.
void MemTag_LinkBefore(MemTag* t, MemTag* before) {
    uint32_t ti = MemTag_Index(t);
    uint32_t bi = MemTag_Index(before);
    uint32_t pi = MemTag_PrevIndex(before);
    MemTag_SetPrev(t, pi);
    MemTag_SetNext(t, bi);
    MemTag_SetNext(MemTag_At(pi), ti);
    MemTag_SetPrev(before, ti);
}

void MemTag_LinkAfter(MemTag* t, MemTag* after) {
    MemTag_LinkBefore(t, MemTag_Next(after));
}

// The bits above the indices survive, so an allocated bit or slack stays with the tag. A
// self-linked tag comes out unchanged.
void MemTag_Unlink(MemTag* t) {
    uint32_t pi = MemTag_PrevIndex(t);
    uint32_t ni = MemTag_NextIndex(t);
    MemTag_SetNext(MemTag_At(pi), ni);
    MemTag_SetPrev(MemTag_At(ni), pi);
    uint32_t self = MemTag_Index(t);
    MemTag_SetPrev(t, self);
    MemTag_SetNext(t, self);
}

MemTag* MemTag_Take() {
    LockGuard guard(g_unusedTagsLock);
    MemTag* tag = TakeLocked();
    if (tag == nullptr && !g_reportedTagsOut) {
        g_reportedTagsOut = true;
        tb::DebugPrintf("Memory tags exhausted: all %u tags are in use\n", kMemTagCount);
    }
    return tag;
}

void MemTag_Give(MemTag* tag) {
    LockGuard guard(g_unusedTagsLock);
    GiveLocked(tag);
}

bool MemTag_TakeMany(MemTag** tags, int count) {
    LockGuard guard(g_unusedTagsLock);
    // Counting and taking under one lock makes this all or nothing: with 3 tags left, a request
    // for 4 fails and the list stays as it was.
    if (g_unusedCount < static_cast<uint32_t>(count)) {
        if (!g_reportedTagsOut) {
            g_reportedTagsOut = true;
            tb::DebugPrintf("Memory tags exhausted: all %u tags are in use\n", kMemTagCount);
        }
        return false;
    }
    for (int i = 0; i < count; ++i) tags[i] = TakeLocked();
    return true;
}

void MemTag_GiveMany(MemTag** tags, int count) {
    LockGuard guard(g_unusedTagsLock);
    for (int i = 0; i < count; ++i)
        if (tags[i] != nullptr) GiveLocked(tags[i]);
}

// `count` must be the true length of the ring, as it is added to the unused count and bounds the
// clearing walk. The tags go in behind the current tail, so the ones already there are taken
// first.
void MemTag_GiveList(MemTag* first, uint32_t count) {
    if (first == nullptr || count == 0) return;
    LockGuard guard(g_unusedTagsLock);
    // Read before the splice, which overwrites this link of `first`.
    MemTag* last = MemTag_Prev(first);
    if (g_unusedHead == nullptr) {
        g_unusedHead = first;
    } else {
        MemTag* tail = MemTag_Prev(g_unusedHead);
        MemTag_SetNext(tail, MemTag_Index(first));
        MemTag_SetPrev(first, MemTag_Index(tail));
        MemTag_SetNext(last, MemTag_Index(g_unusedHead));
        MemTag_SetPrev(g_unusedHead, MemTag_Index(last));
    }
    // Given tags carry no block state.
    MemTag* t = first;
    for (uint32_t i = 0; i < count; ++i) {
        t->address = 0;
        t->linkB &= kMemTagIndexMask;
        t = MemTag_Next(t);
    }
    g_unusedCount += count;
}

uint32_t MemTag_UnusedCount() {
    LockGuard guard(g_unusedTagsLock);
    return g_unusedCount;
}

// A zone has at most one entry per chain, and it names the lowest block added there. Lookups walk
// upward from that block, so naming a higher one would hide those below it.
bool MemDirectory_Add(MemTag* tag, uint32_t zoneIndex) {
    LockGuard guard(g_lookupTagsLock);
    uint32_t t = MemTag_Index(tag);
    uint64_t* head = &g_dirHeads[HeadIndex(tag->address)];
    if (EntryZone(*head) == kMemDirNoZone) {
        *head = MakeEntry(t, zoneIndex, kMemDirNoNext);
        return true;
    }
    uint64_t* e = head;
    for (;;) {
        if (EntryZone(*e) == zoneIndex) {
            // If the entry names a block at 0x10040000, adding 0x10010000 replaces it and adding
            // 0x10080000 does not.
            if (tag->address < MemTag_At(EntryTag(*e))->address) *e = WithTag(*e, t);
            return true;
        }
        if (EntryNext(*e) == kMemDirNoNext) break;
        e = &g_dirOverflow[EntryNext(*e)];
    }
    // The value 0x3FF ends a chain, so only entries 0 to 1,022 can be linked.
    for (uint32_t i = 0; i < kMemDirOverflow - 1; ++i) {
        if (EntryZone(g_dirOverflow[i]) != kMemDirNoZone) continue;
        g_dirOverflow[i] = MakeEntry(t, zoneIndex, kMemDirNoNext);
        *e = WithNext(*e, i);
        ++g_dirOverflowInUse;
        return true;
    }
    if (!g_reportedDirectoryFull) {
        g_reportedDirectoryFull = true;
        tb::DebugPrintf("Memory tag directory full: all %u overflow entries are in use\n",
                        kMemDirOverflow - 1);
    }
    return false;
}

// The tag must still hold its address and be linked in its zone's list, since both lead to the
// successor. If the entry names another tag, nothing needs to change.
void MemDirectory_Remove(MemTag* tag, uint32_t zoneIndex, const MemTag* endTag) {
    LockGuard guard(g_lookupTagsLock);
    uint32_t head = HeadIndex(tag->address);
    uint64_t* previous = nullptr;
    uint64_t* e = FindEntry(head, zoneIndex, &previous);
    if (e == nullptr || EntryTag(*e) != MemTag_Index(tag)) return;
    const MemTag* next = MemTag_Next(tag);
    while (next != endTag && !MemTag_IsAllocated(next)) next = MemTag_Next(next);
    if (next != endTag && HeadIndex(next->address) == head) {
        *e = WithTag(*e, MemTag_Index(next));
        return;
    }
    RemoveEntry(e, previous);
}

MemTag* MemDirectory_Find(uint64_t address, uint32_t zoneIndex, const MemTag* endTag) {
    LockGuard guard(g_lookupTagsLock);
    uint64_t* previous = nullptr;
    uint64_t* e = FindEntry(HeadIndex(address), zoneIndex, &previous);
    if (e == nullptr) return nullptr;
    // An address inside a block finds nothing: the walk passes the block's start, meets a higher
    // address and stops.
    for (MemTag* t = MemTag_At(EntryTag(*e)); t != endTag; t = MemTag_Next(t)) {
        if (t->address == address) return MemTag_IsAllocated(t) ? t : nullptr;
        if (t->address > address) return nullptr;
    }
    return nullptr;
}

// With low 0x10000000 and high 0x10200000 the count is 0x103 - 0x100 + 1 = 4 megabytes. Entries of
// other zones in the same chains stay.
void MemDirectory_RemoveZone(uint64_t low, uint64_t high, uint32_t zoneIndex) {
    LockGuard guard(g_lookupTagsLock);
    // Every head is visited at most once, however large the range.
    uint64_t megabytes = ((high + (1u << 20)) >> 20) - (low >> 20) + 1;
    if (megabytes > kMemDirHeads) megabytes = kMemDirHeads;
    uint64_t first = low >> 20;
    for (uint64_t m = 0; m < megabytes; ++m) {
        uint64_t* previous = nullptr;
        uint64_t* e = FindEntry(HeadIndex((first + m) << 20), zoneIndex, &previous);
        if (e != nullptr) RemoveEntry(e, previous);
    }
}

uint32_t MemDirectory_OverflowInUse() {
    LockGuard guard(g_lookupTagsLock);
    return g_dirOverflowInUse;
}

void Mem_InitTagTables() {
    if (g_tablesMade) return;
    g_tablesMade = true;
    g_heapsUp.store(true, std::memory_order_release);
    for (uint32_t i = 0; i < kMemTagCount; ++i) {
        g_tags[i].address = 0;
        g_tags[i].linkA = i == 0 ? kMemTagCount - 1 : i - 1;
        g_tags[i].linkB = i == kMemTagCount - 1 ? 0 : i + 1;
    }
    g_unusedHead = &g_tags[0];
    g_unusedCount = kMemTagCount;
    // Zeroed storage would read as tag 0 of zone 0 with a link to overflow entry 0, so each slot
    // needs the empty value.
    for (uint64_t& e : g_dirHeads) e = kMemDirEmpty;
    for (uint64_t& e : g_dirOverflow) e = kMemDirEmpty;
    CriticalSection_Init(&g_zoneListSection, "Mem2ZoneList", kCriticalSectionSpin);
    CriticalSection_Init(&g_validationSection, "Mem2Validation", kCriticalSectionSpin);
    CriticalSection_Init(&g_unusedTagsSection, "Mem2UnusedMemTags", kCriticalSectionSpin);
    CriticalSection_Init(&g_lookupTagsSection, "Mem2LookupMemTags", kCriticalSectionSpin);
    // Published after the sections are initialised; the release store pairs with the acquire load
    // in LockGuard, so a thread that sees a pointer also sees a finished section.
    g_zoneListLock.store(&g_zoneListSection, std::memory_order_release);
    g_unusedTagsLock.store(&g_unusedTagsSection, std::memory_order_release);
    g_lookupTagsLock.store(&g_lookupTagsSection, std::memory_order_release);
}

bool Mem_HeapsUp() {
    return g_heapsUp.load(std::memory_order_acquire);
}

sysCriticalSection* Mem_ZoneListLock() {
    return g_zoneListLock.load(std::memory_order_acquire);
}
sysCriticalSection* Mem_UnusedTagsLock() {
    return g_unusedTagsLock.load(std::memory_order_acquire);
}
sysCriticalSection* Mem_LookupTagsLock() {
    return g_lookupTagsLock.load(std::memory_order_acquire);
}
