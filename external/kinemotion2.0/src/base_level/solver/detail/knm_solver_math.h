// Register helpers shared by the row kernels, the contact set-up and the position correction.
// Vectors keep w = 0 (loads clear it), so that sums over four lanes are sums over three.
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/rigidbody/knm_rigid_state.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_body.h"

#define KNM_SOLVER_INLINE inline __attribute__((always_inline))

namespace knm_solver {

using V = __m128;

/// Denominators at or below this make a row inert rather than divide by (nearly) nothing.
constexpr float kMinDenominator = 1e-8f;
/// Regularisation of contact-point rows (not of speculative or position rows).
constexpr float kContactRegularisation = 0.001f;

KNM_SOLVER_INLINE V Load3(const KnmFloat3* p) {
    return _mm_setr_ps(p->x, p->y, p->z, 0.0f);
}
/// The direction of a row (the row's first 16 bytes, target lane cleared).
KNM_SOLVER_INLINE V LoadDirection(const KnmSolverRow* row) {
    return knm::ClearW(_mm_loadu_ps(&row->m_direction.x));
}
KNM_SOLVER_INLINE void StoreDirection(KnmSolverRow* row, V d) {
    row->m_direction = KnmFloat3_Store(d);
}
KNM_SOLVER_INLINE V Cross(V a, V b) {
    // (a · b.yzx − a.yzx · b).yzx
    const V t = _mm_sub_ps(_mm_mul_ps(a, knm::ShuffleYZXW(b)), _mm_mul_ps(knm::ShuffleYZXW(a), b));
    return knm::ShuffleYZXW(t);
}
/// x + y + z of a vector whose w is 0, as a scalar.
KNM_SOLVER_INLINE float Sum(V m) {
    const V s = _mm_add_ps(m, _mm_movehl_ps(m, m));               // x + z, y + w
    return _mm_cvtss_f32(_mm_add_ss(s, _mm_shuffle_ps(s, s, 1))); // (x + z) + (y + w)
}
KNM_SOLVER_INLINE float Dot(V a, V b) {
    return Sum(_mm_mul_ps(a, b));
}
KNM_SOLVER_INLINE V MulMatrix(const KnmMatrix3& m, V v) {
    V r = _mm_mul_ps(m.col[0], knm::Broadcast<0>(v));
    r = _mm_add_ps(r, _mm_mul_ps(m.col[1], knm::Broadcast<1>(v)));
    return _mm_add_ps(r, _mm_mul_ps(m.col[2], knm::Broadcast<2>(v)));
}
/// v rotated by the unit quaternion q: v + w·t + q × t with t = 2 (q × v).
KNM_SOLVER_INLINE V Rotate(V q, V v) {
    const V qv = knm::ClearW(q);
    const V t = Cross(qv, _mm_add_ps(v, v));
    return _mm_add_ps(_mm_add_ps(v, _mm_mul_ps(knm::Broadcast<3>(q), t)), Cross(qv, t));
}

/// Relative velocity of two points at offsets rA, rB from the rigid states' velocities.
KNM_SOLVER_INLINE V StateRelativeVelocity(const KnmRigidState* a, const KnmRigidState* b, V rA, V rB) {
    const V vA = knm::ClearW(_mm_loadu_ps(&a->m_linearVelocity.x));
    const V wA = knm::ClearW(_mm_loadu_ps(&a->m_angularVelocity.x));
    const V vB = knm::ClearW(_mm_loadu_ps(&b->m_linearVelocity.x));
    const V wB = knm::ClearW(_mm_loadu_ps(&b->m_angularVelocity.x));
    return _mm_sub_ps(_mm_add_ps(vA, Cross(wA, rA)), _mm_add_ps(vB, Cross(wB, rB)));
}

/// Masses of two bodies as one kernel sees them.
struct Masses {
    float invMassA, invMassB;
    const KnmMatrix3* invInertiaA;
    const KnmMatrix3* invInertiaB;
};

inline constexpr KnmMatrix3 kZeroMatrix = {};

/// The motion-type-3 rule: a body whose code is exactly 3 never moves the other one (an asleep
/// one reads 0x83 and escapes it).
KNM_SOLVER_INLINE Masses ContactMasses(const KnmSolverBodyState* a, const KnmSolverBodyState* b) {
    Masses m = {a->m_inverseMass, b->m_inverseMass, &a->m_worldInvInertia, &b->m_worldInvInertia};
    if (__builtin_expect(a->m_motionType == 3, 0)) {
        m.invMassB = 0.0f;
        m.invInertiaB = &kZeroMatrix;
    }
    if (__builtin_expect(b->m_motionType == 3, 0)) {
        m.invMassA = 0.0f;
        m.invInertiaA = &kZeroMatrix;
    }
    return m;
}

/// A row's Jacobian terms at offsets rA, rB: rA × d, IA·(rA × d), rB × d, IB·(rB × d).
struct RowTerms {
    V cA, turnA, cB, turnB;
};
KNM_SOLVER_INLINE RowTerms MakeRowTerms(const Masses& m, V rA, V rB, V d) {
    const V cA = Cross(rA, d), cB = Cross(rB, d);
    return {cA, MulMatrix(*m.invInertiaA, cA), cB, MulMatrix(*m.invInertiaB, cB)};
}
/// d·K·d from a row's terms: mA + mB + (rA × d)·IA(rA × d) + (rB × d)·IB(rB × d).
KNM_SOLVER_INLINE float EffectiveMassDenominator(const Masses& m, const RowTerms& t) {
    const V s = _mm_add_ps(_mm_mul_ps(t.cA, t.turnA), _mm_mul_ps(t.cB, t.turnB));
    return (m.invMassA + m.invMassB) + Sum(s);
}
/// n·K·n for offsets rA, rB.
KNM_SOLVER_INLINE float EffectiveMassDenominator(const Masses& m, V rA, V rB, V n) {
    return EffectiveMassDenominator(m, MakeRowTerms(m, rA, rB, n));
}
/// 1 / denominator, or 0 (the row stays inert) when it is not above kMinDenominator or not a
/// number.
KNM_SOLVER_INLINE float InverseOrZero(float denominator) {
    return denominator > kMinDenominator ? 1.0f / denominator : 0.0f;
}

/// Velocity changes of two bodies held in registers across rows.
struct Pair {
    V linA, angA, linB, angB;
};

/// One row from its Jacobian terms: cA = rA × d, cB = rB × d, turnA = IA·cA, turnB = IB·cB.
/// Returns Δ before clamping.
KNM_SOLVER_INLINE float SolveRowTerms(KnmSolverRow* row, Pair& v, V d, float invMassA, V cA, V turnA,
                                      float invMassB, V cB, V turnB) {
    // u·d with u = (vA + ωA × rA) − (vB + ωB × rB), as vA·d + ωA·(rA × d) − ...
    const V s = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(v.linA, v.linB), d), _mm_mul_ps(v.angA, cA)),
                           _mm_mul_ps(v.angB, cB));
    const float delta = row->m_target - Sum(s) * row->m_invEffectiveMass;
    float next = row->m_accumulatedImpulse + delta;
    next = next < row->m_upperBound ? next : row->m_upperBound;
    next = next > row->m_lowerBound ? next : row->m_lowerBound;
    const float applied = next - row->m_accumulatedImpulse;
    row->m_accumulatedImpulse = next;
    const V p = _mm_set1_ps(applied);
    v.linA = _mm_add_ps(v.linA, _mm_mul_ps(d, _mm_set1_ps(applied * invMassA)));
    v.angA = _mm_add_ps(v.angA, _mm_mul_ps(turnA, p));
    v.linB = _mm_sub_ps(v.linB, _mm_mul_ps(d, _mm_set1_ps(applied * invMassB)));
    v.angB = _mm_sub_ps(v.angB, _mm_mul_ps(turnB, p));
    return delta;
}

/// One row at offsets rA, rB; returns Δ before clamping.
KNM_SOLVER_INLINE float SolveRow(KnmSolverRow* row, Pair& v, float invMassA, const KnmMatrix3& invInertiaA,
                                 V rA, float invMassB, const KnmMatrix3& invInertiaB, V rB) {
    const V d = LoadDirection(row);
    const V cA = Cross(rA, d), cB = Cross(rB, d);
    return SolveRowTerms(row, v, d, invMassA, cA, MulMatrix(invInertiaA, cA), invMassB, cB,
                         MulMatrix(invInertiaB, cB));
}

/// The angular form from its terms turnA = IA·d, turnB = IB·d: u = ωA − ωB; returns Δ before
/// clamping.
KNM_SOLVER_INLINE float SolveAngularRowTerms(KnmSolverRow* row, V& angA, V turnA, V& angB, V turnB) {
    const V d = LoadDirection(row);
    const float delta = row->m_target - Dot(_mm_sub_ps(angA, angB), d) * row->m_invEffectiveMass;
    float next = row->m_accumulatedImpulse + delta;
    next = next < row->m_upperBound ? next : row->m_upperBound;
    next = next > row->m_lowerBound ? next : row->m_lowerBound;
    const V p = _mm_set1_ps(next - row->m_accumulatedImpulse);
    row->m_accumulatedImpulse = next;
    angA = _mm_add_ps(angA, _mm_mul_ps(turnA, p));
    angB = _mm_sub_ps(angB, _mm_mul_ps(turnB, p));
    return delta;
}
/// The angular form: u = ωA − ωB; returns Δ before clamping.
KNM_SOLVER_INLINE float SolveAngularRow(KnmSolverRow* row, V& angA, const KnmMatrix3& invInertiaA, V& angB,
                                        const KnmMatrix3& invInertiaB) {
    const V d = LoadDirection(row);
    return SolveAngularRowTerms(row, angA, MulMatrix(invInertiaA, d), angB, MulMatrix(invInertiaB, d));
}

/// An impulse p along d from its turns turnA = IA·(rA × d), turnB = IB·(rB × d): +p on A, −p on B.
KNM_SOLVER_INLINE void ApplyImpulseTerms(Pair& v, V d, float p, float invMassA, V turnA, float invMassB,
                                         V turnB) {
    const V s = _mm_set1_ps(p);
    v.linA = _mm_add_ps(v.linA, _mm_mul_ps(d, _mm_set1_ps(p * invMassA)));
    v.angA = _mm_add_ps(v.angA, _mm_mul_ps(turnA, s));
    v.linB = _mm_sub_ps(v.linB, _mm_mul_ps(d, _mm_set1_ps(p * invMassB)));
    v.angB = _mm_sub_ps(v.angB, _mm_mul_ps(turnB, s));
}
/// An impulse p along d at offsets rA, rB: +p on A, −p on B.
KNM_SOLVER_INLINE void ApplyImpulse(Pair& v, V d, float p, float invMassA, const KnmMatrix3& invInertiaA,
                                    V rA, float invMassB, const KnmMatrix3& invInertiaB, V rB) {
    ApplyImpulseTerms(v, d, p, invMassA, MulMatrix(invInertiaA, Cross(rA, d)), invMassB,
                      MulMatrix(invInertiaB, Cross(rB, d)));
}
/// The angular form: only the angular velocities change.
KNM_SOLVER_INLINE void ApplyAngularImpulse(Pair& v, V d, float p, const KnmMatrix3& invInertiaA,
                                           const KnmMatrix3& invInertiaB) {
    const V s = _mm_set1_ps(p);
    v.angA = _mm_add_ps(v.angA, _mm_mul_ps(MulMatrix(invInertiaA, d), s));
    v.angB = _mm_sub_ps(v.angB, _mm_mul_ps(MulMatrix(invInertiaB, d), s));
}

/// q turned by the small rotation theta, renormalised; a zero turn keeps q bit for bit.
KNM_SOLVER_INLINE void Turn(KnmQuat& q, const KnmFloat3& theta) {
    if (theta.x != 0.0f || theta.y != 0.0f || theta.z != 0.0f) q = KnmQuat_Integrate(q, theta);
}

KNM_SOLVER_INLINE Pair LoadPair(const KnmSolverBodyState* a, const KnmSolverBodyState* b) {
    return {a->m_linearVelocityChange.m, a->m_angularVelocityChange.m, b->m_linearVelocityChange.m,
            b->m_angularVelocityChange.m};
}
KNM_SOLVER_INLINE void StorePair(const Pair& v, KnmSolverBodyState* a, KnmSolverBodyState* b) {
    a->m_linearVelocityChange.m = v.linA;
    a->m_angularVelocityChange.m = v.angA;
    b->m_linearVelocityChange.m = v.linB;
    b->m_angularVelocityChange.m = v.angB;
}

/// knmSetupContactPoint, also giving each row's terms (normal, friction 1, friction 2) as the
/// row kernels would make them from the bodies.
void SetupContactPointTerms(KnmSolverRow* normalRow, KnmSolverRow* frictionRow1, KnmSolverRow* frictionRow2,
                            float distance, float restitution, const KnmFloat3* normal,
                            const KnmFloat3* localA, const KnmFloat3* localB, const KnmRigidState* stateA,
                            const KnmRigidState* stateB, const KnmSolverBodyState* bodyA,
                            const KnmSolverBodyState* bodyB, float biasFactor, float timeStep,
                            RowTerms terms[3]);

} // namespace knm_solver
