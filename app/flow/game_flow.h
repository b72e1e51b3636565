// The game flow: starts the first level after boot, applies a New Game+ carry-over, restarts
// from the last checkpoint, quits to the main menu, keeps the background mute and the play-time
// clock, and drains the flow requests of scripts and the UI. The streaming manager does the
// unloading and loading; the flow decides when, resets the game state around it and runs the
// fades and holds that hide it. Main thread, once a frame from the game systems' step.
//
//   GameFlow_State().restartRequested = 1; // a script's "GameRestart"
//   GameFlow_Update();                     // the next frame restarts
#pragma once

#include "core/text/guid.h"

#include <cstdint>

constexpr uint32_t kStartLevelNameSize = 48;
constexpr int32_t kAvailableMessageCount = 100;
constexpr int32_t kExtraCount = 99;
constexpr int32_t kPlayerHoldReasonCount = 7;
constexpr int32_t kScreenFlagCount = 10;
/// The restart hold gives up on the renderer after this long.
constexpr float kRestartHoldLimitMs = 25000.0f;
constexpr float kFadeInWaitMs = 500.0f;

// UI events the flow posts.
constexpr int32_t kUiEventLoading = 333;
constexpr int32_t kUiEventWorldReset1 = 331;
constexpr int32_t kUiEventWorldReset2 = 332;
constexpr int32_t kUiEventProfileApplied = 10097;

constexpr int32_t kGameOptionByteCount = 16;

struct GameFlowState {
    uint8_t quitToMenuRequested;
    uint8_t quitToMenuWithLevelRequested;
    uint8_t restartRequested;
    int32_t restartPrepared;
    uint8_t restartInProgress;  // also the new game's checkpoint-restart flag
    uint8_t saveLoadInProgress; // also the new game's streaming flag
    // Gameplay has started: the level scripts' per-frame work runs only while it is set. Set by a
    // new game and once a start level is up; a quit to the menu clears it.
    uint8_t gameStarted;
    uint8_t worldResetPending;
    int32_t restartStep;
    uint8_t restartHoldStarted;
    uint32_t restartHoldFrame;
    int64_t restartHoldTime;
    int64_t fadeInWaitTime;
    uint8_t fadeOutPending;
    uint8_t fadeLayer2Pending; // the second fade layer faded out; its fade-in is next
    uint8_t playerHeldForRestart;
    uint8_t newGameInitDone;
    uint8_t profileApplied;
    uint8_t startLevelRequested;
    uint8_t levelStarted;
    uint32_t levelStartedFrame; // the frame in which the start level last came up
    uint8_t loadingScreenShown;
    uint8_t loadingScreenUp; // the loading screen was last turned on
    uint8_t newGamePlusPending;
    uint8_t newGamePlusActive;
    int32_t newGamePlusSlot;
    char startLevelName[kStartLevelNameSize];
    char nextStartLevelName[kStartLevelNameSize];
    uint8_t nextStartLevelSet;
    int32_t gameProgress;
    uint8_t progressResetPending;
    uint8_t restartMarked;
    uint8_t firstStartOfRun;
    int32_t availableMessages[kAvailableMessageCount];
    int32_t availableMessageCount;
    int32_t extras[kExtraCount];
    uint8_t muteInBackground;
    uint8_t pauseOnFocusLoss;
    uint8_t backgroundMuted;
    float idleSeconds;
    // Menus and flags the scripts read and write
    uint8_t inPauseMenu;
    uint8_t inPowerUpMenu;
    uint32_t pauseMenuFrames;
    uint8_t inScreen[kScreenFlagCount];
    uint8_t achievementsActive;
    uint8_t flowTextRequest; // the Lua API's one-frame text request
    // The player hold: seven reasons and their summary
    uint8_t holdReasons[kPlayerHoldReasonCount];
    uint8_t holdAny;
    int32_t pendingSpawnPoint; // -1 none
    int32_t pendingSpawnLevel; // the package id of the level holding it
    // The characters' wetness: the object whose wetness feeds the first parameter set (all zero:
    // none), and the switch that lets only that object's wetness nodes update.
    Guid wetnessReferenceId;
    uint8_t wetnessSwitch;
    // The game option bytes the urn options switch (the player copies its enable bits into
    // them) and the byte that freezes them.
    uint8_t gameOptions[kGameOptionByteCount];
    uint8_t optionsFrozen;
};

GameFlowState& GameFlow_State();
/// Copies the restart and save-load flags into the creatures' restore flags, which ask a saved
/// state read while either is set to place its creature where it was saved. Every writer of the
/// two flags calls it.
void GameFlow_PublishRestoreFlags();
/// New Game Plus: either of the flow's two flags (the pending and the active run) is set; the one
/// query of the pickups, the economy and the loot.
bool GameFlow_IsNewGamePlus();
/// A save's load is pending: from the save game's mark until the restart that loads it is done
/// or a quit drops it.
bool GameFlow_LoadPending();
/// The initial state: nothing requested, start level "Zez100_Uzazi", first start of the run.
void GameFlow_Reset();
/// The wetness reference object's GUID and the wetness switch (no script reaches them yet).
void GameFlow_SetWetnessReference(const Guid& id);
void GameFlow_SetWetnessSwitch(bool on);
/// Hands the streaming manager the flow's answers it asks for (app/streaming/stream_flow.h): the
/// restart and save-load flags, the UI's held events, the pause re-applied after a level is
/// parked. The gameplay start-up links them before streaming starts.
void GameFlow_LinkStreaming();
/// The start level (a name that does not fit is refused, logged; false).
bool GameFlow_SetStartLevel(const char* name);

/// Asks the next update to quit to the main menu and start `name` there (a name that does not
/// fit a level record is refused, logged; false).
bool GameFlow_RequestQuitWithLevel(const char* name);
void GameFlow_QuitToMainMenu();
void GameFlow_RestartFromCheckpoint();
void GameFlow_RestartIfNotPrepared();
/// "PrepareToRestart": restarts now and marks it, so the next restart request only clears it.
void GameFlow_PrepareToRestart();
void GameFlow_ResetSession();
void GameFlow_ResetWorld();
void GameFlow_Update();
float GameFlow_ElapsedMs(int64_t now, int64_t then);

/// The update's first stage: the sound parameters go to 0 while the window is inactive (unless
/// the pause on focus loss holds the sound instead) and back to their values when it is active.
void GameFlow_UpdateBackgroundMute(bool windowActive);
/// A player-hold reason (0-6) set or cleared, the summary recomputed.
void GameFlow_SetHoldReason(int32_t reason, bool on);
/// The frame's input, pause and UI-ring step once a level started.
void GameFlow_UiFrameStep();

/// The stage names of GameFlow_Update, in order; tests read the trace list "gameflow".
constexpr const char* kGameFlowTraceList = "gameflow";
