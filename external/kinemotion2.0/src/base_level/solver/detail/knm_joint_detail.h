// What the joint types' initialisers and operations share: the record's header and row defaults,
// the anchors and frames of the world and frame forms, and the linear rows' mass matrix.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_solver_math.h"

#include <cmath>

namespace knm_joint {

/// Quaternions and matrix columns as plain floats, for the decompositions' scalar steps.
namespace quat {

struct Q {
    float x, y, z, w;
};

inline Q Load(const KnmQuat& q) {
    alignas(16) float v[4];
    _mm_store_ps(v, q.m);
    return {v[0], v[1], v[2], v[3]};
}
inline KnmQuat Store(const Q& q) {
    return {_mm_setr_ps(q.x, q.y, q.z, q.w)};
}
inline float VecLengthSq(const Q& q) {
    return q.x * q.x + q.y * q.y + q.z * q.z;
}
inline Q Normalized(const Q& q) {
    const float n = std::sqrt(VecLengthSq(q) + q.w * q.w);
    return n > 0.0f ? Q{q.x / n, q.y / n, q.z / n, q.w / n} : Q{0, 0, 0, 1};
}
inline KnmFloat3 Col(const KnmMatrix3& m, int c) {
    return KnmFloat3_Store(m.col[c]);
}

} // namespace quat

/// Active, the row count, the type, both body ids, no user data; the rest of the record untouched.
void InitHeader(KnmJoint* joint, uint8_t type, uint8_t numConstraints, const KnmRigidState& stateA,
                const KnmRigidState& stateB);
/// Lock fix, bias 0.2, maximum impulse 1e38, everything else 0.
void SetRowDefaults(KnmJointConstraint* row);
/// lower ≤ v ≤ upper, false for NaN.
inline bool InRange(float v, float lower, float upper) {
    return v >= lower && v <= upper;
}
/// An angular limit pair: lower ≤ upper, both within ±3.1515927.
inline bool AngularRangeValid(float lower, float upper) {
    return InRange(lower, -kKnmJointAngleBound, kKnmJointAngleBound) &&
           InRange(upper, -kKnmJointAngleBound, kKnmJointAngleBound) && !(lower > upper);
}
/// One wrap by 2π of an angular distance outside [−2π, 2π].
inline float WrapOnce(float a) {
    if (a > kKnmJointTwoPi) return a - kKnmJointTwoPi;
    if (a < -kKnmJointTwoPi) return a + kKnmJointTwoPi;
    return a;
}
inline void SetLimits(KnmJointConstraint* row, float lower, float upper) {
    row->m_lowerLimit = lower;
    row->m_upperLimit = upper;
}

/// Both anchors from one world point and the bodies' present poses: R(q)ᵀ·(point − position).
void SetWorldAnchors(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                     const KnmCellPoint& point);
/// Frame X = R(qX)ᵀ·F for both bodies.
void SetWorldFrames(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                    const KnmMatrix3& frame);
/// The record's frame when asked for and orthonormal, else [n, p, q] from the axis n (its plane
/// space). KNM_ERR_INVALID_VALUE, nothing written, for a zero or non-finite axis.
KnmStatus WorldFrameOf(const KnmJointWorldParam& param, KnmMatrix3* frame);
/// The world form's second half: the frame, then the anchors and both local frames.
KnmStatus FinishFromWorld(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                          const KnmJointWorldParam& param);
void CopyFrames(KnmJoint* joint, const KnmVector3& anchorA, const KnmVector3& anchorB,
                const KnmMatrix3& frameA, const KnmMatrix3& frameB);
/// A frame form's second half: the record's anchors and frames copied, 0.
inline KnmStatus FinishFromFrames(KnmJoint* joint, const KnmJointFrameParam& param) {
    CopyFrames(joint, param.m_anchorA, param.m_anchorB, param.m_frameA, param.m_frameB);
    return KNM_OK;
}

/// Converged when the last change was below 0.025 in magnitude (NaN: not converged).
inline void SetConverged(KnmJointConstraint& row) {
    row.m_converged = knmAbs(row.m_lastDeltaImpulse) < kKnmJointConvergedDelta ? 1 : 0;
}
/// The world offsets of both anchors from the bodies' orientations.
inline void AnchorArms(const KnmJoint& joint, const KnmSolverBodyState& a, const KnmSolverBodyState& b,
                       knm_solver::V* rA, knm_solver::V* rB) {
    *rA = knm_solver::Rotate(a.m_orientation.m, knm::ClearW(joint.m_anchorA.m));
    *rB = knm_solver::Rotate(b.m_orientation.m, knm::ClearW(joint.m_anchorB.m));
}
/// Rows 0-2's accumulated impulses at the anchors.
inline void WarmStartLinearRows(const KnmJoint& joint, knm_solver::Pair& v, const KnmSolverBodyState& a,
                                const KnmSolverBodyState& b, knm_solver::V rA, knm_solver::V rB) {
    for (int i = 0; i < 3; ++i) {
        const KnmSolverRow& r = joint.m_constraints[i].m_solverRow;
        knm_solver::ApplyImpulse(v, knm_solver::LoadDirection(&r), r.m_accumulatedImpulse, a.m_inverseMass,
                                 a.m_worldInvInertia, rA, b.m_inverseMass, b.m_worldInvInertia, rB);
    }
}
/// One pass over rows 0-2 at the anchors, each row's unclamped change kept.
inline void SolveLinearRows(KnmJoint& joint, knm_solver::Pair& v, const KnmSolverBodyState& a,
                            const KnmSolverBodyState& b, knm_solver::V rA, knm_solver::V rB) {
    for (int i = 0; i < 3; ++i) {
        KnmJointConstraint& row = joint.m_constraints[i];
        row.m_lastDeltaImpulse =
            knm_solver::SolveRow(&row.m_solverRow, v, a.m_inverseMass, a.m_worldInvInertia, rA,
                                 b.m_inverseMass, b.m_worldInvInertia, rB);
    }
}

/// A row whose denominator K is at or below 1e-8, or not finite, is skipped: 1/K would be
/// infinite or NaN and spread into every later row's velocities.
inline bool RowSolvable(float denominator) {
    return denominator > knm_solver::kMinDenominator && denominator < 3.4e38f;
}
/// The skipped row: its direction, no right-hand side, no mass, no warm start.
inline void SetRowInert(KnmJointConstraint* row, const KnmFloat3& direction) {
    KnmSolverRow& r = row->m_solverRow;
    r.m_direction = direction;
    r.m_target = 0.0f;
    r.m_invEffectiveMass = 0.0f;
    r.m_accumulatedImpulse = 0.0f;
    r.m_lowerBound = -row->m_maxImpulse;
    r.m_upperBound = row->m_maxImpulse;
}

/// The rigid states' position difference, the cell difference turned to float first.
knm_solver::V StateSeparation(const KnmRigidState& a, const KnmRigidState& b);
/// What a row's coordinate makes of its error, weight and bounds.
using RowTargetFunc = KnmJointRowTarget (*)(const KnmJointConstraint& row, float coordinate);
/// The row rules of a six-row type: the lock rules of every type but the pose drive, which has
/// its own, measures its angles against frame A turned by `m_targetOrientation` and scales its
/// angular right-hand sides by w / K.
struct RowRules {
    RowTargetFunc linear = knmJointLinearRowTarget;
    RowTargetFunc angular = knmJointAngularRowTarget;
    bool towardsTarget = false;
};
inline constexpr RowRules kLockRules{};

/// Rows 0-2 along the world axes of frame A at the anchors (the ball joint's set-up, and the first
/// half of the six-row set-up); `softened` scales the bias by |e| / (|e| + 0.05).
/// `aimed`: the frame first turned by the shortest rotation that lays its X axis along the
/// separation (the distance limit joint).
void SetupLinearRows(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                     const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep,
                     bool softened, RowTargetFunc target = knmJointLinearRowTarget, bool aimed = false);
/// knmCorrectJointLinearPosition with the errors of `target`.
void CorrectLinearRows(const KnmJoint& joint, KnmSolverBodyState& positionA, KnmSolverBodyState& positionB,
                       RowTargetFunc target);

/// An angular decomposition of two world frames: three angles and their world axes as columns.
using AnglesFunc = void (*)(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float angles[3],
                            KnmMatrix3* axes);
/// The swing-twist decomposition shared with the pose drive and the shoulder: angles (twist,
/// swing, 0), axes (B's X, the swing axis, their cross) and, when asked, the twist axis in frame
/// A's coordinates ((1, 0, 0) for no twist). A frame B whose X axis lies against A's,
/// b = 2·x.x + 2 not above `pole`, takes the half turn about A's Y axis.
void SwingTwistOf(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float pole, float angles[3],
                  KnmMatrix3* axes, KnmFloat3* twistAxis = nullptr);
/// b of the swing quaternion at or below which frame B's X axis counts as opposite to A's.
constexpr float kSwingPole = 1e-10f;
/// Axes of a swing decomposition: B's world X axis, the swing axis (0, cy, cz) of frame A in world
/// space, and their cross product.
void SwingAxes(const KnmMatrix3& frameA, const KnmMatrix3& frameB, float cy, float cz, KnmMatrix3* axes);
/// The swing alone, of frame B's X axis x in A's coordinates: its angle and the axis (0, cy, cz).
void SwingOf(const KnmFloat3& x, float pole, float* angle, float* cy, float* cz);
/// The set-up of types 1-4: linear rows as SetupLinearRows, angular rows 3 + k along axis k of
/// `angles` with angle k as the coordinate.
void SetupSixRows(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                  const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep,
                  AnglesFunc angles, bool softened, const RowRules& rules = kLockRules);
/// The position correction of types 1-4: the linear rows, then the angular rows on the frames as
/// they stood on entry, each angular error clamped to ±0.15.
void CorrectSixRows(const KnmJoint& joint, KnmSolverBodyState& positionA, KnmSolverBodyState& positionB,
                    AnglesFunc angles, const RowRules& rules = kLockRules);
/// The six row errors from the rigid states: linear rows by the rules, or the bare coordinate
/// when `linearByRules` is false; angular rows by the rules.
void SixRowErrors(const KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                  AnglesFunc angles, bool linearByRules, float errors[6], const RowRules& rules = kLockRules);

/// −[r]×·I·[r]×, built column by column: [r]× e_j = r × e_j.
inline KnmMatrix3 ArmTerm(const KnmMatrix3& invInertia, knm_solver::V r) {
    const float x = knm::Lane(r, 0), y = knm::Lane(r, 1), z = knm::Lane(r, 2);
    const KnmMatrix3 cross = KnmMatrix3_FromColumns({0, z, -y}, {-z, 0, x}, {y, -x, 0});
    return KnmMatrix3_Neg(KnmMatrix3_Mul(KnmMatrix3_Mul(cross, invInertia), cross));
}
/// K = (mA + mB)·E − [rA]×·IA·[rA]× − [rB]×·IB·[rB]×, so that n·K·n is a linear row's denominator.
/// Inline, with WorldAxes: every set-up and position pass of a joint asks for them.
inline KnmMatrix3 LinearMassMatrix(const KnmSolverBodyState& a, knm_solver::V rA, const KnmSolverBodyState& b,
                                   knm_solver::V rB) {
    const float m = a.m_inverseMass + b.m_inverseMass;
    const KnmMatrix3 diagonal = KnmMatrix3_FromColumns({m, 0, 0}, {0, m, 0}, {0, 0, m});
    return KnmMatrix3_Add(KnmMatrix3_Add(diagonal, ArmTerm(a.m_worldInvInertia, rA)),
                          ArmTerm(b.m_worldInvInertia, rB));
}
/// The axes of R(q)·frame.
inline KnmMatrix3 WorldAxes(const KnmQuat& q, const KnmMatrix3& frame) {
    const KnmMatrix3 axes = KnmMatrix3_Mul(KnmMatrix3_FromQuat(q), frame);
    return {{knm::ClearW(axes.col[0]), knm::ClearW(axes.col[1]), knm::ClearW(axes.col[2])}};
}

} // namespace knm_joint
