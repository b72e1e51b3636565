// The camera's script nodes in the running game (the shared run "level", app/tests/sample_run.h):
// the start-up pass registers "SCR_ActionTarget" and "SCR_ActionCamera", the camera's set-up
// "SCR_ActionCameraObject" and its server "SCR_CameraAvoid", each once. On the sentinel, an action
// camera node holds the camera blender for as long as it runs. Then a combat camera node plays the
// walk on a rig object of the level's rig template "goCameraRig" (its camera on the rig's head):
// the game camera tweens to the rig's camera, which the walk moves, the rig's players follow the
// node's clock, and once the node goes its state fades out, the rig goes back to the rig pool, its
// object to its spawn pool, and the blend stack is as it was.
#include "anim/tree/anm_player.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/camera/authored/camera_rig.h"
#include "gameplay/camera/camera_blender.h"
#include "gameplay/camera/camera_client.h"
#include "gameplay/camera/camera_setup.h"
#include "gameplay/camera/nodes/camera_nodes.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/script_node.h"
#include "script/script_registry.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace camera_nodes_boot {
namespace {

constexpr int kTurn = 86;
constexpr int kActionFrames = 5;
constexpr int kCombatFrames = 60;     // a sixtieth of a second of the node's clock each
constexpr float kCombatTween = 0.25f; // in and out
constexpr int kMostFadeFrames = 90;
constexpr const char* kNames[] = {"SCR_ActionTarget", "SCR_ActionCamera", "SCR_ActionCameraObject",
                                  "SCR_CameraAvoid"};

struct NodesRun {
    bool done;
    bool registered[4];
    bool sentinel;
    bool actionMade, actionHeldBlender;
    bool actionFinished; // at any of its frames
    int actionFrames;
    bool combatMade, combatFinished, combatState;
    bool rigObject;       // the rig took an object of the template, with its camera
    int32_t players;      // the rig animation's
    uint32_t poolFree[2]; // the template's spawn pool's free objects while the rig played, and after
    int32_t stackBefore, stackAfter, stackEnd;
    int32_t rigsBefore, rigsAfter, rigsEnd;
    int combatFrames;
    float worstOffset;    // the output from the rig's camera once the tween-in ended
    float cameraTravel;   // how far the rig's camera moved about the rig object
    float playerTimes[2]; // the rig's first player at the first and the last frame
    float clockTimes[2];  // the node's clock then
    int fadeFrames;       // from the node's end until the stack and rigs were as before
};
NodesRun g_run{};

enum class Phase { kAction, kCombat, kFade, kDone };
Phase g_phase = Phase::kAction;
goSoldier* g_sentinel = nullptr;
goScript* g_action = nullptr;
goScript* g_combat = nullptr;
ScriptMove g_move{};
dc::tActionCamera g_actionRecord{};
dc::tActionCameraObject g_combatRecord{};
Vec4 g_firstCamera = Vec4_Zero();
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
    if (g_combat != nullptr) ScriptNode_Deactivate(g_combat, kScriptNodeDestroyNow);
    g_combat = nullptr;
    g_phase = Phase::kDone;
    g_run.done = true;
}

float Distance(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Length3(Vec4_Sub(a, b)));
}

camera::CombatState* CombatStateOf(goScript* node) {
    return node != nullptr ? static_cast<camera::CombatSubmissionScript*>(ScriptNode_Helper(node))->State
                           : nullptr;
}

uint32_t RigPoolFree() {
    wadServer* wads = wadServer_Get();
    return goSpawnPool_FreeCount(StringHash64NoCase("goCameraRig"),
                                 wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr);
}

// The walk on a rig, its tweens short, the sentinel's body no obstacle to its camera.
void StartTheCombatNode() {
    camera::Blender* blender = camera::Blender_Get();
    g_run.stackBefore = blender != nullptr ? blender->StackCount() : -1;
    g_run.rigsBefore = camera::Rig_LiveCount();
    camera::ActionCameraObject_InitDefault(&g_combatRecord);
    g_combatRecord.CreateMode = kCSMImmediate;
    g_combatRecord.Name = StringHash64NoCase("walk");
    g_combatRecord.TweenIn.Time = g_combatRecord.TweenOut.Time = kCombatTween;
    g_combatRecord.IgnoreCollision = 1;
    g_move.clock.time = 0.0f;
    g_combat = StartNode(reinterpret_cast<const ActionScript*>(&g_combatRecord));
    g_run.combatMade = g_combat != nullptr;
    if (g_combat == nullptr) return Finish();
    g_run.combatFinished = (g_combat->flags & kScriptNodeFinished) != 0;
    const camera::CombatState* state = CombatStateOf(g_combat);
    g_run.combatState = state != nullptr;
    const camera::Rig* rig = state != nullptr ? state->StateRig : nullptr;
    g_run.rigObject = rig != nullptr && rig->Object != nullptr && rig->Camera != nullptr;
    g_run.players = rig != nullptr ? rig->PlayerCount : 0;
    g_run.poolFree[0] = RigPoolFree();
    g_run.stackAfter = blender != nullptr ? blender->StackCount() : -1;
    g_run.rigsAfter = camera::Rig_LiveCount();
    if (!g_run.combatState || !g_run.rigObject || g_run.combatFinished) return Finish();
    g_phase = Phase::kCombat;
}

// A frame of the combat camera: the output against the rig's camera, then the node's clock on.
void WatchTheCombatNode() {
    const camera::CombatState* state = CombatStateOf(g_combat);
    const camera::Rig* rig = state != nullptr ? state->StateRig : nullptr;
    if (rig == nullptr || rig->Camera == nullptr || (g_combat->flags & kScriptNodeFinished) != 0) {
        g_run.combatFinished = true;
        return Finish();
    }
    Mat44 camera;
    rig->Camera->transform.GetWorldMatrix(&camera);
    const Vec4 local = Vec4_Sub(camera.r[3], rig->GetPosition());
    const int frame = g_run.combatFrames++;
    if (frame == 0) g_firstCamera = local;
    g_run.cameraTravel = std::max(g_run.cameraTravel, Distance(local, g_firstCamera));
    const int at = frame == 0 ? 0 : 1;
    g_run.playerTimes[at] = rig->Players[0] != nullptr ? rig->Players[0]->time : -1.0f;
    g_run.clockTimes[at] = g_move.clock.time;
    if (float(frame) / 60.0f > kCombatTween + 0.1f)
        g_run.worstOffset =
            std::max(g_run.worstOffset, Distance(camera::Blender_Get()->GetOutputMatrix().r[3], camera.r[3]));
    if (g_run.combatFrames < kCombatFrames) {
        g_move.clock.time += 1.0f / 60.0f;
        return;
    }
    ScriptNode_Deactivate(g_combat, kScriptNodeDestroyNow);
    g_combat = nullptr;
    g_phase = Phase::kFade;
}

void WatchTheFade() {
    ++g_run.fadeFrames;
    g_run.stackEnd = camera::Blender_Get()->StackCount();
    g_run.rigsEnd = camera::Rig_LiveCount();
    g_run.poolFree[1] = RigPoolFree();
    if ((g_run.stackEnd == g_run.stackBefore && g_run.rigsEnd == g_run.rigsBefore) ||
        g_run.fadeFrames >= kMostFadeFrames)
        Finish();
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
    switch (g_phase) {
    case Phase::kAction:
        g_run.actionFinished = g_run.actionFinished || (g_action->flags & kScriptNodeFinished) != 0;
        g_move.clock.time += 1.0f / 60.0f;
        if (++g_run.actionFrames < kActionFrames) return;
        ScriptNode_Deactivate(g_action, kScriptNodeDestroyNow);
        g_action = nullptr;
        return StartTheCombatNode();
    case Phase::kCombat:
        return WatchTheCombatNode();
    case Phase::kFade:
        return WatchTheFade();
    case Phase::kDone:
        return;
    }
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "camera nodes", kTurn,
                            [] {
                                g_run = NodesRun{};
                                g_frame = 0;
                                g_phase = Phase::kAction;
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

    ASSERT_TRUE(run.actionMade) << "\"SCR_ActionCamera\" made on the sentinel";
    EXPECT_TRUE(run.actionHeldBlender) << "the game's camera blender";
    EXPECT_EQ(run.actionFrames, kActionFrames);
    EXPECT_FALSE(run.actionFinished) << "no tween-out over the animation: it runs with its action";

    ASSERT_TRUE(run.combatMade) << "\"SCR_ActionCameraObject\" made on the sentinel";
    ASSERT_TRUE(run.combatState && run.rigObject) << "a combat state on a rig object with its camera";
    EXPECT_GE(run.players, 1) << "the walk plays on the rig";
    EXPECT_EQ(run.stackAfter, run.stackBefore + 1) << "the state's entry pushed";
    EXPECT_EQ(run.rigsAfter, run.rigsBefore + 1);
    EXPECT_FALSE(run.combatFinished) << "no tween-out over the animation: it runs with its action";
    ASSERT_EQ(run.combatFrames, kCombatFrames);
    // Tweened in, the game camera is the rig's, which the walk moves about the rig object.
    EXPECT_LE(run.worstOffset, 0.01f);
    EXPECT_GT(run.cameraTravel, 0.005f) << "the rig's animation does not run";
    // The rig's players take the node's clock.
    EXPECT_NEAR(run.playerTimes[1] - run.playerTimes[0], run.clockTimes[1] - run.clockTimes[0], 0.02f);
    // The node gone: faded out over the tween-out, the rig back in the rig pool and its object in
    // the template's spawn pool.
    EXPECT_EQ(run.stackEnd, run.stackBefore);
    EXPECT_EQ(run.rigsEnd, run.rigsBefore);
    EXPECT_EQ(run.poolFree[1], run.poolFree[0] + 1);
    EXPECT_LE(run.fadeFrames, int(kCombatTween * 60.0f) + 10);
}

} // namespace
} // namespace camera_nodes_boot
