// The running sample (the shared run "level", app/tests/sample_run.h): the level's script-node graph
// "MOV_SampleScriptGraph" (a container of SCR_IncTrophy, two SCR_FlagTrophy and a temporary
// SCR_SetTeam, beside the fade, timer, meter, effect, clearing and joint events other parts play) played
// three times on a creature made for "GO_Shrine". The move system is not built: the part is its stand-in,
// driving the move clock over 1 s a run, spawning each event as the clock reaches its window
// (ScriptNodeList_Spawn) and ending those it left (ScriptNodeList_DeactivateOutsideWindow); the creature's
// controller is a stand-in too. The nodes are the game's: registered at start-up, made in the permanent
// package's script context, executed and released by the script server in the frames between the part's
// steps.
#include "app/flow/game_flow.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "app/tests/shrine_stand_in.h"
#include "cinematics/trophies.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "platform/store/achievements.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/script_node.h"
#include "script/script_registry.h"
#include "shim/store/local_store.h"

#include <gtest/gtest.h>

#include <cstring>

namespace sample_script_graph {
namespace {

constexpr int kTurn = 5;
constexpr uint32_t kFramesOfTheTurn = 400;
constexpr int kRuns = 3;
constexpr int kStepsPerRun = 30; // the clock moves 1/30 s a frame: 1 s a run
constexpr int kSteps = kRuns * kStepsPerRun;
constexpr uint8_t kUnset = kCreatureTeamUnset;

struct Step {
    float from, to;     // the move-time range the step evaluated
    uint8_t team;       // the override as the step found it (before it reset it)
    uint8_t spawned;    // nodes the step made
    uint8_t ended;      // nodes the step ended (left their window)
    int8_t activeNodes; // the creature's active list after the step
    int8_t listedNodes; // the move's node list after the step
    uint16_t progress3, progress4;
};

struct GraphRun {
    bool done;
    bool graphFound, shrineFound, typesRegistered;
    uint32_t eventCount;
    bool locked3Before, locked4Before;
    bool unlocked4AfterRun[kRuns], unlocked3AfterRun[kRuns];
    bool storeSelected, store3, store4;
    int activeAtEnd, listedAtEnd;
    Step steps[kSteps + 2];
    int stepCount;
};
GraphRun g_run{};

// The creature made for the shrine: its move system and a stand-in controller.
struct Tag;
using StandIn = ShrineStandIn<Tag>;

const ActionContainer* g_graph = nullptr;
ScriptMove g_move{};
ScriptNodeList g_list{};
int g_step = 0;
bool g_started = false;
bool g_spawnedThisRun[8] = {};

bool SetUp() {
    g_graph = apptest::SampleScriptGraph();
    g_run.graphFound = g_graph != nullptr && g_graph->Type == kTContainer;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.shrineFound = shrine != nullptr;
    g_run.typesRegistered = ScriptNodeType_Find(StringHash64NoCase("SCR_IncTrophy")) != nullptr &&
                            ScriptNodeType_Find(StringHash64NoCase("SCR_SetTeam")) != nullptr;
    StandIn::context = ScriptNodes_ContextOfPackage(WadStream_PermContext());
    if (!g_run.graphFound || shrine == nullptr || StandIn::context == nullptr) return false;
    g_run.eventCount = g_graph->ActionCount;
    g_run.locked3Before = !Trophy_IsUnlocked(3);
    g_run.locked4Before = !Trophy_IsUnlocked(4);
    StandIn::creature = new ShrineCreature;
    StandIn::creature->objectId = GameObjectId_Of(shrine);
    StandIn::engine = ScriptCreatures();
    const ScriptCreatureAccess access = StandIn::Access();
    ScriptCreatures_Install(&access);
    StandIn::AnswerPlay();
    g_move.system = &StandIn::creature->system;
    g_move.clock = ScriptClock{0.0f, 1.0f, 1.0f, false};
    PtrList_Init(&g_list);
    return true;
}

void TearDown() {
    ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDestroyNow);
    g_run.activeAtEnd = PtrList_Count(&StandIn::creature->system.activeScriptNodes);
    g_run.listedAtEnd = PtrList_Count(&g_list);
    StandIn::PutBackPlay();
    ScriptCreatures_Install(&StandIn::engine);
    delete StandIn::creature; // the move system frees what its active list still holds
    StandIn::creature = nullptr;
    g_run.storeSelected = steam::LocalStore_Selected();
    g_run.store3 = g_run.storeSelected && steam::LocalStore_IsAchieved(AchievementTable()[3].apiName);
    g_run.store4 = g_run.storeSelected && steam::LocalStore_IsAchieved(AchievementTable()[4].apiName);
}

// This part's events: the others need a creature's fade, meters and time.
bool TrophyOrTeamEvent(const ActionScript* event) {
    for (const char* type : {"SCR_IncTrophy", "SCR_FlagTrophy", "SCR_SetTeam"})
        if (event->ScriptName == StringHash64NoCase(type)) return true;
    return false;
}

// One step of the stand-in move system: the clock moves on, the nodes whose window it left end,
// the events it reached start.
void StepTheMove() {
    const int run = g_step / kStepsPerRun, within = g_step % kStepsPerRun;
    if (within == 0) std::memset(g_spawnedThisRun, 0, sizeof g_spawnedThisRun);
    const float from = float(within) / kStepsPerRun, to = float(within + 1) / kStepsPerRun;
    g_move.clock.time = to;
    Step& step = g_run.steps[g_run.stepCount++];
    step.from = from;
    step.to = to;
    step.team = StandIn::creature->controller.teamOverride;
    const int listedBefore = PtrList_Count(&g_list);
    ScriptNodeList_DeactivateOutsideWindow(&g_list, from, to);
    step.ended = uint8_t(listedBefore - PtrList_Count(&g_list));
    // Read again at the next step: the node writes it at every execute of the frames between.
    if (StandIn::creature->controller.teamOverride != kUnset) StandIn::creature->controller.teamOverride = 0;
    for (uint32_t i = 0; i < g_graph->ActionCount && i < 8; ++i) {
        const auto* event = reinterpret_cast<const ActionScript*>(g_graph->ActionList[i]);
        if (g_spawnedThisRun[i] || event->Type != kTScript || !TrophyOrTeamEvent(event)) continue;
        if (!ScriptNode_WindowMeets(from, to, ActionScript_On(event), ActionScript_Off(event))) continue;
        g_spawnedThisRun[i] = true;
        if (ScriptNodeList_Spawn(&g_list, &g_move, event->ScriptName, event, g_graph) != nullptr)
            ++step.spawned;
    }
    step.activeNodes = int8_t(PtrList_Count(&StandIn::creature->system.activeScriptNodes));
    step.listedNodes = int8_t(PtrList_Count(&g_list));
    step.progress3 = Trophy_Progress()[3];
    step.progress4 = Trophy_Progress()[4];
    if (within == kStepsPerRun - 1) {
        // The run's move ends: its nodes with it.
        ScriptNodeList_DeactivateAll(&g_list, kScriptNodeDeactivateOnly);
        g_run.unlocked4AfterRun[run] = Trophy_IsUnlocked(4);
        g_run.unlocked3AfterRun[run] = Trophy_IsUnlocked(3);
    }
    ++g_step;
}

void Observe(const char* list, const char* step) {
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0 || g_run.done)
        return;
    const GameFlowState& flow = GameFlow_State();
    if (flow.levelStarted == 0 || apptest::FramesOfTurn(kTurn) < 2) return;
    if (!g_started) {
        g_started = true;
        if (!SetUp()) {
            g_run.done = true;
            return;
        }
    }
    if (g_step < kSteps) {
        StepTheMove();
        return;
    }
    TearDown();
    g_run.done = true;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "script graph", kTurn, [] { g_run = GraphRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
                            [](apptest::SampleRecord& record) { record.Put("scriptGraph.run", g_run); }});

TEST(SampleScriptGraph, TheLevelsGraphPlaysThreeTimesOnTheShrinesCreatureThroughTheScriptServer) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    g_run = record.Get<GraphRun>("scriptGraph.run");
    ASSERT_TRUE(g_run.done) << "the start level never came up";
    ASSERT_TRUE(g_run.typesRegistered) << "the start-up registers the built families";
    ASSERT_TRUE(g_run.graphFound) << "MOV_SampleScriptGraph is in the level's data package";
    ASSERT_TRUE(g_run.shrineFound);
    ASSERT_EQ(g_run.eventCount, 12u);
    ASSERT_EQ(g_run.stepCount, kSteps);
    EXPECT_TRUE(g_run.locked3Before && g_run.locked4Before);

    for (int i = 0; i < kSteps; ++i) {
        const Step& s = g_run.steps[i];
        SCOPED_TRACE(testing::Message() << "step " << i << " (" << s.from << ".." << s.to << ")");
        const int within = i % kStepsPerRun;
        // The temporary team: set at its first start (in the step that reached 0.4), written again
        // at every execute of the frames between the steps (the step resets it), gone at its
        // deactivation (the step that left 0.8).
        const bool active = within >= 12 && within <= 24;
        EXPECT_EQ(s.team, active ? 5 : kUnset) << "within " << within;
        // A node that ended leaves the move's list at once and the creature's list when the server
        // releases it, in the next frame.
        EXPECT_EQ(s.activeNodes, s.listedNodes + s.ended);
    }
    // Spawns per run: the counting node, the two flag nodes and the team node, once each.
    for (int run = 0; run < kRuns; ++run) {
        int spawned = 0, ended = 0;
        for (int i = run * kStepsPerRun; i < (run + 1) * kStepsPerRun; ++i) {
            spawned += g_run.steps[i].spawned;
            ended += g_run.steps[i].ended;
        }
        EXPECT_EQ(spawned, 4) << "run " << run;
        EXPECT_EQ(ended, 4) << "run " << run << ": each left its window before the move ended";
    }
    EXPECT_EQ(g_run.steps[kStepsPerRun - 1].progress4, 0b11) << "flags 1 and 2 of trophy 4";
    EXPECT_EQ(g_run.steps[kSteps - 1].progress3, 3) << "one count a run";
    EXPECT_TRUE(g_run.unlocked4AfterRun[0]) << "trophy 4 in the first run";
    EXPECT_FALSE(g_run.unlocked3AfterRun[0]);
    EXPECT_FALSE(g_run.unlocked3AfterRun[1]);
    EXPECT_TRUE(g_run.unlocked3AfterRun[2]) << "trophy 3 in the third";
    EXPECT_EQ(g_run.activeAtEnd, 0) << "every node left the creature's list";
    EXPECT_EQ(g_run.listedAtEnd, 0);
    if (g_run.storeSelected) EXPECT_TRUE(g_run.store3 && g_run.store4) << "the store heard of both";
}

} // namespace
} // namespace sample_script_graph
