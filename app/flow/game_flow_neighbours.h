// What the game flow, the pause manager, the UI request ring and the script-visible game
// variables ask of subsystems that are not built yet (player, camera, UI, sound, cinematics,
// save games, vehicles). Each call is a named stand-in: it counts its row of app/seams.h, does
// nothing and answers the neutral value stated; the telemetry calls and the fades are real.
// Tests install recording doubles with GameFlowNeighbours_Install (a null member keeps the
// neutral answer). Main thread.
#pragma once

#include "app/seams.h"
#include "core/math/mat44.h"

#include <cstddef>
#include <cstdint>

/// The calls that do something elsewhere and answer nothing; `argument` is the call's one
/// number where it has one (an event number, a sound command, a hold reason), else 0.
enum class eFlowCall : uint8_t {
    kCrashLogQuit,          // "Quitting to main menu"
    kCrashLogRestart,       // "Restarting from checkpoint"
    kScreenFadeFull,        // Fade_SetFull: a held fade-out to (0, 0, 0), alpha 1
    kUiEvent,               // BhvrBroadcastEvent; argument: the event
    kUiLoading,             // UI_PostLoading (333); argument: 1 on, 0 off
    kEngineEvent,           // evtServer::SendEvent; argument: the event
    kSoundCommand,          // the sound command ring; argument: the command 1-6
    kSoundParameter,        // a global sound parameter queued; argument: the kind
    kSoundFlushEmitters,    // the UI, global and pending emitters' events processed
    kSoundMusicRepost,      // the current music event posted again
    kSoundMusicStop,        // the music emitter stopped and the remembered music event forgotten
    kLuaDeactivateContexts, // LuaServer_DeactivateContexts
    kLuaActivateContexts,   // LuaServer_ActivateContexts
    kLuaPlayerHook,         // "OnNGPDataLoaded" of the player's and the companion's scripts
    kPlayerInvulnerable,    // goPlayer::SetInvulnerable; argument: reason, negative to clear
    kPlayerMoveToSpawn,     // goPlayer::MoveToSpawnPoint; argument: the spawn point
    kPlayerRespawn,         // goPlayer::OnRespawn
    kPlayerResetMove,       // goPlayer::ResetMove
    kPlayerRecreate,        // listeners told (9), Player_Despawn, GPU slot free lists, Player_Spawn
    kPlayerControllerReset, // the controller's override pointer cleared
    kCameraStart,           // CameraSystem_StartGameCamera
    kCameraViewRequest,     // the camera system's view request (and ready mark in state 3)
    kCameraReset,           // CameraSystem_EndTransition, view not ready, state 0
    kCameraRunningToOne,    // a running camera-system state put back to 1
    kMarkerClearBit0,       // the player spawn object's marker loses bit 0
    kFadeOut,               // Fade_BeginFadeOut (0, 0, 0), 0 s
    kFadeIn,                // Fade_BeginFadeIn (1.0, 1.0)
    kFadeLayer2Out,         // the second layer: MasterFade_BeginFadeOut (0, 0, 0), 0 s
    kFadeLayer2In,          // MasterFade_BeginFadeIn (2.0, 1.5)
    kHudVisible,            // UiState's HUD-visible flag; argument 1 set, 0 clear
    kQuestReturnHome,       // Quest_CheckReturnHome
    kTelemetryGameStart,    // Telemetry_GameStart
    kTelemetryGameEnd,      // Telemetry_GameEnd; argument: 1 "exit", 0 "restarted"
    kTelemetryNewGamePlus,  // "NewGamePlusBegan"
    kNewGamePlusApply,      // SaveData_ReadAt of the two blocks, SaveGame_ApplyBuffer
    kProfileLoad,           // Profile_Load (the user profile, else the default one)
    kProfileApply,          // Inventory_ApplyLoadout, Inventory_AutoUpgradePickups
    kSaveStateStart,        // save progress index 1
    kSaveStateSettle,       // pending save request and bookkeeping cleared, state 3
    kSaveStateEndLoad,      // save-in-progress cleared, slot -1
    kSaveQuitReset,         // SaveData_ClearPendingRequest, restart permission 0
    kBanterFactsClear,      // BanterFactCounter
    kSessionResets,         // locomotion/path controllers, combat status, trails, loot roll
    kSessionWorldResets,    // UI messages (event 338), UI display flag and timer
    kSessionEnvironment,    // photo-mode settings re-read (environment events keep no flags)
    kWorldResets,           // creatures, banter, inventory, map, wallet, beams, spawn queue, tables
    kRenderWarmUp,          // render warm-up state; argument 2 set, 0 clear
    kVideoPause,            // BinkPause; argument 1 pause, 0 resume
    kUiShowMessage,         // UI_ShowMessage from the request ring; argument: the message
    kUiOpenMenu,            // UI_ShowMenu from the request ring; argument: the menu
    kSoundRtpc,             // SetRTPCValue by a parameter's name
    kDifficultySet,         // Difficulty_Set; argument: the difficulty
    kVoiceLanguage,         // VoiceLanguage_SetFolder; argument: the language id
    kPlayerSetHealth,       // goSoldier::SetHealth
    kPlayerApplySettings,   // goPlayer::UpdateOptionsFromSettings
    kProfileChanged,        // Profile_MarkChanged
    kCount
};
const char* FlowCall_Name(eFlowCall call);

/// One entry of the sound integration's game-parameter table.
struct SoundParameterEntry {
    uint8_t kind; // 0 music, 1 speech, 2 effects, 3-5 others
    float value;
    const char* name; // the sound engine's parameter name (null: none)
    uint32_t engineId;
};
struct SoundParameterTable {
    SoundParameterEntry* entries;
    int32_t count;
    bool muted; // the parameter mute flag of the background mute
};

/// What the script variables read of the player and the vehicle it drives.
struct FlowPlayerVariables {
    uint8_t* weaponSwitchLock;
    uint8_t* lightShadows;
    float* health;
    float maxHealth;       // evaluated from its health attribute record; 0 without one
    int32_t levelScriptId; // of the level holding the player's object; -1 when none
    uint16_t* urnsEnabled;
    bool hasVehicle; // a controlled vehicle through the player's mount handle
    float vehicleHealth, vehicleMaxHealth, vehicleSpeed;
    int32_t vehicleType; // 1 boat
    bool vehicleBoosting;
};

struct GameFlowNeighbourHooks {
    void (*note)(eFlowCall call, int32_t argument);
    bool (*playerExists)();
    bool (*profileLoaded)();
    bool (*cinematicPlaying)();
    bool (*checkpointAvailable)(); // save data present and a checkpoint of non-zero length
    bool (*saveDataPresent)();
    int32_t (*saveState)();
    bool (*inMainMenu)();
    bool (*cameraViewReady)();
    int32_t (*cameraState)();
    bool (*rendererReady)();
    bool (*lodListsEmpty)();
    float (*screenFadeAmount)();
    float (*fadeAlpha)();
    bool (*luaServerLocked)();
    bool (*telemetryOn)();
    bool (*uiEventsSuppressed)();
    bool (*playerMatrix)(Mat44* out);
    /// The companion's level-script spawn object: false without one; `enabled` its "Enabled".
    bool (*companionSpawn)(Mat44* out, bool* enabled);
    bool (*playerSpawnObjectExists)();
    int32_t (*uiShownMessage)(int32_t which); // 0 or 1; -1 none
    int32_t (*uiCurrentMenu)();
    int32_t (*uiCurrentSpecial)();
    bool (*uiAcceptsRequests)();
    bool (*photoModeActive)();
    bool (*videoPaused)();
    SoundParameterTable* (*soundParameters)();
    bool (*playerVariables)(FlowPlayerVariables* out);
    /// The localised text of a text id (null: none).
    const char* (*lookupText)(int32_t id);
    /// A block of the "Text" heap (null: none).
    char* (*textAlloc)(size_t bytes);
    int32_t (*difficulty)();
    int32_t (*restartPermission)();
    /// The UI's message line or tutorial line (0-7; null: none).
    const char* (*uiLine)(bool tutorial, int32_t index);
    /// The 27 statistics (null: none); the map's progress bar.
    const int32_t* (*statistics)();
    int32_t (*progressBar)();
    /// A global sound parameter queued (the background mute) or sent by name.
    void (*soundParameter)(const SoundParameterEntry& entry, float value);
};

void GameFlowNeighbours_Install(const GameFlowNeighbourHooks* hooks);

void FlowNeighbour_Note(eFlowCall call, int32_t argument = 0);
/// A UI event with its first argument word (noted as kUiEvent with the id).
void FlowNeighbour_PostUiEvent(int32_t id, uint64_t w1);

/// The player: its package is loaded (the player is made from it).
bool FlowNeighbour_PlayerExists();
/// The profile was loaded (Profile_IsLoaded).
bool FlowNeighbour_ProfileLoaded();
bool FlowNeighbour_CinematicPlaying();
/// The save game answers these three (tests may install hooks instead).
bool FlowNeighbour_CheckpointAvailable();
bool FlowNeighbour_SaveDataPresent();
int32_t FlowNeighbour_SaveState();
bool FlowNeighbour_InMainMenu();
/// No camera view to wait for: true. Camera-system state: 0.
bool FlowNeighbour_CameraViewReady();
int32_t FlowNeighbour_CameraState();
/// The renderer is ready and the LOD manager's pending lists are empty: true.
bool FlowNeighbour_RendererReady();
bool FlowNeighbour_LodListsEmpty();
/// The larger output alpha of the two fades (the game module's).
float FlowNeighbour_ScreenFadeAmount();
float FlowNeighbour_FadeAlpha();
bool FlowNeighbour_LuaServerLocked();
bool FlowNeighbour_TelemetryOn();
bool FlowNeighbour_UiEventsSuppressed();
bool FlowNeighbour_PlayerMatrix(Mat44* out);
bool FlowNeighbour_CompanionSpawn(Mat44* out, bool* enabled);
/// The "Player" entity exists.
bool FlowNeighbour_PlayerSpawnObjectExists();
/// goSoldier::SetHealth of the player's creature (noted as kPlayerSetHealth); nothing without one.
void FlowNeighbour_SetPlayerHealth(float value);
/// The UI's message (0) or tutorial (1), its menu and its extra request (0: none); it accepts
/// requests while the Lua UI layer does not hold the input.
int32_t FlowNeighbour_UiShownMessage(int32_t which);
int32_t FlowNeighbour_UiCurrentMenu();
int32_t FlowNeighbour_UiCurrentSpecial();
bool FlowNeighbour_UiAcceptsRequests();
bool FlowNeighbour_PhotoModeActive();
bool FlowNeighbour_VideoPaused();
/// The sound integration's parameter table: one entry a bus (kind = the bus, value = its stored
/// volume, name = its game parameter, muted = the buses' mute). A value the flow wrote into the
/// table since the last call is stored first (as SetGameRtpc does, sent unless muted).
SoundParameterTable* FlowNeighbour_SoundParameters();
/// The background mute: the sound integration's MuteBuses / RestoreBuses, true. With a table of
/// the hooks: false, and the flow sends the table's parameters itself.
bool FlowNeighbour_SoundMute(bool mute);
/// No player: false.
bool FlowNeighbour_PlayerVariables(FlowPlayerVariables* out);
const char* FlowNeighbour_LookupText(int32_t id);
char* FlowNeighbour_TextAlloc(size_t bytes);
int32_t FlowNeighbour_Difficulty();
int32_t FlowNeighbour_RestartPermission();
const char* FlowNeighbour_UiLine(bool tutorial, int32_t index);
const int32_t* FlowNeighbour_Statistics();
int32_t FlowNeighbour_ProgressBar();
/// SetGameRtpc of the entry's bus (none for a kind past the six buses).
void FlowNeighbour_SoundParameter(const SoundParameterEntry& entry, float value);
