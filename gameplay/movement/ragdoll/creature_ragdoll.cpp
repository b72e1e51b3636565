/*
 * Turns a creature into a ragdoll of three boxes (pelvis, spine, head) in the physics world and
 * keeps the creature's object under it. The ragdolls live in a fixed pool, and a slot is free
 * whenever its used mark is off. Beginning one places the bodies, joins them, builds the motors
 * and marks the slot used. Each update then finds the ground, runs the behaviours, drives the
 * motors, adds gravity and moves the creature, in that order. Ending places the creature once
 * more, removes the joints and bodies and clears the slot. A creature is followed by its object's
 * id as well as its pointer, so a released one is noticed before it is touched.
 */
#include "gameplay/movement/ragdoll/creature_ragdoll.h"

#include "gameplay/movement/ragdoll/ragdoll_driver.h"
#include "gameplay/movement/ragdoll/ragdoll_math.h"

#include "anim/anm_skeleton.h"
#include "core/system/debug_output.h"
#include "engine/physics/collision_casts.h"
#include "engine/physics/physics_setup.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"

#include <algorithm>
#include <cmath>

using namespace ragdoll_math;

namespace {

// Slots do not move, which lets a ragdoll hold pointers into itself (client.bodies,
// physicsJoints). Copying a live slot elsewhere would leave those pointers aimed at the old one. A
// returned pointer is only meaningful until its slot is cleared, as the next ragdoll may reuse it.
CreatureRagdoll g_ragdolls[kCreatureRagdollsMax];

// The index order, from the bottom up, is shared by all the tables and body arrays here: each
// body's parent is the one before it, and body 0 is the root.
constexpr const char* kJointNames[kCreatureRagdollBodies] = {"pelvis", "spine", "head"};
constexpr int32_t kKinds[kCreatureRagdollBodies] = {1, 8, 15};
constexpr float kHeights[kCreatureRagdollBodies] = {0.45f, 0.65f, 0.9f}; // of the creature's height
constexpr float kHalfExtents[kCreatureRagdollBodies] = {0.14f, 0.14f, 0.11f};
constexpr float kContactReach = 1.0f; // the ground search below the root

KnmFloat3 CrKnm(Vec4 v) {
    return {Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
}
Mat44 CrMul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}
Mat44 CrInverse(const Mat44& m) {
    Mat44 out;
    Mat44_InverseAffine(&out, m);
    return out;
}
// Strips scale and translation. The result sits at the origin, so callers that need a position
// must write r[3] afterwards.
Mat44 CrRotation(const Mat44& m) {
    Mat44 out;
    Mat44_Orthonormalize(&out, m);
    out.r[0] = Vec4_WithW(out.r[0], 0.0f);
    out.r[1] = Vec4_WithW(out.r[1], 0.0f);
    out.r[2] = Vec4_WithW(out.r[2], 0.0f);
    out.r[3] = Vec4_Set(0, 0, 0, 1);
    return out;
}

KnmCollidable CrBox(float half) {
    KnmShape shape = KnmShape::Defaults();
    shape.m_type = kKnmShapeBox;
    shape.m_vecData[0] = shape.m_vecData[1] = shape.m_vecData[2] = half;
    KnmCollidable c{};
    c.m_maxShapes = 1;
    c.AddShape(shape);
    c.Finish();
    return c;
}

// A free body with no collision client: the ragdoll's own probes and the game's queries pass
// through it (queries only see bodies clients own).
uint32_t CrAddBox(physics::PhysicsWorldHandle world, const Mat44& at, float half, float mass, Vec4 velocity) {
    KnmRigidState s;
    s.Reset();
    s.m_motionType = kKnmMotionTypeActive;
    s.m_flags = kKnmStateFlagMaySleep | kKnmStateFlagRestAllowed;
    s.m_categoryBits = s.m_collidesWithBits = 0xFFFFFFFFu;
    s.m_groupIds[0] = s.m_groupIds[1] = -1;
    s.m_position.m_local = CrKnm(at.r[3]);
    s.m_orientation = KnmQuat{Quat_FromMatrix(CrRotation(at)).v.m};
    // All three bodies start with the same velocity and no spin, so the ragdoll first moves as one
    // piece.
    s.m_linearVelocity = CrKnm(velocity);
    s.m_angularVelocity = {0, 0, 0};
    s.m_maxLinearVelocity = 100.0f;
    s.m_maxAngularVelocity = 50.0f;
    KnmRigidBody b{};
    b.m_mass = mass;
    b.m_friction = 0.6f;
    // A cube of side s has inertia m * s² / 6 about each axis, with s twice the half extent. For
    // mass 10 and half 0.14 that is 10 * 0.0784 / 6, about 0.13.
    const float inertia = mass * (2.0f * half) * (2.0f * half) / 6.0f; // a cube's
    b.m_inertia = KnmMatrix3_FromColumns({inertia, 0, 0}, {0, inertia, 0}, {0, 0, inertia});
    return physics::PhysicsWorld::AddBody(world, s, b, CrBox(half));
}

// Where each body goes: at the skeleton's pelvis, spine and head when all three are there, else
// stacked along the placement's up axis. Fills the body's skeleton joint.
void CrPlaceBodies(const Mat44& placement, anmSkeleton* skeleton, float height,
                   Mat44 out[kCreatureRagdollBodies], int32_t joints[kCreatureRagdollBodies]) {
    // All or nothing: one missing joint sends all three bodies to the stacked layout, so found and
    // made-up positions are never mixed.
    bool all = skeleton != nullptr;
    for (int32_t i = 0; i < kCreatureRagdollBodies; ++i) {
        joints[i] = skeleton != nullptr ? anmSkeleton_FindJoint(skeleton, kJointNames[i]) : -1;
        all = all && joints[i] >= 0;
    }
    const Mat44 upright = CrRotation(placement);
    for (int32_t i = 0; i < kCreatureRagdollBodies; ++i) {
        if (all) {
            Mat44 world;
            skeleton->ComputeJointWorldMatrix(&world, joints[i]);
            out[i] = CrRotation(world);
            out[i].r[3] = Vec4_WithW(world.r[3], 1.0f);
        } else {
            // Clears joints that were found as well. CreatureRagdoll_BeginAt later reads a
            // negative joint as the sign that the rest pose must come from the placement.
            joints[i] = -1;
            out[i] = upright;
            // For a height of 1.8 the bodies sit 0.81, 1.17 and 1.62 above the placement along its
            // up axis.
            out[i].r[3] = Vec4_WithW(
                Vec4_Add(placement.r[3], Vec4_Scale(Dir(upright.r[1]), kHeights[i] * height)), 1.0f);
        }
    }
}

// The joint between body a (the upper) and body b (the one below) at their midpoint, in each
// body's own frame.
void CrJoint(const Mat44& a, const Mat44& b, uint32_t idA, uint32_t idB, uint8_t kind,
             RagdollJointResource* out) {
    *out = RagdollJointResource{};
    out->kind = kind;
    if (kind == 0) {
        out->limits[0] = -0.7f, out->limits[1] = 0.7f; // the waist bends
    } else {
        out->limits[0] = -0.5f, out->limits[1] = 0.5f, out->limits[2] = 0.0f, out->limits[3] = 0.6f;
    }
    // Both frames describe the same world point, so the joint starts without any pull. For upright
    // bodies at 1.17 and 0.81 the midpoint is 0.99, which is -0.18 in the upper body's frame and
    // +0.18 in the lower one's.
    const Vec4 mid = Vec4_WithW(Vec4_Scale(Vec4_Add(a.r[3], b.r[3]), 0.5f), 1.0f);
    out->frames[0].r[3] = Vec4_WithW(Mat44_Transform(mid, CrInverse(a)), 1.0f);
    out->frames[1].r[3] = Vec4_WithW(Mat44_Transform(mid, CrInverse(b)), 1.0f);
    out->bodies[0][0] = idA;
    out->bodies[1][0] = idB;
}

// Does not reserve the slot. It stays free until CreatureRagdoll_BeginAt sets used at its end, so
// a failed start needs no release.
CreatureRagdoll* CrFreeSlot() {
    for (CreatureRagdoll& r : g_ragdolls)
        if (!r.used) return &r;
    return nullptr;
}

// Joints go before the bodies they connect. The made count lets a start that failed halfway remove
// just the bodies it had added, and motorCount is zeroed so that the joints cannot be removed
// twice.
void CrRemoveBodies(CreatureRagdoll* r, int32_t made) {
    const RagdollMotorJoints joints = RagdollMotorJoints_Physics(&r->physicsJoints);
    for (int32_t i = 0; i < r->motorCount; ++i) RagdollMotor_RemoveJoints(&r->motors[i], joints);
    r->motorCount = 0;
    for (int32_t i = 0; i < made; ++i) physics::PhysicsWorld::RemoveBody(r->world, r->bodies[i].rigidId);
}

// The ground below the root (a ray of kContactReach), the free-fall bit without it, the root's
// axis and its direction of motion.
void CrFindContact(CreatureRagdoll* r) {
    RagdollClientState& st = r->client.state;
    const Vec4 root = RagdollBody_Position(r->bodies[0]);
    collision::QueryFilter filter = collision::QueryFilter::Defaults();
    filter.EntityType = ~0u;
    filter.CollidesWith = ~0u;
    // Without this the ray, which starts inside the creature's space, could report the creature's
    // own object as the ground.
    if (r->creature != nullptr) filter.ExcludeGameObject = r->creature->gameObject;
    const float from[4] = {Vec4_GetX(root), Vec4_GetY(root), Vec4_GetZ(root), 1};
    const float to[4] = {Vec4_GetX(root), Vec4_GetY(root) - kContactReach, Vec4_GetZ(root), 1};
    collision::QueryHit hit;
    hit.Clear();
    if (collision::RayCast(from, to, &filter, &hit) != 0) {
        st.contactFlags =
            uint8_t((st.contactFlags & ~kRagdollOnSlide) | kRagdollGroundContact | kRagdollGroundPointValid);
        st.contactPoint = st.groundPoint = Vec4_Set(hit.position[0], hit.position[1], hit.position[2], 1);
        st.contactNormal = Vec4_Set(hit.normal[0], hit.normal[1], hit.normal[2], 0);
        // The ground is treated as standing still, whatever was hit.
        st.contactVelocity = Vec4_Zero();
        st.stateFlags &= uint8_t(~kRagdollFreeFall);
    } else {
        // The old contact point and normal stay in the state after a miss, so readers must test
        // kRagdollGroundContact first, as CrPlaceCreature does.
        st.contactFlags = uint8_t(st.contactFlags & ~(kRagdollGroundContact | kRagdollGroundPointValid));
        st.stateFlags |= kRagdollFreeFall;
    }
    st.bodyAxis = Dir(RagdollBody_WorldMatrix(r->bodies[0]).r[1]);
    const Vec4 v = RagdollBody_Velocity(r->bodies[0]);
    // Almost at rest, a velocity has no reliable direction, so the last one is kept.
    if (Length3(v) > 1e-4f) st.motionDirection = Normalised(v, st.motionDirection);
}

// The creature's object upright, facing as it faced, under the root: the root's height in the
// creature taken off, but never below the ground found under it.
void CrPlaceCreature(CreatureRagdoll* r) {
    if (r->creature == nullptr || r->creature->gameObject == nullptr) return;
    Mat44 root;
    RagdollBehaviours_GetRootMatrix(&root, r->client);
    Mat44 at;
    r->creature->gameObject->transform.GetWorldMatrix(&at);
    const Vec4 up = Normalised(Dir(at.r[1]), Vec4_UnitY());
    // The pelvis height recorded at the start is taken off along the creature's up axis. With 0.81
    // recorded and the root now at 1.0, the object lands at 0.19; if the ground is at 0.25, the
    // next step lifts it to 0.25.
    Vec4 p = Vec4_Sub(root.r[3], Vec4_Scale(up, Vec4_GetY(r->bodies[0].local.r[3])));
    const RagdollClientState& st = r->client.state;
    if ((st.contactFlags & kRagdollGroundContact) != 0 && Vec4_GetY(p) < Vec4_GetY(st.contactPoint))
        p = Vec4_Set(Vec4_GetX(p), Vec4_GetY(st.contactPoint), Vec4_GetZ(p), 1.0f);
    at.r[3] = Vec4_WithW(p, 1.0f);
    r->creature->SetObjectWorldMatrix(at);
}

// The creature is still the one handed over: its object's id names the same live object.
bool CrCreatureLive(const CreatureRagdoll* r) {
    if (r->creature == nullptr) return false;
    // The stored pointer may refer to a creature that is gone, so it is only compared and never
    // followed. The id is resolved first, and the object found must still belong to that same
    // creature.
    goGameObject* object = GameObjectId_ResolveWhole(r->creatureId);
    return object != nullptr && goSoldier_OfObject(object) == r->creature;
}

} // namespace

// Starts a ragdoll at a placement without tying it to a creature. Returns null when there is no
// world, no free slot or a body is refused, and in each case the pool is left as it was.
CreatureRagdoll* CreatureRagdoll_BeginAt(const Mat44& placement, anmSkeleton* skeleton,
                                         const CreatureRagdollSetup& setup) {
    physics::PhysicsWorldHandle world = setup.world != nullptr ? setup.world : physics::GetWorld(0);
    if (world == nullptr || *world == nullptr) {
        tb::DebugPrintf("ragdoll: no physics world to hand a creature to\n");
        return nullptr;
    }
    CreatureRagdoll* r = CrFreeSlot();
    if (r == nullptr) {
        tb::DebugPrintf("ragdoll: all %d ragdolls are in use; the creature stays animated\n",
                        int(kCreatureRagdollsMax));
        return nullptr;
    }
    *r = CreatureRagdoll{};
    r->world = world;
    r->tuning = setup.tuning;
    r->option = setup.option;
    r->behaviours = setup.behaviours;
    Mat44 at[kCreatureRagdollBodies];
    int32_t joints[kCreatureRagdollBodies];
    CrPlaceBodies(placement, skeleton,
                  std::isfinite(setup.height) && setup.height > 0.0f ? setup.height : 1.8f, at, joints);
    for (int32_t i = 0; i < kCreatureRagdollBodies; ++i) {
        const uint32_t id = CrAddBox(world, at[i], kHalfExtents[i], setup.bodyMass, setup.velocity);
        if (id == physics::kInvalidBodyId) {
            tb::DebugPrintf("ragdoll: the physics world refused a body; the creature stays animated\n");
            // Body i was the one refused, so exactly i bodies exist. No motors have been built
            // yet, and only bodies are removed.
            CrRemoveBodies(r, i);
            *r = CreatureRagdoll{};
            return nullptr;
        }
        RagdollBody& b = r->bodies[i];
        b.world = world;
        b.rigidId = id;
        // The body relative to the placement. CrPlaceCreature later reads the root's height from
        // it to get from the pelvis back to the creature's origin.
        b.local = CrMul(at[i], CrInverse(placement));
        b.kind = kKinds[i];
        b.parent = i - 1;
        const KnmRigidBody& body = (*world)->RigidBody(id);
        b.storedScalar = body.m_mass;
        b.storedTensor = body.m_inertia;
        RagdollMotorBody& m = r->motorBodies[i];
        // Motor body ids are the index plus one. The CrJoint calls below use the same numbering: 2
        // and 1 for the waist, 3 and 2 for the neck.
        m.id[0] = uint32_t(i + 1);
        m.motorised = 1;
        m.simulated = 1;
        m.kind = kKinds[i];
        m.joint = joints[i];
        m.world = world;
        m.rigidId = id;
        // The distance to the body below. In the stacked layout with height 1.8 it is 0.36 for the
        // spine and 0.45 for the head; the pelvis has none.
        if (i > 0) m.offsetLength = Length3(Vec4_Sub(at[i].r[3], at[i - 1].r[3]));
        r->halfExtents[i] = kHalfExtents[i];
    }
    CrJoint(at[1], at[0], 2, 1, 0, &r->joints[0]); // the waist: a hinge
    CrJoint(at[2], at[1], 3, 2, 1, &r->joints[1]); // the neck: a swing-twist
    r->physicsJoints = RagdollPhysicsJoints{world, r->motorBodies, kCreatureRagdollBodies};
    r->motorCount = RagdollMotors_Build(r->motors, kCreatureRagdollMotors, r->joints, kCreatureRagdollMotors,
                                        r->motorBodies, kCreatureRagdollBodies, skeleton);
    // Bodies placed without the skeleton's joints hold the relation they were made in.
    for (int32_t i = 0; i < r->motorCount; ++i) {
        RagdollMotor& m = r->motors[i];
        // The rest is A · B⁻¹ at the moment of creation. Put into the pose formula of the update,
        // A⁻¹ · rest · B, it gives the identity for as long as the bodies keep that relation.
        if (r->motorBodies[m.bodyA].joint < 0 || r->motorBodies[m.bodyB].joint < 0)
            m.rest = CrMul(at[m.bodyA], CrInverse(at[m.bodyB]));
    }
    RagdollMotorBlend_Start(&r->blend, r->driver, r->option);
    r->client.bodies = r->bodies;
    r->client.bodyCount = kCreatureRagdollBodies;
    r->client.root = 0;
    r->client.parentBody = 1;
    r->client.probeBody = 2;
    // Counts as falling until the first update casts its ray for the ground.
    r->client.state.stateFlags = kRagdollFreeFall;
    // Set last, after every step that can fail, because this mark alone makes the slot visible to
    // the update and to the search.
    r->used = true;
    return r;
}

// Adds the creature to a ragdoll made by CreatureRagdoll_BeginAt. Refuses a creature that already
// has one, since two ragdolls would both move the same object.
CreatureRagdoll* CreatureRagdoll_Begin(goSoldier* creature, const CreatureRagdollSetup& setup) {
    if (creature == nullptr || creature->gameObject == nullptr) return nullptr;
    const uint64_t id = GameObjectId_Of(creature->gameObject);
    // Later checks that the creature still exists go through this id, and 0 would give them
    // nothing to resolve.
    if (id == 0) {
        tb::DebugPrintf("ragdoll: a creature whose object has no id cannot be followed; it stays animated\n");
        return nullptr;
    }
    if (CreatureRagdoll_Find(creature) != nullptr) {
        tb::DebugPrintf("ragdoll: the creature is a ragdoll already\n");
        return nullptr;
    }
    Mat44 placement;
    creature->gameObject->transform.GetWorldMatrix(&placement);
    CreatureRagdoll* r = CreatureRagdoll_BeginAt(placement, creature->gameObject->skeleton, setup);
    if (r != nullptr) {
        // Pointer and id are stored together; CrCreatureLive needs both. Until then the ragdoll
        // has no creature, and an update would skip placement and the check for a released
        // creature.
        r->creature = creature;
        r->creatureId = id;
        for (RagdollBody& b : r->bodies) b.object = creature->gameObject;
    }
    return r;
}

// Expects a positive, finite dt and does nothing otherwise; the negated comparison catches NaN
// too. It may clear the slot itself, so callers should check used before relying on the ragdoll
// after the call.
void CreatureRagdoll_Update(CreatureRagdoll* r, float dt) {
    if (r == nullptr || !r->used || !(dt > 0.0f) || !std::isfinite(dt)) return;
    // A world emptied under the ragdoll (a level reset) took its bodies and joints with it.
    for (const RagdollBody& b : r->bodies) {
        // Tested before any body state is read. One missing body is enough to drop the whole
        // ragdoll, and the slot is cleared without removing anything, because the stored ids no
        // longer name its bodies.
        if ((*r->world)->IsRigidStateFree(b.rigidId)) {
            tb::DebugPrintf("ragdoll: its bodies left the physics world; the ragdoll is dropped\n");
            *r = CreatureRagdoll{};
            return;
        }
    }
    // Must come before the IsDeadOrDying call below, which follows the creature pointer. Here the
    // world still holds the bodies, so they are removed before the slot is cleared.
    if (r->creature != nullptr && !CrCreatureLive(r)) {
        tb::DebugPrintf("ragdoll: its creature was released; the ragdoll is dropped\n");
        CrRemoveBodies(r, kCreatureRagdollBodies);
        *r = CreatureRagdoll{};
        return;
    }
    CrFindContact(r);
    r->out = RagdollOutput{};
    const bool dying = r->creature != nullptr && r->creature->IsDeadOrDying();
    RagdollBehaviours_Run(&r->client, r->tuning, dt, r->behaviours, dying, &r->out, r->limbScratch);
    // Collects the ground codes met so far as bits: code 3 sets bit 3, value 8. The bound is
    // needed because shifting a 32-bit value by 32 or more is undefined.
    if (r->client.groundCode < 32) r->groundCodesSeen |= 1u << r->client.groundCode;
    // The body is held in a wall push for the push's time.
    RagdollClientState& st = r->client.state;
    st.wallLatch =
        st.wallPush.active != 0 && st.wallPush.elapsed <= Ragdoll_Globals().wall.maxPushTime ? 1 : 0;

    // The motors hold the pose the bodies were made in: pose = A⁻¹ · rest · B.
    Mat44 poses[kCreatureRagdollMotors];
    for (int32_t i = 0; i < r->motorCount; ++i) {
        const RagdollMotor& m = r->motors[i];
        const Mat44 a = RagdollBody_WorldMatrix(r->bodies[m.bodyA]);
        const Mat44 b = RagdollBody_WorldMatrix(r->bodies[m.bodyB]);
        poses[i] = CrMul(CrMul(CrInverse(a), m.rest), b);
    }
    // The blend is stepped first because both motor calls below take the driver that carries it.
    r->driver.blend = RagdollMotorBlend_Step(&r->blend, dt);
    const RagdollMotorJoints joints = RagdollMotorJoints_Physics(&r->physicsJoints);
    RagdollMotors_Update(r->driver, 1.0f, r->motors, r->motorCount, r->motorBodies, nullptr, poses, 1.0f,
                         (r->option & kRagdollOptionMotors) != 0, joints);
    RagdollMotors_Correct(r->driver, r->motors, r->motorCount, r->motorBodies, 1.0f);

    // One NaN here would spread through the velocities into every position, so an invalid gravity
    // becomes -9.81. At dt 1/60 that changes the vertical speed by about -0.16 per frame.
    const float g = std::isfinite(st.gravity) ? st.gravity : -9.81f;
    for (const RagdollBody& b : r->bodies) {
        KnmRigidState& s = RagdollBody_State(b);
        // A sleeping body gets no gravity, so that its velocity does not build up while it rests.
        if (!s.IsSleeping()) s.m_linearVelocity.y += g * dt;
    }
    CrPlaceCreature(r);
    ++r->frames;
}

void CreatureRagdoll_End(CreatureRagdoll* r) {
    if (r == nullptr || !r->used) return;
    // With the pointer cleared, the two calls below skip the creature: the ray excludes no object
    // and the placement returns at once. The bodies are still removed.
    if (r->creature != nullptr && !CrCreatureLive(r)) r->creature = nullptr; // nothing to give back
    // The ground is searched again because the bodies may have moved since the last update, and
    // the final placement is held above this result.
    CrFindContact(r);
    CrPlaceCreature(r);
    CrRemoveBodies(r, kCreatureRagdollBodies);
    *r = CreatureRagdoll{};
}

// The liveness test guards against a reused address: a new creature at the same pointer does not
// match an old ragdoll whose id no longer leads to it.
CreatureRagdoll* CreatureRagdoll_Find(const goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    for (CreatureRagdoll& r : g_ragdolls)
        if (r.used && r.creature == creature && CrCreatureLive(&r)) return &r;
    return nullptr;
}

void CreatureRagdolls_UpdateAll(float dt) {
    // An update may clear its own slot during this loop. That disturbs nothing, since slots stay
    // where they are and each is tested on its own.
    for (CreatureRagdoll& r : g_ragdolls)
        if (r.used) CreatureRagdoll_Update(&r, dt);
}

float CreatureRagdoll_BodyBottom(const CreatureRagdoll& r, int32_t body) {
    if (body < 0 || body >= kCreatureRagdollBodies || !r.used) return 0.0f;
    const Mat44 m = RagdollBody_WorldMatrix(r.bodies[body]);
    const float h = r.halfExtents[body];
    // The lowest corner: each axis's downward reach.
    const float reach =
        h * (std::fabs(Vec4_GetY(m.r[0])) + std::fabs(Vec4_GetY(m.r[1])) + std::fabs(Vec4_GetY(m.r[2])));
    return Vec4_GetY(m.r[3]) - reach;
}
