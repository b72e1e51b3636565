// KnmSolverBodyState, the solver's working record of one body, and the row kernels that update
// one KnmSolverRow at a time against two of them (sequential impulses). Pure arithmetic on their
// arguments: any thread, as long as no two concurrent calls share a body.
//
//   KnmSolverBodyState a = ..., b = ...; // copies of the stage's bodies
//   knmSolveContactPoint(&p.m_normalRow, &p.m_frictionRow0, &p.m_frictionRow1, &p.m_localPointA,
//                        &p.m_localPointB, &a, &b, friction);
#pragma once

#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_math.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_row.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

// Also called KnmSolverBody. A positive impulse acts on A along a row's direction and on B
// against it.
struct alignas(16) KnmSolverBodyState {
    KnmVector3 m_linearVelocityChange;  // a position copy holds the body's position here
    KnmVector3 m_angularVelocityChange; // world space
    KnmQuat m_orientation;
    KnmMatrix3 m_worldInvInertia; // R · I⁻¹ · Rᵀ; zero unless dynamic
    float m_inverseMass;          // 0 unless dynamic with a mass
    uint32_t m_motionType;        // bits 0-6 the type, bit 7 asleep (an asleep type 3 reads 0x83)
};
static_assert(sizeof(KnmSolverBodyState) == 112 && alignof(KnmSolverBodyState) == 16 &&
              offsetof(KnmSolverBodyState, m_worldInvInertia) == 48 &&
              offsetof(KnmSolverBodyState, m_inverseMass) == 96 &&
              offsetof(KnmSolverBodyState, m_motionType) == 100);

/// Row bounds of contact normals and speculative rows (bits 0x7E967699).
constexpr float kKnmSolverRowMaxImpulse = 1e38f;

/// Updates the row against two bodies' velocity changes: Δ = target − (u·direction)·(1/K), the
/// accumulated impulse clamped to the upper bound, then the lower, and the clamped change
/// applied. Returns Δ before clamping. rA, rB are world-space offsets.
float knmSolveRow(KnmSolverRow* row, KnmVector3* linearA, KnmVector3* angularA, float invMassA,
                  const KnmMatrix3* invInertiaA, const KnmVector3* rA, KnmVector3* linearB,
                  KnmVector3* angularB, float invMassB, const KnmMatrix3* invInertiaB, const KnmVector3* rB);
/// The angular form: u = angular A − angular B. Returns Δ.
float knmSolveRowAngular(KnmSolverRow* row, KnmVector3* angularA, const KnmMatrix3* invInertiaA,
                         KnmVector3* angularB, const KnmMatrix3* invInertiaB);
/// The angular form on the bodies' world inverse inertias; nothing (0) when the direction's y or z
/// is exactly 0 (callers test x). No motion-type-3 rule.
float knmSolveRollingFrictionRow(KnmSolverRow* row, KnmSolverBodyState* a, KnmSolverBodyState* b);
/// A speculative row at two local points, the motion-type-3 rule applied. Returns Δ.
float knmSolveClosestPointRow(KnmSolverRow* row, const KnmFloat3* localA, const KnmFloat3* localB,
                              KnmSolverBodyState* a, KnmSolverBodyState* b);
/// The normal row, then both friction rows bounded by ±friction·|normal impulse| (a box, not a
/// cone), each seeing the changes of the one before; the motion-type-3 rule applied.
void knmSolveContactPoint(KnmSolverRow* normalRow, KnmSolverRow* frictionRow1, KnmSolverRow* frictionRow2,
                          const KnmFloat3* localA, const KnmFloat3* localB, KnmSolverBodyState* a,
                          KnmSolverBodyState* b, float friction);

inline void KnmFloat3_CopyTo(const KnmFloat3* from, KnmFloat3* to) {
    *to = *from;
}
inline KnmFloat3* KnmFloat3_Assign(KnmFloat3* to, const KnmFloat3* from) {
    *to = *from;
    return to;
}
/// |v| by clearing the sign bit.
inline float knmAbs(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    bits &= 0x7FFFFFFFu;
    std::memcpy(&v, &bits, 4);
    return v;
}
