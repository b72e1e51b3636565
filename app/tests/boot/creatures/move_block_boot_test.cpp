// A running move's block in the running game (the shared run "level", app/tests/sample_run.h): a
// soldier on one of the level's pooled "goProp" objects plays the record's walk move with one
// block action over the first half of it. The game's action pass files the block while its
// window is open, so a hit on the soldier is blocked through the whole hit pipeline; once the
// move's progress has left the window the same hit lands.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/ms_move_instance.h"

#include <gtest/gtest.h>

#include <memory>

namespace move_block_boot {
namespace {

constexpr int kTurn = 109;
constexpr uint32_t kFramesOfTheTurn = 30;

struct MoveBlockRun {
    bool done;
    bool built, walkFound, played;
    int32_t instanceActions; // the running move's active actions after its start
    int32_t snapshotActions; // the snapshot's
    bool blockedSimple;      // the simple path took the hit in the window (it must not)
    bool blocked;            // the whole pipeline's answer in the window
    float damageInWindow;
    float healthInWindow;
    bool optionIsTheBlock; // the move system's block option is the move's block action
    int32_t actionsAfterWindow;
    bool blockedAfterWindow;
    float damageAfterWindow;
    float healthBefore, healthAfter;
};
MoveBlockRun g_run{};

apptest::PropSoldier g_body;
std::unique_ptr<ms::MoveSystem> g_system;
dc::tMove g_move;
dc::tActionBlock g_block;
dc::tActionBase* g_actions[1];
Branch g_branch;

void End() {
    if (g_system != nullptr) {
        g_system->StopAllMoves();
        if (g_body.soldier != nullptr) g_body.soldier->moveSystem = nullptr;
        g_system.reset();
    }
    g_body.Destroy();
    g_run.done = true;
}

void Run() {
    if (!g_body.Build(false)) return End();
    g_run.built = true;
    const dc::tCreature* data = g_body.data;
    const dc::tBranch* walk = data->BranchList.Count() > 0 ? data->BranchList.Data()[0] : nullptr;
    g_run.walkFound = walk != nullptr && walk->Move != nullptr &&
                      walk->Move->MoveName == StringHash64NoCase("MOV_PropWalk");
    if (!g_run.walkFound) return End();
    goSoldier* soldier = g_body.soldier;
    soldier->SetSpawnTransform(g_body.start, false);
    soldier->ResetToSpawn();
    goCreature::ResetMeters(soldier->meters);

    // The walk with a block of every hit and part over [0, 0.5].
    g_block = dc::tActionBlock{};
    g_block.Type = 32;
    g_block.On.Set(0.0f);
    g_block.Off.Set(0.5f);
    g_block.HitFlags = kHitDefault;
    g_block.PartMask = ~0u;
    g_actions[0] = &g_block;
    g_move = *walk->Move;
    g_move.BranchList.Set(nullptr, 0);
    g_move.ActionList.Set(g_actions, 1);
    g_branch = Branch();
    g_branch.Move = &g_move;
    g_branch.Off.Set(1.0f);

    g_system = std::make_unique<ms::MoveSystem>(soldier);
    soldier->moveSystem = g_system.get();
    g_system->Reset();
    g_run.played = g_system->PlayMove(false, nullptr, &g_branch, 0.0f, 0.0f, -1.0f, false);
    ms::MoveInstance* running = g_system->GetPrimaryMove();
    if (!g_run.played || running == nullptr) return End();
    g_run.instanceActions = running->actionCount;
    g_run.snapshotActions = g_system->activeList.count > 0 ? g_system->activeList.items[0]->actionCount : -1;

    HitDefinition definition{};
    definition.damage = HalfFromFloat(10.0f);
    definition.hitTypeMask = kHitDefault;
    definition.effectKind = 3;
    MeterAdjust request;
    request.definition = &definition;
    request.target = soldier;
    request.joint = 0x1;
    g_run.healthBefore = soldier->GetHealth();
    HitResult simple{};
    g_run.blockedSimple = request.ApplySimple(&simple);
    HitResult inWindow{};
    g_run.damageInWindow = request.ApplyGeneral(&inWindow);
    g_run.blocked = inWindow.blocked != 0;
    g_run.healthInWindow = soldier->GetHealth();
    g_run.optionIsTheBlock = g_system->blockOption == &g_block;

    // Two steps past the window's end (the first still overlaps it from its previous progress).
    running->time = 0.8f * running->duration;
    (void)ms::MoveInstance_Update(running);
    running->time = 0.9f * running->duration;
    (void)ms::MoveInstance_Update(running);
    g_run.actionsAfterWindow = running->actionCount;
    HitResult after{};
    g_run.damageAfterWindow = request.ApplyGeneral(&after);
    g_run.blockedAfterWindow = after.blocked != 0;
    g_run.healthAfter = soldier->GetHealth();
    End();
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (apptest::SampleLevel() == nullptr) return;
    Run();
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("moveblock.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "moveblock", kTurn, [] { g_run = MoveBlockRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(MoveBlockBoot, ARunningMovesBlockActionBlocksAHitWhileItsWindowIsOpen) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const MoveBlockRun run = record.Get<MoveBlockRun>("moveblock.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" and a pooled \"goProp\" object";
    ASSERT_TRUE(run.walkFound) << "the record's branch names \"MOV_PropWalk\"";
    ASSERT_TRUE(run.played);
    EXPECT_EQ(run.instanceActions, 1) << "the start's action pass filed the block";
    EXPECT_EQ(run.snapshotActions, 1) << "and the snapshot carries it to hit resolution";
    EXPECT_FALSE(run.blockedSimple) << "a blocked hit is the whole pipeline's";
    EXPECT_TRUE(run.blocked);
    EXPECT_FLOAT_EQ(run.damageInWindow, 0.0f);
    EXPECT_FLOAT_EQ(run.healthInWindow, run.healthBefore);
    EXPECT_TRUE(run.optionIsTheBlock);
    EXPECT_EQ(run.actionsAfterWindow, 0) << "the window closed";
    EXPECT_FALSE(run.blockedAfterWindow);
    EXPECT_FLOAT_EQ(run.damageAfterWindow, 10.0f);
    EXPECT_FLOAT_EQ(run.healthBefore - run.healthAfter, 10.0f);
}

} // namespace
} // namespace move_block_boot
