/*
 * Steps the game through first start, profile, level start, checkpoint restart and quit to menu,
 * one pass per GameFlow_Update. All progress lives in one GameFlowState, whose flags tell each
 * stage whether its work is due, so most stages fall through at once. A restart or quit resets
 * what it can, asks the streaming for its own restart and returns; stages of later frames carry on
 * once that request is no longer pending. Stage order matters, because two early stages can end
 * the frame before requests are handled. Effects on other systems mostly go out through the
 * FlowNeighbour calls.
 */
#include "app/flow/game_flow.h"
#include "lua/lua_server.h"

#include "app/boot/server_creation.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow_neighbours.h"
#include "app/flow/game_start.h"
#include "app/flow/pause_manager.h"
#include "app/flow/save_services.h"
#include "app/flow/ui_request_ring.h"
#include "app/frame/frame_update.h"
#include "app/streaming/companion.h"
#include "app/streaming/stream_flow.h"
#include "app/streaming/wad_stream.h"
#include "app/window/window.h"
#include "core/system/debug_output.h"
#include "core/system/timer.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/kinds/go_zipline.h"
#include "gameplay/compass/compass_system.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/world_map.h"
#include "gameplay/vehicles/boat_checkpoint.h"
#include "lua/api/creature/lua_ai_death_callbacks.h"
#include "lua/api/nav/lua_nav_library.h"
#include "lua/hooks/lua_hooks.h"
#include "platform/crash/crash_context.h"
#include "platform/options/options_record.h"
#include "platform/time/frame_clock.h"
#include "render/fx/blend/fx_blend.h"
#include "save/game_state.h"
#include "save/profile.h"
#include "save/save_game.h"
#include "sound/emitter.h"

#include <cstring>
#include <strings.h>

namespace {

constexpr char kDefaultStartLevel[] = "Zez100_Uzazi";
constexpr int32_t kQuitHoldReason = 1;
constexpr int32_t kRestartHoldReason = 4;
constexpr int32_t kSoundParameterKinds = 6;
// As many as a wanted list takes: every level wanted before the restart is wanted again.
constexpr int32_t kRestartLevelCapacity = kWadWantedListCapacity;

constinit GameFlowState g_flow{};
constinit bool g_flowReady = false;

/// The levels wanted when a checkpoint restart began; wanted again once the restart unload ends.
struct RestartLevels {
    char names[kRestartLevelCapacity][kWadLevelNameSize];
    int32_t count;
    // StageRestartReset runs on every frame of a restart; this keeps it from asking for the list
    // more than once.
    bool rewanted;
};
constinit RestartLevels g_restartLevels{};

// The first access fills in the defaults, so callers need no set-up call of their own.
GameFlowState& FlowStateRef() {
    if (!g_flowReady) GameFlow_Reset();
    return g_flow;
}

void FlowTrace(const char* stage) {
    StepTrace_Note(kGameFlowTraceList, stage);
}

void PostLoading(bool on) {
    FlowStateRef().loadingScreenUp = on ? 1 : 0;
    FlowNeighbour_Note(eFlowCall::kUiLoading, on ? 1 : 0);
}

/// The companion at its level-script spawn object when that is enabled (removed when it is not),
/// else one unit beside the player.
void PlaceCompanion() {
    Mat44 matrix;
    bool enabled = false;
    if (FlowNeighbour_CompanionSpawn(&matrix, &enabled)) {
        if (enabled)
            Companion_SpawnAt(matrix);
        else
            Companion_Despawn();
        return;
    }
    // With neither a spawn object nor a player there is no place to use, and the companion stays
    // as it is.
    if (!FlowNeighbour_PlayerMatrix(&matrix)) return;
    // Row 3 holds the position. The step is along the x axis whichever way the player faces: (10,
    // 0, 5) becomes (11, 0, 5).
    matrix.r[3] = Vec4_Add(matrix.r[3], Vec4_Set(1.0f, 0.0f, 0.0f, 0.0f));
    Companion_SpawnAt(matrix);
}

/// Streaming is idle and every wanted level is initialised.
bool WantedLevelsReady() {
    if (!WadStream_IsIdle()) return false;
    // With no wanted level the loop finds nothing missing and the answer is true, so callers ask
    // for their levels before they rely on it.
    for (WadLevelRecord* r = WadStream_FirstLevel(); r != nullptr; r = WadStream_NextLevel(r))
        if ((r->flags & kWadLevelWanted) != 0 && (r->flags & kWadLevelInitialised) == 0) return false;
    return true;
}

wadContext* FirstLevelPackage() {
    for (WadLevelSlot* slot = WadStream_FirstSlot(); slot != nullptr; slot = WadStream_NextSlot(slot))
        if (slot->context != nullptr) return slot->context;
    return nullptr;
}

void QueueSoundParameter(SoundParameterTable* table, int32_t kind, bool zero) {
    // Only the first entry of the kind counts, even when it has no name or engine id and is
    // therefore not sent. Muting sends 0 but leaves entry.value alone, which is what lets the
    // later unmute send the old value again.
    for (int32_t i = 0; i < table->count; ++i) {
        SoundParameterEntry& entry = table->entries[i];
        if (entry.kind != kind) continue;
        if (entry.name != nullptr && entry.engineId != 0)
            FlowNeighbour_SoundParameter(entry, zero ? 0.0f : entry.value);
        return;
    }
}

// Called every frame, but the reset at its end runs once per new game, guarded by newGameInitDone.
// After a quit, progressResetPending waits here until the streaming restart has run.
void StageFirstStart(GameFlowState& g) {
    const bool unloadPending = WadStream_RestartRequested();
    if (g.progressResetPending != 0 && !unloadPending) {
        g.gameProgress = -1;
        g.progressResetPending = 0;
        // Opens the block below in this same call, so the frame that sees the unload finished also
        // resets the game.
        g.newGameInitDone = 0;
    }
    if (g.restartMarked != 0 && !unloadPending) g.restartMarked = 0;
    if (g.newGameInitDone != 0) return;
    FlowTrace("first start");
    GameState_ResetForNewGameAndSettings();
    g.newGameInitDone = 1;
    // These three put the profile, level request and level start stages back to their beginning.
    g.profileApplied = 0;
    g.startLevelRequested = 0;
    g.levelStarted = 0;
    Companion_ForcePackage();
}

void StageLoadingScreen(GameFlowState& g) {
    // Waits for a level package to be present and then acts once, as only GameFlow_Reset clears
    // the flag in this file. Quits and restarts post the loading screen themselves.
    if (g.loadingScreenShown != 0 || FirstLevelPackage() == nullptr) return;
    FlowTrace("loading screen");
    PostLoading(true);
    g.loadingScreenShown = 1;
}

/// False: the frame's flow stops here.
bool StageProfile(GameFlowState& g) {
    if (g.profileApplied != 0) return true;
    // No player yet: the frame ends here and the stage tries again on the next one.
    if (!FlowNeighbour_PlayerExists()) return false;
    if (!FlowNeighbour_ProfileLoaded()) {
        FlowNeighbour_Note(eFlowCall::kProfileLoad);
        // The load is synchronous: a profile that loaded lets the flow go on this frame.
        if (!FlowNeighbour_ProfileLoaded()) return false;
    }
    FlowTrace("profile");
    g.profileApplied = 1;
    FlowNeighbour_Note(eFlowCall::kProfileApply);
    FlowNeighbour_Note(eFlowCall::kUiEvent, kUiEventProfileApplied);
    return true;
}

void StartLevelUp(GameFlowState& g) {
    FlowTrace("start level up");
    // During a save load the player and companion are not moved to the level's spawn.
    if (g.saveLoadInProgress == 0) {
        FlowNeighbour_Note(eFlowCall::kPlayerMoveToSpawn, 0);
        PlaceCompanion();
    }
    FlowNeighbour_Note(eFlowCall::kCameraStart);
    if (FlowNeighbour_TelemetryOn()) FlowNeighbour_Note(eFlowCall::kTelemetryGameStart);
    if (g.newGamePlusPending != 0) {
        FlowTrace("New Game+");
        g.newGamePlusActive = 1;
        // A slot of -1 means there is no save to carry over; slot 0 is valid. The slot goes back
        // to -1 below, so it serves for one start.
        if (g.newGamePlusSlot >= 0 && FlowNeighbour_SaveDataPresent()) {
            FlowNeighbour_Note(eFlowCall::kNewGamePlusApply, g.newGamePlusSlot);
            // The carried-over game state holds the finished game's flag: this run is New Game+.
            g.newGamePlusActive = 1;
        }
        g.newGamePlusSlot = -1;
        if (FlowNeighbour_TelemetryOn()) FlowNeighbour_Note(eFlowCall::kTelemetryNewGamePlus);
        FlowNeighbour_Note(eFlowCall::kLuaPlayerHook);
        g.newGamePlusPending = 0;
    }
    PostLoading(false);
    if (!FlowNeighbour_LuaServerLocked()) {
        FlowNeighbour_Note(eFlowCall::kLuaActivateContexts);
        LuaServer_ActivateContexts();
        // The hook is called on one package only, the first slot that has a context.
        if (wadContext* level = FirstLevelPackage())
            LuaCallLevelHook(level, "OnStartGameFromThisLevel", nullptr);
    }
    if (g.restartInProgress == 0 && g.saveLoadInProgress == 0) {
        // No menu to choose it: a start that is neither a restart nor a load is a new game,
        // and its fade-in shows the level.
        GameFlow_StartNewGame();
        PlayTime_Reset();
        if (!FlowNeighbour_InMainMenu() && FlowNeighbour_SaveState() < 3)
            FlowNeighbour_Note(eFlowCall::kSaveStateSettle);
        FlowNeighbour_Note(eFlowCall::kSaveStateEndLoad);
    }
    // From here StageStartLevel returns at once, until StageFirstStart clears the flag for another
    // new game.
    g.levelStarted = 1;
    g.levelStartedFrame = Frame_Number();
    g.gameStarted = 1;
    WadStream_SetLevelStarted(true);
    tb::DebugPrintf("GameFlow: '%s' started\n", g.startLevelName);
}

/// False: the frame's flow stops here.
bool StageStartLevel(GameFlowState& g) {
    if (g.levelStarted != 0) return true;
    // These waits return true, so the stages after this one still run and a quit or restart
    // request is handled. The later returns of false end the frame before StageRequests.
    if (FlowNeighbour_CinematicPlaying() || !Companion_IsPackageLoaded()) return true;
    if (g.startLevelRequested == 0) {
        if (!WadStream_AreResidentsLoaded() || WadStream_PermContext() == nullptr) return true;
        FlowTrace("start level requested");
        tb::DebugPrintf("GameFlow: start level '%s' asked for\n", g.startLevelName);
        svrImmediateScope immediate;
        const char* name = g.startLevelName;
        WadStream_SetWanted(1, &name);
        g.startLevelRequested = 1;
        FlowNeighbour_Note(eFlowCall::kSaveStateStart);
        // Happens once after each GameFlow_Reset, because firstStartOfRun is cleared just below.
        if (g.firstStartOfRun != 0) g.gameProgress = -2;
        g.firstStartOfRun = 0;
        // The request ends this frame, so the readiness test below is first made on a later one.
        return false;
    }
    if (!WantedLevelsReady()) return false;
    StartLevelUp(g);
    return true;
}

void StagePendingTeleport(GameFlowState& g) {
    // Spawn point 0 is valid and -1 means none. The teleport stays pending until its level has a
    // slot.
    if (g.pendingSpawnPoint < 0 || WadStream_FindSlotById(g.pendingSpawnLevel) == nullptr) return;
    FlowTrace("pending teleport");
    FlowNeighbour_Note(eFlowCall::kPlayerMoveToSpawn, g.pendingSpawnPoint);
    PlaceCompanion();
    FlowNeighbour_Note(eFlowCall::kCameraStart);
    g.pendingSpawnPoint = -1;
}

void StageRestartReset(GameFlowState& g) {
    // Nothing may be wanted again while the streaming restart is pending, since the unload would
    // still be to come.
    if (g.restartInProgress == 0 || WadStream_RestartRequested()) return;
    // GameFlow_ResetSession clears worldResetPending, so this runs once per restart.
    // GameFlow_Update also needs the flag at 0 before it lets the restart sequence begin.
    if (g.worldResetPending != 0) GameFlow_ResetSession();
    // The restart unload has emptied the catalogue: the levels of the restart stream in again.
    if (!g_restartLevels.rewanted) {
        g_restartLevels.rewanted = true;
        const char* names[kRestartLevelCapacity];
        // The pointers lead into g_restartLevels, which must not change until WadStream_SetWanted
        // has returned.
        for (int32_t i = 0; i < g_restartLevels.count; ++i) names[i] = g_restartLevels.names[i];
        svrImmediateScope immediate;
        WadStream_SetWanted(g_restartLevels.count, names);
    }
}

// Brings the picture back over several frames. Step 2 places the player behind a black screen and
// starts a hold; step 1 fades in when the hold ends; then come a timed wait, the second fade layer
// out and, a frame later, in again. Each return leaves the state for the next frame to pick up.
void StageRestartSequence(GameFlowState& g) {
    // GameFlow_PrepareToRestart parks the sequence here until GameFlow_RestartIfNotPrepared sets
    // the flag back to 0.
    if (g.restartPrepared > 0) return;
    const int64_t now = Timer_GetTicks();
    if (g.restartStep == 2) {
        FlowTrace("restart step 2");
        FlowNeighbour_Note(eFlowCall::kFadeOut);
        sound::wwise::SetBlackScreenEnded(false);
        g.playerHeldForRestart = 1;
        FlowNeighbour_Note(eFlowCall::kHudVisible, 0);
        FlowNeighbour_Note(eFlowCall::kPlayerInvulnerable, kRestartHoldReason);
        GameFlow_SetHoldReason(kRestartHoldReason, true);
        FlowNeighbour_Note(eFlowCall::kQuestReturnHome);
        FlowNeighbour_Note(eFlowCall::kPlayerMoveToSpawn, 0);
        FlowNeighbour_Note(eFlowCall::kPlayerRespawn);
        FlowNeighbour_Note(eFlowCall::kCameraStart);
        FlowNeighbour_Note(eFlowCall::kSoundMusicRepost);
        PlaceCompanion();
        g.restartHoldFrame = Frame_Number();
        g.restartHoldTime = now;
        g.restartHoldStarted = 1;
        FlowNeighbour_Note(eFlowCall::kRenderWarmUp, 2); // and the current view marked ready
        g.restartStep = 1;
    }
    if (g.restartHoldStarted != 0) {
        // The time limit ends the hold even if the renderer never reports ready, so the screen
        // cannot stay black for that reason.
        const bool timedOut = GameFlow_ElapsedMs(now, g.restartHoldTime) > kRestartHoldLimitMs;
        // Two frames must pass first: a hold begun on frame 100 can settle on frame 102 at the
        // earliest.
        const bool settled = Frame_Number() - g.restartHoldFrame >= 2 && FlowNeighbour_RendererReady() &&
                             FlowNeighbour_LodListsEmpty();
        if (!timedOut && !settled) return;
        FlowTrace("restart hold ended");
        FlowNeighbour_Note(eFlowCall::kRenderWarmUp, 0);
        // No return follows, so the fade-in of step 1 starts in the frame that ends the hold.
        g.restartHoldStarted = 0;
    }
    if (g.restartStep == 1) {
        FlowTrace("restart step 1");
        FlowNeighbour_Note(eFlowCall::kFadeIn);
        sound::wwise::SetBlackScreenEnded(true);
        g.fadeInWaitTime = 0;
        g.fadeOutPending = 1;
        g.fadeLayer2Pending = 0;
        g.restartStep = 0;
        return;
    }
    if (g.fadeInWaitTime == 0) {
        // 0 means the wait has not begun, so a tick count of 0 is stored as 1.
        g.fadeInWaitTime = now != 0 ? now : 1;
        PostLoading(false);
        return;
    }
    if (GameFlow_ElapsedMs(now, g.fadeInWaitTime) <= kFadeInWaitMs) return;
    if (g.fadeOutPending != 0) {
        FlowTrace("fade layer 2 out");
        g.fadeOutPending = 0;
        g.fadeLayer2Pending = 1;
        FlowNeighbour_Note(eFlowCall::kFadeLayer2Out);
        // Leaves the layer's way back in to the next frame. The wait time is kept, so the elapsed
        // test above passes again at once.
        return;
    }
    if (g.fadeLayer2Pending == 0) return;
    FlowTrace("restart done");
    g.fadeLayer2Pending = 0;
    BoatCheckpoint_Board(); // the hero back into the boat the checkpoint was saved in
    FlowNeighbour_Note(eFlowCall::kFadeLayer2In);
    if (FlowNeighbour_TelemetryOn()) FlowNeighbour_Note(eFlowCall::kTelemetryGameStart);
    // Clearing both flags is what stops GameFlow_Update from choosing this stage. They are
    // published at once so that creatures do not see the old values until the next frame.
    g.restartInProgress = 0;
    g.saveLoadInProgress = 0;
    GameFlow_PublishRestoreFlags();
    WadStream_SetLevelStarted(true);
}

void StagePlayerRelease(GameFlowState& g) {
    // The hold from step 2 outlasts the sequence and ends once the fade amount falls below one
    // half. At exactly 0.5 the player is still held.
    if (g.playerHeldForRestart != 0 && FlowNeighbour_ScreenFadeAmount() < 0.5f) {
        FlowTrace("player released");
        g.playerHeldForRestart = 0;
        FlowNeighbour_Note(eFlowCall::kHudVisible, 1);
        // The reason goes in negated, -4 here, where step 2 passed 4.
        FlowNeighbour_Note(eFlowCall::kPlayerInvulnerable, -kRestartHoldReason);
        GameFlow_SetHoldReason(kRestartHoldReason, false);
    }
    // Runs whether or not a player was released, so pause handling and UI requests go on in
    // ordinary frames.
    GameFlow_UiFrameStep();
}

void StageRequests(GameFlowState& g) {
    if (g.quitToMenuWithLevelRequested != 0) {
        FlowTrace("quit with level");
        // Each request flag is cleared before its action, so a request raised by the action itself
        // is kept.
        g.quitToMenuWithLevelRequested = 0;
        // The name has to be in place before the quit, because the start that follows asks for
        // startLevelName. A plain quit does not touch the name here, so the same level is asked
        // for again.
        std::memcpy(g.startLevelName, g.nextStartLevelName, kStartLevelNameSize);
        g.startLevelName[kStartLevelNameSize - 1] = '\0';
        g.nextStartLevelSet = 0;
        GameFlow_QuitToMainMenu();
    }
    if (g.restartRequested != 0) {
        FlowTrace("restart request");
        g.restartRequested = 0;
        GameFlow_RestartIfNotPrepared();
    }
    if (g.quitToMenuRequested != 0) {
        FlowTrace("quit request");
        g.quitToMenuRequested = 0;
        GameFlow_QuitToMainMenu();
    }
    g.flowTextRequest = 0;
}

} // namespace

GameFlowState& GameFlow_State() {
    return FlowStateRef();
}

// Creatures read copies of the two flags. Code that changes either one calls this afterwards, or
// the copies stay old until the next GameFlow_Update.
void GameFlow_PublishRestoreFlags() {
    const GameFlowState& g = FlowStateRef();
    CreatureGameFlow& creatures = CreatureGameFlow_Get();
    creatures.restoreFlags[0] = g.restartInProgress != 0 ? 1 : 0;
    creatures.restoreFlags[1] = g.saveLoadInProgress != 0 ? 1 : 0;
}

bool GameFlow_IsNewGamePlus() {
    const GameFlowState& g = GameFlow_State();
    return g.newGamePlusPending != 0 || g.newGamePlusActive != 0;
}

void GameFlow_SetWetnessReference(const Guid& id) {
    g_flow.wetnessReferenceId = id;
}

void GameFlow_SetWetnessSwitch(bool on) {
    g_flow.wetnessSwitch = on ? 1 : 0;
}

void GameFlow_Reset() {
    g_flow = GameFlowState{};
    std::memcpy(g_flow.startLevelName, kDefaultStartLevel, sizeof kDefaultStartLevel);
    g_flow.newGamePlusSlot = -1;
    g_flow.firstStartOfRun = 1;
    // The user options as the options record holds them (the options owner updates them later).
    g_flow.muteInBackground = Options_Live().soundInBackground ? 0 : 1;
    g_flow.pauseOnFocusLoss = Options_Live().pauseOnFocusLoss ? 1 : 0;
    g_flow.achievementsActive = 1;
    // 0 is a real spawn point, so a zeroed state alone would look like a pending teleport.
    g_flow.pendingSpawnPoint = -1;
    g_restartLevels = RestartLevels{};
    // Must come before the calls below: GameFlow_PublishRestoreFlags goes through FlowStateRef,
    // which would otherwise call this reset again without end.
    g_flowReady = true;
    GameFlow_PublishRestoreFlags();
    SaveServices_BindGameFlow();
}

bool GameFlow_LoadPending() {
    return GameFlow_State().saveLoadInProgress != 0;
}

void GameFlow_LinkStreaming() {
    // Static, so the pointer given to the streaming stays valid after this function returns. The
    // answers are matched to the fields by position.
    static constexpr WadStreamFlow kAnswers{
        [] { return GameFlow_State().restartInProgress != 0; },
        &GameFlow_LoadPending,
        &FlowNeighbour_UiEventsSuppressed,
        &PauseManager_ReapplyPause,
    };
    WadStream_LinkFlow(&kAnswers);
}

bool GameFlow_SetStartLevel(const char* name) {
    // strnlen stops at the limit, so a name without a terminator in range measures exactly
    // kWadLevelNameSize and is refused. A null name counts as empty. A refusal leaves the current
    // start level unchanged.
    const size_t length = name != nullptr ? strnlen(name, kWadLevelNameSize) : 0;
    if (length == 0 || length >= kWadLevelNameSize) {
        tb::DebugPrintf("GameFlow: start level '%s' refused (1 to %u characters)\n",
                        name != nullptr ? name : "", kWadLevelNameSize - 1);
        return false;
    }
    std::memcpy(FlowStateRef().startLevelName, name, length + 1);
    return true;
}

bool GameFlow_RequestQuitWithLevel(const char* name) {
    const size_t length = name != nullptr ? strnlen(name, kWadLevelNameSize) : 0;
    if (length == 0 || length >= kWadLevelNameSize) {
        tb::DebugPrintf("GameFlow: quit with level refused: the name is empty or over %u characters\n",
                        kWadLevelNameSize - 1);
        return false;
    }
    GameFlowState& g = FlowStateRef();
    // The copy below takes only the characters, so this clearing supplies the terminator and
    // removes the tail of a longer earlier name.
    std::memset(g.nextStartLevelName, 0, sizeof g.nextStartLevelName);
    std::memcpy(g.nextStartLevelName, name, length);
    g.nextStartLevelSet = 1;
    g.quitToMenuWithLevelRequested = 1;
    return true;
}

void GameFlow_SetHoldReason(int32_t reason, bool on) {
    GameFlowState& g = FlowStateRef();
    if (reason < 0 || reason >= kPlayerHoldReasonCount) return;
    g.holdReasons[reason] = on ? 1 : 0;
    // Rebuilt from all reasons, so releasing one does not end a hold that another still needs.
    // With reasons 1 and 4 on, releasing 1 leaves holdAny at 1.
    g.holdAny = 0;
    for (uint8_t held : g.holdReasons) g.holdAny |= held;
}

void GameFlow_QuitToMainMenu() {
    svrImmediateScope immediate;
    GameFlowState& g = FlowStateRef();
    CrashLog_Printf("Quitting to main menu");
    FlowNeighbour_Note(eFlowCall::kCrashLogQuit);
    FlowNeighbour_Note(eFlowCall::kScreenFadeFull);
    if (!FlowNeighbour_UiEventsSuppressed()) PostLoading(true); // words (0, 1, 0, 0)
    // Set before GameFlow_ResetSession below, which then does the world part of its work and
    // clears the flag. progressResetPending stays set for StageFirstStart.
    g.worldResetPending = 1;
    g.progressResetPending = 1;
    WadStream_SetLevelStarted(false);
    // A quit drops any restart or load under way. Both flags must be 0 before
    // GameFlow_ResetSession, which would otherwise begin a save load phase.
    g.restartInProgress = 0;
    g.saveLoadInProgress = 0;
    GameFlow_PublishRestoreFlags();
    g.gameStarted = 0; // the menu's level loads first
    FlowNeighbour_Note(eFlowCall::kPlayerInvulnerable, -kQuitHoldReason);
    GameFlow_SetHoldReason(kQuitHoldReason, false);
    FlowNeighbour_Note(eFlowCall::kLuaDeactivateContexts);
    LuaServer_DeactivateContexts();
    FlowNeighbour_Note(eFlowCall::kBanterFactsClear);
    GameFlow_ResetSession();
    Companion_Despawn();
    // Takes the companion package off the wanted list, whatever the case of its name.
    // StageFirstStart forces it again for the next game.
    for (WadRsrcRecord* r = WadStream_FirstRsrc(); r != nullptr; r = WadStream_NextRsrc(r))
        if (strcasecmp(r->name, kCompanionPackageName) == 0 && (r->flags & kWadRsrcWanted) != 0)
            r->flags &= ~(kWadRsrcWanted | kWadRsrcForced);
    if (FlowNeighbour_PlayerSpawnObjectExists()) {
        FlowNeighbour_Note(eFlowCall::kMarkerClearBit0);
        if (FlowNeighbour_CameraState() != 0) FlowNeighbour_Note(eFlowCall::kCameraRunningToOne);
        if (FlowNeighbour_PlayerExists()) FlowNeighbour_Note(eFlowCall::kPlayerResetMove);
    }
    // With levels present this asks for the streaming restart, and StageFirstStart starts no new
    // game until that is done.
    GameFlow_ResetWorld();
    GameState_ResetForNewGame();
    FlowNeighbour_Note(eFlowCall::kSaveQuitReset);
    PlayTime_RequestReset();
    if (FlowNeighbour_TelemetryOn()) FlowNeighbour_Note(eFlowCall::kTelemetryGameEnd, 1);
}

void GameFlow_RestartFromCheckpoint() {
    // Without a checkpoint nothing is changed.
    if (!FlowNeighbour_CheckpointAvailable()) return;
    svrImmediateScope immediate;
    GameFlowState& g = FlowStateRef();
    g.restartMarked = 1;
    CrashLog_Printf("Restarting from checkpoint");
    FlowNeighbour_Note(eFlowCall::kCrashLogRestart);
    FlowNeighbour_Note(eFlowCall::kLuaDeactivateContexts);
    LuaServer_DeactivateContexts();
    g.restartInProgress = 1;
    GameFlow_PublishRestoreFlags();
    g.restartStep = 2;
    FlowNeighbour_Note(eFlowCall::kScreenFadeFull);
    if (!FlowNeighbour_UiEventsSuppressed()) PostLoading(true);
    // Unlike a quit, the session reset is not run here. StageRestartReset runs it after the
    // unload, while restartInProgress is still 1, and so the save load phase begins then.
    g.worldResetPending = 1;
    WadStream_SetLevelStarted(false);
    if (FlowNeighbour_PlayerExists()) FlowNeighbour_Note(eFlowCall::kPlayerRecreate);
    Companion_Despawn();
    // The levels of the restart, wanted again once the restart unload has run.
    g_restartLevels = RestartLevels{};
    // The names have to be copied before GameFlow_ResetWorld asks for the unload that empties this
    // catalogue.
    for (WadLevelRecord* r = WadStream_FirstLevel(); r != nullptr; r = WadStream_NextLevel(r)) {
        if ((r->flags & kWadLevelWanted) == 0) continue;
        if (g_restartLevels.count == kRestartLevelCapacity) {
            tb::DebugPrintf(
                "GameFlow: more than %d levels were wanted; '%s' is not wanted again after the restart\n",
                kRestartLevelCapacity, r->name);
            continue;
        }
        // Copies the full field, terminator included, so r->name must be at least
        // kWadLevelNameSize bytes long.
        std::memcpy(g_restartLevels.names[g_restartLevels.count++], r->name, kWadLevelNameSize);
    }
    GameFlow_ResetWorld();
    if (FlowNeighbour_TelemetryOn()) FlowNeighbour_Note(eFlowCall::kTelemetryGameEnd, 0);
}

void GameFlow_RestartIfNotPrepared() {
    GameFlowState& g = FlowStateRef();
    // The restart work was already done by GameFlow_PrepareToRestart. Clearing the flag only lets
    // StageRestartSequence go on.
    if (g.restartPrepared == 1) {
        g.restartPrepared = 0;
        return;
    }
    GameFlow_RestartFromCheckpoint();
}

// Splits a restart in two: the reset and unload begin now, while the return to play waits for a
// later GameFlow_RestartIfNotPrepared.
void GameFlow_PrepareToRestart() {
    FlowStateRef().restartPrepared = 0;
    GameFlow_RestartFromCheckpoint();
    FlowStateRef().restartPrepared = 1;
}

void GameFlow_ResetSession() {
    svrImmediateScope immediate;
    GameFlowState& g = FlowStateRef();
    FlowNeighbour_Note(eFlowCall::kPlayerControllerReset);
    // Drops every hold, whatever its reason; a restart sets its own again in step 2.
    std::memset(g.holdReasons, 0, sizeof g.holdReasons);
    g.holdAny = 0;
    UiPause_ClearAll();
    UiRequestQueue_Clear();
    FlowNeighbour_Note(eFlowCall::kSessionResets);
    // This part runs once per quit or restart, as the flag is cleared at its end. Calls without
    // the flag reset only the session.
    if (g.worldResetPending != 0) {
        FlowNeighbour_Note(eFlowCall::kSessionWorldResets);
        CompassSystem::Instance().Reset();
        FlowNeighbour_Note(eFlowCall::kSoundFlushEmitters);
        FlowNeighbour_Note(eFlowCall::kUiEvent, kUiEventWorldReset1);
        FlowNeighbour_Note(eFlowCall::kUiEvent, kUiEventWorldReset2);
        fxBlender_ClearAll();
        g.worldResetPending = 0;
    }
    FlowNeighbour_Note(eFlowCall::kSessionEnvironment);
    // The streaming manager's unload for the restart is its restart task, which the world reset
    // asked for; once it has run, the levels stream in again through the save load's phases,
    // which restore the save held in the buffers.
    if (g.restartInProgress != 0 || g.saveLoadInProgress != 0) SaveGame_BeginLoadPhase();
}

void GameFlow_ResetWorld() {
    svrImmediateScope immediate;
    FlowNeighbour_Note(eFlowCall::kWorldResets);
    Zipline_ClearAll();
    NavMesh_ClearGoalUnreachableCallbacks();
    AIDeathCallbackRegistry_Clear();
    QuestManager::Instance().ResetProgress();
    WorldMapData::Instance().Reset();
    FlowNeighbour_Note(eFlowCall::kSoundMusicStop);
    FlowNeighbour_Note(eFlowCall::kSoundFlushEmitters);
    // Without levels there is nothing to unload, so neither the camera reset nor the streaming
    // restart is asked for.
    if (WadStream_LevelCount() == 0) return;
    if (FlowNeighbour_CameraState() != 0) FlowNeighbour_Note(eFlowCall::kCameraReset);
    WadStream_RequestRestart();
}

void GameFlow_UpdateBackgroundMute(bool windowActive) {
    GameFlowState& g = FlowStateRef();
    // Losing the window mutes only when the game is not set to pause instead. An inactive window
    // with pauseOnFocusLoss at 1 gives no mute, even with muteInBackground on.
    const bool wantMute = !windowActive && g.pauseOnFocusLoss == 0 && g.muteInBackground != 0;
    // The mute lasts while its reason holds, and ends when it no longer does.
    if (wantMute == (g.backgroundMuted != 0)) return;
    FlowTrace("background mute");
    // If FlowNeighbour_SoundMute returns true, the parameters are left alone. Otherwise each kind
    // from 0 to 5 is sent as 0 or as its stored value. A null table is accepted, and the new state
    // is recorded either way.
    SoundParameterTable* table =
        FlowNeighbour_SoundMute(wantMute) ? nullptr : FlowNeighbour_SoundParameters();
    if (table != nullptr) {
        for (int32_t kind = 0; kind < kSoundParameterKinds; ++kind)
            QueueSoundParameter(table, kind, wantMute);
        table->muted = wantMute;
    }
    g.backgroundMuted = wantMute ? 1 : 0;
}

void GameFlow_UiFrameStep() {
    GameFlowState& g = FlowStateRef();
    const int32_t kind =
        PauseManager_KindFor(g.loadingScreenUp != 0, g.restartInProgress != 0 || g.saveLoadInProgress != 0,
                             FlowNeighbour_PhotoModeActive());
    PauseManager_Update(kind);
    // One request per call at most; the rest of the queue waits for later frames.
    if (FlowNeighbour_UiAcceptsRequests()) UiRequestQueue_DrainOne();
}

void GameFlow_Update() {
    svrImmediateScope immediate;
    GameFlowState& g = FlowStateRef();
    GameFlow_PublishRestoreFlags(); // the two flags as the last frame left them
    const WindowState& window = Window_State();
    // A focused window still counts as inactive while the overlay is up.
    GameFlow_UpdateBackgroundMute(window.windowFocused != 0 && window.overlayActive == 0);
    g.idleSeconds += FrameStep;
    if (!svrPaused) PlayTime_Advance(FrameStep);
    Profile_Update(); // a load or save finished last frame reports now
    if (!FlowNeighbour_CameraViewReady()) FlowNeighbour_Note(eFlowCall::kCameraViewRequest);
    StageFirstStart(g);
    StageLoadingScreen(g);
    // A return here also skips StageRequests, so request flags stay set until a frame gets that
    // far.
    if (!StageProfile(g)) return;
    if (!StageStartLevel(g)) return;
    StagePendingTeleport(g);
    StageRestartReset(g);
    const bool restarting = g.restartInProgress != 0 || g.saveLoadInProgress != 0;
    // The sequence moves only when resets, unload and level loading are all finished. A waiting
    // restart or quit request also holds it back, so StageRequests can deal with that first. Until
    // then a restart with a started level takes the branch below, which keeps pause and UI
    // requests served.
    if (restarting && g.worldResetPending == 0 && g.restartRequested == 0 && g.quitToMenuRequested == 0 &&
        !WadStream_RestartRequested() && WantedLevelsReady())
        StageRestartSequence(g);
    else if (g.levelStarted != 0)
        StagePlayerRelease(g);
    StageRequests(g);
}

// The tick difference is taken in integers before the conversion, so large tick counts lose no
// precision. At 10,000,000 ticks per second, a difference of 25,000,000 gives 2,500 ms. The
// frequency is read once, on the first call.
float GameFlow_ElapsedMs(int64_t now, int64_t then) {
    static const double frequency = static_cast<double>(Timer_GetFrequency());
    return static_cast<float>(static_cast<double>(now - then) * 1000.0 / frequency);
}
