// The traversal position adjustment in the running game (the shared run "level",
// app/tests/sample_run.h): the level's sentinel is given a ledge 1 m to its left (its traversal
// controller's probe record, set for the turn and put back) and "SCR_OntoTraversalPositionAdjustment"
// is made on it through the script server. Its warp request on the controller must carry the
// sentinel from the move's predicted end onto the ledge in the warp time, facing into the ledge.
// On the same frame the hero searches for the nearest creature of the sentinel's definition id, and
// the traversal probe casts look down through the sentinel for the floor.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/math/vec4.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/traversal/traversal_controller.h"
#include "script/nodes/id_search.h"
#include "script/nodes/traversal_creature.h"
#include "script/script_node.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace traversal_nodes_boot {
namespace {

constexpr int kTurn = 88;

struct TraversalRun {
    bool done;
    bool found;      // the sentinel with its move system
    bool controller; // and its traversal controller
    bool made;       // the node
    float position[3];
    float ledge[3];
    float direction[3]; // into the ledge
    float velocity[3];
    float warpTime;
    float targetYaw;
    float yawBlend;
    int32_t yawMode;
    bool stampIsThisFrame;
    uint8_t flags;
    float predictedEnd[3]; // the move's predicted end as the node saw it
    float predictedTime;
    bool restored; // the probe record and warp put back
    // The nearest-creature search by definition id, from the hero.
    uint64_t sentinelId; // the sentinel's definition id, set at its spawn
    bool heroSearched;   // the hero is there to search from
    bool foundOfTheId;   // what it found carries the id and is not the hero
    bool foundIsNearest; // no AI creature of the id stands nearer the hero
    bool selfNotFound;   // the sentinel's own search never answers the sentinel
    bool zeroFindsNone;  // a wanted id of 0 finds nothing
    // The traversal probe casts straight down through the sentinel onto the floor it stands on.
    bool rayHit, boxHit, airMissed;
    float rayY, boxY, floorY;
};
TraversalRun g_run{};

// Made immediately (create mode 1), so its FirstStart runs inside Create.
constexpr ActionScript kOntoBlock = {
    {0x1d, 0, 0, 0, 0x0000, 0x3c00}, 1, {}, StringHash64NoCase("SCR_OntoTraversalPositionAdjustment")};

void Put(float out[3], Vec4 v) {
    out[0] = Vec4_GetX(v), out[1] = Vec4_GetY(v), out[2] = Vec4_GetZ(v);
}

void Run() {
    goSoldier* sentinel = apptest::LevelSentinel();
    g_run.found = sentinel != nullptr && sentinel->moveSystem != nullptr;
    if (!g_run.found) return;
    ms::TraversalController* controller = ms::TraversalController::Find(sentinel);
    g_run.controller = controller != nullptr;
    if (!g_run.controller) return;
    const TraversalInfo savedInfo = controller->traversalInfo;
    const MotionWarp savedWarp = controller->motionWarp;

    Mat44 world;
    sentinel->GetWorldMatrix(&world);
    const Vec4 position = world.r[3];
    // The sentinel faces -z of its matrix; its left is -x.
    const Vec4 left =
        Traversal_Normalised(Vec4_Set(-Vec4_GetX(world.r[0]), 0.0f, -Vec4_GetZ(world.r[0]), 0.0f));
    const Vec4 ledge = Vec4_Add(Vec4_Add(position, left), Vec4_Set(0.0f, 1.2f, 0.0f, 0.0f));
    controller->traversalInfo = TraversalInfo{};
    controller->traversalInfo.LedgePosition = ledge;
    controller->traversalInfo.LedgeNormal = Vec4_Neg(left);
    controller->motionWarp = MotionWarp{};
    Put(g_run.position, position);
    Put(g_run.ledge, ledge);
    Put(g_run.direction, left);

    ScriptMove move{};
    move.system = sentinel->moveSystem;
    ScriptNodeParams params;
    params.objectId = GameObjectId_Of(sentinel->gameObject);
    params.move = &move;
    params.definition = &kOntoBlock;
    params.typeHash = kOntoBlock.ScriptName;
    const uint32_t frame = Engine_FrameNumber();
    goScript* node = ms::script::Create(params, nullptr);
    g_run.made = node != nullptr;
    const MotionWarp warp = controller->motionWarp;
    Put(g_run.velocity, warp.translationVelocity);
    g_run.warpTime = warp.warpTime;
    g_run.targetYaw = warp.targetYaw;
    g_run.yawBlend = warp.yawBlendTime;
    g_run.yawMode = warp.yawMode;
    g_run.stampIsThisFrame = warp.yawStamp == frame;
    g_run.flags = warp.requestFlags;
    // The same prediction the node made, on the same frame: where the move alone would end.
    Vec4 end;
    float time = 0.0f;
    (void)TraversalAdjust_PredictMoveEnd(left, ledge, sentinel, &time, &end);
    Put(g_run.predictedEnd, end);
    g_run.predictedTime = time;
    if (node != nullptr) ScriptNode_Deactivate(node, kScriptNodeDestroyNow);

    controller->traversalInfo = savedInfo;
    controller->motionWarp = savedWarp;
    g_run.restored = std::memcmp(&controller->traversalInfo, &savedInfo, sizeof savedInfo) == 0;
}

float DistanceSq(Vec4 a, Vec4 b) {
    const Vec4 d = Vec4_Sub(a, b);
    return Vec4_GetX(Vec4_Dot3(d, d));
}

void SearchById() {
    constexpr float kRadius = 500.0f;
    goSoldier* sentinel = apptest::LevelSentinel();
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    if (sentinel == nullptr || hero == nullptr || hero->gameObject == nullptr) return;
    g_run.heroSearched = true;
    const uint64_t id = sentinel->GetCreatureDataTag();
    g_run.sentinelId = id;
    goSoldier* found = goSoldier_FindNearestObjectWithId(hero, id, kRadius);
    g_run.foundOfTheId = found != nullptr && found != hero && found->GetCreatureDataTag() == id;
    if (found != nullptr) {
        Vec4 at, near;
        hero->GetWorldPosition(&at);
        found->GetWorldPosition(&near);
        const float best = DistanceSq(at, near);
        g_run.foundIsNearest = true;
        goAI* all[16];
        const int32_t n = goAI::CollectAll(all, 16);
        for (int32_t i = 0; i < n; ++i) {
            goSoldier* other = all[i]->creature;
            if (other == nullptr || other == hero || other->gameObject == nullptr ||
                other->GetCreatureDataTag() != id)
                continue;
            Vec4 p;
            other->GetWorldPosition(&p);
            if (DistanceSq(at, p) < best) g_run.foundIsNearest = false;
        }
    }
    g_run.selfNotFound = goSoldier_FindNearestObjectWithId(sentinel, id, kRadius) != sentinel;
    g_run.zeroFindsNone = goSoldier_FindNearestObjectWithId(hero, 0, kRadius) == nullptr;
}

void Probe() {
    goSoldier* sentinel = apptest::LevelSentinel();
    if (sentinel == nullptr) return;
    Vec4 at;
    sentinel->GetWorldPosition(&at);
    g_run.floorY = Vec4_GetY(at);
    // From above its head: its own body is left out.
    const Vec4 from = Vec4_Add(at, Vec4_Set(0.0f, 3.0f, 0.0f, 0.0f));
    const Vec4 to = Vec4_Sub(at, Vec4_Set(0.0f, 2.0f, 0.0f, 0.0f));
    Vec4 hit = Vec4_Zero();
    g_run.rayHit = TraversalCreature().castRay(sentinel, from, to, &hit);
    g_run.rayY = Vec4_GetY(hit);
    hit = Vec4_Zero();
    g_run.boxHit = TraversalCreature().castBox(sentinel, from, to, 0.1f, &hit);
    g_run.boxY = Vec4_GetY(hit);
    const Vec4 high = Vec4_Add(at, Vec4_Set(0.0f, 50.0f, 0.0f, 0.0f));
    g_run.airMissed =
        !TraversalCreature().castRay(sentinel, high, Vec4_Sub(high, Vec4_Set(0.0f, 3.0f, 0.0f, 0.0f)), &hit);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    Run();
    SearchById();
    Probe();
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "traversal nodes", kTurn, [] { g_run = TraversalRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("traversalnodes.run", g_run); }});

TEST(TraversalNodesBoot, TheOntoAdjustmentWarpsTheSentinelOntoTheLedgeFacingIt) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const TraversalRun run = record.Get<TraversalRun>("traversalnodes.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the level's sentinel with its move system";
    ASSERT_TRUE(run.controller) << "the sentinel has a traversal controller";
    ASSERT_TRUE(run.made) << "\"SCR_OntoTraversalPositionAdjustment\" is registered and made on the sentinel";

    // Velocity times warp time carries the predicted end onto the ledge.
    EXPECT_EQ(run.warpTime, run.predictedTime);
    ASSERT_GT(run.warpTime, 0.0f);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(run.predictedEnd[k] + run.velocity[k] * run.warpTime, run.ledge[k], 1e-3f)
            << "axis " << k;
    // Moves drive no blend tree yet: the move predicts no root motion (the creature's own place, half a
    // second).
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(run.predictedEnd[k], run.position[k], 1e-4f) << "axis " << k;
    EXPECT_EQ(run.predictedTime, 0.5f);

    // Facing into the ledge: the yaw of the direction, in [-pi, pi).
    const float kPi = 3.14159265f;
    float yaw = std::atan2(-run.direction[0], -run.direction[2]);
    if (yaw >= kPi) yaw -= 2.0f * kPi;
    EXPECT_NEAR(run.targetYaw, yaw, 1e-5f);
    EXPECT_GE(run.targetYaw, -kPi);
    EXPECT_LT(run.targetYaw, kPi);
    EXPECT_EQ(run.flags & kMotionWarpYawRequested, kMotionWarpYawRequested);
    EXPECT_EQ(run.yawBlend, 0.15f);
    EXPECT_EQ(run.yawMode, 2);
    EXPECT_TRUE(run.stampIsThisFrame);
    EXPECT_TRUE(run.restored);
}

TEST(TraversalNodesBoot, TheProbeCastsFindTheFloorUnderTheSentinelPastItsOwnBody) {
    WYRM_SAMPLE_RUN(record, "level");
    const TraversalRun run = record.Get<TraversalRun>("traversalnodes.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.rayHit) << "the landing ray finds the physics floor";
    EXPECT_NEAR(run.rayY, run.floorY, 0.05f);
    ASSERT_TRUE(run.boxHit) << "the far-side shape cast finds it too";
    EXPECT_NEAR(run.boxY, run.floorY, 0.15f);
    EXPECT_TRUE(run.airMissed) << "nothing 50 m up";
}

TEST(TraversalNodesBoot, TheHeroFindsTheNearestCreatureOfTheSentinelsDefinition) {
    WYRM_SAMPLE_RUN(record, "level");
    const TraversalRun run = record.Get<TraversalRun>("traversalnodes.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.heroSearched) << "the sentinel and the hero";
    ASSERT_NE(run.sentinelId, 0u) << "the sentinel's spawn gave it its definition id";
    EXPECT_TRUE(run.foundOfTheId) << "the walk over the level's entities found a creature of the id";
    EXPECT_TRUE(run.foundIsNearest);
    EXPECT_TRUE(run.selfNotFound);
    EXPECT_TRUE(run.zeroFindsNone) << "0 names no definition";
}

} // namespace
} // namespace traversal_nodes_boot
