// The shoulder joint: its initialisers and limit accessors (anchors fix, twist and two swing
// limits), the twist-swing-elevation decomposition and its rows on the six-row kernels.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <cmath>

// Holds two bodies together at an anchor while limiting their twist and two swing angles. Row 3
// carries the twist range and rows 4 and 5 an upper bound each, with zero below because those
// angles are not signed. The initialisers check limits and fill rows before anchors and frames are
// added. During solving, knmCalcShoulderAngles supplies three angles with their world axes to the
// shared kernels, taking twist and swing from a common decomposition and adding the elevation
// computed here.
#define KNM_SHOULDER_PATH KNM_PATH_SRC "base_level/solver/knm_joint_shoulder"

namespace {

// A swing is a size, not a signed range, so negative values are refused.
bool SwingValid(float swing) {
    return knm_joint::InRange(swing, 0.0f, kKnmJointAngleBound);
}

} // namespace

KnmStatus knmInitializeShoulderJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                     const KnmRigidState& stateB, float bias, float damping, float twistLower,
                                     float twistUpper, float swing1, float swing2) {
    knm_joint::InitHeader(joint, kKnmJointShoulder, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    // Rows 0 to 2 keep the default lock and bias, which hold the anchors together; only the
    // angular rows take the caller's bias and damping.
    for (int i = 3; i < 6; ++i) {
        joint->m_constraints[i].m_lock = kKnmJointLockLimit;
        joint->m_constraints[i].m_bias = bias;
        joint->m_constraints[i].m_damping = damping;
    }
    if (!knm_joint::AngularRangeValid(twistLower, twistUpper)) return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[3], twistLower, twistUpper);
    // The twist limits have already been stored when a bad swing is found, so a failed call leaves
    // the rows partly filled.
    if (!SwingValid(swing1) || !SwingValid(swing2)) return KNM_ERR_OUT_OF_RANGE;
    // Row 4 takes the wider cone.
    knm_joint::SetLimits(&joint->m_constraints[4], 0.0f, swing1 > swing2 ? swing1 : swing2);
    // With swings of 0.3 and 0.8, row 4 gets 0.8 and row 5 gets 0.3, whichever order they came in.
    knm_joint::SetLimits(&joint->m_constraints[5], 0.0f, swing1 < swing2 ? swing1 : swing2);
    return KNM_OK;
}

KnmStatus knmInitializeShoulderJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                              const KnmRigidState& stateB, const KnmJointWorldParam& param) {
    const KnmStatus status =
        knmInitializeShoulderJoint(joint, stateA, stateB, param.m_bias, param.m_damping, param.m_limits[0],
                                   param.m_limits[1], param.m_limits[2], param.m_limits[3]);
    return status != KNM_OK ? status : knm_joint::FinishFromWorld(joint, stateA, stateB, param);
}

KnmStatus knmInitializeShoulderJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB, const KnmJointFrameParam& param) {
    const KnmStatus status =
        knmInitializeShoulderJoint(joint, stateA, stateB, param.m_bias, param.m_damping, param.m_limits[0],
                                   param.m_limits[1], param.m_limits[2], param.m_limits[3]);
    return status != KNM_OK ? status : knm_joint::FinishFromFrames(joint, param);
}

KnmStatus knmSetShoulderJointLimits(KnmJoint* joint, float twistLower, float twistUpper, float swing1,
                                    float swing2) {
    KNM_ASSERT_AT(joint->m_type == kKnmJointShoulder, KNM_SHOULDER_PATH, 322,
                  "joint.m_type == kKnmJointShoulder");
    // All limits are tested before the first is written, so a refused call changes nothing.
    if (!knm_joint::AngularRangeValid(twistLower, twistUpper) || !SwingValid(swing1) || !SwingValid(swing2))
        return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[3], twistLower, twistUpper);
    // Only the upper limits are written, in the order given; the lower ones stay at the zero set
    // by the initialiser.
    joint->m_constraints[4].m_upperLimit = swing1;
    joint->m_constraints[5].m_upperLimit = swing2;
    return KNM_OK;
}

void knmGetShoulderJointLimits(const KnmJoint& joint, float* twistLower, float* twistUpper, float* swing1,
                               float* swing2) {
    KNM_ASSERT_AT(joint.m_type == kKnmJointShoulder, KNM_SHOULDER_PATH, 308,
                  "joint.m_type == kKnmJointShoulder");
    *twistLower = joint.m_constraints[3].m_lowerLimit;
    *twistUpper = joint.m_constraints[3].m_upperLimit;
    *swing1 = joint.m_constraints[4].m_upperLimit;
    *swing2 = joint.m_constraints[5].m_upperLimit;
}

namespace {

/// Elevation of B's X axis e (frame A's coordinates) out of A's XY plane, with its axis.
void Elevation(const KnmFloat3& e, const KnmFloat3& twistAxis, const KnmFloat3& swingAxis, float* angle,
               KnmFloat3* axis) {
    *angle = 0.0f;
    // With almost no height above the plane the angle is zero, but the row still needs an axis, so
    // one perpendicular to twist and swing is used. The negated test also catches NaN.
    if (!(std::fabs(e.z) > 1e-5f)) {
        *axis = KnmFloat3_Cross(twistAxis, swingAxis);
        return;
    }
    const float n = std::sqrt(e.x * e.x + e.y * e.y);
    // e along A's Z: no direction in the plane to rise from; 0 about A's Z.
    if (!(n >= 1e-10f)) {
        *axis = {0.0f, 0.0f, 1.0f};
        return;
    }
    // Builds the quaternion that turns e's projection onto the plane into e itself. For e = (0.8,
    // 0, 0.6), n is 0.8, r is 1.897, y is -0.316 and w is 0.949. The angle comes out as 0.644, the
    // arcsine of 0.6, about the axis (0, -1, 0).
    const float r = std::sqrt(2.0f + 2.0f * n);
    float x = (e.y * e.z / n) / r, y = (-e.x * e.z / n) / r, w = r / 2.0f;
    const float length = std::sqrt(x * x + y * y + w * w);
    x /= length, y /= length, w /= length;
    *axis = {1.0f, 0.0f, 0.0f};
    // Below roughly 0.009 radians the axis would be mostly rounding error, so the angle stays zero
    // about A's X axis. Leaving here also keeps acos away from arguments above 1.
    if (w >= 0.99999f || x * x + y * y <= 1e-5f) return;
    const float half = std::acos(w), s = std::sin(half);
    *angle = 2.0f * half;
    *axis = std::fabs(s) <= 1e-10f ? KnmFloat3{x, y, 0.0f} : KnmFloat3{x / s, y / s, 0.0f};
}

} // namespace

void knmCalcShoulderAngles(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                           KnmMatrix3* axes) {
    KnmFloat3 twistAxis;
    // This must run first: the elevation needs its twist axis and the swing axis it writes to
    // column 1.
    knm_joint::SwingTwistOf(frameA, frameB, knm_joint::kSwingPole, angles, axes, &twistAxis);
    const KnmFloat3 e = KnmFloat3_Store(KnmMatrix3_Mul(KnmMatrix3_Transpose(frameA), frameB).col[0]);
    // The swing axis back in frame A's coordinates: the decomposition gives it in the world.
    const KnmVector3 swingWorld = {axes->col[1]};
    const KnmFloat3 swingAxis =
        KnmFloat3_Store(KnmMatrix3_MulVector(KnmMatrix3_Transpose(frameA), swingWorld).m);
    KnmFloat3 axis;
    Elevation(e, twistAxis, swingAxis, &angles[2], &axis);
    // The elevation axis was found in frame A's coordinates, and the rows need it in the world. It
    // replaces whatever column 2 held after the decomposition.
    axes->col[2] = knm::ClearW(KnmMatrix3_MulVector(frameA, KnmVector3_Load(axis)).m);
}

void knmSetupShoulderJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                           const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep) {
    knm_joint::SetupSixRows(joint, stateA, stateB, bodyA, bodyB, timeStep, knmCalcShoulderAngles, true);
}

void knmCorrectShoulderJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                     KnmSolverBodyState& positionB) {
    // The same angle function as in set-up, so both stages measure the limits alike.
    knm_joint::CorrectSixRows(joint, positionA, positionB, knmCalcShoulderAngles);
}
