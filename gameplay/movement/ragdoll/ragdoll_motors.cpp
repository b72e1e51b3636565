/*
 * Turns a ragdoll's joint resources into motors that pull its bodies toward an animated pose.
 * RagdollMotors_Build makes the motors once; RagdollMotors_Update then runs each frame, creating,
 * aiming or removing up to two physics joints per motor: descriptor 0 holds the joint's limits,
 * descriptor 1 drives the pose. It reaches the physics through the callbacks of
 * RagdollMotorJoints, which RagdollMotorJoints_Physics binds to a physics world.
 * RagdollMotors_Correct works on the pose joints Update has made, so it belongs after it. A handle
 * of -1 means the joint doesn't exist.
 */
#include "gameplay/movement/ragdoll/ragdoll_motors.h"

#include "gameplay/movement/ragdoll/ragdoll_behaviours.h"
#include "gameplay/movement/ragdoll/ragdoll_params.h"

#include "anim/anm_skeleton.h"

#include "core/system/debug_output.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_pose_drive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kFirstPassError = 0.3f;
constexpr float kSecondPassError = 0.08f;

float RmDot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
Vec4 RmCross(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetY(a) * Vec4_GetZ(b) - Vec4_GetZ(a) * Vec4_GetY(b),
                    Vec4_GetZ(a) * Vec4_GetX(b) - Vec4_GetX(a) * Vec4_GetZ(b),
                    Vec4_GetX(a) * Vec4_GetY(b) - Vec4_GetY(a) * Vec4_GetX(b), 0.0f);
}
// v turned by angle about the unit axis k.
Vec4 RmTurn(Vec4 v, Vec4 k, float angle) {
    // Rodrigues' formula; k has to be a unit vector or the result is stretched. Turning (1, 0, 0)
    // by 90° about z gives (0, 1, 0).
    const float c = std::cos(angle), s = std::sin(angle);
    return Vec4_Add(Vec4_Add(Vec4_Scale(v, c), Vec4_Scale(RmCross(k, v), s)),
                    Vec4_Scale(k, RmDot3(k, v) * (1.0f - c)));
}
// Compares all four words of the id and returns the first match, or -1.
int32_t RmFindBody(const RagdollMotorBody* bodies, int32_t count, const uint32_t id[4]) {
    for (int32_t i = 0; i < count; ++i)
        if (std::memcmp(bodies[i].id, id, sizeof bodies[i].id) == 0) return i;
    return -1;
}
// Fills rows 0 to 2 only, so the caller must have set row 3. Row 1 becomes (0, cos, sin), which is
// why the clamps read the angle back with atan2(z, y).
void RmAboutX(float angle, Mat44* out) {
    const float c = std::cos(angle), s = std::sin(angle);
    out->r[0] = Vec4_Set(1, 0, 0, 0);
    out->r[1] = Vec4_Set(0, c, s, 0);
    out->r[2] = Vec4_Set(0, -s, c, 0);
}

KnmFloat3 RmKnm(Vec4 v) {
    return {Vec4_GetX(v), Vec4_GetY(v), Vec4_GetZ(v)};
}
// A joint frame's axes (rows) as the columns the physics library takes.
KnmMatrix3 RmColumns(const Mat44& m) {
    return KnmMatrix3_FromColumns(RmKnm(m.r[0]), RmKnm(m.r[1]), RmKnm(m.r[2]));
}
Mat44 RmWorld(const RagdollMotorBody& b) {
    // A body without a world counts as standing at the origin, so the matrix code can run without
    // physics.
    if (b.world == nullptr) return Mat44_Identity();
    const KnmRigidState& s = (*b.world)->RigidState(b.rigidId);
    Mat44 m = Mat44_FromQuat(Quat{{s.m_orientation.m}});
    const KnmFloat3 p = s.GetWorldPosition();
    m.r[3] = Vec4_Set(p.x, p.y, p.z, 1.0f);
    return m;
}
// The live mass is used when there is one, so a mass changed during play also changes the motor's
// strength.
float RmMassTerm(const RagdollMotorBody& b) {
    return b.world != nullptr ? (*b.world)->RigidBody(b.rigidId).m_mass : b.massTerm;
}
Mat44 RmInverse(const Mat44& m) {
    Mat44 out;
    Mat44_InverseAffine(&out, m);
    return out;
}
Mat44 RmMul(const Mat44& a, const Mat44& b) {
    Mat44 out;
    Mat44::Mul(a, out, b);
    return out;
}

} // namespace

void RagdollMotor::Init() {
    // Without a resource the kind, limits and frames already set on the motor are kept.
    if (resource != nullptr) {
        kind = resource->kind;
        std::memcpy(limits, resource->limits, sizeof limits);
        frames[0] = resource->frames[0];
        frames[1] = resource->frames[1];
    }
    minTwist = limits[0];
    maxTwist = limits[1];
    // Only kind 1 has a swing range; elsewhere the last two limits are ignored.
    minSwing = kind == 1 ? limits[2] : 0.0f;
    maxSwing = kind == 1 ? limits[3] : 0.0f;
    // Forgets the handles without removing any joint, so call RagdollMotor_RemoveJoints first on a
    // motor that has some.
    jointHandle[0] = jointHandle[1] = -1;
    // The same floor that RagdollMotor_Drive applies to the force.
    maxForce = 3.0f;
    target = Quat_Identity();
    state = kRagdollMotorReady;
}

// Joint A in joint B's frame: A's world matrix times the inverse of B's. With both unrotated, A at
// (1, 2, 0) and B at (1, 0, 0) give a translation of (0, 2, 0). A missing skeleton or a bad index
// gives the identity.
Mat44 RagdollMotor_RelativeJointTransform(anmSkeleton* skeleton, int32_t jointA, int32_t jointB) {
    if (skeleton == nullptr || jointA < 0 || jointB < 0 || jointA >= skeleton->jointCount ||
        jointB >= skeleton->jointCount)
        return Mat44_Identity();
    Mat44 a, b;
    // The cached matrices are used only while current; otherwise both are computed afresh, so the
    // two always belong to the same pose.
    if (skeleton->Worlds() != nullptr && skeleton->IsWorldCacheCurrent()) {
        a = skeleton->Worlds()[jointA];
        b = skeleton->Worlds()[jointB];
    } else {
        skeleton->ComputeJointWorldMatrix(&a, jointA);
        skeleton->ComputeJointWorldMatrix(&b, jointB);
    }
    return RmMul(a, RmInverse(b));
}

void RagdollMotorBlend_Start(RagdollMotorBlend* blend, const RagdollMotorDriver& d, uint8_t option) {
    blend->time = (option & kRagdollOptionLongBlend) != 0 ? d.blendTargetsWithOption : d.blendTargets;
    // Written as a negated comparison so that NaN is caught as well; a time of 0 means no blend.
    if (!(blend->time > 0.0f) || !std::isfinite(blend->time)) blend->time = 0.0f;
    blend->timer = blend->time;
}

float RagdollMotorBlend_Step(RagdollMotorBlend* blend, float dt) {
    // The timer runs down from the full time, so the value falls from 1 to 0: with a time of 0.5,
    // a step of 0.1 gives 0.8. A negative or non-finite step changes nothing.
    if (dt > 0.0f && std::isfinite(dt)) blend->timer = std::max(0.0f, blend->timer - dt);
    return RagdollMotorBlend_Value(*blend);
}

float RagdollMotorBlend_Value(const RagdollMotorBlend& blend) {
    // A blend without a time counts as finished, which also avoids dividing by zero.
    return blend.time > 0.0f ? std::clamp(blend.timer / blend.time, 0.0f, 1.0f) : 0.0f;
}

const RagdollMotorRows& RagdollMotors_PickRows(const RagdollMotorRows sets[2], int8_t option) {
    // Only the sign matters: a negative option takes the second set, zero and above the first.
    return sets[option < 0 ? 1 : 0];
}

void RagdollMotors_CopyGroundTuning(dc::tRagdollParameters* creature,
                                    const dc::tRagdollGroundPushBehavior& tuning) {
    if (creature != nullptr) creature->GroundPush = tuning;
}

int32_t RagdollMotors_Build(RagdollMotor* motors, int32_t capacity, const RagdollJointResource* resources,
                            int32_t resourceCount, const RagdollMotorBody* bodies, int32_t bodyCount,
                            anmSkeleton* skeleton) {
    int32_t count = 0;
    // Resources that don't fit in `capacity` are left out without a message.
    for (int32_t k = 0; k < resourceCount && count < capacity; ++k) {
        const RagdollJointResource& r = resources[k];
        if (r.kind > 3) {
            tb::DebugPrintf("ragdoll: joint %d has kind %u (0-3 are known); no motor\n", int(k),
                            unsigned(r.kind));
            continue;
        }
        const int32_t a = RmFindBody(bodies, bodyCount, r.bodies[0]);
        // A motor can't exist without body A. A missing body B is accepted, but
        // RagdollMotor_CanDrive then keeps the motor idle.
        if (a < 0) continue;
        // The slot is taken only after the checks, so the motors lie without gaps and a motor's
        // index may differ from its resource's. Weights and poses passed to RagdollMotors_Update
        // go by the motor's index.
        RagdollMotor& m = motors[count++];
        m = RagdollMotor{};
        // Points into the caller's array, so the resources must outlive the motors.
        m.resource = &r;
        m.bodyA = a;
        m.bodyB = RmFindBody(bodies, bodyCount, r.bodies[1]);
        m.length = bodies[a].offsetLength;
        if (m.bodyB >= 0)
            m.rest = RagdollMotor_RelativeJointTransform(skeleton, bodies[a].joint, bodies[m.bodyB].joint);
        // Comes last, because it copies kind, limits and frames from the resource set above.
        m.Init();
    }
    return count;
}

bool RagdollMotor_CanDrive(const RagdollMotor& m) {
    // Needs Init to have run and both bodies to be found; the joint functions index the body list
    // without further checks of their own.
    return m.state == kRagdollMotorReady && m.bodyB >= 0 && m.bodyA >= 0;
}

void RagdollMotor_UpdateJoint(RagdollMotor* m, int32_t descriptor, bool active,
                              const RagdollMotorJoints& joints) {
    if (descriptor < 0 || descriptor > 1 || !RagdollMotor_CanDrive(*m)) return;
    int32_t& handle = m->jointHandle[descriptor];
    // The joint is made on first use, even when it is to start inactive. If creation fails the
    // handle stays -1 and the next call tries again.
    if (handle == -1 && joints.create != nullptr) handle = joints.create(joints.user, *m, descriptor);
    if (handle != -1 && joints.setActive != nullptr) joints.setActive(joints.user, handle, active);
}

void RagdollMotor_RemoveJoints(RagdollMotor* m, const RagdollMotorJoints& joints) {
    for (int32_t& handle : m->jointHandle) {
        if (handle != -1 && joints.remove != nullptr) joints.remove(joints.user, handle);
        // Reset even without a remove callback, so a second call does nothing.
        handle = -1;
    }
}

// Keeps only the turn about x: the rows are rebuilt from the angle even when it is within range,
// so any swing in `rel` is dropped. With limits -0.5 to 0.5, a twist of 0.8 becomes 0.5 and the
// result is true.
bool RagdollMotor_ClampHinge(const RagdollMotor& m, const Mat44& rel, Mat44* out) {
    *out = rel;
    const float twist = std::atan2(Vec4_GetZ(rel.r[1]), Vec4_GetY(rel.r[1]));
    // The bounds are sorted because std::clamp needs low before high and the limits may come
    // reversed.
    const float clamped =
        std::clamp(twist, std::min(m.minTwist, m.maxTwist), std::max(m.minTwist, m.maxTwist));
    RmAboutX(clamped, out);
    return clamped != twist;
}

// Splits the rotation into a swing, which tilts the x axis, and a twist about x, clamps each on
// its own and puts them together again.
bool RagdollMotor_ClampSwingTwist(const RagdollMotor& m, const Mat44& rel, Mat44* out) {
    *out = rel;
    const Vec4 x = rel.r[0];
    // The angle between the joint's x axis and its rest direction. The clamp keeps rounding from
    // pushing the cosine outside what acos accepts.
    const float swing = std::acos(std::clamp(Vec4_GetX(x), -1.0f, 1.0f));
    // The cross product of the rest axis (1, 0, 0) with the tilted one: the axis the swing turns
    // about.
    Vec4 axis = Vec4_Set(0, -Vec4_GetZ(x), Vec4_GetY(x), 0);
    const float al = std::sqrt(RmDot3(axis, axis));
    // Without a swing the direction is undefined, and any axis at right angles to x will do.
    axis = al > 1e-6f ? Vec4_Scale(axis, 1.0f / al) : Vec4_Set(0, 1, 0, 0);
    // Undoing the swing leaves the y axis turned by the twist alone.
    const Vec4 y0 = RmTurn(rel.r[1], axis, -swing);
    const float twist = std::atan2(Vec4_GetZ(y0), Vec4_GetY(y0));
    const float s = std::clamp(swing, std::min(m.minSwing, m.maxSwing), std::max(m.minSwing, m.maxSwing));
    const float t = std::clamp(twist, std::min(m.minTwist, m.maxTwist), std::max(m.minTwist, m.maxTwist));
    // Within both ranges, `out` stays the exact input rather than a rebuilt copy with rounding.
    if (s == swing && t == twist) return false;
    Mat44 twisted = Mat44_Identity();
    RmAboutX(t, &twisted);
    // Twist first, then the swing about the same axis as before: a swing of 60° under a limit of
    // 45° keeps its direction and only tilts less.
    for (int32_t r = 0; r < 3; ++r) out->r[r] = Vec4_WithW(RmTurn(twisted.r[r], axis, s), 0.0f);
    return true;
}

// The weight counts twice, once blending between the two strengths and once scaling the result.
// Mass 10, length 0.5, factor 1, weight 0.5 and strengths 20 and 100 give 10 * 0.5 * 60 * 0.5 =
// 150. Only the blend uses the clamped weight.
float RagdollMotor_Strength(float massTerm, float length, float factor, float weight, float weightSign,
                            float fullStrength, float zeroStrength) {
    const float w = std::clamp(weight, 0.0f, 1.0f);
    return std::fabs(weightSign) * massTerm * length * ((1.0f - w) * zeroStrength + w * fullStrength) *
           factor * weight;
}

// An error of 0.4 asks for the first pass only, 0.1 for the second only and 0.05 for neither;
// `forced` asks for both.
void RagdollMotors_CorrectionPasses(float error, bool forced, bool* first, bool* second) {
    *first = forced || error >= kFirstPassError;
    *second = forced || (!*first && error >= kSecondPassError);
}

Quat RagdollMotor_Target(const RagdollMotor& m, const Mat44& aWorld, const Mat44& bWorld, const Mat44& pose,
                         bool applyLimits) {
    // Body A's wanted pose relative to body B, as the turn of A's joint frame against B's.
    const Mat44 rel = RmMul(RmMul(aWorld, pose), RmInverse(bWorld));
    // Read left to right: from A's joint frame to A, to B, and into B's joint frame.
    Mat44 joint = RmMul(RmMul(m.frames[0], rel), RmInverse(m.frames[1]));
    // Only the turn is driven, so the offset is dropped before the conversion.
    joint.r[3] = Vec4_Set(0, 0, 0, 1);
    // Kinds 2 and 3 have no limits to apply and pass through.
    if (applyLimits) {
        Mat44 clamped = joint;
        if (m.kind == 0) RagdollMotor_ClampHinge(m, joint, &clamped);
        if (m.kind == 1) RagdollMotor_ClampSwingTwist(m, joint, &clamped);
        joint = clamped;
    }
    const Quat q = Quat_FromMatrix(joint);
    const float l = std::sqrt(Vec4_GetX(q.v) * Vec4_GetX(q.v) + Vec4_GetY(q.v) * Vec4_GetY(q.v) +
                              Vec4_GetZ(q.v) * Vec4_GetZ(q.v) + Vec4_GetW(q.v) * Vec4_GetW(q.v));
    // Rounding can leave the quaternion slightly off unit length; one of length zero becomes the
    // identity.
    return l > 0.0f ? Quat{Vec4_Scale(q.v, 1.0f / l)} : Quat_Identity();
}

// Takes body B, the parent, before body A; swapping them would aim the joint the wrong way.
void RagdollMotor_Drive(const RagdollMotorDriver& d, RagdollMotor* m, const RagdollMotorBody& bodyB,
                        const RagdollMotorBody& bodyA, const Mat44& pose, float strengthFactor, float weight,
                        float weightSign, bool applyLimits, const RagdollMotorJoints& joints) {
    if (!RagdollMotor_CanDrive(*m)) return;
    // Without weight there is no pose to aim at, and the world matrices need not be read.
    m->target = weight > 0.0f ? RagdollMotor_Target(*m, RmWorld(bodyA), RmWorld(bodyB), pose, applyLimits)
                              : Quat_Identity();
    const float strength = RagdollMotor_Strength(RmMassTerm(bodyB), m->length, strengthFactor, weight,
                                                 weightSign, d.fullWeightStrength, d.zeroWeightStrength);
    // Never below 3, so a motor at weight 0 still holds with a small force.
    m->maxForce = std::max(strength, 3.0f);
    RagdollMotor_UpdateJoint(m, 1, d.onlyWhileNotBlending != 0, joints);
    // Checked again because RagdollMotor_UpdateJoint may just have failed to create the joint.
    if (m->jointHandle[1] != -1 && joints.setTarget != nullptr)
        joints.setTarget(joints.user, m->jointHandle[1], m->target, m->maxForce);
}

void RagdollMotors_Update(const RagdollMotorDriver& d, float strengthFactor, RagdollMotor* motors,
                          int32_t count, const RagdollMotorBody* bodies, const float* weights,
                          const Mat44* poses, float weightSign, bool motorOption,
                          const RagdollMotorJoints& joints) {
    for (int32_t i = 0; i < count; ++i) {
        RagdollMotor& m = motors[i];
        const bool both = m.bodyA >= 0 && m.bodyB >= 0;
        // Bit 0 must be set on both bodies; the other bits are ignored.
        const bool motorised =
            both && (bodies[m.bodyA].motorised & 1) != 0 && (bodies[m.bodyB].motorised & 1) != 0;
        // One simulated body is enough; with neither, a joint would have nothing to move.
        const bool simulated = both && (bodies[m.bodyA].simulated != 0 || bodies[m.bodyB].simulated != 0);
        if (motorised && simulated && motorOption) {
            // With onlyWhileNotBlending set, the limit joint is switched off until the blend has
            // reached exactly 0.
            const bool active = d.motorsEnabled != 0 && !(d.onlyWhileNotBlending != 0 && d.blend != 0.0f);
            RagdollMotor_UpdateJoint(&m, 0, active, joints);
            // A null pose list gives the identity, which makes the target the bodies' present
            // relative pose within the limits; null weights mean full weight.
            RagdollMotor_Drive(d, &m, bodies[m.bodyB], bodies[m.bodyA],
                               poses != nullptr ? poses[i] : Mat44_Identity(), strengthFactor,
                               weights != nullptr ? weights[i] : 1.0f, weightSign, true, joints);
        } else {
            // Dropping a condition removes both joints; they are created anew once it holds again.
            RagdollMotor_RemoveJoints(&m, joints);
        }
    }
}

float RagdollMotors_Correct(const RagdollMotorDriver& d, const RagdollMotor* motors, int32_t count,
                            const RagdollMotorBody* bodies, float weight) {
    // The entries and the sort's work space lie on the stack, hence the fixed limit.
    constexpr int32_t kMaxEntries = 64;
    KnmPoseDriveEntry entries[kMaxEntries];
    uint64_t work[kMaxEntries];
    physics::PhysicsWorldHandle world = nullptr;
    uint32_t n = 0;
    for (int32_t i = 0; i < count; ++i) {
        const RagdollMotor& m = motors[i];
        if (m.jointHandle[1] == -1) break;
        if (n == kMaxEntries) {
            tb::DebugPrintf("ragdoll: more than %d motor joints; the rest are not corrected\n",
                            int(kMaxEntries));
            break;
        }
        const RagdollMotorBody& a = bodies[m.bodyA];
        const RagdollMotorBody& b = bodies[m.bodyB];
        // The last entry's world is used for all of them, so the bodies must share one world.
        world = b.world;
        // The motor joint runs from body B (the parent) to body A.
        entries[n++] = KnmPoseDriveEntry{uint32_t(m.jointHandle[1]), b.rigidId, a.rigidId,
                                         procAnim_KindValues_Get(procAnim_KindValues{}, a.kind)};
    }
    if (n == 0 || world == nullptr) return 0.0f;
    physics::PhysicsWorld& w = **world;
    // The passes need sorted entries; if the sort fails nothing is corrected and the error is
    // reported as 0.
    if (KnmPoseDrive_SortEntries(entries, n, w.RigidBodies(), work, sizeof work) != KNM_OK) return 0.0f;
    // Without weight the error counts as 0, so the passes below run only when forced.
    const float error =
        weight > 0.0f ? KnmPoseDrive_MeanSquaredError(entries, n, w.RigidStates(), w.Joints()) : 0.0f;
    // With correction switched off the call only measures.
    if (d.correct == 0) return error;
    bool first = false, second = false;
    RagdollMotors_CorrectionPasses(error, d.forceCorrection != 0, &first, &second);
    if (first) KnmPoseDrive_SnapPose(entries, n, w.RigidStates(), w.Joints(), weight);
    if (second) KnmPoseDrive_SolveVelocity(entries, n, w.RigidStates(), w.Joints(), weight, d.correctionTime);
    // The error from before the passes, not what remains after them.
    return error;
}

int32_t RagdollJoint_Create(const RagdollPhysicsJoints& p, const RagdollMotor& m, int32_t descriptor) {
    if (p.world == nullptr || m.bodyA < 0 || m.bodyB < 0 || m.bodyA >= p.bodyCount || m.bodyB >= p.bodyCount)
        return -1;
    physics::PhysicsWorld& w = **p.world;
    // The physics joint runs from parent to child, so its side A is the motor's body B. That is
    // why frames[1] fills the A fields below and frames[0] the B fields.
    const uint32_t parent = p.bodies[m.bodyB].rigidId, child = p.bodies[m.bodyA].rigidId;
    const KnmRigidState& sa = w.RigidState(parent);
    const KnmRigidState& sb = w.RigidState(child);
    KnmJoint joint{};
    KnmStatus status = KNM_OK;
    // The pose drive suits each kind of motor; only the limit joint depends on the kind.
    if (descriptor == 1) {
        KnmFixJointFrameParam f{};
        f.m_anchorA = KnmVector3_Load(RmKnm(m.frames[1].r[3]));
        f.m_anchorB = KnmVector3_Load(RmKnm(m.frames[0].r[3]));
        f.m_frameA = RmColumns(m.frames[1]);
        f.m_frameB = RmColumns(m.frames[0]);
        status = knmInitializePoseDriveJointFromFrames(&joint, sa, sb, f);
    } else if (m.kind <= 1) {
        KnmJointFrameParam f{};
        f.m_anchorA = KnmVector3_Load(RmKnm(m.frames[1].r[3]));
        f.m_anchorB = KnmVector3_Load(RmKnm(m.frames[0].r[3]));
        f.m_frameA = RmColumns(m.frames[1]);
        f.m_frameB = RmColumns(m.frames[0]);
        f.m_damping = 0.01f;
        f.m_bias = kKnmJointDefaultBias;
        if (m.kind == 0) {
            // The limits are handed over sorted, low before high.
            f.m_limits[0] = std::min(m.minTwist, m.maxTwist);
            f.m_limits[1] = std::max(m.minTwist, m.maxTwist);
            status = knmInitializeHingeJointFromFrames(&joint, sa, sb, f);
        } else {
            f.m_limits[0] = std::min(m.minTwist, m.maxTwist);
            f.m_limits[1] = std::max(m.minTwist, m.maxTwist);
            // A swing is an angle of tilt and can't be negative: limits of -0.2 and 0.6 become 0
            // and 0.6.
            f.m_limits[2] = std::max(0.0f, std::min(m.minSwing, m.maxSwing));
            f.m_limits[3] = std::max(m.minSwing, m.maxSwing);
            status = knmInitializeSwingTwistJointFromFrames(&joint, sa, sb, f);
        }
    } else {
        // Kinds 2 and 3 are held at the anchor points alone, free to turn.
        KnmBallJointFrameParam f{};
        f.m_anchorA = KnmVector3_Load(RmKnm(m.frames[1].r[3]));
        f.m_anchorB = KnmVector3_Load(RmKnm(m.frames[0].r[3]));
        f.m_damping = 0.01f;
        status = knmInitializeBallJointFromFrames(&joint, sa, sb, f);
    }
    if (status != KNM_OK) {
        tb::DebugPrintf("ragdoll: joint of kind %u refused by the physics (status %d)\n", unsigned(m.kind),
                        int(status));
        // The motor then keeps its empty handle, so the next update tries again.
        return -1;
    }
    const int32_t id = physics::PhysicsWorld::AddJoint(p.world, joint);
    // Linked bodies overlap at the joint and would push each other apart, so their contacts are
    // switched off.
    if (id != physics::kInvalidJointId) physics::PhysicsWorld::AddNonContactPair(p.world, parent, child);
    return id;
}

// The callbacks have no captures and get everything through `user`, so `physicsJoints` must
// outlive the returned table.
RagdollMotorJoints RagdollMotorJoints_Physics(RagdollPhysicsJoints* physicsJoints) {
    RagdollMotorJoints j;
    j.user = physicsJoints;
    j.create = [](void* u, const RagdollMotor& m, int32_t descriptor) {
        return RagdollJoint_Create(*static_cast<RagdollPhysicsJoints*>(u), m, descriptor);
    };
    j.remove = [](void* u, int32_t handle) {
        auto* p = static_cast<RagdollPhysicsJoints*>(u);
        const KnmJoint& joint = (*p->world)->Joint(uint32_t(handle));
        // The ids are copied before the removal, since the reference points into the slot about to
        // be freed.
        const uint32_t a = joint.m_rigidBodyIdA, b = joint.m_rigidBodyIdB;
        physics::PhysicsWorld::RemoveJoint(p->world, handle);
        // The pair collides again once neither joint of the motor holds it.
        bool held = false;
        physics::PhysicsWorld& w = **p->world;
        // The motor's other joint may still link the two bodies, so all slots in use are searched,
        // with the bodies in either order.
        for (uint32_t i = 0; i < w.JointCapacity(); ++i) {
            if (w.IsJointFree(i)) continue;
            const KnmJoint& o = w.Joint(i);
            if ((o.m_rigidBodyIdA == a && o.m_rigidBodyIdB == b) ||
                (o.m_rigidBodyIdA == b && o.m_rigidBodyIdB == a))
                held = true;
        }
        if (!held) physics::PhysicsWorld::RemoveNonContactPair(p->world, a, b);
    };
    j.setActive = [](void* u, int32_t handle, bool active) {
        auto* p = static_cast<RagdollPhysicsJoints*>(u);
        KnmJoint& joint = (*p->world)->Joint(uint32_t(handle));
        const uint8_t value = active ? 1 : 0;
        // Returns early when nothing changes, so the frequent calls from Update don't touch the
        // pair each frame.
        if (joint.m_active == value) return;
        joint.m_active = value;
        // The pair has to follow the flag just written, so this comes after it.
        physics::PhysicsWorld::UpdateJointPair(p->world, handle);
    };
    j.setTarget = [](void* u, int32_t handle, Quat target, float maxForce) {
        auto* p = static_cast<RagdollPhysicsJoints*>(u);
        KnmJoint& joint = (*p->world)->Joint(uint32_t(handle));
        // Only a pose drive has an orientation target; other joint types are left as they are.
        if (joint.m_type != kKnmJointPoseDrive) return;
        knmSetPoseDriveJointOrientationTarget(&joint, KnmQuat{target.v.m}, kKnmJointDefaultBias, 1.0f);
        // Constraints 3 to 5 take the motor's force as their impulse limit; the first three keep
        // theirs.
        for (int32_t r = 3; r < 6; ++r) joint.m_constraints[r].m_maxImpulse = maxForce;
    };
    return j;
}
