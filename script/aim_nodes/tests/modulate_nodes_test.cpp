// The modulate node and its delegate: the size value's walk to its target (the last step
// clamped), one delegate retargeted by later nodes, a target kind it does not act on, and the
// delegate ending with its creature's script nodes.
#include "script/aim_nodes/tests/aim_fixture.h"

namespace scripttest {
namespace {

// Builds a block whose speed is given without a sign: shrinking from 1.25 to 0.5 also passes a
// positive velocity. Kind 0 is the one the tests expect to act on the size.
ActionModulate Modulate(float target, float velocity, uint8_t kind = 0) {
    ActionModulate d = Block<ActionModulate>("SCR_Modulate");
    d.ModulateTarget = kind;
    d.TargetValue = target;
    d.ModulateVelocity = velocity;
    return d;
}

// The value need not be on the target when it arrives: from 1.0 towards 1.005 the step of 0.1 / 60
// reaches just 1.00167, yet the distance was under 0.01. In the clamped case 1.995 + 0.5 / 60
// would be 2.0033 and is cut to 2.
TEST(ModulateStep, ArrivalIsTestedOnTheDistanceBeforeTheStep) {
    struct Case {
        const char* what;
        float value, target, velocity, dt, want;
        bool arrived;
    } cases[] = {
        {"a step on the way", 1.0f, 2.0f, 0.5f, 1.0f / 60.0f, 1.0f + 1.0f / 120.0f, false},
        {"passing the target clamps", 1.995f, 2.0f, 0.5f, 1.0f / 60.0f, 2.0f, true},
        {"within 0.01 moves once more and arrives", 1.0f, 1.005f, 0.1f, 1.0f / 60.0f, 1.0f + 0.1f / 60.0f, true},
        {"no speed and far away: never", 1.0f, 2.0f, 0.0f, 1.0f / 60.0f, 1.0f, false},
        {"downwards", 2.0f, 0.5f, 1.5f, 0.5f, 1.25f, false},
    };
    for (const Case& c : cases) {
        bool arrived = false;
        EXPECT_NEAR(Modulate_Step(c.value, c.target, c.velocity, c.dt, &arrived), c.want, 1e-6f) << c.what;
        EXPECT_EQ(arrived, c.arrived) << c.what;
    }
}

TEST_F(AimNodesTest, ModulateGrowsTheSizeInOneHundredTwentyTicksThenEnds) {
    Creature& c = MakeCreature(1);
    AimBody& b = Body(c.Token());
    const ActionModulate d = Modulate(2.0f, 0.5f);
    goScript* node = Start(c, d);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->flags & kScriptNodeFinished, 0u) << "the node itself finishes at once";
    ASSERT_EQ(PtrList_Count(DetachedNodeList()), 1);
    int ticks = 0;
    // From 1 to 2 at 0.5 a second takes 2 seconds, 120 ticks of 1/60. After 119 the distance is
    // 0.0083, under 0.01, so the last step arrives despite rounding. The bound of 500 ends the
    // loop if the delegate does not.
    while (PtrList_Count(DetachedNodeList()) != 0 && ticks < 500) {
        Frames(1);
        Release();
        ++ticks;
    }
    EXPECT_EQ(ticks, 120);
    EXPECT_NEAR(b.size, 2.0f, 1e-4f);
    EXPECT_TRUE(b.listeners.Empty());
}

TEST_F(AimNodesTest, ASecondModulateTurnsTheDelegateAroundInTheSameTick) {
    Creature& c = MakeCreature(2);
    AimBody& b = Body(c.Token());
    const ActionModulate grow = Modulate(2.0f, 0.5f), shrink = Modulate(0.5f, 1.5f);
    ASSERT_NE(Start(c, grow), nullptr);
    Frames(30);
    const float reached = b.size;
    EXPECT_NEAR(reached, 1.25f, 1e-4f);
    ASSERT_NE(Start(c, shrink), nullptr);
    EXPECT_EQ(PtrList_Count(DetachedNodeList()), 1) << "retargeted, not a second delegate";
    Frames(1);
    // One shrinking step of 0.025 from 1.25 gives 1.225. A growing delegate still at work would
    // add 0.0083, far outside the tolerance.
    EXPECT_NEAR(b.size, reached - 1.5f / 60.0f, 1e-5f);
}

TEST_F(AimNodesTest, ADelegateOfAnotherKindIdlesAndEndsWithTheContext) {
    Creature& c = MakeCreature(3);
    AimBody& b = Body(c.Token());
    const ActionModulate other = Modulate(2.0f, 0.5f, 1);
    ASSERT_NE(Start(c, other), nullptr);
    Frames(10);
    EXPECT_EQ(b.size, 1.0f);
    EXPECT_EQ(PtrList_Count(DetachedNodeList()), 1);
    // Unloading the package tears the running delegate down with its listener.
    {
        // The scope object lives until the closing brace, so both checks below run after it has
        // ended.
        svrImmediateScope immediate;
        server->DestroyAllContexts();
    }
    EXPECT_EQ(PtrList_Count(DetachedNodeList()), 0);
    EXPECT_TRUE(b.listeners.Empty());
}

} // namespace
} // namespace scripttest
