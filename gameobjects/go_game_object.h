// The game object: a placed thing that owns the component clients of every engine module (one
// list per client type), an optional controller, an optional skeleton and child objects. It is
// itself a client of the game-object server (type 1) and sits in its parent's list 0 like any
// other component. Construction, reset, destruction and the tree walks take no locks (main
// thread, or the loader's fiber); world matrices may be read from any thread; the frame block
// has its own spin lock.
//
//   goInstanceRecord record = ...;                     // built by the object's context
//   auto* object = new goGameObject(asParm(&record), parent, context);
//   object->Reset(true, true);                         // respawn
//   delete object;                                     // children keep their world placement
#pragma once

#include "gameobjects/go_client.h"
#include "gameobjects/go_client_lists.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"

#include <cstdint>

class svrContextBase;
class goGameObjectController;
class goSoldier;
struct anmSkeleton;
struct goLodGroup;
struct bhvrEvent;

// Object flags (copied from the instance record, completed at construction).
constexpr uint32_t kGoFlagAllTypesEnabled = 1u << 0;
constexpr uint32_t kGoFlagFixedToParent = 1u << 3;
constexpr uint32_t kGoFlagScaledTime = 1u << 4;
constexpr uint32_t kGoFlagSaveExcluded = 1u << 10; // never saved (go_save_marks.h)
constexpr uint32_t kGoFlagMapTree = 1u << 11;      // an object tree shown in the map scene
constexpr uint32_t kGoFlagSpecial12 = 1u << 12;
constexpr uint32_t kGoFlagSpecial13 = 1u << 13;
constexpr uint32_t kGoFlagIdPathIsGuidPath = 1u << 19;
constexpr uint32_t kGoFlagOwnTime = 1u << 30;
constexpr uint32_t kGoFlagClears26 = 1u << 31;
/// Bits a child takes from its parent at construction: 6, 7, 14, 20, 26, 27.
constexpr uint32_t kGoFlagsInherited =
    (1u << 6) | (1u << 7) | (1u << 14) | (1u << 20) | (1u << 26) | (1u << 27);

// State word.
constexpr uint32_t kGoStateRegistered = 1u << 0;
constexpr uint32_t kGoStateSpawnArray = 1u << 3;
constexpr uint32_t kGoStateMayMove = 1u << 5;
constexpr uint32_t kGoStateFrozen = 1u << 6;
constexpr uint32_t kGoStateNoIdPath = 1u << 7;
constexpr int32_t kGoStateEnabledShift = 10; // bit 10 + n: client type n enabled

// Group word.
constexpr uint32_t kGoGroupSpawnPool = 1u << 9;
constexpr uint32_t kGoGroupFreeInPool = 1u << 10;
constexpr uint32_t kGoGroupShownByUi = 1u << 11;
/// Hidden on its own account: a show of the object hides it (the state word holds the client
/// mask in these bits, so the flag lives here).
constexpr uint32_t kGoGroupOwnHidden = 1u << 22;

/// The 21-bit default enabled mask of client types for a flag word.
uint32_t goGameObject_DefaultEnabledMask(uint32_t flags);

/// The object's own event handler, called after its behaviour clients.
using goEventCallback = void (*)(goGameObject* object, const bhvrEvent& event, void* context);

class alignas(16) goGameObject : public goAttachmentClient {
public:
    /// record: an instance record (sub-kind 2) or a template record; parent: null or the object
    /// it is made under; context: the goServerContext making it (its skeleton pool).
    goGameObject(const svrClientParm* record, goGameObject* parent, svrContextBase* context);
    /// Children keep their world placement; the controller is told and unbound.
    ~goGameObject() override;

    /// Fresh heap blocks start zeroed: construction keeps state bit 3 of the block it is built in.
    static void* operator new(size_t size);
    static void operator delete(void* block);
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}

    // goClient
    /// The bound controller's class when it gives one, else "GameObject".
    const LuaClassDesc* GetType() override;
    /// With record flag bit 19 (not for templates) the GUID path, else the GUID path and own id.
    void GetIdPath(GuidList* out) override;

    /// The stored id path, else the owner's path and the ids the record's registered record
    /// lists; unchanged with state bit 7. Appends to `out`.
    void GetGuidPath(GuidList* out) const;
    /// The id path as text, GUIDs joined by '.', cut to `size` - 1 characters.
    void GetIdPathString(char* text, size_t size);
    /// Local = the instance record's placement (identity for other records), then marked.
    void ResetTransformFromRecord();
    /// Respawn: controller, transform, models, skeleton and animation, overrides, script and
    /// behaviour clients; children too when recursive.
    void Reset(bool full, bool recursive);
    /// Leaves the parent: a visible attach chain keeps the world placement.
    void DetachFromParent();
    /// Detaches, then follows a copy of the node.
    void ReattachTo(const goTransformNode& node);
    /// With bake (bit 1): every child node is reset (twice each): unlinked, without a parent,
    /// its node matrix the identity; a list still left is baked to world. Else nothing.
    void DetachChildren(uint32_t bake);
    void ReleaseReferences();
    bool IsDescendantOf(const goGameObject* ancestor) const;
    const char* GetControllerKindName() const;
    /// The model root's world matrix: the skeleton's root offset times the object's world.
    void GetModelWorldMatrix(Mat44* out, bool main);
    /// The instance record's name, "" for other records.
    const char* GetName() const;
    /// The first object among the children and, under each child, its own children (two levels,
    /// client-list order, each child before its children) whose record's name hash is the hash;
    /// null when none.
    goGameObject* FindChildByName(uint64_t nameHash);
    /// The transform parent object, or null.
    goGameObject* Parent() const { return transform.node.parent; }
    goClient* FirstClient(int32_t clientType) const {
        return clientType >= 1 && clientType <= kGoClientListCount ? clientLists[clientType - 1] : nullptr;
    }
    /// Clears the frame block under its lock.
    void ClearFrameBlock();
    /// The creature of the first creature handle in the reference list; null when there is
    /// none or it is stale.
    goSoldier* GetLinkedCreature() const;

    goClientLists clientLists;
    int16_t subObjectCount;
    goClient** subObjects;
    goGameObjectController* controller;
    void* references; // typed handles of the object's script objects
    goTransformNode* childNodes;
    anmSkeleton* skeleton;
    uint32_t* idPath; // {count, count GUIDs}
    goEventCallback eventCallback;
    void* eventContext;
    goLodGroup* lodGroup;
    int32_t lodEntry;
    uint16_t factors[2]; // half floats; the first is the fade
    uint16_t smallWord;
    float timeScale;
    uint32_t flags;
    uint32_t timeGroup;
    uint32_t state;
    uint32_t groupWord;
    int16_t poolId;
    int32_t slotIndex;
    uint32_t saveWordA; // save marks, go_save_marks.h
    uint32_t saveWordB;
    sysSpinLock frameBlockLock;
    void* frameBlock;
    uint64_t frameBlockFrame;

private:
    void FillFromRecord(svrContextBase* context);
};

/// Recomputes state bit 5 from flag bit 3 and the parent; a change reaches every child.
void goGameObject_RefreshInheritedState(goGameObject* object);
/// A static object (bit 5 clear) computes its world matrix once and is frozen; so are its
/// children, recursively. Movable objects and their children are left alone.
void goGameObject_MarkStatic(goGameObject* object);
void goGameObject_MarkStaticOne(goGameObject* object);
/// The client's frame time: its object's time scale times those of the ancestors it follows,
/// times the frame step of the last one's time group.
// GetObjectTimeScale: this, asked of a creature's object.
float goGameObject_GetDeltaTime(const goClient* client);
/// What a creature's object inherits: when the object itself inherits (flag bit 4), the product
/// of its ancestors' local time scales walking up from the parent while each ancestor inherits
/// and keeps bit 30 clear; `group` gets the time group of the last one multiplied (the object's
/// own otherwise). Unlike `goGameObject_GetDeltaTime`, the object's own bit 30 does not stop it.
float goGameObject_InheritedTimeScale(const goGameObject* object, uint32_t* group);
/// Every joint of the object's skeleton and of its descendants' shown again (null: nothing).
void goGameObject_ResetSkeletonVisibility(goGameObject* object);
/// Group word marks on an object and all its descendants.
void goGameObject_SetGroupBits(goGameObject* object, uint32_t bits, bool on);
/// The attach step of construction: the parent link and joint from the records, the client
/// list, the inherited state, the joint space of the local matrix, static marking.
void goServer_AttachToParent(goGameObject* object, goGameObject* parent);

/// Hangs the object's node on the host, at a joint of its skeleton (-1: the host itself), and
/// refreshes the inherited state; the object then follows the host. `local` is its matrix in
/// that joint's space (null keeps its world placement). The object leaves any earlier parent and
/// owner but joins no client list of the host: a host that is destroyed or recycled bakes it to
/// the world instead of taking it along. A null host detaches it (world kept). False, nothing
/// changed, for a joint the host's skeleton lacks or a host that hangs on the object.
bool goGameObject_HangOn(goGameObject* object, goGameObject* host, int32_t joint, const Mat44* local);

/// Whether the attach chain shows the object: false when a parent up the chain has a hidden
/// skeleton, or the object or a parent hangs from a joint whose visibility lacks a bit of 0x43;
/// a parent without a skeleton hides nothing. Any thread (reads only).
bool goGameObject_IsAttachChainVisible(const goGameObject* object);

/// Sets (Show) or clears (Hide) the own-visible bit of the skeleton's root joint and carries the
/// visibility down from it and from joint 0; showing a hidden root first makes the world cache
/// stale. An object without a skeleton is left alone.
void goGameObject_ShowSkeleton(goGameObject* object);
void goGameObject_HideSkeleton(goGameObject* object);

/// Objects whose flags have bit 12 or 13 set, newest first (the special-object list).
int32_t goGameObject_SpecialCount();
/// Calls fn for each special object until it answers false.
void goGameObject_ForEachSpecial(bool (*fn)(goGameObject* object, void* user), void* user);

/// GameObjectId_Of, inline for the hits of scripts, each of which records its source's id: 0 for
/// none or an object not registered.
inline uint64_t GameObject_IdOf(const goGameObject* object) {
    if (object == nullptr || (object->state & kGoStateRegistered) == 0) return 0;
    return GameObjectId_Pack(static_cast<uint16_t>(object->poolId), (object->state & kGoStateSpawnArray) != 0,
                             static_cast<uint32_t>(object->slotIndex));
}
