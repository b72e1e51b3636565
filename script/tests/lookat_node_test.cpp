// "SCR_EnableLookAt" through the framework: its key, nested nodes over a soldier's counted
// enable (the first node's overrides, on until the last stops, the soldier's tunings back) and
// a creature that is no soldier.
#include "script/nodes/lookat_node.h"
#include "script/tests/script_node_fixture.h"

namespace scripttest {
namespace {

// The look-at state of one soldier, shared by every creature in these tests: the count of running
// enables, the values in force, and the soldier's own values to go back to.
struct SoldierLookAt {
    int32_t counter = 0;
    LookAtEntryTuning entry{};
    LookAtSoldierTuning tuning{};
};
SoldierLookAt g_soldier;
goSoldier* g_notASoldier = nullptr;

tActionEnableLookAt Node(float leftTurn) {
    tActionEnableLookAt d{};
    d.head.Type = kTScript;
    d.head.CreateMode = kCSMImmediate;
    // The key is hashed without the leading S, while the type is registered and named with it. A
    // record that carried the hash of the full name would find no type.
    d.head.ScriptName = StringHash64NoCase("CR_EnableLookAt");
    // Every override starts with 1 in its second field. Only the left turn angle gets 0 there, and
    // its value is the one the test later finds in force.
    for (LookAtOverride& o : d.overrides) o = {0.0f, 1, {}};
    d.overrides[kLookAtMaxHeadLeftTurnAngle] = {leftTurn, 0, {}};
    return d;
}

class LookAtNodeTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_TRUE(SCR_EnableLookAt_Register("SCR_EnableLookAt"));
        g_soldier = SoldierLookAt{};
        g_soldier.tuning.MaxHeadLeftTurnAngle = 60.0f;
        // Loads the soldier's 60 degrees into the entry first, so the test can tell an override
        // from the value that returns after it.
        LookAtEntry_LoadTuning(&g_soldier.entry, g_soldier.tuning);
        // Static, so that the pointer handed to LookAtNode_Install is still valid after SetUp
        // returns.
        static const LookAtNodeHost host = {
            [](goSoldier* c) { return c != g_notASoldier; },
            [](goSoldier*, const tActionEnableLookAt& d) {
                LookAtEntry_Enable(&g_soldier.counter, &g_soldier.entry, d.overrides);
            },
            [](goSoldier*) { LookAtEntry_Disable(&g_soldier.counter, &g_soldier.entry, &g_soldier.tuning); },
        };
        LookAtNode_Install(&host);
    }
    void TearDown() override {
        LookAtNode_Install(nullptr);
        ScriptNodeTest::TearDown();
    }
    goScript* Start(Creature& c, const tActionEnableLookAt& d) {
        ScriptNodeParams params;
        params.objectId = c.id;
        params.move = &move;
        // Only the head's address is passed, yet the enable callback reads the overrides behind
        // it, so this must be the head of a whole tActionEnableLookAt.
        params.definition = &d.head;
        params.typeHash = d.head.ScriptName;
        return ms::script::Create(params, nullptr);
    }
};

TEST_F(LookAtNodeTest, NestedNodesKeepTheFirstOverridesUntilTheLastStops) {
    const ScriptNodeType* type = ScriptNodeType_Find(StringHash64NoCase("CR_EnableLookAt"));
    ASSERT_NE(type, nullptr);
    EXPECT_STREQ(type->name, "SCR_EnableLookAt");
    EXPECT_EQ(ScriptNodeType_Find(StringHash64NoCase("SCR_EnableLookAt")), nullptr);

    Creature& c = MakeCreature(21);
    const tActionEnableLookAt first = Node(80.0f), second = Node(10.0f);
    goScript* a = Start(c, first);
    goScript* b = Start(c, second);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    Frame();
    // Both nodes are counted, but only the first enable writes its overrides: 80 is in force and
    // the second node's 10 is not.
    EXPECT_EQ(g_soldier.counter, 2);
    EXPECT_TRUE(g_soldier.entry.enabled);
    EXPECT_EQ(g_soldier.entry.tuning[kLookAtMaxHeadLeftTurnAngle], 80.0f);
    EXPECT_EQ(a->flags & kScriptNodeFinished, 0u) << "it runs until stopped";
    // The node whose overrides are in force stops first. The count falls from 2 to 1, so look-at
    // stays on; the second stop takes it to 0, which switches it off and brings back 60.
    ScriptNode_Deactivate(a, kScriptNodeDestroyNow);
    EXPECT_TRUE(g_soldier.entry.enabled);
    ScriptNode_Deactivate(b, kScriptNodeDestroyNow);
    EXPECT_FALSE(g_soldier.entry.enabled);
    EXPECT_EQ(g_soldier.entry.tuning[kLookAtMaxHeadLeftTurnAngle], 60.0f);
}

TEST_F(LookAtNodeTest, ACreatureThatIsNoSoldierIsLeftAlone) {
    Creature& c = MakeCreature(22);
    g_notASoldier = c.Token();
    const tActionEnableLookAt d = Node(80.0f);
    goScript* node = Start(c, d);
    // The node is created for such a creature too; only the counter and the entry stay untouched.
    ASSERT_NE(node, nullptr);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(g_soldier.counter, 0);
    EXPECT_FALSE(g_soldier.entry.enabled);
    // SetUp does not reset this global, so a creature of a later test with the same token would
    // otherwise be taken for no soldier.
    g_notASoldier = nullptr;
}

} // namespace
} // namespace scripttest
