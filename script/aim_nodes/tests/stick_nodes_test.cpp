// The stick aim and lean nodes: the speed-floored blend, the reference range, the stick node's
// four drivers at full deflection and on the way back, the twin-stick threshold and sign, and
// the lean across the angle wrap with its partner copy.
#include "script/aim_nodes/tests/aim_fixture.h"

#include <cmath>

namespace scripttest {
namespace {

TEST(AimBlend, SnapsWithinTheFloorElseTakesTheLargerStep) {
    struct Case {
        const char* what;
        float from, to, dt, rate, damping, want;
    } cases[] = {
        {"the floor covers the distance", 0.0f, 0.1f, 0.1f, 2.0f, 0.0f, 0.1f},
        {"the fraction is larger", 0.0f, 1.0f, 1.0f / 60.0f, 0.6f, 0.5f, 0.5f},
        {"the floor is larger", 0.0f, 1.0f, 1.0f / 60.0f, 30.0f, 0.1f, 0.5f},
        {"damping 1 arrives", 0.3f, -0.7f, 1.0f / 60.0f, 0.0f, 1.0f, -0.7f},
    };
    for (const Case& c : cases) {
        float value = c.from;
        Aim_BlendStep(&value, &c.to, 1, c.dt, c.rate, c.damping);
        EXPECT_NEAR(value, c.want, 1e-5f) << c.what;
    }
    // Two values move along their joint distance.
    float pair[2] = {0.0f, 0.0f};
    const float wanted[2] = {3.0f, 4.0f};
    // The distance is taken over both values, so each goes 1/5 of its way and the direction is
    // kept: 3 / 5 = 0.6 and 4 / 5 = 0.8.
    Aim_BlendStep(pair, wanted, 2, 1.0f, 1.0f, 0.0f); // floor 1 of a distance of 5
    EXPECT_NEAR(pair[0], 0.6f, 1e-5f);
    EXPECT_NEAR(pair[1], 0.8f, 1e-5f);
}

// A positive angle is divided by the upper bound and a negative one by the size of the lower, then
// clamped: -90 / 45 = -2 becomes -1. A bound of 0 on the angle's side cannot be divided by, hence
// the fixed 0.
TEST(AimBlend, ReferenceRangeKeepsTheSignAndAZeroBoundGivesZero) {
    EXPECT_FLOAT_EQ(Aim_ToReferenceRange(30.0f, -45.0f, 45.0f), 30.0f / 45.0f);
    EXPECT_FLOAT_EQ(Aim_ToReferenceRange(-90.0f, -45.0f, 45.0f), -1.0f);
    EXPECT_EQ(Aim_ToReferenceRange(10.0f, -45.0f, 0.0f), 0.0f);
    EXPECT_EQ(Aim_ToReferenceRange(-10.0f, 0.0f, 45.0f), 0.0f);
}

// Limits and reference range are both 45 degrees each way, so full deflection reads 1 on a driver.
// At 60 ticks a second the floor is 3 / 60 = 0.05 a frame, and the damped step of 0.2 * distance
// is larger while the distance is above 0.25.
ActionAimWithStickDirect StickBlock() {
    ActionAimWithStickDirect d = Block<ActionAimWithStickDirect>("SCR_AimWithStickDirect");
    d.Stick = 1;
    d.AnimRefHMinAngle = d.AnimRefVMinAngle = d.HMinAngle = d.VMinAngle = -45.0f;
    d.AnimRefHMaxAngle = d.AnimRefVMaxAngle = d.HMaxAngle = d.VMaxAngle = 45.0f;
    d.Damping = 0.2f;
    d.MinimumLinearRate = 3.0f;
    d.StickXDriverOut = kLR;
    d.StickYDriverOut = kUD;
    d.StickDirDriverOut = kNF;
    d.StickMagDriverOut = 0x4444;
    return d;
}

TEST_F(AimNodesTest, StickPushedRightSettlesThenFallsBackAtTheFloor) {
    Creature& c = MakeCreature(1);
    AimBody& b = Body(c.Token());
    b.stick[1][0] = 1.0f; // straight right
    const ActionAimWithStickDirect d = StickBlock();
    goScript* node = Start(c, d);
    ASSERT_NE(node, nullptr);
    Frames(60);
    EXPECT_FLOAT_EQ(Driver(c, kLR)->value[0], 1.0f);
    EXPECT_FLOAT_EQ(Driver(c, kUD)->value[0], 0.0f);
    EXPECT_FLOAT_EQ(Driver(c, 0x4444)->value[0], 1.0f);
    EXPECT_FLOAT_EQ(Driver(c, kNF)->value[0], 90.0f);
    EXPECT_EQ(b.aim.aimValue[1], 1.0f);

    // Released: each step back covers at least the floor (3 a second).
    b.stick[1][0] = 0.0f;
    float last = 1.0f;
    for (int i = 0; i < 30 && last > 0.0f; ++i) {
        Frames(1);
        const float now = Driver(c, kLR)->value[0];
        // The last step lands on 0 once the floor covers what is left.
        EXPECT_TRUE(now == 0.0f || now <= last - 3.0f / 60.0f + 1e-5f) << "frame " << i << ": " << now;
        last = now;
    }
    EXPECT_EQ(last, 0.0f);
    EXPECT_FLOAT_EQ(Driver(c, kNF)->value[0], 90.0f) << "the angle is kept at no deflection";
    // The stamp tells a write of the same value from no write, which comparing the resting 0 could
    // not.
    const int32_t stamp = b.aim.aimStamp;
    Frames(2);
    EXPECT_EQ(b.aim.aimStamp, stamp) << "nothing written once it rests";

    // Stick 9 is no stick of the pad: no deflection.
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    ActionAimWithStickDirect other = StickBlock();
    other.Stick = 9;
    b.stick[1][0] = 1.0f;
    node = Start(c, other);
    Frames(5);
    EXPECT_EQ(Driver(c, kLR)->value[0], 0.0f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(AimNodesTest, StickVerticalInvertNeedsTheFlagAndTheOption) {
    Creature& c = MakeCreature(2);
    AimBody& b = Body(c.Token());
    b.stick[1][1] = 1.0f;
    // The option is on in both passes, so the flag alone makes the difference: up reads 1 and 0
    // degrees without it, -1 and 180 with it.
    g_invert = true;
    for (uint8_t flags : {uint8_t(0), kStickFlagInvert}) {
        ActionAimWithStickDirect d = StickBlock();
        d.Damping = 1.0f;
        reinterpret_cast<ActionScript*>(&d)->Flags = flags;
        goScript* node = Start(c, d);
        Frames(1);
        EXPECT_FLOAT_EQ(Driver(c, kUD)->value[0], flags != 0 ? -1.0f : 1.0f) << int(flags);
        EXPECT_FLOAT_EQ(Driver(c, kNF)->value[0], flags != 0 ? 180.0f : 0.0f) << "0 is straight up";
        // The node has to stop before the pass ends, because its block d is a local of the loop
        // body.
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
}

TEST_F(AimNodesTest, TwinStickIgnoresSmallDeflectionsAndSignsTheAngle) {
    Creature& c = MakeCreature(3);
    AimBody& b = Body(c.Token());
    ActionAimTwinStick d = Block<ActionAimTwinStick>("SCR_AimTwinStick");
    d.Stick = 0;
    // Damping 1 covers the whole distance in one frame, so each case below can be checked after a
    // single one.
    d.Damping = 1.0f;
    goScript* node = Start(c, d);
    ASSERT_NE(node, nullptr);
    b.stick[0][0] = 0.3f;
    b.stick[0][1] = 0.3f; // a deflection of 0.42
    Frames(1);
    EXPECT_EQ(b.aim.aimStamp, 0) << "below 0.5 nothing is written";
    // The value is the angle from straight up in half turns, signed by side: right is 90 / 180 =
    // 0.5, left -0.5, straight down 1, the diagonal 45 / 180 = 0.25.
    struct Case {
        float x, y, want;
    } cases[] = {{1, 0, 0.5f}, {-1, 0, -0.5f}, {0, -1, 1.0f}, {0.7071f, 0.7071f, 0.25f}};
    for (const Case& k : cases) {
        b.stick[0][0] = k.x;
        b.stick[0][1] = k.y;
        Frames(1);
        EXPECT_NEAR(b.aim.aimValue[1], k.want, 1e-3f) << k.x << ", " << k.y;
    }
    g_hasCamera = false;
    b.stick[0][0] = 1.0f;
    b.stick[0][1] = 0.0f;
    // The last case left 0.25 and the stick now asks for 0.5, so a write would show.
    const float before = b.aim.aimValue[1];
    Frames(1);
    EXPECT_EQ(b.aim.aimValue[1], before) << "no camera: nothing";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(AimNodesTest, LeanUsesTheWrappedAngleAndCopiesToThePartner) {
    Creature& c = MakeCreature(4);
    Creature& partner = MakeCreature(5);
    c.partner = &partner;
    AimBody& b = Body(c.Token());
    const float r = kAimRadiansPerDegree;
    b.facing = Vec4_Set(std::cos(175.0f * r), 0, std::sin(175.0f * r), 0);
    b.move = Vec4_Set(std::cos(-175.0f * r), 0, std::sin(-175.0f * r), 0); // 350 degrees by raw angles
    ActionLean d = Block<ActionLean>("SCR_Lean");
    d.LeanFactor = 1.0f;
    d.Damping = 1.0f;
    goScript* node = Start(c, d);
    ASSERT_NE(node, nullptr);
    Frames(1);
    // The raw difference of -350 degrees wraps to 10, which comes out negated, doubled and in
    // radians: about -0.349 at a LeanFactor of 1.
    EXPECT_NEAR(b.aim.aimValue[1], -10.0f * r * 2.0f, 1e-4f);
    EXPECT_EQ(b.aim.aimValue[2], 0.0f);
    const AimBody& p = Body(partner.Token());
    EXPECT_EQ(p.aim.aimValue[1], b.aim.aimValue[1]);
    EXPECT_EQ(p.aim.aimStamp, b.aim.aimStamp);
    b.hasMove = false;
    // A value the lean would not produce from these directions, so that an update would be seen.
    b.aim.aimValue[1] = 0.25f;
    Frames(1);
    EXPECT_EQ(b.aim.aimValue[1], 0.25f) << "no move state: nothing";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

} // namespace
} // namespace scripttest
