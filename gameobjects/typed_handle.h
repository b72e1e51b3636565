// Typed handles: 64-bit names of run-time objects that are not game objects (creatures,
// controllers, running scripts ...). A holder keeps the handle and resolves it through one
// global table each time; once the object is released, or an untracked (weak) handle's entry is
// taken by a newer handle, the handle resolves to null. Bits 0-31 serial (never 0), 32-58 slot,
// 59-63 the class's tag (1-30; 31 marks a free entry). Main thread only.
//
//   static uint32_t s_monitorType = 0;           // the class's tag, given on first use
//   TypedHandle h = 0;
//   TypedHandle_CreateTracked(&h, ownerObject, monitor, &s_monitorType);
//   auto* m = static_cast<EffectMonitor*>(TypedHandle_Resolve(h)); // null once released
#pragma once

#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;

using TypedHandle = uint64_t;

constexpr int32_t kTypedHandleTableSize = 4096;
constexpr uint32_t kTypedHandleMaxTag = 30;
constexpr uint32_t kTypedHandleCommonList = 31;
constexpr TypedHandle kTypedHandleFree = 0xF800000000000000ull;

inline uint32_t TypedHandle_Serial(TypedHandle h) {
    return uint32_t(h);
}
inline uint32_t TypedHandle_Slot(TypedHandle h) {
    return uint32_t(h >> 32) & 0x7FFFFFFu;
}
inline uint32_t TypedHandle_Tag(TypedHandle h) {
    return uint32_t(h >> 59);
}

/// Every entry free and in the common list in table order; both counters 0. Game initialisation
/// runs it; the table also sets itself up on first use, which only tests rely on.
void TypedHandle_ResetTable();

struct TypedHandleTableState {
    bool ready;
    int32_t freeInCommonList; // free entries reached walking the common list
    bool commonListClosed;    // the walk came back to its start
    uint32_t typeCounter;
    uint32_t serialCounter;
};
/// The table as a check sees it; nothing is set up by asking.
TypedHandleTableState TypedHandle_TableState();

/// Takes the entry that has stood longest in the common list. Tracked: the entry moves to its
/// tag's list and stays until released; untracked: to the back of the common list, where a later
/// creation may take it over. With an owner the handle joins the owner's reference list. Writes
/// 0 (and logs) when no entry is left or the class would need a 31st tag.
void TypedHandle_Create(TypedHandle* out, goGameObject* owner, void* object, uint32_t* classType,
                        bool untracked);
inline void TypedHandle_CreateTracked(TypedHandle* out, goGameObject* owner, void* object,
                                      uint32_t* classType) {
    TypedHandle_Create(out, owner, object, classType, false);
}
/// A handle of the creature class (untracked unless asked otherwise).
void TypedHandle_CreateCreature(TypedHandle* out, goGameObject* owner, void* creature, bool untracked = true);
/// The creature class's tag; 0 before the first creature handle.
uint32_t TypedHandle_CreatureTag();

/// A game object's typed handle: a tracked handle of the game-object reference class with the
/// object as owner and no object of its own; released with its owner's package.
void GameObject_MakeTypedHandle(TypedHandle* out, goGameObject* object);
/// Releases every object reference whose owner lives in a context of the package.
void TypedHandle_ReleaseObjectRefsOfPackage(const wadContext* package);

/// The object named by the handle, or null when the handle is stale.
void* TypedHandle_Resolve(TypedHandle handle);
/// The soldier of a live creature handle; null for a stale handle or one of another class.
goSoldier* TypedHandle_GetSoldier(TypedHandle handle);
/// The owner stored with a live handle, or null.
goGameObject* TypedHandle_GetOwner(TypedHandle handle);
/// Frees the entry (and the owner's list node); a stale handle does nothing.
void TypedHandle_Release(TypedHandle handle);

/// The first tracked handle of the tag whose object is the given one; 0 when none.
void TypedHandle_FindByObject(TypedHandle* out, const void* object, uint32_t tag);
/// The first handle of the object's reference list with the tag; 0 when none.
void TypedHandle_FindInObject(TypedHandle* out, const goGameObject* object, uint32_t tag);
/// The first handle of the object's reference list; 0 when none.
void TypedHandle_FirstOfObject(TypedHandle* out, const goGameObject* object);

/// Writes up to `capacity` live handles of the tag's list, in list order; answers how many it
/// wrote. A pass that may release handles walks such a copy.
int32_t TypedHandle_CollectOfTag(uint32_t tag, TypedHandle* out, int32_t capacity);

/// Writes up to `capacity` handles of the object's reference list, in list order; answers how
/// many the list holds (more than written when it did not fit).
int32_t TypedHandle_CollectOfObject(const goGameObject* object, TypedHandle* out, int32_t capacity);

/// Whether the entry at the handle's slot is in the list of its own handle's tag.
bool TypedHandle_IsTracked(TypedHandle handle);
/// Moves the slot's entry to the list of its tag, or back to the common list.
void TypedHandle_Track(TypedHandle handle);
void TypedHandle_Untrack(TypedHandle handle);
/// A creature being built between spawn slices: a live handle whose entry is in its tag's list
/// moves to the parked list (walks of the tag no longer see it; it still resolves); true when it
/// moved. Unpark appends a parked entry to its tag's list again; false when it was not parked.
bool TypedHandle_Park(TypedHandle handle);
bool TypedHandle_Unpark(TypedHandle handle);
/// Whether the handle's entry is in the parked list.
bool TypedHandle_IsParked(TypedHandle handle);

/// Releases every handle of the object's reference list and frees the list.
void goGameObject_ReleaseHandles(goGameObject* object);
