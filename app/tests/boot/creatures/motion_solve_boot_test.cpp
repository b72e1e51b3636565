// The creature motion solve in the running game (the shared run "level", app/tests/sample_run.h):
// a goSoldier with a motion record, made from the level's "CRT_Prop" record on one of its pooled
// "goProp" objects and activated for the part, is teleported onto "GO_PhysFloor" beside the
// resting "GO_PhysBox2". The level script gives it its parameters: the check hands the script an
// AI for the creature, and the script's ModifyCreatureMotion request (the table "propMotion", an
// environment radius of 0.5) becomes the record's final override as the request runs. A
// move-to-point request in the record's header sends it along -x through the box. The frame's
// motion solve walks it across the floor and stops it against the box at the skin distance. The
// object goes back deactivated. The same walk runs in the runs "one-worker" and "most-workers"
// (6 workers), once their level has settled and every body of world 0 rests; its path is the same
// frame by frame.
#include "app/boot/engine_main.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_motion_params.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "engine/physics/physics_server.h"
#include "engine/physics/rigid_body_client.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/motion_params.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace motion_solve_boot {
namespace {

// After every other part of the run: the prop is moved.
constexpr int kTurn = 16;           // after the spawn queue's prop is back in its pool
constexpr int kWorkerRunTurn = 1;   // after the worker runs' hash
constexpr int kFramesWatched = 150; // at most: the part ends a few frames after the walk
constexpr int kFramesAfterTheWalk = 3;
constexpr float kWalkTime = 2.0f;
constexpr float kWorkerRunWalkTime = 1.0f; // to the box and a little pushing: all the comparison needs

struct MotionSolveRun {
    bool done;
    bool built;
    bool activated;
    bool paramsRead;  // the level's "propMotion" table read
    bool idGivenBack; // the id the free prop took for the request is gone again
    bool scriptCalled;
    bool overridden;  // the script's request gave the record its final override
    bool sameAsTable; // that override is the table's record
    float radius;     // the environment radius of the record's last frame
    float boxFace;    // x of the box's face towards the creature
    float startX, startZ;
    float leastX;              // the furthest the creature got
    int framesMoved;           // frames whose position changed
    bool moveEnded;            // the move-to-point's time ran out
    float stopX, stopY, stopZ; // where the creature stood on the frame its move ended
    int framesWatched;
};
MotionSolveRun g_run{};
apptest::PropSoldier g_body;
int g_frames = 0;
int g_endFrame = 0;
float g_walkTime = kWalkTime;
bool g_startAtRest = false; // the worker runs: the walk waits for world 0's bodies to sleep
Vec4 g_last = Vec4_Zero();
float g_path[kFramesWatched][3] = {}; // the creature's position, frame by frame
bool g_propRegistered = false;
std::string g_scriptError;

// Streaming brings the level's boxes into the world on frames that follow the wall clock, so a
// walk started a fixed number of frames after the level came up meets "GO_PhysBox2" at another
// point of its settling in each run. Asleep, a body's pose no longer depends on when it arrived.
bool WorldBodiesAsleep() {
    auto* server = static_cast<physics::Server*>(svrGetServer(physics::kPhysicsServerId));
    if (server == nullptr) return false;
    const physics::ClientArrays& arrays = server->Arrays();
    uint32_t simulated = 0;
    for (uint32_t i = 0; i < arrays.rigidBodyCount; ++i) {
        const physics::RigidBodyClient* body = arrays.rigidBodies[i];
        if (!body->InWorld() || body->State()->m_motionType == kKnmMotionTypeFixed) continue;
        if (!body->IsSleeping()) return false;
        ++simulated;
    }
    return simulated != 0;
}

void End() {
    if (g_body.soldier != nullptr && g_body.soldier->motionRecord != nullptr)
        g_run.radius = g_body.soldier->motionRecord->motion.params.environmentRadius;
    if (g_propRegistered) GameObjectPool_Unregister(g_body.prop);
    g_run.idGivenBack = !g_propRegistered || GameObjectId_Of(g_body.prop) == 0;
    g_propRegistered = false;
    g_body.Destroy();
    g_run.done = true;
}

// The values the table sets, and the same values set and not set.
bool SameRecord(const dc::tMotionParams& a, const dc::tMotionParams& b) {
#define WYRM_SAME_FLAG(name, fallback)                                                                       \
    if (a.name##_IsNull != b.name##_IsNull) return false;
    WYRM_MOTION_PARAMS_DEFAULTS(WYRM_SAME_FLAG)
#undef WYRM_SAME_FLAG
    return a.EnvironmentCollisionRadius == b.EnvironmentCollisionRadius && a.MaxSpeed == b.MaxSpeed;
}

// The level script's call on the creature: an AI steers it for the call only (the prop has no
// brain of its own), and the request the script posts runs as the call returns.
void SendByTheLevelScript(goSoldier* s) {
    // Requests name their creatures by object id: the free prop takes one.
    if (GameObjectId_Of(g_body.prop) == 0)
        g_propRegistered = GameObjectPool_RegisterInPackagePool(g_body.prop, nullptr);
    goAI ai;
    ai.creature = s;
    s->brain = &ai;
    g_run.scriptCalled = apptest::CallSampleLevel(
        "SendPropAcrossTheFloor", 0,
        [&ai](lua_State* L) {
            LuaPushAI(L, &ai);
            return 1;
        },
        nullptr, &g_scriptError);
    s->brain = nullptr;
    ai.creature = nullptr; // the creature is the prop's, not the AI's to destroy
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
    r.hasFinalOverride = 0;
    SendByTheLevelScript(s);
    g_run.overridden = r.hasFinalOverride != 0 && r.finalOverride.EnvironmentCollisionRadius_IsNull == 0;
    g_run.sameAsTable = SameRecord(r.finalOverride, params);
    r.header.mode |= kMotionModeMoveToPoint;
    r.header.moveTarget = Vec4_Set(g_run.boxFace - 3.0f, 0.0f, Vec4_GetZ(boxWorld.r[3]), 1.0f);
    r.header.moveTimeLeft = g_walkTime;
    g_last = r.motion.position;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_body.soldier == nullptr) {
        if (g_startAtRest && !WorldBodiesAsleep()) return;
        Start();
        return;
    }
    const CreatureMotionRecord& r = *g_body.soldier->motionRecord;
    const Vec4 p = r.motion.position;
    if (Vec4_GetX(Vec4_Length3(Vec4_Sub(p, g_last))) > 1e-5f) ++g_run.framesMoved;
    g_last = p;
    g_path[g_frames][0] = Vec4_GetX(p);
    g_path[g_frames][1] = Vec4_GetY(p);
    g_path[g_frames][2] = Vec4_GetZ(p);
    g_run.leastX = std::fmin(g_run.leastX, Vec4_GetX(p));
    if (!g_run.moveEnded && (r.header.mode & kMotionModeMoveToPoint) == 0) {
        g_run.moveEnded = true;
        g_endFrame = g_frames;
        g_run.stopX = Vec4_GetX(p);
        g_run.stopY = Vec4_GetY(p);
        g_run.stopZ = Vec4_GetZ(p);
    }
    g_run.framesWatched = ++g_frames;
    if (g_frames >= kFramesWatched || (g_run.moveEnded && g_frames >= g_endFrame + kFramesAfterTheWalk))
        End();
}

void Prepare(float walkTime, bool startAtRest) {
    g_walkTime = walkTime;
    g_startAtRest = startAtRest;
    g_run = MotionSolveRun{};
    g_frames = 0;
    g_endFrame = 0;
    std::memset(g_path, 0, sizeof g_path);
}
void PrepareLevelRun() {
    Prepare(kWalkTime, false);
}
void PrepareWorkerRun() {
    Prepare(kWorkerRunWalkTime, true);
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("motionsolve.run", g_run);
    record.PutArray("motionsolve.path", &g_path[0][0], 3 * size_t(kFramesWatched));
    record.PutText("motionsolve.scriptError", g_scriptError);
}

template <int Turn> bool Done() {
    return g_run.done || apptest::FramesOfTurn(Turn) >= kFramesWatched + 100;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "motion solve", kTurn, &PrepareLevelRun, &Observe, &Done<kTurn>, &Finish});
const bool kOneJoined = apptest::JoinSampleRun({"one-worker", "motion solve", kWorkerRunTurn,
                                                &PrepareWorkerRun, &Observe, &Done<kWorkerRunTurn>, &Finish});
const bool kMostJoined =
    apptest::JoinSampleRun({"most-workers", "motion solve", kWorkerRunTurn, &PrepareWorkerRun, &Observe,
                            &Done<kWorkerRunTurn>, &Finish});

TEST(MotionSolveBoot, TheSampleCreatureWalksAcrossTheFloorAndStopsAgainstABox) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const MotionSolveRun run = record.Get<MotionSolveRun>("motionsolve.run");
    ASSERT_TRUE(run.built)
        << "\"CRT_Prop\" on a free pooled \"goProp\" with a motion record, and \"GO_PhysBox2\"";
    ASSERT_TRUE(run.activated);
    EXPECT_TRUE(run.paramsRead) << "the level script's \"propMotion\"";
    EXPECT_TRUE(run.scriptCalled) << record.Text("motionsolve.scriptError");
    EXPECT_TRUE(run.overridden) << "the script's request gave the creature its final override";
    EXPECT_TRUE(run.sameAsTable)
        << "the override is the record ModifyCreatureMotion reads from \"propMotion\"";
    EXPECT_TRUE(run.idGivenBack);
    EXPECT_FLOAT_EQ(run.radius, 0.5f) << "the level's radius reached the frame";
    EXPECT_GT(run.framesMoved, 10) << "the solve moved it";
    ASSERT_TRUE(run.moveEnded) << "the move-to-point's time ran out";
    EXPECT_NEAR(run.stopX, run.boxFace + 0.5f + 0.005f, 0.02f) << "at the skin distance off the box";
    EXPECT_GT(run.leastX, run.boxFace + 0.5f) << "never into the box";
    EXPECT_NEAR(run.stopY, 0.0f, 0.02f) << "at the floor's height";
    // The resting box may stand a little turned: the creature slides a few centimetres along its face.
    EXPECT_NEAR(run.stopZ, run.startZ, 0.1f) << "along x";
}

// The walk at one worker and at six: the same positions on every frame.
TEST(MotionSolveWorkers, TheSampleCreaturesWalkIsTheSameAtOneWorkerAndAtSix) {
    // Both runs are read before either is checked: each run's child runs this check up to its own.
    const apptest::SampleRecord& one = apptest::SampleRun("one-worker");
    const apptest::SampleRecord& most = apptest::SampleRun("most-workers");
    ASSERT_TRUE(one.Ran()) << one.failure;
    ASSERT_TRUE(most.Ran()) << most.failure;
    ASSERT_EQ(ClampWorkersHigh(1000), 6) << "the most the engine starts";
    const MotionSolveRun a = one.Get<MotionSolveRun>("motionsolve.run");
    const MotionSolveRun b = most.Get<MotionSolveRun>("motionsolve.run");
    ASSERT_TRUE(a.built && b.built && a.activated && b.activated)
        << "each walk starts once world 0's bodies sleep, within its turn's frames";
    EXPECT_TRUE(a.overridden && b.overridden) << one.Text("motionsolve.scriptError");
    ASSERT_TRUE(a.moveEnded && b.moveEnded) << "both walks ran their course";
    EXPECT_GT(a.framesMoved, 10);
    EXPECT_LT(a.leastX, a.startX - 1.5f) << "it crossed the floor";
    EXPECT_EQ(a.framesWatched, b.framesWatched);
    const std::vector<float> pathOne = one.Array<float>("motionsolve.path");
    const std::vector<float> pathMost = most.Array<float>("motionsolve.path");
    ASSERT_EQ(pathOne.size(), 3 * size_t(kFramesWatched));
    ASSERT_EQ(pathMost.size(), pathOne.size());
    for (size_t i = 0; i < pathOne.size(); ++i)
        ASSERT_EQ(pathOne[i], pathMost[i]) << "frame " << i / 3 << ", axis " << i % 3;
}

} // namespace
} // namespace motion_solve_boot
