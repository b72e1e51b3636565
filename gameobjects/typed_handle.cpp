/*
 * Keeps one fixed table that turns 64-bit handles into object pointers. Once set up, an entry sits
 * in one ring at a time: the common list (free and untracked entries), its tag's list or the
 * parked list. Creation takes the front of the common list and stamps the entry with tag, slot and
 * a new serial. Lookups compare the whole handle with the stored one, so a handle from an earlier
 * use of the slot finds nothing. Creation and release also keep the owner's reference list in
 * step.
 */
#include "gameobjects/typed_handle.h"

#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"

namespace {

struct HandleEntry {
    TypedHandle handle;
    HandleEntry* next;
    HandleEntry* prev;
    void* object;
    goGameObject* owner;
};
static_assert(sizeof(HandleEntry) == 40);

// The sentinels close their rings, so linking needs no null checks. The links point into the table
// itself, so it must not be copied or moved.
struct HandleTable {
    HandleEntry entries[kTypedHandleTableSize];
    HandleEntry lists[32]; // sentinels, one per tag; 31 is the common list
    HandleEntry parked;    // entries hidden while their creature is half built
    uint32_t typeCounter;
    uint32_t serialCounter;
    bool ready;
};
HandleTable g_handleTable;

// Leaves the entry linked to itself, so unlinking it again changes nothing.
void Unlink(HandleEntry* e) {
    e->prev->next = e->next;
    e->next->prev = e->prev;
    e->next = e->prev = e;
}

// Adds at the back, just before the sentinel. The front is therefore the entry that has waited
// longest, which gives creation its oldest-first reuse.
void Append(uint32_t list, HandleEntry* e) {
    HandleEntry* sentinel = &g_handleTable.lists[list];
    e->prev = sentinel->prev;
    e->next = sentinel;
    sentinel->prev->next = e;
    sentinel->prev = e;
}

void EnsureReady() {
    if (!g_handleTable.ready) TypedHandle_ResetTable();
}

// The entry a handle names, or null when its slot is outside the table.
HandleEntry* EntryAt(TypedHandle handle) {
    EnsureReady();
    const uint32_t slot = TypedHandle_Slot(handle);
    return slot < uint32_t(kTypedHandleTableSize) ? &g_handleTable.entries[slot] : nullptr;
}

// The slot alone does not prove a handle current. Reuse gives the slot a new serial, so the old
// 64-bit value no longer equals the stored one.
HandleEntry* LiveEntry(TypedHandle handle) {
    if (handle == 0) return nullptr;
    HandleEntry* e = EntryAt(handle);
    return e != nullptr && e->handle == handle ? e : nullptr;
}

PooledListHead* ReferencesOf(const goGameObject* object) {
    return static_cast<PooledListHead*>(object->references);
}

// The reference list stores void* values, so the handle's bits travel as a pointer that is never
// dereferenced. This needs 64-bit pointers, as the 40-byte entry does.
void* AsValue(TypedHandle h) {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(h));
}
TypedHandle AsHandle(const void* v) {
    return static_cast<TypedHandle>(reinterpret_cast<uintptr_t>(v));
}

uint32_t s_creatureType = 0;
uint32_t s_objectRefType = 0;

} // namespace

void TypedHandle_ResetTable() {
    // Append writes through the sentinel's links, so the rings are closed before the first entry
    // is added.
    for (HandleEntry& sentinel : g_handleTable.lists) sentinel.next = sentinel.prev = &sentinel;
    g_handleTable.parked.next = g_handleTable.parked.prev = &g_handleTable.parked;
    g_handleTable.ready = true;
    for (HandleEntry& e : g_handleTable.entries) {
        e.handle = kTypedHandleFree;
        e.object = nullptr;
        e.owner = nullptr;
        Append(kTypedHandleCommonList, &e);
    }
    g_handleTable.typeCounter = 0;
    g_handleTable.serialCounter = 0;
}

TypedHandleTableState TypedHandle_TableState() {
    TypedHandleTableState state{};
    state.ready = g_handleTable.ready;
    if (!state.ready) return state;
    // Bounded: a broken ring must not hang the check.
    const HandleEntry* sentinel = &g_handleTable.lists[kTypedHandleCommonList];
    const HandleEntry* e = sentinel->next;
    // The limit lets a full ring of 4096 entries get back to the sentinel; a walk that needs more
    // steps ends with commonListClosed false.
    for (int32_t steps = 0; e != sentinel && steps <= kTypedHandleTableSize; ++steps, e = e->next)
        if (e->handle == kTypedHandleFree && e->next->prev == e) ++state.freeInCommonList;
    state.commonListClosed = e == sentinel;
    state.typeCounter = g_handleTable.typeCounter;
    state.serialCounter = g_handleTable.serialCounter;
    return state;
}

void TypedHandle_Create(TypedHandle* out, goGameObject* owner, void* object, uint32_t* classType,
                        bool untracked) {
    EnsureReady();
    *out = 0;
    // The tag is written back to the caller's variable, so later calls for the class reuse it. It
    // stays given even when no entry can be had below.
    if (*classType == 0) {
        if (g_handleTable.typeCounter >= kTypedHandleMaxTag) {
            tb::DebugPrintf("TypedHandle: no tag left for another class\n");
            return;
        }
        *classType = ++g_handleTable.typeCounter;
    }
    HandleEntry* common = &g_handleTable.lists[kTypedHandleCommonList];
    HandleEntry* e = common->next;
    // Tracked and parked entries are in other rings, so an empty common list leaves nothing to
    // take over.
    if (e == common) {
        tb::DebugPrintf("TypedHandle: every entry of the table is tracked\n");
        return;
    }
    // After 0xFFFFFFFF the counter wraps to 0, which is skipped: the next serial is 1, and no
    // handle made here equals 0.
    if (++g_handleTable.serialCounter == 0) ++g_handleTable.serialCounter;
    // An untracked handle that is taken over leaves its owner's list with it.
    if (e->owner != nullptr && e->handle != kTypedHandleFree) TypedHandle_Release(e->handle);
    const uint64_t slot = uint64_t(e - g_handleTable.entries);
    const uint32_t tag = *classType;
    // Tag 2, slot 5 and serial 7 give 0x1000000500000007.
    e->handle = (uint64_t(tag) << 59) | (slot << 32) | g_handleTable.serialCounter;
    e->object = object;
    e->owner = owner;
    // The release above may have moved the entry from the front to the back of the common list;
    // unlinking works from either place.
    Unlink(e);
    Append(untracked ? kTypedHandleCommonList : tag, e);
    if (owner != nullptr) {
        auto** head = reinterpret_cast<PooledListHead**>(&owner->references);
        if (!PooledList::PushBackLazy(head, AsValue(e->handle)))
            tb::DebugPrintf("TypedHandle: no list node\n");
    }
    *out = e->handle;
}

void TypedHandle_CreateCreature(TypedHandle* out, goGameObject* owner, void* creature, bool untracked) {
    TypedHandle_Create(out, owner, creature, &s_creatureType, untracked);
}

uint32_t TypedHandle_CreatureTag() {
    return s_creatureType;
}

void* TypedHandle_Resolve(TypedHandle handle) {
    HandleEntry* e = LiveEntry(handle);
    return e != nullptr ? e->object : nullptr;
}

goSoldier* TypedHandle_GetSoldier(TypedHandle handle) {
    // Creature handles hold their goSoldier (goSoldier::InitForPlay); any other class's object is
    // not one.
    const uint32_t tag = TypedHandle_CreatureTag();
    if (tag == 0 || TypedHandle_Tag(handle) != tag) return nullptr;
    return static_cast<goSoldier*>(TypedHandle_Resolve(handle));
}

goGameObject* TypedHandle_GetOwner(TypedHandle handle) {
    HandleEntry* e = LiveEntry(handle);
    return e != nullptr ? e->owner : nullptr;
}

// The handle is passed by value, so a caller may hand in e->handle itself, which is overwritten
// below. The owner's node is looked up by that value.
void TypedHandle_Release(TypedHandle handle) {
    HandleEntry* e = LiveEntry(handle);
    if (e == nullptr) return;
    if (e->owner != nullptr)
        if (PooledListHead* refs = ReferencesOf(e->owner))
            if (PooledListNode* node = PooledList::Find(refs, AsValue(handle)))
                PooledList::Unlink(refs, node);
    Unlink(e);
    Append(kTypedHandleCommonList, e);
    e->handle = kTypedHandleFree;
    e->object = nullptr;
    e->owner = nullptr;
}

void TypedHandle_FindByObject(TypedHandle* out, const void* object, uint32_t tag) {
    EnsureReady();
    *out = 0;
    // Tag 31 is allowed and searches the common list, where an untracked handle can be found by
    // its object; free entries there are passed over.
    if (tag > kTypedHandleCommonList) return;
    const HandleEntry* sentinel = &g_handleTable.lists[tag];
    for (const HandleEntry* e = sentinel->next; e != sentinel; e = e->next)
        if (e->object == object && e->handle != kTypedHandleFree) {
            *out = e->handle;
            return;
        }
}

void TypedHandle_FindInObject(TypedHandle* out, const goGameObject* object, uint32_t tag) {
    *out = 0;
    const PooledListHead* refs = object != nullptr ? ReferencesOf(object) : nullptr;
    if (refs == nullptr) return;
    for (const PooledListNode* n = refs->next; n != refs; n = n->next)
        if (TypedHandle_Tag(AsHandle(n->value)) == tag) {
            *out = AsHandle(n->value);
            return;
        }
}

void TypedHandle_FirstOfObject(TypedHandle* out, const goGameObject* object) {
    const PooledListHead* refs = object != nullptr ? ReferencesOf(object) : nullptr;
    *out = refs != nullptr && refs->next != refs ? AsHandle(refs->next->value) : 0;
}

int32_t TypedHandle_CollectOfTag(uint32_t tag, TypedHandle* out, int32_t capacity) {
    EnsureReady();
    if (tag == 0 || tag > kTypedHandleMaxTag) return 0;
    int32_t count = 0;
    const HandleEntry* sentinel = &g_handleTable.lists[tag];
    for (const HandleEntry* e = sentinel->next; e != sentinel && count < capacity; e = e->next)
        if (e->handle != kTypedHandleFree) out[count++] = e->handle;
    return count;
}

int32_t TypedHandle_CollectOfObject(const goGameObject* object, TypedHandle* out, int32_t capacity) {
    const PooledListHead* refs = object != nullptr ? ReferencesOf(object) : nullptr;
    if (refs == nullptr) return 0;
    int32_t count = 0;
    // Counting goes on past the capacity: six handles with room for four write four and answer 6,
    // so the caller can tell that some were left out.
    for (const PooledListNode* n = refs->next; n != refs; n = n->next, ++count)
        if (count < capacity) out[count] = AsHandle(n->value);
    return count;
}

bool TypedHandle_IsTracked(TypedHandle handle) {
    const HandleEntry* e = EntryAt(handle);
    if (e == nullptr) return false;
    const HandleEntry* sentinel = &g_handleTable.lists[TypedHandle_Tag(e->handle)];
    for (const HandleEntry* i = sentinel->next; i != sentinel; i = i->next)
        if (i == e) return true;
    return false;
}

void TypedHandle_Track(TypedHandle handle) {
    if (HandleEntry* e = EntryAt(handle)) {
        Unlink(e);
        Append(TypedHandle_Tag(e->handle), e);
    }
}

// The entry goes to the back, so those already in the common list are taken over first; until its
// turn a live handle resolves as before.
void TypedHandle_Untrack(TypedHandle handle) {
    if (HandleEntry* e = EntryAt(handle)) {
        Unlink(e);
        Append(kTypedHandleCommonList, e);
    }
}

namespace {
bool InList(const HandleEntry* sentinel, const HandleEntry* e) {
    for (const HandleEntry* i = sentinel->next; i != sentinel; i = i->next)
        if (i == e) return true;
    return false;
}
} // namespace

bool TypedHandle_Park(TypedHandle handle) {
    HandleEntry* e = LiveEntry(handle);
    // An untracked entry is in the common list and a parked one in the parked list, so both are
    // refused here.
    if (e == nullptr || !InList(&g_handleTable.lists[TypedHandle_Tag(handle)], e)) return false;
    Unlink(e);
    HandleEntry* sentinel = &g_handleTable.parked;
    e->prev = sentinel->prev;
    e->next = sentinel;
    sentinel->prev->next = e;
    sentinel->prev = e;
    return true;
}

bool TypedHandle_Unpark(TypedHandle handle) {
    HandleEntry* e = LiveEntry(handle);
    if (e == nullptr || !InList(&g_handleTable.parked, e)) return false;
    Unlink(e);
    Append(TypedHandle_Tag(handle), e);
    return true;
}

bool TypedHandle_IsParked(TypedHandle handle) {
    const HandleEntry* e = LiveEntry(handle);
    return e != nullptr && InList(&g_handleTable.parked, e);
}

void goGameObject_ReleaseHandles(goGameObject* object) {
    auto** head = reinterpret_cast<PooledListHead**>(&object->references);
    while (*head != nullptr && (*head)->next != *head) {
        PooledListNode* first = (*head)->next;
        const TypedHandle handle = AsHandle(first->value);
        // Release removes the node from the list of the entry's own owner. If that were another
        // object, this node would stay first and the loop would not end, so the owner is compared
        // too.
        if (LiveEntry(handle) != nullptr && LiveEntry(handle)->owner == object)
            TypedHandle_Release(handle); // unlinks the node
        else
            PooledList::Unlink(*head, first); // a handle that went stale
    }
    PooledList::Destroy(head);
}

// Resolving such a handle gives null even while it is live, since no object is stored;
// TypedHandle_GetOwner gives the game object.
void GameObject_MakeTypedHandle(TypedHandle* out, goGameObject* object) {
    TypedHandle_Create(out, object, nullptr, &s_objectRefType, false);
}

void TypedHandle_ReleaseObjectRefsOfPackage(const wadContext* package) {
    EnsureReady();
    if (package == nullptr || s_objectRefType == 0) return;
    HandleEntry* sentinel = &g_handleTable.lists[s_objectRefType];
    for (HandleEntry* e = sentinel->next; e != sentinel;) {
        HandleEntry* next = e->next; // the release unlinks e
        if (e->object == nullptr && e->owner != nullptr &&
            goGameObject_GetPackageContext(e->owner) == package)
            TypedHandle_Release(e->handle);
        e = next;
    }
}
