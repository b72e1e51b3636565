// Joint types 1-8: the swing-twist, hinge, shoulder and universal decompositions at and beside
// each pole, limits and accessors, the six-row set-up and position pass, the pose drive's rules and
// targets, the distance limit joint, the error queries, and a small ragdoll through the pipeline.
#include "external/kinemotion2.0/include/kine_motion/base_level/solver/knm_joint_initializers.h"
#include "external/kinemotion2.0/src/base_level/solver/knm_joint_tables.h"
#include "external/kinemotion2.0/tests/knm_joint_fixtures.h"
#include "external/kinemotion2.0/tests/knm_scene_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

constexpr float kPi = 3.14159265f;
// Marks a case field the loop should skip. NaN compares unequal even to itself, so the loops must
// test it with std::isnan; an == test would never skip anything.
constexpr float kUnchecked = std::numeric_limits<float>::quiet_NaN();

using knm_fixtures::BodyOf;
using knm_fixtures::PositionBodyOf;
using knm_fixtures::StateAt;

// The axis is scaled to unit length first, so callers may pass something like {1, 2, 3}. A zero
// axis has no length to divide by and must not be passed.
KnmQuat Turn(const KnmFloat3& axis, float angle) {
    return KnmQuat_FromAxisAngle(KnmFloat3_Div(axis, KnmFloat3_Length(axis)), angle);
}

KnmFloat3 Col(const KnmMatrix3& m, int c) {
    return KnmFloat3_Store(m.col[c]);
}

// A tolerance of 0.0f demands equality in each component, which some callers use for results that
// must come out exact. A NaN component fails at any tolerance.
void ExpectNear3(const KnmFloat3& got, const KnmFloat3& want, float tolerance, const char* what) {
    EXPECT_NEAR(got.x, want.x, tolerance) << what;
    EXPECT_NEAR(got.y, want.y, tolerance) << what;
    EXPECT_NEAR(got.z, want.z, tolerance) << what;
}

// Tests all nine components, because one NaN axis would otherwise surface later as a confusing
// mismatch in a comparison of another column.
bool Finite(const KnmMatrix3& m) {
    for (int c = 0; c < 3; ++c) {
        const KnmFloat3 v = Col(m, c);
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z)) return false;
    }
    return true;
}

/// Frame A turned by `base`, frame B = A's frame turned further by `relative` (in A's axes).
struct FramePair {
    // Keep `a` declared before `b`: members are initialised in declaration order, and b's
    // initialiser multiplies by the finished a.
    KnmMatrix3 a, b;
    FramePair(const KnmQuat& base, const KnmQuat& relative)
        : a(KnmMatrix3_FromQuat(base)), b(KnmMatrix3_Mul(a, KnmMatrix3_FromQuat(relative))) {}
};

const KnmQuat kBase = Turn({1, 2, 3}, 0.7f); // a generic pose, so that world axes differ from A's

// ---- Decompositions ----

TEST(KnmSwingTwistJointTest, DecompositionAtAndBesidePoles) {
    // Angles are chosen on each side of the thresholds. The cosine of 1e-4 is 1 - 5e-9, which a
    // float rounds to 1, so a swing that small reads as 0 and its axis falls back to A's Y. In the
    // same way pi - 1e-4 is indistinguishable from pi by cosine, hence the wider 1e-3 tolerance
    // there.
    const struct {
        const char* what;
        KnmQuat relative;
        float twist, swing;  // kUnchecked: the magnitude only, or nothing
        KnmFloat3 swingAxis; // in frame A's axes; x NaN: not checked
        float tolerance;
    } cases[] = {
        {"twist about X", Turn({1, 0, 0}, 0.3f), 0.3f, 0.0f, {0, 1, 0}, 1e-5f},
        {"negative twist: the axis points against B's X",
         Turn({1, 0, 0}, -0.3f),
         -0.3f,
         0.0f,
         {0, 1, 0},
         1e-5f},
        {"quarter swing, no twist", Turn({0, 0, 1}, kPi / 2), 0.0f, kPi / 2, {0, 0, 1}, 1e-5f},
        {"swing then twist",
         KnmQuat_Mul(Turn({0, 1, 0}, 0.5f), Turn({1, 0, 0}, 0.4f)),
         0.4f,
         0.5f,
         {0, 1, 0},
         1e-5f},
        {"a swing too small to aim reads 0 about Y", Turn({0, 0, 1}, 1e-4f), 0.0f, 0.0f, {0, 1, 0}, 1e-6f},
        {"a swing just large enough to aim (acos near 1 is coarse)",
         Turn({0, 0, 1}, 0.01f),
         0.0f,
         0.01f,
         {0, 0, 1},
         3e-3f},
        {"B's X straight back: the half turn about A's Y",
         Turn({0, 0, 1}, kPi),
         kUnchecked,
         kPi,
         {kUnchecked, 0, 0},
         1e-3f},
        {"1e-4 beside the opposite pole",
         Turn({0, 0, 1}, kPi - 1e-4f),
         kUnchecked,
         kPi - 1e-4f,
         {kUnchecked, 0, 0},
         1e-3f},
        {"1e-4 beside no swing", Turn({0, 1, 0}, 1e-4f), 0.0f, 0.0f, {0, 1, 0}, 1e-6f},
    };
    for (const auto& c : cases) {
        // Each case runs in the plain pose and again in the generic one. The angles depend on the
        // relative turn alone, so a result that mixes world axes with A's axes passes the first
        // run and fails the second.
        for (const KnmQuat& base : {KnmQuat_Identity(), kBase}) {
            const FramePair f(base, c.relative);
            float angles[3];
            KnmMatrix3 axes;
            knmCalcSwingTwistAngles(f.a, f.b, angles, &axes);
            // ASSERT leaves the test at once, so the checks below never work on a NaN or infinite
            // result.
            ASSERT_TRUE(std::isfinite(angles[0]) && std::isfinite(angles[1]) && Finite(axes)) << c.what;
            // At the opposite pole twist and swing cannot be told apart, so no single twist value
            // is right. What must still hold is the range, at most pi in magnitude apart from
            // rounding.
            if (std::isnan(c.twist)) {
                EXPECT_LE(std::fabs(angles[0]), kPi + 1e-3f) << c.what;
            } else {
                EXPECT_NEAR(angles[0], c.twist, c.tolerance) << c.what;
            }
            EXPECT_NEAR(angles[1], c.swing, c.tolerance) << c.what;
            // Exact zero, not near zero: the swing-twist joint leaves row 5 free, so its angle is
            // a constant and not a computed value.
            EXPECT_EQ(angles[2], 0.0f) << c.what;
            ExpectNear3(Col(axes, 0), Col(f.b, 0), 1e-5f, c.what);
            if (!std::isnan(c.swingAxis.x)) {
                // The table gives the axis in A's coordinates, while the function returns world
                // axes. Summing A's columns weighted by the components converts it, which is the
                // identity only when base is.
                const KnmFloat3 want =
                    Col(f.a, 0) * c.swingAxis.x + Col(f.a, 1) * c.swingAxis.y + Col(f.a, 2) * c.swingAxis.z;
                // The axis is never held tighter than 1e-4, even where the angle is held to 1e-6,
                // but it does get the looser tolerance of the cases near a pole.
                ExpectNear3(Col(axes, 1), want, c.tolerance > 1e-4f ? c.tolerance : 1e-4f, c.what);
            }
            // The third axis must equal axis 0 cross axis 1 in that order; swapping the operands
            // would turn the direction of row 5 round.
            ExpectNear3(Col(axes, 2), KnmFloat3_Cross(Col(axes, 0), Col(axes, 1)), 1e-6f, c.what);
        }
    }
}

TEST(KnmHingeJointTest, AngleByAtan2AndTheSwingOfTheAxis) {
    // The hinge angle has a sign and covers the full circle, so it wraps: 190 degrees is reported
    // as 190 - 360 = -170 degrees, or -2.9670597 rad. The swing is an unsigned angle between the
    // two X axes, from 0 to pi.
    const struct {
        const char* what;
        KnmQuat relative;
        float hinge, swing;
        float tolerance;
    } cases[] = {
        {"0.3 about X", Turn({1, 0, 0}, 0.3f), 0.3f, 0.0f, 1e-5f},
        {"170 degrees", Turn({1, 0, 0}, 170.0f * kPi / 180), 2.9670597f, 0.0f, 1e-4f},
        {"190 degrees wraps past pi", Turn({1, 0, 0}, 190.0f * kPi / 180), -2.9670597f, 0.0f, 1e-4f},
        {"a swing of the hinge axis", Turn({0, 1, 0}, 0.5f), 0.0f, 0.5f, 1e-5f},
        {"axis straight back", Turn({0, 0, 1}, kPi), kUnchecked, kPi, 1e-3f},
        {"1e-4 beside straight back", Turn({0, 0, 1}, kPi - 1e-4f), kUnchecked, kPi - 1e-4f, 1e-3f},
    };
    for (const auto& c : cases) {
        for (const KnmQuat& base : {KnmQuat_Identity(), kBase}) {
            const FramePair f(base, c.relative);
            float angles[3];
            KnmMatrix3 axes;
            knmCalcHingeAngles(f.a, f.b, angles, &axes);
            ASSERT_TRUE(std::isfinite(angles[0]) && std::isfinite(angles[1]) && Finite(axes)) << c.what;
            // With the hinge axis straight back the angle about it is arbitrary; the finite check
            // above is then all that is asked of it.
            if (!std::isnan(c.hinge)) EXPECT_NEAR(angles[0], c.hinge, c.tolerance) << c.what;
            EXPECT_NEAR(angles[1], c.swing, c.tolerance) << c.what;
            ExpectNear3(Col(axes, 0), Col(f.b, 0), 1e-5f, c.what);
        }
    }
}

TEST(KnmShoulderJointTest, TwistSwingAndElevation) {
    // The elevation is unsigned and its axis carries the direction. The turn of -pi/2 + 1e-4 about
    // A's Y lifts B's X to A's +Z, and the result is a positive pi/2 - 1e-4 about {0, -1, 0}. A
    // turn about A's Z keeps B's X in A's X-Y plane, so it swings by 0.4 with elevation 0.
    const struct {
        const char* what;
        KnmQuat relative;
        float twist, swing, elevation; // kUnchecked: finite only
        KnmFloat3 elevationAxis;       // in frame A's axes
    } cases[] = {
        {"identical frames: elevation about A's Z", KnmQuat_Identity(), 0.0f, 0.0f, 0.0f, {0, 0, 1}},
        {"twist about X", Turn({1, 0, 0}, 0.5f), 0.5f, 0.0f, 0.0f, {kUnchecked, 0, 0}},
        {"about A's Z: in the plane", Turn({0, 0, 1}, 0.4f), 0.0f, 0.4f, 0.0f, {kUnchecked, 0, 0}},
        {"about A's Y: out of the plane", Turn({0, 1, 0}, 0.4f), 0.0f, 0.4f, 0.4f, {0, 1, 0}},
        {"1e-4 beside A's Z",
         Turn({0, 1, 0}, -kPi / 2 + 1e-4f),
         kUnchecked,
         kPi / 2 - 1e-4f,
         kPi / 2 - 1e-4f,
         {0, -1, 0}},
        {"B's X straight back", Turn({0, 0, 1}, kPi), kUnchecked, kPi, kUnchecked, {kUnchecked, 0, 0}},
    };
    for (const auto& c : cases) {
        for (const KnmQuat& base : {KnmQuat_Identity(), kBase}) {
            const FramePair f(base, c.relative);
            float angles[3];
            KnmMatrix3 axes;
            knmCalcShoulderAngles(f.a, f.b, angles, &axes);
            ASSERT_TRUE(std::isfinite(angles[0]) && std::isfinite(angles[1]) && std::isfinite(angles[2]) &&
                        Finite(axes))
                << c.what;
            // The order matches the rows 3, 4 and 5 that the angles feed: twist, swing, elevation.
            const float want[3] = {c.twist, c.swing, c.elevation};
            for (int k = 0; k < 3; ++k)
                if (!std::isnan(want[k])) EXPECT_NEAR(angles[k], want[k], 2e-3f) << c.what << " angle " << k;
            ExpectNear3(Col(axes, 0), Col(f.b, 0), 1e-5f, c.what);
            if (!std::isnan(c.elevationAxis.x)) {
                // As for the swing axis, the expected direction is given in A's coordinates and
                // must be carried to world space before it is compared.
                const KnmFloat3 want3 = Col(f.a, 0) * c.elevationAxis.x + Col(f.a, 1) * c.elevationAxis.y +
                                        Col(f.a, 2) * c.elevationAxis.z;
                ExpectNear3(Col(axes, 2), want3, 1e-3f, c.what);
            }
        }
    }
}

TEST(KnmShoulderJointTest, BsXExactlyAlongAsZHasNoElevation) {
    const KnmMatrix3 a = KnmMatrix3_Identity();
    // The columns are written out instead of being built from a turn of pi/2, because a rotation
    // matrix from a quaternion leaves rounding residue. Here B's X has exactly no part in A's X-Y
    // plane, so there is no projection to measure the elevation from.
    const KnmMatrix3 b = KnmMatrix3_FromColumns({0, 0, 1}, {0, 1, 0}, {-1, 0, 0});
    float angles[3];
    KnmMatrix3 axes;
    knmCalcShoulderAngles(a, b, angles, &axes);
    EXPECT_NEAR(angles[1], kPi / 2, 1e-5f);
    // The elevation jumps at this pole: 1e-4 beside it the angle is almost pi/2, while exactly on
    // it the result is defined as 0 about A's Z.
    EXPECT_EQ(angles[2], 0.0f);
    ExpectNear3(Col(axes, 2), {0, 0, 1}, 0.0f, "A's Z");
}

TEST(KnmUniversalJointTest, AnglesByAtan2) {
    // The expected row 4 axis is perpendicular to both B's X and A's Y. A turn of 0.3 about A's Y
    // gives (sin 0.3, 0, cos 0.3) = (0.2955, 0, 0.9553), while a turn about A's X leaves it at A's
    // Z. Where B's X meets A's Y the cross product vanishes and A's Z stands in for it.
    const struct {
        const char* what;
        KnmQuat relative;
        float angles[3];
        KnmFloat3 row4Axis; // in frame A's axes
    } cases[] = {
        {"identical frames", KnmQuat_Identity(), {0, 0, 0}, {0, 0, 1}},
        {"about A's X", Turn({1, 0, 0}, 0.3f), {0.3f, 0, 0}, {0, 0, 1}},
        {"about A's Z", Turn({0, 0, 1}, 0.3f), {0, 0.3f, 0}, {0, 0, 1}},
        {"about A's Y", Turn({0, 1, 0}, 0.3f), {0, 0, 0.3f}, {0.29552021f, 0, 0.95533649f}},
        // Row 3 reads atan2 of two vanishing products there: any finite angle.
        {"B's X onto A's Y: 0 along A's Z", Turn({0, 0, 1}, kPi / 2), {kUnchecked, 0, 0}, {0, 0, 1}},
        {"1e-4 beside A's Y", Turn({0, 0, 1}, kPi / 2 - 1e-4f), {0, kPi / 2 - 1e-4f, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        for (const KnmQuat& base : {KnmQuat_Identity(), kBase}) {
            const FramePair f(base, c.relative);
            float angles[3];
            KnmMatrix3 axes;
            knmCalcUniversalAngles(f.a, f.b, angles, &axes);
            ASSERT_TRUE(Finite(axes)) << c.what;
            for (int k = 0; k < 3; ++k) {
                // The finite check covers the unchecked angle as well: atan2 of two tiny products
                // may return anything in its range, but not NaN.
                ASSERT_TRUE(std::isfinite(angles[k])) << c.what;
                if (!std::isnan(c.angles[k]))
                    EXPECT_NEAR(angles[k], c.angles[k], 2e-3f) << c.what << " angle " << k;
            }
            ExpectNear3(Col(axes, 0), Col(f.b, 0), 1e-5f, c.what);
            ExpectNear3(Col(axes, 1),
                        Col(f.a, 0) * c.row4Axis.x + Col(f.a, 1) * c.row4Axis.y + Col(f.a, 2) * c.row4Axis.z,
                        1e-3f, c.what);
            // Row 5 turns about B's Y, so this axis comes from B while the row 4 axis above
            // depends on both frames.
            ExpectNear3(Col(axes, 2), Col(f.b, 1), 1e-5f, c.what);
        }
    }
}

// ---- Initialisers and limits ----

TEST(KnmSwingTwistJointTest, LimitChecksAndPartialStores) {
    // Distinct ids that are not 0 or 1, so that a swapped or defaulted body id shows in the check
    // for 7 below.
    const KnmRigidState a = StateAt(3, {0, 0, 0}), b = StateAt(7, {1, 0, 0});
    // The two ranges are checked and stored in turn, twist first. A bad twist range therefore
    // leaves both rows at 0, while a bad swing range leaves the twist already stored. The twist
    // bound is just above pi: 3.15 passes and 3.2 does not.
    const struct {
        const char* what;
        float limits[4];
        KnmStatus status;
        float stored[4]; // rows 3 and 4 after the call
    } cases[] = {
        {"accepted up to 3.1515927",
         {-3.1515927f, 3.15f, 0.0f, 3.15f},
         KNM_OK,
         {-3.1515927f, 3.15f, 0.0f, 3.15f}},
        {"a negative swing lower: the twist stands",
         {-0.2f, 0.2f, -0.1f, 0.5f},
         KNM_ERR_OUT_OF_RANGE,
         {-0.2f, 0.2f, 0, 0}},
        {"twist past the bound: nothing stored",
         {-0.2f, 3.2f, 0.0f, 0.5f},
         KNM_ERR_OUT_OF_RANGE,
         {0, 0, 0, 0}},
        {"swing lower above upper", {-0.2f, 0.2f, 0.6f, 0.5f}, KNM_ERR_OUT_OF_RANGE, {-0.2f, 0.2f, 0, 0}},
        {"NaN twist", {std::nanf(""), 0.2f, 0.0f, 0.5f}, KNM_ERR_OUT_OF_RANGE, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        KnmJoint joint;
        // Fills the joint with junk first, so that a field the initialiser forgets to write cannot
        // pass as a zero. The zeros expected after a refused range are thus values it wrote
        // itself.
        std::memset(static_cast<void*>(&joint), 0x5A, sizeof(joint));
        EXPECT_EQ(knmInitializeSwingTwistJoint(&joint, a, b, 0.3f, 0.8f, c.limits[0], c.limits[1],
                                               c.limits[2], c.limits[3]),
                  c.status)
            << c.what;
        // A refused range still leaves an active joint of the right type with its rows set up; the
        // returned status is the sole sign of the refusal, so callers have to look at it.
        EXPECT_EQ(joint.m_active, 1) << c.what;
        EXPECT_EQ(joint.m_type, kKnmJointSwingTwist);
        EXPECT_EQ(joint.m_numConstraints, 6);
        EXPECT_EQ(joint.m_rigidBodyIdB, 7u);
        EXPECT_EQ(joint.m_constraints[3].m_lowerLimit, c.stored[0]) << c.what;
        EXPECT_EQ(joint.m_constraints[3].m_upperLimit, c.stored[1]) << c.what;
        EXPECT_EQ(joint.m_constraints[4].m_lowerLimit, c.stored[2]) << c.what;
        EXPECT_EQ(joint.m_constraints[4].m_upperLimit, c.stored[3]) << c.what;
        EXPECT_EQ(joint.m_constraints[3].m_bias, 0.3f); // bias before damping
        EXPECT_EQ(joint.m_constraints[5].m_damping, 0.8f);
        EXPECT_EQ(joint.m_constraints[5].m_lock, kKnmJointLockFree);
    }

    // The setter checks both ranges before it stores anything.
    KnmJoint joint = {};
    // The argument order is bias, damping, twist lower and upper, swing lower and upper. The hinge
    // initialiser takes damping before bias.
    knmInitializeSwingTwistJoint(&joint, a, b, 0.2f, 0.8f, -0.5f, 0.5f, 0.0f, 1.0f);
    // The twist range given here is valid and the swing lower limit is not. Reading back a twist
    // lower limit of -0.5 shows that, unlike the initialiser, the setter does not keep the valid
    // half.
    EXPECT_EQ(knmSetSwingTwistJointLimits(&joint, -0.1f, 0.1f, -0.1f, 0.5f), KNM_ERR_OUT_OF_RANGE);
    float got[4];
    knmGetSwingTwistJointLimits(joint, &got[0], &got[1], &got[2], &got[3]);
    EXPECT_EQ(got[0], -0.5f);
    EXPECT_EQ(got[3], 1.0f);
    EXPECT_EQ(knmSetSwingTwistJointLimits(&joint, -0.1f, 0.1f, 0.2f, 0.5f), KNM_OK);
    knmGetSwingTwistJointLimits(joint, &got[0], &got[1], &got[2], &got[3]);
    EXPECT_EQ(got[0], -0.1f);
    EXPECT_EQ(got[2], 0.2f);

    // The world form: the axis frame when the given one is not orthonormal.
    KnmJointWorldParam world = {};
    world.m_anchor.m_local = {0.5f, 0, 0};
    // Twice unit length on purpose: frame A's X must come out as (0, 1, 0), so the axis is
    // normalised on the way.
    world.m_axis = {knm::Set(0, 2, 0, 0)};
    // The first column has length 2, so the frame is turned down even though m_useFrame asks for
    // it, and m_axis decides instead.
    world.m_frame = KnmMatrix3_FromColumns({2, 0, 0}, {0, 1, 0}, {0, 0, 1});
    world.m_useFrame = 1;
    world.m_limits[3] = 0.5f;
    ASSERT_EQ(knmInitializeSwingTwistJointFromWorld(&joint, a, b, world), KNM_OK);
    ExpectNear3(Col(joint.m_frameA, 0), {0, 1, 0}, 1e-6f, "frame A's X from the axis");
    // The anchor lies at x = 0.5 in world space and body B at x = 1, unturned, so in B's space it
    // is 0.5 - 1 = -0.5.
    ExpectNear3(KnmFloat3_Store(joint.m_anchorB.m), {-0.5f, 0, 0}, 1e-6f, "anchor B");
}

TEST(KnmHingeJointTest, InitialiserLocksAndLimits) {
    const KnmRigidState a = StateAt(0, {0, 0, 0}), b = StateAt(1, {1, 0, 0});
    // The lock is chosen from the limits as passed, before the range is checked. That is why 0.5
    // to -0.5 ends as a limited row whose stored limits are both 0, and why NaN with 0 ends as a
    // free one.
    const struct {
        const char* what;
        float lower, upper;
        KnmStatus status;
        uint8_t lock;
        float storedLower, storedUpper;
    } cases[] = {
        {"(0, 0) leaves the hinge free", 0.0f, 0.0f, KNM_OK, kKnmJointLockFree, 0, 0},
        {"(-0.5, 0) limits it", -0.5f, 0.0f, KNM_OK, kKnmJointLockLimit, -0.5f, 0},
        {"NaN counts as zero for the lock", std::nanf(""), 0.0f, KNM_ERR_OUT_OF_RANGE, kKnmJointLockFree, 0,
         0},
        {"refused range: lock chosen, limits 0", 0.5f, -0.5f, KNM_ERR_OUT_OF_RANGE, kKnmJointLockLimit, 0, 0},
        {"past the bound", -3.2f, 0.0f, KNM_ERR_OUT_OF_RANGE, kKnmJointLockLimit, 0, 0},
    };
    for (const auto& c : cases) {
        KnmJoint joint;
        std::memset(static_cast<void*>(&joint), 0x5A, sizeof(joint));
        // Different values for damping (0.8) and bias (0.3) make a swap of the two arguments
        // visible in the checks below.
        EXPECT_EQ(knmInitializeHingeJoint(&joint, a, b, 0.8f, 0.3f, c.lower, c.upper), c.status) << c.what;
        EXPECT_EQ(joint.m_type, kKnmJointHinge);
        // The count is 5 although rows up to index 5 are filled in, so it must not be used as the
        // bound of a loop over m_constraints.
        EXPECT_EQ(joint.m_numConstraints, 5);
        EXPECT_EQ(joint.m_constraints[3].m_lock, c.lock) << c.what;
        EXPECT_EQ(joint.m_constraints[3].m_lowerLimit, c.storedLower) << c.what;
        EXPECT_EQ(joint.m_constraints[3].m_upperLimit, c.storedUpper) << c.what;
        // Damping before bias; the swing rows keep the defaults.
        EXPECT_EQ(joint.m_constraints[3].m_damping, 0.8f);
        EXPECT_EQ(joint.m_constraints[3].m_bias, 0.3f);
        // These two rows keep B's hinge axis on A's, so they stay fixed whatever limits the caller
        // gives for the hinge angle.
        for (int i : {4, 5}) {
            EXPECT_EQ(joint.m_constraints[i].m_lock, kKnmJointLockFix);
            EXPECT_EQ(joint.m_constraints[i].m_bias, kKnmJointDefaultBias);
            EXPECT_EQ(joint.m_constraints[i].m_damping, 0.0f);
        }
    }

    KnmJoint joint = {};
    // Starts from a free hinge, so that the last check can tell whether the setter changes the
    // lock when it accepts a real range.
    knmInitializeHingeJoint(&joint, a, b, 0.8f, 0.2f, 0.0f, 0.0f);
    // The lower limit is above the upper, so the call is refused. The next call must then succeed
    // on the same joint.
    EXPECT_EQ(knmSetHingeJointLimits(&joint, 1.0f, -1.0f), KNM_ERR_OUT_OF_RANGE);
    EXPECT_EQ(knmSetHingeJointLimits(&joint, -1.0f, 1.0f), KNM_OK);
    float lower, upper;
    knmGetHingeJointLimits(joint, &lower, &upper);
    EXPECT_EQ(lower, -1.0f);
    EXPECT_EQ(upper, 1.0f);
    EXPECT_EQ(joint.m_constraints[3].m_lock, kKnmJointLockFree); // the setter keeps the lock

    KnmJointFrameParam frames = {};
    frames.m_anchorA = {knm::Set(0.5f, 0, 0, 0)};
    frames.m_frameA = frames.m_frameB = KnmMatrix3_Identity();
    frames.m_limits[0] = -0.25f, frames.m_limits[1] = 0.25f, frames.m_limits[2] = 9.0f; // third ignored
    ASSERT_EQ(knmInitializeHingeJointFromFrames(&joint, a, b, frames), KNM_OK);
    EXPECT_EQ(joint.m_constraints[3].m_upperLimit, 0.25f);
    // If the third limit were used it would appear here as 9. The swing rows are fixed and have no
    // limits to take from the caller.
    EXPECT_EQ(joint.m_constraints[4].m_upperLimit, 0.0f);
    EXPECT_EQ(joint.m_anchorA.m[0], 0.5f);
}

TEST(KnmJointTypesTest, LimitAccessorsStopOnAnotherType) {
    const KnmRigidState a = StateAt(0, {0, 0, 0}), b = StateAt(1, {1, 0, 0});
    KnmJoint swingTwist = {}, hinge = {};
    knmInitializeSwingTwistJoint(&swingTwist, a, b, 0.2f, 0.8f, -0.5f, 0.5f, 0.0f, 1.0f);
    knmInitializeHingeJoint(&hinge, a, b, 0.8f, 0.2f, -0.5f, 0.5f);
    float v[4];
    // EXPECT_DEATH runs the call in a child process, so the test goes on after the stop. The
    // patterns are regular expressions, hence the escaped parentheses, and they pin the number
    // after the source name: a change there that shifts the check must be followed here.
    EXPECT_DEATH(knmSetHingeJointLimits(&swingTwist, -1, 1),
                 "knm_joint_hinge:246 \\(joint.m_type == kKnmJointHinge\\)");
    EXPECT_DEATH(knmGetHingeJointLimits(swingTwist, &v[0], &v[1]), "knm_joint_hinge:236");
    EXPECT_DEATH(knmSetSwingTwistJointLimits(&hinge, -1, 1, 0, 1),
                 "knm_joint_swing_twist:392 \\(joint.m_type == kKnmJointSwingTwist\\)");
    EXPECT_DEATH(knmGetSwingTwistJointLimits(hinge, &v[0], &v[1], &v[2], &v[3]), "knm_joint_swing_twist:378");
}

// ---- Set-up and position correction ----

/// Body B turned by `relative` against A; both anchors at the shared centre, frames the identity.
/// Twist or hinge limits [−0.1, 0.1] (the universal's row 3 is fix), swings up to 1 (universal:
/// [−0.5, 0.5]), bias 0.2 and damping 0 on the angular rows.
struct TurnedPair {
    KnmRigidState a, b;
    KnmJoint joint = {};
    TurnedPair(const KnmQuat& relative, uint8_t type)
        : a(StateAt(0, {0, 0, 0})), b(StateAt(1, {0, 0, 0}, relative)) {
        switch (type) {
        case kKnmJointHinge:
            // Argument order differs between the initialisers: hinge, slider and universal take
            // damping then bias (0.0, 0.2), shoulder and swing-twist take bias then damping (0.2,
            // 0.0). Each call ends up with the same bias 0.2 and damping 0.
            knmInitializeHingeJoint(&joint, a, b, 0.0f, 0.2f, -0.1f, 0.1f);
            break;
        case kKnmJointFix:
            knmInitializeFixJoint(&joint, a, b);
            break;
        case kKnmJointSlider:
            knmInitializeSliderJoint(&joint, a, b, 0.0f, 0.2f, -0.1f, 0.1f);
            break;
        case kKnmJointShoulder:
            knmInitializeShoulderJoint(&joint, a, b, 0.2f, 0.0f, -0.1f, 0.1f, 1.0f, 1.0f);
            break;
        case kKnmJointUniversal:
            knmInitializeUniversalJoint(&joint, a, b, 0.0f, 0.2f, -0.5f, 0.5f, -0.5f, 0.5f);
            break;
        default:
            knmInitializeSwingTwistJoint(&joint, a, b, 0.2f, 0.0f, -0.1f, 0.1f, 0.0f, 1.0f);
        }
        // Replaces the anchors and frames the initialiser set, and so has to come after the
        // switch. With identity frames the turn between the bodies is the turn between the frames,
        // so the whole of `relative` shows as joint error.
        joint.m_anchorA = joint.m_anchorB = {knm::Set(0, 0, 0, 0)};
        joint.m_frameA = joint.m_frameB = KnmMatrix3_Identity();
    }
};

// The values serve as indexes into the set-up, solve and position function tables as well as
// choosing the initialiser in TurnedPair.
constexpr uint8_t kSixRowTypes[] = {kKnmJointSwingTwist, kKnmJointHinge,     kKnmJointSlider,
                                    kKnmJointFix,        kKnmJointUniversal, kKnmJointShoulder};

TEST(KnmJointTypesTest, AngularRowsPastALimit) {
    // Each row's error past its limit with the slop, along the row's axis; the hinge reads its angle
    // by atan2 and puts the bias on the full error, the others soften it by |e| / (|e| + 0.05).
    const float dt = 0.5f, k = 2.001f;
    // Each error is the overshoot less a slop of 0.01: a twist of 0.3 against 0.1 gives 0.3 - 0.1
    // - 0.01 = 0.19, and an elevation of 1.2 against 1 gives the same 0.19.
    const struct {
        const char* what;
        uint8_t type;
        KnmQuat relative;
        int row;
        float error;
        KnmFloat3 direction;
    } cases[] = {
        {"swing-twist twist 0.3 against 0.1",
         kKnmJointSwingTwist,
         Turn({1, 0, 0}, 0.3f),
         3,
         0.19f,
         {1, 0, 0}},
        {"hinge 0.3 against 0.1", kKnmJointHinge, Turn({1, 0, 0}, 0.3f), 3, 0.19f, {1, 0, 0}},
        {"universal 0.7 about Z against 0.5", kKnmJointUniversal, Turn({0, 0, 1}, 0.7f), 4, 0.19f, {0, 0, 1}},
        {"shoulder twist 0.3 against 0.1", kKnmJointShoulder, Turn({1, 0, 0}, 0.3f), 3, 0.19f, {1, 0, 0}},
        {"shoulder elevation 1.2 against 1", kKnmJointShoulder, Turn({0, 1, 0}, 1.2f), 5, 0.19f, {0, 1, 0}},
    };
    for (const auto& c : cases) {
        TurnedPair p(c.relative, c.type);
        // Each body adds 1 to the angular rows' inverse mass sum; with the added 0.001 this makes
        // the k = 2.001 used below.
        const KnmSolverBodyState ba = BodyOf(p.a, 1, 1), bb = BodyOf(p.b, 1, 1);
        KnmJointSetupFuncs[c.type](p.joint, p.a, p.b, ba, bb, dt);
        const KnmSolverRow& r = p.joint.m_constraints[c.row].m_solverRow;
        const float e = c.error, soft = c.type == kKnmJointHinge ? 1.0f : e / (e + 0.05f);
        // For an error of 0.19 the softening is 0.19 / 0.24 = 0.792, so the target is 0.792 * 0.2
        // * 0.19 / 0.5 / 2.001 = 0.0301. The hinge skips the softening and gets 0.0380.
        EXPECT_NEAR(r.m_target, soft * 0.2f * e / dt / k, 1e-5f) << c.what;
        EXPECT_FLOAT_EQ(r.m_invEffectiveMass, 1.0f / k) << c.what;
        EXPECT_EQ(r.m_lowerBound, 0.0f) << c.what; // the impulse may only push back
        ExpectNear3(r.m_direction, c.direction, 1e-5f, c.what);
    }

    // A shoulder twist of 3.0 against [2.5, 2.9] is 0.09 past; against [−3.1, 3.1] it is inside.
    for (const float upper : {2.9f, 3.1f}) {
        TurnedPair p(Turn({1, 0, 0}, 3.0f), kKnmJointShoulder);
        // Comparing floats with == works here because `upper` holds the very same literal. The
        // twist of 3.0 lies close to the wrap at pi, where a sign flip to about -3.28 would show
        // as a large error.
        knmSetShoulderJointLimits(&p.joint, upper == 2.9f ? 2.5f : -3.1f, upper, 1.0f, 1.0f);
        const KnmSolverBodyState ba = BodyOf(p.a, 1, 1), bb = BodyOf(p.b, 1, 1);
        knmSetupShoulderJoint(p.joint, p.a, p.b, ba, bb, dt);
        // For the inside case e = 0, and the 0.05 in the divisor keeps the softening at 0 / 0.05 =
        // 0 instead of 0 / 0.
        const float e = upper == 2.9f ? 0.09f : 0.0f;
        EXPECT_NEAR(p.joint.m_constraints[3].m_solverRow.m_target, e / (e + 0.05f) * 0.2f * e / dt / k,
                    1e-5f);
    }
}

TEST(KnmJointTypesTest, RowsThatCannotBeSolvedStayInert) {
    for (uint8_t type : kSixRowTypes) {
        TurnedPair p(Turn({1, 0, 0}, 0.3f), type);
        // An infinite inverse inertia makes the angular sum infinite. It can also spoil the linear
        // rows, since infinity times a zero lever arm is NaN, and so each row is checked and not
        // just the angular ones.
        KnmSolverBodyState ba = BodyOf(p.a, 1, std::numeric_limits<float>::infinity());
        KnmSolverBodyState bb = BodyOf(p.b, 1, 1);
        // Gives each row an impulse as if left from an earlier step. A row that cannot be solved
        // must drop it, or the warm start would keep applying an impulse that nothing corrects.
        for (KnmJointConstraint& row : p.joint.m_constraints) row.m_solverRow.m_accumulatedImpulse = 0.5f;
        KnmJointSetupFuncs[type](p.joint, p.a, p.b, ba, bb, 1.0f / 60);
        for (const KnmJointConstraint& row : p.joint.m_constraints) {
            EXPECT_TRUE(std::isfinite(row.m_solverRow.m_target)) << int(type);
            EXPECT_TRUE(std::isfinite(row.m_solverRow.m_invEffectiveMass)) << int(type);
        }
        // An inverse effective mass of 0 is what makes the row inert: any velocity error
        // multiplied by it yields no impulse.
        EXPECT_EQ(p.joint.m_constraints[3].m_solverRow.m_invEffectiveMass, 0.0f);
        EXPECT_EQ(p.joint.m_constraints[3].m_solverRow.m_accumulatedImpulse, 0.0f);
        // Runs the solver on those rows to check that the infinity in body A does not reach body
        // B's velocity.
        KnmJointSolveFuncs[type](p.joint, ba, bb);
        EXPECT_TRUE(std::isfinite(knm::Lane(bb.m_angularVelocityChange.m, 0))) << int(type);

        // A time step of 0 leaves the rows without bias, not NaN.
        TurnedPair q(Turn({1, 0, 0}, 0.3f), type);
        const KnmSolverBodyState qa = BodyOf(q.a, 1, 1), qb = BodyOf(q.b, 1, 1);
        // The bias term divides the error by the time step, so 0 needs handling of its own. The
        // twist is past its limit here, which makes the error non-zero and the division matter.
        KnmJointSetupFuncs[type](q.joint, q.a, q.b, qa, qb, 0.0f);
        for (const KnmJointConstraint& row : q.joint.m_constraints) EXPECT_EQ(row.m_solverRow.m_target, 0.0f);
    }
}

TEST(KnmJointTypesTest, PositionPassClampsTheAngularError) {
    for (uint8_t type : kSixRowTypes) {
        TurnedPair p(Turn({1, 0, 0}, 0.5f), type);
        // A fixed row takes the whole angle as its error. With the limits of 0.1 left in force the
        // error would depend on the type, and the universal's row 3 is fixed already.
        p.joint.m_constraints[3].m_lock = kKnmJointLockFix;
        KnmSolverBodyState ba = BodyOf(p.a, 1, 1), bb = BodyOf(p.b, 1, 1);
        const KnmQuat before = bb.m_orientation;
        KnmJointCorrectPositionFuncs[type](p.joint, ba, bb); // weight 0: nothing moves
        EXPECT_EQ(std::memcmp(&before, &bb.m_orientation, sizeof(before)), 0);

        // The position weight starts at 0 and has to be set for each row that should take part,
        // otherwise the pass leaves the bodies alone as it just did.
        for (KnmJointConstraint& row : p.joint.m_constraints) row.m_positionWeight = 1.0f;
        KnmJointCorrectPositionFuncs[type](p.joint, ba, bb);
        // 0.5 rad of error, at most 0.15 in one pass, shared by two equal bodies.
        float angles[3];
        KnmMatrix3 axes;
        // The frames are the identity, so the body orientations stand in for them and one
        // decomposition can measure the result for each joint type. 0.5 - 0.15 = 0.35 of twist
        // must remain, with no swing added.
        knmCalcSwingTwistAngles(KnmMatrix3_FromQuat(ba.m_orientation), KnmMatrix3_FromQuat(bb.m_orientation),
                                angles, &axes);
        EXPECT_NEAR(angles[0], 0.35f, 2e-3f) << int(type);
        EXPECT_NEAR(angles[1], 0.0f, 1e-5f) << int(type);
        // The anchors coincide, so the linear rows have nothing to correct and the angular
        // correction must not shift the body.
        EXPECT_NEAR(knm::Lane(ba.m_linearVelocityChange.m, 0), 0.0f, 1e-6f);
    }
}

// ---- Error queries ----

TEST(KnmJointTypesTest, ErrorQueriesAreSignedPerRow) {
    // The sign is B relative to A: moving A by +0.2 gives -0.2. Limited angular rows report the
    // part past the limit and the slop: 0.52 against 0.5 gives 0.01, 0.505 gives 0, and -0.7
    // against -0.5 gives -0.19. The hinge's fixed swing row reports the full 0.3, without slop.
    const struct {
        const char* what;
        bool hinge;
        KnmFloat3 positionA;
        KnmQuat relative;
        uint8_t row0Lock;
        float want[6];
    } cases[] = {
        {"as the frames say", false, {0, 0, 0}, KnmQuat_Identity(), kKnmJointLockFix, {0, 0, 0, 0, 0, 0}},
        {"A's anchor 0.2 ahead on a fixed row",
         false,
         {0.2f, 0, 0},
         KnmQuat_Identity(),
         kKnmJointLockFix,
         {-0.2f, 0, 0, 0, 0, 0}},
        {"a limited linear row inside its limits",
         false,
         {0.2f, 0, 0},
         KnmQuat_Identity(),
         kKnmJointLockLimit,
         {0, 0, 0, 0, 0, 0}},
        {"the hinge reads the bare coordinate",
         true,
         {0.2f, 0, 0},
         KnmQuat_Identity(),
         kKnmJointLockLimit,
         {-0.2f, 0, 0, 0, 0, 0}},
        {"twist 0.02 past its upper limit",
         false,
         {0, 0, 0},
         Turn({1, 0, 0}, 0.52f),
         kKnmJointLockFix,
         {0, 0, 0, 0.01f, 0, 0}},
        {"twist within the slop",
         false,
         {0, 0, 0},
         Turn({1, 0, 0}, 0.505f),
         kKnmJointLockFix,
         {0, 0, 0, 0, 0, 0}},
        {"twist below its lower limit",
         false,
         {0, 0, 0},
         Turn({1, 0, 0}, -0.7f),
         kKnmJointLockFix,
         {0, 0, 0, -0.19f, 0, 0}},
        {"swing past the cone",
         false,
         {0, 0, 0},
         Turn({0, 0, 1}, 1.2f),
         kKnmJointLockFix,
         {0, 0, 0, 0, 0.19f, 0}},
        {"the hinge's fixed swing row is the swing",
         true,
         {0, 0, 0},
         Turn({0, 0, 1}, 0.3f),
         kKnmJointLockFix,
         {0, 0, 0, 0, 0.3f, 0}},
        {"hinge past its upper limit",
         true,
         {0, 0, 0},
         Turn({1, 0, 0}, 0.7f),
         kKnmJointLockFix,
         {0, 0, 0, 0.19f, 0, 0}},
    };
    for (const auto& c : cases) {
        const KnmRigidState a = StateAt(0, c.positionA, kBase);
        // The extra turn is multiplied on the left and so is made about the world axes, on which
        // the joint frames lie; on the right it would be about the turned body's own axes.
        const KnmRigidState b = StateAt(1, {0, 0, 0}, KnmQuat_Mul(c.relative, kBase));
        KnmJoint joint = {};
        if (c.hinge) {
            knmInitializeHingeJoint(&joint, a, b, 0.8f, 0.2f, -0.5f, 0.5f);
        } else {
            knmInitializeSwingTwistJoint(&joint, a, b, 0.2f, 0.8f, -0.5f, 0.5f, 0.0f, 1.0f);
        }
        joint.m_constraints[0].m_lock = c.row0Lock;
        // These limits count only where row 0 is a limited row. The offset of 0.2 is then inside
        // -1 to 1 and reads as 0 for the swing-twist joint.
        joint.m_constraints[0].m_lowerLimit = -1.0f, joint.m_constraints[0].m_upperLimit = 1.0f;
        joint.m_anchorA = joint.m_anchorB = {knm::Set(0, 0, 0, 0)};
        // Frames in each body's space: frame A lies on the world axes, B turned from them by `relative`.
        joint.m_frameA = joint.m_frameB = KnmMatrix3_Transpose(KnmMatrix3_FromQuat(kBase));
        float errors[6];
        if (c.hinge) {
            knmCalcHingeJointError(joint, a, b, errors);
        } else {
            knmCalcSwingTwistJointError(joint, a, b, errors);
        }
        for (int i = 0; i < 6; ++i) EXPECT_NEAR(errors[i], c.want[i], 1e-4f) << c.what << " row " << i;
    }

    // The universal joint: six zeros at rest; 0.7 about Z against [−0.5, 0.5] is 0.19 past.
    for (const float turn : {0.0f, 0.7f}) {
        TurnedPair p(Turn({0, 0, 1}, turn), kKnmJointUniversal);
        float errors[6];
        knmCalcUniversalJointError(p.joint, p.a, p.b, errors);
        for (int i = 0; i < 6; ++i)
            EXPECT_NEAR(errors[i], i == 4 && turn > 0 ? 0.19f : 0.0f, 1e-5f) << turn << " " << i;
    }
}

// ---- The pose drive ----

TEST(KnmPoseDriveJointTest, RowRulesAreOneSidedWithADeadZone) {
    // The cases below hold pointers into this joint's rows, so it has to outlive them and must not
    // be initialised again in between.
    KnmJoint joint = {};
    const KnmRigidState a = StateAt(0, {0, 0, 0}), b = StateAt(1, {0, 0, 0});
    knmInitializePoseDriveJoint(&joint, a, b);
    const KnmJointConstraint& linear = joint.m_constraints[0];
    const KnmJointConstraint& angular = joint.m_constraints[3];
    const KnmJointConstraint& fixed = joint.m_constraints[5];
    const float max = kKnmJointMaxImpulse;
    // The sign of the coordinate picks the side the impulse may act on: from 0 upwards it gives 0
    // to max, below 0 it gives -max to 0. The linear slop is 0.01, so 0.02 leaves 0.01. The
    // angular dead zone is 1e-4, so -0.3 leaves -0.2999. The fixed row has neither and may act
    // both ways.
    const struct {
        const char* what;
        const KnmJointConstraint* row;
        bool isAngular;
        float c;
        KnmJointRowTarget want;
    } cases[] = {
        {"at the target the impulse already pushes one way", &linear, false, 0.005f, {0, 1, 0, max}},
        {"past the slop", &linear, false, 0.02f, {0.01f, 1, 0, max}},
        {"below the target", &linear, false, -0.02f, {-0.01f, 1, -max, 0}},
        {"inside the dead zone", &angular, true, 0.00005f, {0, 1, 0, max}},
        {"past the dead zone", &angular, true, -0.3f, {-0.2999f, 1, -max, 0}},
        {"a fixed angular row holds its angle", &fixed, true, 0.3f, {0.3f, 1, -max, max}},
    };
    for (const auto& c : cases) {
        const KnmJointRowTarget t = c.isAngular ? knmPoseDriveAngularRowTarget(*c.row, c.c)
                                                : knmPoseDriveLinearRowTarget(*c.row, c.c);
        EXPECT_NEAR(t.m_error, c.want.m_error, 1e-6f) << c.what;
        EXPECT_EQ(t.m_weight, c.want.m_weight) << c.what;
        EXPECT_EQ(t.m_lowerBound, c.want.m_lowerBound) << c.what;
        EXPECT_EQ(t.m_upperBound, c.want.m_upperBound) << c.what;
    }
    EXPECT_EQ(joint.m_type, kKnmJointPoseDrive);
    // Row 4 is a limited row while row 5 is fixed, and the row rule depends on that lock: it is
    // why the same angular function gives one-sided bounds for one and two-sided bounds for the
    // other.
    EXPECT_EQ(joint.m_constraints[4].m_lock, kKnmJointLockLimit);
    EXPECT_EQ(fixed.m_lock, kKnmJointLockFix);
}

TEST(KnmPoseDriveJointTest, TargetSettersCheckTypeAndAxis) {
    const KnmRigidState a = StateAt(0, {0, 0, 0}), b = StateAt(1, {1, 0, 0});
    KnmJoint hinge = {}, drive = {};
    knmInitializeHingeJoint(&hinge, a, b, 0.8f, 0.2f, 0.0f, 0.0f);
    // Taken before the setters run, so that the byte comparison below shows a call refused for its
    // type writes nothing at all to the joint.
    const KnmJoint hingeBefore = hinge;
    const KnmQuat q = {knm::Set(0, 0, 2, 0)}; // not unit: stored as given
    EXPECT_EQ(knmSetPoseDriveJointLinearTarget(&hinge, 0, 1.0f, 0.3f, 0.5f), KNM_ERR_INVALID_TYPE);
    EXPECT_EQ(knmSetPoseDriveJointPositionTarget(&hinge, {1, 2, 3}, 0.3f, 0.5f), KNM_ERR_INVALID_TYPE);
    EXPECT_EQ(knmSetPoseDriveJointOrientationTarget(&hinge, q, 0.3f, 0.5f), KNM_ERR_INVALID_TYPE);
    EXPECT_EQ(std::memcmp(&hinge, &hingeBefore, sizeof(hinge)), 0);

    knmInitializePoseDriveJoint(&drive, a, b);
    // Axes are 0 to 2, the linear rows; 3 would land on the first angular row, so it is refused
    // with a different error from a wrong joint type.
    EXPECT_EQ(knmSetPoseDriveJointLinearTarget(&drive, 3, 1.0f, 0.3f, 0.5f), KNM_ERR_INVALID_VALUE);
    EXPECT_EQ(knmSetPoseDriveJointLinearTarget(&drive, 1, 0.25f, 0.3f, 0.5f), KNM_OK);
    // A target is stored as a range of zero width, with the lower and upper limit equal, in the
    // same fields other joints use for their limits.
    EXPECT_EQ(drive.m_constraints[1].m_lowerLimit, 0.25f);
    EXPECT_EQ(drive.m_constraints[1].m_upperLimit, 0.25f);
    // The last argument is kept in m_damping. For this joint it acts as the row's weight, and the
    // default is 1.
    EXPECT_EQ(drive.m_constraints[1].m_damping, 0.5f);
    EXPECT_EQ(knmSetPoseDriveJointPositionTarget(&drive, {1, 2, 3}, 0.4f, 0.6f), KNM_OK);
    EXPECT_EQ(drive.m_constraints[2].m_upperLimit, 3.0f);
    EXPECT_EQ(drive.m_constraints[0].m_bias, 0.4f);
    EXPECT_EQ(knmSetPoseDriveJointOrientationTarget(&drive, q, 0.1f, 0.7f), KNM_OK);
    // Compared as bytes because the quaternion must be stored unchanged, without being normalised.
    EXPECT_EQ(std::memcmp(&drive.m_targetOrientation, &q, sizeof(q)), 0);
    EXPECT_EQ(drive.m_constraints[4].m_damping, 0.7f);
    EXPECT_EQ(drive.m_constraints[5].m_damping, 1.0f); // row 5 keeps its own
}

TEST(KnmPoseDriveJointTest, AngularRightHandSideScalesByTheWeight) {
    // Against the default weight 1, weight 0.5 gives a quarter of the velocity term and half of
    // the bias term; the target frame is frame A turned by the target orientation.
    const float dt = 0.5f;
    // Returns the target of angular row 3 for a goal of 0.2 about X. With turn = 0.2 the error is
    // 0 and what remains comes from the spin; with spin = 0 what remains comes from the error.
    auto target = [&](float weight, float spin, float turn) {
        KnmRigidState a = StateAt(0, {0, 0, 0}), b = StateAt(1, {0, 0, 0}, Turn({1, 0, 0}, turn));
        b.m_angularVelocity = {spin, 0, 0};
        KnmJoint joint = {};
        knmInitializePoseDriveJoint(&joint, a, b);
        joint.m_anchorA = joint.m_anchorB = {knm::Set(0, 0, 0, 0)};
        joint.m_frameA = joint.m_frameB = KnmMatrix3_Identity();
        knmSetPoseDriveJointOrientationTarget(&joint, Turn({1, 0, 0}, 0.2f), 0.2f, weight);
        const KnmSolverBodyState ba = BodyOf(a, 1, 1), bb = BodyOf(b, 1, 1);
        knmSetupPoseDriveJoint(joint, a, b, ba, bb, dt);
        return joint.m_constraints[3].m_solverRow.m_target;
    };
    EXPECT_NEAR(target(0.5f, 1.0f, 0.2f), 0.25f * target(1.0f, 1.0f, 0.2f), 1e-6f);
    // Needed next to the ratio check, which two zeros would satisfy as well: 0 is a quarter of 0.
    EXPECT_NE(target(1.0f, 1.0f, 0.2f), 0.0f);
    // The body is 0.3 past its goal and at rest, so the bias term stands alone and scales with the
    // weight to the first power, not its square.
    EXPECT_NEAR(target(0.5f, 0.0f, 0.5f), 0.5f * target(1.0f, 0.0f, 0.5f), 1e-6f);
    EXPECT_NE(target(1.0f, 0.0f, 0.5f), 0.0f);
    EXPECT_EQ(target(1.0f, 0.0f, 0.2f), 0.0f); // on the target
}

TEST(KnmPoseDriveJointTest, ErrorsAgainstTheTarget) {
    const KnmRigidState a = StateAt(0, {0.02f, 0, 0}, kBase);
    const KnmRigidState b = StateAt(1, {0, 0, 0}, KnmQuat_Mul(Turn({0, 0, 1}, 0.4f), kBase));
    KnmJoint joint = {};
    KnmPoseDriveJointWorldParam world = {};
    // The first column has length 2, so the frame is replaced by the identity in world space. Seen
    // from body A, that is the transpose of A's rotation.
    world.m_frame = KnmMatrix3_FromColumns({2, 0, 0}, {0, 1, 0}, {0, 0, 1}); // not orthonormal: identity
    knmInitializePoseDriveJointFromWorld(&joint, a, b, world);
    const KnmMatrix3 restA = KnmMatrix3_Transpose(KnmMatrix3_FromQuat(kBase));
    for (int c = 0; c < 3; ++c) ExpectNear3(Col(joint.m_frameA, c), Col(restA, c), 1e-6f, "frame A = R(A)ᵀ");
    // Anchors at each centre and frames on the world axes at A's rest, so that B stands turned.
    joint.m_anchorA = joint.m_anchorB = {knm::Set(0, 0, 0, 0)};
    // B's frame uses A's rest rotation as well, not its own. B was turned by 0.4 on top of kBase,
    // so that turn is left over between the two frames as the error to measure.
    joint.m_frameA = joint.m_frameB = restA;
    float errors[6];
    knmCalcPoseDriveJointError(joint, a, b, errors);
    // A's anchor 0.02 ahead along X: 0.01 past the slop below the target; a swing of 0.4.
    const float want[6] = {-0.01f, 0, 0, 0, 0.3999f, 0};
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(errors[i], want[i], 1e-4f) << i;
    // The present relative turn as the target: nothing left.
    knmSetPoseDriveJointOrientationTarget(&joint, Turn({0, 0, 1}, 0.4f), 0.2f, 1.0f);
    // The linear target is the present offset, -0.02, with its sign: B lies behind A along X.
    knmSetPoseDriveJointLinearTarget(&joint, 0, -0.02f, 0.2f, 1.0f);
    knmCalcPoseDriveJointError(joint, a, b, errors);
    for (int i = 0; i < 6; ++i) EXPECT_NEAR(errors[i], 0.0f, 1e-4f) << i;
}

// ---- The distance limit joint ----

TEST(KnmDistanceLimitJointTest, InitialisersRefuseABadMaximum) {
    const KnmRigidState a = StateAt(0, {0, 0, 0}), b = StateAt(1, {2, 0, 0});
    // The bodies stand 2 apart, yet a maximum of 0 or 1.5 is accepted: the present distance plays
    // no part in the check, and the solver pulls them in later.
    for (const float max : {-1.0f, std::nanf(""), 0.0f, 1.5f}) {
        KnmJoint joint;
        std::memset(static_cast<void*>(&joint), 0x5A, sizeof(joint));
        // Written as >= so that NaN falls on the refused side with the negative value, since any
        // ordered comparison with NaN is false.
        const bool valid = max >= 0.0f;
        EXPECT_EQ(KnmInitJointDistanceLimitBase(&joint, a, b, 0.3f, max),
                  valid ? KNM_OK : KNM_ERR_OUT_OF_RANGE)
            << max;
        EXPECT_EQ(joint.m_type, kKnmJointDistanceLimit);
        EXPECT_EQ(joint.m_numConstraints, 6);
        EXPECT_EQ(joint.m_constraints[0].m_lock, kKnmJointLockLimit);
        EXPECT_EQ(joint.m_constraints[0].m_upperLimit, valid ? max : 0.0f);
        // Row 0 gets a symmetric range. For a maximum of 0 the lower limit may be -0.0, which
        // compares equal to 0.
        EXPECT_EQ(joint.m_constraints[0].m_lowerLimit, valid ? -max : 0.0f);
        for (int i = 1; i < 6; ++i) EXPECT_EQ(joint.m_constraints[i].m_lock, kKnmJointLockFree);
        // The damping goes to the linear rows across the line; the angular rows get 0, so this
        // joint does not slow the bodies' turning.
        EXPECT_EQ(joint.m_constraints[2].m_damping, 0.3f);
        EXPECT_EQ(joint.m_constraints[3].m_damping, 0.0f);
    }
    KnmJoint joint = {};
    KnmDistanceLimitJointWorldParam world = {};
    world.m_anchor.m_local = {1, 0, 0};
    // The third column has length 2. There is no axis to fall back on here as there is for the
    // swing-twist joint, so frame A becomes the identity.
    world.m_frame = KnmMatrix3_FromColumns({0, 1, 0}, {1, 0, 0}, {0, 0, 2}); // not orthonormal
    world.m_useFrame = 1;
    world.m_maxDistance = 1.0f;
    ASSERT_EQ(KnmInitializeDistanceLimitJointWorld(&joint, a, b, world), KNM_OK);
    ExpectNear3(Col(joint.m_frameA, 0), {1, 0, 0}, 0.0f, "the identity");
    ExpectNear3(KnmFloat3_Store(joint.m_anchorB.m), {-1, 0, 0}, 1e-6f, "anchor B");
    world.m_maxDistance = -0.5f;
    EXPECT_EQ(KnmInitializeDistanceLimitJointWorld(&joint, a, b, world), KNM_ERR_OUT_OF_RANGE);
}

TEST(KnmDistanceLimitJointTest, RowZeroFollowsTheSeparation) {
    // Row 0 points from B back to A, so the error is negative beyond the maximum: for 2 against 1
    // it is -(2 - 1 - 0.01) = -0.99. At 1.005 the error is 0 but the upper bound is already 0, so
    // the row can still hold the bodies and not push them apart.
    const struct {
        const char* what;
        KnmFloat3 positionB;
        KnmFloat3 direction; // row 0's
        float error;
        float upperBound;
    } cases[] = {
        {"re-aimed across frame X", {0, 2, 0}, {0, -1, 0}, -0.99f, 0.0f},
        {"frame X straight against the separation: half turn", {2, 0, 0}, {-1, 0, 0}, -0.99f, 0.0f},
        {"within the slop", {0, 0, 1.005f}, {0, 0, -1}, 0.0f, 0.0f},
        {"inside the maximum: free", {0.5f, 0, 0}, {-1, 0, 0}, 0.0f, kKnmJointMaxImpulse},
    };
    const float dt = 0.5f, k = 2.001f;
    for (const auto& c : cases) {
        const KnmRigidState a = StateAt(0, {0, 0, 0}), b = StateAt(1, c.positionB);
        KnmJoint joint = {};
        KnmDistanceLimitJointParam param = {};
        param.m_frameA = param.m_frameB = KnmMatrix3_Identity();
        param.m_maxDistance = 1.0f;
        ASSERT_EQ(KnmInitializeDistanceLimitJoint(&joint, a, b, param), KNM_OK);
        // Without inverse inertia the linear row's sum is 1 + 1, and with the added 0.001 that is
        // again k = 2.001.
        const KnmSolverBodyState ba = BodyOf(a, 1, 0), bb = BodyOf(b, 1, 0);
        KnmSetupJointDistanceLimit(joint, a, b, ba, bb, dt);
        const KnmSolverRow& r = joint.m_constraints[0].m_solverRow;
        ExpectNear3(r.m_direction, c.direction, 1e-6f, c.what);
        const float e = c.error, soft = std::fabs(e) / (std::fabs(e) + 0.05f);
        // For -0.99 the softening is 0.99 / 1.04 = 0.952, so the target is 0.952 * 0.2 * -0.99 /
        // 0.5 / 2.001 = -0.188. The 0.2 is the bias this joint has without being given one.
        EXPECT_NEAR(r.m_target, soft * 0.2f * e / dt / k, 1e-6f) << c.what;
        EXPECT_EQ(r.m_upperBound, c.upperBound) << c.what;
        // Damping 0: the rows across the line do nothing.
        for (int i : {1, 2}) {
            EXPECT_EQ(joint.m_constraints[i].m_solverRow.m_invEffectiveMass, 0.0f) << c.what;
            EXPECT_EQ(joint.m_constraints[i].m_solverRow.m_target, 0.0f) << c.what;
            // Re-aiming row 0 has to carry rows 1 and 2 with it, so that they stay perpendicular
            // to the line between the anchors.
            EXPECT_NEAR(KnmFloat3_Dot(joint.m_constraints[i].m_solverRow.m_direction, c.direction), 0.0f,
                        1e-6f);
        }
    }
}

TEST(KnmDistanceLimitJointTest, PositionPassOnRowZeroAlongTheSeparation) {
    // Frame A's X along world Y, the bodies 3 apart along X, at most 1: corrected along X to 1.01.
    const KnmRigidState a = StateAt(0, {0, 0, 0}), b = StateAt(1, {3, 0, 0});
    KnmJoint joint = {};
    KnmDistanceLimitJointParam param = {};
    param.m_frameA = param.m_frameB = KnmMatrix3_FromColumns({0, 1, 0}, {-1, 0, 0}, {0, 0, 1});
    param.m_maxDistance = 1.0f;
    KnmInitializeDistanceLimitJoint(&joint, a, b, param);
    for (KnmJointConstraint& row : joint.m_constraints) row.m_positionWeight = 1.0f;
    // For the position pass the solver body carries the position itself in m_linearVelocityChange,
    // which is why the results below are read from that field.
    KnmSolverBodyState pa = PositionBodyOf(a, 1, 0), pb = PositionBodyOf(b, 1, 0);
    KnmCorrectJointPositionDistanceLimit(joint, pa, pb);
    // The excess is 3 - 1 - 0.01 = 1.99, and each body takes half: A moves to 0.995 and B to 3 -
    // 0.995 = 2.005. The 0.001 from set-up is not in this pass; 1.99 / 2.001 would give 0.9945,
    // outside the tolerance.
    ExpectNear3(KnmFloat3_Store(pa.m_linearVelocityChange.m), {0.995f, 0, 0}, 1e-5f, "A");
    ExpectNear3(KnmFloat3_Store(pb.m_linearVelocityChange.m), {2.005f, 0, 0}, 1e-5f, "B");

    // Two bodies the row cannot move stay where they are.
    KnmSolverBodyState fa = PositionBodyOf(a, 0, 0), fb = PositionBodyOf(b, 0, 0);
    KnmCorrectJointPositionDistanceLimit(joint, fa, fb);
    ExpectNear3(KnmFloat3_Store(fb.m_linearVelocityChange.m), {3, 0, 0}, 0.0f, "fixed B");
}

TEST(KnmDistanceLimitJointTest, AHangingBoxStopsAtTheMaximum) {
    knm_fixtures::Scene scene(4);
    knm_fixtures::SerialContext serial;
    const uint32_t hook = scene.AddBox({0, 5, 0}, {0.1f, 0.1f, 0.1f}, 0.0f, kKnmMotionTypeFixed);
    // The box starts exactly at the anchor, so the separation is zero and gives no direction to
    // aim row 0 along. The joint has to cope with that in the first steps.
    const uint32_t box = scene.AddBox({0.3f, 4.8f, 0}, {0.1f, 0.1f, 0.1f}, 1.0f);
    KnmJoint joint = {};
    KnmDistanceLimitJointWorldParam world = {};
    world.m_anchor.m_local = {0.3f, 4.8f, 0}; // the box's centre: the rope hangs from there on the hook
    world.m_damping = 0.0f; // a damped free row takes its share of the relative velocity every iteration
    world.m_maxDistance = 1.0f;
    ASSERT_EQ(KnmInitializeDistanceLimitJointWorld(&joint, scene.State(hook), scene.State(box), world),
              KNM_OK);
    // Without a weight on row 0 the position pass skips it, and the rope would be held by the
    // velocity bias alone.
    joint.m_constraints[0].m_positionWeight = 0.5f;
    scene.AddJoint(hook, box, joint);
    for (int step = 0; step < 300; ++step) ASSERT_EQ(scene.Step(&serial.context, 1.0f / 60), KNM_OK);
    const KnmFloat3 p = scene.State(box).m_position.m_local;
    // The hook is fixed, so its anchor stays at this world point and the distance can be measured
    // against a constant.
    const float distance = KnmFloat3_Length(p - KnmFloat3{0.3f, 4.8f, 0});
    EXPECT_TRUE(std::isfinite(distance));
    EXPECT_GT(distance, 0.95f); // it fell to the end of its rope
    // The rest position may lie past the maximum by the slop of 0.01; the bound of 1.03 leaves a
    // little more for the solver's remaining error.
    EXPECT_LT(distance, 1.03f);
}

// ---- A small ragdoll through the pipeline ----

TEST(KnmJointTypesTest, ASmallRagdollSettlesWithoutNaN) {
    knm_fixtures::Scene scene(8);
    knm_fixtures::SerialContext serial;
    // Upper arm on a swing-twist joint, forearm on a hinge, hand on a swing-twist joint, starting
    // straight out sideways and falling under gravity.
    const uint32_t torso = knm_fixtures::BuildRagdollLimb(scene, 3, 0.45f, {0, 2.2f, 0}, 0.3f);
    // Fifteen simulated seconds, long enough for the swinging limb to come to rest before the
    // speed and error limits below are applied.
    for (int step = 0; step < 900; ++step) ASSERT_EQ(scene.Step(&serial.context, 1.0f / 60), KNM_OK);

    // The limb's bodies are numbered straight after the torso, so torso + 3 is the hand. The torso
    // itself is left out, since it is not expected to hang lower.
    for (uint32_t id = torso + 1; id < scene.NumBodies(); ++id) {
        const KnmRigidState& s = scene.State(id);
        for (float v :
             {s.m_position.m_local.x, s.m_position.m_local.y, s.m_linearVelocity.x, s.m_angularVelocity.z})
            ASSERT_TRUE(std::isfinite(v)) << id;
        EXPECT_LT(KnmFloat3_Length(s.m_linearVelocity), 0.1f) << id;
        EXPECT_LT(s.m_position.m_local.y, 2.19f) << id; // it hangs
    }
    EXPECT_LT(scene.State(torso + 3).m_position.m_local.y, 1.9f);
    // The error query has to match the joint's type, so the type is read from the joint and not
    // assumed from its place in the chain.
    for (uint32_t j = 0; j < 3; ++j) {
        const KnmJoint& joint = scene.Joint(j);
        const KnmRigidState &a = scene.State(joint.m_rigidBodyIdA), &b = scene.State(joint.m_rigidBodyIdB);
        float errors[6];
        if (joint.m_type == kKnmJointHinge) {
            knmCalcHingeJointError(joint, a, b, errors);
        } else {
            knmCalcSwingTwistJointError(joint, a, b, errors);
        }
        // The same bound serves linear and angular rows, twice the slop of 0.01. A NaN error fails
        // too, because the comparison is then false.
        for (int i = 0; i < 6; ++i) EXPECT_LT(std::fabs(errors[i]), 0.02f) << "joint " << j << " row " << i;
    }
}

} // namespace
