/*
 * Binds a node of a game object to a body in the physics world, feeding animation and forces into
 * the body and handing the simulated matrix back to the node. Activate obtains the body through
 * the collision client of the same id, and Deactivate lets go of it. ComputeMotionKind derives the
 * motion kind from the client's flags, mass and filters, and the setters that affect it change a
 * bit and then sync. PreStep follows the animation or applies the queued forces. The plain
 * accessors go straight through State() and Body(), which are null outside the world, so their
 * callers check InWorld first.
 */
#include "engine/physics/rigid_body_client.h"

#include "engine/physics/collision_casts.h"
#include "engine/physics/physics_setup.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"

#include "anim/anm_client.h"
#include "anim/anm_skeleton.h"
#include "anim/tree/anm_matrix_array.h"
#include "core/math/mat44_build.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/kinds/object_kind_seams.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/seams.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <new>

namespace physics {

namespace {

std::atomic<uint32_t> g_said{0};

// The atomic fetch_or returns the word as it was before, so when several threads arrive with the
// same bit, the one that finds it clear prints and the others stay quiet.
void SayOnce(uint32_t bit, const char* text) {
    if ((g_said.fetch_or(bit) & bit) == 0) tb::DebugPrintf("%s", text);
}

// A node's rotation as a unit quaternion (as it comes, when its length is 0).
Quat UnitRotationOf(const Mat44& m) {
    Quat q = Quat_FromMatrix(m);
    const float len = std::sqrt(Vec4_GetLane(Vec4_Dot4(q.v, q.v), 0));
    if (len > 0.0f) q.v = Vec4_Mul(q.v, Vec4_Splat(1.0f / len));
    return q;
}

Vec4 ToVec4(const KnmFloat3& f, float w) {
    return Vec4_Set(f.x, f.y, f.z, w);
}
KnmFloat3 ToFloat3(Vec4 v) {
    return {Vec4_GetLane(v, 0), Vec4_GetLane(v, 1), Vec4_GetLane(v, 2)};
}
Mat44 RotationOf(const KnmRigidState& s) {
    return Mat44_FromQuat(Quat{{s.m_orientation.m}});
}

// The body's inverse inertia with the locked axes' diagonal cleared; zero without mass.
KnmMatrix3 InverseInertia(const KnmRigidBody& b) {
    return b.GetInverseInertia();
}

} // namespace

// Multiplies before the exclusive-or, which is the FNV-1 order; FNV-1a does it the other way round
// and gives other values. The result must match the keys of the animation's float dictionary, so
// the order and both constants have to stay.
uint32_t Fnv1Hash32(const char* text) {
    uint32_t h = 0x811C9DC5u;
    for (const char* p = text; *p != '\0'; ++p) h = (h * 16777619u) ^ static_cast<uint8_t>(*p);
    return h;
}

// Names the float channel that tells whether the animation still holds a node: node 12 gives
// "12._duration". The longest possible int takes 11 characters, so with the suffix and the
// terminator 22 of the 32 bytes are used.
uint32_t DurationChannelHash(int32_t node) {
    char name[32];
    std::snprintf(name, sizeof name, "%d._duration", node);
    return Fnv1Hash32(name);
}

// The memory comes from the global allocator and the object is built in place, so it has to end
// through Destroy and not through delete. Returns null when there is no memory.
RigidBodyClient* RigidBodyClient::Create(const ClientParmBase* parm, goGameObject* owner) {
    void* memory = Mem_GlobalAlloc(sizeof(RigidBodyClient), 16);
    return memory != nullptr ? new (memory) RigidBodyClient(parm, owner) : nullptr;
}

void RigidBodyClient::Destroy(RigidBodyClient* client) {
    if (client == nullptr) return;
    client->~RigidBodyClient();
    Mem_GlobalFree(client);
}

RigidBodyClient::RigidBodyClient(const ClientParmBase* parm, goGameObject* object) : Client(parm, object) {
    for (PendingForce& f : pendingForces) f.Reset();
    // The joint of the client's node serves as the body id as well. The collision client is looked
    // up by this same number, so the two must agree for Activate to succeed.
    rigidBodyId = transform.node.joint;
    releaseChannelHash = DurationChannelHash(rigidBodyId);
}

RigidBodyClient::~RigidBodyClient() = default;

// The cast is made after both the server id and the sub-kind match, since other clients can share
// the physics server id. Null and foreign clients give null, which the hooks further down rely on.
RigidBodyClient* RigidBodyClient_Of(goClient* client) {
    if (client == nullptr || client->ClientType() != kPhysicsServerId ||
        client->SubKind() != kRigidBodySubKind)
        return nullptr;
    return static_cast<RigidBodyClient*>(client);
}

TypedHandle FindFirstSoldierHandle(const goGameObject* object) {
    // A tag of 0 means there is no creature type to look for, and the handle stays 0, the value
    // ResolveSoldierHandle takes as no soldier.
    const uint32_t tag = TypedHandle_CreatureTag();
    TypedHandle handle = 0;
    if (tag != 0) TypedHandle_FindInObject(&handle, object, tag);
    return handle;
}

goSoldier* ResolveSoldierHandle(TypedHandle handle) {
    // Creature handles name soldiers alone.
    if (handle == 0 || TypedHandle_Tag(handle) != TypedHandle_CreatureTag()) return nullptr;
    return static_cast<goSoldier*>(TypedHandle_Resolve(handle));
}

goSoldier* ResolveFirstSoldierHandle(const goGameObject* object) {
    return ResolveSoldierHandle(FindFirstSoldierHandle(object));
}

RigidBodyClient* RigidBodyClient_FindOnObject(goGameObject* object, int32_t id) {
    if (object == nullptr) return nullptr;
    for (goClient* c = object->FirstClient(kPhysicsServerId); c != nullptr; c = c->objectLink)
        if (RigidBodyClient* rb = RigidBodyClient_Of(c); rb != nullptr && rb->rigidBodyId == id) return rb;
    return nullptr;
}

CollisionClient* RigidBodyClient::FindCollisionClient() const {
    return CollisionClient_FindOnObject(owner, rigidBodyId);
}

// The pointer leads into the world's own array at bodyIndex, so it should be fetched anew and not
// kept over a removal. Null while the body is out of the world.
KnmRigidState* RigidBodyClient::State() const {
    if (!InWorld() || GetWorld(0) == nullptr) return nullptr;
    return &(*GetWorld(0))->RigidState(static_cast<uint32_t>(bodyIndex));
}

KnmRigidBody* RigidBodyClient::Body() const {
    if (!InWorld() || GetWorld(0) == nullptr) return nullptr;
    return &(*GetWorld(0))->RigidBody(static_cast<uint32_t>(bodyIndex));
}

// Gathers the lock bits from two flag words: x is kept in clientFlags, y and z in motionFlags. The
// body wants x as 1, y as 2 and z as 4, so locking y and z gives 6.
uint8_t RigidBodyClient::AxisLockWord() const {
    return static_cast<uint8_t>(((motionFlags & kBodyLockRotationZ) != 0 ? 4 : 0) |
                                ((motionFlags & kBodyLockRotationY) != 0 ? 2 : 0) |
                                ((clientFlags & kBodyLockRotationX) != 0 ? 1 : 0));
}

void RigidBodyClient::NodeWorldMatrix(Mat44* out) const {
    goGameObject_GetNodeWorldMatrix(owner, rigidBodyId, out);
}

uint32_t RigidBodyClient::ComputeMotionKind(const KnmRigidState* s) const {
    // The first rule that applies wins, so the order is the priority. Being held beats being
    // keyframed, and a keyframed body stays so whatever its mass or animation.
    if (!InWorld() || (clientFlags & kBodyHeld) != 0) return kMotionKindFixed;
    // A body whose kind depends on its collision is fixed while its filter bits let it touch
    // nothing. Without a state to ask, this rule is passed over.
    if ((motionFlags & kBodyCollisionDrivenMotion) != 0 && s != nullptr &&
        (s->m_categoryBits == 0 || s->m_collidesWithBits == 0))
        return kMotionKindFixed;
    if ((clientFlags & kBodyKeyframed) != 0) return kMotionKindKeyframe;
    if ((motionFlags & kBodyAltActive) != 0) return kMotionKindActive2;
    // A mass that is not a number counts as above 0.
    const bool massless = data->Mass <= 0.0f;
    // Being animation-driven is a setting, while following is the present condition; both are
    // needed here. A body with mass may be simulated while it follows, but a massless one is
    // keyframed even with that bit set.
    if ((clientFlags & kBodyAnimationDriven) != 0 && (runtimeFlags & kBodyFollowingAnimation) != 0)
        return (clientFlags & kBodySimulateWhileDriven) != 0 && !massless ? kMotionKindActive
                                                                          : kMotionKindKeyframe;
    // A body without mass cannot be simulated. It is keyframed if its object hangs on something
    // animated and fixed if not.
    if (massless) return goGameObject_IsAnimatedChain(owner) ? kMotionKindKeyframe : kMotionKindFixed;
    return kMotionKindActive;
}

void RigidBodyClient::SyncMotionType() {
    if (InWorld()) SyncMotionTypeWith(FindCollisionClient());
}

void RigidBodyClient::SyncMotionTypeWith(const CollisionClient* c) {
    const uint32_t kind = ComputeMotionKind(State());
    // The collision client remembers the last kind it was told, so an unchanged kind causes no
    // request. With no collision client to compare against, the kind is sent each time.
    if (c == nullptr || c->GetMotionKind() != kind)
        PhysicsWorld::SetMotionType(GetWorld(0), static_cast<uint32_t>(bodyIndex), kind);
}

void RigidBodyClient::SyncIfCollisionDriven() {
    if ((motionFlags & kBodyCollisionDrivenMotion) != 0) SyncMotionType();
}

void RigidBodyClient::BuildBodyDescription(KnmRigidBody* body, KnmRigidState* state) const {
    *body = KnmRigidBody{};
    body->m_inertia = KnmMatrix3_FromColumns({data->RotationalMass.X, 0, 0}, {0, data->RotationalMass.Y, 0},
                                             {0, 0, data->RotationalMass.Z});
    body->m_mass = data->Mass;
    body->m_restitution = data->Bounciness;
    body->m_friction = data->Friction;
    // Axis locks are part of the body's flags from the start, and OnAddedToWorld writes them again
    // for bodies the collision client made earlier.
    body->m_flags = AxisLockWord();

    state->Reset();
    state->m_flags = 0x4C;
    state->m_sleepCount = 0;
    state->m_rigidBodyId = 0;
    state->m_categoryBits = state->m_collidesWithBits = 0xFFFFFFFFu;
    state->m_groupIds[0] = state->m_groupIds[1] = -1;
    // Levels 0 to 2 pass; 3 and above become 0.
    state->m_userLevel = stateLevel < 3 ? stateLevel : 0;
    state->m_linearDamping = data->LinearDamping;
    state->m_angularDamping = data->AngularDamping;
    state->m_maxLinearVelocity = 340.0f;
    state->m_maxAngularVelocity = 188.49556f;
    state->m_position.m_cell = {0, 0, 0, 0};
    state->m_owner = nullptr;
    state->m_treeIndex = 0;
    // Out of the world the rule gives kind 1: a new body starts fixed and asks for its kind
    // once it is in.
    state->m_motionType = MotionKindToType(ComputeMotionKind(state));
    state->m_flags = static_cast<uint8_t>(state->m_flags & ~kKnmStateFlagSleeping);
    // The permission to sleep must be settled here, because the start-asleep test at the end reads
    // this flag.
    if ((clientFlags & kBodySleepAllowed) != 0)
        state->m_flags |= kKnmStateFlagMaySleep;
    else
        state->m_flags = static_cast<uint8_t>(state->m_flags & ~kKnmStateFlagMaySleep);

    Mat44 m;
    NodeWorldMatrix(&m);
    state->m_position.m_local = ToFloat3(m.r[3]);
    // The node's matrix may carry scale, which a body's orientation cannot hold, so the rotation
    // is brought to unit length. The scale is kept apart in nodeScale and put back by
    // GetJointWrite.
    state->m_orientation = {UnitRotationOf(m).v.m};
    const dc::tVector3F& v = data->InitialLinearVelocity;
    // A velocity given through SetStartVelocity replaces the one in the data, once: OnAddedToWorld
    // clears the flag after the body has entered. The angular velocity has no such override.
    state->m_linearVelocity =
        (runtimeFlags & kBodyStartVelocityOverride) != 0 ? savedLinearVelocity : KnmFloat3{v.X, v.Y, v.Z};
    const dc::tVector3F& w = data->InitialAngularVelocity;
    state->m_angularVelocity = {w.X, w.Y, w.Z};
    // A body starts asleep if the data asks for it, it is of a moving type and it is allowed to
    // sleep. Fixed types do not get the sleeping bit.
    if ((data->Flags & kStartAsleep) != 0 && state->m_motionType != kKnmMotionTypeFixed &&
        state->m_motionType != kKnmMotionTypeFixed2 && (state->m_flags & kKnmStateFlagMaySleep) != 0) {
        state->m_flags |= kKnmStateFlagSleeping;
        state->m_sleepCount = 0;
    }
}

// Returns true if the body is in the world afterwards, including when it already was. In that case
// the set-up below is not repeated.
bool RigidBodyClient::Activate() {
    if ((motionFlags & kBodyEnterAllowed) == 0) return false;
    if (InWorld()) return true;
    // Without an animation client on the object nothing could drive the body, so the animation
    // bits are dropped from the client for good and PreStep goes straight to forces.
    if (anmClient_OfObject(owner) == nullptr)
        clientFlags = static_cast<uint8_t>(clientFlags & ~(kBodyAnimationDriven | kBodySimulateWhileDriven));
    Mat44 m;
    NodeWorldMatrix(&m);
    // The determinant of the three axes tells whether the node is mirrored. The size comes from
    // the first axis alone, so the scale is taken as uniform: axes of length 2 give 2, or -2 when
    // mirrored.
    const float det = Vec4_GetLane(Vec4_Dot3(Vec4_Cross3(m.r[0], m.r[1]), m.r[2]), 0);
    const float r0 = std::sqrt(Vec4_GetLane(Vec4_Dot3(m.r[0], m.r[0]), 0));
    nodeScale = det > 0.0f ? r0 : -r0;
    CollisionClient* c = FindCollisionClient();
    if (c == nullptr) {
        SayOnce(0x1, "physics: a rigid body client has no collision client of its id; it stays out\n");
        return false;
    }
    uint32_t body;
    // The collision client may have put its shapes into the world already. Its body is then taken
    // over, so that both clients share one index and there is no second body.
    if (c->InWorld()) {
        body = static_cast<uint32_t>(c->BodyIndex());
    } else {
        // The new body starts with empty category bits and touches nothing until its collision
        // client refreshes the shapes.
        body = c->AddRigidBodyBody(this, false);
        if (body == kInvalidBodyId) return false;
    }
    OnAddedToWorld(body);
    // Forces queued while the body was out are thrown away. The callback comes last, so what it
    // queues survives and it finds a body that can be used.
    ClearForces();
    if (onEnterWorld != nullptr) onEnterWorld(this, onEnterWorldUser, 0);
    return true;
}

void RigidBodyClient::OnAddedToWorld(uint32_t body) {
    clientFlags |= kBodyInWorld;
    runtimeFlags = static_cast<uint8_t>(runtimeFlags & ~kBodyStartVelocityOverride);
    // The index has to be set before the first call of Body() or State(), both of which go through
    // it.
    bodyIndex = static_cast<int32_t>(body);
    Body()->m_flags = AxisLockWord();
    SyncMotionType();
    KnmRigidState& s = *State();
    if ((clientFlags & kBodySleepAllowed) != 0)
        s.m_flags |= kKnmStateFlagMaySleep;
    else
        s.m_flags = static_cast<uint8_t>(s.m_flags & ~kKnmStateFlagMaySleep);
    // A fresh body is still fixed here (its kind waits in the queue), so it never starts asleep.
    if ((clientFlags & kBodySleepAllowed) == 0 || (motionFlags & kBodyWakePending) != 0 ||
        (data->Flags & kStartAsleep) == 0) {
        // Any one of three reasons keeps the body awake: sleep is not allowed, a wake was asked
        // for before the body existed, or the data does not start it asleep.
        s.Wake();
    } else if (s.m_motionType != kKnmMotionTypeFixed && s.m_motionType != kKnmMotionTypeFixed2) {
        s.m_flags |= kKnmStateFlagSleeping;
        s.m_sleepCount = 0;
    }
}

void RigidBodyClient::Deactivate() {
    if (!InWorld()) return;
    CollisionClient* c = FindCollisionClient();
    // At exit the worlds may go before the packages that hold bodies: nothing is left to leave.
    if (c != nullptr && c->GetWorld() != nullptr) {
        // With its shapes out of the world, nothing else needs the body and it is removed. With
        // the shapes still in, the body stays for their sake and is just made fixed.
        if (!c->InWorld()) {
            PhysicsWorld::RemoveBody(c->GetWorld(), static_cast<uint32_t>(bodyIndex));
        } else if (c->GetMotionKind() != kMotionKindFixed) {
            PhysicsWorld::SetMotionType(c->GetWorld(), static_cast<uint32_t>(bodyIndex), kMotionKindFixed);
        }
    }
    runtimeFlags = static_cast<uint8_t>(runtimeFlags & ~kBodyFollowingAnimation);
    bodyIndex = -1;
    if (onLeaveWorld != nullptr) onLeaveWorld(this, onLeaveWorldUser);
    clientFlags = static_cast<uint8_t>(clientFlags & ~kBodyInWorld);
}

void RigidBodyClient::PreStep(float dt, bool fresh) {
    if (!InWorld()) return;
    // A body that follows its animation gets no forces or gravity. If FollowAnimation returns
    // false, the rest runs in this same call, so a body just released is simulated without losing
    // a step.
    if ((clientFlags & kBodyAnimationDriven) != 0 && FollowAnimation(dt, fresh)) return;
    if (!fresh) return;
    ApplyPendingForces(dt);
    if ((motionFlags & kBodyExtraGravity) != 0) ApplyGravity(dt);
    // Taken after forces and gravity, so that LimitOnCreatureContact later measures the change
    // that came from elsewhere, such as contacts, and not the push given here.
    savedLinearVelocity = State()->m_linearVelocity;
}

// Climbs from the object through its parents until one settles the question. The frame number must
// match exactly: an animation last evaluated in an earlier frame does not count as driving.
bool RigidBodyClient::IsAnimationDriving(goGameObject* object, uint32_t frame, bool* finished) {
    for (goGameObject* o = object; o != nullptr;) {
        *finished = false;
        if (anmClient* animation = anmClient_OfObject(o);
            animation != nullptr && animation->lastEvaluatedFrame == frame) {
            *finished =
                anmNode_MaxPlayerTime(&animation->root) >= anmNode_MaxPlayerClipLength(&animation->root);
            return true;
        }
        const goGameObjectController* own = o->controller;
        // A breakable with this flag set ends the climb, so its body no longer moves with whatever
        // the object hangs on.
        if (own != nullptr && own->kind == kGoControllerBreakable && (own->flags & 1) != 0) return false;
        goGameObject* parent = o->Parent();
        if (parent == nullptr) return false;
        // Whatever a creature carries moves with the creature's animation.
        if (parent->controller != nullptr && parent->controller->kind == kGoControllerCreature) return true;
        o = parent;
    }
    return false;
}

// The animation can let go of a node by bringing its duration channel to 0. If the animator, the
// dictionary or the channel is absent, the answer is false and the node stays held.
bool RigidBodyClient::IsReleasedByAnimation() const {
    anmClient* animation = anmClient_OfObject(owner);
    auto* array =
        animation != nullptr ? dynamic_cast<anmMatrixArray*>(animation->FindDataAnimator(0)) : nullptr;
    if (array == nullptr || array->floatDictionary == nullptr || array->floatValues == nullptr) return false;
    const uint32_t* channel = array->floatDictionary->Find(releaseChannelHash);
    if (channel == nullptr || *channel >= array->GetFloatChannelCount()) return false;
    return array->floatValues[array->FloatSlot(*channel)] == 0.0f;
}

bool RigidBodyClient::FollowAnimation(float dt, bool fresh) {
    int32_t node = rigidBodyId;
    Mat44 local = Mat44_Identity();
    // A held transform puts another node in place of the body's own, with an offset. An index of
    // -1 means the body follows its own node, and the offset is the identity.
    if (heldNodeIndex != -1) {
        node = heldNodeIndex;
        local = heldTransform;
    }
    bool finished = false;
    bool driving = IsAnimationDriving(owner, FrameRegion_FrameNumber(), &finished);
    // Three ways to be let go: nothing is driving, the clip has played to its end, or the duration
    // channel says so.
    const bool released = !driving || finished || IsReleasedByAnimation();
    // A keyframed body keeps following its node without being driven.
    const bool keyframed = (clientFlags & kBodyKeyframed) != 0;
    // There is nothing to release if the body was not following before, so the common case of a
    // free body leaves early.
    if (released && !keyframed && (runtimeFlags & kBodyFollowingAnimation) == 0) return false;
    CollisionClient* c = FindCollisionClient();
    if (released) {
        driving = false;
        if (!keyframed) {
            // The bit must be cleared before the sync, because ComputeMotionKind reads it to
            // choose between keyframed and simulated.
            runtimeFlags = static_cast<uint8_t>(runtimeFlags & ~kBodyFollowingAnimation);
            if (InWorld()) SyncMotionTypeWith(c);
            const uint32_t kind = c != nullptr ? c->GetMotionKind() : kMotionKindFixed;
            // A body that becomes active keeps its velocity and flies on with the motion it had.
            // For other kinds the velocity is cleared, so no old motion is left in a body that is
            // not simulated.
            if (kind != kMotionKindActive && kind != kMotionKindActive2) {
                State()->m_linearVelocity = {0, 0, 0};
                State()->m_angularVelocity = {0, 0, 0};
            }
            return false;
        }
    }
    Mat44 n, w;
    goGameObject_GetNodeWorldMatrix(owner, node, &n);
    // The second argument receives the result: w is the offset followed by the node's world
    // matrix, the row-vector order used throughout.
    Mat44::Mul(local, w, n);
    const Quat q = UnitRotationOf(w);
    runtimeFlags = static_cast<uint8_t>(driving ? runtimeFlags | kBodyFollowingAnimation
                                                : runtimeFlags & ~kBodyFollowingAnimation);
    // Following needs a keyframed body, so the change is asked for at once, unless the body is
    // meant to be simulated while driven.
    if (c != nullptr && c->GetMotionKind() != kMotionKindKeyframe &&
        (clientFlags & kBodySimulateWhileDriven) == 0) {
        // A live state tells its owner, the collision client, itself.
        const KnmRigidState* s =
            PhysicsWorld::SetMotionType(GetWorld(0), static_cast<uint32_t>(bodyIndex), kMotionKindKeyframe);
        if (s == nullptr || s->m_owner != static_cast<BodyOwner*>(c)) c->SetMotionKind(kMotionKindKeyframe);
    }
    // The target is reached by a move over dt, not by setting the position. A call without time,
    // or one that is not fresh, leaves the state alone.
    if (dt > 0.0f && fresh) {
        KnmRigidState& s = *State();
        KnmCellPoint target{};
        target.m_local = ToFloat3(w.r[3]);
        s.MovePosition(target, dt);
        s.MoveOrientation({q.v.m}, dt);
    }
    // A keyframed body that is not driven has been moved to its node by now but still returns
    // false, so PreStep goes on to its forces.
    return (runtimeFlags & kBodyFollowingAnimation) != 0;
}

// An id occupies one slot at most. A force with a known id is merged into its slot, where the
// point and the local flags of the first one stay, and with both options off it changes nothing
// yet still returns true.
bool RigidBodyClient::AddOrMergeForce(const PendingForce& force, bool addDurations, bool addVectors) {
    int32_t free = -1;
    for (int32_t i = 0; i < 4; ++i) {
        PendingForce& f = pendingForces[i];
        if (f.IsUsed() && f.id == force.id) {
            if (addDurations) f.duration += force.duration;
            if (addVectors)
                for (int k = 0; k < 4; ++k) f.vector[k] += force.vector[k];
            return true;
        }
        // The search goes on after a free slot, since a match may sit further back. The last free
        // one is taken: with all four empty, that is slot 3.
        if (!f.IsUsed()) free = i;
    }
    // All four slots hold other ids, so the force is refused and the caller is told.
    if (free < 0) return false;
    pendingForces[free] = force;
    return true;
}

bool RigidBodyClient::RemoveForce(int32_t id) {
    for (PendingForce& f : pendingForces)
        if (f.IsUsed() && f.id == id) {
            f.id = -1;
            return true;
        }
    return false;
}

void RigidBodyClient::ClearForces() {
    for (PendingForce& f : pendingForces) f.Reset();
}

void RigidBodyClient::ApplyPendingForces(float dt) {
    KnmRigidState* s = State();
    if (s == nullptr) return;
    for (PendingForce& f : pendingForces) {
        if (!f.IsUsed()) continue;
        const float a = f.duration;
        float scale;
        bool expires;
        if (a > 0.0f) {
            // A force acts no longer than it has left. With a duration of 0.05 and steps of 0.02
            // it is scaled by 0.02, 0.02 and then about 0.01, after which it is spent.
            const float used = std::fmin(a, dt);
            f.duration = a - used;
            expires = !((a - used) * a > 0.0f);
            scale = used;
        } else if (a == 0.0f) {
            // A duration of exactly 0 is an impulse: applied once at full size, whatever dt is,
            // and then dropped.
            expires = true;
            scale = 1.0f;
        } else {
            expires = false; // negative or not a number: it lasts
            scale = dt;
        }
        Vec4 v = Vec4_Set(f.vector[0] * scale, f.vector[1] * scale, f.vector[2] * scale, f.vector[3] * scale);
        // The three components are turned with the body, and the world position times the fourth
        // is added, as for a homogeneous vector. With a fourth component of 0 this is a plain
        // rotation.
        if (f.vectorIsLocal != 0) {
            const float w = Vec4_GetLane(v, 3);
            const Vec4 turned = Mat44_Transform(Vec4_SetW(v, Vec4_Zero()), RotationOf(*s));
            const KnmFloat3 p = s->GetWorldPosition();
            v = Vec4_Add(turned, Vec4_Set(w * p.x, w * p.y, w * p.z, 0.0f));
        }
        const Vec4 point = Vec4_Set(f.point[0], f.point[1], f.point[2], 1.0f);
        if (f.pointIsLocal != 0)
            ApplyForceAtLocalPoint(v, point);
        else
            ApplyForceAtPoint(v, point);
        // Reset comes after the force has been applied, because the slot's point and flags are
        // read up to that moment.
        if (expires) f.Reset();
    }
}

void RigidBodyClient::ApplyForceAtPoint(Vec4 force, Vec4 worldPoint) {
    const KnmRigidState& s = *State();
    // Rᵀ · (p − local): rows of the row-vector rotation are the turned axes.
    const Mat44 r = RotationOf(s);
    // The offset from the body's position is measured along the body's turned axes. If the x axis
    // has turned to (0, 1, 0), an offset of (0, 2, 0) gives a lever of (2, 0, 0).
    const Vec4 d = Vec4_Sub(worldPoint, ToVec4(s.m_position.m_local, 0.0f));
    const Vec4 lever = Vec4_Set(Vec4_GetLane(Vec4_Dot3(d, r.r[0]), 0), Vec4_GetLane(Vec4_Dot3(d, r.r[1]), 0),
                                Vec4_GetLane(Vec4_Dot3(d, r.r[2]), 0), 0.0f);
    ApplyForceAtLocalPoint(force, lever);
}

void RigidBodyClient::ApplyForceAtLocalPoint(Vec4 force, Vec4 bodyPoint) {
    KnmRigidState& s = *State();
    const KnmRigidBody& b = *Body();
    // The force is used as a change of momentum: time has already been multiplied in by
    // ApplyPendingForces. A mass of 0 gives an inverse of 0 and so leaves the linear velocity
    // alone.
    const float invMass = b.m_mass != 0.0f ? 1.0f / b.m_mass : 0.0f;
    const KnmFloat3 f = ToFloat3(force);
    s.m_linearVelocity = {s.m_linearVelocity.x + f.x * invMass, s.m_linearVelocity.y + f.y * invMass,
                          s.m_linearVelocity.z + f.z * invMass};
    const KnmMatrix3 inv = InverseInertia(b);
    const Vec4 torque = Vec4_Cross3(Vec4_SetW(bodyPoint, Vec4_Zero()), force);
    float t[4], c0[4], c1[4], c2[4];
    Vec4_Store(torque, t);
    _mm_storeu_ps(c0, inv.col[0]);
    _mm_storeu_ps(c1, inv.col[1]);
    _mm_storeu_ps(c2, inv.col[2]);
    const Vec4 local =
        Vec4_Set(c0[0] * t[0] + c1[0] * t[1] + c2[0] * t[2], c0[1] * t[0] + c1[1] * t[1] + c2[1] * t[2],
                 c0[2] * t[0] + c1[2] * t[1] + c2[2] * t[2], 0.0f);
    const KnmFloat3 w = ToFloat3(Mat44_Transform(local, RotationOf(s)));
    s.m_angularVelocity = {s.m_angularVelocity.x + w.x, s.m_angularVelocity.y + w.y,
                           s.m_angularVelocity.z + w.z};
}

void RigidBodyClient::ApplyGravity(float dt) {
    KnmRigidState* s = State();
    // Adding velocity to a sleeping body, or to one that is not simulated, would leave motion in
    // the state that it should not have.
    if (s == nullptr || s->IsSleeping() ||
        (s->m_motionType != kKnmMotionTypeActive && s->m_motionType != kKnmMotionTypeActive2))
        return;
    const float* g = (*GetWorld(0))->Gravity();
    s->m_linearVelocity = {s->m_linearVelocity.x + dt * g[0], s->m_linearVelocity.y + dt * g[1],
                           s->m_linearVelocity.z + dt * g[2]};
}

Mat44 RigidBodyClient::GetWorldMatrix() const {
    const KnmRigidState& s = *State();
    Mat44 m = RotationOf(s);
    m.r[3] = ToVec4(s.GetWorldPosition(), 1.0f);
    return m;
}

void RigidBodyClient::GetJointWrite(JointWrite* out) {
    // The caller has to look at valid first: on the early returns no other field is written.
    out->valid = false;
    if (!InWorld()) return;
    // While the body follows the animation, the node is the source. Writing the body back would
    // feed the node its own earlier pose.
    if ((clientFlags & kBodyAnimationDriven) != 0 && (runtimeFlags & kBodyFollowingAnimation) != 0) return;
    if ((clientFlags & kBodyWritesNode) == 0 || State()->m_motionType == kKnmMotionTypeFixed) return;
    // The limits act on the state's velocity, not on the matrix written below, so they show in
    // later motion.
    if ((motionFlags & kBodyLimitOnCreatureContact) != 0) LimitOnCreatureContact();
    Mat44 m = GetWorldMatrix();
    const float a = std::fabs(nodeScale);
    m.r[0] = Vec4_Mul(m.r[0], Vec4_Set(a, a, a, 1));
    m.r[1] = Vec4_Mul(m.r[1], Vec4_Set(a, a, a, 1));
    // The body's rotation has no scale or mirroring, so both are put back here. A nodeScale of -2
    // multiplies the first two axes by 2 and the third by -2, which restores the sign of the
    // determinant that Activate measured.
    m.r[2] = Vec4_Mul(m.r[2], Vec4_Set(nodeScale, nodeScale, nodeScale, 1));
    out->matrix = m;
    out->object = owner;
    out->joint = rigidBodyId;
    out->valid = true;
}

namespace {

// The creature-contact limits: the change of velocity, the speed and the spin.
constexpr float kCreatureContactDeltaLimit = 5.0f;
constexpr float kCreatureContactSpeedLimit = 7.5f;
constexpr float kCreatureContactSpinLimit = 1.0f;

bool TouchesCreature(const CollisionClient* c) {
    // The cursor keeps the place between calls, and contacts come in groups of up to eight until a
    // call returns 0. The first creature found ends the search.
    ContactCursor cursor{};
    ContactReport reports[8];
    while (const uint32_t n = c->GetContacts(reports, &cursor))
        for (uint32_t i = 0; i < n; ++i) {
            const CollisionClient* other = CollisionClient_OfBody(c->GetWorld(), reports[i].otherBody);
            const goGameObject* object = other != nullptr ? other->owner : nullptr;
            if (object != nullptr && object->controller != nullptr &&
                object->controller->kind == kGoControllerCreature)
                return true;
        }
    return false;
}

} // namespace

void RigidBodyClient::LimitOnCreatureContact() {
    KnmRigidState* s = State();
    if (s == nullptr) return;
    const KnmFloat3 v = s->m_linearVelocity;
    const KnmFloat3 dv = v - savedLinearVelocity;
    const float dvSq = KnmFloat3_LengthSq(dv);
    const float spinSq = KnmFloat3_LengthSq(s->m_angularVelocity);
    // Squares are compared with squares, so no root is needed for the usual case in which none of
    // the limits is passed.
    const bool sharpChange = dvSq > kCreatureContactDeltaLimit * kCreatureContactDeltaLimit;
    const bool spinning = spinSq > kCreatureContactSpinLimit * kCreatureContactSpinLimit;
    const bool fast = KnmFloat3_LengthSq(v) > kCreatureContactSpeedLimit * kCreatureContactSpeedLimit;
    if (!sharpChange && !spinning && !fast) return;
    const CollisionClient* c = FindCollisionClient();
    // The contact walk is the costly part and is left until one of the limits has been exceeded.
    if (c == nullptr || !c->InWorld() || !TouchesCreature(c)) return;

    if (sharpChange) {
        // Shortens the change and keeps its direction. From rest to (10, 0, 0) the change is 10,
        // the factor 5 / 10, and the body leaves with (5, 0, 0).
        s->m_linearVelocity = savedLinearVelocity + dv * (kCreatureContactDeltaLimit / std::sqrt(dvSq));
    } else if (fast) {
        s->m_linearVelocity = v * (kCreatureContactSpeedLimit / KnmFloat3_Length(v));
    }
    if (spinning)
        s->m_angularVelocity = s->m_angularVelocity * (kCreatureContactSpinLimit / std::sqrt(spinSq));
    // Too much spin alone is trimmed without pushing a soldier.
    if (!sharpChange && !fast) return;

    // The soldier comes from the handles on this body's own object, not from the creature found
    // among the contacts.
    goSoldier* soldier = ResolveFirstSoldierHandle(owner);
    if (soldier == nullptr || soldier->push.guard) return;
    Mat44 world;
    owner->transform.GetWorldMatrix(&world);
    // A body can be over the speed limit with next to no change in velocity. The test keeps such a
    // tiny length out of the division, and the change is then used as it is.
    const KnmFloat3 direction = dvSq > 1e-30f ? dv * (1.0f / std::sqrt(dvSq)) : dv;
    goSoldierPush& push = soldier->push;
    push.flags |= kSoldierPushPending;
    push.direction[0] = direction.x, push.direction[1] = direction.y, push.direction[2] = direction.z;
    push.direction[3] = 0.0f;
    for (int k = 0; k < 4; ++k) push.source[k] = Vec4_GetLane(world.r[3], k);
    push.timer = 0.0f;
}

void RigidBodyClient::SetHeld(bool held) {
    clientFlags = static_cast<uint8_t>(held ? clientFlags | kBodyHeld : clientFlags & ~kBodyHeld);
    SyncMotionType();
}

void RigidBodyClient::SetKeyframed(bool on) {
    clientFlags = static_cast<uint8_t>(on ? clientFlags | kBodyKeyframed : clientFlags & ~kBodyKeyframed);
    SyncMotionType();
}

void RigidBodyClient::SetCollisionDrivenMotion(bool on) {
    motionFlags = static_cast<uint8_t>(on ? motionFlags | kBodyCollisionDrivenMotion
                                          : motionFlags & ~kBodyCollisionDrivenMotion);
    SyncMotionType();
}

// Read by Activate alone, so turning it off does not take out a body that is already in the world.
void RigidBodyClient::SetEnterAllowed(bool on) {
    motionFlags =
        static_cast<uint8_t>(on ? motionFlags | kBodyEnterAllowed : motionFlags & ~kBodyEnterAllowed);
}

void RigidBodyClient::SetExtraGravity(bool on) {
    motionFlags =
        static_cast<uint8_t>(on ? motionFlags | kBodyExtraGravity : motionFlags & ~kBodyExtraGravity);
}

void RigidBodyClient::SetAltActive(bool on) {
    motionFlags = static_cast<uint8_t>(on ? motionFlags | kBodyAltActive : motionFlags & ~kBodyAltActive);
    SyncMotionType();
}

void RigidBodyClient::SetSimulateWhileDriven(bool on) {
    clientFlags = static_cast<uint8_t>(on ? clientFlags | kBodySimulateWhileDriven
                                          : clientFlags & ~kBodySimulateWhileDriven);
    // The kind depends on this bit only while the body follows its animation; at other times there
    // is nothing to sync.
    if ((runtimeFlags & kBodyFollowingAnimation) != 0) SyncMotionType();
}

void RigidBodyClient::SetAnimationDriven(bool on) {
    const bool following = (runtimeFlags & kBodyFollowingAnimation) != 0;
    // Following ends whichever way the setting goes. If it is switched on, the next PreStep
    // decides afresh whether the animation is driving.
    runtimeFlags = static_cast<uint8_t>(runtimeFlags & ~kBodyFollowingAnimation);
    clientFlags =
        static_cast<uint8_t>(on ? clientFlags | kBodyAnimationDriven : clientFlags & ~kBodyAnimationDriven);
    if (following) SyncMotionType();
}

void RigidBodyClient::SetOutOfWorld(bool on) {
    runtimeFlags =
        static_cast<uint8_t>(on ? runtimeFlags | kBodyOutOfWorld : runtimeFlags & ~kBodyOutOfWorld);
    // Leaving the world has already made the body fixed through OnProxyLeftWorld, so just the way
    // back needs the kind worked out again.
    if (!on) SyncMotionType();
}

void RigidBodyClient::SetLockRotationX(bool on) {
    clientFlags =
        static_cast<uint8_t>(on ? clientFlags | kBodyLockRotationX : clientFlags & ~kBodyLockRotationX);
    // Out of the world there is no body to write to. The bit is kept in the client, and
    // OnAddedToWorld hands it over on entry.
    if (KnmRigidBody* b = Body()) b->m_flags = AxisLockWord();
}

void RigidBodyClient::SetLockRotationY(bool on) {
    motionFlags =
        static_cast<uint8_t>(on ? motionFlags | kBodyLockRotationY : motionFlags & ~kBodyLockRotationY);
    if (KnmRigidBody* b = Body()) b->m_flags = AxisLockWord();
}

void RigidBodyClient::SetLockRotationZ(bool on) {
    motionFlags =
        static_cast<uint8_t>(on ? motionFlags | kBodyLockRotationZ : motionFlags & ~kBodyLockRotationZ);
    if (KnmRigidBody* b = Body()) b->m_flags = AxisLockWord();
}

void RigidBodyClient::SetSleepAllowed(bool on) {
    clientFlags =
        static_cast<uint8_t>(on ? clientFlags | kBodySleepAllowed : clientFlags & ~kBodySleepAllowed);
    KnmRigidState* s = State();
    if (s == nullptr) return;
    if (on) {
        s->m_flags |= kKnmStateFlagMaySleep;
    } else {
        s->m_flags = static_cast<uint8_t>(s->m_flags & ~kKnmStateFlagMaySleep);
        // A body already asleep has to be woken, or it would stay asleep without being allowed to.
        s->Wake();
    }
}

void RigidBodyClient::ClearSleep() {
    if (KnmRigidState* s = State())
        s->Wake();
    else
        motionFlags |= kBodyWakePending;
}

void RigidBodyClient::SetStartVelocity(Vec4 velocity) {
    // This field is shared with PreStep, which stores the velocity before a step in it, so a start
    // velocity is meant for a body that has yet to enter.
    savedLinearVelocity = ToFloat3(velocity);
    runtimeFlags |= kBodyStartVelocityOverride;
}

void RigidBodyClient::SetHeldTransform(int32_t node, const Mat44& matrix) {
    heldNodeIndex = node;
    heldTransform = matrix;
    // The release channel is named after the node being followed, so the hash changes with it and
    // returns to the body's own node for -1.
    releaseChannelHash = DurationChannelHash(node != -1 ? node : rigidBodyId);
}

Vec4 RigidBodyClient::GetWorldPosition() const {
    return ToVec4(State()->GetWorldPosition(), 1.0f);
}

void RigidBodyClient::SetWorldMatrix(const Mat44& matrix) {
    KnmRigidState& s = *State();
    s.m_position.m_local = ToFloat3(matrix.r[3]);
    s.m_orientation = {Quat_FromMatrix(matrix).v.m};
    // Placing the body brings it back from outside the world as far as the flag goes. No kind is
    // synced here, unlike in SetOutOfWorld.
    runtimeFlags = static_cast<uint8_t>(runtimeFlags & ~kBodyOutOfWorld);
}

void RigidBodyClient::SetPosition(Vec4 local) {
    State()->m_position.m_local = ToFloat3(local);
    runtimeFlags = static_cast<uint8_t>(runtimeFlags & ~kBodyOutOfWorld);
}

Quat RigidBodyClient::GetOrientation() const {
    return Quat{{State()->m_orientation.m}};
}

void RigidBodyClient::SetOrientation(Quat q) {
    State()->m_orientation = {q.v.m};
}

Vec4 RigidBodyClient::GetLinearVelocity() const {
    return ToVec4(State()->m_linearVelocity, 0.0f);
}

void RigidBodyClient::SetLinearVelocity(Vec4 velocity) {
    State()->m_linearVelocity = ToFloat3(velocity);
}

Vec4 RigidBodyClient::GetAngularVelocity() const {
    return ToVec4(State()->m_angularVelocity, 0.0f);
}

void RigidBodyClient::SetAngularVelocity(Vec4 velocity) {
    State()->m_angularVelocity = ToFloat3(velocity);
}

Vec4 RigidBodyClient::GetPointVelocity(Vec4 worldPoint) const {
    const KnmRigidState& s = *State();
    const Vec4 arm = Vec4_SetW(Vec4_Sub(worldPoint, ToVec4(s.GetWorldPosition(), 0.0f)), Vec4_Zero());
    // Linear velocity plus spin crossed with the arm. A spin of (0, 0, 2) and an arm of (1, 0, 0)
    // add (0, 2, 0).
    return Vec4_Add(ToVec4(s.m_linearVelocity, 0.0f), Vec4_Cross3(ToVec4(s.m_angularVelocity, 0.0f), arm));
}

void RigidBodyClient::ApplyImpulse(Vec4 impulse) {
    const float mass = Body()->m_mass;
    // A massless body cannot take an impulse, and this keeps the division defined. The impulse
    // acts through the centre and adds no spin: 10 on a mass of 5 adds 2.
    if (mass == 0.0f) return;
    KnmRigidState& s = *State();
    const KnmFloat3 j = ToFloat3(impulse);
    s.m_linearVelocity = {s.m_linearVelocity.x + j.x / mass, s.m_linearVelocity.y + j.y / mass,
                          s.m_linearVelocity.z + j.z / mass};
}

float RigidBodyClient::GetMass() const {
    return Body()->m_mass;
}
void RigidBodyClient::SetMass(float mass) {
    // Changes the body in the world alone. ComputeMotionKind goes by the mass in the data, so the
    // motion kind does not follow.
    Body()->m_mass = mass;
}
float RigidBodyClient::GetFriction() const {
    return Body()->m_friction;
}
void RigidBodyClient::SetFriction(float friction) {
    Body()->m_friction = friction;
}
float RigidBodyClient::GetRestitution() const {
    return Body()->m_restitution;
}
void RigidBodyClient::SetRestitution(float restitution) {
    Body()->m_restitution = restitution;
}
float RigidBodyClient::GetLinearDamping() const {
    return State()->m_linearDamping;
}
void RigidBodyClient::SetLinearDamping(float damping) {
    State()->m_linearDamping = damping;
}
float RigidBodyClient::GetAngularDamping() const {
    return State()->m_angularDamping;
}
void RigidBodyClient::SetAngularDamping(float damping) {
    State()->m_angularDamping = damping;
}
bool RigidBodyClient::IsSleeping() const {
    return State()->IsSleeping();
}

// Starts from the tables already installed, fills in the body and collision entries and installs
// them again, so entries set by others are kept. The hooks accept a client of another type and
// then do nothing or return a neutral value.
void RigidBodyClient_InstallObjectHooks() {
    // The breakables' and props' body calls; the go-side flag words stay theirs.
    goObjectSeamHooks hooks = goObjectSeams_Installed();
    hooks.bodyPosition = [](const goClient* c) -> Vec4 {
        const RigidBodyClient* rb = RigidBodyClient_Of(const_cast<goClient*>(c));
        return rb != nullptr && rb->InWorld() ? rb->GetWorldPosition() : Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    };
    hooks.bodyTransform = [](goClient* c, const Mat44& m) {
        if (RigidBodyClient* rb = RigidBodyClient_Of(c); rb != nullptr && rb->InWorld())
            rb->SetWorldMatrix(m);
    };
    hooks.bodyVelocity = [](goClient* c, const Vec4& v) {
        if (RigidBodyClient* rb = RigidBodyClient_Of(c); rb != nullptr && rb->InWorld())
            rb->SetLinearVelocity(v);
    };
    // Needs no body in the world, unlike the velocity hook above, since the value waits in the
    // client for the entry.
    hooks.bodyPendingVelocity = [](goClient* c, const Vec4& v) {
        if (RigidBodyClient* rb = RigidBodyClient_Of(c)) rb->SetStartVelocity(v);
    };
    hooks.bodyClearSleep = [](goClient* c) {
        if (RigidBodyClient* rb = RigidBodyClient_Of(c)) rb->ClearSleep();
    };
    hooks.bodyVolume = [](const goClient* c) -> float {
        const RigidBodyClient* rb = RigidBodyClient_Of(const_cast<goClient*>(c));
        const CollisionClient* shapes = rb != nullptr ? rb->FindCollisionClient() : nullptr;
        if (shapes == nullptr || shapes->Data()->collidable == nullptr) return 0.0f;
        const KnmFloat3 e = shapes->Data()->collidable->m_halfExtent;
        // Half extents are doubled on three axes, hence the 8. Halves of 0.5, 1 and 2 make a box
        // of 1 by 2 by 4 with a volume of 8; this is the volume of the box, not of the shapes in
        // it.
        return 8.0f * e.x * e.y * e.z;
    };
    // The breakables' flag word: the bits the client keeps (wake-pending, animation-driven and
    // following); its fixed, placed-from-skeleton and pending-transform bits have no field here.
    hooks.bodyFlags = [](const goClient* c) -> uint32_t {
        const RigidBodyClient* rb = RigidBodyClient_Of(const_cast<goClient*>(c));
        if (rb == nullptr) return 0;
        return ((rb->motionFlags & kBodyWakePending) != 0 ? kPhyBodyWakePending : 0u) |
               ((rb->clientFlags & kBodyAnimationDriven) != 0 ? kPhyBodyAnimationDriven : 0u) |
               ((rb->runtimeFlags & kBodyFollowingAnimation) != 0 ? kPhyBodyAnimationDrivenEnabled : 0u);
    };
    hooks.bodySetFlags = [](goClient* c, uint32_t bits, bool on) {
        RigidBodyClient* rb = RigidBodyClient_Of(c);
        if (rb == nullptr) return;
        auto apply = [on](uint8_t* word, uint8_t bit) {
            *word = static_cast<uint8_t>(on ? *word | bit : *word & ~bit);
        };
        // Bits that are not named keep their value. No motion kind is worked out here; that is
        // left to the sync hook, so several bits can be changed first.
        if ((bits & kPhyBodyWakePending) != 0) apply(&rb->motionFlags, kBodyWakePending);
        if ((bits & kPhyBodyAnimationDriven) != 0) apply(&rb->clientFlags, kBodyAnimationDriven);
        if ((bits & kPhyBodyAnimationDrivenEnabled) != 0) apply(&rb->runtimeFlags, kBodyFollowingAnimation);
    };
    hooks.bodySync = [](goClient* c) {
        if (RigidBodyClient* rb = RigidBodyClient_Of(c)) rb->SyncMotionType();
    };
    hooks.collisionRequested = [](goClient* c, bool on) {
        if (c != nullptr && c->ClientType() == kCollisionServerId)
            static_cast<CollisionClient*>(c)->SetCollisionEnabled(on);
    };
    hooks.collisionRefresh = [](goClient* c) {
        if (c != nullptr && c->ClientType() == kCollisionServerId)
            static_cast<CollisionClient*>(c)->RefreshShapesNow();
    };
    hooks.collisionInWorld = [](const goClient* c) {
        return c != nullptr && c->ClientType() == kCollisionServerId &&
               static_cast<const CollisionClient*>(c)->InWorld();
    };
    goObjectSeams_Install(&hooks);
    // The props' and chains' body calls.
    goKindSeamHooks kinds = goKindSeams_Installed();
    kinds.bodyJoint = [](const goClient* c) -> int32_t {
        const RigidBodyClient* rb = RigidBodyClient_Of(const_cast<goClient*>(c));
        return rb != nullptr ? rb->rigidBodyId : -1;
    };
    kinds.bodyResetSimulation = [](goClient* c) {
        RigidBodyClient* rb = RigidBodyClient_Of(c);
        if (rb == nullptr) return;
        // Queued forces are dropped even out of the world, while the velocities exist just for a
        // body that is in it.
        rb->ClearForces();
        if (!rb->InWorld()) return;
        rb->SetLinearVelocity(Vec4_Zero());
        rb->SetAngularVelocity(Vec4_Zero());
    };
    kinds.bodyRigidStateFlags = [](const goClient* c) -> uint32_t {
        const RigidBodyClient* rb = RigidBodyClient_Of(const_cast<goClient*>(c));
        const KnmRigidState* s = rb != nullptr ? rb->State() : nullptr;
        return s != nullptr ? s->m_flags : 0u;
    };
    kinds.bodyGetWorld = [](const goClient* c, Mat44* out) {
        const RigidBodyClient* rb = RigidBodyClient_Of(const_cast<goClient*>(c));
        if (rb == nullptr || rb->State() == nullptr) return false;
        *out = rb->GetWorldMatrix();
        return true;
    };
    // The chains' ground probe: the query record's defaults in the primary world.
    kinds.rayCast = [](Vec4 from, Vec4 to, Vec4* hit) {
        float a[4], b[4], at[4];
        Vec4_Store(from, a);
        Vec4_Store(to, b);
        a[3] = b[3] = 1.0f;
        const collision::QueryFilter filter = collision::QueryFilter::Defaults();
        if (!collision::RayHitPoint(a, b, &filter, at)) return false;
        *hit = Vec4_Set(at[0], at[1], at[2], 1.0f);
        return true;
    };
    goKindSeams_Install(&kinds);
    goSeams_InstallBodies(
        [](const goClient* c) -> uint32_t {
            const RigidBodyClient* rb = RigidBodyClient_Of(const_cast<goClient*>(c));
            return rb != nullptr ? rb->clientFlags : 0u;
        },
        [](goClient* c, bool held) {
            if (RigidBodyClient* rb = RigidBodyClient_Of(c)) rb->SetHeld(held);
        });
}

} // namespace physics

// The collision client's side of bound bodies.

physics::RigidBodyClient* CollisionClient::FindRigidBody() const {
    // A negative id marks collision shapes that belong to no rigid body.
    if (Data()->rigidBodyId < 0) return nullptr;
    return physics::RigidBodyClient_FindOnObject(owner, Data()->rigidBodyId);
}

uint32_t CollisionClient::AddRigidBodyBody(physics::RigidBodyClient* rb, bool withCategories) {
    KnmRigidBody body;
    KnmRigidState state;
    rb->BuildBodyDescription(&body, &state);
    // The collision client, not the rigid body client, owns the state. The world therefore reports
    // changes of kind to it, and FollowAnimation compares against this same pointer.
    state.m_owner = static_cast<physics::BodyOwner*>(this);
    KnmCollidable collidable;
    BuildWorldCollidable(&collidable);
    KnmRigidState_SetBitsFromShapes(&state, collidable);
    // A nonzero value here overrides what the rigid body asked for: the state becomes the second
    // fixed type and is awake.
    if (triggerValueA != 0) {
        state.m_flags = static_cast<uint8_t>(state.m_flags & ~kKnmStateFlagSleeping);
        state.m_motionType = kKnmMotionTypeFixed2;
        state.m_sleepCount = 0;
    }
    rigidBodyNode = static_cast<uint32_t>(rb->rigidBodyId);
    RefreshShapes(&collidable, &state, collidable.m_numShapes, true);
    // Worked out again from the shapes after their refresh, so the flag matches what the
    // collidable now holds.
    collidable.m_hasCoreSphere = 0;
    if ((optionFlags & kCollisionCoreSphereEnabled) != 0) {
        KnmShapeCursor cursor(collidable);
        for (const KnmShape* s = cursor.Next(); s != nullptr; s = cursor.Next())
            if (s->m_type == kKnmShapeCoreSphere) collidable.m_hasCoreSphere = 1;
    }
    if (!withCategories) {
        // Until the collision client refreshes its shapes, the body touches nothing.
        for (int i = 0; i < collidable.m_numShapes; ++i) collidable.GetShape(i).m_categoryBits = 0;
        // The state's bits are cleared along with those of the shapes. A body with
        // collision-driven motion is held fixed by this too, as ComputeMotionKind looks at the
        // same field.
        state.m_categoryBits = 0;
    }
    return physics::PhysicsWorld::AddBody(GetWorld(), state, body, collidable);
}
