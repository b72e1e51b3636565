/*
 * Solves single constraint rows and whole contact points for two bodies by loading their linear
 * and angular velocity changes into one Pair, letting the kns helpers update it, and writing it
 * back. The angular-only entries skip that copy and hand the angular vectors straight to the
 * helper. Entries that take body states turn local contact points into lever arms with each body's
 * orientation. The Pair is a working copy, so what lies behind it is stale until it is stored.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_body.h"

#include "external/kinemotion2.0/src/base_level/solver/detail/knm_solver_math.h"

namespace kns = knm_solver;

float knmSolveRow(KnmSolverRow* row, KnmVector3* linearA, KnmVector3* angularA, float invMassA,
                  const KnmMatrix3* invInertiaA, const KnmVector3* rA, KnmVector3* linearB,
                  KnmVector3* angularB, float invMassB, const KnmMatrix3* invInertiaB, const KnmVector3* rB) {
    kns::Pair v = {linearA->m, angularA->m, linearB->m, angularB->m};
    // The lever arms arrive as vector registers, so ClearW drops their fourth lane before it can
    // enter the lane arithmetic.
    const float delta = kns::SolveRow(row, v, invMassA, *invInertiaA, knm::ClearW(rA->m), invMassB,
                                      *invInertiaB, knm::ClearW(rB->m));
    linearA->m = v.linA;
    angularA->m = v.angA;
    linearB->m = v.linB;
    angularB->m = v.angB;
    return delta;
}

float knmSolveRowAngular(KnmSolverRow* row, KnmVector3* angularA, const KnmMatrix3* invInertiaA,
                         KnmVector3* angularB, const KnmMatrix3* invInertiaB) {
    return kns::SolveAngularRow(row, angularA->m, *invInertiaA, angularB->m, *invInertiaB);
}

float knmSolveRollingFrictionRow(KnmSolverRow* row, KnmSolverBodyState* a, KnmSolverBodyState* b) {
    if (row->m_direction.y == 0.0f || row->m_direction.z == 0.0f) return 0.0f;
    return kns::SolveAngularRow(row, a->m_angularVelocityChange.m, a->m_worldInvInertia,
                                b->m_angularVelocityChange.m, b->m_worldInvInertia);
}

float knmSolveClosestPointRow(KnmSolverRow* row, const KnmFloat3* localA, const KnmFloat3* localB,
                              KnmSolverBodyState* a, KnmSolverBodyState* b) {
    const kns::Masses m = kns::ContactMasses(a, b);
    const kns::V rA = kns::Rotate(a->m_orientation.m, kns::Load3(localA));
    const kns::V rB = kns::Rotate(b->m_orientation.m, kns::Load3(localB));
    kns::Pair v = kns::LoadPair(a, b);
    const float delta = kns::SolveRow(row, v, m.invMassA, *m.invInertiaA, rA, m.invMassB, *m.invInertiaB, rB);
    kns::StorePair(v, a, b);
    return delta;
}

void knmSolveContactPoint(KnmSolverRow* normalRow, KnmSolverRow* frictionRow1, KnmSolverRow* frictionRow2,
                          const KnmFloat3* localA, const KnmFloat3* localB, KnmSolverBodyState* a,
                          KnmSolverBodyState* b, float friction) {
    const kns::Masses m = kns::ContactMasses(a, b);
    const kns::V rA = kns::Rotate(a->m_orientation.m, kns::Load3(localA));
    const kns::V rB = kns::Rotate(b->m_orientation.m, kns::Load3(localB));
    kns::Pair v = kns::LoadPair(a, b);
    // The normal row goes first because the friction limits come from the impulse it has just
    // accumulated. All three rows share v, so each starts from the velocity changes the previous
    // one left.
    kns::SolveRow(normalRow, v, m.invMassA, *m.invInertiaA, rA, m.invMassB, *m.invInertiaB, rB);
    // An accumulated normal impulse of 10 with friction 0.5 limits both friction rows to the range
    // -5 to 5.
    const float bound = knmAbs(normalRow->m_accumulatedImpulse) * friction;
    frictionRow1->m_lowerBound = -bound;
    frictionRow1->m_upperBound = bound;
    frictionRow2->m_lowerBound = -bound;
    frictionRow2->m_upperBound = bound;
    kns::SolveRow(frictionRow1, v, m.invMassA, *m.invInertiaA, rA, m.invMassB, *m.invInertiaB, rB);
    kns::SolveRow(frictionRow2, v, m.invMassA, *m.invInertiaA, rA, m.invMassB, *m.invInertiaB, rB);
    kns::StorePair(v, a, b);
}
