// The camera nodes run by the script-node framework for test creatures, over the process-wide
// camera blender and rigs on walker objects of a real animation server.
#include "gameplay/camera/nodes/camera_nodes.h"

#include "anim/tests/anim_world_fixture.h"
#include "anim/tree/anm_player.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_host.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/tests/camera_test_support.h"
#include "render/fx/blend/fx_blend_entry.h"
#include "script/tests/script_test_world.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using scripttest::World;

// The camera targets of the test creatures, by object id.
struct Targets {
    // The index is the bit: names[1] is switched by mask bit 0b10.
    std::vector<std::string> names;
    uint32_t enabled = 0;
};
// Both maps outlive a single test and are emptied in TearDown. Indexing an unknown id creates an
// empty entry, so a creature without targets needs no setup.
std::map<uint64_t, Targets> g_targets;
std::map<uint64_t, goGameObject*> g_objects;
// Rig objects: each new rig takes the next walker, so that two live rigs never share one.
std::vector<goGameObject*> g_rigObjects;
// Counts up through a test and picks the walker modulo the list, so it is set back to zero in
// SetUp.
size_t g_rigsMade = 0;

uint64_t IdOf(goSoldier* creature) {
    return World::Of(creature)->id;
}

// Stands in for the creature code: names match without regard to case, and setting a mask replaces
// the whole of it, as the node relies on when it passes the union of old and new bits.
const camera::NodeCreatureAccess kCreatures = {
    [](goSoldier* creature, const char* name) {
        uint32_t mask = 0;
        const Targets& t = g_targets[IdOf(creature)];
        for (size_t i = 0; i < t.names.size(); ++i)
            if (strcasecmp(t.names[i].c_str(), name) == 0) mask |= 1u << i;
        return mask;
    },
    [](goSoldier* creature) { return g_targets[IdOf(creature)].enabled; },
    [](goSoldier* creature, uint32_t mask) { g_targets[IdOf(creature)].enabled = mask; },
    [](goSoldier* creature) { return g_objects[IdOf(creature)]; },
};

// Builds the world from the bottom up: blender, animation objects, script server with a current
// context, the replaced access tables, and last the node types. TearDown ends the nodes first,
// since a combat node that goes still reaches for its state and the blender.
class CameraNodesTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(cameratest::StartBlenderWorld());
        // The server table and immediate depth are process-wide, so each test sets them back
        // instead of relying on how the previous one ended.
        svrClearServerTable();
        svrImmediateDepth = 0;
        camera::CameraHost host;
        host.creatureBusyForCamera = [](goGameObject*) { return false; };
        camera::CameraHost_Install(&host);
        // Has to exist before a submission node starts, because the node fetches it once in
        // OnFirstStart and finishes if there is none.
        ASSERT_TRUE(camera::Blender_Construct());
        anim_ = std::make_unique<anim_test::AnimWorld>();
        ASSERT_NE(anim_->AddWalker(), nullptr);
        ASSERT_NE(anim_->AddWalker(4.0f, 1.0f), nullptr);
        ASSERT_NE(anim_->AddWalker(), nullptr);
        // Walkers 0 and 2 carry rigs; walker 1 is kept for the creature, so that a rig never moves
        // the object it films.
        g_rigObjects = {anim_->objects[0], anim_->objects[2]};
        g_rigsMade = 0;
        ASSERT_NE(NameRegistry_CreatePermanent(), nullptr);
        server_ = std::make_unique<scripttest::TestScriptServer>();
        server_->Register();
        contextParm_.typeWord = kGoScriptServerId | kSvrContextBit;
        context_ = static_cast<goScriptContext*>(server_->Create(&contextParm_, nullptr));
        ASSERT_NE(context_, nullptr);
        {
            svrImmediateScope immediate;
            ASSERT_TRUE(server_->Activate(context_));
        }
        // Node types are registered in the current script context, so it is pushed before the
        // registrations below.
        server_->PushContext(context_);
        server_->ClearBusy();
        World::Get() = World{};
        World::Get().context = context_;
        const ScriptCreatureAccess access = scripttest::Access();
        ScriptCreatures_Install(&access);
        const NodeCreatureFields fields = scripttest::Fields();
        NodeCreature_Install(&fields);
        camera::NodeCreatureAccess_Install(&kCreatures);
        // Hands out walkers 0, 2, 0 and so on. A third rig would share the first one's object, so
        // a test may keep at most two alive.
        camera::CameraNodes_SetRigMaker([](const dc::tActionCameraObject& record) {
            return camera::Rig_NewOver(record, g_rigObjects[g_rigsMade++ % g_rigObjects.size()]);
        });
        ScriptNodes_SetMainThread();
        for (const char* name : {"SCR_ActionTarget", "SCR_ActionCamera", "SCR_ActionCameraObject"})
            ASSERT_TRUE(camera::CameraNodes_Register(name)) << name;
        EXPECT_FALSE(camera::CameraNodes_Register("SCR_ActionCamera")) << "a name is registered once";
        EXPECT_FALSE(camera::CameraNodes_Register("SCR_Timer"));

        // A 2 s clip; the clock times in the tests below are chosen by their distance from this
        // end.
        move_.clock.duration = 2.0f;
        move_.clock.time = 0.0f;
        creature_ = &MakeCreature(1, anim_->objects[1]);
    }
    void TearDown() override {
        ScriptNode_DeactivateAllDetached();
        // Nodes that a failed assertion left behind are destroyed here, while the blender and the
        // rigs they point to still exist.
        for (goScript* node : live_) ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
        live_.clear();
        server_->FlushRequests();
        {
            svrImmediateScope immediate;
            server_->DestroyAllContexts();
        }
        server_.reset();
        World::Get().creatures.clear();
        ScriptCreatures_Install(nullptr);
        NodeCreature_Install(nullptr);
        camera::NodeCreatureAccess_Install(nullptr);
        camera::CameraNodes_SetRigMaker(nullptr);
        Registry_DestroyEntries();
        NameRegistry_DestroyPermanent();
        camera::Blender_Destroy();
        // Checked after the blender is gone, as its states are what keep rigs in use, and before
        // the walkers under the rigs are destroyed.
        EXPECT_EQ(camera::Rig_LiveCount(), 0) << "every rig back in its pool";
        anim_.reset();
        svrClearServerTable();
        camera::View::DestroyDefaultViews();
        camera::View_ReleaseNodePool();
        camera::CameraHost_Install(nullptr);
        fxBlendEntryPool_Destroy();
        CameraRegistry_Reset();
        g_targets.clear();
        g_objects.clear();
    }

    // The creature keeps a bare pointer to its controller; the fixture owns the controller and so
    // outlasts the creature list cleared in TearDown.
    scripttest::Creature& MakeCreature(uint64_t id, goGameObject* object) {
        scripttest::Creature& c = World::Get().creatures.emplace_back(id);
        controllers_.push_back(std::make_unique<goCreatureController>());
        c.controller = controllers_.back().get();
        g_objects[id] = object;
        return c;
    }
    // The node is given the address of the caller's record, so the record must outlive the node,
    // and a change made to it between frames is seen by the running node. The hash in ScriptName
    // picks the registered type.
    template <class Record> goScript* Spawn(const Record& record) {
        ScriptNodeParams params;
        params.objectId = creature_->id;
        params.move = &move_;
        params.definition = reinterpret_cast<const ActionScript*>(&record);
        params.typeHash = record.ScriptName;
        goScript* node = ms::script::Create(params, nullptr);
        // Remembered so that TearDown can end the node if the test stops early.
        if (node != nullptr) live_.push_back(node);
        return node;
    }
    // Runs one frame of the node by calling its update directly; time passes only when a test
    // changes move_.clock.
    void Execute(goScript* node) { node->desc.onUpdate(node); }
    // Taken off the list before it is destroyed, so that TearDown does not end it a second time.
    void Destroy(goScript* node) {
        std::erase(live_, node);
        ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    }
    static bool Finished(const goScript* node) { return (node->flags & kScriptNodeFinished) != 0; }
    // The cast is unchecked: T has to be the class registered under the record's name.
    template <class T> static T* HelperOf(const goScript* node) {
        return static_cast<T*>(ScriptNode_Helper(node));
    }
    static camera::Blender* TheBlender() { return camera::Blender_Get(); }

    std::unique_ptr<anim_test::AnimWorld> anim_;
    std::unique_ptr<scripttest::TestScriptServer> server_;
    svrMultiClientParm contextParm_{};
    goScriptContext* context_ = nullptr;
    std::vector<std::unique_ptr<goCreatureController>> controllers_;
    std::vector<goScript*> live_;
    ScriptMove move_{};
    scripttest::Creature* creature_ = nullptr;
};

// The record starts immediately, so the targets have already changed when Spawn returns. The name
// hash must be that of the registered node.
dc::tActionCameraTarget TargetRecord(const char* name) {
    dc::tActionCameraTarget r{};
    r.Type = kTScript;
    r.CreateMode = kCSMImmediate;
    r.Off.Set(1.0f);
    r.ScriptName = StringHash64NoCase("SCR_ActionTarget");
    r.Name = name;
    return r;
}

// Each row gives the mask before the node, while it runs and after it is destroyed. In the first,
// 0b01 gains the named 0b10 and falls back to 0b01; in the second, nothing was added, so nothing
// is taken away.
TEST_F(CameraNodesTest, ActionTargetsAddOnlyWhatWasOffAndTakeOnlyThatAway) {
    struct {
        const char* what;
        uint32_t before;
        const char* name;
        uint32_t during, after;
    } cases[] = {
        {"first on, the second named", 0b01, "Second", 0b11, 0b01},
        {"all already on", 0b11, "second", 0b11, 0b11},
        {"a name the creature lacks", 0b01, "Third", 0b01, 0b01},
    };
    for (const auto& c : cases) {
        // Every case starts from its own mask, so an earlier row cannot leak into the next.
        g_targets[1] = Targets{{"First", "Second"}, c.before};
        const dc::tActionCameraTarget record = TargetRecord(c.name);
        goScript* node = Spawn(record);
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_EQ(g_targets[1].enabled, c.during) << c.what;
        Destroy(node);
        EXPECT_EQ(g_targets[1].enabled, c.after) << c.what;
    }

    // Two nodes for one target: the second adds nothing, so the first one's stop turns it off
    // while the second still runs.
    g_targets[1] = Targets{{"First", "Second"}, 0};
    const dc::tActionCameraTarget record = TargetRecord("First");
    goScript* a = Spawn(record);
    goScript* b = Spawn(record);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(HelperOf<camera::ActionTargetScript>(b)->AddedTargets, 0u);
    Destroy(a);
    EXPECT_EQ(g_targets[1].enabled, 0u);
    Destroy(b);
    EXPECT_EQ(g_targets[1].enabled, 0u);
}

// With a zero tween-out only the lead of 0.16 s counts. At 1.83 s there are 0.17 s left and the
// node goes on; at 1.85 s there are 0.15 s left and it finishes. Without the over-animation flag
// even 1.99 s does not end it.
TEST_F(CameraNodesTest, ActionCameraFinishesAheadOfItsTweenOutOrWithoutABlender) {
    dc::tActionCamera record;
    camera::ActionCamera_InitDefault(&record);
    record.CreateMode = kCSMImmediate;
    record.TweenOut.Time = 0.0f;
    struct {
        const char* what;
        bool overAnimation;
        float time;
        bool finished;
    } cases[] = {
        {"0.17 s before the end", true, 1.83f, false},
        {"0.15 s before the end", true, 1.85f, true},
        {"no tween-out over the animation", false, 1.99f, false},
    };
    for (const auto& c : cases) {
        record.TweenOutOverAnimation = c.overAnimation ? 1 : 0;
        // Back at the start, so the first frame is far from the limit and only the second one, at
        // the row's time, can finish the node.
        move_.clock.time = 0.0f;
        goScript* node = Spawn(record);
        ASSERT_NE(node, nullptr) << c.what;
        EXPECT_EQ(HelperOf<camera::ActionSubmissionScript>(node)->Blender, TheBlender());
        Execute(node);
        EXPECT_FALSE(Finished(node)) << c.what;
        move_.clock.time = c.time;
        Execute(node);
        EXPECT_EQ(Finished(node), c.finished) << c.what;
        Destroy(node);
    }
    // A longer tween-out lets go earlier by as much.
    record.TweenOutOverAnimation = 1;
    record.TweenOut.Time = 0.5f;
    // The limit is now 0.5 + 0.16 = 0.66 s and 2 - 1.36 = 0.64 s are left, so the node finishes at
    // a time when the zero tween-out above would have kept it running.
    move_.clock.time = 1.36f;
    goScript* early = Spawn(record);
    ASSERT_NE(early, nullptr);
    Execute(early);
    EXPECT_TRUE(Finished(early));
    Destroy(early);

    // TearDown destroys the blender again, so that call has to cope with there being none.
    camera::Blender_Destroy();
    goScript* orphan = Spawn(record);
    ASSERT_NE(orphan, nullptr);
    EXPECT_TRUE(Finished(orphan)) << "no blender: finished at once";
    EXPECT_EQ(HelperOf<camera::ActionSubmissionScript>(orphan)->Blender, nullptr);
    Destroy(orphan);
}

// Adds a record that plays the walkers' "WALK" animation. Its tween-in and tween-out differ, so
// that swapping them in an entry would show.
class CombatNodeTest : public CameraNodesTest {
protected:
    void SetUp() override {
        CameraNodesTest::SetUp();
        camera::ActionCameraObject_InitDefault(&record_);
        record_.CreateMode = kCSMImmediate;
        record_.Name = StringHash64NoCase("WALK");
        record_.TweenIn.Time = 0.25f;
        record_.TweenOut.Time = 0.5f;
    }
    camera::CombatSubmissionScript* Combat(const goScript* node) {
        return HelperOf<camera::CombatSubmissionScript>(node);
    }
    // Searches down from the top of the stack and gives null once no entry holds the state any
    // more.
    fxBlendEntry* EntryOf(const camera::State* state) {
        for (fxBlendEntry* e = TheBlender()->StackTop(); e != nullptr; e = e->next)
            if (camera::BlendEntry_State(e) == state) return e;
        return nullptr;
    }
    /// The blender lets go of every entry (each state goes with its last one), then of the rest.
    void DropStates() {
        // The loop asks for the first state afresh each time, because the one it had has just been
        // destroyed.
        TheBlender()->EndTransition();
        while (camera::State* s = TheBlender()->FirstState()) TheBlender()->DestroyState(s);
    }
    // A member rather than a local: the node recognises a repeated start by the record's address,
    // so every spawn of a test must pass the same object.
    dc::tActionCameraObject record_{};
};

// Follows one shot through its life: pushed with the record's priority and tweens, driven by the
// move's clock, then left to the blender once its node is destroyed.
TEST_F(CombatNodeTest, StartPushesAStateThatFollowsTheNodeAndFadesOutWhenTheActionEnds) {
    goScript* node = Spawn(record_);
    ASSERT_NE(node, nullptr);
    camera::CombatSubmissionScript* script = Combat(node);
    EXPECT_FALSE(Finished(node));
    camera::CombatState* state = script->State;
    ASSERT_NE(state, nullptr);
    // The record holds only a hash made without regard to case; the state shows the name in the
    // animation data's own spelling.
    EXPECT_STREQ(state->Name, "walk");
    EXPECT_EQ(state->SubmissionScript, script);
    EXPECT_EQ(state->Creature, anim_->objects[1]);
    ASSERT_NE(state->NodeAnim, nullptr);
    fxBlendEntry* entry = EntryOf(state);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->requestedPriority, int64_t(record_.Priority) * camera::kPriorityUnit);
    EXPECT_EQ(camera::BlendEntry_Record(entry), &record_);
    EXPECT_FLOAT_EQ(entry->tweenIn.Time, 0.25f);
    EXPECT_FLOAT_EQ(entry->tweenOut.Time, 0.5f);

    // The rig's players take the move's time.
    move_.clock.time = 0.3f;
    // This frame copies the move's time into the node's clock, which the state's update then hands
    // to the rig's players. Without it the state would still see the time copied at the start.
    Execute(node);
    state->Update(1.0f / 60.0f);
    ASSERT_NE(state->StateRig, nullptr);
    ASSERT_NE(state->StateRig->Players[0], nullptr);
    EXPECT_NEAR(state->StateRig->Players[0]->time, 0.3f, 1e-5f);

    // No tween-out over the animation: the node runs to the window's end by itself.
    move_.clock.time = 1.99f;
    Execute(node);
    EXPECT_FALSE(Finished(node));
    EXPECT_EQ(script->State, state);

    // The action ends: the state's entry starts its tween-out, the state outlives the node.
    Destroy(node);
    // The node's end asks for the fade but no frame has run since, so no tween-out time has
    // elapsed yet.
    EXPECT_NE(entry->fed, 0) << "the fade flag";
    EXPECT_FLOAT_EQ(entry->tweenOutElapsed, 0.0f);
    EXPECT_EQ(state->SubmissionScript, nullptr);
    EXPECT_EQ(state->NodeAnim, nullptr);
    DropStates();
}

// The limit is 0.5 + 0.16 = 0.66 s. At 1.33 s there are 0.67 s left and the state stays; at 1.35 s
// there are 0.65 s left, so the node starts the fade and drops both its pointers.
TEST_F(CombatNodeTest, TweenOutOverTheAnimationLetsTheStateGoBeforeTheWindowEnds) {
    record_.TweenOutOverAnimation = 1;
    goScript* node = Spawn(record_);
    ASSERT_NE(node, nullptr);
    camera::CombatState* state = Combat(node)->State;
    ASSERT_NE(state, nullptr);
    move_.clock.time = 2.0f - 0.5f - 0.17f;
    Execute(node);
    EXPECT_EQ(Combat(node)->State, state);
    move_.clock.time = 2.0f - 0.5f - 0.15f;
    Execute(node);
    EXPECT_EQ(Combat(node)->State, nullptr);
    EXPECT_EQ(Combat(node)->Blender, nullptr);
    // The entry is still on the stack: the node has let go, but the blender keeps the state for
    // its tween-out.
    EXPECT_NE(EntryOf(state)->fed, 0);
    EXPECT_EQ(state->SubmissionScript, nullptr);
    // The node has no state left at this point, so its end must not disturb the fade already under
    // way.
    Destroy(node);
    DropStates();
}

// Two failures at different depths. "RUN" gives a rig but no usable players, so a finished
// construction has to be undone; with the default rig maker there is no rig, and the node stops
// before a state is made.
TEST_F(CombatNodeTest, AMissingAnimationOrRigFinishesTheNodeAndLeavesNothing) {
    record_.Name = StringHash64NoCase("RUN");
    goScript* node = Spawn(record_);
    ASSERT_NE(node, nullptr);
    EXPECT_TRUE(Finished(node));
    EXPECT_EQ(Combat(node)->State, nullptr);
    EXPECT_EQ(TheBlender()->StackCount(), 0);
    EXPECT_EQ(TheBlender()->FirstState(), nullptr);
    // Shows that the temporary hold on the rig was released along with the failed state.
    EXPECT_EQ(camera::Rig_LiveCount(), 0);
    Destroy(node);

    // No rig object (no template, or its pool empty).
    record_.Name = StringHash64NoCase("WALK");
    camera::CameraNodes_SetRigMaker(nullptr);
    goScript* bare = Spawn(record_);
    ASSERT_NE(bare, nullptr);
    EXPECT_TRUE(Finished(bare));
    EXPECT_EQ(TheBlender()->StackCount(), 0);
    Destroy(bare);
}

// The outcome turns on how much of the rig is left: under 0.01 s the old state is handed to the
// new node, while with more to play a second state is stacked above it.
TEST_F(CombatNodeTest, TheSameRecordAgainReusesItsStateOnlyOnceTheRigHasPlayedOut) {
    // Differs from the 0.25 s tween-in, so the entry's time tells which of the two was used.
    record_.SelfTweenTime.Set(0.1f);
    goScript* first = Spawn(record_);
    ASSERT_NE(first, nullptr);
    camera::CombatState* state = Combat(first)->State;
    ASSERT_NE(state, nullptr);
    camera::Rig* rig = state->StateRig;
    anmPlayer* player = rig->Players[0];
    ASSERT_NE(player, nullptr);
    const float length = player->Duration();
    Destroy(first);
    fxBlendEntry* entry = EntryOf(state);
    ASSERT_NE(entry, nullptr);

    // Within 0.01 s of the end: the state carries on under the new node, its rig replayed.
    for (int32_t i = 0; i < rig->PlayerCount; ++i) rig->Players[i]->time = length - 0.005f;
    // 0.005 s are left, below the 0.01 s at which a rig counts as playing, so no new state is
    // made.
    goScript* again = Spawn(record_);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(Combat(again)->State, state);
    EXPECT_EQ(state->SubmissionScript, Combat(again));
    EXPECT_NE(state->NodeAnim, nullptr);
    // Destroying the first node had set this flag; the restart clears it on the same entry, and
    // the stack still holds one.
    EXPECT_EQ(entry->fed, 0) << "the fade called back";
    EXPECT_EQ(TheBlender()->StackCount(), 1);
    EXPECT_LT(rig->Players[0]->time, length - 0.005f) << "replayed";
    Destroy(again);

    // With plenty left: a new state on a new rig, pushed over the old one, which goes without
    // a tween-out of its own when let go.
    for (int32_t i = 0; i < rig->PlayerCount; ++i) rig->Players[i]->time = 0.2f;
    // Far more than 0.01 s is left now, so the running shot may not be restarted and the node
    // takes the second walker.
    goScript* busy = Spawn(record_);
    ASSERT_NE(busy, nullptr);
    camera::CombatState* next = Combat(busy)->State;
    ASSERT_NE(next, nullptr);
    EXPECT_NE(next, state);
    EXPECT_EQ(TheBlender()->StackCount(), 2);
    EXPECT_NEAR(EntryOf(next)->tweenIn.Time, 0.1f, 1e-3f) << "the self tween (half precision)";
    // Cancelling the old entry's fade leaves -1 here in place of the record's 0.5, and the fade
    // flag stays unset.
    EXPECT_FLOAT_EQ(entry->tweenOut.Time, -1.0f);
    EXPECT_EQ(entry->fed, 0);
    Destroy(busy);
    DropStates();
}

// The reverse of the usual order: the state goes while its node runs, and the node's pointers must
// be cleared by the detach, or the next frame would use a destroyed state.
TEST_F(CombatNodeTest, AStateDestroyedFirstLetsGoOfItsNode) {
    goScript* node = Spawn(record_);
    ASSERT_NE(node, nullptr);
    ASSERT_NE(Combat(node)->State, nullptr);
    DropStates(); // the blender drops the state while the node still runs
    EXPECT_EQ(Combat(node)->State, nullptr);
    EXPECT_EQ(Combat(node)->Blender, nullptr);
    // Both pointers are null, so the frame only copies the clock, and the node can then be
    // destroyed as usual.
    Execute(node); // nothing left to resubmit
    Destroy(node);
}

} // namespace
