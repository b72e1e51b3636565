// The pose-drive joint: a soft drive of body B towards a target pose against body A, on the
// six-row kernels with rules of its own.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

namespace {

// Drives body B towards a settable offset and orientation relative to body A, with a weight and
// bias chosen by the caller. Initialisation leaves zero offsets and an identity orientation as the
// target, and the setters then change the target and strength of the driven rows. Two row rules
// replace the common ones: they keep the drive's weight even when the row is off target, and they
// allow an impulse of one sign at a time. Set-up, correction and error report are all handed these
// rules together with the swing-twist angles.
constexpr float kDeadZone = 0.0001f;

// The linear rule stands first and the angular one second. A caller that left this argument out
// would not get the drive's weights and one-sided bounds.
constexpr knm_joint::RowRules kPoseRules = {knmPoseDriveLinearRowTarget, knmPoseDriveAngularRowTarget, true};

bool IsPoseDrive(const KnmJoint* joint) {
    return joint->m_type == kKnmJointPoseDrive;
}

// The weight is kept in m_damping because both row rules return that field as the weight of a
// driven row.
void SetDrive(KnmJointConstraint* row, float bias, float weight) {
    row->m_bias = bias;
    row->m_damping = weight;
}

} // namespace

// The lock is not looked at. With both limits at a target of 1, c = 1.5 gives an error of 0.5 less
// the slop and bounds 0 to max, and c = 0.5 gives the mirror image with bounds -max to 0. Inside
// the slop the error is zero and the row only resists motion.
KnmJointRowTarget knmPoseDriveLinearRowTarget(const KnmJointConstraint& row, float c) {
    const float max = row.m_maxImpulse;
    if (c >= row.m_lowerLimit) {
        const float e = c - row.m_upperLimit - kKnmJointLimitSlop;
        return {e > 0.0f ? e : 0.0f, row.m_damping, 0.0f, max};
    }
    const float e = c - row.m_lowerLimit + kKnmJointLimitSlop;
    return {e < 0.0f ? e : 0.0f, row.m_damping, -max, 0.0f};
}

KnmJointRowTarget knmPoseDriveAngularRowTarget(const KnmJointConstraint& row, float c) {
    const float max = row.m_maxImpulse;
    // Row 5 is locked by the initialiser and takes this path, at full weight and with impulses of
    // both signs.
    if (row.m_lock == kKnmJointLockFix) return {c, 1.0f, -max, max};
    // The row's limits are not read, so zero is the angle aimed for. With c = -0.3, a is 0.3 and
    // the error is -0.2999; with c = 0.3 it is 0.2999. The dead zone keeps a tiny angle from
    // pushing back and forth.
    const float a = knm_joint::WrapOnce(-c);
    if (a > 0.0f) {
        const float e = kDeadZone - a;
        return {e < 0.0f ? e : 0.0f, row.m_damping, -max, 0.0f};
    }
    const float e = -a - kDeadZone;
    return {e > 0.0f ? e : 0.0f, row.m_damping, 0.0f, max};
}

KnmStatus knmInitializePoseDriveJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                      const KnmRigidState& stateB) {
    knm_joint::InitHeader(joint, kKnmJointPoseDrive, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) {
        knm_joint::SetRowDefaults(&row);
        row.m_lock = kKnmJointLockLimit;
        // Full weight until a setter replaces it; the zero from the defaults would leave the drive
        // without any force.
        row.m_damping = 1.0f;
    }
    joint->m_constraints[5].m_lock = kKnmJointLockFix;
    joint->m_targetOrientation = KnmQuat_Identity();
    return KNM_OK;
}

KnmStatus knmInitializePoseDriveJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB,
                                               const KnmPoseDriveJointWorldParam& param) {
    knmInitializePoseDriveJoint(joint, stateA, stateB);
    knm_joint::SetWorldAnchors(joint, stateA, stateB, param.m_anchor);
    // Both bodies get the same world frame and anchor, so the joint starts on its target and holds
    // the present pose until a setter moves it. A frame that is not orthonormal is replaced by the
    // world axes.
    knm_joint::SetWorldFrames(joint, stateA, stateB,
                              knmIsOrthonormal(param.m_frame) ? param.m_frame : KnmMatrix3_Identity());
    return KNM_OK;
}

KnmStatus knmInitializePoseDriveJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                                const KnmRigidState& stateB,
                                                const KnmFixJointFrameParam& param) {
    knmInitializePoseDriveJoint(joint, stateA, stateB);
    knm_joint::CopyFrames(joint, param.m_anchorA, param.m_anchorB, param.m_frameA, param.m_frameB);
    return KNM_OK;
}

KnmStatus knmSetPoseDriveJointLinearTarget(KnmJoint* joint, uint32_t axis, float target, float bias,
                                           float weight) {
    if (!IsPoseDrive(joint)) return KNM_ERR_INVALID_TYPE;
    // The axis is unsigned, so this one test covers the whole range. Rows from 3 on are angular
    // and must not be given an offset.
    if (axis > 2) return KNM_ERR_INVALID_VALUE;
    // Equal limits shrink the permitted range to a single point, which is the target.
    knm_joint::SetLimits(&joint->m_constraints[axis], target, target);
    SetDrive(&joint->m_constraints[axis], bias, weight);
    return KNM_OK;
}

KnmStatus knmSetPoseDriveJointPositionTarget(KnmJoint* joint, const KnmFloat3& target, float bias,
                                             float weight) {
    if (!IsPoseDrive(joint)) return KNM_ERR_INVALID_TYPE;
    const float v[3] = {target.x, target.y, target.z};
    for (int i = 0; i < 3; ++i) {
        knm_joint::SetLimits(&joint->m_constraints[i], v[i], v[i]);
        SetDrive(&joint->m_constraints[i], bias, weight);
    }
    return KNM_OK;
}

KnmStatus knmSetPoseDriveJointOrientationTarget(KnmJoint* joint, const KnmQuat& target, float bias,
                                                float weight) {
    if (!IsPoseDrive(joint)) return KNM_ERR_INVALID_TYPE;
    joint->m_targetOrientation = target;
    // Only rows 3 and 4 take the new strength. Row 5 stays locked, and its rule would ignore the
    // weight anyway.
    SetDrive(&joint->m_constraints[3], bias, weight);
    SetDrive(&joint->m_constraints[4], bias, weight);
    return KNM_OK;
}

void knmSetupPoseDriveJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                            const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB,
                            float timeStep) {
    knm_joint::SetupSixRows(joint, stateA, stateB, bodyA, bodyB, timeStep, knmCalcSwingTwistAngles, true,
                            kPoseRules);
}

void knmCorrectPoseDriveJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                      KnmSolverBodyState& positionB) {
    knm_joint::CorrectSixRows(joint, positionA, positionB, knmCalcSwingTwistAngles, kPoseRules);
}

void knmCalcPoseDriveJointError(const KnmJoint& joint, const KnmRigidState& stateA,
                                const KnmRigidState& stateB, float errors[6]) {
    knm_joint::SixRowErrors(joint, stateA, stateB, knmCalcSwingTwistAngles, true, errors, kPoseRules);
    // This must follow the call that fills the array, so that row 5 is reported as zero whatever
    // was measured.
    errors[5] = 0.0f;
}
