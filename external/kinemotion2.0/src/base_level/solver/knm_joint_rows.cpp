// The rules every joint type's set-up shares, the warm start and iteration of types 1-7, and the
// initialisers' common steps.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_contact_constraint.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <cmath>
#include <cstring>

namespace kns = knm_solver;

namespace {

// Turns a joint row's measured value into an impulse target and carries it through the solver. The
// target rules choose an error, a weight and impulse bounds from the row's lock and limits;
// knmSetupJointRow combines them with the relative velocity into a solver row. The warm start then
// applies the impulses kept from before, and each iteration solves the angular rows ahead of the
// linear ones. The remaining helpers serve the initialisers: header and row defaults come first,
// then anchors and frames expressed in each body's own space.
KnmJointRowTarget Free(const KnmJointConstraint& row) {
    return {0.0f, row.m_damping, -row.m_maxImpulse, row.m_maxImpulse};
}
// Clamps the error to zero or less. For a positive m_maxImpulse the bounds are -max to 0, so the
// row can push back into the range but cannot pull out of it.
KnmJointRowTarget Below(const KnmJointConstraint& row, float error) {
    return {error < 0.0f ? error : 0.0f, 1.0f, -row.m_maxImpulse,
            row.m_maxImpulse < 0.0f ? row.m_maxImpulse : 0.0f};
}
// The mirror of Below: the error is zero or more and the bounds are 0 to max.
KnmJointRowTarget Above(const KnmJointConstraint& row, float error) {
    return {error > 0.0f ? error : 0.0f, 1.0f, -row.m_maxImpulse > 0.0f ? -row.m_maxImpulse : 0.0f,
            row.m_maxImpulse};
}

using knm_joint::WrapOnce;

} // namespace

KnmJointRowTarget knmJointLinearRowTarget(const KnmJointConstraint& row, float c) {
    switch (row.m_lock) {
    case kKnmJointLockFix:
        return {c, 1.0f, -row.m_maxImpulse, row.m_maxImpulse};
    case kKnmJointLockLimit:
        // Both ends count as inside, where only damping acts. With limits -1 and 1, c = 1.2 gives
        // an error of 0.2 less the slop. Just past a limit, within the slop, the error is zero but
        // the weight is 1, so the row stops outward motion without pushing back.
        if (c >= row.m_lowerLimit && c <= row.m_upperLimit) return Free(row);
        if (c < row.m_lowerLimit) return Below(row, c - row.m_lowerLimit + kKnmJointLimitSlop);
        return Above(row, c - row.m_upperLimit - kKnmJointLimitSlop);
    default:
        return Free(row);
    }
}

KnmJointRowTarget knmJointAngularRowTarget(const KnmJointConstraint& row, float c) {
    if (row.m_lock != kKnmJointLockLimit || (c >= row.m_lowerLimit && c <= row.m_upperLimit))
        return knmJointLinearRowTarget(row, c);
    // Angles repeat after a full turn, so the distances to both limits are wrapped before they are
    // judged. With limits -0.5 and 0.5 and c = 0.8, a is -1.3 and b is -0.3, so the row is 0.3
    // above. The free result below is reached when wrapping changed a distance, that is, when the
    // reading lies in the range after all.
    const float a = WrapOnce(row.m_lowerLimit - c), b = WrapOnce(row.m_upperLimit - c);
    if (a > 0.0f) return Below(row, kKnmJointLimitSlop - a);
    if (b >= 0.0f) return Free(row);
    return Above(row, -b - kKnmJointLimitSlop);
}

// The denominator is divided by without a test, so the caller must have ruled out zero. The row's
// previous contents are read before they are replaced.
void knmSetupJointRow(KnmJointConstraint* row, const KnmFloat3& direction, float denominator,
                      float relativeVelocity, const KnmJointRowTarget& target, float timeStep,
                      bool softened) {
    KnmSolverRow& r = row->m_solverRow;
    const float invEffectiveMass = target.m_weight / denominator;
    // An old impulse is a good first guess only if the row had converged and its mass is nearly
    // unchanged. A row that goes from damping to a limit changes weight, and so usually starts
    // again from zero. The comparison needs the old mass, so it must stand before the new one is
    // stored.
    if (std::fabs(invEffectiveMass - r.m_invEffectiveMass) > kKnmJointConvergedDelta || row->m_converged != 1)
        r.m_accumulatedImpulse = 0.0f;
    const float e = target.m_error;
    const float scale = softened ? knmPenetrationSoftness(std::fabs(e), row->m_bias) : row->m_bias;
    r.m_direction = direction;
    // No time step to close the error over: the stage has asserted; the row only stops motion.
    const float push = timeStep > 0.0f ? scale * e / timeStep : 0.0f;
    // With bias 0.2, error 0.1 and a step of 1/60 the push is 1.2. A relative velocity of 0.5,
    // weight 1 and denominator 2 then give (-0.5 + 1.2) / 2 = 0.35. The weight scales the velocity
    // part but not the push.
    r.m_target = (-relativeVelocity * target.m_weight + push) / denominator;
    r.m_invEffectiveMass = invEffectiveMass;
    r.m_lowerBound = target.m_lowerBound;
    r.m_upperBound = target.m_upperBound;
}

// Both bodies' velocities are worked on in a local pair and stored once at the end, so the linear
// and angular rows build on each other's result.
void knmWarmStartJoint(KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b) {
    kns::V rA, rB;
    knm_joint::AnchorArms(joint, a, b, &rA, &rB);
    kns::Pair v = kns::LoadPair(&a, &b);
    knm_joint::WarmStartLinearRows(joint, v, a, b, rA, rB);
    for (int i = 3; i < 6; ++i) {
        const KnmSolverRow& r = joint.m_constraints[i].m_solverRow;
        kns::ApplyAngularImpulse(v, kns::LoadDirection(&r), r.m_accumulatedImpulse, a.m_worldInvInertia,
                                 b.m_worldInvInertia);
    }
    kns::StorePair(v, &a, &b);
}

void knmSolveJoint(KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b) {
    kns::V rA, rB;
    knm_joint::AnchorArms(joint, a, b, &rA, &rB);
    kns::Pair v = kns::LoadPair(&a, &b);
    // Angular rows go first, so the linear rows that hold the anchors have the last word in each
    // iteration.
    for (int i = 3; i < 6; ++i) {
        KnmJointConstraint& row = joint.m_constraints[i];
        row.m_lastDeltaImpulse =
            kns::SolveAngularRow(&row.m_solverRow, v.angA, a.m_worldInvInertia, v.angB, b.m_worldInvInertia);
    }
    knm_joint::SolveLinearRows(joint, v, a, b, rA, rB);
    for (KnmJointConstraint& row : joint.m_constraints) knm_joint::SetConverged(row);
    kns::StorePair(v, &a, &b);
}

namespace knm_joint {

// The user pointer is cleared, so a caller must set it after initialising. Anchors and frames are
// not touched here.
void InitHeader(KnmJoint* joint, uint8_t type, uint8_t numConstraints, const KnmRigidState& stateA,
                const KnmRigidState& stateB) {
    joint->m_active = 1;
    joint->m_numConstraints = numConstraints;
    joint->m_type = type;
    joint->m_rigidBodyIdA = stateA.m_rigidBodyId;
    joint->m_rigidBodyIdB = stateB.m_rigidBodyId;
    joint->m_userData = nullptr;
}

void SetRowDefaults(KnmJointConstraint* row) {
    // Clearing the row also drops its accumulated impulse, limits, damping and converged mark, so
    // a reused joint carries nothing over. Settings made before this call are lost.
    std::memset(static_cast<void*>(row), 0, sizeof(*row));
    row->m_lock = kKnmJointLockFix;
    row->m_bias = kKnmJointDefaultBias;
    row->m_maxImpulse = kKnmJointMaxImpulse;
}

namespace {

/// The point relative to the state's position, the cell difference turned to float first.
kns::V Offset(const KnmRigidState& state, const KnmCellPoint& point) {
    const float size = static_cast<float>(knmCellSize);
    const KnmVecInt3& c = point.m_cell;
    const KnmVecInt3& s = state.m_position.m_cell;
    // Subtracting in 64 bits keeps distant cells from overflowing. Converting only the difference
    // keeps precision far from the origin: cells 1000000 and 999999 give exactly 1.
    const KnmFloat3 cells = {static_cast<float>(static_cast<int64_t>(c.x) - s.x),
                             static_cast<float>(static_cast<int64_t>(c.y) - s.y),
                             static_cast<float>(static_cast<int64_t>(c.z) - s.z)};
    const KnmFloat3 offset = cells * size + (point.m_local - state.m_position.m_local);
    return kns::Load3(&offset);
}

// The transpose of a rotation is its inverse, so this takes world directions into the body's
// space.
KnmMatrix3 Transposed(const KnmQuat& q) {
    return KnmMatrix3_Transpose(KnmMatrix3_FromQuat(q));
}

} // namespace

// One world point is stored in each body's own space, so the anchors coincide when the joint is
// made.
void SetWorldAnchors(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                     const KnmCellPoint& point) {
    joint->m_anchorA = {kns::MulMatrix(Transposed(stateA.m_orientation), Offset(stateA, point))};
    joint->m_anchorB = {kns::MulMatrix(Transposed(stateB.m_orientation), Offset(stateB, point))};
}

void SetWorldFrames(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                    const KnmMatrix3& frame) {
    joint->m_frameA = KnmMatrix3_Mul(Transposed(stateA.m_orientation), frame);
    joint->m_frameB = KnmMatrix3_Mul(Transposed(stateB.m_orientation), frame);
}

KnmStatus WorldFrameOf(const KnmJointWorldParam& param, KnmMatrix3* frame) {
    // An unusable frame is not refused by itself; the axis is tried next, and only a bad axis
    // makes the call fail.
    if (param.m_useFrame != 0 && knmIsOrthonormal(param.m_frame)) {
        *frame = param.m_frame;
        return KNM_OK;
    }
    const KnmFloat3 axis = KnmFloat3_Store(param.m_axis.m);
    const float length = KnmFloat3_Length(axis);
    // A zero axis would divide by 0 and a non-finite one spread NaN through both frames.
    if (!(length > 0.0f) || !std::isfinite(length)) return KNM_ERR_INVALID_VALUE;
    const KnmFloat3 n = KnmFloat3_Div(axis, length);
    KnmFloat3 p, q;
    knmCalcJointPlaneSpace(n, &p, &q);
    *frame = KnmMatrix3_FromColumns(n, p, q);
    return KNM_OK;
}

KnmStatus FinishFromWorld(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                          const KnmJointWorldParam& param) {
    KnmMatrix3 frame;
    // The frame is settled before the joint is written, so a failure here leaves the anchors and
    // frames as they were.
    const KnmStatus status = WorldFrameOf(param, &frame);
    if (status != KNM_OK) return status;
    SetWorldAnchors(joint, stateA, stateB, param.m_anchor);
    SetWorldFrames(joint, stateA, stateB, frame);
    return KNM_OK;
}

// Values are taken as given, in body space and without a check for orthonormality.
void CopyFrames(KnmJoint* joint, const KnmVector3& anchorA, const KnmVector3& anchorB,
                const KnmMatrix3& frameA, const KnmMatrix3& frameB) {
    joint->m_anchorA = anchorA;
    joint->m_anchorB = anchorB;
    joint->m_frameA = frameA;
    joint->m_frameB = frameB;
}

} // namespace knm_joint
