// physics::RigidBodyClient: the component that makes a part of a game object a simulated body in
// world 0, from a tPhysicsRigidBody record. It owns no shapes: its collidable is that of the
// object's collision client with the same rigid body id, which makes (or shares) the body. While
// in the world the physics server runs PreStep before each step and takes GetJointWrite after it.
// Game thread, except PreStep and GetJointWrite (one client per job).
//
//   RigidBodyClient* rb = RigidBodyClient::Create(&parm, object);
//   rb->Activate();                            // the collision client of the same id must exist
//   rb->AddOrMergeForce(push, true, false);    // a force over its duration
#pragma once

#include "engine/physics/collision_client.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/typed_handle.h"
#include "resources/dc/dc_client.h"

#include <cstdint>

class goSoldier;

namespace physics {

constexpr uint8_t kPhysicsServerId = 15;
constexpr uint8_t kRigidBodySubKind = 2;
constexpr uint8_t kStartAsleep = 1;

// clientFlags.
enum : uint8_t {
    kBodyInWorld = 0x01,
    kBodyWritesNode = 0x02,
    kBodyHeld = 0x04,
    kBodySleepAllowed = 0x08,
    kBodyKeyframed = 0x10,
    kBodyAnimationDriven = 0x20,
    kBodySimulateWhileDriven = 0x40,
    kBodyLockRotationX = 0x80,
};
// motionFlags.
enum : uint8_t {
    kBodyLockRotationY = 0x01,
    kBodyLockRotationZ = 0x02,
    kBodyAltActive = 0x04,
    kBodyExtraGravity = 0x08,
    kBodyCollisionDrivenMotion = 0x10,
    kBodyEnterAllowed = 0x20,
    kBodyWakePending = 0x40,
    kBodyLimitOnCreatureContact = 0x80,
};
// runtimeFlags.
enum : uint8_t {
    kBodyFollowingAnimation = 0x01,
    kBodyOutOfWorld = 0x02,
    kBodyStartVelocityOverride = 0x04,
};

/// A force applied over time: duration > 0 counts down, < 0 never ends, 0 acts once.
struct PendingForce {
    float vector[4];
    float point[4];
    float duration;
    int32_t id; // -1: free
    uint8_t pointIsLocal;
    uint8_t vectorIsLocal;

    void Reset() { *this = PendingForce{{0, 0, 0, 0}, {0, 0, 0, 0}, 0.0f, -1, 0, 0}; }
    bool IsUsed() const { return id >= 0; }
};

/// What a body writes into its skeleton after a step.
struct JointWrite {
    Mat44 matrix;
    goGameObject* object;
    int32_t joint;
    bool valid;
};

class RigidBodyClient : public dc::Client<dc::tPhysicsRigidBody> {
public:
    /// Null when it cannot be allocated.
    static RigidBodyClient* Create(const ClientParmBase* parm, goGameObject* owner);
    static void Destroy(RigidBodyClient* client);
    RigidBodyClient(const ClientParmBase* parm, goGameObject* owner);
    ~RigidBodyClient() override;

    /// Into world 0 through the collision client of the same id. False (logged once) when entry
    /// is not allowed, the object has no such collision client or the world refused the body.
    bool Activate();
    void OnAddedToWorld(uint32_t body);
    void Deactivate();
    void BuildBodyDescription(KnmRigidBody* body, KnmRigidState* state) const;
    uint32_t ComputeMotionKind(const KnmRigidState* state) const;
    void SyncMotionType();
    void SyncIfCollisionDriven();
    void PreStep(float dt, bool fresh);
    /// The pre-step of an animation-driven body: keyframed towards its node while the animation
    /// drives it, handed back to the simulation when it stops. True while it follows.
    bool FollowAnimation(float dt, bool fresh);
    /// Whether `object`'s animation (updated in `frame`) or a creature it hangs from drives it;
    /// `finished` when that animation has played to its end.
    static bool IsAnimationDriving(goGameObject* object, uint32_t frame, bool* finished);
    /// The owner's animation has the followed node's "%d._duration" channel at exactly 0 (the
    /// held node, else the body's own).
    bool IsReleasedByAnimation() const;
    void ApplyPendingForces(float dt);
    bool AddOrMergeForce(const PendingForce& force, bool addDurations, bool addVectors);
    bool RemoveForce(int32_t id);
    void ClearForces();
    void ApplyForceAtPoint(Vec4 force, Vec4 worldPoint);
    void ApplyForceAtLocalPoint(Vec4 force, Vec4 bodyPoint);
    void ApplyGravity(float dt);
    /// Limits the body's velocity first when it strikes a creature (limitOnCreatureContact).
    void GetJointWrite(JointWrite* out);
    /// A body hitting a creature keeps its change of velocity within 5, its speed within 7.5
    /// and its spin within 1, and leaves a push on the soldier of its own object.
    void LimitOnCreatureContact();

    void SetHeld(bool held);
    void SetKeyframed(bool on);
    void SetAltActive(bool on);
    void SetEnterAllowed(bool on);
    void SetCollisionDrivenMotion(bool on);
    void SetExtraGravity(bool on);
    /// Stored; resynced while the animation drives the body (SetAnimationDriven first lets go).
    void SetSimulateWhileDriven(bool on);
    void SetAnimationDriven(bool on);
    /// False also resyncs the motion type.
    void SetOutOfWorld(bool on);
    void SetLockRotationX(bool on);
    void SetLockRotationY(bool on);
    void SetLockRotationZ(bool on);
    /// In the world also the state's may-sleep bit; false wakes the body.
    void SetSleepAllowed(bool on);
    /// In the world: awake, count 0. Out of it: woken as it enters.
    void ClearSleep();
    /// The linear velocity a body entering the world starts with.
    void SetStartVelocity(Vec4 velocity);
    void SetHeldTransform(int32_t node, const Mat44& matrix);

    // The body's records in world 0: the client must be in the world.
    Vec4 GetWorldPosition() const;
    /// Local position from the translation (the cell kept), orientation from the rotation.
    void SetWorldMatrix(const Mat44& matrix);
    void SetPosition(Vec4 local);
    Quat GetOrientation() const;
    void SetOrientation(Quat q);
    Vec4 GetLinearVelocity() const;
    void SetLinearVelocity(Vec4 velocity);
    Vec4 GetAngularVelocity() const;
    void SetAngularVelocity(Vec4 velocity);
    /// Linear velocity + angular velocity × (point − world position).
    Vec4 GetPointVelocity(Vec4 worldPoint) const;
    /// Linear velocity += impulse / mass; nothing without mass.
    void ApplyImpulse(Vec4 impulse);
    float GetMass() const;
    void SetMass(float mass);
    float GetFriction() const;
    void SetFriction(float friction);
    float GetRestitution() const;
    void SetRestitution(float restitution);
    float GetLinearDamping() const;
    void SetLinearDamping(float damping);
    float GetAngularDamping() const;
    void SetAngularDamping(float damping);
    bool IsSleeping() const;
    bool InWorld() const { return (clientFlags & kBodyInWorld) != 0; }
    CollisionClient* FindCollisionClient() const;
    KnmRigidState* State() const;
    KnmRigidBody* Body() const;
    uint8_t AxisLockWord() const;
    Mat44 GetWorldMatrix() const;

    PendingForce pendingForces[4];
    void (*onEnterWorld)(RigidBodyClient*, void*, int) = nullptr;
    void* onEnterWorldUser = nullptr;
    void (*onLeaveWorld)(RigidBodyClient*, void*) = nullptr;
    void* onLeaveWorldUser = nullptr;
    Mat44 heldTransform = Mat44_Identity();
    KnmFloat3 savedLinearVelocity = {0, 0, 0};
    float nodeScale = 1.0f;
    int32_t bodyIndex = -1;
    int32_t rigidBodyId = -1;
    int32_t heldNodeIndex = -1;
    uint8_t clientFlags = kBodyWritesNode | kBodySleepAllowed | kBodyAnimationDriven;
    uint8_t motionFlags =
        kBodyExtraGravity | kBodyCollisionDrivenMotion | kBodyEnterAllowed | kBodyLimitOnCreatureContact;
    uint8_t runtimeFlags = 0;
    uint8_t stateLevel = 0;

private:
    void NodeWorldMatrix(Mat44* out) const;
    // SyncMotionType in the world, with the collision client already looked up.
    void SyncMotionTypeWith(const CollisionClient* c);

    // The followed node's channel hash, kept as the node is set (made and held).
    uint32_t releaseChannelHash = 0;
};

/// The rigid body client a client stands for, or null.
RigidBodyClient* RigidBodyClient_Of(goClient* client);
/// The object's rigid body client driving node `id`, or null.
RigidBodyClient* RigidBodyClient_FindOnObject(goGameObject* object, int32_t id);
/// The first creature handle of the object's reference list, or 0.
TypedHandle FindFirstSoldierHandle(const goGameObject* object);
/// The soldier a creature handle names while its table entry still holds it, else null.
goSoldier* ResolveSoldierHandle(TypedHandle handle);
/// The soldier of the object's first creature handle; null when that handle is stale, even
/// when later ones are not.
goSoldier* ResolveFirstSoldierHandle(const goGameObject* object);
/// 32-bit FNV-1 (multiply, then exclusive-or) over the bytes of `text`.
uint32_t Fnv1Hash32(const char* text);
/// The hash of the animation channel "%d._duration" that hands node `node` to simulation.
uint32_t DurationChannelHash(int32_t node);
/// Answers the game objects' body-flag and held hooks with real bodies. Start-up.
void RigidBodyClient_InstallObjectHooks();

} // namespace physics
