// The traverse link and path nodes through the framework on a test creature: link enter once
// per use and link exit's clearing, the path synch at its Update, the idle phase drive, the
// additive cool-down and the weapon swap around a traversal.
#include "script/nodes/traverse_link_nodes.h"
#include "script/script_support.h"
#include "script/tests/script_node_fixture.h"
#include "script/tests/traversal_double.h"

#include <cmath>
#include <cstring>

namespace scripttest {
namespace {

// Runs the link, path, additive and weapon nodes on one creature and checks what they leave in its
// traversal double. SetUp gives the double a path object; a test then sets the link, path or clock
// values it needs, spawns a node and reads back state, call counts and recorded moves. Some
// effects come at the start, some in a frame and some only when ScriptNode_Deactivate stops the
// node, so the checks between those steps matter as much as the last ones. Nodes spawned into the
// list are taken out of it before they are stopped.
class TraverseLinkTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_GT(ScriptNodeRegistry_RegisterAll(nullptr), 0);
        PtrList_Init(&list);
        creature = &MakeCreature(21);
        d = &TraversalOf(creature->Token());
        d->path.pathObject = 0x501;
    }
    void TearDown() override {
        ScriptNodeList_Clear(&list);
        ScriptNodeTest::TearDown();
    }
    TraversalScope scope;
    Creature* creature = nullptr;
    TraversalDouble* d = nullptr;
    ScriptNodeList list{};
};

TEST_F(TraverseLinkTest, EnterRunsTheCallbackOncePerUseAndExitClearsTheState) {
    d->link.enterCallback = "OnZiplineEnter";
    d->link.linkObject = 0x901;
    d->link.traversalMove = 77;
    d->link.WarpLocation = V(3, 4, 5, 1);
    const Definition enter = Def("SCR_TraverseLinkEnter", 0, 1);
    goScript* a = Spawn(*creature, enter);
    // The link is still in use when this second node starts, so the callback must not run again.
    goScript* b = Spawn(*creature, enter);
    EXPECT_EQ(d->callbacks, (std::vector<std::string>{"OnZiplineEnter"}));
    EXPECT_EQ(d->link.inLink, 1);
    ScriptNode_Deactivate(a, kScriptNodeDestroyNow);
    ScriptNode_Deactivate(b, kScriptNodeDestroyNow);

    const Definition exit = Def("SCR_TraverseLinkExit", 0, 1);
    goScript* node = Spawn(*creature, exit);
    EXPECT_EQ(d->link.inLink, 1) << "cleared only at Stop";
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(d->link.inLink, 0) << "IsInTraverseLink: false";
    EXPECT_EQ(d->link.traversalMove, 0u);
    EXPECT_EQ(d->link.linkObject, 0u);
    EXPECT_EQ(d->link.enterCallback, nullptr);
    // A cleared location is a point, so its w stays 1 while x goes from 3 to 0; a cleared
    // direction has w 0.
    EXPECT_EQ(Vec4_GetW(d->link.WarpLocation), 1.0f);
    EXPECT_EQ(Vec4_GetX(d->link.WarpLocation), 0.0f);
    EXPECT_EQ(Vec4_GetW(d->link.WarpEdgeLocation), 1.0f);
    EXPECT_EQ(Vec4_GetW(d->link.WarpDirection), 0.0f);

    // A new use with an empty callback name runs nothing.
    d->link.enterCallback = "";
    goScript* again = Spawn(*creature, enter);
    // The list still holds the call from the first use, so a size of 1 means that none was added.
    EXPECT_EQ(d->callbacks.size(), 1u);
    EXPECT_EQ(d->link.inLink, 1);
    ScriptNode_Deactivate(again, kScriptNodeDestroyNow);
}

TEST_F(TraverseLinkTest, PathSynchActsAtItsUpdateFromNinetyFourPercent) {
    const Definition synch = Def("SCR_TraversePathSynch", 0, 1);
    // One row of the four acts. 0.93 is just under the limit, 1.0 is over it but the path does not
    // resolve, and a negative progress counts as not reached.
    const struct {
        float progress;
        bool resolves;
        int finds, updates;
    } cases[] = {{0.93f, true, 0, 0}, {0.94f, true, 1, 2}, {1.0f, false, 0, 0}, {-1.0f, true, 0, 0}};
    for (const auto& c : cases) {
        d->findCalls = d->updateCalls = 0;
        d->path.resyncPending = 1;
        d->path.resyncA = 0.25f;
        d->pathResolves = c.resolves;
        // The parity is a global that carries over from case to case, so each case compares it
        // with the value read just before its own node.
        const uint8_t parity = g_traversePathResyncParity;
        goScript* node = Spawn(*creature, synch);
        d->progress = c.progress;
        Frame();
        EXPECT_EQ(d->findCalls, 0) << "nothing while it runs";
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        EXPECT_EQ(d->findCalls, c.finds) << c.progress;
        EXPECT_EQ(d->updateCalls, c.updates) << c.progress;
        // Where the synch does not act the request stays pending, so it is not lost.
        EXPECT_EQ(d->path.resyncPending, c.finds == 1 ? 0 : 1) << c.progress;
        EXPECT_EQ(g_traversePathResyncParity != parity, c.finds == 1) << c.progress;
        if (c.finds == 1) {
            EXPECT_EQ(d->path.attachment.segment, 7u);
            EXPECT_EQ(d->path.resyncA, 0.0f);
        }
    }
}

TEST_F(TraverseLinkTest, IdleSettledWobblesAndAnOvershotTargetRestartsTheEase) {
    tActionTraversePathIdle idle{};
    idle.Target = 0.5f, idle.Speed = 1.0f, idle.Damping = 0.3f, idle.Frequency = 1.0f, idle.Amplitude = 10.0f;
    d->timeStep = 0.25f;
    // Equal to Target, so the node starts out settled and goes straight to the wobble.
    d->timeRatio = 0.5f;
    Definition def = BlockDefinition("SCR_TraversePathIdle", idle);
    goScript* node = Spawn(*creature, def, &list);
    EXPECT_EQ(d->animRate, 0.0f);
    Frame();
    EXPECT_FLOAT_EQ(d->animPhase, 0.5f) << "settled: sin(0)";
    Frame();
    // Amplitude is in hundredths of the phase: 10 gives 0.1, times the sine of a quarter turn,
    // which is 1. The wobble uses the time before the step is added, so the first frame sees 0 s
    // and the second 0.25 s, and settledTime ends at 0.5.
    EXPECT_NEAR(d->animPhase, 0.5f + 0.1f, 1e-6f) << "a quarter cycle of the wobble";
    auto* helper = static_cast<SCR_TraversePathIdle*>(ScriptNode_Helper(node));
    EXPECT_FLOAT_EQ(helper->phase, 0.5f) << "the phase itself stays";
    EXPECT_FLOAT_EQ(helper->settledTime, 0.5f);
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);

    // Rising towards 0.5 from 0.2, then the target moves below the phase.
    d->timeRatio = 0.2f;
    DefaultFrameTime() = 0.1f;
    goScript* moving = Spawn(*creature, def, &list);
    helper = static_cast<SCR_TraversePathIdle*>(ScriptNode_Helper(moving));
    Frame();
    EXPECT_GT(helper->phase, 0.2f);
    // The window starts at Damping, 0.3, and one frame of 0.1 s takes it to 0.2.
    EXPECT_NEAR(helper->easeWindow, 0.2f, 1e-6f);
    EXPECT_EQ(helper->rising, 1);
    // The running node reads Target from its definition on each frame, which is why def is not
    // const. The phase is already above 0.2, so a target of 0.1 lies behind a rising ease and
    // turns it round.
    reinterpret_cast<tActionTraversePathIdle*>(&def)->Target = 0.1f;
    Frame();
    EXPECT_FLOAT_EQ(helper->easeWindow, 0.3f) << "restarted at Damping";
    EXPECT_EQ(helper->rising, 0);
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(moving, kScriptNodeDestroyNow);
}

TEST_F(TraverseLinkTest, AdditiveRaisesItsRequestAfterTheIdleCoolDownAndRedrawsWhenBusy) {
    tActionTraversePathAdditive additive{};
    // With equal bounds the drawn cool-down is 2 s each time, which makes the frame counts below
    // exact: four frames of 0.5 s.
    additive.CoolDownTimeMin = additive.CoolDownTimeMax = 2.0f;
    DefaultFrameTime() = 0.5f;
    d->path.additiveRequest = 1;
    const Definition def = BlockDefinition("SCR_TraversePathAdditive", additive);
    goScript* node = Spawn(*creature, def, &list);
    EXPECT_EQ(d->path.additiveRequest, 0) << "Start clears it";
    for (int i = 0; i < 3; ++i) Frame();
    EXPECT_EQ(d->path.additiveRequest, 0) << "1.5 s";
    Frame();
    EXPECT_EQ(d->path.additiveRequest, 1) << "2 s idle";
    Frame();
    EXPECT_EQ(d->path.additiveRequest, 1) << "stays raised while idle";
    d->busy = true;
    Frame();
    EXPECT_EQ(d->path.additiveRequest, 0) << "the additive started";
    EXPECT_FLOAT_EQ(static_cast<SCR_TraversePathAdditive*>(ScriptNode_Helper(node))->coolDown, 2.0f);
    // The redrawn time does not run down while the creature is busy; it takes idle frames to use
    // it up.
    Frame();
    EXPECT_FLOAT_EQ(static_cast<SCR_TraversePathAdditive*>(ScriptNode_Helper(node))->coolDown, 2.0f)
        << "busy with time left: nothing";
    // Raised by hand, so that the clearing at the stop can be seen.
    d->path.additiveRequest = 1;
    ScriptNodeList_Clear(&list);
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(d->path.additiveRequest, 0) << "cleared at Update";
}

TEST_F(TraverseLinkTest, WeaponIsSavedOnlyWithAWeaponSystemAndRestoredOnce) {
    tActionTraversalSetWeapon set{};
    set.WeaponMode = 0xC11;
    const Definition setDef = BlockDefinition("SCR_TraversalSetWeapon", set);
    const Definition restoreDef = Def("SCR_TraversalRestoreWeapon", 0, 1);
    // With weapons, the set node saves 0xB0B and plays 0xC11; the first restore plays 0xB0B and
    // zeroes the saved mode, so the second finds nothing to play. Without them 0xC11 is still
    // played but nothing is saved, so neither restore adds a move.
    for (bool weapons : {true, false}) {
        d->moves.clear();
        d->weapons = weapons;
        d->weaponMode = 0xB0B;
        ScriptNode_Deactivate(Spawn(*creature, setDef), kScriptNodeDestroyNow);
        EXPECT_EQ(d->path.savedWeaponMode, weapons ? 0xB0Bu : 0u);
        ScriptNode_Deactivate(Spawn(*creature, restoreDef), kScriptNodeDestroyNow);
        ScriptNode_Deactivate(Spawn(*creature, restoreDef), kScriptNodeDestroyNow);
        std::vector<std::pair<uint64_t, int32_t>> expected{{0xC11, 0}};
        if (weapons) expected.emplace_back(0xB0B, 1);
        EXPECT_EQ(d->moves, expected) << weapons;
        EXPECT_EQ(d->path.savedWeaponMode, 0u);
    }
    const LongDefinition approach{Def("SCR_TraversalApproach", 0, 1)};
    ScriptNode_Deactivate(Spawn(*creature, approach.def), kScriptNodeDestroyNow);
    EXPECT_EQ(d->approachCalls, 1);
}

} // namespace
} // namespace scripttest
