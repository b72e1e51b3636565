// The swing-twist joint: its initialisers, limit accessors, decomposition and error query, the
// six-row set-up and position correction it shares with the slider, fix and hinge joints, and the
// frame helpers of every joint type's world form.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <algorithm>
#include <cmath>

#define KNM_SWING_TWIST_PATH KNM_PATH_SRC "base_level/solver/knm_joint_swing_twist"

namespace kns = knm_solver;

namespace knm_joint::swing {

using namespace knm_joint::quat;

/// The shortest rotation taking X onto the unit vector x; the half turn about Y at the pole.
Q SwingQuat(const KnmFloat3& x, float pole) {
    // The unnormalised quaternion is (1 + x.x, X cross x), whose squared length for a unit x is b
    // = 2 + 2·x.x. Dividing by r gives a unit result without any trigonometry. For x = (0, 1, 0),
    // b is 2 and r is 1.414, which gives (0, 0, 0.707, 0.707), a quarter turn about Z.
    const float b = 2.0f + 2.0f * x.x;
    // At x.x = -1, b falls to 0 and the divisions below would fail, and there the swing axis is
    // undefined anyway. The negated test also sends a NaN to the half turn.
    if (!(b > pole)) return {0.0f, 1.0f, 0.0f, 0.0f};
    const float r = std::sqrt(b);
    return {0.0f, -x.z / r, x.y / r, r / 2.0f};
}

/// Angle and axis (0, cy, cz) of a swing quaternion; (0, 1, 0) when the swing is too small to aim.
void SwingAngleAxis(const Q& unnormalised, float* angle, float* cy, float* cz) {
    const Q swing = Normalized(unnormalised);
    *angle = 0.0f, *cy = 1.0f, *cz = 0.0f;
    // A w of 0.99999 is a half angle of about 0.0045, so swings under about 0.009 rad report angle
    // 0 about the default axis instead of dividing by a sine near zero.
    if (swing.w >= 0.99999f || VecLengthSq(swing) <= 1e-5f) return;
    const float half = std::acos(swing.w), s = std::sin(half);
    *angle = 2.0f * half;
    if (*angle < 1e-5f) {
        *angle = 0.0f;
    } else if (std::fabs(s) <= 1e-10f) {
        *cy = swing.y, *cz = swing.z;
    } else {
        *cy = swing.y / s, *cz = swing.z / s;
    }
}

/// Error of an angular row: the lock's target, at most 0.15 either way in one pass.
constexpr float kMaxAngularCorrection = 0.15f;

} // namespace knm_joint::swing

namespace knm_joint {

using namespace swing;

// Directions of angular rows 3 to 5: B's X for the twist, the swing axis carried from frame A's Y
// and Z into the world, and their cross product. The swing axis has no X part in A, and when (cy,
// cz) comes from the swing of A's X onto B's X it is square to B's X as well.
void SwingAxes(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float cy, float cz, KnmMatrix3* axes) {
    const KnmFloat3 x = Col(frameB, 0);
    const KnmFloat3 swingAxis = Col(frameA, 1) * cy + Col(frameA, 2) * cz;
    *axes = KnmMatrix3_FromColumns(x, swingAxis, KnmFloat3_Cross(x, swingAxis));
}

// The swing half of SwingTwistOf on its own; x must be B's X expressed in frame A.
void SwingOf(const KnmFloat3& x, float pole, float* angle, float* cy, float* cz) {
    SwingAngleAxis(SwingQuat(x, pole), angle, cy, cz);
}

void SwingTwistOf(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float pole, float angles[3],
                  KnmMatrix3* axes, KnmFloat3* twistAxis) {
    // B's axes seen from A. Column 0 is where A's X ends up, and that alone fixes the swing.
    const KnmMatrix3 m = KnmMatrix3_Mul(KnmMatrix3_Transpose(frameA), frameB);
    const Q q = Load(KnmQuat_FromMatrix3(m));
    const KnmFloat3 x = Col(m, 0);
    const Q swing = SwingQuat(x, pole);
    // Both q and the swing take X to x, so undoing the swing first leaves a rotation that keeps x
    // in place. The twist is therefore about the swung axis, not about A's X.
    Q twist = Load(KnmQuat_Mul(Store(q), KnmQuat_Conjugate(Store(swing))));
    // q and -q are the same rotation. Keeping w at or above 0 selects the short way round, so the
    // angle below lies in 0 to pi: w = -0.966 would read as 330 degrees, and its negation reads as
    // 30.
    if (twist.w < 0.0f) twist = {-twist.x, -twist.y, -twist.z, -twist.w};
    twist = Normalized(twist);
    float twistAngle = 0.0f;
    KnmFloat3 axis = {1.0f, 0.0f, 0.0f};
    if (!(std::fabs(twist.w) >= 0.99999f || VecLengthSq(twist) <= 1e-5f)) {
        const float half = std::acos(twist.w), s = std::sin(half);
        twistAngle = 2.0f * half;
        axis = std::fabs(s) <= 1e-10f ? KnmFloat3{twist.x, twist.y, twist.z}
                                      : KnmFloat3{twist.x / s, twist.y / s, twist.z / s};
        // acos cannot return a negative angle, so the sign is taken from the axis. A twist of -30
        // degrees comes out as 0.524 about -x, and the dot product turns it into -0.524. The
        // result spans -pi to pi.
        if (KnmFloat3_Dot(axis, x) < 0.0f) twistAngle = -twistAngle;
    }
    // The axis is in frame A's coordinates and is not flipped along with the angle. It stays (1,
    // 0, 0) when the twist was too small to measure.
    if (twistAxis != nullptr) *twistAxis = axis;
    float swingAngle, cy, cz;
    SwingAngleAxis(swing, &swingAngle, &cy, &cz);
    SwingAxes(frameA, frameB, cy, cz, axes);
    // Swing and twist account for the whole rotation, so the third row has no angle of its own.
    angles[0] = twistAngle, angles[1] = swingAngle, angles[2] = 0.0f;
}

namespace {

/// World frame A of the angular rows: turned by the target orientation for the pose drive.
KnmMatrix3 AngularFrameA(const KnmJoint& joint, const KnmQuat& orientationA, const RowRules& rules) {
    // The target multiplies frame A from the right, so it is read in the joint's own axes, before
    // body A's orientation applies.
    return WorldAxes(orientationA,
                     rules.towardsTarget
                         ? KnmMatrix3_Mul(joint.m_frameA, KnmMatrix3_FromQuat(joint.m_targetOrientation))
                         : joint.m_frameA);
}

} // namespace

// Fills rows 0 to 2 through the linear set-up and rows 3 to 5 from the angles and axes that
// anglesOf returns. A joint type differs from another here just by that callback, the softening
// flag and the rules, so anglesOf must return angle k as a turn about axes column k.
void SetupSixRows(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                  const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep,
                  AnglesFunc anglesOf, bool softened, const RowRules& rules) {
    SetupLinearRows(joint, stateA, stateB, bodyA, bodyB, timeStep, softened, rules.linear);
    float angles[3];
    KnmMatrix3 axes;
    anglesOf(AngularFrameA(joint, bodyA.m_orientation, rules), WorldAxes(bodyB.m_orientation, joint.m_frameB),
             angles, &axes);
    // Spin of A relative to B, the same A minus B order that the correction follows when it turns
    // A forwards and B backwards.
    const kns::V w = _mm_sub_ps(knm::ClearW(_mm_loadu_ps(&stateA.m_angularVelocity.x)),
                                knm::ClearW(_mm_loadu_ps(&stateB.m_angularVelocity.x)));
    const KnmMatrix3 inertia = KnmMatrix3_Add(bodyA.m_worldInvInertia, bodyB.m_worldInvInertia);
    for (int k = 0; k < 3; ++k) {
        KnmJointConstraint& row = joint.m_constraints[3 + k];
        const kns::V n = knm::ClearW(axes.col[k]);
        // n · (inverse inertia of A + inverse inertia of B) · n is how much relative spin about n
        // a unit impulse yields. The added constant is used in this velocity set-up and not in the
        // position correction.
        const float denominator = kns::Dot(n, kns::MulMatrix(inertia, n)) + kKnmJointRegularisation;
        // An unsolvable row still receives its direction but is made inert, so the later stages
        // can run over all six rows without dividing by its denominator.
        if (!RowSolvable(denominator)) {
            SetRowInert(&row, KnmFloat3_Store(n));
            continue;
        }
        const KnmJointRowTarget target = rules.angular(row, angles[k]);
        knmSetupJointRow(&row, KnmFloat3_Store(n), denominator, kns::Dot(w, n), target, timeStep, softened);
        // The pose drive's angular rows: (…) · w / K rather than (…) / K.
        if (rules.towardsTarget) row.m_solverRow.m_target *= target.m_weight;
    }
}

// Position pass over the same six rows. It works on the orientations directly and leaves the joint
// unchanged.
void CorrectSixRows(const KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b, AnglesFunc anglesOf,
                    const RowRules& rules) {
    // The angles are those of the poses on entry, before the linear rows turn the bodies.
    float angles[3];
    KnmMatrix3 axes;
    anglesOf(AngularFrameA(joint, a.m_orientation, rules), WorldAxes(b.m_orientation, joint.m_frameB), angles,
             &axes);
    CorrectLinearRows(joint, a, b, rules.linear);
    // Summed once for the three rows; the turns made inside the loop do not refresh it.
    const KnmMatrix3 inertia = KnmMatrix3_Add(a.m_worldInvInertia, b.m_worldInvInertia);
    for (int k = 0; k < 3; ++k) {
        const KnmJointConstraint& row = joint.m_constraints[3 + k];
        const kns::V n = knm::ClearW(axes.col[k]);
        const float denominator = kns::Dot(n, kns::MulMatrix(inertia, n));
        if (!RowSolvable(denominator)) continue;
        // The cap of 0.15 rad, about 8.6 degrees, spreads a large error over several passes
        // instead of turning the bodies far in one.
        const float error =
            std::clamp(rules.angular(row, angles[k]).m_error, -kMaxAngularCorrection, kMaxAngularCorrection);
        // Dividing by the denominator makes the relative turn about n equal to error · weight
        // whatever the inertias are. An error of 0.4 is capped to 0.15; with weight 0.5 and
        // denominator 2 the step is 0.0375, and the two bodies together turn 0.075.
        const float step = error * row.m_positionWeight / denominator;
        const kns::V s = _mm_set1_ps(step);
        // The bodies turn in opposite senses, each in proportion to its own inverse inertia, so a
        // body whose inverse inertia is zero stays put.
        kns::Turn(a.m_orientation, KnmFloat3_Store(_mm_mul_ps(kns::MulMatrix(a.m_worldInvInertia, n), s)));
        kns::Turn(b.m_orientation, KnmFloat3_Store(_mm_mul_ps(kns::MulMatrix(b.m_worldInvInertia, n),
                                                              _mm_sub_ps(_mm_setzero_ps(), s))));
    }
}

// Reports the six row errors from the rigid states, without solver bodies and without changing
// anything. With linearByRules false the first three entries are the plain anchor offsets, with
// limits and locks left out.
void SixRowErrors(const KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                  AnglesFunc anglesOf, bool linearByRules, float errors[6], const RowRules& rules) {
    const kns::V rA = kns::Rotate(stateA.m_orientation.m, knm::ClearW(joint.m_anchorA.m));
    const kns::V rB = kns::Rotate(stateB.m_orientation.m, knm::ClearW(joint.m_anchorB.m));
    // Anchor A minus anchor B in the world.
    const kns::V s = _mm_sub_ps(_mm_add_ps(StateSeparation(stateA, stateB), rA), rB);
    const KnmMatrix3 frameA = WorldAxes(stateA.m_orientation, joint.m_frameA);
    const KnmMatrix3 frameB = WorldAxes(stateB.m_orientation, joint.m_frameB);
    for (int i = 0; i < 3; ++i) {
        // The minus sign turns this into B's anchor as seen from A's, so a positive value means B
        // lies ahead along that axis of A.
        const float c = -kns::Dot(s, frameA.col[i]);
        errors[i] = linearByRules ? rules.linear(joint.m_constraints[i], c).m_error : c;
    }
    float angles[3];
    KnmMatrix3 axes;
    // The linear rows above use frame A as it stands; just the angular frame may be turned by the
    // target orientation.
    anglesOf(AngularFrameA(joint, stateA.m_orientation, rules), frameB, angles, &axes);
    for (int k = 0; k < 3; ++k) errors[3 + k] = rules.angular(joint.m_constraints[3 + k], angles[k]).m_error;
}

} // namespace knm_joint

// Has the signature of an AnglesFunc, so the three kernels below can take it directly. It fixes
// the pole threshold at kSwingPole, where the pose drive passes a far smaller one.
void knmCalcSwingTwistAngles(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                             KnmMatrix3* axes) {
    knm_joint::SwingTwistOf(frameA, frameB, knm_joint::kSwingPole, angles, axes);
}

void knmSetupSwingTwistJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                             const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB,
                             float timeStep) {
    knm_joint::SetupSixRows(joint, stateA, stateB, bodyA, bodyB, timeStep, knmCalcSwingTwistAngles, true);
}

void knmCorrectSwingTwistJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                       KnmSolverBodyState& positionB) {
    knm_joint::CorrectSixRows(joint, positionA, positionB, knmCalcSwingTwistAngles);
}

void knmCalcSwingTwistJointError(const KnmJoint& joint, const KnmRigidState& stateA,
                                 const KnmRigidState& stateB, float errors[6]) {
    knm_joint::SixRowErrors(joint, stateA, stateB, knmCalcSwingTwistAngles, true, errors);
}

// Resets every row and then limits rows 3 and 4. Because the ranges are checked after the header
// and rows are written, a call that fails leaves a joint that has already been overwritten and
// must not be used.
KnmStatus knmInitializeSwingTwistJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                       const KnmRigidState& stateB, float bias, float damping,
                                       float twistLower, float twistUpper, float swingLower,
                                       float swingUpper) {
    knm_joint::InitHeader(joint, kKnmJointSwingTwist, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    // Twist and swing are limited. The third row stays free, matching the constant 0 that the
    // decomposition returns for it.
    const uint8_t locks[3] = {kKnmJointLockLimit, kKnmJointLockLimit, kKnmJointLockFree};
    for (int i = 3; i < 6; ++i) {
        joint->m_constraints[i].m_lock = locks[i - 3];
        joint->m_constraints[i].m_bias = bias;
        joint->m_constraints[i].m_damping = damping;
    }
    if (!knm_joint::AngularRangeValid(twistLower, twistUpper)) return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[3], twistLower, twistUpper);
    // The swing angle is twice an acos of a value that is never negative, so it lies in 0 to pi
    // and a lower limit under 0 has no meaning. A NaN is refused too.
    if (!knm_joint::AngularRangeValid(swingLower, swingUpper) || !(swingLower >= 0.0f))
        return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[4], swingLower, swingUpper);
    return KNM_OK;
}

KnmStatus knmInitializeSwingTwistJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                                const KnmRigidState& stateB,
                                                const KnmJointWorldParam& param) {
    // m_limits holds twist lower, twist upper, swing lower, swing upper. The frames are worked out
    // only once the limits have been accepted.
    const KnmStatus status =
        knmInitializeSwingTwistJoint(joint, stateA, stateB, param.m_bias, param.m_damping, param.m_limits[0],
                                     param.m_limits[1], param.m_limits[2], param.m_limits[3]);
    return status != KNM_OK ? status : knm_joint::FinishFromWorld(joint, stateA, stateB, param);
}

KnmStatus knmSetSwingTwistJointLimits(KnmJoint* joint, float twistLower, float twistUpper, float swingLower,
                                      float swingUpper) {
    KNM_ASSERT_AT(joint->m_type == kKnmJointSwingTwist, KNM_SWING_TWIST_PATH, 392,
                  "joint.m_type == kKnmJointSwingTwist");
    // Both ranges are checked before either is stored, so a refused call keeps the joint's
    // previous limits.
    if (!knm_joint::AngularRangeValid(twistLower, twistUpper) ||
        !knm_joint::AngularRangeValid(swingLower, swingUpper) || !(swingLower >= 0.0f))
        return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[3], twistLower, twistUpper);
    knm_joint::SetLimits(&joint->m_constraints[4], swingLower, swingUpper);
    return KNM_OK;
}

void knmGetSwingTwistJointLimits(const KnmJoint& joint, float* twistLower, float* twistUpper,
                                 float* swingLower, float* swingUpper) {
    KNM_ASSERT_AT(joint.m_type == kKnmJointSwingTwist, KNM_SWING_TWIST_PATH, 378,
                  "joint.m_type == kKnmJointSwingTwist");
    *twistLower = joint.m_constraints[3].m_lowerLimit;
    *twistUpper = joint.m_constraints[3].m_upperLimit;
    *swingLower = joint.m_constraints[4].m_lowerLimit;
    *swingUpper = joint.m_constraints[4].m_upperLimit;
}

// Differs from the world form only in its last step, which takes the frames from the parameter and
// needs no body states.
KnmStatus knmInitializeSwingTwistJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                                 const KnmRigidState& stateB,
                                                 const KnmJointFrameParam& param) {
    const KnmStatus status =
        knmInitializeSwingTwistJoint(joint, stateA, stateB, param.m_bias, param.m_damping, param.m_limits[0],
                                     param.m_limits[1], param.m_limits[2], param.m_limits[3]);
    return status != KNM_OK ? status : knm_joint::FinishFromFrames(joint, param);
}

// Compares the transpose times the frame with the identity, column by column. A column of length
// 1.001 passes (squared difference about 4e-6) and one of length 1.002 fails (about 1.6e-5). A
// mirrored frame passes as well, since handedness is not tested, and a NaN fails.
bool knmIsOrthonormal(const KnmMatrix3& frame) {
    const KnmMatrix3 product = KnmMatrix3_Mul(KnmMatrix3_Transpose(frame), frame);
    const KnmMatrix3 identity = KnmMatrix3_Identity();
    for (int c = 0; c < 3; ++c) {
        const __m128 d = knm::ClearW(knm::Sub(product.col[c], identity.col[c]));
        if (!(knm::X(knm::Dot4(d, d)) < 1e-5f)) return false;
    }
    return true;
}

// Completes a unit n to a right-handed basis with q = n cross p. n = (0, 0, 1) gives p = (0, -1,
// 0) and q = (1, 0, 0); n = (1, 0, 0) gives p = (0, 1, 0) and q = (0, 0, 1).
void knmCalcJointPlaneSpace(const KnmFloat3& n, KnmFloat3* p, KnmFloat3* q) {
    // Choosing the plane by the size of n.z keeps a at about 0.5 or more for a unit n, so the
    // square root and the division never come near zero.
    if (std::fabs(n.z) > 0.707f) {
        const float a = n.y * n.y + n.z * n.z;
        const float k = 1.0f / std::sqrt(a);
        *p = {0.0f, -n.z * k, n.y * k};
        *q = {k * a, -k * n.x * n.y, -k * n.x * n.z};
    } else {
        const float a = n.x * n.x + n.y * n.y;
        const float k = 1.0f / std::sqrt(a);
        *p = {-n.y * k, n.x * k, 0.0f};
        *q = {-k * n.x * n.z, -k * n.y * n.z, k * a};
    }
}
