// The ball joint: its initialisers, its four operations on rows 0-2, and the linear position
// correction it shares with the shoulder and universal joints.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/detail/knm_joint_detail.h"

#include <cmath>

namespace kns = knm_solver;

namespace {

/// Lever arms, world axes of frame A and the mass matrix, once per call.
struct LinearFrame {
    // World-space arms from each body to its anchor, valid only for the orientations they were
    // built from.
    kns::V rA, rB;
    KnmMatrix3 axes;
    // Shared by the three rows: the denominator along any axis d is d·K·d, with no cross products
    // per row.
    KnmMatrix3 k;
};

LinearFrame LinearFrameOf(const KnmJoint& joint, const KnmSolverBodyState& a, const KnmSolverBodyState& b) {
    LinearFrame f;
    knm_joint::AnchorArms(joint, a, b, &f.rA, &f.rB);
    f.axes = knm_joint::WorldAxes(a.m_orientation, joint.m_frameA);
    f.k = knm_joint::LinearMassMatrix(a, f.rA, b, f.rB);
    return f;
}

/// The axes turned by the shortest rotation taking X onto the separation's direction; X straight
/// against it takes the half turn about an axis across X. A separation too short to aim keeps them.
KnmMatrix3 AimedAxes(const KnmMatrix3& axes, kns::V s) {
    // Under about 1e-4 in length the direction would be mostly rounding noise. The negated test
    // also sends NaN back with the axes unchanged.
    const float length2 = kns::Dot(s, s);
    if (!(length2 > 1e-8f)) return axes;
    const kns::V d = _mm_div_ps(s, _mm_set1_ps(std::sqrt(length2)));
    const kns::V x = axes.col[0];
    // For an angle θ between X and d this is 2cosθ + 2 = 4cos²(θ/2), so its root e is 2cos(θ/2).
    // Then (x × d)/e has length sin(θ/2) and e/2 is cos(θ/2): a unit quaternion without
    // trigonometry. At 90° b is 2, e is 1.414, and both parts are 0.707.
    const float b = 2.0f * kns::Dot(x, d) + 2.0f;
    KnmQuat u;
    if (b > knm_joint::kSwingPole) {
        const float e = std::sqrt(b);
        const KnmFloat3 v = KnmFloat3_Store(_mm_div_ps(kns::Cross(x, d), _mm_set1_ps(e)));
        u = {knm::Set(v.x, v.y, v.z, e / 2.0f)};
    } else {
        // Near 180° both the cross product and e vanish, so the formula above has no usable axis.
        // A quaternion with w = 0 is a half turn about p, which takes X to its opposite.
        KnmFloat3 p, q;
        knmCalcJointPlaneSpace(KnmFloat3_Store(x), &p, &q);
        u = {knm::Set(p.x, p.y, p.z, 0.0f)};
    }
    // The whole frame turns together, so Y and Z stay square to X and hence to the separation.
    return knm_joint::WorldAxes(u, axes);
}

} // namespace

namespace knm_joint {

// Position of A minus position of B. Cells are subtracted as integers before the conversion to
// float, so large coordinates cancel exactly, and the 64-bit widening keeps the difference of
// distant cells from overflowing. With cell size S, cells 5 and 4 and locals 1 and S - 1 give S +
// 1 - (S - 1) = 2.
kns::V StateSeparation(const KnmRigidState& a, const KnmRigidState& b) {
    const float size = static_cast<float>(knmCellSize);
    const KnmVecInt3& ca = a.m_position.m_cell;
    const KnmVecInt3& cb = b.m_position.m_cell;
    const KnmFloat3 cells = {static_cast<float>(static_cast<int64_t>(ca.x) - cb.x),
                             static_cast<float>(static_cast<int64_t>(ca.y) - cb.y),
                             static_cast<float>(static_cast<int64_t>(ca.z) - cb.z)};
    const KnmFloat3 d = cells * size + (a.m_position.m_local - b.m_position.m_local);
    return kns::Load3(&d);
}

// Prepares rows 0-2 to bring the two anchors together, one row per axis of frame A. The target
// function turns each axis error into what the row should aim for, so joints with limits or free
// axes can share this code.
void SetupLinearRows(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                     const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep,
                     bool softened, RowTargetFunc target, bool aimed) {
    LinearFrame f = LinearFrameOf(joint, bodyA, bodyB);
    const kns::V s = _mm_sub_ps(_mm_add_ps(StateSeparation(stateA, stateB), f.rA), f.rB);
    // Once aimed, row 0 carries the whole separation and rows 1 and 2 see almost none: s = (0,
    // 0.3, 0) gives errors of about -0.3, 0 and 0.
    if (aimed) f.axes = AimedAxes(f.axes, s);
    const kns::V u = kns::StateRelativeVelocity(&stateA, &stateB, f.rA, f.rB);
    for (int i = 0; i < 3; ++i) {
        KnmJointConstraint& row = joint.m_constraints[i];
        const kns::V d = f.axes.col[i];
        // The sign is that of the move A needs: an anchor of A lying 0.02 too far along d gives
        // -0.02.
        const float c = -kns::Dot(s, d);
        const float k = kns::Dot(d, kns::MulMatrix(f.k, d)) + kKnmJointRegularisation;
        if (!RowSolvable(k)) {
            // The direction is stored even for an inert row, and the target function is not called
            // for it.
            SetRowInert(&row, KnmFloat3_Store(d));
            continue;
        }
        knmSetupJointRow(&row, KnmFloat3_Store(d), k, kns::Dot(u, d), target(row, c), timeStep, softened);
    }
}

} // namespace knm_joint

// The other two initialisers call this first and then add anchors and frames.
KnmStatus knmInitializeBallJoint(KnmJoint* joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                                 float damping) {
    knm_joint::InitHeader(joint, kKnmJointBall, 3, stateA, stateB);
    for (int i = 0; i < 3; ++i) knm_joint::SetRowDefaults(&joint->m_constraints[i]);
    // The angular rows are never solved: only their lock and damping are written.
    for (int i = 3; i < 6; ++i) {
        joint->m_constraints[i].m_lock = kKnmJointLockFree;
        joint->m_constraints[i].m_damping = damping;
    }
    return KNM_OK;
}

KnmStatus knmInitializeBallJointFromWorld(KnmJoint* joint, const KnmRigidState& stateA,
                                          const KnmRigidState& stateB, const KnmBallJointWorldParam& param) {
    knmInitializeBallJoint(joint, stateA, stateB, param.m_damping);
    knm_joint::SetWorldAnchors(joint, stateA, stateB, param.m_anchor);
    // A frame that is switched off or not orthonormal is replaced by the identity without an
    // error; the status is KNM_OK either way. The flag is tested first, so an unused frame is not
    // examined.
    const bool given = param.m_useFrame != 0 && knmIsOrthonormal(param.m_frame);
    knm_joint::SetWorldFrames(joint, stateA, stateB, given ? param.m_frame : KnmMatrix3_Identity());
    return KNM_OK;
}

KnmStatus knmInitializeBallJointFromFrames(KnmJoint* joint, const KnmRigidState& stateA,
                                           const KnmRigidState& stateB, const KnmBallJointFrameParam& param) {
    knmInitializeBallJoint(joint, stateA, stateB, param.m_damping);
    // With identity frames the rows run along body A's own axes.
    knm_joint::CopyFrames(joint, param.m_anchorA, param.m_anchorB, KnmMatrix3_Identity(),
                          KnmMatrix3_Identity());
    return KNM_OK;
}

void knmSetupBallJoint(KnmJoint& joint, const KnmRigidState& stateA, const KnmRigidState& stateB,
                       const KnmSolverBodyState& bodyA, const KnmSolverBodyState& bodyB, float timeStep) {
    knm_joint::SetupLinearRows(joint, stateA, stateB, bodyA, bodyB, timeStep, true);
}

// The arms are rebuilt here and in the solve instead of being kept in the joint. The orientations
// must therefore stay as they were at set-up, or the arms no longer match the rows' effective
// masses.
void knmWarmStartBallJoint(KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b) {
    kns::V rA, rB;
    knm_joint::AnchorArms(joint, a, b, &rA, &rB);
    kns::Pair v = kns::LoadPair(&a, &b);
    knm_joint::WarmStartLinearRows(joint, v, a, b, rA, rB);
    // Writes A and then B, so the two must be different bodies; otherwise B's values would replace
    // A's.
    kns::StorePair(v, &a, &b);
}

void knmSolveBallJoint(KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b) {
    kns::V rA, rB;
    knm_joint::AnchorArms(joint, a, b, &rA, &rB);
    // The velocity changes stay in registers over the three rows and are written back once at the
    // end.
    kns::Pair v = kns::LoadPair(&a, &b);
    knm_joint::SolveLinearRows(joint, v, a, b, rA, rB);
    for (int i = 0; i < 3; ++i) knm_joint::SetConverged(joint.m_constraints[i]);
    kns::StorePair(v, &a, &b);
}

void knmCorrectJointLinearPosition(const KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b) {
    knm_joint::CorrectLinearRows(joint, a, b, knmJointLinearRowTarget);
}

// Works on position copies, where m_linearVelocityChange holds a position. The target function
// must be the one used at set-up if both are to agree on which errors count.
void knm_joint::CorrectLinearRows(const KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b,
                                  RowTargetFunc target) {
    const LinearFrame f = LinearFrameOf(joint, a, b);
    kns::V pA = knm::ClearW(a.m_linearVelocityChange.m), pB = knm::ClearW(b.m_linearVelocityChange.m);
    // Measured once for the three rows. Shifts along one axis do not disturb the error on the
    // others, as the axes are orthogonal, but the effect of the turns is only seen when the next
    // call measures again.
    const kns::V s = _mm_sub_ps(_mm_add_ps(pA, f.rA), _mm_add_ps(pB, f.rB));
    for (int i = 0; i < 3; ++i) {
        const KnmJointConstraint& row = joint.m_constraints[i];
        const kns::V d = f.axes.col[i];
        const float denominator = kns::Dot(d, kns::MulMatrix(f.k, d));
        // Two bodies the row cannot move: nothing, rather than 0/0 into the positions.
        if (!(denominator > kns::kMinDenominator)) continue;
        // If the target passes the error through, s·d = 0.02 with weight 0.5 and denominator 2
        // gives p = -0.005. Two unit masses then move 0.005 each towards one another, closing half
        // the gap.
        const float p = target(row, -kns::Dot(s, d)).m_error * row.m_positionWeight / denominator;
        pA = _mm_add_ps(pA, _mm_mul_ps(d, _mm_set1_ps(a.m_inverseMass * p)));
        pB = _mm_sub_ps(pB, _mm_mul_ps(d, _mm_set1_ps(b.m_inverseMass * p)));
        const KnmFloat3 turnA = KnmFloat3_Store(
            _mm_mul_ps(kns::MulMatrix(a.m_worldInvInertia, kns::Cross(f.rA, d)), _mm_set1_ps(p)));
        const KnmFloat3 turnB = KnmFloat3_Store(
            _mm_mul_ps(kns::MulMatrix(b.m_worldInvInertia, kns::Cross(f.rB, d)), _mm_set1_ps(-p)));
        kns::Turn(a.m_orientation, turnA); // a zero turn leaves the orientation as it is
        kns::Turn(b.m_orientation, turnB);
    }
    a.m_linearVelocityChange.m = pA;
    b.m_linearVelocityChange.m = pB;
}

// The ball joint leaves rotation free, so the linear rows are all there is to correct.
void knmCorrectBallJointPosition(KnmJoint& joint, KnmSolverBodyState& a, KnmSolverBodyState& b) {
    knmCorrectJointLinearPosition(joint, a, b);
}
