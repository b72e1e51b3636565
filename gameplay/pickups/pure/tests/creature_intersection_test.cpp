// The intersection's touching, closing and strafe-stop answers, the heading wrap, the
// adjustment's duration floor and the root-motion prediction with its exclusions.
#include "core/text/string_hash.h"
#include "gameplay/pickups/pure/creature_intersection.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Places a creature on the plane y = 0. Each one gets the same two direction vectors, +x and -z,
// and an empty list of running moves, so tests vary only position, radius and velocity unless they
// fill in moves.
IntersectionCreature At(float x, float z, float radius, Vec4 velocity = Vec4_Zero()) {
    return {Vec4_Set(x, 0, z, 1), velocity, Vec4_UnitX(), Vec4_Set(0, 0, -1, 0), radius, nullptr, 0};
}

TEST(CreatureIntersection, TouchingClosingStrafeStopAndStandingStill) {
    const IntersectionCreature a = At(0, 0, 0.3f);
    // The distance of 0.5 lies below the summed radii of 0.6 and also below the tolerance of 1.
    // Time 0 means the contact exists already, while -1 further down means that none is expected.
    EXPECT_EQ(DetectCreatureIntersection(a, At(0.5f, 0, 0.3f), 1.0f).time, 0.0f) << "0.5 m apart touch";
    // Identical centres leave a vector of zero length, which has no direction to normalise; the
    // answer must still be 0.
    EXPECT_EQ(DetectCreatureIntersection(a, At(0, 0, 0.0f), 1.0f).time, 0.0f) << "coincident";

    const IntersectionCreature standing = At(0, 0, 0.5f);
    IntersectionCreature walker = At(0, -10, 0.5f, Vec4_Set(0, 0, 2, 0));
    // The walker closes 10 units at speed 2 and counts as arrived at the tolerance of 1: (10 - 1)
    // / 2 = 4.5.
    EXPECT_FLOAT_EQ(DetectCreatureIntersection(standing, walker, 1.0f).time, 4.5f);
    // The stopping move is second, behind an unrelated one, so it is found only if the whole list
    // is searched. Position and velocity stay as in the 4.5 case, which leaves the move as the
    // sole reason for -1.
    const uint64_t moves[] = {StringHash64NoCase("Idle"), StringHash64NoCase("OV_Strafe_Walk_Stop")};
    walker.runningMoves = moves;
    walker.runningMoveCount = 2;
    EXPECT_EQ(DetectCreatureIntersection(standing, walker, 1.0f).time, -1.0f);

    EXPECT_EQ(DetectCreatureIntersection(standing, At(0, -10, 0.5f), 1.0f).time, -1.0f) << "both still";
    // From z = -10 a velocity along -z widens the gap, so the tolerance is never reached.
    EXPECT_EQ(DetectCreatureIntersection(standing, At(0, -10, 0.5f, Vec4_Set(0, 0, -2, 0)), 1.0f).time, -1.0f)
        << "walking away";
}

// Lengths come from a once-refined reciprocal square root: the times hold to about 1e-6 relative,
// which the bare hardware estimate (about 4e-4) does not.
TEST(CreatureIntersection, TimesHoldToTheRefinedPrecision) {
    // Each expected time is (distance - tolerance) / closing speed. The first is (10 - 2) / 2.5 =
    // 3.2. The second has distance 7 * sqrt(2) and speed sqrt(2). In the third both creatures move
    // towards each other, giving (10 - 1) / (2 + 1) = 3.
    const struct {
        IntersectionCreature creature, target;
        float tolerance, time;
    } cases[] = {
        {At(0, 0, 0.5f), At(6, 8, 0.5f, Vec4_Set(-1.5f, 0, -2, 0)), 2.0f, 3.2f},
        {At(0, 0, 0.5f), At(7, 7, 0.5f, Vec4_Set(-1, 0, -1, 0)), 0.5f, 7.0f - 0.5f / std::sqrt(2.0f)},
        {At(0, 0, 0.5f, Vec4_Set(0, 0, -2, 0)), At(0, -10, 0.5f, Vec4_Set(0, 0, 1, 0)), 1.0f, 3.0f},
    };
    // The permitted error scales with the time: for 3.2 it is 6.4e-6, whereas a relative error of
    // 4e-4 would be off by about 1.3e-3.
    for (const auto& c : cases)
        EXPECT_NEAR(DetectCreatureIntersection(c.creature, c.target, c.tolerance).time, c.time,
                    2e-6f * std::fabs(c.time))
            << c.time;
}

TEST(CreatureIntersection, SideCodesNowAndSoon) {
    const IntersectionCreature a = At(0, 0, 0.3f);
    // The vector from the target to the creature: a target behind-left gives right and in front.
    const IntersectionResult r = DetectCreatureIntersection(a, At(-5, 5, 0.3f, Vec4_Set(10, 0, 0, 0)), 0.0f);
    // The vector is (5, 0, -5), to the right along +x and in front along -z, which is code 1.
    // After 1.5 s the target stands at x = 10 and the vector is (-10, 0, -5), left and in front,
    // code 0.
    EXPECT_EQ(r.sideNow, 1);
    EXPECT_EQ(r.sideSoon, 0) << "1.5 s on it has passed to the right: the vector turns left";
    // Left and behind is 3, so the low bit alone does not mean right; the codes cannot be read as
    // two independent flags.
    EXPECT_EQ(CreatureSide_Code(Vec4_Set(-1, 0, 1, 0), Vec4_UnitX(), Vec4_Set(0, 0, -1, 0)), 3);
}

TEST(TraversalAdjustment, HeadingWrapsIntoHalfOpenRangeAndDurationHasAFloor) {
    // Straight back gives -pi and not +pi, which fixes the closed end of the range. Turning
    // towards +x is negative.
    const struct {
        Vec4 direction;
        float heading;
    } cases[] = {{Vec4_Set(0, 0, -1, 0), 0.0f},
                 {Vec4_Set(1, 0, 0, 0), -1.5707964f},
                 {Vec4_Set(0, 0, 1, 0), -3.1415927f}};
    for (const auto& c : cases) {
        // A fresh zeroed adjustment for each case shows that mode, blend and frame number were
        // written by this very call.
        LocomotionAdjustment adjustment{};
        Traversal_FaceDirection(&adjustment, c.direction, 77);
        EXPECT_FLOAT_EQ(adjustment.desiredHeading, c.heading);
        EXPECT_EQ(adjustment.headingMode, 2);
        EXPECT_EQ(adjustment.frameNumber, 77u);
        EXPECT_FLOAT_EQ(adjustment.headingBlend, 0.15f);
    }
    LocomotionAdjustment adjustment{};
    // A duration of zero must not divide by zero. The result 10 from an offset of 0.001 shows a
    // floor of 0.0001 s.
    Traversal_SetAdjustment(&adjustment, Vec4_Set(0.001f, 0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(Vec4_GetX(adjustment.velocity), 10.0f);
}

TEST(TraversalAdjustment, RootMotionPredictsTheEndPointAndSkipsDrivenBlends) {
    // The unrelated channel comes first and holds 9s, so taking the first channel instead of
    // looking it up by name would spoil the end point.
    const RootMotionChannel clipChannels[] = {
        {StringHash64NoCase("Other"), Vec4_Set(9, 9, 9, 0)},
        {StringHash64NoCase("DeltaTranslation"), Vec4_Set(0, 0, -2, 0)}};
    RootMotionNode clip{kRootMotionClipPlayer, 0, 0.5f, 0.8f, clipChannels, 2, nullptr, 0};
    RootMotionNode drivenClip = clip;
    const RootMotionNode* drivenChildren[] = {&drivenClip};
    // Wraps a copy of the clip in a blend whose id, 77, is on the exclusion list, so that its
    // motion has to be left out. The nodes point at each other's locals, which must all live until
    // the calls below are done.
    RootMotionNode driven{kRootMotionBlend, 77, 1.0f, 0.0f, nullptr, 0, drivenChildren, 1};
    const RootMotionNode* children[] = {&clip, &driven};
    RootMotionNode root{kRootMotionBlend, 1, 1.0f, 0.0f, nullptr, 0, children, 2};
    const RootMotionExclusions excluded{77, 78};

    float remaining = 0.0f;
    Vec4 end = Vec4_Zero();
    // Facing +x: the clip's 2 m forward (-z in its frame) ends at x = 4 from x = 0... its average
    // is the whole 2 m (weight 0.5 / 0.5).
    const Vec4 offset = Traversal_ComputeAdjustment(Vec4_Set(5, 0, 0, 1), Vec4_Set(1, 0, 0, 0),
                                                    Vec4_Set(0, 0, 0, 1), &root, excluded, &remaining, &end);
    // The start is x = 0 and the clip moves 2, so it ends at 2 and 5 - 2 = 3 is left to correct.
    // The remaining 0.4 equals the clip's 0.5 times its 0.8.
    EXPECT_NEAR(Vec4_GetX(end), 2.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetX(offset), 3.0f, 1e-5f);
    EXPECT_FLOAT_EQ(remaining, 0.4f);

    // With no node tree there is no predicted motion: the whole gap 5 - 1 = 4 is the offset and
    // the time is 0.5. The end point is not asked for, so its pointer is null.
    const Vec4 plain =
        Traversal_ComputeAdjustment(Vec4_Set(5, 0, 0, 1), Vec4_Set(1, 0, 0, 0), Vec4_Set(1, 0, 0, 1), nullptr,
                                    excluded, &remaining, nullptr);
    EXPECT_FLOAT_EQ(Vec4_GetX(plain), 4.0f);
    EXPECT_FLOAT_EQ(remaining, 0.5f);
}

} // namespace
