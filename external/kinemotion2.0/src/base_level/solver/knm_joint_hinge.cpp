// The hinge joint: rotation about frame X only, optionally within limits. The six-row kernels of
// the swing-twist joint on an atan2 angle, without the soft factor.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <cmath>

// Locks two bodies at an anchor and lets them turn about one axis, with row 3 holding that angle's
// limits, bias and damping. The initialisers write the rows first and add anchors and frames only
// when the limits were accepted. Set-up, position correction and error report hand
// knmCalcHingeAngles to the shared six-row kernels, so all three measure the same angle about the
// same axes.
#define KNM_HINGE_PATH KNM_PATH_SRC "base_level/solver/knm_joint_hinge"

namespace {

/// A limit argument that is not a number counts as zero for the lock choice.
bool NonZero(float v) {
    return v != 0.0f && !std::isnan(v);
}

} // namespace

KnmStatus knmInitializeHingeJoint(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                  float damping, float bias, float lower, float upper) {
    knm_joint::InitHeader(joint, kKnmJointHinge, 5, stateA, stateB);
    // The defaults clear the whole row and lock it, so the hinge's own settings must follow. The
    // other rows stay fix.
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    KnmJointConstraint& hinge = joint->m_constraints[3];
    // Two zero limits mean no limit at all, not a hinge held at zero. Limits of -0.5 and 0 give a
    // limited hinge, because one of them is not zero.
    hinge.m_lock = NonZero(lower) || NonZero(upper) ? kKnmJointLockLimit : kKnmJointLockFree;
    hinge.m_bias = bias;
    hinge.m_damping = damping;
    // A refused range returns after the header, lock, bias and damping have been written, so the
    // status decides whether the joint may be used.
    if (!knm_joint::AngularRangeValid(lower, upper)) return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&hinge, lower, upper);
    return KNM_OK;
}

KnmStatus knmInitializeHingeJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                           const KnmRigidState& stateB, const KnmJointWorldParam& param) {
    // Damping comes before bias here, while the shoulder's initialiser takes bias first. Both are
    // floats, so a swap would compile without complaint.
    const KnmStatus status = knmInitializeHingeJoint(joint, stateA, stateB, param.m_damping, param.m_bias,
                                                     param.m_limits[0], param.m_limits[1]);
    return status != KNM_OK ? status : knm_joint::FinishFromWorld(joint, stateA, stateB, param);
}

KnmStatus knmInitializeHingeJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                            const KnmRigidState& stateB, const KnmJointFrameParam& param) {
    const KnmStatus status = knmInitializeHingeJoint(joint, stateA, stateB, param.m_damping, param.m_bias,
                                                     param.m_limits[0], param.m_limits[1]);
    return status != KNM_OK ? status : knm_joint::FinishFromFrames(joint, param);
}

KnmStatus knmSetHingeJointLimits(KnmJoint* joint, float lower, float upper) {
    KNM_ASSERT_AT(joint->m_type == kKnmJointHinge, KNM_HINGE_PATH, 246, "joint.m_type == kKnmJointHinge");
    // The range is tested before the row is touched, so a refused call leaves the old limits in
    // force.
    if (!knm_joint::AngularRangeValid(lower, upper)) return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[3], lower, upper);
    return KNM_OK;
}

void knmGetHingeJointLimits(const KnmJoint& joint, float* lower, float* upper) {
    KNM_ASSERT_AT(joint.m_type == kKnmJointHinge, KNM_HINGE_PATH, 236, "joint.m_type == kKnmJointHinge");
    *lower = joint.m_constraints[3].m_lowerLimit;
    *upper = joint.m_constraints[3].m_upperLimit;
}

void knmCalcHingeAngles(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                        KnmMatrix3* axes) {
    // The product gives B's axes in frame A's coordinates: column 0 is B's X axis and column 1 its
    // Y axis.
    const KnmMatrix3 m = KnmMatrix3_Mul(KnmMatrix3_Transpose(frameA), frameB);
    const KnmFloat3 x = KnmFloat3_Store(m.col[0]), y = KnmFloat3_Store(m.col[1]);
    float swing, cy, cz;
    knm_joint::SwingOf(x, knm_joint::kSwingPole, &swing, &cy, &cz);
    knm_joint::SwingAxes(frameA, frameB, cy, cz, axes);
    // The angle is read from where B's Y axis lies in A's YZ plane. A turn of 30 degrees about X
    // gives y = (0, 0.866, 0.5), and atan2(0.5, 0.866) is 0.524 radians.
    angles[0] = std::atan2(y.z, y.y);
    angles[1] = swing;
    // The hinge has no third angle to measure; the slot is filled because the kernels share one
    // three-angle signature.
    angles[2] = 0.0f;
}

void knmSetupHingeJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                        const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep) {
    knm_joint::SetupSixRows(joint, stateA, stateB, bodyA, bodyB, timeStep, knmCalcHingeAngles, false);
}

void knmCorrectHingeJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                  KnmSolverBodyState& positionB) {
    knm_joint::CorrectSixRows(joint, positionA, positionB, knmCalcHingeAngles);
}

void knmCalcHingeJointError(const KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                            float errors[6]) {
    // The flag and the angle function must match those in knmSetupHingeJoint, or the report would
    // describe other rows than the solver works on.
    knm_joint::SixRowErrors(joint, stateA, stateB, knmCalcHingeAngles, false, errors);
}
