// The move system in the running game (the shared run "level", app/tests/sample_run.h): a soldier
// on one of the level's pooled "goProp" objects (which carry the walker's skeleton and the
// animation set "ANM_Prop") gets a move system bound to "CRT_Prop", whose move table holds the
// move "MOV_PropWalk" of the walk clip and the branch naming it. The branch is played through
// PlayMove, the creature update steps the move system frame by frame and the snapshot's progress
// follows the clip's clock; the move is stopped by its name and its block goes back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/move_system.h"
#include "lua/api/creature/lua_creature.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>

namespace move_boot {
namespace {

// After the creature part, which builds and destroys a soldier on the same pooled prop.
constexpr int kTurn = 11;
constexpr uint32_t kFramesOfTheTurn = 200;
constexpr int kFramesPlayed = 12;

struct MoveRun {
    bool done;
    bool dataFound, propFound, branchFound;
    bool played;
    float duration;        // the primary snapshot's, from the walk clip
    float rate;            // its rate
    bool primary, looping; // the snapshot marks it primary; the instance loops with the clip
    int frames;
    float progress[kFramesPlayed]; // the primary snapshot's progress after each frame's update
    float expected[kFramesPlayed]; // the frames' steps summed, over the clip's length
    float moveTime;                // the weapon trails' move time after the last frame
    float lastTime;                // the snapshot's time then
    int luaMoves;                  // the Lua creature API's move state: its running moves
    bool luaDrives;                // the walk marked as the move that drives the creature
    float luaFraction;             // and its fraction, the snapshot's progress then
    float luaProgress;
    bool stopped, playingAfter;
    int runningAfter;
};
MoveRun g_run{};

apptest::PropSoldier g_body;
std::unique_ptr<ms::MoveSystem> g_system;
float g_clock = 0.0f;

void End() {
    if (g_system != nullptr) {
        g_system->StopAllMoves();
        if (g_body.soldier != nullptr) g_body.soldier->moveSystem = nullptr;
        g_system.reset();
    }
    g_body.Destroy();
    g_run.done = true;
}

void Start() {
    if (apptest::SampleLevel() == nullptr) return;
    const bool built = g_body.Build(false);
    g_run.dataFound = g_body.data != nullptr;
    g_run.propFound = g_body.prop != nullptr;
    if (!built) {
        g_run.done = true;
        return;
    }
    const dc::tCreature* data = g_body.data;
    const dc::tBranch* branch = data->BranchList.Count() > 0 ? data->BranchList.Data()[0] : nullptr;
    g_run.branchFound = branch != nullptr && branch->Move != nullptr &&
                        branch->Move->MoveName == StringHash64NoCase("MOV_PropWalk");
    if (!g_run.branchFound) {
        End();
        return;
    }
    g_system = std::make_unique<ms::MoveSystem>(g_body.soldier);
    g_body.soldier->moveSystem = g_system.get();
    g_system->Reset();
    g_run.played = g_system->PlayMove(false, nullptr, branch, -1.0f, 0.0f, -1.0f, false);
    const ms::ActiveMoveInfo* snapshot = g_system->GetPrimarySnapshot();
    if (!g_run.played || snapshot == nullptr) {
        End();
        return;
    }
    g_run.duration = snapshot->duration;
    g_run.rate = snapshot->rate;
    g_run.primary = (snapshot->flags & ms::kSnapshotPrimary) != 0;
    g_run.looping = g_system->GetPrimaryMove()->looping != 0;
    g_clock = 0.0f;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_system == nullptr) {
        Start();
        return;
    }
    g_clock += g_body.soldier->GetScaledDeltaTime() * g_run.rate;
    g_body.soldier->Update(); // the creature update runs the move system's step
    g_system->GatherActiveMoves();
    const ms::ActiveMoveInfo* snapshot = g_system->GetPrimarySnapshot();
    g_run.progress[g_run.frames] = snapshot != nullptr ? snapshot->progress : -1.0f;
    const float wrapped = g_run.duration > 0.0f ? std::fmod(g_clock, g_run.duration) : 0.0f;
    g_run.expected[g_run.frames] = g_run.duration > 0.0f ? wrapped / g_run.duration : 1.0f;
    if (++g_run.frames < kFramesPlayed) return;
    g_run.lastTime = snapshot != nullptr ? snapshot->time : -1.0f;
    g_run.luaProgress = snapshot != nullptr ? snapshot->progress : -1.0f;
    LuaCreatureMoveState state;
    if (LuaCreatureServices_Get().moveState != nullptr &&
        LuaCreatureServices_Get().moveState(g_body.soldier, &state) && state.moveCount > 0) {
        g_run.luaMoves = state.moveCount;
        g_run.luaDrives = (state.moves[0].flags & kLuaCreatureMoveDrives) != 0 &&
                          state.moves[0].name == StringHash64NoCase("MOV_PropWalk");
        g_run.luaFraction = state.moves[0].fraction;
    }
    g_run.moveTime = -1.0f;
    (void)ms::MoveSystem_CurrentMoveTime(g_system.get(), &g_run.moveTime);
    g_run.stopped = g_system->StopMoveByName(StringHash64NoCase("MOV_PropWalk"));
    g_run.playingAfter = g_system->IsPlayingMove(StringHash64NoCase("MOV_PropWalk"));
    g_run.runningAfter = g_system->GetRunningMoveCount();
    End();
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("moves.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "moves", kTurn, [] { g_run = MoveRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(MoveBoot, ThePropsWalkMovePlaysFollowsItsClipAndStopsByName) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const MoveRun run = record.Get<MoveRun>("moves.run");
    ASSERT_TRUE(run.dataFound) << "\"CRT_Prop\" in the level's package";
    ASSERT_TRUE(run.propFound) << "a pooled \"goProp\" object";
    ASSERT_TRUE(run.branchFound) << "the record's branch names \"MOV_PropWalk\"";
    ASSERT_TRUE(run.played);
    EXPECT_NEAR(run.duration, 32.0f / 30.0f, 1e-5f) << "the walk clip's length in \"ANM_Prop\"";
    EXPECT_EQ(run.rate, 1.0f);
    EXPECT_TRUE(run.primary);
    EXPECT_TRUE(run.looping) << "the walk clip loops";
    ASSERT_EQ(run.frames, kFramesPlayed);
    EXPECT_GT(run.progress[kFramesPlayed - 1], run.progress[0]) << "the clip advanced";
    for (int i = 0; i < kFramesPlayed; ++i)
        EXPECT_NEAR(run.progress[i], run.expected[i], 1e-4f) << "frame " << i;
    EXPECT_EQ(run.moveTime, run.lastTime) << "the trails' move time is the primary snapshot's";
    EXPECT_EQ(run.luaMoves, 1) << "the Lua creature API lists the running move";
    EXPECT_TRUE(run.luaDrives);
    EXPECT_EQ(run.luaFraction, run.luaProgress);
    EXPECT_TRUE(run.stopped);
    EXPECT_FALSE(run.playingAfter);
    EXPECT_EQ(run.runningAfter, 0);
}

} // namespace
} // namespace move_boot
