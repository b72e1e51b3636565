/*
 * Checks the building blocks of the character sweep one at a time, on hand-made contacts and
 * velocities instead of a physics world. Default parameters are turned into controller settings
 * first, and the calls that depend on limits read those. Contacts are merged into a contact plane,
 * and that plane then goes to the wedge check; the wall response takes a plane normal directly and
 * changes the velocity in place. The remaining tests cover climbing, probing for ground and
 * stepping down. Expected values are worked out by hand from the radius of 0.85 and the skin of
 * 0.005.
 */
#include "gameplay/movement/character_sweep.h"

#include "framework/schema/schema.h"
#include "gameplay/movement/locomotion.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Holds default parameters and the settings derived from them. The settings do not follow later
// changes to `params`: a test that edits a parameter must call ControllerSettings_Init again.
class CharacterSweepTest : public testing::Test {
protected:
    void SetUp() override {
        dc::InstallSchema();
        MotionParams_DefaultRuntime(&params);
        ControllerSettings_Init(&settings, params, params.environmentRadius, 0.0f);
    }
    // Normalises the normal, so callers may pass a direction of any length except zero. Fields
    // other than point, normal and body keep their defaults.
    static SolveWorldContact Contact(Vec4 point, Vec4 normal, uint64_t body) {
        SolveWorldContact c;
        c.point = point;
        c.normal = Motion_Normalize3(normal);
        c.body = body;
        return c;
    }
    MotionRuntimeParams params;
    ControllerSettings settings;
};

TEST_F(CharacterSweepTest, SettingsFromTheParameters) {
    EXPECT_EQ(settings.sphereRadius, 0.85f);
    EXPECT_EQ(settings.stepHeight, 0.4f);
    EXPECT_EQ(settings.smallStep, 0.15f);
    // 0.34202 is the cosine of 70° and 2.74748 its tangent; the cosine limit is held 0.001 lower,
    // so a slope of exactly 70° does not fall on the boundary.
    EXPECT_NEAR(settings.slopeCosLimit, 0.34202015f - 0.001f, 1e-6f);
    EXPECT_NEAR(settings.slopeTangent, 2.7474775f, 1e-4f);
    EXPECT_EQ(settings.wallStickCos, 1.0f) << "an unset wall-stick angle never sticks";
    params.stickToWallAngle = 30.0f;
    params.highestWalkableStep = 2.0f;
    // The radius passed here is 0.5, so the requested step of 2.0 is cut to 0.5. The stick angle
    // of 30° becomes its cosine, 0.866.
    ControllerSettings_Init(&settings, params, 0.5f, 0.1f);
    EXPECT_NEAR(settings.wallStickCos, 0.8660254f, 1e-6f);
    EXPECT_EQ(settings.stepHeight, 0.5f) << "a step never higher than the radius";
}

TEST_F(CharacterSweepTest, ContactsAreRecordedOnceAndTwentyAtMost) {
    SolveWorldContactList list;
    EXPECT_TRUE(SolveWorldContact_Append(&list, Contact(Vec4_Set(1, 0, 0, 1), Vec4_UnitY(), 5)));
    // A duplicate still returns true although nothing is added: the contact counts as recorded,
    // and only a full list refuses.
    EXPECT_TRUE(SolveWorldContact_Append(&list, Contact(Vec4_Set(1.005f, 0, 0, 1), Vec4_UnitY(), 5)));
    EXPECT_EQ(list.count, 1) << "the same body within 0.01";
    EXPECT_TRUE(SolveWorldContact_Append(&list, Contact(Vec4_Set(1.005f, 0, 0, 1), Vec4_UnitY(), 6)));
    EXPECT_EQ(list.count, 2) << "another body";
    // These points lie 1 apart, so none merge. Two entries are already held, 18 more fit, and the
    // last 12 are counted as refused.
    for (int i = 0; i < 30; ++i)
        SolveWorldContact_Append(&list, Contact(Vec4_Set(0, 0, float(i), 1), Vec4_UnitY(), 7));
    EXPECT_EQ(list.count, kSolveWorldContacts);
    EXPECT_EQ(list.refused, 12u);
}

TEST_F(CharacterSweepTest, BlendOfTwoContactsAtTheGoldenWeight) {
    // The weight is the first value's share of the sum: 0.3 / (0.3 + 0.05) = 0.857.
    EXPECT_NEAR(ContactPlane_BlendWeight(0.3f, 0.05f), 0.85714287f, 1e-6f);
    // Distance values 0.3 and 0.05 about the centre: the contact plane blends toward the first.
    const Vec4 q = Vec4_Set(0, 1, 0, 1);
    const SolveWorldContact contacts[] = {Contact(Vec4_Set(0.555f, 1, 0, 1), Vec4_Set(-1, 0, 0, 0), 1),
                                          Contact(Vec4_Set(0, 1, -0.805f, 1), Vec4_Set(0, 0, 1, 0), 2)};
    ContactPlane plane;
    CharacterMove_ContactPlane(&plane, contacts[0].point, contacts[0].normal, contacts, 2, 0.85f, q);
    ASSERT_EQ(plane.count, 2);
    // Each distance is radius plus skin less the gap from centre to contact: 0.855 − 0.555 = 0.3
    // and 0.855 − 0.805 = 0.05.
    EXPECT_NEAR(plane.distance[0], 0.3f, 1e-6f);
    EXPECT_NEAR(plane.distance[1], 0.05f, 1e-6f);
    const float w = 0.85714287f;
    const float len = std::sqrt(w * w + (1 - w) * (1 - w));
    // The two wall normals are summed with weights 0.857 and 0.143 and normalised again, giving
    // about (−0.986, 0, 0.164). The depth is the first distance projected on that normal, 0.986 ·
    // 0.3 = 0.296.
    EXPECT_NEAR(Vec4_GetX(plane.normal), -w / len, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(plane.normal), (1 - w) / len, 1e-5f);
    EXPECT_NEAR(plane.depth, w / len * 0.3f, 1e-5f);
    EXPECT_EQ(plane.crease, 0);
}

TEST_F(CharacterSweepTest, ABoxEdgeUnderTheCentreGivesACrease) {
    // Box top at y 0 for z ≤ 0, edge along x; the centre 0.04 beyond the edge, 0.5 up.
    const Vec4 q = Vec4_Set(0, 0.5f, 0.04f, 1);
    // Both contacts have the same body and the same upward normal, and their points span the edge.
    // The crease replaces that normal with the direction from the edge to the centre, here about
    // (0, 0.997, 0.080).
    const SolveWorldContact contacts[] = {Contact(Vec4_Set(-0.3f, 0, 0, 1), Vec4_UnitY(), 1),
                                          Contact(Vec4_Set(0.3f, 0, 0, 1), Vec4_UnitY(), 1)};
    ContactPlane plane;
    CharacterMove_ContactPlane(&plane, contacts[0].point, Vec4_UnitY(), contacts, 2, 0.85f, q);
    EXPECT_EQ(plane.crease, 1);
    const Vec4 expected = Motion_Normalize3(Vec4_Set(0, 0.5f, 0.04f, 0));
    EXPECT_NEAR(Vec4_GetY(plane.normal), Vec4_GetY(expected), 1e-6f);
    EXPECT_NEAR(Vec4_GetZ(plane.normal), Vec4_GetZ(expected), 1e-6f) << "from the edge toward the centre";
    // 0.06 beyond: no crease; one contact only: the hit's own plane.
    CharacterMove_ContactPlane(&plane, contacts[0].point, Vec4_UnitY(), contacts, 2, 0.85f,
                               Vec4_Set(0, 0.5f, 0.06f, 1));
    EXPECT_EQ(plane.crease, 0);
    // The count of 1 leaves the second array entry out. The depth is 0.85 − 0.8 = 0.05, without
    // the skin that the per-contact distances include.
    CharacterMove_ContactPlane(&plane, Vec4_Set(0, 0, 0, 1), Vec4_UnitY(), contacts, 1, 0.85f,
                               Vec4_Set(0, 0.8f, 0, 1));
    EXPECT_EQ(plane.count, 1);
    EXPECT_EQ(Vec4_GetY(plane.normal), 1.0f);
    EXPECT_NEAR(plane.depth, 0.05f, 1e-6f);
}

TEST_F(CharacterSweepTest, AFlatWallStopsOrSlidesByTheWallStickAngle) {
    params.stickToWallAngle = 30.0f;
    ControllerSettings_Init(&settings, params, 0.85f, 0.0f);
    WallResponseInput in;
    in.planeNormal = Vec4_Set(0, 0, 1, 0); // wall in front (−Z motion)
    in.ledge.groundBelow = true;
    SlideAccumulator acc;
    bool wall = false;
    // Straight in: only the vertical part stays; with stick-to-ground nothing.
    Vec4 r = Vec4_Set(0, -0.5f, -4, 0);
    // The velocity is both input and output, so it is set again before each call. Straight in, the
    // angle to the wall is within 30° and the creature sticks.
    Vec4 n = CharacterMove_WallResponse(in, settings, &acc, &r, &wall);
    EXPECT_TRUE(wall);
    EXPECT_EQ(Vec4_GetZ(n), 1.0f);
    EXPECT_EQ(Vec4_GetZ(r), 0.0f);
    EXPECT_EQ(Vec4_GetY(r), -0.5f);
    in.stickToGround = true;
    r = Vec4_Set(0, -0.5f, -4, 0);
    CharacterMove_WallResponse(in, settings, &acc, &r, &wall);
    EXPECT_EQ(Motion_Length3(r), 0.0f);
    // At 45° the stick angle 30° does not hold: the velocity stands, the slide removes the part
    // into the wall.
    in.stickToGround = false;
    r = Vec4_Set(3, 0, -3, 0);
    n = CharacterMove_WallResponse(in, settings, &acc, &r, &wall);
    // The flag was true after the first call and is not reset here, so the response itself must
    // clear it. The cosine of 45° is 0.707, below the 0.866 needed to stick.
    EXPECT_FALSE(wall);
    // The dot product is −3; subtracting −3 times the normal cancels the −Z part and leaves (3, 0,
    // 0).
    const float into = Motion_Dot3(n, r);
    const Vec4 slid = Vec4_Sub(r, Vec4_Scale(n, into));
    EXPECT_EQ(Vec4_GetX(slid), 3.0f);
    EXPECT_EQ(Vec4_GetZ(slid), 0.0f);
    // The skin: 0.005 beyond the plane depth along the wall normal, pushed back against the motion.
    const Vec4 offset = CharacterMove_ScaleAlongPlane(
        n, in.planeNormal, Motion_Normalize3(Vec4_Set(0, 0, -1, 0)), 0.005f, true, false);
    EXPECT_NEAR(Vec4_GetZ(offset), 0.005f, 1e-7f);
}

TEST_F(CharacterSweepTest, LedgePushOffAnEdgeWithoutGround) {
    WallResponseInput in;
    in.planeNormal = Motion_Normalize3(Vec4_Set(0, 1, 1, 0)); // a rounded edge behind the centre
    // Only the horizontal part of this offset, 0.2, enters the push.
    in.toHit = Vec4_Set(0, -0.5f, -0.2f, 0);
    in.ledge.groundBelow = false;
    SlideAccumulator acc;
    bool wall = false;
    Vec4 r = Vec4_Set(0, -1, 0, 0);
    const Vec4 n = CharacterMove_WallResponse(in, settings, &acc, &r, &wall);
    // The edge normal tilts up by 45°, but the response flattens it to the horizontal, so the push
    // has no upward part.
    EXPECT_NEAR(Vec4_GetZ(n), 1.0f, 1e-6f);
    // δ = 0.2, w = 2.5 · (1 − 0.2/0.85)²
    const float want = 2.5f * (1.0f - 0.2f / 0.85f) * (1.0f - 0.2f / 0.85f);
    EXPECT_NEAR(Vec4_GetZ(r), want, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(acc.ledgePush), want, 1e-5f);
    EXPECT_NEAR(Vec4_GetZ(acc.wallNormal), 1.0f, 1e-6f);
}

TEST_F(CharacterSweepTest, TwoSteepWallsAtNinetyDegreesWedge) {
    const Vec4 q = Vec4_Set(0, 1, 0, 1);
    const SolveWorldContact contacts[] = {Contact(Vec4_Set(0.70710677f, 1, 0, 1), Vec4_Set(-1, 0, 0, 0), 1),
                                          Contact(Vec4_Set(0, 1, -0.70710677f, 1), Vec4_Set(0, 0, 1, 0), 2)};
    ContactPlane plane;
    CharacterMove_ContactPlane(&plane, contacts[0].point, contacts[0].normal, contacts, 2, 0.85f, q);
    ASSERT_EQ(plane.count, 2);
    WedgeScratch scratch;
    WedgeInput in;
    in.velocity = Vec4_Set(2, 0, -2, 0); // into both
    EXPECT_TRUE(CharacterMove_IsWedged(&scratch, plane, settings, in));
    // This velocity runs parallel to the second wall, its dot product with that normal being 0,
    // and a wedge needs motion into both.
    in.velocity = Vec4_Set(2, 0, 0, 0); // into one only
    EXPECT_FALSE(CharacterMove_IsWedged(&scratch, plane, settings, in));

    // Sub-stepped: the first contact is stored, the second (1.0 away, 90° apart) wedges.
    in.subStepping = true;
    in.velocity = Vec4_Set(2, 0, -2, 0);
    in.slideNormal = contacts[0].normal;
    in.hit = contacts[0].point;
    in.centre = q;
    EXPECT_FALSE(CharacterMove_IsWedged(&scratch, plane, settings, in));
    in.slideNormal = contacts[1].normal;
    in.hit = contacts[1].point;
    EXPECT_TRUE(CharacterMove_IsWedged(&scratch, plane, settings, in));
    // The normals are still 90° apart, but the hit is only 0.207 from the stored one, so the
    // distance alone rules the wedge out.
    in.hit = Vec4_Set(0.5f, 1, 0, 1); // close to the stored hit: no wedge, stored stays
    EXPECT_FALSE(CharacterMove_IsWedged(&scratch, plane, settings, in));
    EXPECT_EQ(Vec4_GetX(scratch.normal), -1.0f);
}

TEST_F(CharacterSweepTest, StepUpDisplacementGuardsItsDenominators) {
    const Vec4 z = Vec4_Set(0, 0.85f, 0, 0);
    // A kerb edge ahead and below the centre: the climb follows b̂ within the step height.
    const Vec4 centre = Vec4_Set(0, 0.85f, 0, 1);
    const Vec4 hit = Vec4_Set(0, 0.3f, -0.6f, 1);
    const Vec4 k = Vec4_Set(0, 0, -1, 0);
    Vec4 d = CharacterMove_StepUpDisplacement(hit, centre, z, Vec4_Set(0, 0, 1, 0), 0.1f, 0.4f, k, 4.0f,
                                              Vec4_Set(0, 0, -4, 0), Vec4_Zero());
    EXPECT_NEAR(Vec4_GetY(d), 0.4f, 1e-5f) << "b̂ is straight up: the step height limits, no division by zero";
    // A division by a zero horizontal part of b̂ would show up here as an infinity or NaN.
    EXPECT_TRUE(std::isfinite(Vec4_GetX(d)) && std::isfinite(Vec4_GetZ(d)));
    // b̂ horizontal (b̂.y = 0): only the travel term limits.
    d = CharacterMove_StepUpDisplacement(Vec4_Set(0, 0, -0.6f, 1), centre, z, Vec4_UnitY(), 0.1f, 0.4f, k,
                                         4.0f, Vec4_Set(0, 0, -4, 0), Vec4_Zero());
    EXPECT_NEAR(Vec4_GetZ(d), -0.4f, 1e-5f);
    EXPECT_EQ(Vec4_GetY(d), 0.0f);
}

} // namespace

namespace {

TEST_F(CharacterSweepTest, GroundProbeReachByGroundedState) {
    // The cast starts ρ above the feet: it reaches `length − ρ` below them.
    const struct {
        bool grounded;
        float above;
        bool found;
    } cases[] = {{true, 0.3f, true}, {true, 0.5f, false}, {false, 0.3f, false}, {false, 0.1f, true}};
    for (const auto& c : cases) {
        // Uses the same four cases as the ground test in the physics world, so a change to the
        // reach has to hold in both. With the radius of 0.85, the grounded length lies between
        // 1.15 and 1.35, the airborne one between 0.95 and 1.15.
        const float length = CharacterMove_GroundProbeLength(settings, c.grounded, Vec4_Zero());
        EXPECT_EQ(length - settings.sphereRadius >= c.above, c.found) << c.grounded << " " << c.above;
    }
    // A length of zero or less means that no probe is to be cast, so callers must test for it.
    EXPECT_LE(CharacterMove_GroundProbeLength(settings, true, Vec4_Set(0, -2, 0, 0)), 0.0f)
        << "rising fast: no cast";
    GroundProbeResult r;
    r.valid = 1;
    // Any non-null address will do; it only shows that the reset clears the pointer.
    r.client = &r;
    GroundProbeResult_Reset(&r, 0.7f);
    EXPECT_EQ(r.valid, 0);
    EXPECT_EQ(r.client, nullptr);
    EXPECT_EQ(r.height, 0.7f);
    // The point stays a position, with w 1, even when no ground was found.
    EXPECT_EQ(Vec4_GetW(r.point), 1.0f);
}

TEST_F(CharacterSweepTest, StepDownIsGradualOrLimitedByTheTravel) {
    // The gradual step is the rate times τ, 0.15/30 = 0.005, and its sign is opposite to the
    // height, so it moves toward the ground from either side.
    EXPECT_NEAR(CharacterMove_StepDownDistance(0.2f, 1.0f / 30.0f, 0.15f, Vec4_Zero(), 0, 0), -0.005f, 1e-7f);
    EXPECT_NEAR(CharacterMove_StepDownDistance(-0.2f, 1.0f / 30.0f, 0.15f, Vec4_Zero(), 0, 0), 0.005f, 1e-7f);
    // Not gradual: at rest the limit is τ; a travel of 8 in the move raises it to |l_xz|/4.
    EXPECT_NEAR(CharacterMove_StepDownDistance(0.2f, 0.1f, -1.0f, Vec4_Zero(), 0, 0), -0.1f, 1e-7f);
    // The limit is now 8/4 = 2, more than the height, so the drop is the whole 0.2 and no further.
    EXPECT_NEAR(CharacterMove_StepDownDistance(0.2f, 0.1f, -1.0f, Vec4_Set(8, 0, 0, 0), 0, 0), -0.2f, 1e-7f);
    EXPECT_NEAR(CharacterMove_StepDownDistance(0.2f, 0.1f, -1.0f, Vec4_Zero(), 1.0f, 0.0f), -0.2f, 1e-7f)
        << "moving up relative to the ground: the whole drop";
    EXPECT_TRUE(std::isfinite(CharacterMove_StepDownDistance(0.2f, 0.0f, -1.0f, Vec4_Set(1, 0, 0, 0), 0, 0)))
        << "τ 0 does not divide by zero";
}

} // namespace
