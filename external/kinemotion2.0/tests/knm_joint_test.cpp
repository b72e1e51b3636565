// Joints: the row rules every set-up shares, the function tables, the ball joint's operations
// and the initialisers of the ball, fix, slider, shoulder, universal and swing-twist joints.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/knm_joint_tables.h"
#include "external/kinemotion2.0/tests/knm_joint_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using knm_fixtures::BodyOf;
using knm_fixtures::StateAt;

// Builds a row with the given lock, limits and damping. Everything not set here is zero, including
// the accumulated impulse and the converged flag, so a new row has no warm start to keep.
KnmJointConstraint Row(uint8_t lock, float lower, float upper, float damping = 0.0f) {
    KnmJointConstraint r = {};
    r.m_lock = lock;
    r.m_lowerLimit = lower;
    r.m_upperLimit = upper;
    r.m_damping = damping;
    r.m_maxImpulse = kKnmJointMaxImpulse;
    r.m_bias = kKnmJointDefaultBias;
    return r;
}

KnmVector3 V(float x, float y, float z) {
    return {knm::Set(x, y, z, 0)};
}
KnmFloat3 F(const KnmVector3& v) {
    return KnmFloat3_Store(v.m);
}
float Lane(const __m128& v, int i) {
    return knm::Lane(v, i);
}

// ---- Row rules ----

TEST(KnmJointRowsTest, LockModesGiveErrorWeightAndBounds) {
    // The wanted values are error, weight, lower bound and upper bound. A free row or a limit that
    // is not passed has no error and uses its damping as weight, while a fixed row or a passed
    // limit has weight 1. A passed limit may only push back one way: below the range the impulse
    // lies in [-m, 0], above it in [0, m]. The slop of 0.01 is taken off the error, so -1.5
    // against a lower limit of -1 gives -0.49, and -1.005 gives 0.
    const float m = kKnmJointMaxImpulse;
    const struct {
        const char* what;
        KnmJointConstraint row;
        float c;
        KnmJointRowTarget want;
    } cases[] = {
        {"free, no damping", Row(kKnmJointLockFree, 0, 0), 0.3f, {0, 0, -m, m}},
        {"free, damped", Row(kKnmJointLockFree, 0, 0, 0.8f), 0.3f, {0, 0.8f, -m, m}},
        {"fix", Row(kKnmJointLockFix, 0, 0, 0.8f), -0.3f, {-0.3f, 1, -m, m}},
        {"limit inside", Row(kKnmJointLockLimit, -1, 1, 0.5f), 0.2f, {0, 0.5f, -m, m}},
        {"limit exactly at the upper", Row(kKnmJointLockLimit, -1, 1, 0.5f), 1.0f, {0, 0.5f, -m, m}},
        {"below within the slop", Row(kKnmJointLockLimit, -1, 1), -1.005f, {0, 1, -m, 0}},
        {"below past the slop", Row(kKnmJointLockLimit, -1, 1), -1.5f, {-1.5f + 1.0f + 0.01f, 1, -m, 0}},
        {"above within the slop", Row(kKnmJointLockLimit, -1, 1), 1.005f, {0, 1, 0, m}},
        {"above past the slop", Row(kKnmJointLockLimit, -1, 1), 2.0f, {2.0f - 1.0f - 0.01f, 1, 0, m}},
    };
    for (const auto& c : cases) {
        const KnmJointRowTarget t = knmJointLinearRowTarget(c.row, c.c);
        // The comparison is exact, which is why the table spells out sums such as -1.5f + 1.0f +
        // 0.01f instead of their rounded results.
        EXPECT_EQ(t.m_error, c.want.m_error) << c.what;
        EXPECT_EQ(t.m_weight, c.want.m_weight) << c.what;
        EXPECT_EQ(t.m_lowerBound, c.want.m_lowerBound) << c.what;
        EXPECT_EQ(t.m_upperBound, c.want.m_upperBound) << c.what;
    }
}

TEST(KnmJointRowsTest, AngularLimitDistancesWrapOnce) {
    // With limits 0 and 1 the distance past a limit is reduced by one full turn if it is large
    // enough, and then the slop comes off. For -6.5 the distance 6.5 becomes 0.2168 and the error
    // -0.2068. For -13 a single turn leaves 6.7168, so the error is still -6.7068. The side is not
    // changed by the wrap, so the bounds stay one-sided.
    const KnmJointConstraint row = Row(kKnmJointLockLimit, 0.0f, 1.0f);
    const struct {
        float c, error, lower, upper;
    } cases[] = {
        {0.5f, 0.0f, -kKnmJointMaxImpulse, kKnmJointMaxImpulse},                // inside
        {-0.5f, 0.01f - 0.5f, -kKnmJointMaxImpulse, 0.0f},                      // below
        {-6.5f, 0.01f - (6.5f - kKnmJointTwoPi), -kKnmJointMaxImpulse, 0.0f},   // a = 6.5 wraps to 0.2168
        {-13.0f, 0.01f - (13.0f - kKnmJointTwoPi), -kKnmJointMaxImpulse, 0.0f}, // one wrap only
        {1.5f, 0.5f - 0.01f, 0.0f, kKnmJointMaxImpulse},                        // above
        {8.0f, (7.0f - kKnmJointTwoPi) - 0.01f, 0.0f, kKnmJointMaxImpulse},     // b = −7 wraps to −0.7168
    };
    for (const auto& c : cases) {
        const KnmJointRowTarget t = knmJointAngularRowTarget(row, c.c);
        EXPECT_FLOAT_EQ(t.m_error, c.error) << c.c;
        EXPECT_EQ(t.m_lowerBound, c.lower) << c.c;
        EXPECT_EQ(t.m_upperBound, c.upper) << c.c;
    }
}

// The accumulated impulse of the last step is kept only if the row converged and its inverse
// effective mass hardly changed. K is 2 here, so the new value is 0.5: an old value of 0.52 keeps
// the impulse of 3, while 0.53 and 0.47 reset it to 0. The change counts in both directions.
TEST(KnmJointRowsTest, SetupKeepsOrResetsTheWarmStart) {
    const struct {
        const char* what;
        float oldInvMass;
        uint8_t converged;
        bool kept;
    } cases[] = {
        {"1/K moved by 0.02, converged", 0.52f, 1, true},
        {"1/K moved by 0.03", 0.53f, 1, false},
        {"1/K moved by 0.03 the other way", 0.47f, 1, false},
        {"not converged", 0.5f, 0, false},
    };
    for (const auto& c : cases) {
        KnmJointConstraint row = Row(kKnmJointLockFix, 0, 0);
        row.m_converged = c.converged;
        row.m_solverRow.m_invEffectiveMass = c.oldInvMass;
        row.m_solverRow.m_accumulatedImpulse = 3.0f;
        // The arguments after the direction are K, the relative velocity along the row, the row
        // target and the time step. The last one turns on the softening of small errors.
        knmSetupJointRow(&row, {1, 0, 0}, 2.0f, 0.0f, knmJointLinearRowTarget(row, 0.0f), 1.0f / 60, true);
        EXPECT_EQ(row.m_solverRow.m_invEffectiveMass, 0.5f) << c.what;
        EXPECT_EQ(row.m_solverRow.m_accumulatedImpulse, c.kept ? 3.0f : 0.0f) << c.what;
    }
}

TEST(KnmJointRowsTest, RightHandSideSoftensSmallErrors) {
    KnmJointConstraint row = Row(kKnmJointLockFix, 0, 0);
    const KnmJointRowTarget t = knmJointLinearRowTarget(row, 0.05f);
    // (−v·w + s(e)·bias·e / dt) / K with s(0.05) = 0.5.
    knmSetupJointRow(&row, {0, 1, 0}, 2.0f, 0.4f, t, 0.5f, true);
    // Worked out: the softening factor 0.05 / (0.05 + 0.05) is 0.5, so the correction is 0.5 * 0.2
    // * 0.05 / 0.5 = 0.01 and the target (-0.4 + 0.01) / 2 = -0.195. Without softening the
    // correction is 0.02 and the target -0.19.
    EXPECT_FLOAT_EQ(row.m_solverRow.m_target, (-0.4f + 0.5f * 0.2f * 0.05f / 0.5f) / 2.0f);
    EXPECT_EQ(row.m_solverRow.m_direction.y, 1.0f);
    knmSetupJointRow(&row, {0, 1, 0}, 2.0f, 0.4f, t, 0.5f, false);
    EXPECT_FLOAT_EQ(row.m_solverRow.m_target, (-0.4f + 0.2f * 0.05f / 0.5f) / 2.0f);
    // A free row without damping never takes an impulse.
    KnmJointConstraint free = Row(kKnmJointLockFree, 0, 0);
    // Zero weight wins over both a relative velocity of 5 and an offset of 3: inverse mass and
    // target become 0, so the solver has nothing to apply.
    knmSetupJointRow(&free, {0, 1, 0}, 2.0f, 5.0f, knmJointLinearRowTarget(free, 3.0f), 0.5f, true);
    EXPECT_EQ(free.m_solverRow.m_invEffectiveMass, 0.0f);
    EXPECT_EQ(free.m_solverRow.m_target, 0.0f);
}

// ---- Function tables ----

int g_calls = 0;
// The table tests recognise this function by its address when they look for a replaced slot.
void CountingSolve(KnmJoint&, KnmSolverBodyState&, KnmSolverBodyState&) {
    ++g_calls;
}

// The tables are shared by the whole process, so a slot changed here stays changed for later tests
// until it is put back. That is why slots 8 and 14 get their solve functions again at the end.
TEST(KnmJointTablesTest, InitialContentsAndSetters) {
    EXPECT_EQ(knmGetJointSetupFunc(kKnmJointBall), &knmSetupBallJoint);
    EXPECT_EQ(knmGetJointSolveFunc(kKnmJointBall), &knmSolveBallJoint);
    for (uint32_t t = 1; t <= 7; ++t) {
        EXPECT_EQ(knmGetJointWarmStartFunc(t), &knmWarmStartJoint) << t;
        EXPECT_EQ(knmGetJointSolveFunc(t), &knmSolveJoint) << t;
    }
    for (uint32_t t = 9; t <= 14; ++t) {
        EXPECT_EQ(knmGetJointSetupFunc(t), &knmSetupJointNop) << t;
        EXPECT_EQ(knmGetJointCorrectPositionFunc(t), &knmCorrectJointPositionNop) << t;
    }
    // Slot 15 is refused and changes nothing; 14 takes it; only the low byte counts.
    EXPECT_EQ(knmSetJointSolveFunc(15, &CountingSolve), KNM_ERR_OUT_OF_RANGE);
    // Scans the complete table, because a refused index must not end up in some other slot either.
    for (uint32_t t = 0; t < kKnmJointTypeCount; ++t) EXPECT_NE(knmGetJointSolveFunc(t), &CountingSolve);
    EXPECT_EQ(knmSetJointSolveFunc(14, &CountingSolve), KNM_OK);
    // 0x10E has the low byte 14 and so reads the slot just written, while 0x10F has the low byte
    // 15 and is refused like 15 itself.
    EXPECT_EQ(knmGetJointSolveFunc(0x10E), &CountingSolve);
    EXPECT_EQ(knmSetJointSolveFunc(0x10F, &CountingSolve), KNM_ERR_OUT_OF_RANGE);
    // Replacing slot 8 of one table leaves the others' slot 8.
    const KnmJointWarmStartFunc warm = knmGetJointWarmStartFunc(8);
    const KnmJointSolveFunc solve = knmGetJointSolveFunc(8);
    EXPECT_EQ(knmSetJointSolveFunc(8, &CountingSolve), KNM_OK);
    EXPECT_EQ(knmGetJointWarmStartFunc(8), warm);
    EXPECT_EQ(knmGetJointCorrectPositionFunc(8), KnmJointCorrectPositionFuncs[8]);
    EXPECT_EQ(knmSetJointSolveFunc(8, solve), KNM_OK);
    EXPECT_EQ(knmSetJointSolveFunc(14, &knmSolveJointNop), KNM_OK);
}

// The setters answer a type of 15 with an error code, but dispatching or fetching a function for
// it stops the program. Type 14 is the last one that passes.
TEST(KnmJointTablesTest, ATypePastTheTablesStops) {
    KnmJoint joint = {};
    joint.m_type = 14;
    EXPECT_TRUE(knmJointDispatchable(joint));
    joint.m_type = 15;
    EXPECT_DEATH(knmJointDispatchable(joint), "knm_joint_tables:104 \\(m_type<kKnmJointTypeCount\\)");
    EXPECT_DEATH(knmGetJointSetupFunc(15), "knm_joint_tables:60");
}

// ---- The ball joint ----

/// A ball joint between bodies at (0, 0, 0) and `b`, anchors at each body's centre.
struct BallPair {
    KnmRigidState a = StateAt(0, {0, 0, 0});
    KnmRigidState b;
    KnmJoint joint = {};
    explicit BallPair(const KnmFloat3& pb) : b(StateAt(1, pb)) {
        knmInitializeBallJoint(&joint, a, b, 0.8f);
        joint.m_anchorA = V(0, 0, 0);
        joint.m_anchorB = V(0, 0, 0);
        joint.m_frameA = joint.m_frameB = KnmMatrix3_Identity();
    }
};

TEST(KnmBallJointTest, OperationsTouchRowsZeroToTwoOnly) {
    BallPair p({0.1f, 0.2f, 0});
    p.b.m_linearVelocity = {0, 1, 0};
    uint8_t angular[3 * sizeof(KnmJointConstraint)];
    // Rows 3 to 5 are filled with a pattern and copied aside. After setup, warm start, solve and
    // position correction the bytes must be identical, so even a write of an unrelated field would
    // show.
    std::memset(&p.joint.m_constraints[3], 0x5A, sizeof(angular));
    std::memcpy(angular, &p.joint.m_constraints[3], sizeof(angular));
    KnmSolverBodyState ba = BodyOf(p.a, 1, 1), bb = BodyOf(p.b, 1, 1);
    knmSetupBallJoint(p.joint, p.a, p.b, ba, bb, 1.0f / 60);
    knmWarmStartBallJoint(p.joint, ba, bb);
    knmSolveBallJoint(p.joint, ba, bb);
    knmCorrectBallJointPosition(p.joint, ba, bb);
    EXPECT_EQ(std::memcmp(angular, &p.joint.m_constraints[3], sizeof(angular)), 0);
    // Proves that setup really worked on the linear rows; operations that did nothing would also
    // pass the byte comparison.
    EXPECT_NE(p.joint.m_constraints[1].m_solverRow.m_invEffectiveMass, 0.0f);
}

TEST(KnmBallJointTest, SetupAimsAlongFrameAAndSolveStopsTheAnchors) {
    // Body A turned a quarter about z: frame A's X axis points along world y.
    const KnmQuat quarter = KnmQuat_FromAxisAngle({0, 0, 1}, 1.5707964f);
    KnmRigidState a = StateAt(0, {0, 0, 0}, quarter), b = StateAt(1, {0, 0.1f, 0});
    b.m_linearVelocity = {0, 2, 0};
    KnmJoint joint = {};
    knmInitializeBallJoint(&joint, a, b, 0.0f);
    joint.m_anchorA = joint.m_anchorB = V(0, 0, 0);
    joint.m_frameA = joint.m_frameB = KnmMatrix3_Identity();
    // Inverse inertia is 0, so the turning terms drop out of K and only the two inverse masses of
    // 1 and the constant 0.001 remain.
    KnmSolverBodyState ba = BodyOf(a, 1, 0), bb = BodyOf(b, 1, 0);
    knmSetupBallJoint(joint, a, b, ba, bb, 0.5f);
    const KnmSolverRow& r0 = joint.m_constraints[0].m_solverRow;
    EXPECT_NEAR(r0.m_direction.y, 1.0f, 1e-6f);
    // K = 2 + 0.001; the separation −0.1 along the row is the error (c = 0.1), softened.
    const float k = 2.001f, e = 0.1f;
    EXPECT_FLOAT_EQ(r0.m_invEffectiveMass, 1.0f / k);
    // B moves away from A at 2 along the row, and the softened error adds 0.6667 * 0.2 * 0.1 /
    // 0.5, about 0.0267. The target is therefore about 2.0267 / 2.001 = 1.0128. Both inverse
    // masses are 1, so the velocity changes below equal this impulse, with opposite signs.
    EXPECT_FLOAT_EQ(r0.m_target, (2.0f + e / (e + 0.05f) * 0.2f * e / 0.5f) / k);
    // One pass with the bodies at rest in the solver: A is pushed along +y, B back.
    knmSolveBallJoint(joint, ba, bb);
    EXPECT_FLOAT_EQ(Lane(ba.m_linearVelocityChange.m, 1), r0.m_target);
    EXPECT_FLOAT_EQ(Lane(bb.m_linearVelocityChange.m, 1), -r0.m_target);
    EXPECT_EQ(joint.m_constraints[0].m_converged, 0); // the change was far above 0.025
    // Nothing separates or moves the bodies along this row, so its impulse does not change and it
    // counts as converged at once.
    EXPECT_EQ(joint.m_constraints[2].m_converged, 1);
}

TEST(KnmBallJointTest, AnUnconvergedRowLosesItsWarmStart) {
    BallPair p({0, 0, 0});
    KnmSolverBodyState ba = BodyOf(p.a, 1, 0), bb = BodyOf(p.b, 1, 0);
    knmSetupBallJoint(p.joint, p.a, p.b, ba, bb, 1.0f / 60);
    // The bodies coincide and rest, so the row targets are 0. This velocity change is put in by
    // hand after setup to give row 0, and only row 0, something to correct.
    ba.m_linearVelocityChange = V(0.06f, 0.0f, 0);
    knmSolveBallJoint(p.joint, ba, bb); // row 0 changes by −0.06 / K (about −0.03), row 1 by 0
    EXPECT_FLOAT_EQ(p.joint.m_constraints[0].m_lastDeltaImpulse, -0.06f / 2.001f);
    EXPECT_EQ(p.joint.m_constraints[0].m_converged, 0);
    EXPECT_EQ(p.joint.m_constraints[1].m_converged, 1);
    // Gives the converged row an impulse that can be recognised after the next setup. As 1/K is
    // the same in both setups, only the converged flag can make the two rows differ.
    p.joint.m_constraints[1].m_solverRow.m_accumulatedImpulse = 0.5f;
    knmSetupBallJoint(p.joint, p.a, p.b, ba, bb, 1.0f / 60); // 1/K unchanged
    EXPECT_EQ(p.joint.m_constraints[0].m_solverRow.m_accumulatedImpulse, 0.0f);
    EXPECT_EQ(p.joint.m_constraints[1].m_solverRow.m_accumulatedImpulse, 0.5f);
}

// The position pass scales each row's error by its weight and shares it by inverse mass. A gap of
// 0.1 moves each body by 0.05. A limit of 0.1 with an offset of 0.2 leaves 0.2 - 0.1 - 0.01 =
// 0.09, or 0.045 each, and an offset of 0.105 stays within the slop and moves nothing.
TEST(KnmBallJointTest, PositionCorrectionByWeightSlopAndMass) {
    const struct {
        const char* what;
        float separation, weight;
        uint8_t lock;
        float invMass;
        float moved; // each body, towards the other
    } cases[] = {
        {"weight 0 moves nothing", 0.1f, 0.0f, kKnmJointLockFix, 1.0f, 0.0f},
        {"weight 1 closes the gap half each", 0.1f, 1.0f, kKnmJointLockFix, 1.0f, 0.05f},
        {"a limit passed within the slop", 0.105f, 1.0f, kKnmJointLockLimit, 1.0f, 0.0f},
        {"a limit passed by more", 0.2f, 1.0f, kKnmJointLockLimit, 1.0f, (0.2f - 0.1f - 0.01f) * 0.5f},
        {"two immovable bodies", 0.1f, 1.0f, kKnmJointLockFix, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        BallPair p({c.separation, 0, 0});
        for (int i = 0; i < 3; ++i) {
            KnmJointConstraint& row = p.joint.m_constraints[i];
            row.m_positionWeight = c.weight;
            row.m_lock = c.lock;
            row.m_lowerLimit = -0.1f;
            row.m_upperLimit = 0.1f;
        }
        KnmSolverBodyState pa = BodyOf(p.a, c.invMass, 0), pb = BodyOf(p.b, c.invMass, 0);
        // In this pass the linear velocity change holds the body's position, so it has to be
        // loaded with the same places the rigid states have.
        pa.m_linearVelocityChange = V(0, 0, 0);
        pb.m_linearVelocityChange = V(c.separation, 0, 0);
        knmCorrectBallJointPosition(p.joint, pa, pb);
        // The tolerance is tight enough to show that the 0.001 added to K in the velocity rows
        // plays no part here: 0.1 / 2.001 would give 0.04998 instead of 0.05.
        EXPECT_NEAR(Lane(pa.m_linearVelocityChange.m, 0), c.moved, 1e-6f) << c.what;
        EXPECT_NEAR(Lane(pb.m_linearVelocityChange.m, 0), c.separation - c.moved, 1e-6f) << c.what;
        EXPECT_EQ(Lane(pa.m_orientation.m, 3), 1.0f) << c.what;
        // Matters most for the two immovable bodies, where the inverse masses and inertias sum to
        // 0 and a plain division would spread NaN or infinity.
        EXPECT_TRUE(std::isfinite(Lane(pb.m_orientation.m, 0))) << c.what;
    }
}

// ---- Initialisers ----

constexpr uint8_t kUntouched = 0xCD;

// The joint starts with each byte set to one pattern, so a test can tell a field that was written,
// even with zero, from one that was left alone. The ids 3 and 7 differ so that swapped bodies
// would be noticed.
struct Fresh {
    KnmRigidState a = StateAt(3, {0, 0, 0}), b = StateAt(7, {1, 0, 0});
    KnmJoint joint;
    Fresh() { std::memset(static_cast<void*>(&joint), kUntouched, sizeof(joint)); }
    bool AnchorsAndFramesUntouched() const {
        const uint8_t* p = reinterpret_cast<const uint8_t*>(&joint.m_anchorA);
        // Covers the memory from the first anchor up to 16 bytes into m_targetOrientation as one
        // block. This relies on the order of the fields in KnmJoint: a field moved into or out of
        // that stretch changes what is checked.
        for (size_t i = 0; i < offsetof(KnmJoint, m_targetOrientation) + 16 - offsetof(KnmJoint, m_anchorA);
             ++i)
            if (p[i] != kUntouched) return false;
        return true;
    }
};

// Checks what the initialisers share on a fully written row. Lock and damping are left to the
// callers because they differ by joint type.
void ExpectRowDefaults(const KnmJointConstraint& row, const char* what) {
    uint32_t bits;
    // Copying the bytes compares the exact bit pattern without reading a float through a pointer
    // to another type.
    std::memcpy(&bits, &row.m_maxImpulse, 4);
    EXPECT_EQ(bits, 0x7E967699u) << what;
    EXPECT_EQ(row.m_bias, 0.2f) << what;
    EXPECT_EQ(row.m_positionWeight, 0.0f) << what;
    EXPECT_EQ(row.m_converged, 0) << what;
    EXPECT_EQ(row.m_solverRow.m_accumulatedImpulse, 0.0f) << what;
}

// A ball joint counts three constraints, its linear rows. Of the angular rows only lock and
// damping are written, so their other fields hold whatever the memory held before and must not be
// read.
TEST(KnmJointInitTest, BallWritesTheHeaderAndRowDefaultsOnItsLinearRows) {
    Fresh f;
    EXPECT_EQ(knmInitializeBallJoint(&f.joint, f.a, f.b, 0.8f), KNM_OK);
    EXPECT_EQ(f.joint.m_active, 1);
    EXPECT_EQ(f.joint.m_numConstraints, 3);
    EXPECT_EQ(f.joint.m_type, kKnmJointBall);
    EXPECT_EQ(f.joint.m_rigidBodyIdA, 3u);
    EXPECT_EQ(f.joint.m_rigidBodyIdB, 7u);
    EXPECT_EQ(f.joint.m_userData, nullptr);
    for (int i = 0; i < 3; ++i) {
        ExpectRowDefaults(f.joint.m_constraints[i], "ball linear row");
        EXPECT_EQ(f.joint.m_constraints[i].m_lock, kKnmJointLockFix);
        EXPECT_EQ(f.joint.m_constraints[i].m_damping, 0.0f);
    }
    for (int i = 3; i < 6; ++i) {
        const KnmJointConstraint& row = f.joint.m_constraints[i];
        EXPECT_EQ(row.m_lock, kKnmJointLockFree);
        EXPECT_EQ(row.m_damping, 0.8f);
        EXPECT_EQ(row.m_converged, kUntouched); // nothing else of the angular rows is written
        EXPECT_EQ(reinterpret_cast<const uint8_t*>(&row.m_solverRow)[0], kUntouched);
    }
    EXPECT_TRUE(f.AnchorsAndFramesUntouched());
}

// Each entry runs one initialiser on a fresh joint and then looks at a single row, so a call that
// affects two rows appears twice. Equal limits do not free a slider by themselves: (0, 0) does,
// while (0.5, 0.5) holds it at 0.5. A refused pair leaves its row locked as a limit with 0 and 0.
TEST(KnmJointInitTest, LimitChecksOfTheBasicForms) {
    const struct {
        const char* what;
        KnmStatus (*init)(Fresh&);
        KnmStatus status;
        int row;
        uint8_t lock;
        float lower, upper;
    } cases[] = {
        {"slider (0, 0) is free",
         [](Fresh& f) { return knmInitializeSliderJoint(&f.joint, f.a, f.b, 0.8f, 0.2f, 0, 0); }, KNM_OK, 0,
         kKnmJointLockFree, 0, 0},
        {"slider (0.5, 0.5) is limited",
         [](Fresh& f) { return knmInitializeSliderJoint(&f.joint, f.a, f.b, 0.8f, 0.2f, 0.5f, 0.5f); },
         KNM_OK, 0, kKnmJointLockLimit, 0.5f, 0.5f},
        {"slider (1, -1) is refused, limited at 0",
         [](Fresh& f) { return knmInitializeSliderJoint(&f.joint, f.a, f.b, 0.8f, 0.2f, 1, -1); },
         KNM_ERR_OUT_OF_RANGE, 0, kKnmJointLockLimit, 0, 0},
        {"shoulder sorts its swings: row 4 the larger",
         [](Fresh& f) {
             return knmInitializeShoulderJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, -1, 1, 0.3f, 0.8f);
         },
         KNM_OK, 4, kKnmJointLockLimit, 0, 0.8f},
        {"shoulder row 5 the smaller",
         [](Fresh& f) {
             return knmInitializeShoulderJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, -1, 1, 0.3f, 0.8f);
         },
         KNM_OK, 5, kKnmJointLockLimit, 0, 0.3f},
        {"shoulder twist of 3.15 is accepted",
         [](Fresh& f) {
             // The accepted bound lies slightly above pi, so an angle rounded up to 3.15 still
             // passes while 3.16 does not.
             return knmInitializeShoulderJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, -3.15f, 3.15f, 1, 1);
         },
         KNM_OK, 3, kKnmJointLockLimit, -3.15f, 3.15f},
        {"shoulder twist of 3.16 is refused",
         [](Fresh& f) { return knmInitializeShoulderJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, -1, 3.16f, 1, 1); },
         KNM_ERR_OUT_OF_RANGE, 3, kKnmJointLockLimit, 0, 0},
        {"shoulder twist NaN is refused",
         [](Fresh& f) {
             // Comparisons with NaN are false, so a check written as "refuse if too small or too
             // large" would let it through. The range test has to pass only on success.
             return knmInitializeShoulderJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, std::nanf(""), 1, 1, 1);
         },
         KNM_ERR_OUT_OF_RANGE, 3, kKnmJointLockLimit, 0, 0},
        {"shoulder swing past the bound keeps the twist",
         [](Fresh& f) { return knmInitializeShoulderJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, -1, 1, 3.2f, 1); },
         KNM_ERR_OUT_OF_RANGE, 3, kKnmJointLockLimit, -1, 1},
        {"universal upper 2 below lower 2 stores nothing",
         [](Fresh& f) {
             // The universal joint checks both pairs before it stores either: the valid first pair
             // -1 and 1 does not reach row 4 when the second one is refused.
             return knmInitializeUniversalJoint(&f.joint, f.a, f.b, 0.8f, 0.2f, -1, 1, 0.5f, 0.4f);
         },
         KNM_ERR_OUT_OF_RANGE, 4, kKnmJointLockLimit, 0, 0},
        {"universal row 5",
         [](Fresh& f) {
             return knmInitializeUniversalJoint(&f.joint, f.a, f.b, 0.8f, 0.2f, -1, 1, -0.5f, 0.4f);
         },
         KNM_OK, 5, kKnmJointLockLimit, -0.5f, 0.4f},
        {"swing-twist swing (-0.1, 0.5) refused, twist kept",
         [](Fresh& f) {
             return knmInitializeSwingTwistJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, -1, 1, -0.1f, 0.5f);
         },
         KNM_ERR_OUT_OF_RANGE, 3, kKnmJointLockLimit, -1, 1},
        {"swing-twist swing (0, 3.15) accepted",
         [](Fresh& f) {
             return knmInitializeSwingTwistJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, -1, 1, 0, 3.15f);
         },
         KNM_OK, 4, kKnmJointLockLimit, 0, 3.15f},
    };
    for (const auto& c : cases) {
        Fresh f;
        EXPECT_EQ(c.init(f), c.status) << c.what;
        const KnmJointConstraint& row = f.joint.m_constraints[c.row];
        EXPECT_EQ(row.m_lock, c.lock) << c.what;
        EXPECT_EQ(row.m_lowerLimit, c.lower) << c.what;
        EXPECT_EQ(row.m_upperLimit, c.upper) << c.what;
        // A refused joint is marked active as well, so a caller has to go by the returned status
        // and not by this flag.
        EXPECT_EQ(f.joint.m_active, 1) << c.what; // written before any check
        EXPECT_TRUE(f.AnchorsAndFramesUntouched()) << c.what;
    }
}

TEST(KnmJointInitTest, LocksAndArgumentOrdersByType) {
    Fresh f;
    ASSERT_EQ(knmInitializeShoulderJoint(&f.joint, f.a, f.b, 0.3f, 0.7f, -1, 1, 1, 1), KNM_OK);
    EXPECT_EQ(f.joint.m_constraints[3].m_bias, 0.3f); // bias before damping
    EXPECT_EQ(f.joint.m_constraints[3].m_damping, 0.7f);
    EXPECT_EQ(f.joint.m_constraints[0].m_lock, kKnmJointLockFix);
    ASSERT_EQ(knmInitializeUniversalJoint(&f.joint, f.a, f.b, 0.7f, 0.3f, -1, 1, -1, 1), KNM_OK);
    EXPECT_EQ(f.joint.m_constraints[4].m_bias, 0.3f); // damping before bias
    EXPECT_EQ(f.joint.m_constraints[3].m_lock, kKnmJointLockFix);
    ASSERT_EQ(knmInitializeSliderJoint(&f.joint, f.a, f.b, 0.7f, 0.3f, -1, 1), KNM_OK);
    EXPECT_EQ(f.joint.m_constraints[0].m_damping, 0.7f);
    EXPECT_EQ(f.joint.m_constraints[5].m_lock, kKnmJointLockFix);
    ASSERT_EQ(knmInitializeFixJoint(&f.joint, f.a, f.b), KNM_OK);
    for (const KnmJointConstraint& row : f.joint.m_constraints) {
        EXPECT_EQ(row.m_lock, kKnmJointLockFix);
        ExpectRowDefaults(row, "fix");
    }
    EXPECT_EQ(f.joint.m_numConstraints, 6);
    EXPECT_EQ(f.joint.m_type, kKnmJointFix);
}

TEST(KnmJointInitTest, LimitAccessors) {
    Fresh f;
    ASSERT_EQ(knmInitializeShoulderJoint(&f.joint, f.a, f.b, 0.2f, 0.8f, -1, 1, 0.3f, 0.8f), KNM_OK);
    // The setter stores the swings as given; its checks all come first.
    EXPECT_EQ(knmSetShoulderJointLimits(&f.joint, -0.5f, 0.5f, 0.3f, 0.8f), KNM_OK);
    float l, u, s1, s2;
    knmGetShoulderJointLimits(f.joint, &l, &u, &s1, &s2);
    EXPECT_EQ(s1, 0.3f);
    EXPECT_EQ(s2, 0.8f);
    // Only the last argument is bad, yet the twist read back is still -0.5. Unlike the
    // initialiser, the setter changes nothing unless all its limits are valid.
    EXPECT_EQ(knmSetShoulderJointLimits(&f.joint, -0.2f, 0.2f, 0.3f, -0.1f), KNM_ERR_OUT_OF_RANGE);
    knmGetShoulderJointLimits(f.joint, &l, &u, &s1, &s2);
    EXPECT_EQ(l, -0.5f);

    ASSERT_EQ(knmInitializeSliderJoint(&f.joint, f.a, f.b, 0.8f, 0.2f, 0, 0), KNM_OK);
    EXPECT_EQ(knmSetSliderJointLimits(&f.joint, -2, 2), KNM_OK);
    // Limits of (0, 0) made this row free, and a free row ignores its limits. The new values -2
    // and 2 are stored and can be read back, but they do not act while the lock stays free.
    EXPECT_EQ(f.joint.m_constraints[0].m_lock, kKnmJointLockFree); // the lock is not changed
    EXPECT_EQ(knmSetSliderJointLimits(&f.joint, 2, -2), KNM_ERR_OUT_OF_RANGE);
    knmGetSliderJointLimits(f.joint, &l, &u);
    EXPECT_EQ(u, 2.0f);

    ASSERT_EQ(knmInitializeUniversalJoint(&f.joint, f.a, f.b, 0.8f, 0.2f, -1, 1, -1, 1), KNM_OK);
    EXPECT_EQ(knmSetUniversalJointLimits(&f.joint, -0.1f, 0.1f, -3.2f, 0.2f), KNM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(knmSetUniversalJointLimits(&f.joint, -0.1f, 0.1f, -0.2f, 0.2f), KNM_OK);
    float l2, u2;
    knmGetUniversalJointLimits(f.joint, &l, &u, &l2, &u2);
    EXPECT_EQ(l2, -0.2f);
    // The joint is a universal one by now. Using another type's accessor stops the program, in
    // contrast to bad limit values, which only return an error.
    EXPECT_DEATH(knmSetSliderJointLimits(&f.joint, 0, 1),
                 "knm_joint_slider:121 \\(joint.m_type == kKnmJointSlider\\)");
    EXPECT_DEATH(knmGetShoulderJointLimits(f.joint, &l, &u, &s1, &s2), "knm_joint_shoulder:308");
}

KnmMatrix3 Turned(const KnmQuat& q) {
    return KnmMatrix3_FromQuat(q);
}

void ExpectMatrixNear(const KnmMatrix3& a, const KnmMatrix3& b, const char* what) {
    for (int c = 0; c < 3; ++c)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(Lane(a.col[c], r), Lane(b.col[c], r), 1e-6f) << what << c << r;
}

// The world forms take an anchor and a frame in world space and store them relative to each body.
// The test turns them back with the body's orientation and compares, so it does not depend on how
// the stored values were reached.
TEST(KnmJointInitTest, WorldFormsDeriveAnchorsAndFrames) {
    const KnmQuat qa = KnmQuat_FromAxisAngle({0, 1, 0}, 0.7f), qb = KnmQuat_FromAxisAngle({1, 0, 0}, -0.4f);
    KnmRigidState a = StateAt(1, {1, 2, 3}, qa), b = StateAt(2, {0, 0, 0}, qb);
    a.m_position.m_cell = {1, 0, 0, 0};
    KnmCellPoint point = {};
    point.m_local = {1500, 2, 3}; // 499 past body A's centre along x, in cell 0
    const KnmMatrix3 rotated = Turned(KnmQuat_FromAxisAngle({0, 0, 1}, 0.3f));

    KnmJoint ball = {};
    KnmBallJointWorldParam bw = {point, rotated, 1, 0.8f};
    EXPECT_EQ(knmInitializeBallJointFromWorld(&ball, a, b, bw), KNM_OK);
    // Body A's centre is at 1000 + 1 = 1001 along x in cell 0's terms, so the anchor offset is
    // 1500 - 1001 = 499. Ignoring the cells would give 1499.
    const KnmFloat3 back = F(KnmQuat_Rotate(qa, ball.m_anchorA));
    EXPECT_NEAR(back.x, 499.0f, 1e-3f);
    EXPECT_NEAR(back.y, 0.0f, 1e-3f);
    ExpectMatrixNear(KnmMatrix3_Mul(Turned(qa), ball.m_frameA), rotated, "ball frame A");
    ExpectMatrixNear(KnmMatrix3_Mul(Turned(qb), ball.m_frameB), rotated, "ball frame B");
    // A frame with a column scaled by 1.01 is not orthonormal: the ball takes the identity.
    KnmMatrix3 scaled = rotated;
    // The squared length of this column is 1.0201, which is off by 0.0201. The square of that,
    // about 4e-4, is well above the tolerance of 1e-5.
    scaled.col[1] = knm::Mul(scaled.col[1], knm::Splat(1.01f));
    bw.m_frame = scaled;
    knmInitializeBallJointFromWorld(&ball, a, b, bw);
    ExpectMatrixNear(KnmMatrix3_Mul(Turned(qa), ball.m_frameA), KnmMatrix3_Identity(), "ball identity");

    // The slider builds its frame from the axis instead: X along the axis, Y and Z across it.
    KnmJoint slider = {};
    KnmJointWorldParam sw = {};
    sw.m_anchor = point;
    // The axis has length 5 and need not be normalised by the caller; the frame's X column comes
    // out as (0, 0.6, 0.8).
    sw.m_axis = V(0, 3, 4);
    sw.m_frame = scaled;
    sw.m_useFrame = 1;
    sw.m_damping = 0.8f;
    sw.m_bias = 0.2f;
    EXPECT_EQ(knmInitializeSliderJointFromWorld(&slider, a, b, sw), KNM_OK);
    const KnmMatrix3 world = KnmMatrix3_Mul(Turned(qa), slider.m_frameA);
    EXPECT_NEAR(Lane(world.col[0], 1), 0.6f, 1e-6f);
    EXPECT_NEAR(Lane(world.col[0], 2), 0.8f, 1e-6f);
    EXPECT_TRUE(knmIsOrthonormal(world));
    KnmFloat3 p, q;
    knmCalcJointPlaneSpace({0, 0.6f, 0.8f}, &p, &q);
    EXPECT_NEAR(Lane(world.col[1], 1), p.y, 1e-6f);
    EXPECT_NEAR(Lane(world.col[2], 0), q.x, 1e-6f);

    // The fix joint keeps the present relative turn.
    KnmJoint fix = {};
    EXPECT_EQ(knmInitializeFixJointFromWorld(&fix, a, b, point), KNM_OK);
    ExpectMatrixNear(fix.m_frameA, KnmMatrix3_Identity(), "fix frame A");
    // Turning this by B's orientation gives A's orientation, which is also what frame A gives.
    // Both frames thus agree in the world at the start, and the joint begins without an angular
    // error.
    ExpectMatrixNear(fix.m_frameB, KnmMatrix3_Mul(KnmMatrix3_Transpose(Turned(qb)), Turned(qa)),
                     "fix frame B");
    EXPECT_NEAR(F(KnmQuat_Rotate(qb, fix.m_anchorB)).x, 1500.0f, 1e-3f);
}

TEST(KnmJointInitTest, AZeroOrNonFiniteAxisIsRefusedBeforeAnyFrame) {
    for (const KnmVector3 axis : {V(0, 0, 0), V(std::nanf(""), 1, 0), V(INFINITY, 0, 0)}) {
        Fresh f;
        KnmJointWorldParam w = {};
        w.m_axis = axis;
        // Valid limits, so that the axis is the only possible reason for the refusal.
        w.m_limits[0] = -1, w.m_limits[1] = 1;
        EXPECT_EQ(knmInitializeSliderJointFromWorld(&f.joint, f.a, f.b, w), KNM_ERR_INVALID_VALUE);
        EXPECT_TRUE(f.AnchorsAndFramesUntouched());
        EXPECT_EQ(f.joint.m_type, kKnmJointSlider); // the rows are written, as on other failures
        // A given orthonormal frame needs no axis.
        w.m_frame = KnmMatrix3_Identity();
        w.m_useFrame = 1;
        // The same bad axis is accepted here because the frame comes from the parameter. The two
        // limits not set above are 0, which is a valid swing.
        EXPECT_EQ(knmInitializeShoulderJointFromWorld(&f.joint, f.a, f.b, w), KNM_OK);
    }
    // A limit failure comes first and leaves the frames alone.
    Fresh f;
    KnmJointWorldParam w = {};
    w.m_axis = V(1, 0, 0);
    w.m_limits[0] = 1, w.m_limits[1] = -1;
    EXPECT_EQ(knmInitializeUniversalJointFromWorld(&f.joint, f.a, f.b, w), KNM_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(f.AnchorsAndFramesUntouched());
}

TEST(KnmJointInitTest, FrameFormsCopyAnchorsAndFrames) {
    Fresh f;
    const KnmMatrix3 frameA = Turned(KnmQuat_FromAxisAngle({0, 0, 1}, 0.5f));
    const KnmMatrix3 frameB = Turned(KnmQuat_FromAxisAngle({0, 1, 0}, 0.5f));
    // The last list holds the limits: -1 to 1 for the first pair and 0 to 1 for the second. They
    // suit each joint type used below, so one parameter serves all of them.
    const KnmJointFrameParam param = {V(1, 2, 3), V(4, 5, 6), frameA, frameB, 0.8f, 0.2f, {-1, 1, 0, 1}};
    EXPECT_EQ(knmInitializeSwingTwistJointFromFrames(&f.joint, f.a, f.b, param), KNM_OK);
    EXPECT_EQ(F(f.joint.m_anchorB).y, 5.0f);
    ExpectMatrixNear(f.joint.m_frameB, frameB, "copied frame");
    EXPECT_EQ(f.joint.m_constraints[3].m_bias, 0.2f);
    KnmJointFrameParam bad = param;
    // Raises the first lower limit to 2, above its upper limit of 1. The refusal must come before
    // anchors and frames are copied.
    bad.m_limits[0] = 2;
    Fresh g;
    EXPECT_EQ(knmInitializeShoulderJointFromFrames(&g.joint, g.a, g.b, bad), KNM_ERR_OUT_OF_RANGE);
    EXPECT_TRUE(g.AnchorsAndFramesUntouched());
    EXPECT_EQ(knmInitializeSliderJointFromFrames(&g.joint, g.a, g.b, param), KNM_OK);
    EXPECT_EQ(knmInitializeUniversalJointFromFrames(&g.joint, g.a, g.b, param), KNM_OK);
    ExpectMatrixNear(g.joint.m_frameA, frameA, "universal frame");

    const KnmBallJointFrameParam ball = {V(1, 0, 0), V(0, 1, 0), 0.5f};
    EXPECT_EQ(knmInitializeBallJointFromFrames(&g.joint, g.a, g.b, ball), KNM_OK);
    // The ball's parameter carries two anchors and a damping value but no frames, so the joint
    // receives the identity.
    ExpectMatrixNear(g.joint.m_frameA, KnmMatrix3_Identity(), "ball frame");
    EXPECT_EQ(g.joint.m_constraints[4].m_damping, 0.5f);
    const KnmFixJointFrameParam fix = {V(1, 0, 0), V(0, 1, 0), frameA, frameB};
    EXPECT_EQ(knmInitializeFixJointFromFrames(&g.joint, g.a, g.b, fix), KNM_OK);
    ExpectMatrixNear(g.joint.m_frameA, frameA, "fix frame");
}

TEST(KnmJointInitTest, OrthonormalTestAndPlaneSpace) {
    EXPECT_TRUE(knmIsOrthonormal(KnmMatrix3_Identity()));
    KnmMatrix3 m = KnmMatrix3_Identity();
    m.col[2] = knm::Mul(m.col[2], knm::Splat(1.001f)); // 0.002² below 1e-5
    EXPECT_TRUE(knmIsOrthonormal(m));
    // A NaN column makes the error NaN as well, so the test must succeed only when the error is
    // below the tolerance, not fail only when it is above.
    m.col[2] = knm::Set(0, 0, std::nanf(""), 0);
    EXPECT_FALSE(knmIsOrthonormal(m));
    // For each unit normal, p has to be a unit vector at right angles to it and q the cross
    // product of n and p, which makes n, p and q a right-handed set. The normals cover one along
    // an axis, one without a z part and one with negative parts.
    for (const KnmFloat3 n : {KnmFloat3{0, 0, 1}, KnmFloat3{0.6f, 0.8f, 0}, KnmFloat3{0, -0.6f, -0.8f}}) {
        KnmFloat3 p, q;
        knmCalcJointPlaneSpace(n, &p, &q);
        const KnmFloat3 cross = KnmFloat3_Cross(n, p);
        EXPECT_NEAR(KnmFloat3_Dot(n, p), 0.0f, 1e-6f);
        EXPECT_NEAR(KnmFloat3_Length(p), 1.0f, 1e-6f);
        EXPECT_NEAR(KnmFloat3_Length(q - cross), 0.0f, 1e-6f);
    }
}

} // namespace
