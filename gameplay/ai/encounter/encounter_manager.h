// The encounter manager: the game's table of encounters, the creatures in them, their waves,
// the characters asked to stream early and the memory of finished encounters that must not
// respawn yet. Nothing changes the tables but the records of the encounter message queue,
// executed on the game thread at the start of the update, and the direct calls of level
// streaming. The world (creatures, leash zones, the player, loading) is reached through
// EncounterWorld; a missing callback answers the neutral value.
//
//   EncounterSystem_Init();                          // start-up: makes the manager, installs the executor
//   EncounterManager_SetWorld(&world);
//   EncounterMessageQueue::ExecutePrevious();        // applies last frame's records
//   EncounterManager_Update(dt);                     // dead slots, timers, leash, LOD, prestream,
//   repopulation
#pragma once

#include "script/encounter/encounter_queue.h"
#include "script/encounter/encounter_records.h"

#include <cstddef>
#include <cstdint>

constexpr int32_t kEncounterCount = 32;
constexpr int32_t kEncounterSlotCount = 40;
constexpr int32_t kEncounterWaveElementCount = 32;
constexpr int32_t kRepopulationRecordCount = 32;
constexpr int32_t kPrestreamRequestCount = 64;
constexpr int32_t kRepopulationBlockBytes = 3072;
constexpr int32_t kRepopulationRecordBytes = 96;
constexpr uint8_t kPrestreamNone = 255;

// Slot flags the manager adds to the records' own.
constexpr uint8_t kEncounterMemberInCombat = 1u << 4;

// Level-of-detail values.
constexpr uint8_t kEncounterLodAI = 0x01;
constexpr uint8_t kEncounterLodAnimation = 0x07;
constexpr uint8_t kEncounterLodHidden = 0x87;

struct alignas(16) EncounterManager {
    EncounterRecord encounters[kEncounterCount];
    EncounterWave waveElements[kEncounterWaveElementCount];
    EncounterMember slots[kEncounterSlotCount];
    RepopulationRecord repopulation[kRepopulationRecordCount];
    alignas(16) EncounterDamageStateRecord prestream[kPrestreamRequestCount];
    int32_t deadSlotCount = 0;
    int32_t unleashedCount = 0;
    int32_t inCombatTotal = 0;
    float repopulationTime = 1800.0f;
};
static_assert(sizeof(EncounterManager) == 27472 && alignof(EncounterManager) == 16);
static_assert(sizeof(EncounterRecord) == 200 && sizeof(EncounterMember) == 72 &&
              sizeof(EncounterWave) == 24 && sizeof(RepopulationRecord) == 96 &&
              sizeof(EncounterDamageStateRecord) == 224);

/// What a creature id names, as far as encounters care.
struct EncounterCreatureInfo {
    bool alive = false;
    bool isAI = false;
    const char* name = nullptr; // null: "No Creature Found"
    float position[3] = {};
    int32_t locomotionState = 0; // 4: falling
    int32_t variantIndex = -1;
    uint64_t configHash = 0;
};

/// The world around the manager. Every callback may be null.
struct EncounterWorld {
    /// False when the id names no creature.
    bool (*resolveCreature)(uint64_t creature, EncounterCreatureInfo* out, void* user);
    /// A waypoint volume by name, or null.
    const void* (*findLeashZone)(const char* name, void* user);
    bool (*zoneContains)(const void* zone, const float point[3], void* user);
    const void* (*aiLeashZone)(uint64_t creature, void* user);
    void (*setAILeashZone)(uint64_t creature, const void* zone, void* user);
    /// "OnAIReleashed" (with the zone's name) or "OnAIUnleashed" (argument null).
    void (*callHook)(uint64_t creature, const char* hook, const char* argument, void* user);
    bool (*playerPosition)(float out[3], void* user);
    /// The attacker's controller is the player's controller.
    bool (*isPlayerController)(uint64_t creature, void* user);
    /// The attacker's object is the player's object.
    bool (*isPlayerObject)(uint64_t creature, void* user);
    /// The level's id (the pool id of its objects), -1 without one.
    int32_t (*levelId)(const void* level, void* user);
    bool (*levelUnloading)(const void* level, void* user);
    bool (*levelLoaded)(int32_t levelId, void* user);
    /// Any of the loader's eight pending-work counters above zero.
    bool (*loading)(void* user);
    /// No level-of-detail decisions now (no or excluded player, fast travel).
    bool (*lodSuspended)(void* user);
    void (*setFade)(uint64_t creature, float factor, void* user);
    /// Bits of lodFlags turned on and off for one AI creature.
    void (*applyLod)(uint64_t creature, uint8_t bitsOn, uint8_t bitsOff, void* user);
    /// Resolution of a prestream request: 1 resolved (config and part mask filled), 0 waiting,
    /// -1 failed.
    int32_t (*resolvePrestream)(EncounterDamageStateRecord* request, void* user);
    bool (*ownerActive)(const void* owner, void* user);
    void (*prestreamCharacter)(const EncounterDamageStateRecord& request, void* user);
    /// The end-of-encounter telemetry report (its gate is the telemetry set-up's).
    void (*reportFinished)(const EncounterRecord& record, void* user);
    void* user;
};

struct EncounterTotals {
    int64_t kills = 0;
    int64_t combatMovesA = 0;
    int64_t combatMovesB = 0;
    int64_t combatMovesC = 0;
    int64_t arrowHits = 0;
    double damageToPlayer = 0.0;
};

/// Start-up: makes the manager (once) and installs its executor on the message queue.
void EncounterSystem_Init();
/// Removes the executor and frees the manager.
void EncounterSystem_Shutdown();
/// Null before EncounterSystem_Init.
EncounterManager* EncounterManager_Get();
/// Back to the initialised state (tests, world reset).
void EncounterManager_Reset();
/// Null: every callback neutral. The world must outlive its installation.
void EncounterManager_SetWorld(const EncounterWorld* world);
const EncounterTotals& EncounterManager_Totals();
/// Random draws for the restart delay (RANMAR seeds).
void EncounterManager_SeedRandom(int32_t ij, int32_t kl);

/// The executor: applies one record (kinds 0..21; others ignored).
void EncounterManager_Execute(const EncounterMessage& message);
/// Steps 2-5 of the frame: dead slots, the encounters, prestream, repopulation.
void EncounterManager_Update(float dt);

// Queries; each answers its neutral value without a manager.
EncounterRecord* FindEncounter(const char* name);
EncounterMember* FindSlot(uint64_t creature);
const char* GetEncounterName(uint64_t creature);
const char* GetCreatureName(uint64_t creature);
int32_t GetEncounterLODLevel(uint64_t creature);
int32_t GetUnleashEncounterEnemyCount();
/// Null name: the total over the encounters active at the last update.
int32_t GetEnemiesInCombatCount(const char* name);
int32_t GetLeashAbuseCount(const char* name);
bool GetLeashZoneExitTriggered(const char* name);
bool IsPlayerInEncounterLeashZone(const char* name);
bool IsPlayerInAILeashZone(uint64_t creature);
constexpr float GetMaxLeashDistance() {
    return 5.0f;
}
constexpr int32_t GetGlobalMaxUnleashedAllowed() {
    return 4;
}
constexpr int32_t GetLeashAbuseThreshold() {
    return 3;
}
struct EncounterQueuedSpawn {
    bool found = false;
    uint64_t creature = 0;
    int32_t wave = -1;
    int32_t element = -1;
};
/// One queued spawn per call; the encounter's queued flag stays while more wait.
EncounterQueuedSpawn GetAIQueuedEncounterSpawn(const char* name);
bool IsInLoadingState();
const char* EncounterState_ToString(EncounterState state);
/// The most recently started encounter in state 1 or 2 ("" when none).
const char* GetActiveEncounterName();
bool IsAnyEncounterInCombat();
/// An encounter in state 2 whose current wave is the wave count it started with.
bool IsAnyEncounterInCombatOnLastWave();
bool IsLevelInEncounter(const void* level);
int32_t GetCreatureWave(uint64_t creature);
int32_t GetEncounterLevelId(const char* name);
EncounterWave* FindWaveElement(const char* name, int32_t wave);

// Leash, combat and level of detail.
/// Applied at once, not queued.
void ReleashUnleashedEncounterEnemies(const char* name);
/// True when a decision was taken.
bool UpdateEncounterLOD(EncounterRecord* record, float dt);
void SetEncounterLOD(EncounterRecord* record, uint8_t flags);

// Prestream requests and repopulation.
void RequestEncounterPrestream(const void* owner, const char* name, uint64_t configHash, uint64_t variantHash,
                               const float position[4]);
void ClaimPrestreamRequest(EncounterMember* slot, const EncounterCreatureInfo& creature);
void UpdatePrestreamRequests();
void ReleasePrestreamRequestsOfName(uint64_t nameHash);
void ReleasePrestreamRequestsOfLevel(const void* level);
/// levelId -1: no level (true).
bool CanSpawnRepopulationEncounter(int32_t levelId, const char* name);
/// Applies both queue buffers first, then writes 3,072 bytes, little-endian, field by field.
void SaveRepopulation(uint8_t (&out)[kRepopulationBlockBytes]);
/// Refuses (false, nothing changed) a block of another length or with a record out of range.
bool RestoreRepopulation(const uint8_t* data, size_t length);
/// A level unloads (kind 3), applied at once by level streaming.
void Encounter_OnLevelUnloading(const void* level);
