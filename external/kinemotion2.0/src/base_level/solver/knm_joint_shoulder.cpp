// The shoulder joint's initialisers and limit accessors: anchors fix, twist and two swing limits.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#define KNM_SHOULDER_PATH KNM_PATH_SRC "base_level/solver/knm_joint_shoulder"

namespace {

bool SwingValid(float swing) {
    return knm_joint::InRange(swing, 0.0f, kKnmJointAngleBound);
}

} // namespace

KnmStatus knmInitializeShoulderJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                     const KnmRigidState& stateB, float bias, float damping, float twistLower,
                                     float twistUpper, float swing1, float swing2) {
    knm_joint::InitHeader(joint, kKnmJointShoulder, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    for (int i = 3; i < 6; ++i) {
        joint->m_constraints[i].m_lock = kKnmJointLockLimit;
        joint->m_constraints[i].m_bias = bias;
        joint->m_constraints[i].m_damping = damping;
    }
    if (!knm_joint::AngularRangeValid(twistLower, twistUpper)) return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[3], twistLower, twistUpper);
    if (!SwingValid(swing1) || !SwingValid(swing2)) return KNM_ERR_OUT_OF_RANGE;
    // Row 4 takes the wider cone.
    knm_joint::SetLimits(&joint->m_constraints[4], 0.0f, swing1 > swing2 ? swing1 : swing2);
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
    if (!knm_joint::AngularRangeValid(twistLower, twistUpper) || !SwingValid(swing1) || !SwingValid(swing2))
        return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[3], twistLower, twistUpper);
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
