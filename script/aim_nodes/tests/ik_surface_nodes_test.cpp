// The IK nodes over a test IK component, the talk-icon node, and the surface requirement test
// with the contact kind of a normal.
#include "script/aim_nodes/ik_nodes.h"
#include "script/aim_nodes/surface_nodes.h"
#include "script/aim_nodes/tests/aim_fixture.h"

#include <cmath>

namespace scripttest {
namespace {

// What the installed access functions answer with. They read this one global at each call, so a
// test changes the nodes' surroundings by assigning a field between two steps: clearing hasIk
// makes the component lookup return null from then on.
struct IkWorld {
    CreatureIkComponent ik;
    bool hasIk = true;
    bool hasThrowable = true;
    HeldThrowable throwable;
    goSoldier* target = nullptr;
    uint8_t hitReact = 1;
    uint8_t talk = 0;
    bool player = true;
};
IkWorld g_ik;

class IkNodesTest : public AimNodesTest {
protected:
    void SetUp() override {
        AimNodesTest::SetUp();
        g_ik = IkWorld{};
        // The lambdas capture nothing and go through g_ik, so a table built once, on the first
        // SetUp, still sees the state of the current test. It is static because its address is
        // handed over and stays installed until TearDown.
        static const IkNodeAccess access = {
            [](goSoldier*) { return g_ik.hasIk ? &g_ik.ik : nullptr; },
            [](goSoldier*, uint64_t, HeldThrowable* out) {
                *out = g_ik.throwable;
                return g_ik.hasThrowable;
            },
            [](goSoldier*) { return g_ik.target; },
            [](goSoldier*) -> uint64_t { return 0xABCD; },
            [](goSoldier*, uint64_t joint) -> int32_t { return joint == 77 ? 5 : -1; },
            [](goSoldier*) { return &g_ik.hitReact; },
        };
        IkNodes_Install(&access);
        static const TalkIconAccess talk = {[](goSoldier*) { return g_ik.player ? &g_ik.talk : nullptr; }};
        TalkIcons_Install(&talk);
    }
    void TearDown() override {
        IkNodes_Install(nullptr);
        TalkIcons_Install(nullptr);
        AimNodesTest::TearDown();
    }
};

// On the way in the weight is the share of the fade-in covered: 0.125 of 0.25 gives 0.5. On the
// way out it is the share still left: (1 - 0.875) / (1 - 0.75) = 0.5. A fadeOutStart of 0 means no
// fade-out, since a ramp from 0 to 1 would give 0.7 at 0.3 where 1 is wanted.
TEST(LowerBodyIk, WeightFadesWithTheProgress) {
    struct Case {
        float c, on, fadeInEnd, fadeOutStart, off, want;
    } cases[] = {
        {0.125f, 0.0f, 0.25f, 0.75f, 1.0f, 0.5f},  {0.875f, 0.0f, 0.25f, 0.75f, 1.0f, 0.5f},
        {0.5f, 0.0f, 0.25f, 0.75f, 1.0f, 1.0f},    {0.3f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}, // no fade
        {0.1f, 0.2f, 0.2f, 0.75f, 1.0f, 0.0f},     // a zero-width fade-in is a step
        {0.9f, 0.0f, 0.25f, 0.75f, 0.75f, 0.0f},   // and so is a zero-width fade-out
        {0.05f, 0.1f, 0.25f, 0.75f, 1.0f, 0.0f},   // before the window: clamped to 0
        {1.0f, 0.0f, 0.25f, 1.0f, 1.0f, 1.0f},     // a fade-out starting at 1 never fades
    };
    for (const Case& k : cases)
        EXPECT_NEAR(LowerBodyIk_Weight(k.c, k.on, k.fadeInEnd, k.fadeOutStart, k.off), k.want, 1e-5f)
            << k.c << " in " << k.on << ".." << k.fadeInEnd << ", " << k.fadeOutStart << ".." << k.off;
}

TEST_F(IkNodesTest, LowerBodyRequestFollowsTheNodeAndClearsOnStop) {
    Creature& c = MakeCreature(1);
    g_ik.ik.enabled = g_ik.ik.lowerBodyAvailable = true;
    ActionEnableLowerBodyIK d = Block<ActionEnableLowerBodyIK>("SCR_EnableLowerBodyIK");
    d.EnableFootPinning = 1;
    goScript* node = Start(c, d);
    ASSERT_NE(node, nullptr);
    Frames(1);
    EXPECT_EQ(g_ik.ik.lowerBody.weight, 1.0f);
    EXPECT_EQ(g_ik.ik.lowerBody.noFade, 1);
    EXPECT_EQ(g_ik.ik.lowerBody.footPinning, 1);
    g_ik.ik.blendFactor = 0.5f; // a blend under way scales the weight only
    Frames(1);
    EXPECT_EQ(g_ik.ik.lowerBody.weight, 0.5f);
    EXPECT_EQ(g_ik.ik.lowerBody.footPinning, 1);
    // With the factor back at 1, a request left standing would read 1. No frame runs between the
    // stop and the checks, so the zeros come from the deactivation itself.
    g_ik.ik.blendFactor = 1.0f;
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(g_ik.ik.lowerBody.weight, 0.0f);
    EXPECT_EQ(g_ik.ik.lowerBody.footPinning, 0);

    g_ik.hasIk = false;
    node = Start(c, d);
    EXPECT_NE(node->flags & kScriptNodeFinished, 0u) << "no IK component: done at once";
}

TEST_F(IkNodesTest, ArmTargetReachesForTheTargetsJointAndClears) {
    Creature& c = MakeCreature(2);
    Creature& target = MakeCreature(3);
    // A hand joint of -1 makes the arm fall back to the second one: weaponJoint becomes 12 and the
    // arm's second flag 1.
    g_ik.throwable.handJoint = -1;
    g_ik.throwable.secondJoint = 12;
    g_ik.throwable.state = 4;
    g_ik.throwable.stateVector[0] = 2.0f;
    ActionIKTarget d = Block<ActionIKTarget>("SCR_IKTarget");
    d.Hand = 2; // not an arm: arm 0
    d.TargetJoint = 77;
    // 0.5 has an exact half-float value, so the check below can compare for equality.
    d.LocalOffset[1] = HalfFromFloat(0.5f);
    d.Duration = 1.5f;

    goScript* node = Start(c, d);
    EXPECT_EQ(g_ik.ik.arms[0].active, 0) << "no move target: nothing written";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);

    g_ik.target = target.Token();
    node = Start(c, d);
    // A reference into g_ik, so the check after the deactivation reads the live field and not an
    // old copy.
    const ArmIkTarget& arm = g_ik.ik.arms[0];
    EXPECT_EQ(arm.active, 1);
    EXPECT_EQ(arm.second, 1);
    EXPECT_EQ(arm.targetHandle, 0xABCDu);
    // The test lookup turns joint 77 into 5 and any other into -1, so 5 shows that TargetJoint was
    // the one looked up.
    EXPECT_EQ(arm.targetJoint, 5);
    EXPECT_EQ(arm.weaponJoint, 12);
    EXPECT_EQ(arm.reach[0], -2.0f);
    EXPECT_EQ(arm.offset[1], 0.5f);
    EXPECT_EQ(arm.duration, 1.5f);
    EXPECT_EQ(arm.minusOne, -1);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(arm.active, 0);

    // The clear-stick node picks arm 1 for any hand but 0.
    g_ik.ik.arms[1].active = 1;
    ActionIKClearStick clear = Block<ActionIKClearStick>("SCR_IKClearStick");
    // The two nodes map a hand differently: 2 fell to arm 0 above, while 3 goes to arm 1 here.
    clear.Hand = 3;
    node = Start(c, clear);
    EXPECT_EQ(g_ik.ik.arms[1].active, 0);
    EXPECT_EQ(node->flags & kScriptNodeFinished, 0u) << "it waits for its node to exit";
}

TEST_F(IkNodesTest, HitReactAndTalkIconsHoldWhileTheNodeRuns) {
    Creature& c = MakeCreature(4);
    // The two bytes start out opposite, hitReact at 1 and talk at 0, and each node flips its own
    // while it runs. The blocks are temporaries that end with the statement, so they go through
    // StartKept; tests calling Start hold their block in a local.
    goScript* hit = StartKept(c, Block<ActionScript>("SCR_IKDisableHitReact"));
    goScript* talk = StartKept(c, Block<ActionScript>("SCR_ShowTalkIcons"));
    ASSERT_NE(hit, nullptr);
    ASSERT_NE(talk, nullptr);
    EXPECT_EQ(g_ik.hitReact, 0);
    EXPECT_EQ(g_ik.talk, 1);
    ScriptNode_Deactivate(hit, kScriptNodeDestroyNow);
    ScriptNode_Deactivate(talk, kScriptNodeDestroyNow);
    EXPECT_EQ(g_ik.hitReact, 1);
    EXPECT_EQ(g_ik.talk, 0);
}

// The baseline contact: with these three fields set an empty requirement is met, while a
// default-constructed state fails it. The normal stays at its default, which the cases below treat
// as kind 1.
ProceduralContactState ActiveContact() {
    ProceduralContactState c;
    c.flags = 0x2;
    c.stateFlags = 0x1;
    c.contactPresent = 1;
    return c;
}

// An R bit asks for its condition and an X bit forbids it, so the settled contact passes R 0x40
// and fails X 0x40. Even an empty requirement needs an active contact; X 0x1 is what accepts an
// inactive one.
TEST(SurfaceRequirements, EachBitReadsItsCondition) {
    ProceduralContactState active = ActiveContact(), inactive;
    ProceduralContactState limb = ActiveContact();
    // Naming a limb brings limbDown into play: R 0x2 passes without a limb even though limbDown is
    // false, but with limb 0 it follows limbDown.
    limb.currentLimb = 0;
    ProceduralContactState wall = ActiveContact(); // a normal facing the creature: kind 2
    wall.contactNormal[1] = 0.0f;
    wall.contactNormal[2] = 1.0f;
    ProceduralContactState settled = ActiveContact();
    settled.stateFlags = 0x5;
    ProceduralContactState settling = settled;
    // A half-done blend in mode 4 holds the settled condition back: the same stateFlags 0x5 no
    // longer meet R 0x40.
    settling.settleMode = 4;
    settling.settleBlend = 0.5f;
    ProceduralContactState sided = ActiveContact();
    sided.hasSecondDirection = 1;
    sided.secondDirection[2] = 1.0f; // behind the facing: side 2
    struct Case {
        const char* what;
        const ProceduralContactState* contact;
        bool limbDown;
        uint16_t r, x;
        bool want;
    } cases[] = {
        {"R 0, X 0 active", &active, false, 0, 0, true},
        {"R 0, X 0 inactive", &inactive, false, 0, 0, false},
        {"X 0x1 inactive", &inactive, false, 0, 0x1, true},
        {"X 0x1 active", &active, false, 0x7FFF, 0x1, false},
        {"R 0x2 without a limb", &active, false, 0x2, 0, true},
        {"R 0x2 limb pointing down", &limb, true, 0x2, 0, true},
        {"R 0x2 limb pointing up", &limb, false, 0x2, 0, false},
        {"R 0x8002 kind 1", &active, false, 0x8002, 0, true},
        {"R 0x8002 kind 2", &wall, false, 0x8002, 0, false},
        {"X 0x8004 kind 2", &wall, false, 0, 0x8004, false},
        {"R 0x40 settled", &settled, false, 0x40, 0, true},
        {"R 0x40 blending in mode 4", &settling, false, 0x40, 0, false},
        {"X 0x40 settled", &settled, false, 0, 0x40, false},
        {"R 0x200 side 2", &sided, false, 0x200, 0, true},
        {"X 0x200 side 2", &sided, false, 0, 0x200, false},
        {"R 0x100 no second direction", &active, false, 0x100, 0, false},
        {"R 0x80 normal up", &active, false, 0x80, 0, false},
    };
    for (const Case& k : cases) {
        // The second and third members are the motion override and its state byte. They are off
        // here, so the limb cases are decided by k.limbDown.
        const SurfaceCreature creature{k.contact, false, 0, k.limbDown};
        const SurfaceRequirement requirement{k.r, k.x};
        EXPECT_EQ(goSoldier_MoveRequirementsMet(creature, &requirement), k.want) << k.what;
    }
    EXPECT_TRUE(goSoldier_MoveRequirementsMet(SurfaceCreature{nullptr, false, 0, false}, nullptr));
    const SurfaceRequirement none{0, 0};
    EXPECT_FALSE(goSoldier_MoveRequirementsMet(SurfaceCreature{nullptr, false, 0, false}, &none))
        << "no procedural-animation client";
    // The motion override decides down/up by its state byte.
    const SurfaceRequirement down{0x2, 0};
    // limbDown is set against the state byte in both checks: true with 0x00 fails and false with
    // 0x20 passes, so the byte wins.
    EXPECT_FALSE(goSoldier_MoveRequirementsMet(SurfaceCreature{&active, true, 0x00, true}, &down));
    EXPECT_TRUE(goSoldier_MoveRequirementsMet(SurfaceCreature{&active, true, 0x20, false}, &down));
}

TEST(SurfaceRequirements, ContactKindOfTheNormal) {
    const float r = kAimRadiansPerDegree;
    struct Case {
        float x, y, z;
        int32_t want;
    } cases[] = {
        {0.0999f, 0.995f, 0.0f, 1},                       // steep up: 1 whatever the facing
        {0.0f, -0.995f, 0.1f, 2},                         // steep down
        {0.0f, 0.0f, -1.0f, 1},                           // along the facing
        {0.0f, 0.0f, 1.0f, 2},                            // against it
        {std::sin(90 * r), 0.0f, std::cos(90 * r), 3},    // 90 degrees one way
        {std::sin(-90 * r), 0.0f, std::cos(-90 * r), 4},  // and the other
    };
    // With angles as atan2(x, z), the normal (0, 0, 1) lies at 0 degrees, 180 away from the
    // facing, and gives kind 2; (0, 0, -1) lies at 180 with no difference and gives 1. A y of
    // 0.995 or -0.995 is decided by its sign.
    for (const Case& k : cases) {
        ProceduralContactState c;
        c.contactNormal[0] = k.x;
        c.contactNormal[1] = k.y;
        c.contactNormal[2] = k.z;
        c.facing[0] = 0.0f;
        c.facing[2] = -1.0f;
        // The facing (0, 0, -1) lies at 180 degrees by atan2(x, z): +x is 90 degrees from it one way.
        const int32_t kind = c.ClassifyNormal();
        // Either side is accepted for the 90-degree cases, so the 3 and 4 in the table just mark
        // them as sideways. That the two differ is checked by the pair after the loop.
        if (k.want == 3 || k.want == 4)
            EXPECT_TRUE(kind == 3 || kind == 4) << k.x << " " << k.z;
        else
            EXPECT_EQ(kind, k.want) << k.x << " " << k.y << " " << k.z;
    }
    ProceduralContactState left, right;
    left.contactNormal[1] = right.contactNormal[1] = 0.0f;
    left.contactNormal[0] = -1.0f;
    right.contactNormal[0] = 1.0f;
    left.contactNormal[2] = right.contactNormal[2] = 0.0f;
    EXPECT_NE(left.ClassifyNormal(), right.ClassifyNormal()) << "the two sides are told apart";
}

} // namespace
} // namespace scripttest
