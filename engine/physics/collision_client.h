// CollisionClient: the collision component of a game object. It puts the shapes of its
// description (CollisionClientData) into one physics world, either as a body of its own
// (fixed scenery, keyframed to an animated node, or a trigger) or as the collidable of the
// object's rigid body client with the description's id. Made and entered by the collision
// context; updated once a frame by the collision server's jobs; read by gameplay through the
// queries below (any thread not overlapping the collision update and the world step).
//
//   CollisionClient* c = CollisionClient::Create(&data, object, heap);
//   c->AddToWorld();           // activation
//   c->Update();               // each frame, on a job
//   ContactCursor cursor{};
//   ContactReport reports[8];
//   while (uint32_t n = c->GetContacts(reports, &cursor)) ...
#pragma once

#include "engine/physics/collision_client_data.h"
#include "engine/physics/physicsworld.h"

#include "core/math/quat.h"
#include "gameobjects/go_client.h"

#include <atomic>
#include <cstdint>

struct HeapZone;

namespace physics {
class RigidBodyClient;
}

constexpr uint32_t kCollisionServerId = 4;

// Motion kinds: 1 << the library's motion type.
enum : uint32_t {
    kMotionKindFixed = 1,
    kMotionKindActive = 2,
    kMotionKindKeyframe = 4,
    kMotionKindActive2 = 8,
    kMotionKindTrigger = 16,
};
/// 2 → 1, 4 → 2, 8 → 3, 16 → 4, anything else 0.
uint8_t MotionKindToType(uint32_t kind);

// collisionState.
enum : uint8_t {
    kCollisionInWorld = 0x01,
    kCollisionChainVisible = 0x02,
    kCollisionAnimated = 0x04,
    kCollisionRefreshEveryUpdate = 0x08,
    kCollisionTriggerOptions = 0x70,
    kCollisionEnabled = 0x80,
};
// optionFlags.
enum : uint8_t {
    kCollisionTransformLocked = 0x01,
    kCollisionFirstUpdatePending = 0x02,
    kCollisionCoreSphereEnabled = 0x04,
    kCollisionHasRegisteredShapes = 0x08,
};

/// One contact point as seen from one client's side.
struct ContactReport {
    float point[4];
    float normal[4]; // from this client's side
    uint64_t reserved[2];
    float lastValue;
    float separation;
    float zero;
    uint32_t thisBody;
    uint32_t otherBody;
    uint8_t thisShape, otherShape;
    uint8_t thisSub, otherSub;
    uint8_t contactByte;
    uint8_t sideFlags; // bit 0: thisSub names a surface record; bit 1: otherSub does
};

/// Where a contact walk stands; all zero starts it.
struct ContactCursor {
    const physics::ContactCacheRecord* pair;
    uint32_t reported;
    bool done;
    void Reset() { *this = ContactCursor{}; }
};

struct ShapeVelocity {
    float linear[4];
    float angular[4];
};

/// A chained weapon's points, attached to the client whose damage spheres they widen.
struct CollisionPointSet {
    const float (*points)[4]; // x, y, z, radius
    class CollisionClient* owner;
    CollisionPointSet* previous;
    CollisionPointSet* next;
    int32_t count;
};

/// Current and previous damage spheres (body frame) with the body transforms they belong to.
struct DamageSphereRecord {
    Mat44 currentTransform;
    float boundingSphere[4];
    float (*currentSpheres)[4];
    float (*currentExtras)[4];
    uint64_t currentValid;
    Mat44 previousTransform;
    float previousBoundingSphere[4];
    float (*previousSpheres)[4];
    float (*previousExtras)[4];
    uint64_t previousValid;
};

class CollisionClient : public goClient, public physics::BodyOwner {
public:
    /// Null when the client cannot be allocated from `heap` (null: the current heap).
    static CollisionClient* Create(const CollisionClientData* data, goGameObject* owner, HeapZone* heap);
    CollisionClient(const CollisionClientData* data, goGameObject* owner, HeapZone* heap);
    /// Queues the deactivation of a bound rigid body that is still in its world; frees the
    /// per-shape block and the damage spheres. Never removes a body itself.
    ~CollisionClient() override;
    /// Frees through the heap the client came from.
    static void Destroy(CollisionClient* client);

    const CollisionClientData* Data() const { return static_cast<const CollisionClientData*>(data); }

    // World membership (the collision context's thread, not during the update jobs).
    /// False (logged once) when the body cannot be made: a full world, or a bound description
    /// whose rigid body client is missing.
    bool AddToWorld();
    void RemoveFromWorld();
    bool InWorld() const { return (collisionState & kCollisionInWorld) != 0; }
    /// Once a frame, on a job: follows the node, refreshes velocities and damage spheres.
    void Update();
    void UpdateStandalone(float dt, bool force);
    void MoveToNode(bool refreshShapes, float dt, bool teleport);
    void RefreshShapes(KnmCollidable* collidable, KnmRigidState* state, uint32_t count, bool masked);
    void RefreshShapesNow();

    physics::PhysicsWorldHandle GetWorld() const;
    KnmRigidState* State() const;
    /// Cache hints for the client's own lines an update reads (the object spans several lines).
    void Prefetch() const;
    /// A cache hint for the body state an update is about to read.
    void PrefetchState() const;
    KnmCollidable* GetWorldCollidable() const;
    int32_t BodyIndex() const { return bodyIndex; }

    /// Removes body `index` from the description's world.
    void RemoveBody(uint32_t index);
    /// The owner's rigid body client of the description's id, or null.
    physics::RigidBodyClient* FindRigidBody() const;
    /// The body of a bound description, made for its rigid body client; kInvalidBodyId when the
    /// world is full. Without categories its shapes touch nothing until the next refresh.
    uint32_t AddRigidBodyBody(physics::RigidBodyClient* rb, bool withCategories);

    // Settings.
    void MakeTrigger(uint64_t a, uint64_t b, bool option1, bool option2, bool option3);
    void SetShapeUserValue(uint32_t shape, uint32_t bits);
    uint32_t GetShapeCollidesWith(uint32_t shape) const;
    uint32_t GetShapeCategory(uint32_t shape) const;
    void SetGroupId0(int16_t v);
    void SetGroupId1(int16_t v);
    int16_t GetGroupId0() const;
    void SetCoreSphereEnabled(bool on);
    void SetTransformLocked(bool on);
    void SetCollisionEnabled(bool on);
    bool CollisionEnabled() const { return (collisionState & kCollisionEnabled) != 0; }
    void SetShapeRefreshed(uint32_t shape, bool on);
    bool IsShapeRefreshed(uint32_t shape) const { return ((shapeRefreshMask >> shape) & 1) != 0; }
    uint32_t GetMotionKind() const { return motionKind; }
    void SetMotionKind(uint32_t kind) override { motionKind = kind; }
    void MarkOutOfWorld() override;
    bool IsFixedKind() const { return motionKind == kMotionKindFixed; }
    void SetTableIndex(uint32_t index) { tableIndex = index; }
    uint32_t TableIndex() const { return tableIndex; }
    /// Clients of world 5: marks the shapes whose surface chains are all registered in the
    /// owner package's link dictionary (meshes always), then the has-registered-shapes flag.
    void ScanRegisteredShapes();
    bool IsShapeRegistered(uint32_t shape) const { return ((registeredShapeMask >> shape) & 1) != 0; }

    // Queries (valid in the world).
    Vec4 GetWorldPosition() const;
    /// Centre (local position, cell not applied) and radius of the collidable's box.
    Vec4 GetWorldCenter() const;
    void GetWorldAabb(Vec4* min, Vec4* max) const;
    Quat GetOrientation() const;
    Vec4 GetLinearVelocity() const;
    Vec4 GetAngularVelocity() const;
    Vec4 GetPointVelocity(Vec4 bodyPoint) const;
    Mat44* GetShapeWorldMatrix(Mat44* out, uint32_t shape) const;
    /// The sphere around a shape where its node puts it (the pose the body follows; no world
    /// needed): centre, radius in w. False for a shape the client does not have, or one with no
    /// bound of its own (meshes, compounds).
    bool GetShapeBoundingSphere(uint32_t shape, Vec4* out) const;
    /// World centre with the stored radius in w of the k-th damage shape.
    Vec4 GetDamageSphere(uint32_t k) const;
    bool IsDamageShape(uint32_t shape) const;
    bool IsDamageSphereTracked(uint32_t k) const;
    const ShapeVelocity& GetShapeVelocity(uint32_t shape) const { return shapeVelocities[shape]; }
    /// Up to 8 reports from where the cursor stands; 0 when the walk is done.
    uint32_t GetContacts(ContactReport out[8], ContactCursor* cursor) const;
    const uint8_t* GetContactSurface(const ContactReport& report) const;
    void UpdateShapeVelocities() { UpdateShapeVelocities(*State()); }
    void UpdateShapeVelocities(const KnmRigidState& state);
    void ClearShapeVelocities();
    void UpdateDamageSpheres(bool keepHistory, bool resetHistory);
    const DamageSphereRecord* DamageSpheres() const { return damageSpheres; }
    void AttachPointSet(CollisionPointSet* set);
    void DetachPointSet(CollisionPointSet* set);
    /// True only the first time for this client, so a reader of its package shapes says a
    /// fault in them once. Any thread.
    bool FirstShapeComplaint() const { return !shapeComplaint_.exchange(true, std::memory_order_relaxed); }

    // Fields, in the order of the record.
    void* attachedNode = nullptr;
    union {
        CollisionPointSet* pointSets;
        uint64_t registeredShapeMask;
    };
    uint64_t shapeRefreshMask = ~uint64_t{0};
    uint64_t triggerValueA = 0;
    uint64_t triggerValueB = 0;
    ShapeVelocity* shapeVelocities = nullptr;
    DamageSphereRecord* damageSpheres = nullptr;
    KnmShape* worldShapeArray = nullptr;
    int32_t bodyIndex = -1;
    uint32_t rigidBodyNode = 0;
    uint32_t lastUpdateFrame = 0;
    uint32_t tableIndex = 0xFFFFFFFF;
    int16_t groupId0 = -1, groupId1 = -1;
    uint32_t motionKind = 0;
    uint8_t collisionState = kCollisionEnabled; // svrClient has its own stateFlags
    uint8_t optionFlags = kCollisionCoreSphereEnabled;

private:
    bool AddStandaloneBody();
    void BuildWorldCollidable(KnmCollidable* out);
    void NodeWorldMatrix(Mat44* out) const;
    bool NodeEnabled() const;
    void MarkNodeOrientationFlags();
    bool AnimatedChain() const;
    void UpdateStateBitsFromShapes(KnmRigidState* state, const KnmCollidable& collidable);
    void AllocDamageSpheres(uint32_t count);
    uint64_t lastUpdateGeneration_ = 0; // transform generation of the last moving update
    bool shapeVelocitiesZero_ = true;   // every shape's velocities are zero
    mutable std::atomic<bool> shapeComplaint_{false};
};

/// The object's collision client in world 0 bound to rigid body `id`, or null.
CollisionClient* CollisionClient_FindOnObject(goGameObject* object, int32_t id);
/// Every shape of the client in its world collides with `layer`'s bits; a negative layer gives
/// each shape back the bits of its data.
void CollisionClient_SetShapeLayers(CollisionClient* client, int32_t layer);
/// The category of shape `shape` from the description's stored type: 0 sphere or core sphere,
/// 1 box, 2 cylinder, 3 capsule, 4 any other (also for a shape the client does not have).
uint32_t Collidable_GetShapeCategory(const CollisionClient* client, uint32_t shape);
/// The collision client that owns body `body` of `world`, or null (any thread the world's queries
/// allow).
CollisionClient* CollisionClient_OfBody(physics::PhysicsWorldHandle world, uint32_t body);
/// The surface kind (byte 8 of a surface record) of trigger shapes.
constexpr uint8_t kSurfaceKindTrigger = 15;
/// Whether one of the client's contacts lies on a shape of another kind than a trigger with a
/// normal steeper than 45 degrees (its y below cos 45°).
bool CollisionClient_HasSteepContact(const CollisionClient* client);
/// The library type of a collision client's first shape (0 sphere ... 6 core sphere); -1 for any
/// other client.
int32_t CollisionClient_ShapeKind(const goClient* client);
/// The flag word of shape `shape`'s surface record; 0 for a shape the client does not have and
/// for one that names its records per triangle.
uint32_t CollisionClient_ShapeSurfaceFlags(const CollisionClient* client, int32_t shape);
/// The world centre (radius in w) of the object's first collision client that is in its world;
/// false when none is.
bool CollisionClient_ObjectCenter(const goGameObject* object, Vec4* out);
/// Whether the object or an attachment ancestor has the animated-transform flag.
bool goGameObject_IsAnimatedChain(const goGameObject* object);
/// The world matrix of skeleton node `node` of the object (the cache when current, else
/// computed); the object's own transform when it has no skeleton or no such node.
void goGameObject_GetNodeWorldMatrix(const goGameObject* object, int32_t node, Mat44* out);
/// Installs the registration scan as the package layer's linked-shape hook.
void CollisionClient_InstallPackageHooks();
/// The state's category and collides-with bits become the OR over the collidable's shapes.
void KnmRigidState_SetBitsFromShapes(KnmRigidState* state, const KnmCollidable& collidable);
/// Rebuilds world shape `shape` from its description with scales (sx, sy, sz).
void KnmShape_ScaleFrom(KnmShape* shape, const KnmShape& description, float sx, float sy, float sz);
