// The telemetry event catalogue: every event the game raises, with its sampling scale and
// fields, and the helpers several share (game state, milestones, the position gate with its
// package tracking, the options table of SettingsChanged). Each raiser draws its scale first
// and builds nothing when the draw fails. Game facts owned by other modules arrive through
// TelemetryGameHooks; a null hook gives the neutral value.
#pragma once

#include "platform/telemetry/telemetry.h"

#include <cstdint>

class SysInfoContainer;

/// What the events read of the game (main thread). Null members answer the neutral value.
struct TelemetryGameHooks {
    uint64_t (*completedCineNumber)();
    uint64_t (*timePlayed)(); // seconds
    int32_t (*difficulty)();  // 0 Easy, 1 Normal, 2 Hard, 3 Impossible
    bool (*newGamePlus)();
    const char* (*currentMainQuest)(); // null: none
    /// The wallet's fields (one int per resource of its telemetry list).
    void (*addWallet)(TelemetryEvent& event);
    /// The hero's equipment milestones (nothing without a hero).
    void (*addMilestones)(TelemetryEvent& event);
    /// The companion's position; false without a companion.
    bool (*companionPosition)(float out[3]);
};
void Telemetry_SetGameHooks(const TelemetryGameHooks* hooks);

/// The facts of the four profile events, given by the program before the set-up.
struct TelemetryProfileFacts {
    const char* titleId;   // the boot options' platform title id
    const char* titleName; // the program's product name (or its failure text)
    int32_t changelist;
    int32_t changelistModule;
    int32_t outputWidth, outputHeight, renderWidth, renderHeight;
    bool hdrCapable;
    const char* adapterDescription; // null: none readable
    int64_t dedicatedVramMb;
    const SysInfoContainer* systemInfo; // null: none
    const char* languageCode;
};
void Telemetry_SetProfileFacts(const TelemetryProfileFacts& facts);
/// BootStart, NetworkProfile, HardwareProfile and UserProfile, all forced. Under the lock.
void Telemetry_SendProfiles();

/// "CompletedCineNumber", "TimeSinceGameStart", "Difficulty", "NewGamePlus", the milestones,
/// "CurrentMainQuest", the wallet.
void Telemetry_AddGameState(TelemetryEvent& event, bool withWallet, bool withMilestones);

// Game flow.
/// The counter reading a first GameStart is timed from.
void Telemetry_MarkProgramStart(int64_t now);
void Telemetry_GameStart(int64_t now, uint64_t frequency);
/// `exit` true: "exit", false: "restarted". Nothing unless a GameStart is owed its end.
void Telemetry_GameEnd(bool exit);
bool Telemetry_GameStarted();
void Telemetry_NewGamePlusBegan();
void Telemetry_NewGamePlusUnlocked();

// Play.
/// The package name without a leading "WAD_" or "wad_".
const char* Telemetry_StripWadPrefix(const char* name);
/// The position sampler's state; the first call always samples.
struct PositionGate {
    float minDistance = 4.0f;
    float last[4] = {3.402823466e38f, 3.402823466e38f, 3.402823466e38f, 0.0f};
    int64_t lastCounter = 0;
};
PositionGate& Telemetry_PositionGate();
/// Passes when the position is at least the minimum distance from the last sample; gives the
/// previous position and the seconds since (0 for the first) and takes the new one.
bool PositionGate_ShouldSample(PositionGate* gate, const float position[3], int64_t now, uint64_t frequency,
                               float previous[3], float* seconds);
/// `gameState`: "Boating", "Combat" or "Default".
void Telemetry_PlayerPosition(const float position[3], const char* package, const char* gameState,
                              int64_t now, uint64_t frequency);
void Telemetry_PlayerDeath(const char* package, const char* hitType, const char* killerName,
                           uint64_t killerMoveHash, const char* encounter, int32_t wave, int32_t hitFlags,
                           int32_t lastHitFrame, int32_t deathFrame);
/// kind 1 "ResourceSpent", 2 "ResourceRemoved", above 3 "NoMessage"; 0, 3 and the source
/// "NO_TELEMETRY" raise nothing.
void Telemetry_ResourceChanged(int32_t kind, const char* resourceType, int32_t amount, int32_t balance,
                               const char* source, const char* acquiredType, const char* method);
/// States 1, 8 and 9 are not summarised.
void Telemetry_EncounterSummary(const char* name, int32_t state, float timeActive, float timeInCombat,
                                int32_t enemiesKilled);
const char* Telemetry_EncounterStateText(int32_t state);
void Telemetry_PickupActivated(const char* creature, const char* pickup, const char* slot, int32_t stage);
void Telemetry_BoatEntered(bool fromBeach);
void Telemetry_BoatExited(bool onBeach, float secondsInBoat);
/// States 1 "Started", 4 "Completed", 5 "Failed"; others and nameless quests raise nothing.
void Telemetry_QuestProgressed(const char* name, bool mainQuest, int32_t state);
void Telemetry_CinematicViewed(const char* name);
void Telemetry_TripleChestBreakableBroken(int32_t number);
/// "ChestOpened", "TripleChestOpened": the name alone.
void Telemetry_RaiseNamed(const char* name);
void Telemetry_RestartFromCheckpoint(bool loadedIntoSaveSlot);
/// Sums the load screen's frame time; raises once when it first exceeds the threshold.
void Telemetry_SkipLoadingFrame(bool screenUp, float frameSeconds, const char* cinematic);
float Telemetry_GetSkipLoadingThreshold();
/// A draw at the "InfiniteSkipLoading" rate (whether telemetry records or not).
bool Telemetry_SampleSkipLoading();
/// "InfiniteSkipLoading" with the cinematic's name and sequence time and the game state; its
/// fields go in only while telemetry records (nothing is sent otherwise).
void Telemetry_InfiniteSkipLoading(const char* cinematic, float sequenceSeconds);

// The options table of SettingsChanged.
constexpr int32_t kTelemetrySettingsRows = 75;
const char* TelemetrySettings_Name(int32_t row);
void TelemetrySettings_SetInt(int32_t row, int32_t value);
void TelemetrySettings_SetText(int32_t row, const char* text);
void TelemetrySettings_StoreInt(int32_t row, int32_t value);
void TelemetrySettings_StoreText(int32_t row, const char* text);
bool TelemetrySettings_Changed();
int32_t TelemetrySettings_Int(int32_t row);
/// The row's value text ("" when it has none).
const char* TelemetrySettings_Text(int32_t row);
/// The table from the user's settings (Settings_Snapshot): `markChanges` 0 stores (the
/// baseline), non-zero compares and marks.
void Options_RecordTelemetryBaseline(int32_t markChanges);
/// At unpause: when the table changed and the draw passes, raises SettingsChanged and clears
/// the flag (a failed draw keeps it for the next unpause).
void Telemetry_SettingsChanged();

/// Forgets the catalogue's state (game start, gate, table, skip clock). Shutdown and tests.
void TelemetryEvents_Reset();
