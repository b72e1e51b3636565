// The creature motion solve in the running game (the shared run "level", app/tests/sample_run.h):
// a goSoldier with a motion record, made from the level's "CRT_Prop" record on one of its pooled
// "goProp" objects and activated for the part, is teleported onto "GO_PhysFloor" beside the
// resting "GO_PhysBox2". Its parameters come from the level script's table "propMotion" (read as
// ModifyCreatureMotion reads its table, given as that request gives it: an environment radius of
// 0.5); a move-to-point request in its record's header sends it along -x through the box. The
// frame's motion solve walks it across the floor and stops it against the box at the skin
// distance. The object goes back deactivated.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_motion_params.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_pool.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// After every other part of the run: the prop is moved.
constexpr int kTurn = 16; // after the spawn queue's prop is back in its pool
constexpr int kFramesWatched = 150;
constexpr float kWalkTime = 2.0f;

struct MotionSolveRun {
    bool done;
    bool built;
    bool activated;
    bool paramsRead; // the level's "propMotion" table read
    bool overridden; // the record took it as its final override
    float radius;    // the environment radius of the record's last frame
    float boxFace;   // x of the box's face towards the creature
    float startX, startZ;
    float leastX;              // the furthest the creature got
    int framesMoved;           // frames whose position changed
    bool moveEnded;            // the move-to-point's time ran out
    float stopX, stopY, stopZ; // where the creature stood on the frame its move ended
};
MotionSolveRun g_run{};
apptest::PropSoldier g_body;
int g_frames = 0;
Vec4 g_last = Vec4_Zero();

void End() {
    if (g_body.soldier != nullptr && g_body.soldier->motionRecord != nullptr)
        g_run.radius = g_body.soldier->motionRecord->motion.params.environmentRadius;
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
    g_run.boxFace = Vec4_GetX(boxWorld.r[3]) + 0.5f;
    goSoldier* s = g_body.soldier;
    s->SetSpawnTransform(g_body.start, false);
    s->ResetToSpawn();
    g_run.activated = g_body.Activate();
    // 2.5 m beyond the box's face on the floor, in line with the box's centre.
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(g_run.boxFace + 2.5f, 0.0f, Vec4_GetZ(boxWorld.r[3]), 1.0f);
    // The set-up's motion-record step (InitForPlay's for a spawned creature): the record attached.
    CreatureMotionRecord& r = *s->motionRecord;
    r.owner = s;
    r.owned = 1;
    CreatureMotion_AttachRecord(&r, s);
    r.initialised = 1;
    s->Teleport(at, 0);
    g_run.startX = Vec4_GetX(at.r[3]);
    g_run.startZ = Vec4_GetZ(at.r[3]);
    g_run.leastX = g_run.startX;
    dc::tMotionParams params;
    g_run.paramsRead = apptest::LevelMotionParams(&params);
    // What ModifyCreatureMotionRequest::Execute hands the creature (a free pooled object's id
    // resolves to no object, so the request itself would drop it).
    if (LuaAIServices_Get().setMotionOverrides != nullptr) LuaAIServices_Get().setMotionOverrides(s, params);
    g_run.overridden = r.hasFinalOverride != 0 && r.finalOverride.EnvironmentCollisionRadius_IsNull == 0;
    r.header.mode |= kMotionModeMoveToPoint;
    r.header.moveTarget = Vec4_Set(g_run.boxFace - 3.0f, 0.0f, Vec4_GetZ(boxWorld.r[3]), 1.0f);
    r.header.moveTimeLeft = kWalkTime;
    g_last = r.motion.position;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_body.soldier == nullptr) {
        Start();
        return;
    }
    const CreatureMotionRecord& r = *g_body.soldier->motionRecord;
    const Vec4 p = r.motion.position;
    if (Vec4_GetX(Vec4_Length3(Vec4_Sub(p, g_last))) > 1e-5f) ++g_run.framesMoved;
    g_last = p;
    g_run.leastX = std::fmin(g_run.leastX, Vec4_GetX(p));
    if (!g_run.moveEnded && (r.header.mode & kMotionModeMoveToPoint) == 0) {
        g_run.moveEnded = true;
        g_run.stopX = Vec4_GetX(p);
        g_run.stopY = Vec4_GetY(p);
        g_run.stopZ = Vec4_GetZ(p);
    }
    if (++g_frames >= kFramesWatched) End();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "motion solve", kTurn,
     [] {
         g_run = MotionSolveRun{};
         g_frames = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesWatched + 100; },
     [](apptest::SampleRecord& record) {
         if (!g_run.done) End();
         record.Put("motionsolve.run", g_run);
     }});

TEST(MotionSolveBoot, TheSampleCreatureWalksAcrossTheFloorAndStopsAgainstABox) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const MotionSolveRun run = record.Get<MotionSolveRun>("motionsolve.run");
    ASSERT_TRUE(run.built)
        << "\"CRT_Prop\" on a free pooled \"goProp\" with a motion record, and \"GO_PhysBox2\"";
    ASSERT_TRUE(run.activated);
    EXPECT_TRUE(run.paramsRead) << "the level script's \"propMotion\"";
    EXPECT_TRUE(run.overridden) << "the request's record is the creature's final override";
    EXPECT_FLOAT_EQ(run.radius, 0.5f) << "the level's radius reached the frame";
    EXPECT_GT(run.framesMoved, 10) << "the solve moved it";
    ASSERT_TRUE(run.moveEnded) << "the move-to-point's time ran out";
    EXPECT_NEAR(run.stopX, run.boxFace + 0.5f + 0.005f, 0.02f) << "at the skin distance off the box";
    EXPECT_GT(run.leastX, run.boxFace + 0.5f) << "never into the box";
    EXPECT_NEAR(run.stopY, 0.0f, 0.02f) << "at the floor's height";
    // The resting box may stand a little turned: the creature slides a few centimetres along its face.
    EXPECT_NEAR(run.stopZ, run.startZ, 0.1f) << "along x";
}

} // namespace
