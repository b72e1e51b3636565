// The distance limit joint (type 8): the anchors kept within a maximum distance along the line
// between them, re-aimed every step; the two rows across it only damp.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <cmath>

namespace kns = knm_solver;

// Lets two anchors move freely until they are farther apart than a maximum distance, then pulls
// them together along the line between them. Both public initialisers run the base one first for
// header, rows and limit, and store anchors and frames only if it succeeds. Row 0 carries the
// limit, while rows 1 and 2 are free rows with damping. Velocity set-up and position correction
// use the same row target rule, so they agree on where the limit lies. Warm start and iteration
// are handed to the ball joint's functions.
KnmStatus KnmInitJointDistanceLimitBase(KnmJoint* joint, const KnmRigidState& stateA,
                                        const KnmRigidState& stateB, float damping, float maxDistance) {
    knm_joint::InitHeader(joint, kKnmJointDistanceLimit, 6, stateA, stateB);
    for (KnmJointConstraint& row : joint->m_constraints) {
        knm_joint::SetRowDefaults(&row);
        row.m_lock = kKnmJointLockFree;
    }
    joint->m_constraints[0].m_lock = kKnmJointLockLimit;
    // A free row takes its damping as its weight, so row 0 also damps while the distance is inside
    // the limit. Rows 3 to 5 keep the weight 0 left by the defaults.
    for (int i = 0; i < 3; ++i) joint->m_constraints[i].m_damping = damping;
    if (!(maxDistance >= 0.0f)) return KNM_ERR_OUT_OF_RANGE; // NaN too
    knm_joint::SetLimits(&joint->m_constraints[0], -maxDistance, maxDistance);
    return KNM_OK;
}

KnmStatus KnmInitializeDistanceLimitJoint(KnmJoint* joint, const KnmRigidState& stateA,
                                          const KnmRigidState& stateB,
                                          const KnmDistanceLimitJointParam& param) {
    const KnmStatus status =
        KnmInitJointDistanceLimitBase(joint, stateA, stateB, param.m_damping, param.m_maxDistance);
    if (status != KNM_OK) return status;
    knm_joint::CopyFrames(joint, param.m_anchorA, param.m_anchorB, param.m_frameA, param.m_frameB);
    return KNM_OK;
}

KnmStatus KnmInitializeDistanceLimitJointWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                               const KnmRigidState& stateB,
                                               const KnmDistanceLimitJointWorldParam& param) {
    const KnmStatus status =
        KnmInitJointDistanceLimitBase(joint, stateA, stateB, param.m_damping, param.m_maxDistance);
    if (status != KNM_OK) return status;
    knm_joint::SetWorldAnchors(joint, stateA, stateB, param.m_anchor);
    // A frame that is switched off or not orthonormal is no error: the world axes take its place.
    const bool given = param.m_useFrame != 0 && knmIsOrthonormal(param.m_frame);
    knm_joint::SetWorldFrames(joint, stateA, stateB, given ? param.m_frame : KnmMatrix3_Identity());
    return KNM_OK;
}

void KnmSetupJointDistanceLimit(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB,
                                float timeStep) {
    knm_joint::SetupLinearRows(joint, stateA, stateB, bodyA, bodyB, timeStep, true, knmJointLinearRowTarget,
                               true);
}

void KnmWarmStartJointDistanceLimit(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB) {
    knmWarmStartBallJoint(joint, bodyA, bodyB);
}

void KnmSolveJointDistanceLimit(KnmJoint& joint, KnmSolverBodyState& bodyA, KnmSolverBodyState& bodyB) {
    knmSolveBallJoint(joint, bodyA, bodyB);
}

// In this pass m_linearVelocityChange holds a position, not a velocity. The bodies are shifted by
// inverse mass and turned by inverse inertia, in opposite senses.
void KnmCorrectJointPositionDistanceLimit(KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b) {
    kns::V rA, rB;
    knm_joint::AnchorArms(joint, a, b, &rA, &rB);
    kns::V n = knm_joint::WorldAxes(a.m_orientation, joint.m_frameA).col[0];
    kns::V pA = knm::ClearW(a.m_linearVelocityChange.m), pB = knm::ClearW(b.m_linearVelocityChange.m);
    const kns::V s = _mm_sub_ps(_mm_add_ps(pA, rA), _mm_add_ps(pB, rB));
    const float length = std::sqrt(kns::Dot(s, s));
    // With the anchors almost on one point the line has no direction, so frame A's X axis stands
    // in and the division by a tiny length is avoided.
    if (length >= 1e-5f) n = _mm_div_ps(s, _mm_set1_ps(length));
    const KnmJointConstraint& row = joint.m_constraints[0];
    const KnmMatrix3 k = knm_joint::LinearMassMatrix(a, rA, b, rB);
    const float denominator = kns::Dot(n, kns::MulMatrix(k, n));
    // Two bodies the row cannot move: nothing, rather than 0/0 into the positions.
    if (!knm_joint::RowSolvable(denominator)) return;
    // The value passed is minus the length, so only the lower limit can trip. With a maximum of 2
    // and a length of 2.5, c is -2.5 and the error is -0.5 plus the slop; the negative sigma then
    // moves A towards B.
    const float sigma =
        knmJointLinearRowTarget(row, -kns::Dot(s, n)).m_error * row.m_positionWeight / denominator;
    a.m_linearVelocityChange.m = _mm_add_ps(pA, _mm_mul_ps(n, _mm_set1_ps(a.m_inverseMass * sigma)));
    b.m_linearVelocityChange.m = _mm_sub_ps(pB, _mm_mul_ps(n, _mm_set1_ps(b.m_inverseMass * sigma)));
    kns::Turn(a.m_orientation,
              KnmFloat3_Store(
                  _mm_mul_ps(kns::MulMatrix(a.m_worldInvInertia, kns::Cross(rA, n)), _mm_set1_ps(sigma))));
    kns::Turn(b.m_orientation,
              KnmFloat3_Store(
                  _mm_mul_ps(kns::MulMatrix(b.m_worldInvInertia, kns::Cross(rB, n)), _mm_set1_ps(-sigma))));
}
