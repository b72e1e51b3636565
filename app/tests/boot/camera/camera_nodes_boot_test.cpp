// The camera's script nodes in the running game (the shared run "level", app/tests/sample_run.h):
// the start-up pass registers "SCR_ActionTarget" and "SCR_ActionCamera", the camera's set-up
// "SCR_ActionCameraObject" and its server "SCR_CameraAvoid", each once. On the sentinel, an action camera node holds the camera
// blender for as long as it runs; a combat camera node finishes at once and leaves the blend
// stack as it was, for the sample has no camera rig template (no rig object to play on).
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/camera/authored/camera_rig.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/nodes/camera_nodes.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>

namespace {

constexpr int kTurn = 86;
constexpr int kActionFrames = 5;
constexpr const char* kNames[] = {"SCR_ActionTarget", "SCR_ActionCamera", "SCR_ActionCameraObject", "SCR_CameraAvoid"};

struct NodesRun {
    bool done;
    bool registered[4];
    bool sentinel;
    bool actionMade, actionHeldBlender;
    bool actionFinished; // at any of its frames
    int actionFrames;
    bool combatMade, combatFinished, combatState;
    int32_t stackBefore, stackAfter;
    int32_t rigsBefore, rigsAfter;
};
NodesRun g_run{};

goSoldier* g_sentinel = nullptr;
goScript* g_action = nullptr;
ScriptMove g_move{};
dc::tActionCamera g_actionRecord{};
dc::tActionCameraObject g_combatRecord{};
int g_frame = 0;

goScript* StartNode(const ActionScript* record) {
    ScriptNodeParams params;
    params.objectId = GameObjectId_Of(g_sentinel->gameObject);
    params.move = &g_move;
    params.definition = record;
    params.typeHash = record->ScriptName;
    return ms::script::Create(params, nullptr);
}

void Finish() {
    if (g_action != nullptr) ScriptNode_Deactivate(g_action, kScriptNodeDestroyNow);
    g_action = nullptr;
    g_run.done = true;
}

void TryTheCombatNode() {
    camera::Blender* blender = camera::Blender_Get();
    g_run.stackBefore = blender != nullptr ? blender->StackCount() : -1;
    g_run.rigsBefore = camera::Rig_LiveCount();
    camera::ActionCameraObject_InitDefault(&g_combatRecord);
    g_combatRecord.CreateMode = kCSMImmediate;
    g_combatRecord.Name = StringHash64NoCase("walk");
    goScript* node = StartNode(reinterpret_cast<const ActionScript*>(&g_combatRecord));
    g_run.combatMade = node != nullptr;
    if (node == nullptr) return;
    g_run.combatFinished = (node->flags & kScriptNodeFinished) != 0;
    g_run.combatState =
        static_cast<camera::CombatSubmissionScript*>(ScriptNode_Helper(node))->State != nullptr;
    ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    g_run.stackAfter = blender != nullptr ? blender->StackCount() : -1;
    g_run.rigsAfter = camera::Rig_LiveCount();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_frame++ == 0) {
        for (int i = 0; i < 4; ++i)
            g_run.registered[i] = ScriptNodeType_Find(StringHash64NoCase(kNames[i])) != nullptr;
        g_sentinel = apptest::LevelSentinel();
        g_run.sentinel =
            g_sentinel != nullptr && g_sentinel->gameObject != nullptr && g_sentinel->moveSystem != nullptr;
        if (!g_run.sentinel) return Finish();
        g_move.system = g_sentinel->moveSystem;
        g_move.clock.duration = 2.0f;
        g_move.clock.time = 0.0f;
        TryTheCombatNode();
        camera::ActionCamera_InitDefault(&g_actionRecord);
        g_actionRecord.CreateMode = kCSMImmediate;
        g_action = StartNode(reinterpret_cast<const ActionScript*>(&g_actionRecord));
        g_run.actionMade = g_action != nullptr;
        if (g_action == nullptr) return Finish();
        g_run.actionHeldBlender =
            static_cast<camera::ActionSubmissionScript*>(ScriptNode_Helper(g_action))->Blender ==
                camera::Blender_Get() &&
            camera::Blender_Get() != nullptr;
        return;
    }
    g_run.actionFinished = g_run.actionFinished || (g_action->flags & kScriptNodeFinished) != 0;
    g_move.clock.time += 1.0f / 60.0f;
    if (++g_run.actionFrames == kActionFrames) Finish();
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "camera nodes", kTurn,
                            [] {
                                g_run = NodesRun{};
                                g_frame = 0;
                            },
                            &Observe, [] { return g_run.done; },
                            [](apptest::SampleRecord& record) { record.Put("cameranodes.run", g_run); }});

TEST(CameraNodesBoot, TheCameraNodesAreRegisteredAndRunOnTheSentinel) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const NodesRun run = record.Get<NodesRun>("cameranodes.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(run.registered[i]) << kNames[i];
    ASSERT_TRUE(run.sentinel) << "the level's sentinel with its move system";

    ASSERT_TRUE(run.combatMade) << "\"SCR_ActionCameraObject\" made on the sentinel";
    EXPECT_TRUE(run.combatFinished) << "no rig object: finished at once";
    EXPECT_FALSE(run.combatState);
    EXPECT_EQ(run.stackAfter, run.stackBefore) << "nothing pushed";
    EXPECT_EQ(run.rigsAfter, run.rigsBefore) << "no rig kept";

    ASSERT_TRUE(run.actionMade) << "\"SCR_ActionCamera\" made on the sentinel";
    EXPECT_TRUE(run.actionHeldBlender) << "the game's camera blender";
    EXPECT_EQ(run.actionFrames, kActionFrames);
    EXPECT_FALSE(run.actionFinished) << "no tween-out over the animation: it runs with its action";
}

} // namespace
