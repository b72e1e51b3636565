/*
 * Checks the motion state's free functions one at a time against worked numbers, from the request
 * header's reset and the collision layer mask to surface classification, air states and the
 * velocity of a step. The fixture gives each test default parameters and a pose at (1, 2, 3); a
 * test then changes a few fields, passes in the time step itself where one is needed, and reads
 * the result. Inside a test those fields stay as set, so later steps build on earlier ones and
 * their order matters.
 */
#include "gameplay/movement/motion_state.h"

#include "framework/schema/schema.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

class MotionStateTest : public testing::Test {
protected:
    void SetUp() override {
        dc::InstallSchema();
        MotionParams_DefaultRuntime(&frame.params);
        // The place matters later: the move target at (3, 2, 3) lies 2 units along x from here,
        // which gives the move-to-point speeds.
        MotionState_SetPose(&frame, Vec4_Set(1, 2, 3, 1), 0.0f);
    }
    MotionState frame;
    MotionRequestHeader header;
    LocomotionRates rates;
};

TEST_F(MotionStateTest, HeaderResetClearsRequestsAndKeepsTheFlagRule) {
    header.mode = kMotionModeMoveToPoint | kMotionModeSide;
    header.modeRequest = 2;
    header.flags = kMotionFlagVerticalOnly | kMotionFlagKeepVerticalAnim;
    header.value = 3;
    header.pushTimeLeft = 1.0f;
    header.parentJoint = 4;
    header.impulseTime = 0.2f;
    MotionRequestHeader_Reset(&header);
    EXPECT_EQ(header.mode, 0);
    EXPECT_EQ(header.modeRequest, 0);
    // Reset is more than zeroing. The flags set above name neither of these two bits, so the reset
    // itself puts them in, and the joint's empty value is -1, not 0.
    EXPECT_EQ(header.flags, kMotionFlagEnabled | kMotionFlagRegistered);
    EXPECT_EQ(header.value, 9u);
    EXPECT_EQ(header.pushTimeLeft, 0.0f);
    EXPECT_EQ(header.impulseTime, 0.0f);
    EXPECT_EQ(header.parentJoint, -1);
}

TEST_F(MotionStateTest, LayerMaskAndItsWriteRule) {
    const struct {
        int off; // collidesWith index switched off, -1 none
        // With nothing off the sum is 28 + 2 + 32 + 2048 + 65536 = 0x1083E. Index 3 owns 12 of the
        // 28 and index 4 the other 16; indices 2, 1, 5 and 6 own 2, 32, 2048 and 65536.
        uint32_t mask;
    } cases[] = {{-1, 28 + 2 + 32 + 2048 + 65536}, {3, 16 + 2 + 32 + 2048 + 65536},
                 {4, 12 + 2 + 32 + 2048 + 65536},  {2, 28 + 32 + 2048 + 65536},
                 {1, 28 + 2 + 2048 + 65536},       {5, 28 + 2 + 32 + 65536},
                 {6, 28 + 2 + 32 + 2048}};
    for (const auto& c : cases) {
        MotionRuntimeParams p = frame.params;
        if (c.off >= 0) p.collidesWith[c.off] = false;
        EXPECT_EQ(MotionLayers_Mask(p), c.mask) << c.off;
    }
    uint32_t filter = 0x80000001u | 0x10u;
    // The definition owns 0x2 and 0x10 (and 0x40000, outside 0x1083E: not written).
    EXPECT_TRUE(MotionLayers_Apply(&filter, 0x2u | 0x10u | 0x40000u, 0, 0x2u | 0x40000u));
    // The filter began as 0x80000011. The owned bits 0x2 and 0x10 are rewritten to the wanted 0x2,
    // while 0x80000001 lies outside the definition's bits and has to survive.
    EXPECT_EQ(filter, 0x80000001u | 0x2u);
    EXPECT_FALSE(MotionLayers_Apply(&filter, 0x2u | 0x10u, 0, 0x2u)) << "unchanged: not written";
    // The wanted 0x10 differs from what the filter holds, so this false comes from the shape's
    // 0x100 and not from an unchanged value.
    EXPECT_FALSE(MotionLayers_Apply(&filter, 0x2u | 0x10u, 0x100u, 0x10u))
        << "a 0x300 shape keeps its filter";
    EXPECT_EQ(filter, 0x80000001u | 0x2u);
}

TEST_F(MotionStateTest, ShapeChannelsBlendOverBlendTime) {
    ShapeChannelSet set;
    MotionRuntimeParams p = frame.params;
    p.shapeOffset[2] = 0.3f;
    Vec4 offset = ShapeChannelSet_Update(&set, p, 0.05f);
    EXPECT_EQ(set.channels[0].Value(), 0.85f) << "the first frame starts at the targets";
    EXPECT_NEAR(Vec4_GetZ(offset), 0.3f, 1e-6f);
    p.environmentRadius = 0.6f;
    // The blend from 0.85 to 0.6 is linear over 0.3 s: three steps of 0.05 reach the middle, 0.85
    // - 0.125 = 0.725. Four more make 0.35 s, past the end, and the value stops at the target.
    for (int i = 0; i < 3; ++i) ShapeChannelSet_Update(&set, p, 0.05f);
    EXPECT_NEAR(set.channels[0].Value(), 0.725f, 1e-6f);
    for (int i = 0; i < 4; ++i) ShapeChannelSet_Update(&set, p, 0.05f);
    EXPECT_NEAR(set.channels[0].Value(), 0.6f, 1e-6f);
    // A target changed half way starts from the value reached.
    p.environmentRadius = 1.0f;
    ShapeChannelSet_Update(&set, p, 0.15f);
    // Half of the way from 0.6 to 1.0 is 0.8. The zero time step changes the target without moving
    // the value, so from shows where the new blend begins.
    p.environmentRadius = 0.0f;
    ShapeChannelSet_Update(&set, p, 0.0f);
    EXPECT_NEAR(set.channels[0].from, 0.8f, 1e-6f);
}

TEST_F(MotionStateTest, SurfaceBitsAndTheContactLimit) {
    MotionGroundRecord ground;
    ground.valid = 1;
    ground.normal = Vec4_Set(0, std::cos(30.0f * 0.017453292f), std::sin(30.0f * 0.017453292f), 0);
    EXPECT_FALSE(MotionSurface_Classify(ground, nullptr, 0, false).flat) << "0.866 is not flat";
    // The flat limit on the normal's y lies between cos 30° = 0.866 and cos 20° = 0.940.
    ground.normal = Vec4_Set(0, std::cos(20.0f * 0.017453292f), std::sin(20.0f * 0.017453292f), 0);
    EXPECT_TRUE(MotionSurface_Classify(ground, nullptr, 0, false).flat);
    ground.surfaceFlags = kMotionSurfaceNotFlat;
    EXPECT_FALSE(MotionSurface_Classify(ground, nullptr, 0, false).flat);

    MotionContact many[12];
    for (int i = 0; i < 12; ++i) {
        many[i].normal = Vec4_UnitY();
        // The body holds the index, so the copy's order can be read back: ten are taken and the
        // last one has body 9.
        many[i].body = static_cast<uint64_t>(i);
    }
    many[11].normal = Vec4_UnitX();
    MotionContact taken[kMotionMaxContacts];
    const int32_t n = MotionContacts_Take(taken, many, 12);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(taken[9].body, 9u);
    EXPECT_FALSE(MotionSurface_Classify(ground, taken, n, false).steep) << "the steep twelfth was not taken";
    // Classify has no limit of ten itself: given all twelve it sees the sideways normal. The cut
    // happens in MotionContacts_Take.
    EXPECT_TRUE(MotionSurface_Classify(ground, many, 12, false).steep);
    taken[3].flags = 1;
    EXPECT_TRUE(MotionSurface_Classify(ground, taken, n, false).touching);
}

TEST_F(MotionStateTest, AJumpGoesThroughTheAirStates) {
    MotionAirState s;
    MotionAirInput in;
    in.dt = 1.0f / 30.0f;
    in.sticks = true;
    in.gravity = -9.81f;
    in.relativeUp = 4.0f;
    MotionAirState_Update(&s, in);
    // Two steps of 1/30 s make 0.067 s, still under 0.08; the third makes 0.1 s and ends the
    // grace.
    MotionAirState_Update(&s, in);
    EXPECT_EQ(s.creature, kCreatureLocoGrounded) << "within the 0.08 s grace";
    MotionAirState_Update(&s, in);
    EXPECT_EQ(s.creature, kCreatureLocoAirborne);
    EXPECT_EQ(s.record, kMotionAirAirborne);
    in.relativeUp = -0.5f;
    MotionAirState_Update(&s, in);
    EXPECT_EQ(s.creature, kCreatureLocoFalling);
    EXPECT_EQ(s.record, kMotionAirFalling);
    EXPECT_EQ(s.previous, kCreatureLocoAirborne);
    EXPECT_EQ(s.beforePrevious, kCreatureLocoGrounded);
    in.grounded = in.flat = in.landed = true;
    MotionAirState_Update(&s, in);
    EXPECT_EQ(s.creature, kCreatureLocoLanded);
    EXPECT_EQ(s.record, kMotionAirGrounded);
    // Off is set from outside the update. The record follows it although the input still says
    // grounded and landed.
    s.creature = kCreatureLocoOff;
    MotionAirState_Update(&s, in);
    EXPECT_EQ(s.record, kMotionAirOff);
    s.creature = kCreatureLocoGrounded;
    MotionAirState_Update(&s, in);
    EXPECT_EQ(s.record, kMotionAirFalling) << "off ends through falling";
}

TEST_F(MotionStateTest, FreeVelocityImpulseGravityAndGroundStick) {
    // At rest, no translation sources: gravity alone.
    FreeVelocityResult r = MotionState_ComputeFreeVelocity(frame, header, rates, 0.1f);
    EXPECT_NEAR(Vec4_GetY(r.world), -0.981f, 1e-5f);
    // Stuck to the ground within 0.15: no gravity.
    frame.groundValid = true;
    frame.groundDistance = 0.1f;
    r = MotionState_ComputeFreeVelocity(frame, header, rates, 0.1f);
    EXPECT_EQ(Vec4_GetY(r.world), 0.0f);
    // An impulse of 0.05 s at dt 0.1 adds half of it.
    header.impulseVelocity = Vec4_Set(0, 4, 0, 0);
    header.impulseTime = 0.05f;
    // Ground and gravity are taken out so that the impulse alone is left in y: 4 × 0.05 / 0.1 = 2.
    frame.groundValid = false;
    frame.params.gravity = 0.0f;
    r = MotionState_ComputeFreeVelocity(frame, header, rates, 0.1f);
    EXPECT_NEAR(Vec4_GetY(r.world), 2.0f, 1e-5f);
    EXPECT_NEAR(Vec4_GetY(r.impulse), 2.0f, 1e-5f);
    // Ground stick on 30° takes the leaving part; a slope past 70° does not stick.
    const float slopes[] = {30.0f, 75.0f};
    for (float deg : slopes) {
        frame.groundValid = true;
        // The impulse is still in the header and gives 2 upwards. On 30° its part along the
        // normal, 2 × 0.866 = 1.73, is removed; at 75° it stays, 2 × 0.259 = 0.518, just over the
        // 0.5 tested.
        frame.groundDistance = 0.5f;
        frame.groundNormal = Vec4_Set(0, std::cos(deg * 0.017453292f), std::sin(deg * 0.017453292f), 0);
        r = MotionState_ComputeFreeVelocity(frame, header, rates, 0.1f);
        const float away = Motion_Dot3(r.world, frame.groundNormal);
        if (deg < 70.0f) {
            EXPECT_NEAR(away, 0.0f, 1e-5f) << deg;
        } else {
            EXPECT_GT(away, 0.5f) << deg;
        }
    }
}

TEST_F(MotionStateTest, PadDriveAcceleratesAtItsRateAndMoveToPointGoesStraight) {
    frame.params.translationFromPad = 1.0f;
    frame.params.gravity = 0.0f;
    frame.grounded = true;
    frame.pad = Vec4_Set(0, 0, -1, 1); // full stick forward
    FreeVelocityResult r = MotionState_ComputeFreeVelocity(frame, header, rates, 0.1f);
    EXPECT_NEAR(Vec4_GetZ(r.world), -2.5f, 1e-5f) << "acceleration 25 × 0.1";
    frame.grounded = false; // in the air the change is also limited per 1/60 s
    frame.params.acceleration = 100.0f;
    r = MotionState_ComputeFreeVelocity(frame, header, rates, 0.1f);
    // 100 × 0.1 would give 10; the air limit scales that change down by its factor for the step.
    EXPECT_NEAR(Vec4_GetZ(r.world), -10.0f * Locomotion_AirLimitFactor(0.1f), 1e-4f);

    header.mode = kMotionModeMoveToPoint;
    header.moveTarget = Vec4_Set(3, 2, 3, 1);
    header.moveTimeLeft = 0.5f;
    // 2 units in 0.5 s give 4. With no time left the step itself is the divisor, 2 / 0.1 = 20, so
    // a zero time does not divide by zero.
    r = MotionState_ComputeFreeVelocity(frame, header, rates, 0.1f);
    EXPECT_NEAR(Vec4_GetX(r.world), 4.0f, 1e-5f);
    header.moveTimeLeft = 0.0f; // never faster than one frame
    r = MotionState_ComputeFreeVelocity(frame, header, rates, 0.1f);
    EXPECT_NEAR(Vec4_GetX(r.world), 20.0f, 1e-4f);
}

TEST_F(MotionStateTest, FloatHeightHoldsTheCreatureUp) {
    frame.params.floatHeight = 2.0f;
    frame.groundValid = true;
    frame.groundDistance = 1.0f;
    // Below the float height and above its minimum (−100): the velocity stands.
    Vec4 v = Motion_ApplyFloatHeight(frame, Vec4_Set(0, -1, 0, 0), 0.1f);
    EXPECT_EQ(Vec4_GetY(v), -1.0f);
    frame.groundDistance = 3.0f; // above: pulled down at most FloatHeightMaxSpeed
    // Being 1 unit too high would take a speed of 10 to close in 0.1 s; the default limit holds it
    // at 2.
    v = Motion_ApplyFloatHeight(frame, Vec4_Zero(), 0.1f);
    EXPECT_EQ(Vec4_GetY(v), -2.0f);
    frame.params.floatHeightMin = 1.5f;
    frame.groundDistance = 1.0f;
    // 0.5 short of the minimum, closed over 0.5 s, gives 1, which is under that limit.
    v = Motion_ApplyFloatHeight(frame, Vec4_Zero(), 0.5f);
    EXPECT_EQ(Vec4_GetY(v), 1.0f) << "lifted back to the minimum";
    // Nothing under the creature: unchanged, but the combat-float exception stops a fall.
    frame.groundValid = false;
    v = Motion_ApplyFloatHeight(frame, Vec4_Set(0, -3, 0, 0), 0.1f);
    EXPECT_EQ(Vec4_GetY(v), -3.0f);
    frame.combatFloat = true;
    v = Motion_ApplyFloatHeight(frame, Vec4_Set(0, -3, 0, 0), 0.1f);
    EXPECT_EQ(Vec4_GetY(v), 0.0f);
}

} // namespace
