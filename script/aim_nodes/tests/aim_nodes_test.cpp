// The aim and driver nodes through the framework: the angle mapping, the smoothing at several
// frame rates, which slot feeds which driver, the melee node's return to the centre, the driver
// holds, and the choice driver with its countdown over a seeded stream.
#include "script/aim_nodes/tests/aim_fixture.h"

#include <algorithm>
#include <cmath>

namespace scripttest {
namespace {

// Checks the aim and driver nodes against values worked out by hand. The first tests call the
// angle function directly; the later ones set a creature's target, frame and time step in its
// AimBody, start a node, run frames, and compare the aim block's slots with the named drivers fed
// from them. Smoothing tests rely on a step of 1 - 0.9^(60 * dt), which is 0.1 at 60 Hz. The
// choice driver tests follow the recorded entry and the detached timer that outlives its node.
TEST(AimAngle, ClampsAndMapsTheAngleOfTheTarget) {
    const float r = kAimRadiansPerDegree;
    Mat44 moved = Mat44_Identity();
    moved.r[3] = Point(5.0f, 0.0f, 5.0f);
    // The angle runs from min to max onto -1 to 1. For the left case, (4, 0, 4) seen from (5, 0,
    // 5) is (-1, 0, -1), or -45 degrees, and (-45 + 60) / 120 * 2 - 1 = -0.75. The vertical case
    // behind the frame is 135 degrees, clamped to 60. Equal limits leave no range to divide by and
    // must give 0.
    struct Case {
        const char* what;
        Mat44 frame;
        Vec4 target;
        bool horizontal;
        float min, max, want;
    } cases[] = {
        {"no target: straight ahead", Mat44_Identity(), Vec4_Set(0, 0, -1, 0), true, -60 * r, 60 * r, 0.0f},
        {"a point straight ahead", moved, Point(5, 0, -3), true, -60 * r, 60 * r, 0.0f},
        {"45 degrees to the left", moved, Point(4, 0, 4), true, -60 * r, 60 * r, -0.75f},
        {"past the maximum", Mat44_Identity(), Point(10, 0, -1), true, -60 * r, 60 * r, 1.0f},
        {"past the minimum", Mat44_Identity(), Point(-10, 0, -1), true, -60 * r, 60 * r, -1.0f},
        {"behind, vertical", Mat44_Identity(), Point(0, 1, 1), false, -60 * r, 60 * r, 1.0f},
        {"equal limits", Mat44_Identity(), Point(1, 0, -1), true, 0.5f, 0.5f, 0.0f},
        {"a direction is already local", moved, Vec4_Set(1, 0, -1, 0), true, -90 * r, 90 * r, 0.5f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(AimAngle_Compute(c.frame, c.target, c.horizontal, c.min, c.max), c.want, 1e-5f) << c.what;
}

// Consecutive asks share one argument of the angle but not the other, or differ only in the
// sign of a zero (straight behind: +1 one way, -1 the other): each gets its own angle.
TEST(AimAngle, AnglesAskedOneAfterAnotherEachGetTheirOwn) {
    // Limits short of 180 degrees make straight behind clamp to one end: atan2 of +0 and -1 is
    // +180 degrees, of -0 and -1 it is -180.
    const float lo = -170 * kAimRadiansPerDegree, hi = 170 * kAimRadiansPerDegree;
    // The order of the rows matters: neighbours differ in one input at a time, so a result reused
    // from the previous ask would show up as a wrong angle. The third and fourth zeros do the same
    // for the vertical axis.
    struct Case {
        Vec4 target;
        bool horizontal;
    } cases[] = {
        {Point(1, 0, -2), true},          {Point(1, 0, -3), true},          {Point(2, 0, -3), true},
        {Point(2, 1, -3), false},         {Point(2, 1, -3), true},          {Point(5, 1, -3), false},
        {Vec4_Set(0, 0, 1, 0), true},     {Vec4_Set(-0.0f, 0, 1, 0), true}, {Vec4_Set(0, -0.0f, 1, 0), false},
        {Vec4_Set(0, 0.0f, 1, 0), false},
    };
    for (const Case& c : cases) {
        const float side = c.horizontal ? Vec4_GetX(c.target) : Vec4_GetY(c.target);
        // Worked out here from the standard library, apart from the function under test; the
        // identity frame makes the target's own coordinates the local ones.
        const float angle = std::clamp(std::atan2(side, -Vec4_GetZ(c.target)), lo, hi);
        const float want = (angle - lo) / (hi - lo) * 2.0f - 1.0f;
        EXPECT_FLOAT_EQ(AimAngle_Compute(Mat44_Identity(), c.target, c.horizontal, lo, hi), want)
            << Vec4_GetX(c.target) << " " << Vec4_GetY(c.target) << " " << Vec4_GetZ(c.target) << " "
            << c.horizontal;
    }
}

TEST_F(AimNodesTest, LeftRightSmoothsTowardTheTargetAndHoldsItsDriver) {
    Creature& c = MakeCreature(1);
    AimBody& b = Body(c.Token());
    b.hasTarget = true;
    // atan2(10, 1) is about 84 degrees, beyond the 60 degree limit, so the value the smoothing
    // heads for is exactly 1.
    b.target = Point(10, 0, -1); // past the maximum: 1
    const ActionAimLeftRight d = LeftRight();
    goScript* node = Start(c, d);
    ASSERT_NE(node, nullptr);
    anmNamedDriver* driver = Driver(c, kLR);
    ASSERT_NE(driver, nullptr);
    // Checked before a frame has run: the hold is taken when the node starts, not at its first
    // update.
    EXPECT_EQ(driver->holds & kAnmDriverSetterHold, kAnmDriverSetterHold);
    Frames(1);
    // From 0 toward 1 by a tenth: 0 + (1 - 0) * 0.1.
    EXPECT_NEAR(b.aim.aimValue[1], 0.1f, 1e-5f);
    EXPECT_EQ(driver->value[0], b.aim.aimValue[1]);
    EXPECT_EQ(b.aim.aimStamp, int32_t(g_frame));
    EXPECT_EQ(b.aim.aimValue[0], 1.0f) << "a clock of length 0: progress 1";
    Frames(9);
    // Each frame leaves 0.9 of the remaining distance, so after ten frames in all 0.9^10 = 0.34868
    // is left.
    EXPECT_NEAR(driver->value[0], 1.0f - std::pow(0.9f, 10.0f), 1e-5f);
    EXPECT_NEAR(driver->value[0], 0.65132f, 1e-4f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(driver->holds & kAnmDriverSetterHold, 0) << "Stop gives the hold back";
}

// The runs take 5, 10 and 24 frames, and the share left per frame is 0.9^2, 0.9^1 and
// 0.9^(60/144). Multiplied out each leaves 0.9^10, so the three rates must end at the same
// 0.65132; a fixed step per frame would not.
TEST_F(AimNodesTest, TheSmoothingAgreesAcrossFrameRates) {
    float reached[3];
    const float rates[3] = {30.0f, 60.0f, 144.0f};
    for (int i = 0; i < 3; ++i) {
        Creature& c = MakeCreature(10 + uint64_t(i));
        AimBody& b = Body(c.Token());
        b.hasTarget = true;
        b.target = Point(10, 0, -1);
        b.dt = 1.0f / rates[i];
        const ActionAimLeftRight d = LeftRight();
        ASSERT_NE(Start(c, d), nullptr);
        // A sixth of a second at each rate.
        Frames(int(std::lround(rates[i] / 6.0f)));
        reached[i] = b.aim.aimValue[1];
        ScriptNode_DeactivateAllDetached();
    }
    const float want = 1.0f - std::pow(0.9f, 10.0f);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(reached[i], want, 2e-4f) << rates[i] << " Hz";
}

// The nodes keep the last frame's inverse and the last step's power between calls: creatures
// with other frames and steps, and a frame that moves every frame, must still get their own.
TEST_F(AimNodesTest, CreaturesWithOtherFramesAndStepsEachGetTheirOwnAngle) {
    // The first and last creature share a time step but not a frame, and the middle one differs in
    // both, so a kept inverse or power that is not checked against its input gives a wrong value.
    struct Setup {
        float x, dt;
    } setups[3] = {{0.0f, 1.0f / 60.0f}, {3.0f, 1.0f / 30.0f}, {-2.0f, 1.0f / 60.0f}};
    Creature* creatures[3];
    for (int i = 0; i < 3; ++i) {
        creatures[i] = &MakeCreature(20 + uint64_t(i));
        AimBody& b = Body(creatures[i]->Token());
        b.hasTarget = true;
        b.target = Point(1, 0, -2);
        b.frame.r[3] = Point(setups[i].x, 0, 0);
        b.dt = setups[i].dt;
        b.aim.aimValue[1] = 0.0f;
        // LeftRight() returns a temporary that is gone after this statement, so the fixture has to
        // keep the record while the node runs.
        ASSERT_NE(StartKept(*creatures[i], LeftRight()), nullptr);
    }
    float want[3] = {};
    for (int frame = 0; frame < 4; ++frame) {
        Frames(1);
        for (int i = 0; i < 3; ++i) {
            AimBody& b = Body(creatures[i]->Token());
            const float a = AimAngle_Compute(b.frame, Vec4_Set(1, 0, -2, 1), true, -60 * kAimRadiansPerDegree,
                                             60 * kAimRadiansPerDegree);
            // First frame: creature 0 sees (1, 0, -2), 26.57 degrees, value 0.4427, and moves
            // 0.0443. Creature 1 sees (-2, 0, -2), value -0.75, and at 30 Hz moves 0.19 of the
            // way, to -0.1425.
            want[i] += (a - want[i]) * (1.0f - std::pow(0.9f, 60.0f * b.dt));
            EXPECT_FLOAT_EQ(b.aim.aimValue[1], want[i]) << "creature " << i << ", frame " << frame;
        }
        // The first creature walks right past its target.
        Body(creatures[0]->Token()).frame.r[3] = Point(0.75f * float(frame + 1), 0, 0);
    }
}

TEST_F(AimNodesTest, EachNodeFeedsItsDriversFromItsSlots) {
    Creature& c = MakeCreature(2);
    AimBody& b = Body(c.Token());
    b.hasTarget = true;
    // One step covers 1 - 0.9^60, about 0.998, which is why the checks below ask for more than
    // 0.99 and not for 1.
    b.dt = 1.0f;                  // one step lands close to the angle
    b.target = Point(10, 10, -1); // right and up: both past their limits

    ActionAim8Way eight = Block<ActionAim8Way>("SCR_Aim8Way");
    eight.HMinAngle = eight.VMinAngle = -60.0f;
    eight.HMaxAngle = eight.VMaxAngle = 60.0f;
    eight.DriverNameLeftRight = kLR;
    eight.DriverNameUpDown = kUD;
    goScript* node = Start(c, eight);
    ASSERT_NE(node, nullptr);
    // The slots are cleared and the target moved below the creature, so the two axes must end with
    // opposite signs; swapped slots or drivers would fail.
    b.aim.aimValue[1] = b.aim.aimValue[2] = 0.0f;
    b.target = Point(10, -10, -1); // right and down
    Frames(1);
    EXPECT_GT(Driver(c, kLR)->value[0], 0.99f) << "left-right from slot 1";
    EXPECT_LT(Driver(c, kUD)->value[0], -0.99f) << "up-down from slot 2";
    EXPECT_EQ(Driver(c, kLR)->value[0], b.aim.aimValue[1]);
    EXPECT_EQ(Driver(c, kUD)->value[0], b.aim.aimValue[2]);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);

    // The camera node aims along the reference frame's forward (-z row), not at the target.
    ActionAimWithCamera camera = Block<ActionAimWithCamera>("SCR_AimWithCamera");
    camera.HMinAngle = camera.VMinAngle = -90.0f;
    camera.HMaxAngle = camera.VMaxAngle = 90.0f;
    camera.CameraXDriverOut = kNF;
    camera.CameraYDriverOut = kUD;
    b.hasCamera = true;
    // The target from above is still set: aiming at it would give about 0.94 right and as much
    // down, far from the 0.5 and 0 expected here.
    b.camera.r[2] = Vec4_Set(-1, 0, 1, 0); // forward is (1, 0, -1): 45 degrees right
    b.aim.aimValue[1] = b.aim.aimValue[2] = 0.0f;
    node = Start(c, camera);
    ASSERT_NE(node, nullptr);
    Frames(1);
    const float right = (1.0f - std::pow(0.9f, 60.0f)) * 0.5f; // 45 of 90 degrees
    EXPECT_NEAR(Driver(c, kNF)->value[0], right, 1e-4f) << "camera x from slot 1";
    EXPECT_NEAR(Driver(c, kUD)->value[0], 0.0f, 1e-4f) << "camera y from slot 2";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);

    // Without a control system the camera node writes nothing.
    b.hasCamera = false;
    // A value outside -1 to 1 that no angle can produce, so a write of any kind would be noticed.
    Driver(c, kNF)->value[0] = 7.0f;
    node = Start(c, camera);
    Frames(1);
    EXPECT_EQ(Driver(c, kNF)->value[0], 7.0f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(AimNodesTest, UpdateEndsTheAngleNodesButNotTheMeleeNode) {
    Creature& c = MakeCreature(3);
    const ActionAimLeftRight lr = LeftRight();
    ActionAimMelee melee = Block<ActionAimMelee>("SCR_AimMelee");
    melee.DriverNameLeftRight = kNF;
    goScript* angle = Start(c, lr);
    goScript* close = Start(c, melee);
    ASSERT_NE(angle, nullptr);
    ASSERT_NE(close, nullptr);
    // OnDeactivate is called on the helpers directly, without ending the nodes, so the finished
    // flag below can only come from the helper's own handling.
    ScriptNode_Helper(angle)->OnDeactivate(c.Token());
    ScriptNode_Helper(close)->OnDeactivate(c.Token());
    EXPECT_NE(angle->flags & kScriptNodeFinished, 0u);
    EXPECT_EQ(close->flags & kScriptNodeFinished, 0u);
}

// The melee node maps distances onto 0 to 1 with the centre at 0.5, not angles onto -1 to 1.
TEST_F(AimNodesTest, MeleeSettlesBackToTheCentreAndFreezeKeepsItsValues) {
    Creature& c = MakeCreature(4);
    AimBody& b = Body(c.Token());
    ActionAimMelee d = Block<ActionAimMelee>("SCR_AimMelee");
    d.LeftDistance = d.RightDistance = d.UpDistance = d.DownDistance = 2.0f;
    d.NearDistance = 0.0f; // a zero distance on a side: the centre
    d.FarDistance = 4.0f;
    d.DriverNameLeftRight = kLR;
    d.DriverNameUpDown = kUD;
    d.DriverNameNearFar = kNF;
    b.hasTarget = true;
    // Left is 1 of 2, so 0.5 - 0.25 = 0.25; up is 4 of 2, clamped to 1; forward is 2 of 4, so 0.5
    // + 0.25 = 0.75.
    b.target = Point(-1, 4, -2); // half left, past up, half far
    b.dt = 10.0f;                // one step arrives
    goScript* node = Start(c, d);
    ASSERT_NE(node, nullptr);
    // The centre is already in the block after the start, before any frame.
    EXPECT_EQ(b.aim.aimValue[0], 0.5f);
    Frames(1);
    EXPECT_NEAR(Driver(c, kLR)->value[0], 0.25f, 1e-5f);
    EXPECT_NEAR(Driver(c, kUD)->value[0], 1.0f, 1e-5f);
    EXPECT_NEAR(Driver(c, kNF)->value[0], 0.75f, 1e-5f);
    // Losing the target makes the centre the new goal on all three axes, and with this time step
    // one frame gets there.
    b.hasTarget = false;
    Frames(1);
    for (uint64_t h : {kLR, kUD, kNF}) EXPECT_NEAR(Driver(c, h)->value[0], 0.5f, 1e-5f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);

    // Changed only once the first node is gone, because a running node reads this same record.
    d.FreezeBlend = 1;
    node = Start(c, d);
    b.hasTarget = true;
    // Two wrong answers are told apart here: 3 would mean the driver was left alone, 0.25 that the
    // target was followed in spite of the freeze.
    Driver(c, kLR)->value[0] = 3.0f;
    Frames(1);
    EXPECT_EQ(Driver(c, kLR)->value[0], 0.5f) << "the stored value written again";
    // A frozen node still stamps the block with the current frame.
    EXPECT_EQ(b.aim.aimStamp, int32_t(g_frame));
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(AimNodesTest, WithoutAnAnimationClientTheBlockIsStillWritten) {
    Creature& c = MakeCreature(5);
    AimBody& b = Body(c.Token());
    b.hasClient = false;
    b.hasTarget = true;
    b.target = Point(10, 0, -1);
    const ActionAimLeftRight d = LeftRight();
    goScript* node = Start(c, d);
    Frames(1);
    EXPECT_NEAR(b.aim.aimValue[1], 0.1f, 1e-5f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // Neither start, update nor stop made a driver while the creature had no client.
    EXPECT_EQ(b.drivers->Peek(kLR), nullptr);

    // Without an animation system the node keeps the value itself and the driver still follows.
    b.hasClient = true;
    b.hasAim = false;
    node = Start(c, d);
    Frames(2);
    // Two steps from 0 leave 0.81. The block's slot already holds 0.1 from the first half, and
    // going on from there would give 0.271, so the node's own value must start at 0.
    EXPECT_NEAR(Driver(c, kLR)->value[0], 1.0f - 0.81f, 1e-5f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(AimNodesTest, SetDriverWritesItsValueAndEnds) {
    Creature& c = MakeCreature(6);
    ActionSetDriver d = Block<ActionSetDriver>("SCR_SetDriver");
    d.DriverName = kLR;
    d.Value = 0.75f;
    goScript* node = Start(c, d);
    ASSERT_NE(node, nullptr);
    // No frame has run: the value is written during the start, and the node is finished at once.
    EXPECT_EQ(Driver(c, kLR)->value[0], 0.75f);
    EXPECT_NE(node->flags & kScriptNodeFinished, 0u);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // The driver itself stays after the node is gone, with no hold left on it.
    EXPECT_EQ(Driver(c, kLR)->holds, 0);
}

// Choice driver blocks over three entries.
struct Choices {
    ActionChoice entries[3] = {{1.0f, 10.0f}, {1.0f, 20.0f}, {1.0f, 30.0f}};
    ActionChoiceDriver block = Block<ActionChoiceDriver>("SCR_ChoiceDriver");
    explicit Choices(float recovery) {
        block.RecoveryTime = recovery;
        block.Choice = entries;
        block.ChoiceCount = 3;
        block.DriverName = kLR;
    }
};

TEST(ChoicePick, WalksTheWeightsAroundTheExcludedEntry) {
    Choices c(2.0f);
    struct Case {
        const char* what;
        float chances[3];
        uint16_t count;
        int32_t excluded;
        float u;
        // Draws are scaled by the sum of the weights that take part. With u = 0.9 and a sum of 3
        // the draw is 2.7, in the third entry; with entry 0 excluded the sum is 2, so 0.4 gives
        // 0.8, still inside entry 1. A result of -1 means there was nothing to pick.
        int32_t want;
    } cases[] = {
        {"first third", {1, 1, 1}, 3, -1, 0.2f, 0},
        {"last third", {1, 1, 1}, 3, -1, 0.9f, 2},
        {"the excluded entry's share goes to the others", {1, 1, 1}, 3, 0, 0.4f, 1},
        {"a weightless entry is never picked", {0, 1, 1}, 3, -1, 0.0f, 1},
        // Below a sum of 0.001 the weights are not normalised: the walk runs out and the last
        // entry visited is used, never the excluded one.
        {"run out before the excluded last entry", {0.0001f, 0.0001f, 0.0001f}, 3, 2, 0.5f, 1},
        {"the only entry excluded", {1, 1, 1}, 1, 0, 0.5f, -1},
        {"no entries", {1, 1, 1}, 0, -1, 0.5f, -1},
    };
    for (const Case& k : cases) {
        for (int i = 0; i < 3; ++i) c.entries[i].Chance = k.chances[i];
        // The count alone bounds the walk: with a count of 1, entries 1 and 2 still carry weights
        // but are out of reach.
        c.block.ChoiceCount = k.count;
        EXPECT_EQ(ChoiceDriver_Pick(c.block, k.excluded, k.u), k.want) << k.what;
    }
}

TEST_F(AimNodesTest, ChoiceDriverNeverRepeatsWhileItsTimerRuns) {
    Creature& c = MakeCreature(7);
    const Choices choices(2.0f);
    float last = 0.0f;
    // Without the exclusion, eleven comparisons would all pass by luck only about once in a
    // hundred, (2/3)^11.
    for (int start = 0; start < 12; ++start) {
        goScript* node = Start(c, choices.block);
        ASSERT_NE(node, nullptr);
        const float value = Driver(c, kLR)->value[0];
        if (start > 0) EXPECT_NE(value, last) << "start " << start;
        last = value;
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        Frames(6); // a tenth of a second between starts
        // The choice node is already destroyed here, so the one entry is its timer; a new timer
        // per start would make the count grow.
        EXPECT_EQ(PtrList_Count(DetachedNodeList()), 1) << "one timer, restarted";
    }
    anmNamedDriver* d = Driver(c, kLR);
    EXPECT_NE(d->holds & kAnmDriverChoiceRecorded, 0);
    // 121 frames of a sixtieth are 2.017 seconds, just past the recovery time of 2.
    Frames(121); // over two seconds without a start
    Release();
    EXPECT_EQ(PtrList_Count(DetachedNodeList()), 0);
    EXPECT_EQ(d->holds & kAnmDriverChoiceRecorded, 0) << "the recorded entry is forgotten";
    // The timer must also take itself off the creature's listeners when it runs out.
    EXPECT_TRUE(Body(c.Token()).listeners.Empty());
}

// Zero, or a positive time as small as 0.00005, keeps no record; a negative time records the entry
// but starts no timer to forget it; a time such as 1 does both.
TEST_F(AimNodesTest, RecoveryTimeSignDecidesRecordAndTimer) {
    struct Case {
        float recovery;
        bool recorded;
        int timers;
    } cases[] = {{0.0f, false, 0}, {-1.0f, true, 0}, {0.00005f, false, 0}, {1.0f, true, 1}};
    uint64_t id = 20;
    for (const Case& k : cases) {
        // A new creature per case, so a choice recorded on the previous driver cannot carry over.
        Creature& c = MakeCreature(id++);
        const Choices choices(k.recovery);
        goScript* node = Start(c, choices.block);
        ASSERT_NE(node, nullptr);
        EXPECT_EQ((Driver(c, kLR)->holds & kAnmDriverChoiceRecorded) != 0, k.recorded) << k.recovery;
        EXPECT_EQ(PtrList_Count(DetachedNodeList()), k.timers) << k.recovery;
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        // Ends the timer of the last case too, so the next count starts from zero.
        ScriptNode_DeactivateAllDetached();
        Release();
    }
}

TEST_F(AimNodesTest, TearingDownEndsTheTimerAndForgetsTheChoice) {
    Creature& c = MakeCreature(8);
    const Choices choices(5.0f);
    goScript* node = Start(c, choices.block);
    ASSERT_NE(node, nullptr);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    // The timer is independent of the node that started it and is still running after that node is
    // destroyed.
    ASSERT_EQ(PtrList_Count(DetachedNodeList()), 1);
    ASSERT_FALSE(Body(c.Token()).listeners.Empty());
    {
        // The inner block ends this scope object before the checks below run.
        svrImmediateScope immediate;
        server->DestroyAllContexts();
    }
    // No frame has run since the start, so the 5 seconds cannot have passed; the teardown itself
    // must have ended the timer.
    EXPECT_EQ(PtrList_Count(DetachedNodeList()), 0);
    EXPECT_TRUE(Body(c.Token()).listeners.Empty()) << "the timer left the creature's listeners";
    // Still readable after the contexts are gone, because the fixture's AimBody owns the driver
    // table.
    EXPECT_EQ(Driver(c, kLR)->holds & kAnmDriverChoiceRecorded, 0);
}

} // namespace
} // namespace scripttest
