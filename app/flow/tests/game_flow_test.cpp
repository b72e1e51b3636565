// The game flow on the sample data, the shared run "flow" (app/tests/sample_run.h): the
// first start asks for the start level once the boot, player and companion packages are in and
// starts it; a quit returns to the first start, which asks for the level again; a checkpoint
// restart runs its hold, fades and release. The quit unloads the level, and the level's streamed
// animation group goes with it (its run-report line) and is linked again. Each new game and the restart
// put the traverse paths' turned-around state back. The flow's stages and its calls
// into missing subsystems are recorded in order, without allocating (the heaps' exit check sees the engine
// only).
#include "anim/anm_server.h"
#include "app/boot/engine_main.h"
#include "app/boot/exit_list.h"
#include "app/boot/program_entry.h"
#include "app/boot/run_report.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/streaming/wad_stream.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/player/player_spawn.h"
#include "generated/startup.h"
#include "nav/wyp_traverse_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFlowRoom = 512;
struct FlowRecord {
    char stages[kFlowRoom][40]; // copies: the record is read in another process
    int stageCount;
    eFlowCall calls[kFlowRoom * 4];
    int32_t arguments[kFlowRoom * 4];
    int callCount;
    int scriptStarts;   // the level script's "OnStartGameFromThisLevel" lines
    int updateLines[8]; // the stage count at each of the level script's first "OnUpdate" lines
    int updateLineCount;
    int startedWhenUp;    // the game-started flag once the first start was up
    int startedAfterQuit; // and once the quit ran
    int phase;
    int restartStageAt; // the stage count when the restart was asked for
    int quitCallAt;     // the call count when the quit was asked for
    // The level's streamed animation group: linked and released counts when the quit was asked
    // for and once the level was up again.
    uint32_t groupsLinkedAtQuit, groupsReleasedAtQuit, groupsLinkedAfter, groupsReleasedAfter;
    // The traverse paths' turned-around state, set before the first start, the quit and the
    // restart: as each new game came up and once the restart was over.
    uint8_t turnedAroundAtFirstStart, turnedAroundAfterQuit, turnedAroundAfterRestart;
};
FlowRecord g_rec{};
constexpr int kRefused = 5; // the quit was refused: the scenario ends there

void KeepFlowLines(const char* text) {
    std::fputs(text, stderr);
    if (std::strstr(text, "Zez100_Uzazi: OnStartGameFromThisLevel") != nullptr) ++g_rec.scriptStarts;
    if (std::strstr(text, "Zez100_Uzazi: OnUpdate ") != nullptr && g_rec.updateLineCount < 8)
        g_rec.updateLines[g_rec.updateLineCount++] = g_rec.stageCount;
}

void NoteCall(eFlowCall call, int32_t argument) {
    if (g_rec.callCount == kFlowRoom * 4) return;
    g_rec.arguments[g_rec.callCount] = argument;
    g_rec.calls[g_rec.callCount++] = call;
}

bool CheckpointAvailable() {
    return true;
}

void DriveFlow(const char* list, const char* step) {
    if (std::strcmp(list, kGameFlowTraceList) == 0) {
        if (g_rec.stageCount < kFlowRoom)
            std::snprintf(g_rec.stages[g_rec.stageCount++], sizeof g_rec.stages[0], "%s", step);
        return;
    }
    if (std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0) return;
    GameFlowState& flow = GameFlow_State();
    switch (g_rec.phase) {
    case 0: // the first start is up: quit to the menu, which starts the sample's level again
        if (flow.levelStarted == 0) return;
        g_rec.startedWhenUp = flow.gameStarted;
        g_rec.turnedAroundAtFirstStart = PathTurnedAround;
        g_rec.quitCallAt = g_rec.callCount;
        if (anmServer* anim = anmServer_Get()) {
            g_rec.groupsLinkedAtQuit = anim->Streamer().LoadedCount();
            g_rec.groupsReleasedAtQuit = anim->Streamer().ReleasedCount();
        }
        PathTurnedAround = 1;
        g_rec.phase = GameFlow_RequestQuitWithLevel("Zez100_Uzazi") ? 1 : kRefused;
        return;
    case 1: // the quit ran the first start again
        if (flow.levelStarted == 0) {
            g_rec.startedAfterQuit = flow.gameStarted;
            g_rec.phase = 2;
        }
        return;
    case 2: // the level is up again: restart from the checkpoint
        if (flow.levelStarted == 0) return;
        if (anmServer* anim = anmServer_Get()) {
            g_rec.groupsLinkedAfter = anim->Streamer().LoadedCount();
            g_rec.groupsReleasedAfter = anim->Streamer().ReleasedCount();
        }
        g_rec.turnedAroundAfterQuit = PathTurnedAround;
        g_rec.restartStageAt = g_rec.stageCount;
        PathTurnedAround = 1;
        flow.restartRequested = 1;
        g_rec.phase = 3;
        return;
    case 3: // the player is released once the restart is over
        if (flow.restartInProgress != 0 || flow.playerHeldForRestart != 0) return;
        g_rec.turnedAroundAfterRestart = PathTurnedAround;
        g_rec.phase = 4;
        return;
    default:
        return;
    }
}

std::vector<std::string> Stages(int from, int to) {
    std::vector<std::string> out;
    for (int i = from; i < to; ++i) out.emplace_back(g_rec.stages[i]);
    return out;
}

/// The calls from `from` on, as "name" or "name argument".
// The calls from `from` on, the game camera's per-frame view requests (made while its view is not
// ready yet) left out when `skipViewRequests`.
std::vector<std::string> Calls(int from, int count, bool skipViewRequests = false) {
    std::vector<std::string> out;
    for (int i = from; i < g_rec.callCount && static_cast<int>(out.size()) < count; ++i) {
        if (skipViewRequests && g_rec.calls[i] == eFlowCall::kCameraViewRequest) continue;
        std::string text = FlowCall_Name(g_rec.calls[i]);
        if (g_rec.arguments[i] != 0) text += " " + std::to_string(g_rec.arguments[i]);
        out.push_back(text);
    }
    return out;
}

void Prepare() {
    g_rec = FlowRecord{};
    PathTurnedAround = 1;
    testing::internal::CaptureStdout(); // the run report, for the streamed group's lines
    RunReport_SetQuiet(false);
    tb::SetDebugSink(&KeepFlowLines);
    static GameFlowNeighbourHooks hooks{};
    hooks.note = &NoteCall;
    hooks.checkpointAvailable = &CheckpointAvailable;
    GameFlowNeighbours_Install(&hooks);
}

void Finish(apptest::SampleRecord& record) {
    GameFlowNeighbours_Install(nullptr);
    tb::SetDebugSink(nullptr);
    record.PutText("flow.report", testing::internal::GetCapturedStdout());
    record.Put("flow.record", g_rec);
}

const bool kJoined = apptest::JoinSampleRun(
    {"flow", "game flow", 0, &Prepare, &DriveFlow, [] { return g_rec.phase >= 4; }, &Finish});

TEST(GameFlow, FirstStartQuitAndRestartRunTheirStagesInOrderOnTheSample) {
    WYRM_SAMPLE_RUN(record, "flow");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const std::string report = record.Text("flow.report");
    // The checks below read what the run recorded.
    g_rec = record.Get<FlowRecord>("flow.record");
    ASSERT_EQ(g_rec.phase, 4) << "the scenario did not run to its end";

    // First start, quit and the first start again; the level script hears each start.
    const int restart = g_rec.restartStageAt;
    EXPECT_EQ(Stages(0, restart),
              (std::vector<std::string>{"first start", "profile", "start level requested", "loading screen",
                                        "start level up", "quit with level", "first start", "profile",
                                        "start level requested", "start level up"}));
    EXPECT_EQ(g_rec.scriptStarts, 2);
    // A new game and a restart each put the traverse paths' turned-around state back.
    EXPECT_EQ(g_rec.turnedAroundAtFirstStart, 0);
    EXPECT_EQ(g_rec.turnedAroundAfterQuit, 0);
    EXPECT_EQ(g_rec.turnedAroundAfterRestart, 0);
    // The level's streamed group goes with the level and comes back with it.
    EXPECT_EQ(g_rec.groupsLinkedAtQuit, 1u);
    EXPECT_EQ(g_rec.groupsReleasedAtQuit, 0u);
    EXPECT_EQ(g_rec.groupsReleasedAfter, 1u) << "the quit unloads the level and releases its group";
    EXPECT_EQ(g_rec.groupsLinkedAfter, 2u);
    EXPECT_NE(report.find("animation: 1 streamed group released with 'Zez100_Uzazi'"), std::string::npos)
        << report;
    // The level script's per-frame work waits for gameplay to start: no update line before the
    // start level is up, none between the quit and the next start.
    EXPECT_EQ(g_rec.startedWhenUp, 1);
    EXPECT_EQ(g_rec.startedAfterQuit, 0) << "a quit clears the game-started flag";
    ASSERT_GT(g_rec.updateLineCount, 0) << "the level script was never updated";
    for (int i = 0; i < g_rec.updateLineCount; ++i) {
        const std::vector<std::string> before = Stages(0, g_rec.updateLines[i]);
        ASSERT_FALSE(before.empty()) << "an update before the first stage";
        const auto last = std::find_if(before.rbegin(), before.rend(), [](const std::string& stage) {
            return stage == "start level up" || stage == "quit with level";
        });
        ASSERT_NE(last, before.rend()) << "update line " << i << " before the start level was up";
        EXPECT_EQ(*last, "start level up") << "update line " << i << " between the quit and the next start";
    }
    // The restart: the hold, the fade-in and the second layer's fades, then the player released.
    std::vector<std::string> afterRestart = Stages(restart, g_rec.stageCount);
    EXPECT_EQ(afterRestart, (std::vector<std::string>{
                                "restart request", "restart step 2", "restart hold ended", "restart step 1",
                                "fade layer 2 out", "restart done", "player released"}));

    // What the quit asks of the missing subsystems, in order, with the running game camera's reset
    // (the game camera asks for its view each frame until it is ready, around them); the hero's
    // object stands for the player's spawn object, so its marker, the camera state and the
    // player's move are reset too.
    EXPECT_EQ(Calls(g_rec.quitCallAt, 21, true), (std::vector<std::string>{"crash log: quitting",
                                                                           "screen fade full",
                                                                           "loading screen 1",
                                                                           "player invulnerable -1",
                                                                           "Lua contexts deactivated",
                                                                           "banter facts cleared",
                                                                           "player controller reset",
                                                                           "session resets",
                                                                           "session world resets",
                                                                           "sound emitters flushed",
                                                                           "UI event 331",
                                                                           "UI event 332",
                                                                           "environment flags",
                                                                           "spawn marker bit 0 cleared",
                                                                           "camera state to 1",
                                                                           "player move reset",
                                                                           "world resets",
                                                                           "music stopped",
                                                                           "sound emitters flushed",
                                                                           "camera reset",
                                                                           "save state quit reset"}));
}

TEST(GameFlow, LevelNamesThatDoNotFitARecordAreRefused) {
    GameFlow_Reset();
    const std::string longName(32, 'L');
    EXPECT_FALSE(GameFlow_SetStartLevel(longName.c_str()));
    EXPECT_FALSE(GameFlow_SetStartLevel(""));
    EXPECT_STREQ(GameFlow_State().startLevelName, "Zez100_Uzazi");
    EXPECT_FALSE(GameFlow_RequestQuitWithLevel(longName.c_str()));
    EXPECT_EQ(GameFlow_State().quitToMenuWithLevelRequested, 0);
    EXPECT_TRUE(GameFlow_RequestQuitWithLevel(std::string(31, 'M').c_str()));
    EXPECT_EQ(std::string(GameFlow_State().nextStartLevelName), std::string(31, 'M'));
    EXPECT_EQ(GameFlow_State().quitToMenuWithLevelRequested, 1);
}

// The restart's rules over a crafted state, outside the program: no checkpoint, no restart; a
// prepared restart absorbs the next request; the hold gives up after 25 s; the player is released
// only once the fade is below half.
std::vector<std::string> g_notes;
bool g_checkpoint = false;
bool g_lodEmpty = false;
float g_fade = 1.0f;

void InstallCraftedHooks() {
    GameFlowNeighbourHooks hooks{};
    hooks.note = [](eFlowCall call, int32_t argument) {
        g_notes.push_back(std::string(FlowCall_Name(call)) +
                          (argument != 0 ? " " + std::to_string(argument) : ""));
    };
    hooks.checkpointAvailable = [] { return g_checkpoint; };
    hooks.lodListsEmpty = [] { return g_lodEmpty; };
    hooks.screenFadeAmount = [] { return g_fade; };
    GameFlowNeighbours_Install(&hooks);
    g_notes.clear();
    GameFlow_Reset();
}

bool Noted(const char* what) {
    for (const std::string& note : g_notes)
        if (note == what) return true;
    return false;
}

TEST(GameFlow, ARestartNeedsACheckpointAndAPreparedOneAbsorbsTheNextRequest) {
    InstallCraftedHooks();
    g_checkpoint = false;
    GameFlow_RestartIfNotPrepared();
    EXPECT_EQ(GameFlow_State().restartInProgress, 0);
    EXPECT_TRUE(g_notes.empty());

    g_checkpoint = true;
    GameFlow_PrepareToRestart();
    EXPECT_EQ(GameFlow_State().restartInProgress, 1);
    EXPECT_EQ(GameFlow_State().restartPrepared, 1);
    const size_t calls = g_notes.size();
    GameFlow_RestartIfNotPrepared();
    EXPECT_EQ(GameFlow_State().restartPrepared, 0);
    EXPECT_EQ(g_notes.size(), calls) << "the second request only clears the mark";
    GameFlowNeighbours_Install(nullptr);
}

TEST(GameFlow, ARestartAndALoadSetTheCreaturesRestoreFlagsAndStopTheSpawnWarpUntilTheQuit) {
    InstallCraftedHooks();
    GameFlow_LinkStreaming();
    const PlayerSpawnHooks before = PlayerSpawnHooks_Installed();
    WadStream_InstallHeroObject(true);
    const PlayerSpawnHooks& spawn = PlayerSpawnHooks_Installed();
    ASSERT_NE(spawn.restartingOrLoading, nullptr);
    const CreatureGameFlow& creatures = CreatureGameFlow_Get();
    auto flags = [&] { return std::vector<int>{creatures.restoreFlags[0], creatures.restoreFlags[1]}; };
    EXPECT_EQ(flags(), (std::vector<int>{0, 0}));
    EXPECT_FALSE(spawn.restartingOrLoading());
    EXPECT_FALSE(GameFlow_LoadPending());

    g_checkpoint = true;
    GameFlow_RestartFromCheckpoint();
    EXPECT_EQ(flags(), (std::vector<int>{1, 0})) << "at once: the restart's load reads saved states";
    EXPECT_TRUE(spawn.restartingOrLoading());
    EXPECT_FALSE(GameFlow_LoadPending()) << "a restart alone loads no save";
    // A flag set by a neighbour alone reaches the creatures by the next update.
    GameFlow_State().saveLoadInProgress = 1;
    GameFlow_Update();
    EXPECT_EQ(flags(), (std::vector<int>{1, 1}));
    EXPECT_TRUE(GameFlow_LoadPending());

    GameFlow_QuitToMainMenu();
    EXPECT_EQ(flags(), (std::vector<int>{0, 0}));
    EXPECT_FALSE(GameFlow_LoadPending()) << "the quit drops the load";
    EXPECT_FALSE(spawn.restartingOrLoading()) << "the next start warps the hero again";
    PlayerSpawnHooks_Install(&before);
    GameFlowNeighbours_Install(nullptr);
}

TEST(GameFlow, TheRestartHoldEndsAfter25SecondsWithoutTheLevelOfDetailLists) {
    const int64_t second = static_cast<int64_t>(Timer_GetFrequency());
    for (const int64_t heldSeconds : {int64_t{1}, int64_t{26}}) {
        InstallCraftedHooks();
        g_lodEmpty = false;
        GameFlowState& flow = GameFlow_State();
        flow.newGameInitDone = flow.profileApplied = flow.levelStarted = 1;
        flow.restartInProgress = 1;
        flow.restartStep = 1;
        flow.restartHoldStarted = 1;
        flow.restartHoldTime = Timer_GetTicks() - heldSeconds * second;
        GameFlow_Update();
        EXPECT_EQ(flow.restartHoldStarted != 0, heldSeconds < 25) << heldSeconds;
        EXPECT_EQ(Noted("fade in"), heldSeconds >= 25) << heldSeconds;
    }
    GameFlowNeighbours_Install(nullptr);
}

TEST(GameFlow, TheRestartHoldLastsTwoFramesOnceTheRendererIsReady) {
    const struct {
        uint32_t framesHeld;
        bool ended;
    } rows[] = {{1, false}, {2, true}};
    for (const auto& row : rows) {
        InstallCraftedHooks();
        g_lodEmpty = true;
        GameFlowState& flow = GameFlow_State();
        flow.newGameInitDone = flow.profileApplied = flow.levelStarted = 1;
        flow.restartInProgress = 1;
        flow.restartStep = 1;
        flow.restartHoldStarted = 1;
        flow.restartHoldTime = Timer_GetTicks();
        flow.restartHoldFrame = Frame_Number() - row.framesHeld;
        GameFlow_Update();
        EXPECT_EQ(flow.restartHoldStarted == 0, row.ended) << row.framesHeld;
        EXPECT_EQ(Noted("fade in"), row.ended) << row.framesHeld;
    }
    g_lodEmpty = false;
    GameFlowNeighbours_Install(nullptr);
}

TEST(GameFlow, ThePlayerIsReleasedOnlyOnceTheFadeIsBelowHalf) {
    InstallCraftedHooks();
    GameFlowState& flow = GameFlow_State();
    flow.newGameInitDone = flow.profileApplied = flow.levelStarted = 1;
    flow.playerHeldForRestart = 1;
    GameFlow_SetHoldReason(4, true);
    g_fade = 0.7f;
    GameFlow_Update();
    EXPECT_EQ(flow.playerHeldForRestart, 1);
    EXPECT_EQ(flow.holdAny, 1);
    g_fade = 0.3f;
    GameFlow_Update();
    EXPECT_EQ(flow.playerHeldForRestart, 0);
    EXPECT_EQ(flow.holdAny, 0);
    EXPECT_TRUE(Noted("HUD visible 1"));
    EXPECT_TRUE(Noted("player invulnerable -4"));
    GameFlowNeighbours_Install(nullptr);
}

} // namespace
