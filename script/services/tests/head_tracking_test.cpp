// Head tracking: the definition's frames and limits, the clamp with its yaw excess and side
// memory, blending in and out, frame-rate independent smoothing, and a step turning the joint.
#include "script/services/head_tracking.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;

// Builds a level unit direction with w = 0. Yaw 0 looks along -z and a positive yaw turns toward
// -x, so AtYaw(90) is (-1, 0, 0).
Vec4 AtYaw(float degrees) { // yaw = -atan2(x, -z)
    const float a = degrees * kPi / 180.0f;
    return Vec4_Set(-std::sin(a), 0.0f, -std::cos(a), 0.0f);
}
// Undoes AtYaw for angles between -180 and 180. The length cancels out in the atan2 and y is not
// read, so it also gives the yaw of a pitched direction.
float YawDegrees(Vec4 d) {
    return -std::atan2(Vec4_GetX(d), -Vec4_GetZ(d)) * 180.0f / kPi;
}

// Both limits are full ranges in degrees, so the tests compare against half of them: 60 for yaw
// and 30 for pitch.
HeadTrackDefinition Definition() {
    HeadTrackDefinition d{};
    d.yawLimit = 120.0f; // 60 degrees each side
    d.pitchLimit = 60.0f;
    d.baseWeight = 1.0f;
    d.delayWithoutTarget = 0.5f;
    d.delayBeyondLimit = 0.25f;
    d.fadeInTime = 0.5f;
    d.fadeOutTime = 0.5f;
    d.damping = 0.2f;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) d.baseFrame[i] = d.lookOffsetFrame[i] = identity[i];
    return d;
}

TEST(HeadTracking, InitHalvesTheLimitsAndMendsTheFrames) {
    HeadTrackDefinition d = Definition();
    for (float& v : d.lookOffsetFrame) v = 0.0f; // degenerate: identity
    d.baseFrame[0] = 2.0f;                       // scaled: re-orthonormalised
    HeadTrackState s;
    HeadTrack_Init(&s, &d);
    EXPECT_NEAR(s.yawLimit, 60.0f * kPi / 180.0f, 1e-5f);
    EXPECT_NEAR(s.pitchLimit, 30.0f * kPi / 180.0f, 1e-5f);
    EXPECT_EQ(Vec4_GetX(s.lookOffsetFrame.r[0]), 1.0f);
    EXPECT_EQ(Vec4_GetZ(s.lookOffsetFrame.r[2]), 1.0f);
    EXPECT_NEAR(Vec4_GetX(s.baseFrame.r[0]), 1.0f, 1e-6f);
    // A new state looks straight ahead along -z, which is yaw 0 here, and its weight of 0 means
    // that it has no influence until a blend raises it.
    EXPECT_EQ(Vec4_GetZ(s.lastDirection), -1.0f);
    EXPECT_EQ(s.multiplier, 1.0f);
    EXPECT_EQ(s.weight, 0.0f);
}

// The excess is the angle past the half limit divided by the full range: 105 degrees gives (105 -
// 60) / 120 = 0.375. Side 1 stands for a positive yaw that was clamped and side 2 for a negative
// one. With side 2 remembered, 170 degrees is read as 170 - 360 = -190, so it clamps to -60
// instead of jumping across to +60.
TEST(HeadTracking, TheClampScalesBeyondTheLimitAndRemembersTheSide) {
    HeadTrackDefinition d = Definition();
    HeadTrackState s;
    HeadTrack_Init(&s, &d);
    struct Case {
        const char* what;
        uint32_t side;
        float yaw, clamped, excess;
        uint32_t sideAfter;
    } cases[] = {
        {"inside", 0, 30.0f, 30.0f, 0.0f, 0},
        {"beyond on the left", 0, 105.0f, 60.0f, 0.375f, 1},
        {"beyond on the right", 0, -150.0f, -60.0f, 0.75f, 2},
        // Coming round from the right, a yaw past 150 degrees is still on the right.
        {"wrapped with side memory", 2, 170.0f, -60.0f, (190.0f - 60.0f) / 120.0f, 2},
        {"no memory: the short side", 0, 170.0f, 60.0f, (170.0f - 60.0f) / 120.0f, 1},
    };
    for (const Case& c : cases) {
        // The clamp both reads and writes the side, so each case has to set its own starting
        // value.
        s.side = c.side;
        float yawExcess, pitchExcess;
        const Vec4 out = HeadTrack_ClampDirection(&s, AtYaw(c.yaw), &yawExcess, &pitchExcess);
        EXPECT_NEAR(YawDegrees(out), c.clamped, 1e-3f) << c.what;
        EXPECT_NEAR(yawExcess, c.excess, 1e-4f) << c.what;
        EXPECT_EQ(pitchExcess, 0.0f) << c.what;
        EXPECT_EQ(s.side, c.sideAfter) << c.what;
    }
    // The joint clamp scales both angles by the tighter one.
    s.side = 0;
    s.jointClamp = 1;
    const float p = 60.0f * kPi / 180.0f;
    // A unit direction pitched up 60 degrees with a yaw of 0.5 radians. The pitch is twice its
    // limit of 30 while the yaw, about 28.6 degrees, is inside its own. The pitch's factor of 0.5
    // still applies to both, which leaves 30 degrees up and 0.25 radians, about 14.3 degrees, of
    // yaw.
    const Vec4 up = Vec4_Set(-std::cos(p) * std::sin(0.5f), std::sin(p), -std::cos(p) * std::cos(0.5f), 0.0f);
    float ye, pe;
    const Vec4 both = HeadTrack_ClampDirection(&s, up, &ye, &pe);
    EXPECT_NEAR(std::asin(Vec4_GetY(both)), p * 0.5f, 1e-4f);
    EXPECT_NEAR(YawDegrees(both), 0.5f * 0.5f * 180.0f / kPi, 1e-3f);
}

TEST(HeadTracking, BlendsFollowTheRequestTheHoldAndTheFades) {
    HeadTrackDefinition d = Definition();
    HeadTrackState s;
    HeadTrack_Init(&s, &d);
    s.weightRequest = 0.8f;
    // The weight moves by dt / fade time = 0.25 / 0.5 = 0.5 in a call, so it stops short of the
    // requested 0.8.
    HeadTrack_BlendIn(&s, 0.25f);
    EXPECT_FLOAT_EQ(s.weight, 0.5f);
    EXPECT_EQ(s.weightRequest, 0.0f) << "read and reset";
    HeadTrack_BlendIn(&s, 0.25f); // no request this frame: fades toward 0
    EXPECT_FLOAT_EQ(s.weight, 0.0f);

    s.weight = 1.0f;
    s.holdTimer = 1.0f;
    // While the hold lasts the blend-out still blends in toward the request, so a request of 1
    // keeps the weight at 1 for the first call. The weight starts to fall on the second call, by
    // 0.25 / 0.5 = 0.5, and the third brings it to 0 and reports the end.
    s.weightRequest = 1.0f;
    EXPECT_FALSE(HeadTrack_BlendOut(&s, 0.5f, 0.25f)) << "held: still blending in";
    EXPECT_FLOAT_EQ(s.holdTimer, 0.5f);
    EXPECT_FALSE(HeadTrack_BlendOut(&s, 0.5f, 0.25f));
    EXPECT_FLOAT_EQ(s.weight, 0.5f);
    EXPECT_TRUE(HeadTrack_BlendOut(&s, 0.5f, 0.25f));
    s.weight = 1.0f;
    s.fadeOutTime = 0.0f;
    EXPECT_TRUE(HeadTrack_BlendOut(&s, 0.0f, 0.01f)) << "no fade-out time: at once";
}

// The damping is the share of the way covered in 1/60 s. At 0.3 a step leaves 0.7 of the angle, so
// 1/30 s leaves 0.7 x 0.7 = 0.49 whether it is taken as one step or two, and 40 degrees becomes
// 20.4.
TEST(HeadTracking, SmoothingHoldsAtZeroSnapsAtOneAndIgnoresTheFrameRate) {
    const Vec4 from = AtYaw(0.0f), to = AtYaw(40.0f);
    EXPECT_NEAR(YawDegrees(HeadTrack_Smooth(from, to, 0.0f, 1.0f / 60.0f)), 0.0f, 1e-4f);
    EXPECT_NEAR(YawDegrees(HeadTrack_Smooth(from, to, 1.0f, 1.0f / 60.0f)), 40.0f, 1e-4f);
    const Vec4 once = HeadTrack_Smooth(from, to, 0.3f, 1.0f / 30.0f);
    Vec4 twice = from;
    for (int i = 0; i < 2; ++i) twice = HeadTrack_Smooth(twice, to, 0.3f, 1.0f / 60.0f);
    EXPECT_NEAR(YawDegrees(once), YawDegrees(twice), 1e-3f);
    EXPECT_NEAR(YawDegrees(once), 40.0f * (1.0f - 0.49f), 1e-3f);
}

class HeadTrackStep : public testing::Test {
protected:
    void SetUp() override {
        HeadTrackDefinition d = Definition();
        d.damping = 1.0f; // snap, so one step shows the look
        d.fadeInTime = 0.0f;
        HeadTrack_Init(&s, &d);
        frame.dt = 1.0f / 60.0f;
        // With an identity parent the joint's local and world frames agree, so the tests can read
        // the look straight from the local matrix.
        frame.parentWorld = Mat44_Identity();
        frame.jointLocal = Mat44_Identity();
        frame.jointLocal.r[3] = Vec4_Set(0, 1.7f, 0, 1);
        frame.hasTarget = true;
    }
    HeadTrackState s;
    HeadTrackFrame frame{};
};

TEST_F(HeadTrackStep, TheJointLooksAtATargetWithinItsLimits) {
    // The target is placed 4 units from the joint's own position, not from the origin, so the
    // direction to it has exactly the chosen yaw and no pitch.
    frame.targetPoint = Vec4_Add(Vec4_Set(0, 1.7f, 0, 1), Vec4_Scale(AtYaw(45.0f), 4.0f));
    s.weightRequest = 1.0f;
    Mat44 local;
    ASSERT_TRUE(HeadTrack_Step(&s, frame, &local));
    // The joint looks along its negative z axis, so the third row is negated before its yaw is
    // taken.
    EXPECT_NEAR(YawDegrees(Vec4_Scale(local.r[2], -1.0f)), 45.0f, 1e-3f);
    EXPECT_EQ(Vec4_GetY(local.r[3]), 1.7f) << "the animated position stays";
    EXPECT_EQ(s.holdTimer, 1.0f);
}

TEST_F(HeadTrackStep, HalfTheRangeBeyondTheLimitStartsTheBlendOut) {
    // Limit 60: an excess of 0.5 lies at 60 + 0.5 x 120 = 120 degrees.
    for (const float yaw : {115.0f, 125.0f}) {
        // Both yaws share one state, and the step past the limit lowers the hold timer, so weight,
        // timer and request are set again each time. The excess is 55 / 120 = 0.46 at 115 degrees
        // and 65 / 120 = 0.54 at 125.
        s.weight = 1.0f;
        s.holdTimer = 1.0f;
        s.weightRequest = 1.0f;
        frame.targetPoint = Vec4_Add(Vec4_Set(0, 1.7f, 0, 1), Vec4_Scale(AtYaw(yaw), 4.0f));
        Mat44 local;
        HeadTrack_Step(&s, frame, &local);
        if (yaw < 120.0f)
            EXPECT_EQ(s.holdTimer, 1.0f) << yaw;
        else
            EXPECT_LT(s.holdTimer, 1.0f) << yaw;
    }
}

// The request must survive a step of no time, because a blend would read and reset it and the next
// real step would then fade toward 0.
TEST_F(HeadTrackStep, NothingMovesWhileTheTimeStepIsZero) {
    frame.dt = 0.0f;
    s.weightRequest = 1.0f;
    Mat44 local;
    EXPECT_FALSE(HeadTrack_Step(&s, frame, &local));
    EXPECT_EQ(s.weight, 0.0f);
    EXPECT_EQ(s.weightRequest, 1.0f);
}

} // namespace
