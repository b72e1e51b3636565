/*
 * Checks the scalar kernels that solve, set up and position-correct single contact, closest-point
 * and rolling-friction rows, using two hand-built bodies and comparing with values worked out by
 * hand. Set-up turns rigid states, masses and a contact into rows, a solve turns a row into
 * velocity changes on both bodies, and the correction moves position copies afterwards. The small
 * builders below supply bodies, rows and states with most terms zero, so that a single effect
 * shows in each expectation. By convention a positive impulse pushes A along the row's direction
 * and B against it, and relative velocity is A minus B.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_contact_constraint.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_solver_body.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

namespace {

KnmVector3 Vec(float x, float y, float z) {
    return {knm::Set(x, y, z, 0.0f)};
}
KnmFloat3 F3(const KnmVector3& v) {
    return KnmFloat3_Store(v.m);
}
// Compares raw bytes, so this is stricter than a float comparison: a 0 rewritten as −0 counts as a
// change. Use it to show that a kernel left a whole body alone, orientation and mass included.
bool SameBits(const KnmSolverBodyState& a, const KnmSolverBodyState& b) {
    return std::memcmp(&a, &b, sizeof(a)) == 0;
}
// A diagonal matrix equals its transpose, so these tests do not depend on whether a product reads
// columns or rows.
KnmMatrix3 Diagonal(float x, float y, float z) {
    return KnmMatrix3_FromColumns({x, 0, 0}, {0, y, 0}, {0, 0, z});
}

// An inverse mass and inertia of 0 means no impulse can move the body. Both velocity changes start
// at zero, so whatever they hold after a solve came from that solve.
KnmSolverBodyState SolverKernelsBody(float invMass, float invInertia,
                                     uint32_t motionType = kKnmMotionTypeActive) {
    KnmSolverBodyState b = {};
    b.m_orientation = KnmQuat_Identity();
    b.m_worldInvInertia = Diagonal(invInertia, invInertia, invInertia);
    b.m_inverseMass = invMass;
    b.m_motionType = motionType;
    return b;
}

// Fills the row by position, so it relies on the declaration order of KnmSolverRow. The five
// values after the direction are all floats, and reordering them in the struct would still
// compile.
KnmSolverRow Row(KnmFloat3 direction, float target, float invEffectiveMass, float lower, float upper,
                 float accumulated) {
    return {direction, target, invEffectiveMass, lower, upper, accumulated};
}

KnmRigidState State(KnmFloat3 velocity, KnmFloat3 spin) {
    KnmRigidState s = {};
    s.m_motionType = kKnmMotionTypeActive;
    s.m_orientation = KnmQuat_Identity();
    s.m_linearVelocity = velocity;
    s.m_angularVelocity = spin;
    return s;
}

float Dot(KnmFloat3 a, KnmFloat3 b) {
    return KnmFloat3_Dot(a, b);
}

// Bodies at rest see Δ = target, so the clamp alone decides the applied impulse.
TEST(KnmSolverRowTest, ClampsUpperThenLowerAndReturnsTheUnclampedChange) {
    // The solve adds Δ to the accumulated impulse, takes the minimum with upper, then the maximum
    // with lower; applied is the end value minus the starting one. "Past the upper bound" gives 3
    // + 4 = 7, cut to 5, so 2 is applied. The last case pins the order: 0.5 passes upper 1 and is
    // raised to lower 2, whereas clamping to lower first would end at 1.
    struct Case {
        const char* what;
        float target, lower, upper, accumulated;
        float applied, end;
    } cases[] = {
        {"inside the bounds", 2.0f, 0.0f, 10.0f, 1.0f, 2.0f, 3.0f},
        {"at the upper bound, pushed further", 1.0f, 0.0f, 5.0f, 5.0f, 0.0f, 5.0f},
        {"past the upper bound", 4.0f, 0.0f, 5.0f, 3.0f, 2.0f, 5.0f},
        {"below the lower bound", -3.0f, 0.0f, 5.0f, 1.0f, -1.0f, 0.0f},
        {"lower above upper ends at lower", 0.5f, 2.0f, 1.0f, 0.0f, 2.0f, 2.0f},
    };
    for (const Case& c : cases) {
        KnmSolverRow row = Row({0, 1, 0}, c.target, 1.0f, c.lower, c.upper, c.accumulated);
        KnmVector3 linA = Vec(0, 0, 0), angA = Vec(0, 0, 0), linB = Vec(0, 0, 0), angB = Vec(0, 0, 0);
        // Six different diagonal entries identify the body and axis behind each angular result:
        // the factor 3 can only be A's z and the 4 only B's x.
        const KnmMatrix3 iA = Diagonal(1, 2, 3), iB = Diagonal(4, 5, 6);
        const KnmVector3 rA = Vec(1, 0, 0), rB = Vec(0, 0, 1);
        const float delta = knmSolveRow(&row, &linA, &angA, 0.5f, &iA, &rA, &linB, &angB, 0.25f, &iB, &rB);
        // The return value is Δ before clamping: "at the upper bound" returns 1 although nothing
        // is applied.
        EXPECT_EQ(delta, c.target) << c.what;
        EXPECT_EQ(row.m_accumulatedImpulse, c.end) << c.what;
        // A gains d·δ·mA and IA (rA × d) δ; B loses the same with its own.
        EXPECT_FLOAT_EQ(F3(linA).y, c.applied * 0.5f) << c.what;
        EXPECT_FLOAT_EQ(F3(angA).z, 3.0f * c.applied) << c.what; // (1,0,0) × (0,1,0) = (0,0,1)
        EXPECT_FLOAT_EQ(F3(linB).y, -c.applied * 0.25f) << c.what;
        EXPECT_FLOAT_EQ(F3(angB).x, 4.0f * c.applied) << c.what; // −IB ((0,0,1) × (0,1,0)) δ
    }
}

// With 1 / (d·K·d) as its inverse effective mass and target 0, one unbounded solve leaves no
// relative velocity along the row: the kernel's u and its impulse application agree.
TEST(KnmSolverRowTest, AnUnboundedRowRemovesTheRelativeVelocityAlongIt) {
    // A fixed seed gives the same 50 trials on each run with a given standard library. Masses
    // start at 0.1, which keeps k well above zero for the division below.
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f), mass(0.1f, 2.0f);
    for (int trial = 0; trial < 50; ++trial) {
        const KnmFloat3 d = KnmFloat3_Normalize({u(rng), u(rng), u(rng)});
        const KnmVector3 rA = Vec(u(rng), u(rng), u(rng)), rB = Vec(u(rng), u(rng), u(rng));
        const KnmMatrix3 iA = Diagonal(mass(rng), mass(rng), mass(rng)),
                         iB = Diagonal(mass(rng), mass(rng), mass(rng));
        const float mA = mass(rng), mB = mass(rng);
        KnmVector3 linA = Vec(u(rng), u(rng), u(rng)), angA = Vec(u(rng), u(rng), u(rng));
        KnmVector3 linB = Vec(u(rng), u(rng), u(rng)), angB = Vec(u(rng), u(rng), u(rng));
        // Captures by reference, so the call after the solve reads the updated velocities. It
        // rebuilds the contact-point velocity v + ω × r independently of the kernel.
        auto along = [&] {
            const KnmFloat3 vA = F3(linA) + KnmFloat3_Cross(F3(angA), F3(rA));
            const KnmFloat3 vB = F3(linB) + KnmFloat3_Cross(F3(angB), F3(rB));
            return Dot(vA - vB, d);
        };
        const KnmFloat3 cA = KnmFloat3_Cross(F3(rA), d), cB = KnmFloat3_Cross(F3(rB), d);
        // This is d·K·d, the change in relative velocity along d per unit of impulse: both inverse
        // masses plus (r × d)·I⁻¹(r × d) for each body. An impulse of −before / k therefore
        // changes that velocity by exactly −before.
        const float k = mA + mB + Dot(cA, F3(KnmMatrix3_MulVector(iA, Vec(cA.x, cA.y, cA.z)))) +
                        Dot(cB, F3(KnmMatrix3_MulVector(iB, Vec(cB.x, cB.y, cB.z))));
        // Bounds of ±1e38 are far beyond any impulse here, so the clamp never acts and the
        // returned Δ is also the applied one.
        KnmSolverRow row = Row(d, 0.0f, 1.0f / k, -1e38f, 1e38f, 0.0f);
        const float before = along();
        const float delta = knmSolveRow(&row, &linA, &angA, mA, &iA, &rA, &linB, &angB, mB, &iB, &rB);
        EXPECT_NEAR(delta, -before / k, 1e-5f);
        EXPECT_NEAR(along(), 0.0f, 1e-5f);
    }
}

TEST(KnmSolverRowTest, AngularAndRollingRowsMoveOnlyAngularChanges) {
    KnmSolverRow row = Row({0, 0, 1}, 0.0f, 0.5f, -1e38f, 1e38f, 0.0f);
    KnmVector3 angA = Vec(0, 0, 2), angB = Vec(0, 0, 0);
    const KnmMatrix3 iA = Diagonal(1, 1, 1), iB = Diagonal(1, 1, 3);
    // The relative spin along z is 2 − 0, so Δ = 0 − 0.5 · 2 = −1. A goes from 2 to 2 − 1 = 1, and
    // B, with an inverse inertia of 3, from 0 to 3.
    EXPECT_EQ(knmSolveRowAngular(&row, &angA, &iA, &angB, &iB), -1.0f);
    EXPECT_EQ(F3(angA).z, 1.0f);
    EXPECT_EQ(F3(angB).z, 3.0f);

    // The rolling kernel tests y and z only: a zero x still solves.
    struct Case {
        KnmFloat3 direction;
        bool solved;
    } cases[] = {{{0.6f, 0.0f, 0.8f}, false}, {{0.0f, 0.6f, 0.8f}, true}, {{0.6f, 0.8f, 0.0f}, false}};
    for (const Case& c : cases) {
        KnmSolverBodyState a = SolverKernelsBody(1, 1), b = SolverKernelsBody(1, 1);
        a.m_angularVelocityChange = Vec(1, 2, 3);
        const KnmSolverBodyState a0 = a, b0 = b;
        KnmSolverRow rolling = Row(c.direction, 0.0f, 0.5f, -0.1f, 0.1f, 0.0f);
        const float delta = knmSolveRollingFrictionRow(&rolling, &a, &b);
        EXPECT_EQ(!SameBits(a, a0), c.solved);
        EXPECT_EQ(!SameBits(b, b0), c.solved);
        // For the solved case the spin along the row is 0.6 · 2 + 0.8 · 3 = 3.6, so Δ = −0.5 · 3.6
        // = −1.8, which the lower bound cuts to −0.1.
        EXPECT_EQ(rolling.m_accumulatedImpulse, c.solved ? -0.1f : 0.0f);
        if (!c.solved) EXPECT_EQ(delta, 0.0f);
    }
}

// The motion-type-3 rule compares the code with 3: a type-3 body is pushed, never pushes; an
// asleep one (0x83) escapes the rule.
TEST(KnmContactSolveTest, MotionTypeThreeIsMovedButNeverMovesTheOther) {
    struct Case {
        uint32_t typeA, typeB;
        bool movesA, movesB;
    } cases[] = {
        {1, 1, true, true},    {3, 1, true, false},   {1, 3, false, true},
        {0x83, 1, true, true}, {1, 0x83, true, true},
    };
    for (const Case& c : cases) {
        // The contact-point kernel and the closest-point kernel each apply the type rule, so every
        // pairing runs through both.
        for (int kernel = 0; kernel < 2; ++kernel) {
            KnmSolverBodyState a = SolverKernelsBody(1, 1, c.typeA), b = SolverKernelsBody(2, 2, c.typeB);
            // The approach at speed 1 gives the normal row Δ = 0.5 · 1 = 0.5, a non-zero push.
            // Without it, an unchanged body would prove nothing about the rule.
            a.m_linearVelocityChange = Vec(0, 0, -1); // A falls onto B
            const KnmSolverBodyState a0 = a, b0 = b;
            KnmSolverRow normal = Row({0, 0, 1}, 0.0f, 0.5f, 0.0f, 1e38f, 0.0f);
            KnmSolverRow f1 = Row({1, 0, 0}, 0.3f, 0.5f, 0.0f, 0.0f, 0.0f),
                         f2 = Row({0, 1, 0}, 0.0f, 0.5f, 0, 0, 0);
            const KnmFloat3 localA = {0.1f, 0.2f, -0.5f}, localB = {0.3f, 0.0f, 0.5f};
            if (kernel == 0)
                knmSolveContactPoint(&normal, &f1, &f2, &localA, &localB, &a, &b, 0.5f);
            else
                knmSolveClosestPointRow(&normal, &localA, &localB, &a, &b);
            EXPECT_EQ(!SameBits(a, a0), c.movesA) << c.typeA << "/" << c.typeB << " kernel " << kernel;
            EXPECT_EQ(!SameBits(b, b0), c.movesB) << c.typeA << "/" << c.typeB << " kernel " << kernel;
        }
    }
}

TEST(KnmContactSolveTest, FrictionIsBoundedByTheNormalImpulse) {
    // The normal row ends at 2: friction rows get ±1 and the first saturates.
    KnmSolverBodyState a = SolverKernelsBody(1, 0), b = SolverKernelsBody(0, 0, kKnmMotionTypeFixed);
    KnmSolverRow normal = Row({0, 0, 1}, 2.0f, 1.0f, 0.0f, 1e38f, 0.0f);
    KnmSolverRow f1 = Row({1, 0, 0}, 5.0f, 1.0f, 0, 0, 0.0f), f2 = Row({0, 1, 0}, 0.25f, 1.0f, 0, 0, 0.0f);
    const KnmFloat3 origin = {0, 0, 0};
    // The normal row has to be solved before the friction rows, because their bounds come from its
    // new impulse: 0.5 · 2 = ±1. The bounds passed in are 0 and get overwritten. The first row
    // asks for 5 and stops at 1, while the second fits its 0.25.
    knmSolveContactPoint(&normal, &f1, &f2, &origin, &origin, &a, &b, 0.5f);
    EXPECT_EQ(normal.m_accumulatedImpulse, 2.0f);
    EXPECT_EQ(f1.m_lowerBound, -1.0f);
    EXPECT_EQ(f1.m_upperBound, 1.0f);
    EXPECT_EQ(f1.m_accumulatedImpulse, 1.0f);
    EXPECT_EQ(f2.m_accumulatedImpulse, 0.25f);
    EXPECT_EQ(F3(a.m_linearVelocityChange).x, 1.0f);

    // A normal impulse of 0 clamps both friction rows to 0, cancelling what they held.
    KnmSolverRow separating = Row({0, 0, 1}, -1.0f, 1.0f, 0.0f, 1e38f, 0.0f);
    // These stand for impulses held from an earlier solve. With bounds of 0 the rows must give
    // them back, so A receives −0.7 along x and +0.4 along y.
    f1.m_accumulatedImpulse = 0.7f;
    f2.m_accumulatedImpulse = -0.4f;
    // A fresh body drops the velocity changes of the first solve, so the expectations below see
    // only the cancelled impulses.
    a = SolverKernelsBody(1, 0);
    knmSolveContactPoint(&separating, &f1, &f2, &origin, &origin, &a, &b, 0.5f);
    EXPECT_EQ(separating.m_accumulatedImpulse, 0.0f);
    EXPECT_EQ(f1.m_accumulatedImpulse, 0.0f);
    EXPECT_EQ(f2.m_accumulatedImpulse, 0.0f);
    EXPECT_FLOAT_EQ(F3(a.m_linearVelocityChange).x, -0.7f);
    EXPECT_FLOAT_EQ(F3(a.m_linearVelocityChange).y, 0.4f);
}

// In every case t2 = n × t1. Where |z| is above 0.707, t1 is (0, −z, y) normalised; otherwise it
// is (−y, x, 0) normalised. Each choice keeps the divisor away from zero. For n = (0, 0.6, −0.8)
// the first form gives (0, 0.8, 0.6).
TEST(KnmContactSetupTest, TangentBasisBranchesAtPoint707) {
    struct Case {
        KnmFloat3 n, t1, t2;
    } cases[] = {
        {{0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {{0.6f, 0, 0.8f}, {0, -1, 0}, {0.8f, 0, -0.6f}},
        {{0, 0.6f, -0.8f}, {0, 0.8f, 0.6f}, {1, 0, 0}},
        {{0.0f, 0.70710677f, 0.707f}, {-1, 0, 0}, {0, -0.707f, 0.70710677f}}, // |z| = 0.707 is not above
    };
    for (const Case& c : cases) {
        KnmFloat3 t1, t2;
        knmTangentBasis(&c.n, &t1, &t2);
        for (auto [got, want] : {std::pair{t1, c.t1}, std::pair{t2, c.t2}}) {
            EXPECT_NEAR(got.x, want.x, 1e-6f);
            EXPECT_NEAR(got.y, want.y, 1e-6f);
            EXPECT_NEAR(got.z, want.z, 1e-6f);
        }
    }
}

TEST(KnmContactSetupTest, ContactRowsAddPointZeroZeroOneAndBounceOnlyFromHalfAMetrePerSecond) {
    // All masses 0: every contact row's inverse effective mass is 1 / 0.001.
    const KnmSolverBodyState none = SolverKernelsBody(0, 0, kKnmMotionTypeFixed);
    const KnmRigidState still = State({0, 0, 0}, {0, 0, 0});
    const KnmFloat3 n = {0, 0, 1}, local = {0.5f, 0.5f, 0.5f};
    KnmSolverRow rows[3] = {};
    rows[0].m_accumulatedImpulse = 1.5f; // set-up keeps what warm starting needs
    knmSetupContactPoint(&rows[0], &rows[1], &rows[2], -0.2f, 0.5f, 0.3f, &n, &local, &local, &still, &still,
                         &none, &none, 0.0f, 1.0f / 60);
    // The friction rows leave set-up with the normal row's bounds of 0 and 1e38; the contact solve
    // replaces them with limits taken from the normal impulse.
    for (const KnmSolverRow& r : rows) {
        EXPECT_FLOAT_EQ(r.m_invEffectiveMass, 1000.0f);
        EXPECT_EQ(r.m_lowerBound, 0.0f);
        EXPECT_EQ(r.m_upperBound, 1e38f);
    }
    EXPECT_EQ(rows[0].m_accumulatedImpulse, 1.5f);

    // A unit mass on a fixed body: restitution at u·n = −0.5, none at −0.49.
    const KnmSolverBodyState unit = SolverKernelsBody(1, 0);
    struct Case {
        // Here bounce is the restitution expected to take effect, not the one passed in, which is
        // 0.5 for every case.
        float approach, bounce;
    } cases[] = {{-0.5f, 0.5f}, {-0.49f, 0.0f}, {-2.0f, 0.5f}, {0.3f, 0.0f}};
    for (const Case& c : cases) {
        const KnmRigidState falling = State({0.2f, 0, c.approach}, {0, 0, 0});
        knmSetupContactPoint(&rows[0], &rows[1], &rows[2], 0.0f, 0.5f, 0.3f, &n, &local, &local, &falling,
                             &still, &unit, &none, 0.0f, 1.0f / 60);
        // An inverse mass of 1 plus the added 0.001. At an approach of −0.5 the normal target is
        // 0.5 · 1.5 / 1.001, about 0.749; at −0.49 it is just 0.49 / 1.001.
        const float inv = 1.0f / 1.001f;
        EXPECT_FLOAT_EQ(rows[0].m_target, -c.approach * (1.0f + c.bounce) * inv) << c.approach;
        // The normal (0, 0, 1) takes the |z| branch of the tangent basis, which puts x in the
        // second tangent. The sideways 0.2 therefore shows up in rows[2] and leaves rows[1] at 0.
        EXPECT_FLOAT_EQ(rows[2].m_target, -0.2f * inv) << c.approach; // t2 = (1, 0, 0)
        EXPECT_EQ(rows[1].m_target, 0.0f);
    }
}

TEST(KnmContactSetupTest, PenetrationBiasStartsPastAMillimetre) {
    const KnmSolverBodyState unit = SolverKernelsBody(1, 0),
                             none = SolverKernelsBody(0, 0, kKnmMotionTypeFixed);
    const KnmRigidState still = State({0, 0, 0}, {0, 0, 0});
    const KnmFloat3 n = {0, 0, 1}, origin = {0, 0, 0};
    const float dt = 0.02f, inv = 1.0f / 1.001f;
    struct Case {
        // The bodies are at rest, so the target holds the bias alone. The first millimetre of
        // overlap is free: at −0.2 only 0.199 counts, spread over dt = 0.02 as a speed of 9.95 and
        // scaled by the softness. A distance of exactly −0.001 still yields 0.
        float distance, bias, target;
    } cases[] = {
        {-0.001f, 0.8f, 0.0f},
        {0.01f, 0.8f, 0.0f},
        {-0.2f, 0.0f, 0.0f},
        {-0.2f, 0.8f, -knmPenetrationSoftness(0.2f, 0.8f) * (-0.2f + 0.001f) / dt * inv},
    };
    for (const Case& c : cases) {
        KnmSolverRow rows[3];
        knmSetupContactPoint(&rows[0], &rows[1], &rows[2], c.distance, 0.0f, 0.0f, &n, &origin, &origin,
                             &still, &still, &unit, &none, c.bias, dt);
        EXPECT_FLOAT_EQ(rows[0].m_target, c.target) << c.distance << " " << c.bias;
    }
    // The value fits factor · d / (d + 0.05), here 2 · 0.05 / 0.1 = 1, the same curve the
    // position-correction cases below spell out.
    EXPECT_FLOAT_EQ(knmPenetrationSoftness(0.05f, 2.0f), 1.0f);
}

TEST(KnmContactSetupTest, SpeculativeRowsHaveNoRegularisationAndStayInertWithoutMass) {
    const KnmRigidState closing = State({0, 0, -3.0f}, {0, 0, 0}), still = State({0, 0, 0}, {0, 0, 0});
    const KnmFloat3 n = {0, 0, 1}, origin = {0, 0, 0};
    KnmSolverRow row = {}, second = {};
    // A marker value: the closest-point set-up receives this second row too and must leave it as
    // it is.
    second.m_target = 42.0f;
    row.m_accumulatedImpulse = 0.25f;
    const KnmSolverBodyState unit = SolverKernelsBody(1, 0),
                             none = SolverKernelsBody(0, 0, kKnmMotionTypeFixed);
    knmSetupClosestPointRow(&row, &second, 0.01f, &n, &origin, &origin, &closing, &still, &unit, &none,
                            0.01f);
    // Exactly 1, without the 0.001 that contact rows add. The row then removes 2 of the 3 units of
    // approach speed, and the remaining 1 closes the 0.01 gap in one step of 0.01.
    EXPECT_EQ(row.m_invEffectiveMass, 1.0f);
    EXPECT_FLOAT_EQ(row.m_target, 3.0f - 1.0f); // closes 0.03 within the step over a gap of 0.01
    EXPECT_EQ(row.m_accumulatedImpulse, 0.25f);
    EXPECT_EQ(second.m_target, 42.0f);

    // Nothing can move either body (mass 0, or the type-3 rule against a massless type 3): an
    // inert row, and a solve leaves every value finite.
    struct Case {
        // In the second case B has mass, but a type-3 A may not push it, and A itself is massless.
        // The pair's combined inverse mass is then 0, just as when both masses are 0.
        uint32_t typeA;
        float invMassB;
    } cases[] = {{kKnmMotionTypeActive, 0.0f}, {kKnmMotionTypeActive2, 1.0f}};
    for (const Case& c : cases) {
        KnmSolverBodyState a = SolverKernelsBody(0, 0, c.typeA),
                           b = SolverKernelsBody(c.invMassB, c.invMassB);
        knmSetupClosestPointRow(&row, &second, -0.5f, &n, &origin, &origin, &closing, &still, &a, &b, 0.01f);
        // The zero sum has to be caught before it is inverted, since 1 / 0 would put an infinity
        // in the row.
        EXPECT_EQ(row.m_invEffectiveMass, 0.0f);
        EXPECT_EQ(row.m_target, 0.0f);
        knmSolveClosestPointRow(&row, &origin, &origin, &a, &b);
        KnmSolverRow rows[3];
        knmSetupContactPoint(&rows[0], &rows[1], &rows[2], -0.5f, 1.0f, 1.0f, &n, &origin, &origin, &closing,
                             &still, &a, &b, 1.0f, 0.01f);
        knmSolveContactPoint(&rows[0], &rows[1], &rows[2], &origin, &origin, &a, &b, 1.0f);
        // A zero inverse mass would not hide a bad row, because 0 times infinity is NaN and would
        // reach these components.
        for (const KnmSolverBodyState* body : {&a, &b})
            for (float f : {F3(body->m_linearVelocityChange).z, F3(body->m_angularVelocityChange).x})
                EXPECT_TRUE(std::isfinite(f));
        EXPECT_TRUE(std::isfinite(rows[0].m_accumulatedImpulse));
    }
}

TEST(KnmContactSetupTest, RollingFrictionOpposesTheRelativeSpin) {
    KnmSolverBodyState a = SolverKernelsBody(1, 2), b = SolverKernelsBody(1, 0.5f);
    // Deliberately wrong starting values, so any field the set-up fails to write shows up below.
    // The impulse 0.75 must survive even though it lies outside the new bounds of ±0.2.
    KnmSolverRow row = Row({1, 1, 1}, 9.0f, 9.0f, -9.0f, 9.0f, 0.75f);
    const KnmRigidState spinA = State({0, 0, 0}, {0, 3, 4}), spinB = State({5, 0, 0}, {0, 0, 0});
    knmSetupRollingFrictionRow(&row, 0.2f, &spinA, &spinB, &a, &b);
    // The relative spin (0, 3, 4) has length 5, giving the direction (0, 0.6, 0.8). The inverse
    // inertias add up to 2 + 0.5 = 2.5, and the target −5 / 2.5 = −2 would stop that spin. B's
    // linear velocity of 5 plays no part.
    EXPECT_FLOAT_EQ(row.m_direction.y, 0.6f);
    EXPECT_FLOAT_EQ(row.m_direction.z, 0.8f);
    EXPECT_FLOAT_EQ(row.m_invEffectiveMass, 1.0f / 2.5f);
    EXPECT_FLOAT_EQ(row.m_target, -5.0f / 2.5f);
    EXPECT_EQ(row.m_lowerBound, -0.2f);
    EXPECT_EQ(row.m_upperBound, 0.2f);
    EXPECT_EQ(row.m_accumulatedImpulse, 0.75f);

    // Spinning together: an empty row with its impulse cleared, the rest kept.
    knmSetupRollingFrictionRow(&row, 0.3f, &spinA, &spinA, &a, &b);
    // A zero direction also fails the rolling kernel's y and z test, so a later solve skips this
    // row.
    EXPECT_EQ(row.m_direction.x, 0.0f);
    EXPECT_EQ(row.m_direction.y, 0.0f);
    EXPECT_EQ(row.m_direction.z, 0.0f);
    EXPECT_EQ(row.m_accumulatedImpulse, 0.0f);
    // The call passed 0.3, so the old 0.2 shows that the bounds are not rewritten on this path.
    EXPECT_EQ(row.m_upperBound, 0.2f);
}

// Position copies hold their position in the first vector.
KnmSolverBodyState Copy(float invMass, float invInertia, uint32_t type, KnmVector3 position) {
    // The correction works on the same struct as the velocity solve but reads
    // m_linearVelocityChange as a position, so the two kinds of body must not be mixed.
    KnmSolverBodyState b = SolverKernelsBody(invMass, invInertia, type);
    b.m_linearVelocityChange = position;
    return b;
}

TEST(KnmContactCorrectionTest, MovesOnlyPastAMillimetreOfOverlapAndSoftlyWhenShallow) {
    // A unit mass and a fixed body, both points at the centres: the separation s is A's height.
    const KnmSolverRow normal = Row({0, 0, 1}, 0, 0, 0, 0, 0);
    const KnmFloat3 origin = {0, 0, 0};
    struct Case {
        // The expected move is factor · |s| / (|s| + 0.05) · (|s| − 0.001). At s = −1 that is
        // about 0.761, and at −0.011 about 0.0014, so deep overlaps are mostly resolved in one
        // call and shallow ones only eased.
        float separation, factor, moved;
    } cases[] = {
        {0.5f, 1.0f, 0.0f},
        {0.0f, 1.0f, 0.0f},
        {-0.001f, 1.0f, 0.0f},
        {-0.5f, 0.0f, 0.0f},
        {-1.0f, 0.8f, 0.8f * (1.0f / 1.05f) * 0.999f},     // deep: nearly factor · (|s| − 0.001)
        {-0.011f, 0.8f, 0.8f * (0.011f / 0.061f) * 0.01f}, // shallow: much less
    };
    for (const Case& c : cases) {
        KnmSolverBodyState a = Copy(1, 1, kKnmMotionTypeActive, Vec(0, 0, c.separation));
        KnmSolverBodyState b = Copy(0, 0, kKnmMotionTypeFixed, Vec(0, 0, 0));
        const KnmSolverBodyState a0 = a, b0 = b;
        knmCorrectContactPosition(&normal, &origin, &origin, &a, &b, c.factor);
        EXPECT_NEAR(F3(a.m_linearVelocityChange).z - F3(a0.m_linearVelocityChange).z, c.moved, 1e-6f)
            << c.separation;
        EXPECT_TRUE(SameBits(b, b0));
        // Where no move is due the body must keep every bit, which also rules out a rewritten or
        // renormalised orientation.
        if (c.moved == 0.0f) EXPECT_TRUE(SameBits(a, a0)) << c.separation;
    }
}

TEST(KnmContactCorrectionTest, TypeThreeMovesAloneAndUnmovablePairsStayFinite) {
    const KnmSolverRow normal = Row({0, 0, 1}, 0, 0, 0, 0, 0);
    // Along z, A's point lies at 0.5 − 0.5 = 0 and B's at −0.2 + 0.5 = 0.3, an overlap of 0.3. The
    // sideways offsets give both bodies a lever arm, so a push would also turn them.
    const KnmFloat3 offA = {0.3f, 0, -0.5f}, offB = {0, 0.2f, 0.5f};
    KnmSolverBodyState a = Copy(1, 1, kKnmMotionTypeActive2, Vec(0, 0, 0.5f));
    KnmSolverBodyState b = Copy(1, 1, kKnmMotionTypeActive, Vec(0, 0, -0.2f));
    const KnmSolverBodyState a0 = a, b0 = b;
    knmCorrectContactPosition(&normal, &offA, &offB, &a, &b, 0.5f);
    EXPECT_GT(F3(a.m_linearVelocityChange).z, 0.5f);
    EXPECT_FALSE(std::memcmp(&a.m_orientation, &a0.m_orientation, 16) == 0); // off-centre: A turns
    // The turn must leave a unit quaternion, or repeated corrections would scale the rotation
    // built from it.
    EXPECT_NEAR(knm::X(knm::Dot4(a.m_orientation.m, a.m_orientation.m)), 1.0f, 1e-6f);
    EXPECT_TRUE(SameBits(b, b0));

    // Two massless bodies overlapping: n·K·n = 0 moves nothing instead of writing 0/0.
    KnmSolverBodyState c = Copy(0, 0, kKnmMotionTypeActive, Vec(0, 0, 0.5f));
    KnmSolverBodyState d = Copy(0, 0, kKnmMotionTypeActive, Vec(0, 0, -0.2f));
    const KnmSolverBodyState c0 = c, d0 = d;
    knmCorrectContactPosition(&normal, &offA, &offB, &c, &d, 0.5f);
    EXPECT_TRUE(SameBits(c, c0));
    EXPECT_TRUE(SameBits(d, d0));
}

TEST(KnmSolverBodyTest, SmallHelpers) {
    EXPECT_EQ(knmAbs(-2.5f), 2.5f);
    // −0 equals 0 in a comparison, so only the sign bit shows that the result is a positive zero.
    EXPECT_EQ(std::signbit(knmAbs(-0.0f)), false);
    KnmFloat3 a = {1, 2, 3}, b = {};
    KnmFloat3_CopyTo(&a, &b);
    EXPECT_EQ(b.z, 3.0f);
    const KnmFloat3 c = {4, 5, 6};
    // Assign takes the destination first and returns it, while CopyTo above takes the source
    // first.
    EXPECT_EQ(KnmFloat3_Assign(&a, &c), &a);
    EXPECT_EQ(a.x, 4.0f);
}

} // namespace
