// Creatures among creatures in the running game (the shared run "level", app/tests/sample_run.h):
// three goSoldiers made from the level's "CRT_Prop" record on three free pooled "goProp" objects,
// each with its locomotion controller, stand on "GO_PhysFloor" in the strip clear of the boxes and
// are sent across it: A (priority 2) along +x, B (priority 1) head-on against it a little to one
// side, C (priority 0) behind B on the other side. The frame's motion solve meets A with each;
// the higher priority keeps its line and the lower ones give way, and at the end of every frame no
// two of them overlap by more than the centimetre the solve accepts. The same walk runs in the
// runs "one-worker" and "most-workers" (6 workers): its positions are the same frame by frame. The
// objects go back deactivated.
#include "app/boot/engine_main.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_motion_params.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_queries.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "lua/api/ai/lua_ai.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace crowd_boot {
namespace {

constexpr int kTurn = 125;
constexpr int kWorkerRunTurn = 2; // after the worker runs' single walk
constexpr int kFramesWatched = 240;
constexpr int kCreatures = 3;
constexpr int kPairs = 3;
constexpr int kPairOf[kPairs][2] = {{0, 1}, {0, 2}, {1, 2}};

// Where they meet: the middle of the floor's strip in front of the boxes (the floor spans x -13 to
// -1 and z -4 to 8; the boxes rest about z 1 to 4).
constexpr float kMeetX = -7.0f, kMeetZ = -1.8f;
struct Leg {
    float fromX, fromZ, toX, toZ;
    int32_t priority;
};
constexpr Leg kLegs[kCreatures] = {
    {kMeetX - 4.0f, kMeetZ, kMeetX + 4.0f, kMeetZ, 2},               // A
    {kMeetX + 4.0f, kMeetZ + 0.3f, kMeetX - 4.0f, kMeetZ + 0.3f, 1}, // B
    {kMeetX + 5.5f, kMeetZ - 0.3f, kMeetX - 2.5f, kMeetZ - 0.3f, 0}, // C, behind B
};

struct CrowdRun {
    bool done;
    bool built;     // three free props and the record
    bool activated; // all three
    bool controllers;
    int32_t propsFree;
    float radius[kCreatures];     // each creature's creature radius in its record's last frame
    int32_t priority[kCreatures]; // and its movement priority
    float leastGap[kPairs];       // the least distance minus the two radii, over the frames
    int32_t leastGapFrame[kPairs];
    float offLine[kCreatures];  // the farthest each got from its own line
    float progress[kCreatures]; // how far along its leg it got at the end (1: its destination)
    int32_t framesWatched;
};
CrowdRun g_run{};
apptest::PropSoldier g_bodies[kCreatures];
int g_frames = 0;
float g_path[kFramesWatched][kCreatures][3] = {};

void End() {
    for (int i = 0; i < kCreatures; ++i) {
        goSoldier* s = g_bodies[i].soldier;
        if (s != nullptr && s->motionRecord != nullptr) {
            g_run.radius[i] = s->motionRecord->motion.params.creatureRadius;
            g_run.priority[i] = s->motionRecord->motion.params.movementPriority;
        }
        g_bodies[i].Destroy();
    }
    g_run.done = true;
}

void Start() {
    wadContext* level = apptest::SampleLevel();
    goGameObject* props[kCreatures] = {};
    g_run.propsFree = level != nullptr ? apptest::SampleFreeProps(level, props, kCreatures) : 0;
    g_run.built = g_run.propsFree == kCreatures;
    for (int i = 0; g_run.built && i < kCreatures; ++i)
        g_run.built = g_bodies[i].BuildOn(props[i], true) && g_bodies[i].soldier->motionRecord != nullptr;
    if (!g_run.built) return End();
    dc::tMotionParams params;
    (void)apptest::LevelMotionParams(&params); // the level's radius for the floor, as the other walks
    g_run.activated = true;
    g_run.controllers = true;
    for (int i = 0; i < kCreatures; ++i) {
        goSoldier* s = g_bodies[i].soldier;
        s->SetSpawnTransform(g_bodies[i].start, false);
        s->ResetToSpawn();
        g_run.activated = g_bodies[i].Activate() && g_run.activated;
        CreatureMotionRecord& r = *s->motionRecord;
        r.owner = s;
        r.owned = 1;
        CreatureMotion_AttachRecord(&r, s);
        r.initialised = 1;
        const Leg& leg = kLegs[i];
        // Facing along its leg: the creature's front is −z of its matrix.
        const float dx = leg.toX - leg.fromX, dz = leg.toZ - leg.fromZ, length = std::sqrt(dx * dx + dz * dz);
        const Vec4 front = Vec4_Set(dx / length, 0.0f, dz / length, 0.0f);
        Mat44 at = Mat44_Identity();
        at.r[2] = Vec4_Scale(front, -1.0f);
        at.r[0] = Vec4_Set(Vec4_GetZ(at.r[2]), 0.0f, -Vec4_GetX(at.r[2]), 0.0f);
        at.r[3] = Vec4_Set(leg.fromX, 0.0f, leg.fromZ, 1.0f);
        s->Teleport(at, 0);
        dc::tMotionParams own = params;
        own.TranslationFromPad = 1.0f;
        own.TranslationFromPad_IsNull = 0;
        own.RotationFromPad = 1.0f;
        own.RotationFromPad_IsNull = 0;
        own.MovementPriority = leg.priority;
        own.MovementPriority_IsNull = 0;
        if (LuaAIServices_Get().setMotionOverrides != nullptr) LuaAIServices_Get().setMotionOverrides(s, own);
        ms::LocomotionController* c = ms::LocomotionController::Find(s);
        g_run.controllers = g_run.controllers && c != nullptr;
        if (c == nullptr) continue;
        const Vec4 to = Vec4_Set(leg.toX, 0.0f, leg.toZ, 1.0f);
        c->SetDestinations(&to, 1, -1.0f, -1.0f, true, false);
        c->SetSlowDownBehavior(1.0f, 4.0f, 0.0f, 0.0f, 0.0f); // so each stops at its end
    }
    for (int p = 0; p < kPairs; ++p) g_run.leastGap[p] = 1e9f;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (!g_run.built) {
        Start();
        return;
    }
    Vec4 at[kCreatures];
    float radius[kCreatures];
    for (int i = 0; i < kCreatures; ++i) {
        const CreatureMotionRecord& r = *g_bodies[i].soldier->motionRecord;
        at[i] = r.motion.position;
        radius[i] = r.motion.params.creatureRadius;
        g_path[g_frames][i][0] = Vec4_GetX(at[i]);
        g_path[g_frames][i][1] = Vec4_GetY(at[i]);
        g_path[g_frames][i][2] = Vec4_GetZ(at[i]);
        // Distance from its own line, and how far along it.
        const Leg& leg = kLegs[i];
        const float dx = leg.toX - leg.fromX, dz = leg.toZ - leg.fromZ, length = std::sqrt(dx * dx + dz * dz);
        const float px = Vec4_GetX(at[i]) - leg.fromX, pz = Vec4_GetZ(at[i]) - leg.fromZ;
        g_run.progress[i] = (px * dx + pz * dz) / (length * length);
        if (g_run.progress[i] < 0.95f)
            g_run.offLine[i] = std::fmax(g_run.offLine[i], std::fabs(px * dz - pz * dx) / length);
    }
    for (int p = 0; p < kPairs; ++p) {
        const int a = kPairOf[p][0], b = kPairOf[p][1];
        const float dx = Vec4_GetX(at[a]) - Vec4_GetX(at[b]), dz = Vec4_GetZ(at[a]) - Vec4_GetZ(at[b]);
        const float gap = std::sqrt(dx * dx + dz * dz) - radius[a] - radius[b];
        if (gap < g_run.leastGap[p]) {
            g_run.leastGap[p] = gap;
            g_run.leastGapFrame[p] = g_frames;
        }
    }
    g_run.framesWatched = ++g_frames;
    if (g_frames >= kFramesWatched) End();
}

void Prepare() {
    g_run = CrowdRun{};
    g_frames = 0;
    std::memset(g_path, 0, sizeof g_path);
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("crowd.run", g_run);
    record.PutArray("crowd.path", &g_path[0][0][0], sizeof g_path / sizeof(float));
}

template <int Turn> bool Done() {
    return g_run.done || apptest::FramesOfTurn(Turn) >= kFramesWatched + 100;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "crowd", kTurn, &Prepare, &Observe, &Done<kTurn>, &Finish});
const bool kOneJoined = apptest::JoinSampleRun(
    {"one-worker", "crowd", kWorkerRunTurn, &Prepare, &Observe, &Done<kWorkerRunTurn>, &Finish});
const bool kMostJoined = apptest::JoinSampleRun(
    {"most-workers", "crowd", kWorkerRunTurn, &Prepare, &Observe, &Done<kWorkerRunTurn>, &Finish});

void ExpectTheCrowdWalk(const CrowdRun& run) {
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" on three free pooled \"goProp\" objects (free: " << run.propsFree
                           << ")";
    ASSERT_TRUE(run.activated);
    ASSERT_TRUE(run.controllers) << "each made with its soldier";
    EXPECT_EQ(run.framesWatched, kFramesWatched);
    for (int i = 0; i < kCreatures; ++i) {
        EXPECT_FLOAT_EQ(run.radius[i], 0.6f) << "creature " << i << ": the default creature radius";
        EXPECT_EQ(run.priority[i], kLegs[i].priority) << "creature " << i;
    }
    // They meet: each pair comes within touching distance, and none ends a frame inside another.
    for (int p = 0; p < kPairs; ++p) {
        EXPECT_LT(run.leastGap[p], 0.05f) << "pair " << kPairOf[p][0] << kPairOf[p][1] << " met";
        EXPECT_GT(run.leastGap[p], -0.01f)
            << "pair " << kPairOf[p][0] << kPairOf[p][1] << " overlapped at frame " << run.leastGapFrame[p];
    }
    // They give way by priority: A keeps its line, B and C are put off theirs.
    EXPECT_LT(run.offLine[0], 0.05f) << "the highest priority walks through";
    EXPECT_GT(run.offLine[1], 0.2f) << "B gave way to A";
    EXPECT_GT(run.offLine[2], 0.2f) << "C gave way";
    EXPECT_GT(run.progress[0], 0.85f) << "A reached its destination (within its stop distance)";
}

TEST(CrowdBoot, ThreeCreaturesMeetGiveWayByPriorityAndNeverEndAFrameOverlapping) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    ExpectTheCrowdWalk(record.Get<CrowdRun>("crowd.run"));
}

// The walk at one worker and at six: the same positions on every frame.
TEST(CrowdWorkers, TheThreeCreaturesWalkIsTheSameAtOneWorkerAndAtSix) {
    // Both runs are read before either is checked: each run's child runs this check up to its own.
    const apptest::SampleRecord& one = apptest::SampleRun("one-worker");
    const apptest::SampleRecord& most = apptest::SampleRun("most-workers");
    ASSERT_TRUE(one.Ran()) << one.failure;
    ASSERT_TRUE(most.Ran()) << most.failure;
    ASSERT_EQ(ClampWorkersHigh(1000), 6) << "the most the engine starts";
    const CrowdRun a = one.Get<CrowdRun>("crowd.run");
    const CrowdRun b = most.Get<CrowdRun>("crowd.run");
    ExpectTheCrowdWalk(a);
    EXPECT_EQ(a.framesWatched, b.framesWatched);
    const std::vector<float> pathOne = one.Array<float>("crowd.path");
    const std::vector<float> pathMost = most.Array<float>("crowd.path");
    ASSERT_EQ(pathOne.size(), size_t(3 * kCreatures * kFramesWatched));
    ASSERT_EQ(pathMost.size(), pathOne.size());
    for (size_t i = 0; i < pathOne.size(); ++i)
        ASSERT_EQ(pathOne[i], pathMost[i])
            << "frame " << i / (3 * kCreatures) << ", creature " << i / 3 % kCreatures << ", axis " << i % 3;
}

} // namespace
} // namespace crowd_boot
