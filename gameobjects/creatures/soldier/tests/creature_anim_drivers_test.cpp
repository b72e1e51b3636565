// The animation driver slots: frame-rate independent smoothing, the folded heading driver, the
// move-as-asked value, the camera's absence, the pad drivers, the stick direction's rate limit,
// the turn zones and the pass's order (partner copies, creatures without frame time).
#include "gameobjects/creatures/soldier/creature_anim_drivers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// What one creature brings to a driver update. Tests that run several cases build a fresh one for
// each, so that smoothed values, timers and pose flags don't carry over from the case before.
struct Creature {
    AnimDriverSlots slots;
    SoldierDriverPose pose;
    AnimDriverTuning tuning;
    AnimDriverFrame frame;
};

TEST(AnimDrivers, ScalarWritesAndSmoothingAtSeveralFrameRates) {
    AnimDriverSlots slots;
    AnimDriver_SetScalar(&slots, 144, 2.5f);
    EXPECT_EQ(slots.slot[144].kind, kAnimDriverScalar);
    EXPECT_FLOAT_EQ(slots.slot[144].second, 2.5f);
    // The third argument is the part of the gap closed in a sixtieth of a second: 1 lands on the
    // target at once, 0 keeps the old value.
    EXPECT_FLOAT_EQ(AnimDriver_Smooth(3.0f, 7.0f, 1.0f, 1.0f / 60.0f), 7.0f);
    EXPECT_FLOAT_EQ(AnimDriver_Smooth(3.0f, 7.0f, 0.0f, 1.0f / 60.0f), 3.0f);
    // One second at 30, 60 and 144 Hz closes the same part of the gap.
    const struct {
        int hz;
    } rates[] = {{30}, {60}, {144}};
    float after[3];
    for (int i = 0; i < 3; ++i) {
        float value = 0.0f;
        for (int step = 0; step < rates[i].hz; ++step) value = AnimDriver_Smooth(value, 1.0f, 0.1f, 1.0f / rates[i].hz);
        after[i] = value;
    }
    // At 0.1 a sixtieth of a second leaves 0.9 of the gap, so one second leaves 0.9^60, about
    // 0.0018, and the value reaches about 0.9982. A 30 Hz step has to leave 0.9^2 = 0.81 to arrive
    // at the same place.
    const float expected = 1.0f - std::pow(0.9f, 60.0f);
    for (float value : after) EXPECT_NEAR(value, expected, 1e-4f);
}

TEST(AnimDrivers, FoldedHeadingIsZeroAheadAndBehindAndOneToTheSides) {
    const struct {
        // h0 is the sideways part of the heading and h1 the part along the creature's facing.
        // Straight ahead and straight behind both fold to 0, and the side keeps its sign.
        float h0, h1, expected;
    } cases[] = {{0.0f, 1.0f, 0.0f}, {0.0f, -1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, -1.0f}};
    for (const auto& c : cases) {
        Creature k;
        k.frame.heading[0] = c.h0;
        k.frame.heading[1] = c.h1;
        SoldierAnimDrivers_Update(&k.slots, &k.pose, k.tuning, k.frame);
        EXPECT_NEAR(AnimDriver_Get(k.slots, 0), c.expected, 1e-5f) << c.h0 << "," << c.h1;
    }
}

TEST(AnimDrivers, MovingAsAskedGivesOneHalfOnEveryAxis) {
    Creature k;
    // The velocity is exactly what was asked for: direction -1 on z times speed 3 gives -3, and
    // the other axes are 0 on both sides. No difference reads as 0.5, the middle of the drivers'
    // range.
    k.frame.velocity[2] = -3.0f;
    k.frame.moveDirection[2] = -1.0f;
    k.frame.moveDirection[3] = 3.0f;
    k.frame.moveSpeed = 3.0f;
    SoldierAnimDrivers_Update(&k.slots, &k.pose, k.tuning, k.frame);
    for (int driver : {26, 27, 28}) {
        EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, driver), 0.5f) << driver;
        EXPECT_FLOAT_EQ(k.slots.slot[driver].second, 1.0f);
    }
    EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 48), 3.0f);
    EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 65), 3.0f);
}

TEST(AnimDrivers, TheCameraDrivesTheViewYawAndTheLookVector) {
    Creature k;
    k.pose.lookVector[0] = 0.25f;
    SoldierAnimDrivers_Update(&k.slots, &k.pose, k.tuning, k.frame);
    EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 23), 0.0f);
    EXPECT_FLOAT_EQ(k.pose.lookVector[0], 0.25f); // not refreshed
    // Kind 0 is a slot that hasn't been written, so without a camera the look vector's driver is
    // left out altogether, while driver 23 is still written as 0.
    EXPECT_EQ(k.slots.slot[24].kind, 0u);

    k.frame.hasCamera = true;
    k.frame.cameraView[0] = 1.0f; // to the creature's +X side
    k.frame.cameraView[2] = 0.0f;
    SoldierAnimDrivers_Update(&k.slots, &k.pose, k.tuning, k.frame);
    EXPECT_NEAR(AnimDriver_Get(k.slots, 23), 90.0f, 1e-3f);
    EXPECT_EQ(k.slots.slot[24].kind, kAnimDriverVector);
    // The slot is filled before the pose's look vector is refreshed, so the driver trails the
    // camera by one update: it shows 0.25 while the pose already holds 1.
    EXPECT_FLOAT_EQ(k.slots.slot[24].value[0], 0.25f); // the value from before the refresh
    EXPECT_FLOAT_EQ(k.pose.lookVector[0], 1.0f);
}

TEST(AnimDrivers, PadDriversForEveryCreature) {
    const struct {
        // The two bytes are at opposite ends in each case. Drivers 124 and 125 cover -1 to 1,
        // drivers 127 and 128 cover 0 to 1.
        uint8_t p22, p23;
        float d124, d125, d127, d128;
    } cases[] = {{0, 255, -1.0f, -1.0f, 0.0f, 1.0f}, {255, 0, 1.0f, 1.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        Creature k;
        k.frame.pad22 = c.p22;
        k.frame.pad23 = c.p23;
        SoldierAnimDrivers_Update(&k.slots, &k.pose, k.tuning, k.frame);
        EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 124), c.d124);
        EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 125), c.d125);
        EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 127), c.d127);
        EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 128), c.d128);
        EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 79), c.d124); // a[31] = 1
        EXPECT_FLOAT_EQ(AnimDriver_Get(k.slots, 81), c.d125);
    }
}

TEST(AnimDrivers, StickDirectionIsRateLimitedWhileTheBlendTimerRuns) {
    for (bool blending : {false, true}) {
        Creature k;
        k.frame.velocity[0] = 2.0f; // moving to the creature's +X side: 90 degrees
        k.slots.blendTimer = blending ? 0.5f : 0.0f;
        // The stick is at rest, so the 90 degrees come from the velocity alone.
        SoldierAnimDrivers_UpdateInputDrivers(&k.slots, &k.pose, k.tuning, k.frame, 0.0f, 0.0f);
        const float dt0 = k.frame.dt0;
        // While the timer runs, driver 68 may turn by at most 250 degrees a second and driver 109
        // may rise by at most 1.4 a second, both starting from 0. With a step of 1/60 s that is
        // about 4.2 degrees and 0.023. Without the timer both reach their targets in one update.
        EXPECT_NEAR(AnimDriver_Get(k.slots, 68), blending ? 250.0f * dt0 : 90.0f, 1e-3f);
        EXPECT_NEAR(AnimDriver_Get(k.slots, 109), blending ? 1.4f * dt0 : 1.0f, 1e-5f);
        // The timer counts down with no floor: from 0 it goes to -dt0, so code that reads it can't
        // take exactly 0 as the sign that no blend is running.
        EXPECT_NEAR(k.slots.blendTimer, blending ? 0.5f - dt0 : -dt0, 1e-6f);
    }
}

TEST(AnimDrivers, TurnZonesReplaceTheInputInside) {
    Creature k;
    k.tuning.zones[0] = 120.0f; // zone A: 90 .. 120 degrees
    k.tuning.zones[1] = -120.0f; // zone B: -120 .. -90
    k.pose.animValues[8] = 1.0f;
    const struct {
        float degrees, x, z;
    } cases[] = {{100.0f, -1.0f, 0.0f}, {-100.0f, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        // At 100 degrees the input is about (-0.98, -0.17), which lies in zone A, and it comes
        // back as (-1, 0), the direction of the zone's 90 degree edge. At -100 degrees zone B
        // gives the mirrored (1, 0).
        const float r = c.degrees * 3.14159265f / 180.0f;
        float x = -std::sin(r), z = std::cos(r); // theta = -atan2(x, z) = the angle
        SoldierAnimDrivers_ShapeStickInput(&k.slots, &k.pose, k.tuning, k.frame.dt0, &x, &z, 0.0f);
        EXPECT_NEAR(x, c.x, 1e-5f);
        EXPECT_NEAR(z, c.z, 1e-5f);
    }
    float x = 0.0f, z = 1.0f; // straight on: outside both zones
    SoldierAnimDrivers_ShapeStickInput(&k.slots, &k.pose, k.tuning, k.frame.dt0, &x, &z, 0.0f);
    EXPECT_FLOAT_EQ(x, 0.0f);
    EXPECT_FLOAT_EQ(z, 1.0f);
}

TEST(AnimDrivers, ShapingBlendSettlesOnTheInputAndClearsItsBit) {
    Creature k;
    k.tuning.stickShaping = true;
    k.tuning.zones[0] = 120.0f;
    k.tuning.zones[1] = -120.0f;
    k.pose.animValues[8] = 1.0f;
    k.pose.animValues[10] = 0.5f; // a blend between the two poses: shaping blends in
    const float r = 100.0f * 3.14159265f / 180.0f;
    const float x = -std::sin(r), z = std::cos(r);
    SoldierAnimDrivers_UpdateInputDrivers(&k.slots, &k.pose, k.tuning, k.frame, x, z);
    // The first update has to raise the bit by itself; otherwise the loop below would end at once
    // and the settling would go untested.
    EXPECT_NE(k.pose.poseFlags & kPoseFlagShapingBlend, 0);
    // The limit of 200 updates keeps a blend that doesn't settle from hanging the test; the check
    // after the loop then reports the bit still set.
    for (int frame = 0; frame < 200 && (k.pose.poseFlags & kPoseFlagShapingBlend) != 0; ++frame)
        SoldierAnimDrivers_UpdateInputDrivers(&k.slots, &k.pose, k.tuning, k.frame, x, z);
    EXPECT_EQ(k.pose.poseFlags & kPoseFlagShapingBlend, 0);
    // The shaped input for this angle would be (-1, 0), so being near x and z shows that the
    // drivers came back to the raw stick. The tolerance leaves room for the small gap that remains
    // when the bit is cleared.
    EXPECT_NEAR(AnimDriver_Get(k.slots, 103), x, 0.011f);
    EXPECT_NEAR(AnimDriver_Get(k.slots, 104), z, 0.011f);
}

TEST(AnimDrivers, TurnOverrideIsArmedByThePlayerAndReleasedToTheDefaultLean) {
    Creature k;
    k.tuning.defaultLean = 0.3f;
    k.frame.playerDriven = true;
    k.frame.playerFlagWord = 1;
    k.pose.animValues[1] = 2.0f;
    SoldierAnimDrivers_UpdateTurnOverride(&k.pose, k.tuning, k.frame);
    EXPECT_NE(k.pose.poseFlags & kPoseFlagTurnOverride, 0);
    // The override outlives the update that armed it for as long as it is asked to be kept. The
    // first update without that request clears the bit and puts the default lean, 0.3, over the
    // 0.9 in animValues[15].
    k.frame.keepTurnOverride = true;
    SoldierAnimDrivers_UpdateTurnOverride(&k.pose, k.tuning, k.frame);
    EXPECT_NE(k.pose.poseFlags & kPoseFlagTurnOverride, 0);
    k.frame.keepTurnOverride = false;
    k.pose.animValues[15] = 0.9f;
    SoldierAnimDrivers_UpdateTurnOverride(&k.pose, k.tuning, k.frame);
    EXPECT_EQ(k.pose.poseFlags & kPoseFlagTurnOverride, 0);
    EXPECT_FLOAT_EQ(k.pose.animValues[15], 0.3f);
    // The flag word is still 1 here, so it is the missing player that keeps the override from
    // being armed again.
    k.frame.playerDriven = false; // not the player's: never armed
    SoldierAnimDrivers_UpdateTurnOverride(&k.pose, k.tuning, k.frame);
    EXPECT_EQ(k.pose.poseFlags & kPoseFlagTurnOverride, 0);
}

TEST(AnimDrivers, PassCopiesTheLeadersPoseAndSkipsFrozenCreatures) {
    Creature c[3];
    CreatureHeading headings[3];
    CreatureHeadingFrame headingFrames[3];
    CreatureHeadingTuning headingTuning;
    AnimDriverUnit units[3];
    for (int i = 0; i < 3; ++i)
        units[i] = {&c[i].slots, &c[i].pose, &c[i].tuning, &c[i].frame, &headings[i], &headingFrames[i],
                    &headingTuning};
    units[0].leadsSync = true;
    // Partners are given as indices into the units array: unit 0 leads unit 1, and unit 2 stands
    // alone with no frame time.
    units[0].partners[0] = 1;
    c[0].pose.animValues[8] = 0.75f;
    c[0].pose.driver31Value = 4.0f;
    c[2].frame.dt = 0.0f;
    Soldiers_AnimationDriverPass(units, 3);
    EXPECT_FLOAT_EQ(c[1].pose.animValues[8], 0.75f);
    EXPECT_FLOAT_EQ(c[1].pose.driver31Value, -1.0f); // not a pose value
    // Driver 117 of the partner already shows the leader's 0.75 after one pass, so the pose has to
    // be copied before the partner's own drivers are filled.
    EXPECT_FLOAT_EQ(AnimDriver_Get(c[1].slots, 117), 0.75f);
    EXPECT_EQ(c[0].slots.slot[32].kind, kAnimDriverScalar);
    EXPECT_EQ(c[2].slots.slot[32].kind, 0u); // no frame time: no drivers
}

} // namespace
