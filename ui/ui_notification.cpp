/*
 * Keeps an insertion-ordered list of {subject, kind} pairs beside a hash table that counts how
 * often each pair is listed. Posting, clearing and loading change both under the writer side of a
 * spin lock, so the two must agree whenever the lock is free. Membership is answered from the
 * table; questions about position or kind walk the array. Create swaps a static, unlocked list for
 * heap memory with a lock and Free swaps it back; neither holds that lock, so neither may overlap
 * another operation. Save and Load convert the array to and from little-endian records.
 */
#include "ui/ui_notification.h"

#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "core/threads/spin_lock.h"

#include <cstring>
#include <iterator>

namespace {

// Indexed by kind number, so the order must follow eNotificationKind from 0 upward.
constexpr const char* kKindNames[kNotificationKindCount] = {"Resource", "Recipe", "Rune",
                                                            "Quest",    "Map",    "Pickup"};

// entries and lock are set together by Create and cleared together by Free. While both are null
// the static list is in use and Writer and Reader lock nothing.
struct NotificationList {
    UINotification* entries = nullptr;
    UINotificationLock* lock = nullptr;
    int32_t count = 0;
};
NotificationList g_list;
// The list before Create and after Free: the operations still work, without a lock.
UINotification g_fallback[kNotificationCapacity];

UINotification* Entries() {
    return g_list.entries != nullptr ? g_list.entries : g_fallback;
}

bool Same(const UINotification& a, const UINotification& b) {
    return a.subject == b.subject && a.kind == b.kind;
}

// How many entries hold each {subject, kind}, so a post's duplicate check and a miss of Clear
// or Has do not walk the list (a restore posts hundreds). Open addressing over twice the list's
// capacity; a removal shifts the probe run back, so no tombstones build up. Written under the
// writer lock like the list; a loaded save may list an entry twice, hence counts.
struct MemberSlot {
    uint64_t subject;
    int32_t kind;
    int32_t count; // 0: empty
};
// At most 512 pairs are listed at once, so at least half of the 1024 slots stay empty. That is
// what ends each probe run; in a full table MemberSlotOf would loop forever on a pair it does not
// hold.
constexpr uint32_t kMemberSlots = 2 * kNotificationCapacity;
// Wrapping with a mask equals a modulo for powers of two alone.
static_assert((kMemberSlots & (kMemberSlots - 1)) == 0);
MemberSlot g_members[kMemberSlots];

// The shift by 54 leaves ten bits, 0 to 1023, which matches the 1024 slots; a larger table needs a
// smaller shift. Moving the kind up 40 bits keeps small values apart: without it {0, kind 2} and
// {2, kind 0} would mix to the same number.
uint32_t HomeSlot(const UINotification& n) {
    const uint64_t mixed = (n.subject ^ (uint64_t(uint32_t(n.kind)) << 40)) * 0x9E3779B97F4A7C15ull;
    return uint32_t(mixed >> 54) & (kMemberSlots - 1);
}

// The slot holding n, or the empty slot that ends its probe run.
uint32_t MemberSlotOf(const UINotification& n) {
    uint32_t at = HomeSlot(n);
    while (g_members[at].count != 0 && !(g_members[at].subject == n.subject && g_members[at].kind == n.kind))
        at = (at + 1) & (kMemberSlots - 1);
    return at;
}

bool IsMember(const UINotification& n) {
    return g_members[MemberSlotOf(n)].count != 0;
}

// A pair listed again raises the count in its slot instead of taking a second slot.
void AddMember(const UINotification& n) {
    MemberSlot& slot = g_members[MemberSlotOf(n)];
    if (slot.count == 0) slot = MemberSlot{n.subject, n.kind, 0};
    ++slot.count;
}

// The slot is emptied when the last copy of the pair goes. Example: slots 5, 6 and 7 hold pairs
// whose homes are 5, 5 and 6. Removing the first moves slot 6 to 5 and slot 7 to 6, then empties
// 7. Simply emptying slot 5 would make the other two unreachable.
void RemoveMember(const UINotification& n) {
    uint32_t hole = MemberSlotOf(n);
    if (g_members[hole].count == 0 || --g_members[hole].count != 0) return;
    // Backward shift: pull later entries of the run into the hole when their home allows it.
    for (uint32_t at = (hole + 1) & (kMemberSlots - 1); g_members[at].count != 0;
         at = (at + 1) & (kMemberSlots - 1)) {
        const uint32_t home = HomeSlot({g_members[at].subject, g_members[at].kind});
        // Both distances are taken modulo the table size, so a run that wraps past slot 1023
        // compares correctly. An entry already at its home has distance 0 and stays, since a
        // lookup starting there would miss it in the hole.
        if (((at - home) & (kMemberSlots - 1)) >= ((at - hole) & (kMemberSlots - 1))) {
            g_members[hole] = g_members[at];
            hole = at;
        }
    }
    g_members[hole].count = 0;
}

void ClearMembers() {
    std::memset(g_members, 0, sizeof g_members);
}

// Gives the oldest copy's index when a pair is listed twice.
int32_t Find(const UINotification& n) {
    if (!IsMember(n)) return -1;
    const UINotification* e = Entries();
    for (int32_t i = 0; i < g_list.count; ++i)
        if (Same(e[i], n)) return i;
    return -1;
}

// Needs the writer lock and a valid index. The table is updated first because the move overwrites
// e[index]. With 5 entries and index 1, the last 3 move down.
void RemoveAt(int32_t index) {
    UINotification* e = Entries();
    RemoveMember(e[index]);
    std::memmove(e + index, e + index + 1, sizeof(UINotification) * size_t(g_list.count - index - 1));
    --g_list.count;
}

// Makes no check for room: Post drops an entry first when the list is full, and Load limits its
// count.
void Append(const UINotification& n) {
    Entries()[g_list.count++] = n;
    AddMember(n);
}

struct Writer {
    // The pointer is read once, before the constructor body, so the destructor releases the same
    // lock that was taken. The lock is not recursive: a Reader or Writer made inside the scope of
    // another on the same thread can wait for itself.
    UINotificationLock* lock = g_list.lock;
    Writer() {
        if (lock != nullptr) lock->Lock();
    }
    ~Writer() {
        if (lock != nullptr) lock->Unlock();
    }
};
struct Reader {
    UINotificationLock* lock = g_list.lock;
    Reader() {
        if (lock != nullptr) lock->LockShared();
    }
    ~Reader() {
        if (lock != nullptr) lock->UnlockShared();
    }
};

// Works byte by byte, so the saved form does not depend on the machine's byte order: 0x01020304 is
// written as 04 03 02 01.
void Store32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Load32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

} // namespace

// The lock

void UINotificationLock::WaitShared() {
    Backoff backoff;
    uint32_t word = word_.load(std::memory_order_relaxed);
    for (;;) {
        // The mask covers both writer bits, so a writer that merely waits also keeps new readers
        // out. A failed exchange refreshes word itself, hence the explicit reload happens just
        // after a pause.
        if ((word & kWriterHolds) == 0 &&
            word_.compare_exchange_weak(word, word + 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        if ((word & kWriterHolds) != 0) {
            backoff.Step();
            word = word_.load(std::memory_order_relaxed);
        }
    }
}

void UINotificationLock::Lock() {
    LockRank_Acquire(this, LockRank::kUiNotifications, "UINotificationList", false);
    // Nobody in: take it at once (the usual case, a restore posts hundreds in a row).
    uint32_t idle = 0;
    // The strong form matters for a single attempt: the weak one may fail on an idle word and send
    // the caller down the slow path.
    if (word_.compare_exchange_strong(idle, kWriterHolds, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return;
    Backoff backoff;
    // Announce the writer (readers stop entering), then wait for the readers to leave.
    for (;;) {
        uint32_t word = word_.load(std::memory_order_relaxed);
        // One writer at a time can own the waiting bit. It is also part of kWriterHolds, so a
        // second writer stays in this loop both while another waits and while it holds. With three
        // readers inside, the word goes from 3 to 0x80000003.
        if ((word & kWriterWaiting) == 0 &&
            word_.compare_exchange_weak(word, word | kWriterWaiting, std::memory_order_acquire,
                                        std::memory_order_relaxed))
            break;
        backoff.Step();
    }
    backoff.Reset();
    for (;;) {
        // Set again each round because a failed exchange overwrites it with the current word. The
        // exchange succeeds once the reader count has dropped to zero.
        uint32_t expected = kWriterWaiting;
        if (word_.compare_exchange_weak(expected, kWriterHolds, std::memory_order_acquire,
                                        std::memory_order_relaxed))
            return;
        backoff.Step();
    }
}

void UINotificationLock::Unlock() {
    LockRank_Release(this, "UINotificationList");
    // Storing 0 loses nothing: while the word is kWriterHolds no reader can add itself and no
    // writer can announce itself.
    word_.store(0, std::memory_order_release);
}

// The list

bool UINotification_Create() {
    if (g_list.entries != nullptr) return true;
    auto* entries =
        static_cast<UINotification*>(Mem_Alloc(sizeof(UINotification) * kNotificationCapacity, 16));
    void* lockBlock = Mem_Alloc(sizeof(UINotificationLock), 64);
    if (entries == nullptr || lockBlock == nullptr) {
        // Either allocation may have succeeded alone, so each is returned separately and g_list
        // stays untouched.
        if (entries != nullptr) Mem_Free(entries);
        if (lockBlock != nullptr) Mem_Free(lockBlock);
        tb::DebugPrintf("UINotification: no memory for the notification list\n");
        return false;
    }
    for (int32_t i = 0; i < kNotificationCapacity; ++i) entries[i] = UINotification{0, kNotificationNone};
    // Built in place in raw memory, which is why Free calls the destructor by hand before
    // returning the block.
    g_list.lock = new (lockBlock) UINotificationLock;
    g_list.entries = entries;
    g_list.count = 0;
    // Pairs posted to the static list before this point are dropped. Their table entries must go
    // too, or Post would take them for duplicates.
    ClearMembers();
    return true;
}

void UINotification_Free() {
    if (g_list.entries == nullptr) return;
    g_list.lock->~UINotificationLock();
    Mem_Free(g_list.lock);
    Mem_Free(g_list.entries);
    g_list = NotificationList{};
    ClearMembers();
}

bool UINotification_Exists() {
    return g_list.entries != nullptr;
}

UINotificationLock* UINotification_Lock() {
    return g_list.lock;
}

// The number can be out of date once the lock is released. A loop over At must accept {0, -1} if
// the list shrinks meanwhile.
int32_t UINotification_Count() {
    Reader hold;
    return g_list.count;
}

UINotification UINotification_At(int32_t index) {
    Reader hold;
    return index >= 0 && index < g_list.count ? Entries()[index] : UINotification{0, kNotificationNone};
}

// A duplicate keeps its old position, so posting it again does not protect it from being the next
// one dropped.
void UINotification::Post(const UINotification& n) {
    Writer hold;
    if (IsMember(n)) return;
    if (g_list.count == kNotificationCapacity) RemoveAt(0);
    Append(n);
}

// If a loaded list holds the pair twice, one copy remains and Has still answers true.
void UINotification::Clear(const UINotification& n) {
    Writer hold;
    const int32_t index = Find(n);
    if (index >= 0) RemoveAt(index);
}

// *kind is written on success alone, so callers must test the result.
bool UINotification_KindFromName(const char* name, int32_t* kind) {
    if (name == nullptr) return false;
    const uint64_t hash = StringHash64NoCase(name);
    for (int32_t i = 0; i < kNotificationKindCount; ++i)
        if (StringHash64NoCase(kKindNames[i]) == hash) {
            *kind = i;
            return true;
        }
    return false;
}

const char* UINotification_KindName(int32_t kind) {
    return kind >= 0 && kind < kNotificationKindCount ? kKindNames[kind] : "";
}

bool UINotification_HasKind(const char* name) {
    int32_t kind = kNotificationNone;
    if (!UINotification_KindFromName(name, &kind)) return false;
    Reader hold;
    const UINotification* e = Entries();
    for (int32_t i = 0; i < g_list.count; ++i)
        if (e[i].kind == kind) return true;
    return false;
}

bool UINotification_Has(const UINotification& n) {
    Reader hold;
    return IsMember(n);
}

void UINotification_ClearKind(const char* name) {
    int32_t kind = kNotificationNone;
    if (!UINotification_KindFromName(name, &kind)) return;
    Writer hold;
    // Going backwards means the entries RemoveAt shifts down have already been examined; a forward
    // loop would skip the one after each removal.
    for (int32_t i = g_list.count - 1; i >= 0; --i)
        if (Entries()[i].kind == kind) RemoveAt(i);
}

void UINotification_ClearAll() {
    Writer hold;
    g_list.count = 0;
    ClearMembers();
}

// The result 0 stands for an empty list as well as for a buffer that is null or too small. Three
// entries need 48 bytes.
size_t UINotification_Save(uint8_t* buffer, size_t capacity) {
    Writer hold;
    const size_t bytes = size_t(g_list.count) * kNotificationSaveBytes;
    if (buffer == nullptr || capacity < bytes) return 0;
    const UINotification* e = Entries();
    for (int32_t i = 0; i < g_list.count; ++i) {
        uint8_t* p = buffer + size_t(i) * kNotificationSaveBytes;
        Store32(p, uint32_t(e[i].subject));
        Store32(p + 4, uint32_t(e[i].subject >> 32));
        Store32(p + 8, uint32_t(e[i].kind));
        Store32(p + 12, 0);
    }
    return bytes;
}

bool UINotification_Load(const uint8_t* buffer, size_t length) {
    // A length of 40 leaves a remainder of 8 and is refused before the list is touched. Length 0
    // passes, even with a null buffer, and empties the list.
    if (length % kNotificationSaveBytes != 0 || (buffer == nullptr && length != 0)) {
        tb::DebugPrintf("UINotification_Load: a block of %zu bytes is no list of 16-byte entries; ignored\n",
                        length);
        return false;
    }
    size_t count = length / kNotificationSaveBytes;
    if (count > size_t(kNotificationCapacity)) {
        tb::DebugPrintf("UINotification_Load: %zu entries saved; the first %d are kept\n", count,
                        kNotificationCapacity);
        count = kNotificationCapacity;
    }
    Writer hold;
    g_list.count = 0;
    ClearMembers();
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = buffer + i * kNotificationSaveBytes;
        // Append is used without a duplicate test, so repeated pairs in the block stay repeated
        // and the table counts them.
        Append({uint64_t(Load32(p)) | uint64_t(Load32(p + 4)) << 32, int32_t(Load32(p + 8))});
    }
    return true;
}
