// The targeting and lock-on nodes over a test targeting table: the gathered flags and the
// later-linked node's values, the weight override, the per-kind parameter overrides, the
// companion's target forced and the do-not-switch bit restored, the approached flag moved on a
// retarget, and the lock-on switches.
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "script/aim_nodes/targeting_nodes.h"
#include "script/aim_nodes/tests/aim_fixture.h"

namespace scripttest {
namespace {

// What the access table hands out for one creature. The record comes into being in g_t.bodies the
// first time a creature is looked up, with no overrides, not approached and lock-on allowed. Map
// entries keep their address when others are added, so pointers the nodes got stay valid until
// SetUp replaces the world.
struct TargetingBody {
    ControllerTargeting params;
    const void* overrides[kTargetKinds] = {};
    uint8_t approached = 0;
    uint8_t flags = kCreatureLockOnAllowed;
};
struct TargetingWorld {
    std::map<goSoldier*, TargetingBody> bodies;
    goSoldier* companion = nullptr;
    goSoldier* player = nullptr;
    PlayerLockOn lockOn;
    uint8_t requestBlock = 0;
    int reticles = 0;
    uint64_t found = 0;
};
TargetingWorld g_t;

// Handles are ids shifted by 1000, which leaves 0 free for no target. The table's lookups subtract
// the same 1000, so both have to change together.
uint64_t HandleOf(Creature& c) {
    return 1000 + c.id;
}

class TargetingNodesTest : public AimNodesTest {
protected:
    void SetUp() override {
        AimNodesTest::SetUp();
        g_t = TargetingWorld{};
        // The nodes are registered by name through their registrars before a test starts one. A
        // failed ASSERT in SetUp keeps gtest from running the test body.
        for (const char* name : {"SCR_OverrideTargetingWeight", "SCR_Targeting", "SCR_TargetingParameters",
                                 "SCR_UpdateReticle", "SCR_ForceTargetToSonsTarget", "SCR_ForcePlayerToFilteredTarget",
                                 "SCR_PlayerApproachTarget", "SCR_DisableLockOn", "SCR_ClearLockOnRequest",
                                 "SCR_DisableLockOnToMe"})
            ASSERT_TRUE(aim_nodes::RegistrarOf(name)(name)) << name;
        // The entries are matched to the members of TargetingAccess by position. Several have the
        // same signature, such as approached and flags or companion and player, so swapping them
        // would still compile.
        static const TargetingAccess access = {
            [](goSoldier* s) { return &g_t.bodies[s].params; },
            [](goSoldier* s) { return g_t.bodies[s].overrides; },
            [](goSoldier* s) { return &g_t.bodies[s].approached; },
            [](goSoldier* s) { return &g_t.bodies[s].flags; },
            [](goSoldier* s) { return &World::Of(s)->system.target; },
            [](uint64_t handle) -> goSoldier* {
                // Handles up to 1000 are turned away first, because the subtraction is unsigned
                // and 0 - 1000 would wrap to a huge id.
                Creature* c = handle > 1000 ? World::Get().Find(handle - 1000) : nullptr;
                return c != nullptr ? c->Token() : nullptr;
            },
            [] { return g_t.companion; },
            [] { return g_t.player; },
            [] { return &g_t.lockOn; },
            [] { return &g_t.requestBlock; },
            [](goSoldier*) { ++g_t.reticles; },
            [](goSoldier*, uint64_t, int32_t, float, bool) { return g_t.found; },
            [] { return 20.0f; },
            [](goSoldier* s) -> goSoldier* {
                Creature* c = World::Get().Find(World::Of(s)->system.target.handle - 1000);
                return c != nullptr ? c->Token() : nullptr;
            },
            [](goSoldier* s) { return World::Of(s)->id; },
        };
        TargetingNodes_Install(&access);
    }
    void TearDown() override {
        TargetingNodes_Install(nullptr);
        AimNodesTest::TearDown();
    }
    // The weight id is 2 in every block built here, so nodes are told apart by flags, range and
    // joint.
    static ActionTargeting Targeting(uint16_t flags, float range, int8_t joint) {
        ActionTargeting d = Block<ActionTargeting>("SCR_Targeting");
        d.TargetingFlags = flags;
        d.Range = range;
        d.TargetWeightID = 2;
        d.TargetJointID = joint;
        return d;
    }
};

TEST_F(TargetingNodesTest, FlagsAddUpAndTheLaterNodeDecidesTheRest) {
    Creature& c = MakeCreature(1);
    const ControllerTargeting& params = g_t.bodies[c.Token()].params;
    const ActionTargeting first = Targeting(0x1, 5.0f, 3), second = Targeting(0x4, 9.0f, -1);
    goScript* a = Start(c, first);
    // Started second and so linked later: range and joint come from it, while the flags of both
    // are joined, 0x1 | 0x4 = 0x5.
    goScript* b = Start(c, second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(params.flags, 0x5);
    EXPECT_EQ(params.range, 9.0f);
    EXPECT_EQ(params.jointId, -1) << "-1 widened as -1";
    EXPECT_EQ(params.weightId, 2);
    // With the later node gone the values fall back to those of the one still running, not to the
    // defaults.
    ScriptNode_Deactivate(b, kScriptNodeDestroyNow);
    EXPECT_EQ(params.flags, 0x1);
    EXPECT_EQ(params.range, 5.0f);
    EXPECT_EQ(params.jointId, 3);
    ScriptNode_Deactivate(a, kScriptNodeDestroyNow);
    EXPECT_EQ(params.flags, 0);
    EXPECT_EQ(params.jointId, -1) << "the default";
    EXPECT_TRUE(Body(c.Token()).listeners.Empty());
}

TEST_F(TargetingNodesTest, WeightOverrideAndKindParametersLastUntilStop) {
    Creature& c = MakeCreature(2);
    ActionOverrideTargetingWeight weight = Block<ActionOverrideTargetingWeight>("SCR_OverrideTargetingWeight");
    weight.TargetWeight = 0.8f;
    weight.TargetWeightID = 3;
    goScript* node = Start(c, weight);
    EXPECT_EQ(c.system.target.overrideMode, 1);
    EXPECT_EQ(c.system.target.overrideIndex, 3);
    EXPECT_EQ(c.system.target.overrideValue, 0.8f);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(c.system.target.overrideIndex, -1);
    EXPECT_EQ(c.system.target.overrideValue, 0.0f);

    ActionTargetingParameters kinds = Block<ActionTargetingParameters>("SCR_TargetingParameters");
    // Bit n selects entry n, so 0x1 and 0x4 fill entries 0 and 2 and leave 1 null.
    kinds.TargetsType = 0x1 | 0x4;
    node = Start(c, kinds);
    const void** overrides = g_t.bodies[c.Token()].overrides;
    // The entry points into the block itself, not at a copy, so a block given to Start has to
    // outlive its node.
    EXPECT_EQ(overrides[0], &reinterpret_cast<const ActionTargetingParameters*>(&kinds)->Parameters);
    EXPECT_EQ(overrides[1], nullptr);
    EXPECT_EQ(overrides[2], overrides[0]);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    for (int i = 0; i < kTargetKinds; ++i) EXPECT_EQ(overrides[i], nullptr);
}

TEST_F(TargetingNodesTest, CompanionsTargetIsForcedAndDoNotSwitchRestoredAsItWas) {
    Creature& c = MakeCreature(3);
    Creature& companion = MakeCreature(4);
    Creature& enemy = MakeCreature(5);
    Creature& mine = MakeCreature(6);
    g_t.companion = companion.Token();
    companion.system.target.handle = HandleOf(enemy);
    // The creature has a target and a parameter of its own, distinct from the companion's target,
    // so the checks after the stop show a restore and not just a clear.
    c.system.target.handle = HandleOf(mine);
    c.system.target.parameter = 7;
    goScript* node = StartKept(c, Block<ActionScript>("SCR_ForceTargetToSonsTarget"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(c.system.target.handle, HandleOf(enemy));
    EXPECT_EQ(g_t.bodies[c.Token()].params.flags & kDoNotSwitchTarget, kDoNotSwitchTarget);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(c.system.target.handle, HandleOf(mine));
    EXPECT_EQ(c.system.target.parameter, 7);
    EXPECT_EQ(g_t.bodies[c.Token()].params.flags & kDoNotSwitchTarget, 0) << "clear as it was";

    // The filtered search: a found live creature becomes the target; nothing found changes nothing.
    g_t.found = 0;
    node = StartKept(c, Block<ActionForcePlayerToFilteredTarget>("SCR_ForcePlayerToFilteredTarget"));
    EXPECT_EQ(c.system.target.handle, HandleOf(mine));
    // Nothing but the search result differs between the two starts, so it alone decides whether
    // the target changes.
    g_t.found = HandleOf(enemy);
    node = StartKept(c, Block<ActionForcePlayerToFilteredTarget>("SCR_ForcePlayerToFilteredTarget"));
    EXPECT_EQ(c.system.target.handle, HandleOf(enemy));
    EXPECT_NE(g_t.bodies[c.Token()].params.flags & kDoNotSwitchTarget, 0);
}

TEST_F(TargetingNodesTest, ApproachedFlagMovesOffARetargetedCreature) {
    Creature& c = MakeCreature(7);
    Creature& first = MakeCreature(8);
    Creature& second = MakeCreature(9);
    c.system.target.handle = HandleOf(first);
    goScript* node = StartKept(c, Block<ActionScript>("SCR_PlayerApproachTarget"));
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(g_t.bodies[first.Token()].approached, 1);
    c.system.target.handle = HandleOf(second);
    // The retarget takes effect on the next frame: the old target's flag drops, and the new
    // target's is not raised in that frame.
    Frames(1);
    EXPECT_EQ(g_t.bodies[first.Token()].approached, 0);
    EXPECT_EQ(g_t.bodies[second.Token()].approached, 0);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
}

TEST_F(TargetingNodesTest, LockOnSwitches) {
    Creature& player = MakeCreature(10);
    Creature& target = MakeCreature(11);
    Creature& bystander = MakeCreature(12);
    g_t.player = player.Token();
    // DisableLockOn takes effect for the player or the player's current target, so this handle is
    // what sets target apart from bystander.
    player.system.target.handle = HandleOf(target);
    g_t.lockOn.lockOnFlag = 1;
    (void)StartKept(bystander, Block<ActionScript>("SCR_DisableLockOn"));
    EXPECT_EQ(g_t.lockOn.lockOnFlag, 1) << "neither the player nor its target";
    (void)StartKept(target, Block<ActionScript>("SCR_DisableLockOn"));
    EXPECT_EQ(g_t.lockOn.lockOnFlag, 0);
    EXPECT_EQ(g_t.lockOn.lockOnState, 8);
    // The released target is recorded by its plain id, 11 here, and not by its handle 1011.
    EXPECT_EQ(g_t.lockOn.releasedTargetId, target.id);

    // The default record allows lock-on, so the bit is there to be taken away and given back.
    goScript* toMe = StartKept(target, Block<ActionScript>("SCR_DisableLockOnToMe"));
    EXPECT_EQ(g_t.bodies[target.Token()].flags & kCreatureLockOnAllowed, 0);
    ScriptNode_Deactivate(toMe, kScriptNodeDestroyNow);
    EXPECT_EQ(g_t.bodies[target.Token()].flags & kCreatureLockOnAllowed, kCreatureLockOnAllowed);

    g_t.lockOn.lockOnRequest = 5;
    goScript* clear = StartKept(player, Block<ActionScript>("SCR_ClearLockOnRequest"));
    EXPECT_EQ(g_t.lockOn.lockOnRequest, 0);
    // The pending request is dropped at the start, while the block byte stays 1 until the node
    // stops.
    EXPECT_EQ(g_t.requestBlock, 1);
    ScriptNode_Deactivate(clear, kScriptNodeDestroyNow);
    EXPECT_EQ(g_t.requestBlock, 0);

    goScript* reticle = StartKept(player, Block<ActionScript>("SCR_UpdateReticle"));
    Frames(2);
    EXPECT_EQ(g_t.reticles, 2);
    // Stopped before the bystander's node starts; otherwise its own call per frame would raise the
    // count and hide the result.
    ScriptNode_Deactivate(reticle, kScriptNodeDestroyNow);
    goScript* other = StartKept(bystander, Block<ActionScript>("SCR_UpdateReticle"));
    Frames(1);
    EXPECT_EQ(g_t.reticles, 2) << "only the player's reticle";
    ScriptNode_Deactivate(other, kScriptNodeDestroyNow);
}

} // namespace
} // namespace scripttest
