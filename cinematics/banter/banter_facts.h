// The facts the game gives banter rules: 24 global facts rebuilt every banter update, up to 40
// tracked creatures with 16 facts each, the world list (the global facts, then the remembered
// facts of the banter memory), the general list a trigger is resolved against, 50 fact sets of
// 64 values (valid for one update), the enemy-type sets and the last three fights. Main thread.
//
//   FactSet_ReleaseAll(); Banter_BuildGlobalFacts(dt); FactStore_Tick(dt);
//   Banter_BuildWorldFacts(); Banter_UpdateTrackedCreatures();
//   const criteria_resolution::FactList& general = Banter_GetGeneralFacts();
#pragma once

#include "cinematics/banter/banter_neighbours.h"
#include "framework/containers/fixed_dictionary.h"
#include "save/fact_list.h"

#include <cstdint>

constexpr uint32_t kFactSetCount = 50;
constexpr uint32_t kFactSetCapacity = 64;
constexpr uint32_t kFactSetNone = 0xFFFFFFFFu;

constexpr uint32_t kBanterGlobalFactCount = 24;
constexpr uint32_t kBanterWorldFactStorage = 431;
constexpr uint32_t kBanterWorldFactCapacity = 424;
constexpr int32_t kBanterTrackedCreatureCount = 40;
constexpr uint32_t kBanterCreatureFactCount = 16;
constexpr uint32_t kBanterEnemyTypeSlots = 33;
/// The distance fact without a companion.
constexpr float kBanterNoCompanionDistance = 6666666.0f;

struct FactSet {
    const int64_t* values;
    uint32_t count;
};

/// The first free set, emptied; kFactSetNone when all 50 are taken.
uint32_t FactSet_Take();
void FactSet_Release(uint32_t index);
void FactSet_ReleaseAll();
/// The set of an index; an index of no set (50 and above, kFactSetNone) answers the empty set.
FactSet FactSet_Get(uint32_t index);
/// Appends to a taken set; false when full or not a set.
bool FactSet_Append(uint32_t index, int64_t value);

using BanterKeySet = FixedDictionary<uint64_t>;
/// Takes a set and fills it with every key of the key set as a symbol.
uint32_t FactSet_FromKeySet(const BanterKeySet& keys);
/// Takes a set with the numbers of the creature's pickups, as integers.
uint32_t FactSet_CreaturePickups(uint64_t creature);
/// Takes a set with the name hash of every loaded level package, as symbols.
uint32_t FactSet_LoadedLevels();

/// The enemy-type sets: current enemies, this fight, the last three fights (last, older,
/// oldest), any fight and all fights.
enum eBanterEnemySet : uint8_t {
    kEnemiesCurrent,
    kEnemiesThisFight,
    kEnemiesLastFight,
    kEnemiesOlderFight,
    kEnemiesOldestFight,
    kEnemiesAnyFight,
    kEnemiesAllFights,
    kEnemySetCount
};
BanterKeySet& Banter_EnemySet(eBanterEnemySet which);

struct BanterTrackedCreature {
    uint64_t creature = 0;
    int32_t factSlot = -1;
    float distance = 0.0f;
    float lastCalloutTime = -10000.0f;
    float noticedTime = 0.0f;
    float spawnTime = 0.0f;
    uint64_t lastCalloutName = 0;
};

void Banter_BuildGlobalFacts(float dt);
void Banter_BuildWorldFacts();
criteria_resolution::BanterFactList& Banter_GlobalFacts();
criteria_resolution::BanterFactList& Banter_WorldFacts();
/// The world list, or, while a trigger is resolved, a working copy of it with the trigger's
/// own facts set into it (the world list stays as it was).
const criteria_resolution::FactList& Banter_GetGeneralFacts();

/// Adds a creature behind the last record; a zero handle is ignored, a 41st refused (logged once).
void Banter_TrackCreature(uint64_t creature);
/// Refreshes every record, drops the gone ones, sorts nearest first.
void Banter_UpdateTrackedCreatures();
void Banter_BuildCreatureFacts(BanterTrackedCreature* record, const BanterCreatureInfo& creature);
void Banter_RecordCallout(uint64_t creature, uint64_t callout);
/// The tracked creature's fact list, or null.
const criteria_resolution::BanterFactList* Banter_FindCreatureFacts(uint64_t creature);
BanterTrackedCreature* Banter_FirstTrackedCreature();
BanterTrackedCreature* Banter_NextTrackedCreature();
int32_t Banter_TrackedCreatureCount();
BanterTrackedCreature* Banter_TrackedCreatureAt(int32_t index);
void Banter_TakeCreatureFactList(BanterTrackedCreature* record);
void Banter_ReleaseCreatureFactList(BanterTrackedCreature* record);
int32_t Banter_CompareDistance(const BanterTrackedCreature& a, const BanterTrackedCreature& b);

/// Whether a creature (its record given) fights the hero or the companion now.
bool Banter_IsHostileToParty(uint64_t creature, const BanterCreatureInfo& info);
void Banter_UpdateCombatTimers(float dt);
void Banter_UpdateCurrentEnemies();
void Banter_EndFightSummary();
int32_t Banter_ActiveEnemyCount();
float Banter_LastEncounterCombatTime();

/// The symbol of "Above", "Below", "In Front", "Right", "Left" or "Behind" for an offset from
/// the hero seen with the main view's axes; `front180` is the forward half-space test.
uint64_t Banter_Direction(const BanterVec3& offset, const BanterVec3& viewX, const BanterVec3& viewZ,
                          bool* front180);

float Banter_RandomPercent();
bool StoryTime_Allowed();
void StoryTime_Block(bool allow);
void StoryTime_Reset();
int32_t StoryTime_Count();
void StoryTime_SetCount(int32_t count);

void Banter_RequestPickupUpgrade();
void Banter_RunPickupUpgrade();

/// Empty sets, lists, tables, timers (a new game; tests).
void BanterFacts_Reset();
