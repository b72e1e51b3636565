// The locomotion controller in the running game (the shared run "level", app/tests/sample_run.h):
// a goSoldier made from the level's "CRT_Prop" record on a pooled "goProp" gets its controller
// with the soldier, is placed on "GO_PhysFloor" beside "GO_PhysBox2" (where the motion-solve part
// walked) and, with the level's "propMotion" parameters driven by the pad, is given two
// destinations, the first a quarter turn from its facing. The controller turns it, accelerates it by the default rates, the frame's motion
// solve walks it to them and it stops within its stop distance of the second. The object goes
// back deactivated.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_motion_params.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"

#include <gtest/gtest.h>

#include <cmath>

namespace locomotion_boot {
namespace {

constexpr int kTurn = 19; // after the environment events; the boxes rest
constexpr int kFramesWatched = 300;

struct LocomotionRun {
    bool done;
    bool built;
    bool activated;
    bool controller; // the soldier came with its controller
    bool paramsRead;
    float firstSpeed, firstStep; // the controller's speed on its first moving frame, and that step
    float peakSpeed;
    float largestDrop, dropStep; // the largest fall of the speed in a frame above 1 m/s, and that step
    float lastSpeed;
    float startX, startZ, goalX, goalZ;
    float endX, endZ;
    float endSpeed;
    int endState;
    float startFacingX, startFacingZ, endFacingX, endFacingZ;
    int framesMoved;
};
LocomotionRun g_run{};
apptest::PropSoldier g_body;
int g_frames = 0;
Vec4 g_last = Vec4_Zero();

void End() {
    if (g_body.soldier != nullptr) {
        if (const ms::LocomotionController* c = ms::LocomotionController::Find(g_body.soldier)) {
            g_run.endSpeed = c->currentSpeed;
            g_run.endState = c->state;
        }
    }
    g_body.Destroy();
    g_run.done = true;
}

void Start() {
    goGameObject* box = apptest::SampleLevelObject("GO_PhysBox2");
    g_run.built = box != nullptr && g_body.Build(true);
    if (!g_run.built || g_body.soldier->motionRecord == nullptr) {
        g_run.built = false;
        g_run.done = true;
        return;
    }
    Mat44 boxWorld;
    box->transform.GetWorldMatrix(&boxWorld);
    goSoldier* s = g_body.soldier;
    s->SetSpawnTransform(g_body.start, false);
    s->ResetToSpawn();
    g_run.activated = g_body.Activate();
    ms::LocomotionController* c = ms::LocomotionController::Find(s);
    g_run.controller = c != nullptr;
    // 3 m beyond the box's face, facing −z, in line with the box's centre.
    const float x = Vec4_GetX(boxWorld.r[3]) + 3.0f, z = Vec4_GetZ(boxWorld.r[3]);
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(x, 0.0f, z, 1.0f);
    CreatureMotionRecord& r = *s->motionRecord;
    r.owner = s;
    r.owned = 1;
    CreatureMotion_AttachRecord(&r, s);
    r.initialised = 1;
    s->Teleport(at, 0);
    dc::tMotionParams params;
    g_run.paramsRead = apptest::LevelMotionParams(&params);
    // The pad drives translation and rotation.
    params.TranslationFromPad = 1.0f;
    params.TranslationFromPad_IsNull = 0;
    params.RotationFromPad = 1.0f;
    params.RotationFromPad_IsNull = 0;
    if (LuaAIServices_Get().setMotionOverrides != nullptr) LuaAIServices_Get().setMotionOverrides(s, params);
    g_run.startX = x;
    g_run.startZ = z;
    // Two legs across the floor: 2 m to +x (a quarter turn from its facing), then on along (2, 1).
    const Vec4 points[2] = {Vec4_Set(x + 2.0f, 0.0f, z, 1.0f), Vec4_Set(x + 4.0f, 0.0f, z + 1.0f, 1.0f)};
    g_run.goalX = x + 4.0f;
    g_run.goalZ = z + 1.0f;
    if (c != nullptr) {
        c->SetDestinations(points, 2, -1.0f, -1.0f, true, false);
        // The script's slow-down: at most 1 m/s over the last 4 m (no far limit below the target).
        c->SetSlowDownBehavior(1.0f, 4.0f, 0.0f, 0.0f, 0.0f);
    }
    Mat44 world;
    s->GetWorldMatrix(&world);
    g_run.startFacingX = -Vec4_GetX(world.r[2]);
    g_run.startFacingZ = -Vec4_GetZ(world.r[2]);
    g_last = r.motion.position;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_body.soldier == nullptr) {
        Start();
        return;
    }
    goSoldier* s = g_body.soldier;
    const ms::LocomotionController* c = ms::LocomotionController::Find(s);
    if (c == nullptr) {
        End();
        return;
    }
    if (g_run.firstSpeed == 0.0f && c->currentSpeed > 0.0f) {
        g_run.firstSpeed = c->currentSpeed;
        g_run.firstStep = c->frameTime;
    }
    g_run.peakSpeed = std::fmax(g_run.peakSpeed, c->currentSpeed);
    const float drop = g_run.lastSpeed - c->currentSpeed;
    if (c->currentSpeed >= 1.0f && drop > g_run.largestDrop) {
        g_run.largestDrop = drop;
        g_run.dropStep = c->frameTime;
    }
    g_run.lastSpeed = c->currentSpeed;
    const Vec4 p = s->motionRecord->motion.position;
    if (Vec4_GetX(Vec4_Length3(Vec4_Sub(p, g_last))) > 1e-5f) ++g_run.framesMoved;
    g_last = p;
    g_run.endX = Vec4_GetX(p);
    g_run.endZ = Vec4_GetZ(p);
    Mat44 world;
    s->GetWorldMatrix(&world);
    g_run.endFacingX = -Vec4_GetX(world.r[2]);
    g_run.endFacingZ = -Vec4_GetZ(world.r[2]);
    if (++g_frames >= kFramesWatched) End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "locomotion", kTurn,
     [] {
         g_run = LocomotionRun{};
         g_frames = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesWatched + 100; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) End();
         record.Put("locomotion.run", g_run);
     }});

TEST(LocomotionBoot, TheSampleCreatureWalksToTwoDestinationsAndStopsWithinItsStopDistance) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const LocomotionRun run = record.Get<LocomotionRun>("locomotion.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" on a free pooled \"goProp\" with a motion record";
    ASSERT_TRUE(run.activated);
    ASSERT_TRUE(run.controller) << "made with the soldier";
    EXPECT_TRUE(run.paramsRead) << "the level script's \"propMotion\"";
    ASSERT_GT(run.firstStep, 0.0f);
    EXPECT_NEAR(run.firstSpeed, 10.5f * run.firstStep, 1e-3f) << "the default acceleration below 3 m/s";
    EXPECT_GT(run.peakSpeed, 1.5f);
    EXPECT_LE(run.peakSpeed, 4.0f + 1e-3f) << "never above the default target speed";
    EXPECT_NEAR(run.largestDrop, 5.5f * run.dropStep, 1e-3f) << "the default deceleration above 1 m/s";
    EXPECT_GT(run.framesMoved, 30) << "the motion solve moved it";
    const float dx = run.endX - run.goalX, dz = run.endZ - run.goalZ;
    EXPECT_LE(std::sqrt(dx * dx + dz * dz), 0.5f + 0.1f) << "within its stop distance of the second point";
    EXPECT_EQ(run.endState, 0) << "stopped";
    EXPECT_NEAR(run.endSpeed, 0.0f, 1e-3f);
    EXPECT_LT(run.startFacingX, 0.1f) << "it started facing away from its first leg";
    EXPECT_GT(run.endFacingX, 0.7f) << "turned along its last leg";
}

} // namespace
} // namespace locomotion_boot
