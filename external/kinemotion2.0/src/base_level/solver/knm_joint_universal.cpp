// The universal joint: its initialisers and limit accessors (rows 0-3 fix, two limited angles),
// its three angles by atan2 and its rows on the six-row kernels.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <cmath>

#define KNM_UNIVERSAL_PATH KNM_PATH_SRC "base_level/solver/knm_joint_universal"

namespace {

// Checks both ranges before anything is stored, so one bad pair rejects the call as a whole.
bool LimitsValid(float lower1, float upper1, float lower2, float upper2) {
    return knm_joint::AngularRangeValid(lower1, upper1) && knm_joint::AngularRangeValid(lower2, upper2);
}

// Rows 4 and 5 belong to angles[1] and angles[2] of knmCalcUniversalAngles; row 3, the twist about
// B's X, takes no limits.
void StoreLimits(KnmJoint* joint, float lower1, float upper1, float lower2, float upper2) {
    knm_joint::SetLimits(&joint->m_constraints[4], lower1, upper1);
    knm_joint::SetLimits(&joint->m_constraints[5], lower2, upper2);
}

} // namespace

// Damping comes before bias here, the reverse of the swing-twist initialiser, and since both are
// floats the compiler will not notice a swap.
KnmStatus knmInitializeUniversalJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                      const KnmRigidState& stateB, float damping, float bias, float lower1,
                                      float upper1, float lower2, float upper2) {
    knm_joint::InitHeader(joint, kKnmJointUniversal, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) knm_joint::SetRowDefaults(&row);
    // Rows 0 to 3 keep the defaults set just above; bias and damping reach the two limited rows
    // alone.
    for (int i = 4; i < 6; ++i) {
        joint->m_constraints[i].m_lock = kKnmJointLockLimit;
        joint->m_constraints[i].m_bias = bias;
        joint->m_constraints[i].m_damping = damping;
    }
    // On failure the header and rows have already been rewritten but no limits stored, so the
    // joint must not be used.
    if (!LimitsValid(lower1, upper1, lower2, upper2)) return KNM_ERR_OUT_OF_RANGE;
    StoreLimits(joint, lower1, upper1, lower2, upper2);
    return KNM_OK;
}

KnmStatus knmInitializeUniversalJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB, const KnmJointWorldParam& param) {
    // m_limits holds lower and upper for row 4, then lower and upper for row 5.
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

// Unlike the initialiser, a refused call changes nothing and the earlier limits stay in force.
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

// Measures three separate angles, each positive for a right-handed turn of B about its own axis.
// With B turned 30 degrees about A's Z, B's X is (0.866, 0.5, 0) in A, h is 0.866 and angles[1] is
// 0.524 about +Z, while the other two are 0. The three axes need not be square to one another.
void knmCalcUniversalAngles(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                            KnmMatrix3* axes) {
    const KnmFloat3 ax = KnmFloat3_Store(frameA.col[0]), ay = KnmFloat3_Store(frameA.col[1]),
                    az = KnmFloat3_Store(frameA.col[2]);
    const KnmFloat3 bx = KnmFloat3_Store(frameB.col[0]), by = KnmFloat3_Store(frameB.col[1]),
                    bz = KnmFloat3_Store(frameB.col[2]);
    // Angle about B's X, read from how A's Y falls between B's Y and Z. The minus sign makes a
    // positive turn of B positive.
    angles[0] = -std::atan2(KnmFloat3_Dot(bz, ay), KnmFloat3_Dot(by, ay));
    const float cx = KnmFloat3_Dot(ax, bx), cz = KnmFloat3_Dot(az, bx);
    // Length of B's X within A's XZ plane. For unit axes it is also the length of the cross
    // product normalised below, so the one test on h protects both uses.
    const float h = std::sqrt(cx * cx + cz * cz);
    KnmFloat3 swingAxis = az;
    angles[1] = 0.0f;
    // B's X within 1e-5 of A's Y: the angle has no direction to be measured along; 0 about A's Z.
    if (h > 1e-5f) {
        // h is never negative, so this angle stays within -pi/2 to pi/2 and limits beyond that are
        // never reached. The other two angles cover the full circle.
        angles[1] = std::atan2(KnmFloat3_Dot(ay, bx), h);
        swingAxis = KnmFloat3_Normalize(KnmFloat3_Cross(bx, ay));
    }
    // Angle about B's Y, read from how A's Z falls between B's Z and X. It does not depend on h
    // and is therefore computed at the pole too.
    angles[2] = -std::atan2(KnmFloat3_Dot(bx, az), KnmFloat3_Dot(bz, az));
    *axes = KnmMatrix3_FromColumns(bx, swingAxis, by);
}

void knmSetupUniversalJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                            const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB,
                            float timeStep) {
    // The columns of axes become the directions of rows 3, 4 and 5 in that order, matching the
    // rows that StoreLimits fills.
    knm_joint::SetupSixRows(joint, stateA, stateB, bodyA, bodyB, timeStep, knmCalcUniversalAngles, true);
}

void knmCorrectUniversalJointPosition(KnmJoint& joint, KnmSolverBodyState& positionA,
                                      KnmSolverBodyState& positionB) {
    knm_joint::CorrectSixRows(joint, positionA, positionB, knmCalcUniversalAngles);
}

// Passing true puts the linear offsets through the row rules, so all six values are errors as the
// solver sees them.
void knmCalcUniversalJointError(const KnmJoint& joint, const KnmRigidState& stateA,
                                const KnmRigidState& stateB, float errors[6]) {
    knm_joint::SixRowErrors(joint, stateA, stateB, knmCalcUniversalAngles, true, errors);
}
