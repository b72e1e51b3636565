// The slider joint's initialisers and limit accessors: row 0 slides along X, rows 1-5 fix.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

// Lets two bodies slide along one axis, optionally between two limits, while holding them against
// sideways motion and any turning. The initialisers write header, rows and limits first, and add
// anchors and frames only when the limits were accepted. The limits live in row 0, where the
// setter and getter find them again.
#define KNM_SLIDER_PATH KNM_PATH_SRC "base_level/solver/knm_joint_slider"

KnmStatus knmInitializeSliderJoint(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                   float damping, float bias, float lower, float upper) {
    knm_joint::InitHeader(joint, kKnmJointSlider, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    KnmJointConstraint& slide = joint->m_constraints[0];
    // Two zeros mean an unlimited slide rather than one held at zero. Limits of 0 and 2 give a
    // limited slide.
    slide.m_lock = lower != 0.0f || upper != 0.0f ? kKnmJointLockLimit : kKnmJointLockFree;
    slide.m_bias = bias;
    slide.m_damping = damping;
    // These are distances, so no angular bound applies and only a reversed pair is refused. Equal
    // limits such as 2 and 2 are accepted and hold the slide at that offset.
    if (lower > upper) return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&slide, lower, upper);
    return KNM_OK;
}

KnmStatus knmInitializeSliderJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                            const KnmRigidState& stateB, const KnmJointWorldParam& param) {
    const KnmStatus status = knmInitializeSliderJoint(joint, stateA, stateB, param.m_damping, param.m_bias,
                                                      param.m_limits[0], param.m_limits[1]);
    // The world frame's X axis becomes the slide direction. An axis of zero length fails here,
    // after the rows have been filled.
    return status != KNM_OK ? status : knm_joint::FinishFromWorld(joint, stateA, stateB, param);
}

KnmStatus knmInitializeSliderJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                             const KnmRigidState& stateB, const KnmJointFrameParam& param) {
    const KnmStatus status = knmInitializeSliderJoint(joint, stateA, stateB, param.m_damping, param.m_bias,
                                                      param.m_limits[0], param.m_limits[1]);
    return status != KNM_OK ? status : knm_joint::FinishFromFrames(joint, param);
}

KnmStatus knmSetSliderJointLimits(KnmJoint* joint, float lower, float upper) {
    KNM_ASSERT_AT(joint->m_type == kKnmJointSlider, KNM_SLIDER_PATH, 121, "joint.m_type == kKnmJointSlider");
    // The order is tested before writing, so a refused call keeps the old limits.
    if (lower > upper) return KNM_ERR_OUT_OF_RANGE;
    knm_joint::SetLimits(&joint->m_constraints[0], lower, upper);
    return KNM_OK;
}

// Returns the stored pair as it stands; 0 and 0 is also what an unlimited slider gives after
// initialisation.
void knmGetSliderJointLimits(const KnmJoint& joint, float* lower, float* upper) {
    KNM_ASSERT_AT(joint.m_type == kKnmJointSlider, KNM_SLIDER_PATH, 111, "joint.m_type == kKnmJointSlider");
    *lower = joint.m_constraints[0].m_lowerLimit;
    *upper = joint.m_constraints[0].m_upperLimit;
}
