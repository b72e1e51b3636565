// The fix joint's initialisers: every row fix.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

// Sets up a joint whose six rows are all locked, so neither offset nor turn is left free between
// the bodies. The base initialiser writes header and rows and cannot fail, which is why the other
// two ignore its status and only add anchors and frames.
KnmStatus knmInitializeFixJoint(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB) {
    knm_joint::InitHeader(joint, kKnmJointFix, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    return KNM_OK;
}

KnmStatus knmInitializeFixJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                         const KnmRigidState& stateB, const KnmCellPoint& anchor) {
    knmInitializeFixJoint(joint, stateA, stateB);
    knm_joint::SetWorldAnchors(joint, stateA, stateB, anchor);
    // No frame is given: the bodies' present relative turn is what the joint keeps.
    joint->m_frameA = KnmMatrix3_Identity();
    // In world space this frame becomes B times B transposed times A, which is A's own
    // orientation, so the angular error starts at zero. With A unturned and B turned 30 degrees
    // about Z, frame B is a turn of -30 degrees.
    joint->m_frameB = KnmMatrix3_Mul(KnmMatrix3_Transpose(KnmMatrix3_FromQuat(stateB.m_orientation)),
                                     KnmMatrix3_FromQuat(stateA.m_orientation));
    return KNM_OK;
}

KnmStatus knmInitializeFixJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                          const KnmRigidState& stateB, const KnmFixJointFrameParam& param) {
    knmInitializeFixJoint(joint, stateA, stateB);
    knm_joint::CopyFrames(joint, param.m_anchorA, param.m_anchorB, param.m_frameA, param.m_frameB);
    return KNM_OK;
}
