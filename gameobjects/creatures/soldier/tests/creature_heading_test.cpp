// Headings in turns: the snap on a reversal, the rate limit, the follower's bound, the turn
// window's boundaries and the camera-relative angle without a camera.
#include "gameobjects/creatures/soldier/creature_heading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// A direction in the creature's frame (identity world): degrees from straight ahead (−Z).
Vec4 Ahead(float degrees, float magnitude = 1.0f) {
    const float r = degrees * 3.14159265f / 180.0f;
    return Vec4_Set(-std::sin(r), 0.0f, -std::cos(r), magnitude);
}

CreatureHeadingFrame Frame(Vec4 input, float dt = 1.0f / 60.0f) {
    CreatureHeadingFrame f;
    f.moveInput = input;
    f.frameDelta = dt;
    return f;
}

TEST(CreatureHeading, WrapsAndTheCameraAngleWithoutACamera) {
    EXPECT_FLOAT_EQ(Heading_Wrap01(-0.25f), 0.75f);
    EXPECT_FLOAT_EQ(Heading_Wrap01(1.25f), 0.25f);
    EXPECT_FLOAT_EQ(Heading_WrapHalf(0.75f), -0.25f);
    EXPECT_FLOAT_EQ(Heading_WrapHalf(-0.75f), 0.25f);
    EXPECT_FLOAT_EQ(Heading_WrapHalf(0.5f), 0.5f);
    EXPECT_EQ(Heading_CameraRelativeAngle(Vec4_Set(1, 0, 0, 0), false, Vec4_Zero()), 0.5f);
    EXPECT_NEAR(Heading_CameraRelativeAngle(Vec4_Set(0, 0, -1, 0), true, Vec4_Set(0, 0, -1, 0)), 0.0f, 1e-6f);
}

TEST(CreatureHeading, AReversalAtSnapTimeZeroSnapsOtherwiseTheHeadingTurnsAtTwoTurnsASecond) {
    const CreatureHeadingTuning tuning;
    const Vec4 ahead = Vec4_Set(0.0f, 0.0f, -1.0f, 1.0f);
    const Vec4 behind = Vec4_Set(0.0f, 0.0f, 1.0f, 1.0f);
    CreatureHeading h;
    CreatureHeading_Update(&h, Frame(ahead), tuning);
    EXPECT_FLOAT_EQ(h.smoothed, 0.5f) << "straight ahead snaps on the first frame";
    h.timeSinceSnap = 0.0f;
    CreatureHeading_Update(&h, Frame(behind), tuning);
    EXPECT_EQ(h.smoothed, 0.0f) << "snapped at once";
    // Past the snap time a reversal turns by at most 2 × dt a frame.
    const float dt = 1.0f / 60.0f;
    CreatureHeading_Update(&h, Frame(ahead, dt), tuning);
    EXPECT_NEAR(Heading_WrapHalf(h.smoothed - 0.0f), 2.0f * dt, 1e-5f);
    // Input flag bit 1 lifts the limit.
    CreatureHeadingFrame free = Frame(ahead, dt);
    free.inputFlags = kHeadingInputNoRateLimit;
    CreatureHeading_Update(&h, free, tuning);
    EXPECT_NEAR(h.smoothed, 0.5f, 1e-5f);
}

TEST(CreatureHeading, TheFollowerNeverMovesMoreThanHalfATurnASecondTimesFiftyMilliseconds) {
    const CreatureHeadingTuning tuning;
    CreatureHeading h;
    CreatureHeading_Update(&h, Frame(Ahead(0)), tuning);
    float previous = h.follower;
    for (int i = 0; i < 40; ++i) {
        CreatureHeading_Update(&h, Frame(Ahead(90), 0.5f), tuning); // long frames
        EXPECT_LE(std::fabs(Heading_WrapHalf(h.follower - previous)), 0.5f * 0.05f + 1e-6f);
        EXPECT_LE(std::fabs(h.followerVelocity), 0.5f);
        previous = h.follower;
    }
}

TEST(CreatureHeading, ADirectionOnAWindowBoundaryIsInside) {
    // The window's ends are the angles of the two directions themselves.
    const auto angle = [](Vec4 d) { return std::acos(std::clamp(-Vec4_GetZ(d), -1.0f, 1.0f)) * 57.2957795f; };
    CreatureHeadingTuning tuning;
    tuning.enterLower = angle(Ahead(150.0f));
    tuning.enterUpper = angle(Ahead(170.0f));
    const CreatureHeading h;
    const CreatureHeadingFrame f = Frame(Vec4_Zero());
    // a is negated when x ≥ 0: a creature-left direction (x < 0) gives a positive angle.
    EXPECT_EQ(CreatureHeading_TurnWindowTest(h, tuning, f, Ahead(150.0f), 0.0f), 1.0f);
    EXPECT_EQ(CreatureHeading_TurnWindowTest(h, tuning, f, Ahead(170.0f), 0.0f), 1.0f);
    EXPECT_EQ(CreatureHeading_TurnWindowTest(h, tuning, f, Ahead(149.0f), 0.0f), 0.0f);
    EXPECT_EQ(CreatureHeading_TurnWindowTest(h, tuning, f, Ahead(-160.0f), 0.0f), 0.0f) << "the other side";
    // Once in, the stay window holds it (hysteresis).
    tuning.stayLower = 120.0f;
    tuning.stayUpper = 180.0f;
    EXPECT_EQ(CreatureHeading_TurnWindowTest(h, tuning, f, Ahead(130.0f), 1.0f), 1.0f);
    EXPECT_EQ(CreatureHeading_TurnWindowTest(h, tuning, f, Ahead(130.0f), 0.0f), 0.0f);
}

TEST(CreatureHeading, TheLocalMoveInputScalesByTheMagnitude) {
    CreatureHeading h;
    CreatureHeading_Update(&h, Frame(Vec4_Set(1.0f, 0.0f, 0.0f, 0.5f)), CreatureHeadingTuning{});
    float x = 0, z = 0, l = 0;
    CreatureHeading_LocalMoveInput(h, Vec4_Set(1.0f, 0.0f, 0.0f, 0.5f), &x, &z, &l);
    EXPECT_FLOAT_EQ(x, 0.5f);
    EXPECT_FLOAT_EQ(z, 0.0f);
    EXPECT_FLOAT_EQ(l, 1.0f);
    CreatureHeading_LocalMoveInput(h, Vec4_Zero(), &x, &z, &l);
    EXPECT_EQ(x, 0.0f);
    EXPECT_EQ(l, 0.0f);
}

TEST(CreatureHeading, InFreeMovementTheControllersFacingFramesTheInputAlwaysSmoothed) {
    CreatureHeadingTuning tuning;
    tuning.headingSmoothing = 0.5f; // d = 0.5 at one 60 Hz step
    CreatureHeadingFrame camera = Frame(Vec4_Set(1.0f, 0.0f, 0.0f, 1.0f));
    camera.hasCamera = true;
    CreatureHeading outside;
    outside.timeSinceSnap = 1.0f; // past the body heading's snap
    outside.cameraTurnDriver = 0.7f;
    CreatureHeading_Update(&outside, camera, tuning);
    EXPECT_EQ(outside.cameraMode, 0);
    EXPECT_EQ(outside.smoothedCamera, outside.cameraTarget)
        << "the first frames after input take it directly";
    EXPECT_EQ(outside.cameraTurnDriver, 0.0f);

    // Input and view turned a quarter turn together: the facing -X replaces the camera's -Z.
    CreatureHeadingFrame free = Frame(Vec4_Set(0.0f, 0.0f, -1.0f, 1.0f));
    free.hasCamera = true;
    free.freeMovement = true;
    free.freeMovementFacing = Vec4_Set(-1.0f, 0.0f, 0.0f, 0.0f);
    CreatureHeading inside;
    inside.timeSinceSnap = 1.0f;
    inside.cameraTurnDriver = 0.7f;
    CreatureHeading_Update(&inside, free, tuning);
    ASSERT_GT(std::fabs(Heading_WrapHalf(outside.cameraTarget)), 0.2f);
    EXPECT_NEAR(inside.cameraTarget, outside.cameraTarget, 1e-5f);
    EXPECT_EQ(inside.cameraMode, 1);
    EXPECT_NEAR(inside.smoothedCamera, Heading_Wrap01(0.5f * Heading_WrapHalf(inside.cameraTarget)), 1e-5f)
        << "half way from 0, no snap";
    EXPECT_EQ(inside.snapCounter, 0);
    EXPECT_EQ(inside.cameraTurnDriver, 0.7f);
}

} // namespace
