// Branch selection in the running game (the shared run "level", app/tests/sample_run.h): a soldier
// on one of the level's pooled "goProp" objects, bound to "CRT_Prop", gets an idle bank whose
// default entry plays an idle move of the walker's clip, and root branches on one event: the idle
// move at priority 0 and the record's walk move at a higher priority. The move system's own
// frame step picks the idle; the event, sent through the creature's event path, starts the walk.
// Then the creature leads a synchronised move with "GO_Shrine" as its object participant, anchored
// where the shrine stands: the shrine's clip for the walk ("Default": it has no "walk") runs on the
// walk's time each frame of the move system's step.
#include "anim/anm_anim_set.h"
#include "anim/anm_client.h"
#include "anim/tree/anm_player.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/sync_move.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace branch_boot {
namespace {

constexpr int kTurn = 24; // after the creature parts that use the same pooled prop and the camera turned away
constexpr uint32_t kFramesOfTheTurn = 200;
constexpr int kIdleFrames = 4;
constexpr int kEventFrames = 4;
constexpr uint16_t kEvent = 111; // an event no other branch of the level listens to

struct BranchRun {
    bool done;
    bool built, walkFound;
    bool idleBefore;               // nothing ran before the first frame
    bool idlePlaying[kIdleFrames]; // the idle move after each of the first frames
    uint64_t primaryName;          // the primary move's name before the event
    int idleSelections;            // bank walks the move system asked for
    bool walkAfter, idleAfter;     // after the event's frames
    uint64_t primaryAfter;
    int framesAfterEvent;
    // The synchronised move with the shrine.
    bool shrineFound, syncStarted;
    int32_t joinResult;
    uint64_t shrineClip; // the entry's clip
    float moveDuration, clipDuration;
    int syncFrames, framesOnTime; // frames of the move, and those with the clip at the move's time
    float firstTime, lastTime;    // the move's time on the first and last of them
    float worstGap;               // the largest |clip time - move time|
    float shrineDrift;              // the largest change of its world matrix
    bool shrineStayed;            // anchored where it stood: not moved on any frame
    bool endedByBreak;
};
BranchRun g_run{};

apptest::PropSoldier g_body;
std::unique_ptr<ms::MoveSystem> g_system;
dc::tCreature g_data;
dc::tMove g_idleMove;
Branch g_idleBranch, g_idleOnEvent, g_walkOnEvent;
const dc::tBranch* g_bank[1];
std::unique_ptr<ms::SyncMove> g_sync;
goGameObject* g_shrine = nullptr;
Mat44 g_shrineLocal = Mat44_Identity();
Mat44 g_shrineWorld = Mat44_Identity();
constexpr int kSyncFrames = 20;
bool g_propRegistered = false; // registered for the move (a free pooled prop has no id) and back
dc::tBranch* g_root[2];
ms::BranchTestHooks g_previousHooks;
int g_frame = 0;

uint64_t PrimaryName() {
    const ms::ActiveMoveInfo* primary = g_system != nullptr ? g_system->GetPrimarySnapshot() : nullptr;
    return primary != nullptr && primary->move != nullptr ? primary->move->MoveName : 0;
}

void EndSync() {
    if (g_sync == nullptr) return;
    g_sync->Break();
    g_run.endedByBreak = !g_sync->IsStarted() && g_sync->count == 0;
    (void)ms::SyncMove_Bind(g_body.soldier, nullptr);
    g_sync.reset();
    if (g_propRegistered) GameObjectPool_Unregister(g_body.prop);
    g_propRegistered = false;
    if (g_shrine != nullptr) { // as it stood, to the bit
        g_shrine->transform.local = g_shrineLocal;
        TransformGeneration_Advance();
        g_shrine->transform.node.MarkChanged();
    }
}

void End() {
    EndSync();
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
    hooks.bankEntry = [](goSoldier*, int32_t, int32_t, const dc::tBranch* const**, uint32_t*) {
        return false;
    };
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

void StartSync() {
    g_shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = g_shrine != nullptr && anmClient_OfObject(g_shrine) != nullptr;
    if (!g_run.shrineFound) return;
    g_shrineLocal = g_shrine->transform.local;
    g_shrine->transform.GetWorldMatrix(&g_shrineWorld);
    // Records name their creatures by object id: the free prop takes one for the move.
    if (GameObjectId_Of(g_body.prop) == 0)
        g_propRegistered = GameObjectPool_RegisterInPackagePool(g_body.prop, nullptr);
    g_sync = std::make_unique<ms::SyncMove>(GameObjectId_Of(g_body.prop));
    if (!ms::SyncMove_Bind(g_body.soldier, g_sync.get())) return;
    ms::SyncStartDesc start;
    start.fixedReference = 1;
    start.reference = g_shrineWorld;
    start.request = g_data.BranchList.Data()[1]; // the walk
    g_sync->Start(start);
    g_run.syncStarted = g_sync->IsStarted();
    ms::SyncJoinDesc join;
    join.handle = GameObjectId_Of(g_shrine);
    join.role = 1;
    g_run.joinResult = g_sync->AddParticipant(join);
    g_run.shrineClip = g_sync->count > 0 ? g_sync->entries[0].anim.nameHash : 0;
    g_run.worstGap = 0.0f;
    g_run.shrineStayed = true;
}

// The shrine's clip player of the move's entry after the creature's step.
void ObserveSync() {
    const ms::MoveInstance* move = g_system->primaryMove;
    anmClient* client = anmClient_OfObject(g_shrine);
    if (move == nullptr || client == nullptr || client->set == nullptr || g_sync->count == 0) return;
    anmPlayer* players[4];
    int32_t found = 0;
    (void)client->FindAnimPlayers(client->set->FlatToId(uint32_t(g_sync->entries[0].animationIndex)), -1,
                                  players, 4, &found);
    if (found == 0) return;
    const float gap = std::fabs(players[0]->time - move->time);
    g_run.worstGap = std::max(g_run.worstGap, gap);
    if (gap <= 1e-6f) ++g_run.framesOnTime;
    if (g_run.syncFrames == 0) g_run.firstTime = move->time;
    g_run.lastTime = move->time;
    g_run.moveDuration = move->duration;
    g_run.clipDuration = players[0]->Duration();
    Mat44 world;
    g_shrine->transform.GetWorldMatrix(&world);
    float drift = 0.0f;
    for (int r = 0; r < 4; ++r)
        drift = std::max({drift, std::fabs(Vec4_GetX(world.r[r]) - Vec4_GetX(g_shrineWorld.r[r])),
                          std::fabs(Vec4_GetY(world.r[r]) - Vec4_GetY(g_shrineWorld.r[r])),
                          std::fabs(Vec4_GetZ(world.r[r]) - Vec4_GetZ(g_shrineWorld.r[r]))});
    g_run.shrineDrift = std::max(g_run.shrineDrift, drift);
    g_run.shrineStayed = g_run.shrineStayed && drift <= 1e-5f; // an ulp or two at 21 m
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
    if (g_run.framesAfterEvent < kEventFrames) {
        if (++g_run.framesAfterEvent < kEventFrames) return;
        g_run.walkAfter = g_system->IsPlayingMove(StringHash64NoCase("MOV_PropWalk"));
        g_run.idleAfter = g_system->IsPlayingMove(StringHash64NoCase("MOV_PropIdle"));
        g_run.primaryAfter = PrimaryName();
        StartSync();
        if (!g_run.syncStarted) End();
        return;
    }
    ObserveSync();
    if (++g_run.syncFrames < kSyncFrames && g_sync->IsStarted()) return;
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

TEST(BranchBoot, TheShrineInTheCreaturesSynchronisedMoveKeepsItsClipOnTheMovesTime) {
    WYRM_SAMPLE_RUN(record, "level");
    const BranchRun run = record.Get<BranchRun>("branches.run");
    ASSERT_TRUE(run.shrineFound) << "\"GO_Shrine\" with its animation client";
    ASSERT_TRUE(run.syncStarted);
    EXPECT_EQ(run.joinResult, ms::kSyncAdded);
    EXPECT_EQ(run.shrineClip, StringHash64NoCase("Default")) << "no \"walk_01\" or \"walk\" on the shrine";
    EXPECT_EQ(run.syncFrames, kSyncFrames) << "the move ran to the end of the check";
    EXPECT_GT(run.moveDuration, 0.0f);
    EXPECT_EQ(run.clipDuration, run.moveDuration) << "one length: the clip copies the move's time";
    EXPECT_EQ(run.framesOnTime, kSyncFrames) << "worst gap " << run.worstGap;
    EXPECT_NE(run.firstTime, run.lastTime) << "the move's time moved";
    EXPECT_TRUE(run.shrineStayed) << "anchored where it stands; drift " << run.shrineDrift;
    EXPECT_TRUE(run.endedByBreak);
}

} // namespace
} // namespace branch_boot
