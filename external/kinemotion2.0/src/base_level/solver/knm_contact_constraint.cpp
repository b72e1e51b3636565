/*
 * Fills the velocity rows of a contact and corrects its penetration on position copies of the
 * bodies. A set-up call rotates the local points into lever arms, takes the relative velocity from
 * the rigid states and the masses from the solver bodies, and stores in each row a target already
 * multiplied by the inverse effective mass, as the row kernels expect. The position correction
 * later reads only the direction from the normal row and measures the gap again from the copies.
 * The set-up calls leave the bodies alone, while the correction writes to both copies.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_contact_constraint.h"

#include "external/kinemotion2.0/src/base_level/solver/detail/knm_solver_math.h"

#include <cmath>

namespace kns = knm_solver;

namespace {

constexpr float kRestitutionSpeed = -0.5f; // approach speeds below this bounce
// Depth at which the softness reaches half its factor.
constexpr float kSoftnessDepth = 0.05f;
// Overlap up to this much is left in place, so resting contacts stay touching instead of being
// pushed apart and found again.
constexpr float kAllowedOverlap = 0.001f;
// About 1/√2: for a unit normal, whichever branch is taken divides by a length of roughly 0.707 or
// more.
constexpr float kTangentBranch = 0.707f;

// Does not write m_accumulatedImpulse, so the row keeps whatever impulse it already held.
void SetRow(KnmSolverRow* row, kns::V direction, float target, float invEffectiveMass, float lower,
            float upper) {
    kns::StoreDirection(row, direction);
    row->m_target = target;
    row->m_invEffectiveMass = invEffectiveMass;
    row->m_lowerBound = lower;
    row->m_upperBound = upper;
}

} // namespace

// Rises from 0 towards factor without reaching it: depth 0.05 gives half of factor, 0.15 three
// quarters. The depth must not be negative, since -0.05 would divide by zero; the callers here
// pass an absolute value.
float knmPenetrationSoftness(float depth, float factor) {
    return depth / (depth + kSoftnessDepth) * factor;
}

// Expects a unit normal and gives two unit vectors square to it and to each other. For n = (0, 0,
// 1), tangent1 is (0, -1, 0) and tangent2 is (1, 0, 0).
void knmTangentBasis(const KnmFloat3* normal, KnmFloat3* tangent1, KnmFloat3* tangent2) {
    // Copied before anything is written, so an output may share storage with the normal.
    const KnmFloat3 n = *normal;
    KnmFloat3 t;
    if (std::fabs(n.z) > kTangentBranch) {
        const float length = std::sqrt(n.y * n.y + n.z * n.z);
        t = {0.0f, -n.z / length, n.y / length};
    } else {
        const float length = std::sqrt(n.x * n.x + n.y * n.y);
        t = {-n.y / length, n.x / length, 0.0f};
    }
    *tangent1 = t;
    *tangent2 = KnmFloat3_Cross(n, t);
}

void kns::SetupContactPointTerms(KnmSolverRow* normalRow, KnmSolverRow* frictionRow1,
                                 KnmSolverRow* frictionRow2, float distance, float restitution,
                                 const KnmFloat3* normal, const KnmFloat3* localA, const KnmFloat3* localB,
                                 const KnmRigidState* stateA, const KnmRigidState* stateB,
                                 const KnmSolverBodyState* bodyA, const KnmSolverBodyState* bodyB,
                                 float biasFactor, float timeStep, RowTerms terms[3]) {
    KnmFloat3 tangent1, tangent2;
    knmTangentBasis(normal, &tangent1, &tangent2);
    const kns::V n = kns::Load3(normal), t1 = kns::Load3(&tangent1), t2 = kns::Load3(&tangent2);
    const kns::V rA = kns::Rotate(bodyA->m_orientation.m, kns::Load3(localA));
    const kns::V rB = kns::Rotate(bodyB->m_orientation.m, kns::Load3(localB));
    const kns::Masses m = kns::ContactMasses(bodyA, bodyB);
    // Velocities come from the rigid states, not from the changes gathered in the solver bodies,
    // so the targets below are the changes still to be made from the state at set-up.
    const kns::V u = kns::StateRelativeVelocity(stateA, stateB, rA, rB);

    // The directions as the rows store them (w cleared), so that the terms are the kernels' own.
    terms[0] = kns::MakeRowTerms(m, rA, rB, n);
    terms[1] = kns::MakeRowTerms(m, rA, rB, t1);
    terms[2] = kns::MakeRowTerms(m, rA, rB, t2);
    // The added term also keeps the denominator above the inert limit when neither body can move:
    // 0 + 0.001 gives an inverse of 1000, and the zero inverse masses then keep the bodies still.
    const float invN =
        kns::InverseOrZero(kns::EffectiveMassDenominator(m, terms[0]) + kns::kContactRegularisation);
    const float inv1 =
        kns::InverseOrZero(kns::EffectiveMassDenominator(m, terms[1]) + kns::kContactRegularisation);
    const float inv2 =
        kns::InverseOrZero(kns::EffectiveMassDenominator(m, terms[2]) + kns::kContactRegularisation);

    // Negative while the bodies approach. With un = -2 and restitution 0.5 the row asks for a
    // change of 3: 2 to stop and 1 to bounce. Slower approaches get no bounce, so resting contacts
    // do not jitter.
    const float un = kns::Dot(u, n);
    const float bounce = un > kRestitutionSpeed ? 0.0f : restitution;
    const float overlap = distance + kAllowedOverlap;
    // Zero or negative, so subtracting it adds separating speed. With distance -0.05, factor 0.2
    // and a step of 0.01, the softness is 0.1, the overlap -0.049 and the bias -0.49.
    const float bias = knmPenetrationSoftness(std::fabs(distance), biasFactor) *
                       (overlap < 0.0f ? overlap : 0.0f) / timeStep;
    SetRow(normalRow, n, (-un * (1.0f + bounce) - bias) * invN, invN, 0.0f, kKnmSolverRowMaxImpulse);
    SetRow(frictionRow1, t1, -kns::Dot(u, t1) * inv1, inv1, 0.0f, kKnmSolverRowMaxImpulse);
    SetRow(frictionRow2, t2, -kns::Dot(u, t2) * inv2, inv2, 0.0f, kKnmSolverRowMaxImpulse);
}

void knmSetupContactPoint(KnmSolverRow* normalRow, KnmSolverRow* frictionRow1, KnmSolverRow* frictionRow2,
                          float distance, float restitution, float /*friction*/, const KnmFloat3* normal,
                          const KnmFloat3* localA, const KnmFloat3* localB, const KnmRigidState* stateA,
                          const KnmRigidState* stateB, const KnmSolverBodyState* bodyA,
                          const KnmSolverBodyState* bodyB, float biasFactor, float timeStep) {
    // Discarded on return; callers that want to keep the terms use SetupContactPointTerms, which
    // writes the same rows.
    kns::RowTerms terms[3];
    kns::SetupContactPointTerms(normalRow, frictionRow1, frictionRow2, distance, restitution, normal, localA,
                                localB, stateA, stateB, bodyA, bodyB, biasFactor, timeStep, terms);
}

// Lets the points close the remaining gap within the step and removes only the excess speed. With
// distance 0.1 and a step of 0.01, an approach at 12 is slowed by 2; one at 4 gives a negative
// target, which the lower bound of 0 turns into no impulse.
void knmSetupClosestPointRow(KnmSolverRow* normalRow, KnmSolverRow* /*secondRow*/, float distance,
                             const KnmFloat3* normal, const KnmFloat3* localA, const KnmFloat3* localB,
                             const KnmRigidState* stateA, const KnmRigidState* stateB,
                             const KnmSolverBodyState* bodyA, const KnmSolverBodyState* bodyB,
                             float timeStep) {
    const kns::V n = kns::Load3(normal);
    const kns::V rA = kns::Rotate(bodyA->m_orientation.m, kns::Load3(localA));
    const kns::V rB = kns::Rotate(bodyB->m_orientation.m, kns::Load3(localB));
    const kns::Masses m = kns::ContactMasses(bodyA, bodyB);
    const kns::V u = kns::StateRelativeVelocity(stateA, stateB, rA, rB);
    // No regularisation here: a pair that neither body can move gets an inert row, not 1/0.
    const float inv = kns::InverseOrZero(kns::EffectiveMassDenominator(m, rA, rB, n));
    // The test keeps an inert row's target at exactly 0, even if the bracket were infinite, where
    // a product with 0 would be NaN.
    const float target = inv != 0.0f ? (-kns::Dot(u, n) - distance / timeStep) * inv : 0.0f;
    SetRow(normalRow, n, target, inv, 0.0f, kKnmSolverRowMaxImpulse);
}

void knmSetupRollingFrictionRow(KnmSolverRow* row, float coefficient, const KnmRigidState* stateA,
                                const KnmRigidState* stateB, const KnmSolverBodyState* bodyA,
                                const KnmSolverBodyState* bodyB) {
    const KnmFloat3 w = stateA->m_angularVelocity - stateB->m_angularVelocity;
    const float lengthSq = KnmFloat3_LengthSq(w);
    // Below about 1e-4 in relative spin there is no reliable axis to divide out. The zero
    // direction makes both bodies' turns zero, so the row cannot act on them. The negated test
    // also catches NaN.
    if (!(lengthSq > 1e-8f)) {
        row->m_direction = {0.0f, 0.0f, 0.0f};
        row->m_accumulatedImpulse = 0.0f;
        return;
    }
    const float length = std::sqrt(lengthSq);
    const KnmFloat3 n = {w.x / length, w.y / length, w.z / length};
    const kns::V nv = kns::Load3(&n);
    const KnmMatrix3 sum = KnmMatrix3_Add(bodyA->m_worldInvInertia, bodyB->m_worldInvInertia);
    const float k = kns::Dot(nv, kns::MulMatrix(sum, nv));
    const float inv = std::fabs(k) > kns::kMinDenominator ? 1.0f / k : 0.0f;
    // The axis is the relative spin itself, so n·w is its length and the target cancels all of it,
    // limited to an impulse of ±coefficient.
    SetRow(row, nv, -KnmFloat3_Dot(n, w) * inv, inv, -coefficient, coefficient);
}

// On these copies m_linearVelocityChange holds a position, not a velocity. Each call moves both
// copies at once, so a later point sees the earlier corrections. The world inverse inertias are
// not refreshed after the turn.
void knmCorrectContactPosition(const KnmSolverRow* normalRow, const KnmFloat3* localA,
                               const KnmFloat3* localB, KnmSolverBodyState* positionA,
                               KnmSolverBodyState* positionB, float factor) {
    const kns::V n = kns::LoadDirection(normalRow);
    const kns::V rA = kns::Rotate(positionA->m_orientation.m, kns::Load3(localA));
    const kns::V rB = kns::Rotate(positionB->m_orientation.m, kns::Load3(localB));
    const kns::Masses m = kns::ContactMasses(positionA, positionB);
    const kns::V pA = knm::ClearW(positionA->m_linearVelocityChange.m);
    const kns::V pB = knm::ClearW(positionB->m_linearVelocityChange.m);
    const float s = kns::Dot(_mm_sub_ps(_mm_add_ps(pA, rA), _mm_add_ps(pB, rB)), n);
    const float overlap = s + kAllowedOverlap;
    if (!(overlap < 0.0f)) return;
    // Unregularised: a pair that neither copy can move is skipped rather than given 0/0.
    const float denominator = kns::EffectiveMassDenominator(m, rA, rB, n);
    if (!(denominator > kns::kMinDenominator)) return;
    // Negative here, so p pushes A along n and B against it. With s = -0.05, factor 0.2 and
    // denominator 2, p is 0.00245; two unit masses without lever arms then part by 0.0049, a tenth
    // of the overlap.
    const float lambda = knmPenetrationSoftness(std::fabs(s), factor) * overlap / denominator;
    if (!(lambda != 0.0f)) return;
    const float p = -lambda;
    positionA->m_linearVelocityChange.m = _mm_add_ps(pA, _mm_mul_ps(n, _mm_set1_ps(p * m.invMassA)));
    positionB->m_linearVelocityChange.m = _mm_sub_ps(pB, _mm_mul_ps(n, _mm_set1_ps(p * m.invMassB)));
    const KnmFloat3 thetaA =
        KnmFloat3_Store(_mm_mul_ps(kns::MulMatrix(*m.invInertiaA, kns::Cross(rA, n)), _mm_set1_ps(p)));
    const KnmFloat3 thetaB =
        KnmFloat3_Store(_mm_mul_ps(kns::MulMatrix(*m.invInertiaB, kns::Cross(rB, n)), _mm_set1_ps(-p)));
    // A body the point cannot turn keeps its orientation bit for bit (no renormalisation).
    kns::Turn(positionA->m_orientation, thetaA);
    kns::Turn(positionB->m_orientation, thetaB);
}
