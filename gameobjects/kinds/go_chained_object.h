// Chains and ropes hanging in the world. A script registers an object as a chain point (the
// object, the joint the chain hangs from, its length and the radius within which it comes
// alive); while the player stands within the radius one of eight pooled goChainedObject
// controllers (kind 8) is bound to it, lays out a chain of links on the ledge and steps it
// every frame; the player can grab and climb it. The links are drawn with the model of one
// shared "goDropChainLink" object. Main thread.
//
//   ChainedObject_Register(GameObjectId_Of(beam), StringHash64NoCase("JOChain1"), 4.5f, 200.0f);
//   ChainedObjects_Update();                       // once a frame
//   ChainedObject_DropByObject(beam, true);        // falls as a straight line
#pragma once

#include "gameobjects/chain/chain_simulation.h"
#include "gameobjects/go_class_pool.h"
#include "gameobjects/go_controller.h"

#include <cstdint>

class wadContext;

constexpr int32_t kChainRegistryCapacity = 64;
/// Links a chained object lays out at most.
constexpr int32_t kChainObjectMaxLinks = 100;
constexpr int32_t kChainSlotCount = 8;
constexpr float kChainDefaultRadius = 200.0f;
constexpr float kChainDefaultRadiusSquared = kChainDefaultRadius * kChainDefaultRadius;
/// Links per metre and the half link added before truncation: (L + 0.5) / 0.13.
constexpr float kChainLinksPerMetre = 7.692308f;
constexpr float kChainLinkOffset = 3.846154f;
/// The spacing of a straightened chain.
constexpr float kChainStraightSpacing = 0.1248f;
/// Frames the shared link object waits unused before it is released (released on the next).
constexpr int32_t kChainLinkObjectIdleFrames = 3;
/// Hand-grip flags: the player's left and right hand hold the chain.
constexpr uint32_t kChainGripLeft = 0x1;
constexpr uint32_t kChainGripRight = 0x2;
/// Package flag bit 3: the chains of the package's objects are not updated.
constexpr uint32_t kWadFlagChainsStopped = 0x8;

/// The registered chain points: parallel arrays, packed from 0 (removing an entry moves the
/// last one into its place).
struct ChainRegistry {
    uint64_t joint[kChainRegistryCapacity];
    uint64_t object[kChainRegistryCapacity];
    Vec4 position[kChainRegistryCapacity];
    float length[kChainRegistryCapacity];
    float radiusSquared[kChainRegistryCapacity];
    uint8_t active[kChainRegistryCapacity];
    uint8_t dropped[kChainRegistryCapacity];
    uint8_t dropPending[kChainRegistryCapacity];
    uint8_t dropStraight[kChainRegistryCapacity];
    int32_t count;
    int32_t capacity;
};
ChainRegistry& ChainRegistry_Get();
/// Zeroed, capacity 64.
void ChainRegistry_Reset();

/// A hand's (or the pelvis's) hold on the chain.
struct ChainGrip {
    uint64_t words[2];
    int32_t nearestLink; // -1: none
    int32_t handPoint;   // the output point the hand holds
    int32_t spare;
    float blendTime;
    float handHeight;
};

/// Two sources serve chained objects. The static pool of eight (built at start-up) serves every
/// bind of the chain points (goChainedObject_TryAttach, the registry's update): at most eight
/// are bound at once. The "goChainedObject" data kind's pools hold the blocks packages reserve in
/// their heaps (made and destroyed with the heap); new (package) goChainedObject takes one, for a
/// chained object a package keeps beside the eight (nothing on main asks for one yet).
class goChainedObject : public goGameObjectController, public goPooledClass<goChainedObject> {
public:
    static inline NamedPoolType* s_kind = nullptr;

    /// A free slot: its chain empty, its fields reset.
    goChainedObject();
    ~goChainedObject() override;

    /// Binds the slot to the object and sets the chain up hanging from the joint.
    void Attach(goGameObject* object, uint64_t jointHash, float length, float radiusSquared);
    /// Lets the object go, gives the link object back, removes the draw callback, resets.
    void Detach();
    void Reset();

    /// The per-frame update of a bound slot: the player's grip and climb, kicks, the step.
    void UpdateSlot();
    bool IsCulled() const;
    /// Pulls the links nearest to the player's hands and pelvis toward them.
    void SetGripPoints(bool descending);
    /// Pulls the link nearest to the point toward it horizontally (never the top six).
    void PullLinkToward(Vec4 point, ChainGrip* grip);
    /// Where a hand (0 left, 1 right) reaches for on the chain.
    void HandTarget(Vec4* out, int32_t hand);
    void SetHandTarget(struct goHandTarget* records, int32_t hand, bool enable);
    void SetHandTargets(goGameObject* player, bool suppress);
    /// The odd output point nearest to the point; -1 with fewer than two points.
    int32_t NearestHandPoint(Vec4 point) const;
    void SetPlayerCollider(bool on);
    void ResetGrips();
    /// The chain falls from its hang joint; straight: as a vertical line first.
    void Drop(bool straight);
    void Straighten();
    /// The links start coiled on the ledge at the anchor.
    void LayCoil();

    // goGameObjectController
    /// The object leaves the registry.
    void OnGameObjectDestroyed() override;

    ChainSimulation chain;
    goGameObject* linkObject = nullptr;
    Vec4 anchor;
    Vec4 swingDirection;
    Vec4 coilBox; // centre and final radius of the coil
    float endHeight = 0;
    ChainGrip leftGrip, rightGrip, pelvisGrip;
    float kickTimer = 0;
    float radiusSquared = kChainDefaultRadiusSquared;
    int32_t freeFrames = 0;
    int16_t leftHandJoint = -1;
    int16_t rightHandJoint = -1;
    int16_t pelvisJoint = -1;
    int16_t soundJoint = -1;
    uint8_t playerColliderSet = 0;
    uint8_t attached = 0;
    uint8_t gripping = 0;
    uint8_t dropped = 0;
    uint8_t coiled = 0;

private:
    void AddPlayerCollider();
};

/// The pool of eight slots: built by the start-up table, destroyed at exit.
void goChainedObjects_Construct();
void goChainedObjects_Destroy();
/// The chained object bound to the object (its controller when of kind 8), or null; null for a
/// null object.
goChainedObject* goGameObject_GetKind8Client(goGameObject* object);
/// A slot (0-7); null before the pool is built.
goChainedObject* goChainedObject_Slot(int32_t index);
/// Slots bound now.
int32_t goChainedObject_ActiveCount();

/// The registration of a script: the radius defaults to 200. Refused (logged) when the length
/// is not finite and above 0, the radius is not finite, the id names a sub-object or nothing,
/// or 64 chains are registered; an object registered already keeps its values.
bool ChainedObject_Register(uint64_t id, uint64_t jointHash, float length, float radius);
/// Removes the object's entry (detaching its chain); false when it has none.
bool ChainedObject_Unregister(goGameObject* object);
/// Removes every entry whose object belongs to the package (its unloading).
void ChainedObject_UnregisterForContext(wadContext* package);
/// Drops the object's chain now, or when it next becomes active.
void ChainedObject_DropByObject(goGameObject* object, bool straight);
/// Detaches the chain bound to the object; false (and the count unchanged) when none is.
bool ChainedObject_DetachObject(goGameObject* object);

/// Binds a free slot when the object has no controller: counts it, attaches (the radius
/// squared) and drops it straight when asked. False when no slot is free or the object has a
/// controller.
bool goChainedObject_TryAttach(goGameObject* object, uint64_t jointHash, float length, float radius,
                               bool straight);

/// The frame's step: the registry pass, the shared link object's idle release and, while any
/// slot is bound, the bound slots' updates. The hand-grip flags are the frame's latch
/// (ChainedObjects_SetGripFlags).
void ChainedObjects_Update();
/// Binds and unbinds slots by the player's horizontal distance to each entry (at most 8).
void ChainedObjects_UpdateRegistry();
/// The shared link object, unused for more than three frames, is released.
void ChainedObjects_ReleaseIdleLinkObject();
/// Whether any slot is bound.
bool ChainedObjects_InUse();
/// Every bound slot's update, in slot order.
void ChainedObjects_UpdateSlots();
/// The frame's hand-grip flags (bit 0 left, bit 1 right), latched from the player's
/// "grab left" / "grab right" animation events.
void ChainedObjects_SetGripFlags(uint32_t flags);
uint32_t ChainedObjects_GripFlags();

/// The shared "goDropChainLink" object, its reference count and idle frames.
goGameObject* ChainLinkObject_Get();
int32_t ChainLinkObject_References();

/// The draw callback each attached slot gives the renderer (context: the slot).
void goChainedObject_DrawCallback(void* renderContext, void* slot);
/// The procedural animation's hand-target callback (context: the slot); a null slot gives
/// (0, 0, 0, 1).
void goChainedObject_HandTargetCallback(Vec4* out, int32_t hand, void* slot);
