/*
 * Turns a pin's record of two frames, four limits and a collision flag into a shoulder joint in
 * the physics world. Fill does the translation for both Create, which adds a new joint, and
 * Assign, which rewrites the existing one in place. The joint carries the pin's address as user
 * data, so a pin must stay at one address while it has a joint. Whether the two bodies collide is
 * kept in step with the joint through the world's non-contact pairs.
 */
#include "engine/physics/physics_pin.h"

#include "core/math/quat.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"

#include <algorithm>
#include <cmath>

namespace physics {

namespace {

KnmVector3 Vector(Vec4 v) {
    return KnmVector3_Load({Vec4_GetLane(v, 0), Vec4_GetLane(v, 1), Vec4_GetLane(v, 2)});
}

// The rows of an engine frame are its axes: the library's matrix keeps them as columns.
KnmMatrix3 Axes(const Mat44& m) {
    return {{Vector(m.r[0]).m, Vector(m.r[1]).m, Vector(m.r[2]).m}};
}

// A limit past a half turn is no limit: the joint takes the widest it can.
float Bounded(float limit) {
    // The sign is dropped, so -0.5 and 0.5 mean the same limit, and kPinNoLimit comes out as
    // kKnmJointAngleBound.
    return std::min(std::abs(limit), kKnmJointAngleBound);
}

} // namespace

// A valid id replaces just the number; the invalid one also drops the world, so a later Release
// makes no call into it.
void PhysicsPin::SetJointId(int32_t id) {
    jointId = id;
    if (id == kInvalidJointId) world = nullptr;
}

bool PhysicsPin::Fill(KnmJoint* joint) const {
    const KnmRigidState& a = (*world)->RigidState(bodyA);
    const KnmRigidState& b = (*world)->RigidState(bodyB);
    KnmJointFrameParam param{};
    param.m_anchorA = Vector(frameA.r[3]);
    param.m_anchorB = Vector(frameB.r[3]);
    param.m_frameA = Axes(frameA);
    param.m_frameB = Axes(frameB);
    param.m_bias = kKnmJointDefaultBias;
    param.m_damping = 0.0f;
    // The record lists the swings first, the joint the twist first, with its lower side negative:
    // limits {0.3, 0.4, 0.5, 0.6} become {-0.5, 0.6, 0.3, 0.4}.
    param.m_limits[0] = -Bounded(limits[2]);
    param.m_limits[1] = Bounded(limits[3]);
    param.m_limits[2] = Bounded(limits[0]);
    param.m_limits[3] = Bounded(limits[1]);
    if (knmInitializeShoulderJointFromFrames(joint, a, b, param) != KNM_OK) return false;
    // The clamp above would still stop the twist at the bound, so the row itself is freed when
    // either side asks for more.
    if (std::abs(limits[2]) > kKnmJointAngleBound || std::abs(limits[3]) > kKnmJointAngleBound)
        joint->m_constraints[3].m_lock = kKnmJointLockFree;
    // Stored as a JointOwner pointer, so code reading the user data must cast it back to that type
    // and not to PhysicsPin.
    joint->m_userData = static_cast<JointOwner*>(const_cast<PhysicsPin*>(this));
    return true;
}

void PhysicsPin::Assign(const PhysicsPin& from) {
    if (&from == this) return;
    frameA = from.frameA;
    frameB = from.frameB;
    std::copy(from.limits, from.limits + 4, limits);
    // Read before the flag is overwritten, since the pair calls at the end depend on the change
    // from old to new.
    const bool wasDisabling = DisablesCollision();
    disableCollision = from.disableCollision;
    if (!HasJoint()) return;
    // Built in a local, so the world's joint is overwritten only by one that Fill accepted, and
    // only after the pending update has been waited for.
    KnmJoint moved{};
    if (!Fill(&moved)) {
        Release();
        return;
    }
    PhysicsWorld::WaitPendingUpdate(world);
    (*world)->Joint(static_cast<uint32_t>(jointId)) = moved;
    PhysicsWorld::UpdateJointPair(world, jointId);
    if (wasDisabling && !DisablesCollision()) PhysicsWorld::RemoveNonContactPair(world, bodyA, bodyB);
    if (!wasDisabling && DisablesCollision()) (void)PhysicsWorld::AddNonContactPair(world, bodyA, bodyB);
}

// Each frame is the pin's world frame times the inverse of the body's: a pin at x = 5 and an
// unrotated body at x = 2 give an anchor at x = 3.
void PhysicsPin::SetFromWorld(const Mat44& pinWorld, const Mat44& bodyWorldA, const Mat44& bodyWorldB) {
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, bodyWorldA);
    Mat44::Mul(pinWorld, frameA, inverse);
    Mat44_InverseAffine(&inverse, bodyWorldB);
    Mat44::Mul(pinWorld, frameB, inverse);
}

bool PhysicsPin::Create(PhysicsWorldHandle in, uint32_t a, uint32_t b) {
    Release();
    if (in == nullptr || *in == nullptr || a == b || (*in)->IsRigidStateFree(a) || (*in)->IsRigidStateFree(b))
        return false;
    // Fill reads the world and both bodies from the members, so they are set before it; each
    // failure below clears `world` again.
    world = in;
    bodyA = a;
    bodyB = b;
    KnmJoint joint{};
    if (!Fill(&joint)) {
        world = nullptr;
        return false;
    }
    jointId = PhysicsWorld::AddJoint(world, joint);
    if (jointId == kInvalidJointId) {
        world = nullptr;
        return false;
    }
    if (DisablesCollision()) (void)PhysicsWorld::AddNonContactPair(world, bodyA, bodyB);
    return true;
}

void PhysicsPin::Release() {
    if (!HasJoint() || world == nullptr) {
        jointId = kInvalidJointId;
        return;
    }
    // The pair goes first, while `world` still names the world that holds it.
    if (DisablesCollision()) PhysicsWorld::RemoveNonContactPair(world, bodyA, bodyB);
    PhysicsWorld::RemoveJoint(world, jointId);
    jointId = kInvalidJointId;
    world = nullptr;
}

Mat44 PhysicsPin::BodyWorldMatrix(PhysicsWorldHandle in, uint32_t body) {
    if (in == nullptr || *in == nullptr || (*in)->IsRigidStateFree(body)) return Mat44_Identity();
    const KnmRigidState& s = (*in)->RigidState(body);
    Mat44 m = Mat44_FromQuat(Quat{{s.m_orientation.m}});
    const KnmFloat3 p = s.GetWorldPosition();
    m.r[3] = Vec4_Set(p.x, p.y, p.z, 1.0f);
    return m;
}

} // namespace physics
