// The traversal warp carried out in the running game (the shared run "level",
// app/tests/sample_run.h): the level's sentinel is given a ledge 1 m to its left and 1.2 m up
// (its traversal controller's probe record) and "SCR_OntoTraversalPositionAdjustment" is made on it
// through the script server. The frames that follow carry out the request: the traversal controller
// hands it to the sentinel's motion record and the motion solve moves it. When the warp time has
// run out the sentinel stands on the ledge, facing into it. It is put back where it stood.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameplay/movement/locomotion.h"
#include "gameplay/movement/traversal/traversal_controller.h"
#include "platform/time/frame_clock.h"
#include "script/nodes/traversal_creature.h"
#include "script/script_node.h"

#include <gtest/gtest.h>

#include <cmath>

namespace traversal_warp_boot {
namespace {

constexpr int kTurn = 94;
constexpr uint32_t kFramesWatched = 90;

struct TraversalWarpRun {
    bool done;
    bool found;      // the sentinel with its move system and motion record
    bool made;       // the node
    bool aligned;    // the sentinel's motion record stands where the sentinel does
    float objectOff; // how far its object stands from it (the frame's motion places the object)
    bool handed;     // the request was taken off the controller
    bool lifted;     // the solve held it off the ground while the warp ran
    float ledge[3];
    float targetYaw;
    float warpTime;
    float timeToEnd; // game time from the node to the end of the move to the point
    float lastStep;  // the frame step then
    bool ended;
    float stood[3]; // the sentinel (its own transform) on the frame the warp ended
    float yaw;      // and its motion yaw then
    bool putBack;   // the sentinel stands where it stood before
};
TraversalWarpRun g_run{};
goSoldier* g_sentinel = nullptr;
Mat44 g_savedWorld = Mat44_Identity();
TraversalInfo g_savedInfo{};
uint32_t g_frames = 0;

constexpr ActionScript kOntoBlock = {
    {0x1d, 0, 0, 0, 0x0000, 0x3c00}, 1, {}, StringHash64NoCase("SCR_OntoTraversalPositionAdjustment")};

void Put(float out[3], Vec4 v) {
    out[0] = Vec4_GetX(v), out[1] = Vec4_GetY(v), out[2] = Vec4_GetZ(v);
}

void Start() {
    g_sentinel = apptest::LevelSentinel();
    ms::TraversalController* controller =
        g_sentinel != nullptr ? ms::TraversalController::Find(g_sentinel) : nullptr;
    g_run.found =
        controller != nullptr && g_sentinel->moveSystem != nullptr && g_sentinel->motionRecord != nullptr;
    if (!g_run.found) {
        g_run.done = true;
        return;
    }
    // Its own placement, which its motion record moves and the node predicts from.
    g_sentinel->GetWorldMatrix(&g_savedWorld);
    g_run.aligned =
        Vec4_GetX(Vec4_Length3(Vec4_Sub(g_sentinel->motionRecord->motion.position, g_savedWorld.r[3]))) <
        1e-3f;
    Mat44 objectWorld;
    g_sentinel->gameObject->transform.GetWorldMatrix(&objectWorld);
    g_run.objectOff = Vec4_GetX(Vec4_Length3(Vec4_Sub(objectWorld.r[3], g_savedWorld.r[3])));
    g_savedInfo = controller->traversalInfo;
    const Vec4 position = g_savedWorld.r[3];
    // The sentinel faces -z of its matrix; its left is -x.
    const Vec4 left = Traversal_Normalised(
        Vec4_Set(-Vec4_GetX(g_savedWorld.r[0]), 0.0f, -Vec4_GetZ(g_savedWorld.r[0]), 0.0f));
    const Vec4 ledge = Vec4_Add(Vec4_Add(position, left), Vec4_Set(0.0f, 1.2f, 0.0f, 0.0f));
    controller->traversalInfo = TraversalInfo{};
    controller->traversalInfo.LedgePosition = ledge;
    controller->traversalInfo.LedgeNormal = Vec4_Neg(left);
    controller->motionWarp = MotionWarp{};
    Put(g_run.ledge, ledge);

    ScriptMove move{};
    move.system = g_sentinel->moveSystem;
    ScriptNodeParams params;
    params.objectId = GameObjectId_Of(g_sentinel->gameObject);
    params.move = &move;
    params.definition = &kOntoBlock;
    params.typeHash = kOntoBlock.ScriptName;
    goScript* node = ms::script::Create(params, nullptr);
    g_run.made = node != nullptr;
    g_run.targetYaw = controller->motionWarp.targetYaw;
    g_run.warpTime = controller->motionWarp.warpTime;
    // The node only writes the request: the movement code carries it out from here on.
    if (node != nullptr) ScriptNode_Deactivate(node, kScriptNodeDestroyNow);
    controller->traversalInfo = g_savedInfo;
}

void End() {
    if (g_sentinel != nullptr && g_run.found) {
        g_sentinel->Teleport(g_savedWorld, 0);
        Vec4 now;
        g_sentinel->GetWorldPosition(&now);
        g_run.putBack = Vec4_GetX(Vec4_Length3(Vec4_Sub(now, g_savedWorld.r[3]))) < 1e-4f;
    }
    g_run.done = true;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_sentinel == nullptr) {
        Start();
        return;
    }
    ++g_frames;
    const float dt = FrameClock_TimeGroupStep(0);
    g_run.timeToEnd += dt;
    g_run.lastStep = dt;
    const ms::TraversalController* controller = ms::TraversalController::Find(g_sentinel);
    if (controller == nullptr || g_sentinel->motionRecord == nullptr) return End();
    g_run.handed = g_run.handed || (controller->motionWarp.warpTime == 0.0f &&
                                    (controller->motionWarp.requestFlags & kMotionWarpYawRequested) == 0);
    const CreatureMotionRecord& record = *g_sentinel->motionRecord;
    g_run.lifted = g_run.lifted || ms::TraversalController_WarpMoving(g_sentinel);
    if (g_run.handed && (record.requestOwner->header.mode & kMotionModeMoveToPoint) == 0) {
        g_run.ended = true;
        Vec4 at;
        g_sentinel->GetWorldPosition(&at);
        Put(g_run.stood, at);
        g_run.yaw = record.motion.yaw;
        return End();
    }
    if (g_frames >= kFramesWatched) End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "traversal warp", kTurn,
     [] {
         g_run = TraversalWarpRun{};
         g_sentinel = nullptr;
         g_frames = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesWatched + 100; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) End();
         record.Put("traversalwarp.run", g_run);
     }});

TEST(TraversalWarpBoot, TheSentinelStandsOnTheLedgeFacingItWhenTheWarpTimeHasRunOut) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const TraversalWarpRun run = record.Get<TraversalWarpRun>("traversalwarp.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the level's sentinel with its traversal controller and motion record";
    ASSERT_TRUE(run.made) << "\"SCR_OntoTraversalPositionAdjustment\" made on the sentinel";
    ASSERT_GT(run.warpTime, 0.0f);
    EXPECT_TRUE(run.aligned);
    EXPECT_LT(run.objectOff, 1e-3f) << "the sentinel is drawn where it stands";
    EXPECT_TRUE(run.handed) << "the traversal controller took the request";
    EXPECT_TRUE(run.lifted);
    ASSERT_TRUE(run.ended) << "the move to the ledge ended";
    // The warp time, give or take the frame it was handed in and the one that ends it.
    EXPECT_GE(run.timeToEnd, run.warpTime - 1e-4f);
    EXPECT_LE(run.timeToEnd, run.warpTime + 3.0f * run.lastStep + 1e-4f);
    // The solve ends the move to the point on the point itself (its last step is what is left over the
    // time left) and the sentinel's air is free, so only rounding over a 1.6 m path is left: the 1 mm
    // the request itself is held to.
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(run.stood[k], run.ledge[k], 1e-3f) << "axis " << k;
    const float turn = std::remainder(run.yaw - run.targetYaw, 6.2831853f);
    EXPECT_NEAR(turn, 0.0f, 1e-3f) << "facing into the ledge";
    EXPECT_TRUE(run.putBack);
}

} // namespace
} // namespace traversal_warp_boot
