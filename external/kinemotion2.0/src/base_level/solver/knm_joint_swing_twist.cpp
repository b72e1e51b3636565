// The swing-twist joint's basic and frame initialisers, and the frame helpers of every joint
// type's world form.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <cmath>

KnmStatus knmInitializeSwingTwistJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                       const KnmRigidState& stateB, float bias, float damping,
                                       float twistLower, float twistUpper, float swingLower,
                                       float swingUpper) {
    knm_joint::InitHeader(joint, kKnmJointSwingTwist, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    const uint8_t locks[3] = {kKnmJointLockLimit, kKnmJointLockLimit, kKnmJointLockFree};
    for (int i = 3; i < 6; ++i) {
        joint->m_constraints[i].m_lock = locks[i - 3];
        joint->m_constraints[i].m_bias = bias;
        joint->m_constraints[i].m_damping = damping;
    }
    if (!knm_joint::AngularRangeValid(twistLower, twistUpper)) return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[3], twistLower, twistUpper);
    if (!knm_joint::AngularRangeValid(swingLower, swingUpper) || !(swingLower >= 0.0f))
        return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[4], swingLower, swingUpper);
    return KNM_OK;
}

KnmStatus knmInitializeSwingTwistJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                                 const KnmRigidState& stateB,
                                                 const KnmJointFrameParam& param) {
    const KnmStatus status =
        knmInitializeSwingTwistJoint(joint, stateA, stateB, param.m_bias, param.m_damping, param.m_limits[0],
                                     param.m_limits[1], param.m_limits[2], param.m_limits[3]);
    return status != KNM_OK ? status : knm_joint::FinishFromFrames(joint, param);
}

bool knmIsOrthonormal(const KnmMatrix3& frame) {
    const KnmMatrix3 product = KnmMatrix3_Mul(KnmMatrix3_Transpose(frame), frame);
    const KnmMatrix3 identity = KnmMatrix3_Identity();
    for (int c = 0; c < 3; ++c) {
        const __m128 d = knm::ClearW(knm::Sub(product.col[c], identity.col[c]));
        if (!(knm::X(knm::Dot4(d, d)) < 1e-5f)) return false;
    }
    return true;
}

void knmCalcJointPlaneSpace(const KnmFloat3& n, KnmFloat3* p, KnmFloat3* q) {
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
