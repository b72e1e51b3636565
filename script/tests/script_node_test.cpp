// The node life cycle over the script server: hook order by create mode and readiness,
// take-over, the two endings, deactivation modes, the window and group walks, creation
// failures, the phases (phase 0 at several worker counts, nodes made in phase 1), detached
// nodes and the owned-node stop.
#include "core/threads/tests/job_test_support.h"
#include "resources/wad_package.h"
#include "script/tests/script_node_fixture.h"
#include "testsupport/log_capture.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace scripttest {
namespace {

// Drives script nodes through creation, frames, deactivation and release, and checks the order of
// the hooks they log. Entries read as label and hook, such as "A:OnStart", with labels handed out
// in the order the helpers are made. TakeLog empties the log, so an expectation covers just the
// steps since the last take. Deactivation and release are separate steps: OnDeactivate runs at
// once, while OnStop waits for the release unless the mode destroys now. Later tests cover lists,
// package bounds, detached nodes and the update phases.
TEST_F(ScriptNodeTest, ImmediateNodeOnAReadyCreatureRunsItsHooksInOrder) {
    Creature& c = MakeCreature(11);
    const Definition d = Def("TST_Log", 0.1f, 0.3f);
    ScriptNodeList list;
    PtrList_Init(&list);
    goScript* node = Spawn(c, d, &list);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(TakeLog(), (Calls{"A:OnStart", "A:OnFirstStart"})) << "both starts inside the creation";
    EXPECT_EQ(node->flags & (kScriptNodeScriptCreated | kScriptNodeOwnsParams | kScriptNodeActive),
              kScriptNodeScriptCreated | kScriptNodeOwnsParams | kScriptNodeActive);
    EXPECT_NE(PtrList_Find(&c.system.activeScriptNodes, node), nullptr);
    Frame();
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"A:OnExecute", "A:OnExecute"}));
    // The node's window is 0.1 to 0.3 and the span starts at 0.35, past its end, so the walk
    // deactivates the node and drops it from the list.
    ScriptNodeList_DeactivateOutsideWindow(&list, 0.35f, 0.4f);
    EXPECT_TRUE(PtrList_IsEmpty(&list));
    EXPECT_EQ(TakeLog(), (Calls{"A:OnDeactivate"}));
    EXPECT_NE(node->instance, nullptr) << "mode 0: the helper lives until the release";
    Release();
    EXPECT_EQ(TakeLog(), (Calls{"A:OnStop"}));
    EXPECT_TRUE(PtrList_IsEmpty(&c.system.activeScriptNodes));
    EXPECT_EQ(Clients(), 0u);
}

TEST_F(ScriptNodeTest, DefaultModeRunsBothStartsAtTheFirstExecuteThenExecutes) {
    Creature& c = MakeCreature(11);
    // The creature is ready from the start, so it is the create mode alone that puts the starts
    // off to the first frame.
    goScript* node = Spawn(c, Def("TST_Log", 0, 1, kCSMDefault));
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(Log().empty()) << "no hook during the creation";
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"A:OnStart", "A:OnFirstStart", "A:OnExecute"}));
}

TEST_F(ScriptNodeTest, StartsAreOwedWhileTheCreatureHasNoController) {
    Creature& c = MakeCreature(11, false);
    const Definition d = Def("TST_Log", 0, 1);
    // The definition asks for an immediate start, but readiness comes first: neither the creation
    // nor the next frame runs a hook.
    goScript* first = Spawn(c, d);
    ASSERT_NE(first, nullptr);
    Frame();
    {
        // Inside the scope both server calls act at once; the active list is checked below without
        // a Release in between.
        svrImmediateScope immediate;
        server->Deactivate(first);
        server->Destroy(first);
    }
    EXPECT_TRUE(TakeLog().empty()) << "made and released before a controller: no hook at all";
    EXPECT_TRUE(PtrList_IsEmpty(&c.system.activeScriptNodes)) << "yet it left the active list";

    // This helper is labelled B although A logged nothing, because the label is taken when the
    // helper is made and not at its first hook.
    goScript* second = Spawn(c, d);
    Frame();
    EXPECT_TRUE(Log().empty());
    goCreatureController brain;
    c.controller = &brain;
    // The creature is ready by now but no frame has run since. The deactivation pays the owed
    // starts first, so OnDeactivate never comes without a preceding OnStart, and there is no
    // OnExecute.
    ScriptNode_Deactivate(second, kScriptNodeDeactivateOnly);
    EXPECT_EQ(TakeLog(), (Calls{"B:OnStart", "B:OnFirstStart", "B:OnDeactivate"}));
    Release();
    EXPECT_EQ(TakeLog(), (Calls{"B:OnStop"}));
    // The controller is a local, while the creature lives until TearDown, so the pointer must be
    // cleared before the local goes.
    c.controller = nullptr;
}

TEST_F(ScriptNodeTest, ModeOneDestroysNowAndASecondDeactivationRunsNoHook) {
    Creature& c = MakeCreature(11);
    goScript* zero = Spawn(c, Def("TST_Log", 0, 1));
    goScript* one = Spawn(c, Def("TST_Log", 0, 1));
    TakeLog();
    ScriptNode_Deactivate(one, kScriptNodeDestroyNow);
    EXPECT_EQ(TakeLog(), (Calls{"B:OnDeactivate", "B:OnStop"}));
    EXPECT_EQ(one->instance, nullptr) << "the helper is back in its pool";
    EXPECT_EQ(one->flags & kScriptNodeActive, 0);
    ScriptNode_Deactivate(zero, kScriptNodeDeactivateOnly);
    ScriptNode_Deactivate(zero, kScriptNodeDeactivateOnly);
    // The node object itself is still valid here although its helper is gone; it stays until the
    // queued release is flushed by the frame below.
    ScriptNode_Deactivate(one, kScriptNodeDestroyNow);
    EXPECT_EQ(TakeLog(), (Calls{"A:OnDeactivate"})) << "the second calls only queue the release again";
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"A:OnStop"})) << "deactivated nodes get no execute; the release stops A";
    EXPECT_EQ(Clients(), 0u);
}

TEST_F(ScriptNodeTest, TakeOverKeepsTheRunningHelperAndParksTheFreshOne) {
    // SameType takes over from a node of the same type whatever its definition, and Ask adds a
    // veto by the running helper's canReplace knob. SameDefinition also needs both nodes to name
    // the same definition, and without flags both nodes run side by side.
    struct Row {
        int32_t flags;
        bool canReplace;
        bool sameDefinition;
        bool takesOver;
    } rows[] = {
        {kReplaceSameType, true, false, true},
        {kReplaceSameType | kReplaceAsk, true, false, true},
        {kReplaceSameType | kReplaceAsk, false, false, false},
        {kReplaceSameDefinition, true, false, false},
        {kReplaceSameDefinition, true, true, true},
        {0, true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "flags " << row.flags << " ask " << row.canReplace);
        // Resetting the knobs also restarts the labels, which is why every row can expect A and B
        // again.
        Knobs() = LogKnobs{};
        Knobs().replaceFlags = row.flags;
        Knobs().canReplace = row.canReplace;
        // A new creature per row, with ids 20 to 25, keeps nodes of earlier rows from being
        // candidates for a take-over.
        Creature& c = MakeCreature(20 + uint64_t(&row - rows));
        // Both definitions are built from the same arguments, so the SameDefinition rows depend on
        // which record a node names and not on its type or window.
        const Definition d1 = Def("TST_Log", 0, 1), d2 = Def("TST_Log", 0, 1);
        goScript* first = Spawn(c, d1);
        goScript* second = Spawn(c, row.sameDefinition ? d1 : d2);
        ASSERT_TRUE(first != nullptr && second != nullptr);
        if (row.takesOver) {
            // B gets OnStart before the take-over is decided, but no OnFirstStart, since the
            // helper now serving the second node has had its own.
            EXPECT_EQ(TakeLog(), (Calls{"A:OnStart", "A:OnFirstStart", "B:OnStart"}));
            EXPECT_EQ(static_cast<LogHelper*>(ScriptNode_Helper(second))->label, 'A');
            EXPECT_EQ(static_cast<LogHelper*>(ScriptNode_Helper(first))->label, 'B');
            // The helpers were swapped between the nodes, so the back pointer must follow, or A
            // would act on the finished node.
            EXPECT_EQ(ScriptNode_Helper(second)->node, second);
            EXPECT_NE(first->flags & kScriptNodeFinished, 0) << "the old node is finished at once";
            EXPECT_EQ(PtrList_Find(&c.system.activeScriptNodes, first), nullptr);
        } else {
            EXPECT_EQ(TakeLog(), (Calls{"A:OnStart", "A:OnFirstStart", "B:OnStart", "B:OnFirstStart"}));
        }
        Frame();
        EXPECT_EQ(TakeLog(), (row.takesOver ? Calls{"A:OnExecute"} : Calls{"A:OnExecute", "B:OnExecute"}));
        // After a take-over the first node holds the parked B, so ending it logs B:OnDeactivate
        // alone; ending the second node then logs A:OnDeactivate and A:OnStop. Without a take-over
        // each node ends its own helper with both hooks.
        ScriptNode_Deactivate(first, kScriptNodeDestroyNow);
        ScriptNode_Deactivate(second, kScriptNodeDestroyNow);
        EXPECT_EQ(TakeLog(),
                  (row.takesOver ? Calls{"B:OnDeactivate", "A:OnDeactivate", "A:OnStop"}
                                 : Calls{"A:OnDeactivate", "A:OnStop", "B:OnDeactivate", "B:OnStop"}))
            << "the parked helper never gets OnStop";
        Release();
        EXPECT_TRUE(PtrList_IsEmpty(&c.system.activeScriptNodes));
    }
}

TEST_F(ScriptNodeTest, TakingOverAFinishedNodeFinishesTheNewOne) {
    Knobs().replaceFlags = kReplaceSameType;
    Creature& c = MakeCreature(11);
    goScript* first = Spawn(c, Def("TST_Log", 0, 1));
    // The node is finished but not deactivated, and its helper still exists when the second node
    // of the same type is made.
    ScriptNode_Helper(first)->MarkNodeFinished();
    goScript* second = Spawn(c, Def("TST_Log", 0, 1));
    // The new node inherits the finished state together with the helper, so neither node executes
    // in the frame below.
    EXPECT_NE(second->flags & kScriptNodeFinished, 0);
    TakeLog();
    Frame();
    EXPECT_TRUE(Log().empty());
}

TEST_F(ScriptNodeTest, FinishInFirstStartLeavesTheListWithoutExecuteOrStop) {
    // The knob makes the helper finish its own node during Spawn, so the active list is already
    // empty when Spawn returns.
    Knobs().finishInFirstStart = true;
    Creature& c = MakeCreature(11);
    goScript* node = Spawn(c, Def("TST_Log", 0, 1));
    EXPECT_TRUE(PtrList_IsEmpty(&c.system.activeScriptNodes));
    Frame();
    // Even with the destroy-now mode a finished node gets OnDeactivate but no OnStop, unlike a
    // node that is still running.
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    EXPECT_EQ(TakeLog(), (Calls{"A:OnStart", "A:OnFirstStart", "A:OnDeactivate"}));
}

TEST_F(ScriptNodeTest, CreationFailuresLeaveNoClientBehind) {
    Creature& c = MakeCreature(11);
    // An unknown type fails with a null result and leaves no client, not even one waiting for
    // release.
    EXPECT_EQ(Spawn(c, Def("TST_NotRegistered", 0, 1)), nullptr);
    EXPECT_EQ(Clients(), 0u);

    // An exhausted helper pool: one log naming the pool, the node released at once.
    auto* type = const_cast<ScriptNodeType*>(ScriptNodeType_Find(StringHash64NoCase("TST_Log")));
    // The pool pointer is saved and nulled so that making the helper fails, then put back before
    // the next node of this type is made.
    MemPool* pool = type->instancePool;
    type->instancePool = nullptr;
    {
        testsupport::LogCapture log;
        EXPECT_EQ(Spawn(c, Def("TST_Log", 0, 1)), nullptr);
        EXPECT_TRUE(log.Contains("helper pool"));
    }
    type->instancePool = pool;
    Release();
    EXPECT_EQ(Clients(), 0u);
    EXPECT_TRUE(PtrList_IsEmpty(&c.system.activeScriptNodes));

    // A move-bound node whose object is no creature serves nothing and links nothing.
    ScriptNodeParams params;
    // The one creature here has id 11, so 999 finds none. Creation still returns a node, but one
    // already finished, and neither the frame nor the deactivation logs a hook.
    params.objectId = 999;
    params.typeHash = StringHash64NoCase("TST_Log");
    goScript* inert = ms::script::Create(params, context);
    ASSERT_NE(inert, nullptr);
    EXPECT_NE(inert->flags & kScriptNodeFinished, 0);
    Frame();
    ScriptNode_Deactivate(inert, kScriptNodeDestroyNow);
    EXPECT_TRUE(Log().empty());
}

TEST_F(ScriptNodeTest, WindowAndGroupWalks) {
    Creature& c = MakeCreature(11);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each span is tested against the window 0.2 to 0.6, with both ends included: 0.2 to 0.2
    // touches the start and is kept, 0.61 to 0.7 begins too late and 0.0 to 0.19 ends too early. A
    // NaN at either end counts as outside, so the node is ended rather than left running.
    struct Row {
        float from, to;
        bool kept;
    } rows[] = {{0.2f, 0.2f, true},   {0.5f, 0.6f, true}, {0.61f, 0.7f, false},
                {0.0f, 0.19f, false}, {nan, 0.3f, false}, {0.3f, nan, false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.from << ".." << row.to);
        ScriptNodeList list;
        PtrList_Init(&list);
        const Definition d = Def("TST_Log", 0.2f, 0.6f);
        Spawn(c, d, &list);
        ScriptNodeList_DeactivateOutsideWindow(&list, row.from, row.to);
        EXPECT_EQ(!PtrList_IsEmpty(&list), row.kept);
        // Ends the nodes of the kept rows too, so that nothing is left in the list when it goes
        // out of scope.
        ScriptNodeList_DeactivateAll(&list, kScriptNodeDestroyNow);
        EXPECT_TRUE(PtrList_IsEmpty(&list));
    }
    EXPECT_FALSE(ScriptNode_WindowMeets(0.5f, 0.4f, 0.45f, nan));

    // Groups: nodes of the group and of its container children, also through a cycle.
    ActionContainer outer{}, inner{};
    outer.Type = inner.Type = kTContainer;
    // The outer container holds the inner one, which holds both the outer and itself, so a walk
    // without a bound would not return.
    const ActionBase* outerChildren[] = {&inner};
    const ActionBase* innerChildren[] = {&outer, &inner};
    outer.ActionList = outerChildren;
    outer.ActionCount = 1;
    inner.ActionList = innerChildren;
    inner.ActionCount = 2;
    ScriptNodeList list;
    PtrList_Init(&list);
    const Definition d = Def("TST_Log", 0, 1);
    ScriptMove m{};
    // The node is tagged with the inner group while the walk below starts at the outer one, so it
    // is found only by descending into the children. The second node has no group and must survive
    // the walk.
    goScript* inGroup = ScriptNodeList_Spawn(&list, &m, d.head.ScriptName, &d.head, &inner);
    goScript* loose = ScriptNodeList_Spawn(&list, &m, d.head.ScriptName, &d.head, nullptr);
    ASSERT_TRUE(inGroup != nullptr && loose != nullptr);
    EXPECT_TRUE(ScriptNodeList_ContainsDefinition(&list, &d.head));
    {
        testsupport::LogCapture log;
        ScriptNodeList_DeactivateGroup(&list, &outer);
        EXPECT_TRUE(log.Contains("containers nest")) << "the cycle ends at a bound, logged";
    }
    EXPECT_EQ(PtrList_Count(&list), 1);
    EXPECT_EQ(PtrList_Find(&list, loose) != nullptr, true);
    ScriptNodeList_Clear(&list);
}

// Records of a loaded package are read only inside its data block; records made by code as
// they are.
TEST_F(ScriptNodeTest, DefinitionReadsStayInsideThePackagesDataBlock) {
    // The block is aligned to 8 because records and pointer lists are read from it in place
    // through casts.
    alignas(8) uint8_t block[64] = {};
    const Definition d = Def("TST_Log", 0.25f, 0.75f, kCSMImmediate);
    std::memcpy(block + 8, &d.head, sizeof d.head);
    // Sixteen bytes from offset 48 end exactly at 64, so whatever else the head holds lies outside
    // the block.
    std::memcpy(block + 48, &d.head, 16); // a head cut by the end of the block
    // From here on, addresses inside the block belong to a package, and the readers check them
    // against its data size.
    WadPackage* package = WadPackage_New(1);
    ASSERT_NE(package, nullptr);
    package->data = block;
    package->dataSize = sizeof block;
    const auto* whole = reinterpret_cast<const ActionScript*>(block + 8);
    const auto* cut = reinterpret_cast<const ActionScript*>(block + 48);
    EXPECT_EQ(ActionScript_On(whole), 0.25f);
    EXPECT_EQ(ActionScript_Off(whole), 0.75f);
    EXPECT_EQ(ActionScript_CreateMode(whole), kCSMImmediate);
    EXPECT_EQ(ActionScript_ScriptName(whole), d.head.ScriptName);
    EXPECT_EQ(ActionScript_ScriptName(cut), 0u) << "the head runs past the block: empty";
    // A cut record reads as empty in all its fields, even those whose bytes would still lie
    // inside: zero for numbers and the default create mode.
    EXPECT_EQ(ActionScript_CreateMode(cut), kCSMDefault);
    EXPECT_EQ(ActionScript_Off(cut), 0.0f);
    EXPECT_EQ(ActionScript_Off(&d.head), 0.75f) << "outside every package: read as it is";
    EXPECT_EQ(ActionScript_On(nullptr), 0.0f);

    ActionContainer container{};
    container.Type = kTContainer;
    // Offset 56 leaves room for one 8-byte pointer. Two entries would need 72 of the 64 bytes, so
    // the whole list is refused and not shortened; one entry ends exactly at 64 and is accepted.
    container.ActionList = reinterpret_cast<const ActionBase* const*>(block + 56);
    container.ActionCount = 2;
    // Starts at a value that is no valid answer, to show that a refused list also sets the count
    // to zero.
    uint32_t count = 9;
    EXPECT_EQ(ActionContainer_Children(&container, &count), nullptr) << "the list runs past the block";
    EXPECT_EQ(count, 0u);
    container.ActionCount = 1;
    EXPECT_EQ(ActionContainer_Children(&container, &count), container.ActionList);
    EXPECT_EQ(count, 1u);
    container.Type = kTScript;
    EXPECT_EQ(ActionContainer_Children(&container, &count), nullptr) << "not a container";
    package->data = nullptr; // the block is the test's
    WadPackage_Delete(package);
}

// Spawning through the list finds the creature by the move system the move names.
TEST_F(ScriptNodeTest, ListSpawnTakesTheObjectOfTheMovesSystem) {
    Creature& c = MakeCreature(42);
    ScriptMove m{};
    // The move carries no object id, just its system; the spawn has to work back from there to
    // creature 42.
    m.system = &c.system;
    ScriptNodeList list;
    PtrList_Init(&list);
    const Definition d = Def("TST_Log", 0, 1);
    goScript* node = ScriptNodeList_Spawn(&list, &m, d.head.ScriptName, &d.head, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(ScriptNode_Params(node).objectId, 42u);
    EXPECT_EQ(ScriptNode_Params(node).move, &m);
    EXPECT_EQ(PtrList_Count(&c.system.activeScriptNodes), 1);
    // Progress is time over duration, here 0.5 / 2.0 = 0.25. The node keeps a pointer to the move,
    // so changes to the clock show at once.
    m.clock = {0.5f, 2.0f, 1.0f, false};
    EXPECT_FLOAT_EQ(ScriptNode_GetProgress(ScriptNode_Helper(node)), 0.25f);
    // A zero duration counts as complete instead of being divided by.
    m.clock.duration = 0.0f;
    EXPECT_EQ(ScriptNode_GetProgress(ScriptNode_Helper(node)), 1.0f);
    // A NaN time gives 0, so it does not spread into the scripts' own sums.
    m.clock = {std::numeric_limits<float>::quiet_NaN(), 2.0f, 1.0f, false};
    EXPECT_EQ(ScriptNode_GetProgress(ScriptNode_Helper(node)), 0.0f);
    // 3.0 / 2.0 would be 1.5, which is clamped to 1.
    m.clock = {3.0f, 2.0f, 1.0f, false};
    EXPECT_EQ(ScriptNode_GetProgress(ScriptNode_Helper(node)), 1.0f);
    // The nodes must end before the move and the list, both locals, go out of scope.
    ScriptNodeList_DeactivateAll(&list, kScriptNodeDestroyNow);
}

TEST_F(ScriptNodeTest, StopOwnedNodesEndsOnlyTheCreaturesScriptMadeNodes) {
    Creature& a = MakeCreature(11);
    Creature& b = MakeCreature(12);
    goScript* mine = Spawn(a, Def("TST_Log", 0, 1));
    goScript* theirs = Spawn(b, Def("TST_Log", 0, 1));
    TakeLog();
    // The creature is named by its token, and its node ends as in the destroy-now mode, with both
    // hooks inside the call. The other creature's node keeps its helper.
    goSoldier_StopOwnedScriptNodes(a.Token());
    EXPECT_EQ(TakeLog(), (Calls{"A:OnDeactivate", "A:OnStop"}));
    EXPECT_EQ(mine->instance, nullptr);
    EXPECT_NE(theirs->instance, nullptr);
}

TEST_F(ScriptNodeTest, DetachedNodesStartAtAttachAndEndThemselves) {
    // No object, move or definition is given: a detached node needs none of them and hangs on a
    // list of its own instead of a creature's.
    ScriptNodeParams params;
    params.typeHash = StringHash64NoCase("TST_Detached");
    goScript* node = ms::script::Create(params, context);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(TakeLog(), (Calls{"A:OnFirstStart"})) << "no OnStart, no readiness test";
    EXPECT_EQ(PtrList_Count(DetachedNodeList()), 1);
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"A:OnExecute"}));
    ms::script::DetachedHelper::EndNode(static_cast<ms::script::DetachedHelper*>(ScriptNode_Helper(node)));
    // The node was already ended through its helper in the line above, but still exists until the
    // release, so a second end is allowed and logs nothing.
    ScriptNode_End(node);
    EXPECT_EQ(TakeLog(), (Calls{"A:OnDeactivate"})) << "the deactivation runs once";
    Release();
    EXPECT_EQ(TakeLog(), (Calls{"A:OnStop"}));
    EXPECT_TRUE(PtrList_IsEmpty(DetachedNodeList()));

    Creature& c = MakeCreature(11);
    goScript* parent = Spawn(c, Def("TST_Log", 0, 1));
    ms::script::HelperBase* delegate =
        ScriptNode_SpawnDelegate(ScriptNode_Helper(parent), StringHash64NoCase("TST_Detached"));
    ASSERT_NE(delegate, nullptr);
    EXPECT_EQ(delegate->Definition(), ScriptNode_Params(parent).definition);
    EXPECT_EQ(delegate->Params().move, nullptr);
    ScriptNode_DeactivateAllDetached();
    EXPECT_TRUE(PtrList_IsEmpty(DetachedNodeList()));
}

// A detached type named in a move's list runs detached: the list does not keep it, so its own end
// and release leave nothing behind that the list would touch again.
TEST_F(ScriptNodeTest, ADetachedTypeSpawnedIntoAListIsNotKeptThere) {
    Creature& c = MakeCreature(42);
    ScriptMove m{};
    m.system = &c.system;
    ScriptNodeList list;
    PtrList_Init(&list);
    const Definition d = Def("TST_Detached", 0, 1);
    goScript* node = ScriptNodeList_Spawn(&list, &m, d.head.ScriptName, &d.head, nullptr);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(ScriptNode_IsDetached(node));
    EXPECT_TRUE(PtrList_IsEmpty(&list));
    // True means the node was dealt with, not that the list holds it; a caller must not read it as
    // membership.
    EXPECT_TRUE(ScriptNodeList_Append(&list, node));
    EXPECT_TRUE(PtrList_IsEmpty(&list));
    EXPECT_EQ(PtrList_Count(DetachedNodeList()), 1);
    // Ending and releasing frees the node. Had the list kept it, the later DeactivateAll would
    // reach a dead pointer.
    ScriptNode_End(node);
    Release();
    EXPECT_TRUE(PtrList_IsEmpty(DetachedNodeList()));
    ScriptNodeList_DeactivateAll(&list, kScriptNodeDestroyNow); // touches no freed node
    TakeLog();

    // The move and definition are the same as before, so the type hash passed in, not the
    // definition's own script name, decides whether the list keeps the node.
    goScript* attached = ScriptNodeList_Spawn(&list, &m, StringHash64NoCase("TST_Log"), &d.head, nullptr);
    ASSERT_NE(attached, nullptr);
    EXPECT_FALSE(ScriptNode_IsDetached(attached));
    EXPECT_EQ(PtrList_Count(&list), 1);
    ScriptNodeList_DeactivateAll(&list, kScriptNodeDestroyNow);
}

// Update callbacks of phase 0 run as jobs once a frame at any worker count; nodes made in
// phase 1 run first in the next frame.
void CountJob(goScript* node) {
    // The object id carries the address of the test's counter. The counter is atomic because the
    // jobs may run on several workers.
    reinterpret_cast<std::atomic<int>*>(ScriptNode_Params(node).objectId)->fetch_add(1);
}
goScript* g_maker = nullptr;
int g_made = 0;
void MakeAnother(goScript* node) {
    World::Get().log.push_back("made execute");
    // The count is stepped just for the first maker, so nodes it makes do not make more, and it
    // makes one on its first execute alone.
    if (node == g_maker && g_made++ == 0) {
        ScriptNodeParams params;
        params.typeHash = StringHash64NoCase("TST_Maker");
        (void)ms::script::Create(params, World::Get().context);
    }
}

TEST_F(ScriptNodeTest, PhasesRunJobsAtEveryWorkerCountAndMadeNodesWaitAFrame) {
    ScriptNodeType* counting = ScriptNodeType_Insert("TST_Count", "TST_Count");
    ASSERT_NE(counting, nullptr);
    // Setting the job callback instead of onUpdate puts these nodes in phase 0. The type has no
    // helper class, so the callback gets the bare node.
    counting->onUpdateJob = &CountJob;
    ASSERT_TRUE(ScriptNodeType_SelectPool(counting, 0));
    // Zero workers is a case of its own: the jobs must still all run before the frame ends.
    for (int workers : {0, 1, 2, 4, 8}) {
        SCOPED_TRACE(workers);
        jobtest::ScopedScheduler scheduler(workers);
        std::atomic<int> jobs[20] = {};
        std::vector<goScript*> nodes;
        for (auto& j : jobs) {
            ScriptNodeParams params;
            params.objectId = reinterpret_cast<uint64_t>(&j);
            params.typeHash = StringHash64NoCase("TST_Count");
            nodes.push_back(ms::script::Create(params, context));
            ASSERT_NE(nodes.back(), nullptr);
        }
        Frame();
        Frame();
        // Exactly 2 after two frames shows that no job was lost, run twice or left unfinished when
        // Update returned.
        for (auto& j : jobs) EXPECT_EQ(j.load(), 2);
        // The nodes hold addresses of this round's counters, so they must be gone before the array
        // leaves scope.
        for (goScript* n : nodes) ScriptNode_Deactivate(n, kScriptNodeDestroyNow);
        Release();
    }

    ScriptNodeType* maker = ScriptNodeType_Insert("TST_Maker", "TST_Maker");
    maker->onUpdate = &MakeAnother;
    ASSERT_TRUE(ScriptNodeType_SelectPool(maker, 0));
    ScriptNodeParams params;
    params.typeHash = StringHash64NoCase("TST_Maker");
    g_maker = ms::script::Create(params, context);
    // The counter is a global that outlives a test run, so it is reset before the first frame.
    g_made = 0;
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"made execute"})) << "the node made in phase 1 waits";
    // Frame one logs one entry and makes the second node; in this frame both nodes log, and the
    // maker's count of 1 stops it from making a third.
    Frame();
    EXPECT_EQ(TakeLog(), (Calls{"made execute", "made execute"}));
}

} // namespace
} // namespace scripttest
