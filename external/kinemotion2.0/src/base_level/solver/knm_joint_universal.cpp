// The universal joint's initialisers and limit accessors: rows 0-3 fix, two limited angles.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#define KNM_UNIVERSAL_PATH KNM_PATH_SRC "base_level/solver/knm_joint_universal"

namespace {

bool LimitsValid(float lower1, float upper1, float lower2, float upper2) {
    return knm_joint::AngularRangeValid(lower1, upper1) && knm_joint::AngularRangeValid(lower2, upper2);
}

void StoreLimits(KnmJoint* joint, float lower1, float upper1, float lower2, float upper2) {
    knm_joint::SetLimits(&joint->m_constraints[4], lower1, upper1);
    knm_joint::SetLimits(&joint->m_constraints[5], lower2, upper2);
}

} // namespace

KnmStatus knmInitializeUniversalJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                      const KnmRigidState& stateB, float damping, float bias, float lower1,
                                      float upper1, float lower2, float upper2) {
    knm_joint::InitHeader(joint, kKnmJointUniversal, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    for (int i = 4; i < 6; ++i) {
        joint->m_constraints[i].m_lock = kKnmJointLockLimit;
        joint->m_constraints[i].m_bias = bias;
        joint->m_constraints[i].m_damping = damping;
    }
    if (!LimitsValid(lower1, upper1, lower2, upper2)) return KNM_ERR_OUT_OF_RANGE;
    StoreLimits(joint, lower1, upper1, lower2, upper2);
    return KNM_OK;
}

KnmStatus knmInitializeUniversalJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB, const KnmJointWorldParam& param) {
    const KnmStatus status =
        knmInitializeUniversalJoint(joint, stateA, stateB, param.m_damping, param.m_bias, param.m_limits[0],
                                    param.m_limits[1], param.m_limits[2], param.m_limits[3]);
    return status != KNM_OK ? status : knm_joint::FinishFromWorld(joint, stateA, stateB, param);
}

KnmStatus knmInitializeUniversalJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                                const KnmRigidState& stateB,
                                                const KnmJointFrameParam& param) {
    const KnmStatus status =
        knmInitializeUniversalJoint(joint, stateA, stateB, param.m_damping, param.m_bias, param.m_limits[0],
                                    param.m_limits[1], param.m_limits[2], param.m_limits[3]);
    return status != KNM_OK ? status : knm_joint::FinishFromFrames(joint, param);
}

KnmStatus knmSetUniversalJointLimits(KnmJoint* joint, float lower1, float upper1, float lower2,
                                     float upper2) {
    KNM_ASSERT_AT(joint->m_type == kKnmJointUniversal, KNM_UNIVERSAL_PATH, 357,
                  "joint.m_type == kKnmJointUniversal");
    if (!LimitsValid(lower1, upper1, lower2, upper2)) return KNM_ERR_OUT_OF_RANGE;
    StoreLimits(joint, lower1, upper1, lower2, upper2);
    return KNM_OK;
}

void knmGetUniversalJointLimits(const KnmJoint& joint, float* lower1, float* upper1, float* lower2,
                                float* upper2) {
    KNM_ASSERT_AT(joint.m_type == kKnmJointUniversal, KNM_UNIVERSAL_PATH, 343,
                  "joint.m_type == kKnmJointUniversal");
    *lower1 = joint.m_constraints[4].m_lowerLimit;
    *upper1 = joint.m_constraints[4].m_upperLimit;
    *lower2 = joint.m_constraints[5].m_lowerLimit;
    *upper2 = joint.m_constraints[5].m_upperLimit;
}
