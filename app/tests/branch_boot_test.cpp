// Branch selection in the running game (the shared run "level", app/tests/sample_run.h): a soldier
// on one of the level's pooled "goProp" objects, bound to "CRT_Prop", gets an idle bank whose
// default entry plays an idle move of the walker's clip, and root branches on one event: the idle
// move at priority 0 and the record's walk move at a higher priority. The move system's own
// frame step picks the idle; the event, sent through the creature's event path, starts the walk.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_system.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr int kTurn = 24; // after the creature parts that use the same pooled prop and the camera turned away
constexpr uint32_t kFramesOfTheTurn = 200;
constexpr int kIdleFrames = 4;
constexpr int kEventFrames = 4;
constexpr uint16_t kEvent = 111; // an event no other branch of the level listens to

struct BranchRun {
    bool done;
    bool built, walkFound;
    bool idleBefore;                // nothing ran before the first frame
    bool idlePlaying[kIdleFrames];  // the idle move after each of the first frames
    uint64_t primaryName;           // the primary move's name before the event
    int idleSelections;             // bank walks the move system asked for
    bool walkAfter, idleAfter;      // after the event's frames
    uint64_t primaryAfter;
    int framesAfterEvent;
};
BranchRun g_run{};

apptest::PropSoldier g_body;
std::unique_ptr<ms::MoveSystem> g_system;
dc::tCreature g_data;
dc::tMove g_idleMove;
Branch g_idleBranch, g_idleOnEvent, g_walkOnEvent;
const dc::tBranch* g_bank[1];
dc::tBranch* g_root[2];
ms::BranchTestHooks g_previousHooks;
int g_frame = 0;

uint64_t PrimaryName() {
    const ms::ActiveMoveInfo* primary = g_system != nullptr ? g_system->GetPrimarySnapshot() : nullptr;
    return primary != nullptr && primary->move != nullptr ? primary->move->MoveName : 0;
}

void End() {
    if (g_system != nullptr) {
        g_system->StopAllMoves();
        if (g_body.soldier != nullptr) g_body.soldier->moveSystem = nullptr;
        g_system.reset();
        ms::BranchTests_Install(&g_previousHooks);
    }
    g_body.Destroy();
    g_run.done = true;
}

// The bank the move system walks for this creature only: one bank, no entry per idle index,
// its default the idle branch.
ms::BranchTestHooks BankHooks() {
    ms::BranchTestHooks hooks = g_previousHooks;
    hooks.bankCount = [](goSoldier* creature) { return creature == g_body.soldier ? 1 : 0; };
    hooks.bankEntry = [](goSoldier*, int32_t, int32_t, const dc::tBranch* const**, uint32_t*) { return false; };
    hooks.bankDefault = [](goSoldier* creature, int32_t bank, const dc::tBranch* const** branches,
                           uint32_t* count) {
        if (creature != g_body.soldier || bank != 0) return false;
        ++g_run.idleSelections;
        *branches = g_bank;
        *count = 1;
        return true;
    };
    return hooks;
}

void Start() {
    if (apptest::SampleLevel() == nullptr) return;
    if (!g_body.Build(false)) {
        g_run.done = true;
        return;
    }
    g_run.built = true;
    const dc::tCreature* data = g_body.data;
    const dc::tBranch* walk = data->BranchList.Count() > 0 ? data->BranchList.Data()[0] : nullptr;
    g_run.walkFound = walk != nullptr && walk->Move != nullptr &&
                      walk->Move->MoveName == StringHash64NoCase("MOV_PropWalk");
    if (!g_run.walkFound) {
        End();
        return;
    }
    // The idle move: the walker's clip under its own name.
    g_idleMove = *walk->Move;
    g_idleMove.MoveName = StringHash64NoCase("MOV_PropIdle");
    g_idleMove.BranchList.Set(nullptr, 0);
    g_idleBranch = Branch();
    g_idleBranch.Move = &g_idleMove;
    g_idleBranch.Flags = ms::kFAvailableOnGround;
    g_idleBranch.Event = ms::kEAuto; // what an idle entry fires on
    g_bank[0] = &g_idleBranch;
    g_idleOnEvent = g_idleBranch;
    g_idleOnEvent.Event = kEvent;
    g_walkOnEvent = g_idleOnEvent;
    g_walkOnEvent.Move = walk->Move;
    g_walkOnEvent.Priority = 5;
    g_root[0] = &g_idleOnEvent;
    g_root[1] = &g_walkOnEvent;
    g_data = *data;
    g_data.BranchList.Set(g_root, 2);

    g_previousHooks = ms::BranchTests_Installed();
    g_system = std::make_unique<ms::MoveSystem>(g_body.soldier);
    g_body.soldier->moveSystem = g_system.get();
    g_system->Reset();
    g_system->moveData = &g_data;
    const ms::BranchTestHooks hooks = BankHooks();
    ms::BranchTests_Install(&hooks);
    g_run.idleBefore = g_system->GetPrimarySnapshot() == nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (g_system == nullptr) {
        Start();
        return;
    }
    g_body.soldier->Update(); // the creature update runs the move system's step
    g_system->GatherActiveMoves();
    if (g_frame < kIdleFrames) {
        g_run.idlePlaying[g_frame] = g_system->IsPlayingMove(StringHash64NoCase("MOV_PropIdle"));
        if (++g_frame == kIdleFrames) {
            g_run.primaryName = PrimaryName();
            msMoveRequest_Execute(g_body.soldier, kEvent); // the creature's event path
        }
        return;
    }
    if (++g_run.framesAfterEvent < kEventFrames) return;
    g_run.walkAfter = g_system->IsPlayingMove(StringHash64NoCase("MOV_PropWalk"));
    g_run.idleAfter = g_system->IsPlayingMove(StringHash64NoCase("MOV_PropIdle"));
    g_run.primaryAfter = PrimaryName();
    End();
}

void Finish(apptest::SampleRecord& record) {
    if (!g_run.done) End();
    record.Put("branches.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "branches", kTurn,
     [] {
         g_run = BranchRun{};
         g_frame = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; }, &Finish});

TEST(BranchBoot, ThePropSelectsItsIdleAndAnEventStartsTheWalkByPriority) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const BranchRun run = record.Get<BranchRun>("branches.run");
    ASSERT_TRUE(run.built) << "\"CRT_Prop\" and a pooled \"goProp\" object";
    ASSERT_TRUE(run.walkFound) << "the record's branch names \"MOV_PropWalk\"";
    EXPECT_TRUE(run.idleBefore);
    for (int i = 0; i < kIdleFrames; ++i) EXPECT_TRUE(run.idlePlaying[i]) << "frame " << i;
    EXPECT_EQ(run.primaryName, StringHash64NoCase("MOV_PropIdle")) << "the bank's default, chosen by itself";
    EXPECT_GE(run.idleSelections, 1);
    EXPECT_EQ(run.framesAfterEvent, kEventFrames);
    EXPECT_TRUE(run.walkAfter) << "the higher priority of the two branches on the event";
    EXPECT_FALSE(run.idleAfter);
    EXPECT_EQ(run.primaryAfter, StringHash64NoCase("MOV_PropWalk"));
}

} // namespace
