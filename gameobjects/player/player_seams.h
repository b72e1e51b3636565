// What the player controller asks of subsystems that are not built yet, or whose state lives in
// the game flow: the camera server's active camera target and reset word (Camera), the game
// flow's clocks and play state, the hero set-up row, the gameplay tuning and the game option
// bytes (Application), the lock-on marker, current-target display, target painting, HUD feed,
// enemy marks, off-screen indicators and threat direction (the player's own later steps and
// Weapons), the skip prompt's sequence flags and the cinematics' skip load (Dialogue and
// cinematics), the telemetry (Platform) and the UI marker element's prompt entry (User
// interface); the app installs the answers of those that exist. Each stand-in does nothing and
// answers the neutral value written beside it; the rows of app/seams.h list them. Tests install
// recording doubles with PlayerSeams_Install. Main thread.
#pragma once

#include <cstdint>

class goPlayer;
class goSoldier;

/// The game flow's view of one frame as the player reads it.
struct PlayerFrameClock {
    float frameStep = 1.0f / 30.0f; // the fixed frame length
    float groupStep = 1.0f / 30.0f; // time group 0's game step (0 while paused)
    float realStep = 1.0f / 30.0f;  // the real, smoothed, unscaled frame time
    bool inPlay = false;            // the game is in play
    bool pausedInMenu = false;
    uint32_t playSeconds = 0; // whole seconds of play
};

/// The hero set-up row's values the player reads (absent: no row).
struct PlayerHeroSetup {
    float promptDelay = 0.0f; // the float at row byte 52
    const void* damageSourceConfig = nullptr;
    const char* name = nullptr;
    const char* creatureType = nullptr; // "CRT_" + it names the creature type
    const char* rigVariant = nullptr;   // a skeleton variation name, or none
    int8_t variation = 0;               // above 0: the creature's variation
};

/// The gameplay tuning's player values.
struct PlayerTuning {
    float maxStickStep = 0.1f;
    float forwardProbeLength = 1.0f; // the grab move's forward ray
    /// The urn options' factors: damage taken while game option 3 is on, the stun scale while
    /// option 8 is.
    float damageTakenOptionFactor = 1.0f;
    float stunOptionFactor = 1.0f;
};

struct PlayerSeamHooks {
    /// Camera: the camera server exists and the creature has an active camera target. False
    /// (no camera server): the update returns at once.
    bool (*hasActiveCameraTarget)(goSoldier* creature);
    /// Camera: 2 written into the camera server's reset word.
    void (*writeCameraReset)(int32_t value);
    PlayerFrameClock (*clock)();
    /// False: no hero set-up row.
    bool (*heroSetup)(PlayerHeroSetup* out);
    PlayerTuning (*tuning)();
    /// The game option bytes: null (no block; nothing is copied); options locked.
    uint8_t* (*gameOptions)();
    bool (*optionsLocked)();
    /// The script-visible mask of acquired urns.
    uint32_t (*urnsAcquired)();
    /// The later steps of the update (lock marker, current-target display, target painting,
    /// HUD, enemy marks and target marks, off-screen indicators and threat direction).
    void (*laterStep)(goPlayer* player, int32_t step);
    /// A cinematic mode is active.
    bool (*cinematicActive)();
    /// Telemetry is on and its sampling window open; a position sample sent.
    bool (*telemetrySampling)();
    void (*positionSample)(goSoldier* creature);
    // The skip prompt.
    bool (*skipAllowed)();       // New Game+ or a Lua request allows skipping
    bool (*sequenceSkippable)(); // the running sequence can be skipped
    bool (*photoModeBlocks)();   // photo mode active or a transition pending
    bool (*skipLoading)();       // a skip is loading (cinematics)
    bool (*keyboardAndMouse)();  // the active pad is the keyboard and mouse
    /// The prompt entry added (style 6) and removed; an animation played on it.
    void (*skipPromptAdd)(goSoldier* creature);
    void (*skipPromptRemove)(goSoldier* creature);
    void (*skipPromptPlay)(goSoldier* creature, const char* animation, float a, float b, float c, float d);
    /// The level hook "OnSequenceSkipped".
    void (*sequenceSkipped)();
    /// The skip-load telemetry: its threshold and whether a sample at its rate is drawn; the
    /// "InfiniteSkipLoading" event sent.
    float (*skipLoadThreshold)();
    bool (*skipLoadSample)();
    void (*skipLoadEvent)();
    /// Movement: an interaction move could start now (every running move a navigation move,
    /// a use-allowing primary move, or a move chosen on the navigation event); true without
    /// the movement code.
    bool (*interactionAccepted)(goSoldier* creature);
    /// The creature's primary move has move data whose flag bit 0 is clear (a start from rest
    /// passes the stick history at once); false without a move system.
    bool (*primaryMoveStartsAtOnce)(goSoldier* creature);
    /// User interface: a behaviour event with four argument words (BhvrBroadcastEvent).
    void (*uiEvent)(int32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
    /// Procedural animation: whether one of the creature's three balance records is engaged;
    /// the balance inputs and flag set (inputs null: the flag cleared).
    bool (*balanceEngaged)(goSoldier* creature);
    void (*setBalance)(goSoldier* creature, const float* inputs);
    /// Creatures: the controlled-creature handle's creature, when it resolves (null: none).
    goSoldier* (*controlledCreature)();
    /// Movement: the creature is in a synchronised move (flag bit 0 or partners); false.
    bool (*inSyncMove)(goSoldier* creature);
    // Urns (the game state's urnsAcquired, the profile, the store's achievements).
    void (*setUrnsAcquired)(uint32_t mask);
    bool (*allUrnsAchievementOn)();
    /// False when the store's achievement interface is not up (nothing unlocked).
    bool (*unlockAchievement)(const char* name);
    void (*profileChanged)();
    /// The checkpoint save's life byte set (Save games).
    void (*setCheckpointLifeByte)();
};

/// Every hook (null: all of them gone).
void PlayerSeams_Install(const PlayerSeamHooks* hooks);
const PlayerSeamHooks& PlayerSeams_Installed();

// The forwarders the player code calls (each the neutral value without its hook).
bool PlayerSeam_HasActiveCameraTarget(goSoldier* creature);
void PlayerSeam_WriteCameraReset(int32_t value);
PlayerFrameClock PlayerSeam_Clock();
bool PlayerSeam_HeroSetup(PlayerHeroSetup* out);
/// The current hero set-up row (false: none).
inline bool HeroSetup_GetCurrent(PlayerHeroSetup* out) {
    return PlayerSeam_HeroSetup(out);
}
PlayerTuning PlayerSeam_Tuning();
uint8_t* PlayerSeam_GameOptions();
bool PlayerSeam_OptionsLocked();
uint32_t PlayerSeam_UrnsAcquired();
void PlayerSeam_LaterStep(goPlayer* player, int32_t step);
bool PlayerSeam_CinematicActive();
bool PlayerSeam_TelemetrySampling();
void PlayerSeam_PositionSample(goSoldier* creature);
bool PlayerSeam_SkipAllowed();
bool PlayerSeam_SequenceSkippable();
bool PlayerSeam_PhotoModeBlocks();
bool PlayerSeam_SkipLoading();
bool PlayerSeam_KeyboardAndMouse();
void PlayerSeam_SkipPromptAdd(goSoldier* creature);
void PlayerSeam_SkipPromptRemove(goSoldier* creature);
void PlayerSeam_SkipPromptPlay(goSoldier* creature, const char* animation, float a, float b, float c,
                               float d);
void PlayerSeam_SequenceSkipped();
float PlayerSeam_SkipLoadThreshold();
bool PlayerSeam_SkipLoadSample();
void PlayerSeam_SkipLoadEvent();
bool PlayerSeam_InteractionAccepted(goSoldier* creature);
bool PlayerSeam_PrimaryMoveStartsAtOnce(goSoldier* creature);
void PlayerSeam_UiEvent(int32_t id, uint32_t a, uint32_t b, uint32_t c, uint32_t d);
bool PlayerSeam_BalanceEngaged(goSoldier* creature);
void PlayerSeam_SetBalance(goSoldier* creature, const float* inputs);
goSoldier* PlayerSeam_ControlledCreature();
bool PlayerSeam_InSyncMove(goSoldier* creature);
void PlayerSeam_SetUrnsAcquired(uint32_t mask);
bool PlayerSeam_AllUrnsAchievementOn();
bool PlayerSeam_UnlockAchievement(const char* name);
void PlayerSeam_ProfileChanged();
void PlayerSeam_SetCheckpointLifeByte();

/// The later steps of the update, by their step number.
enum ePlayerLaterStep : int32_t {
    kPlayerStepTargetPaint = 6,
    kPlayerStepLockMarker = 8,
    kPlayerStepCurrentTarget = 9,
    kPlayerStepHud = 12,
    kPlayerStepIndicators = 16,
};
