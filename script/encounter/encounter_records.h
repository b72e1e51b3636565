// The encounter manager's vocabulary: the encounter states and categories with their texts, and
// the records of its five tables (encounters, members, waves, repopulation memories, damage
// states) with the operations the manager rests on. The manager owns the tables and decides
// which record a report takes; these operations only fill the record they are given. Main
// thread.
//
//   EncounterRecord record;                          // reset: free
//   record.Start("Camp_01", 1, level, EncounterState::Active_OutOfCombat, false);
//   telemetry.Add("EncounterCompletionType", StringFromEncounterState(record.state));
#pragma once

#include <cstdint>

enum class EncounterState : int8_t {
    Uninitialized = 0,
    Active_OutOfCombat = 1,
    Active_InCombat = 2,
    Paused = 3,
    Finished_Successfully = 4,
    Finished_FromUnloading = 5,
    Finished_PlayerKilledByOtherEncounter = 6,
    Finished_KilledPlayer = 7,
    Finished_Reported = 8,
    Finished_ForceEnded = 9,
};

enum class EncounterCategory : uint8_t { PlayerDefense = 1 };

/// Never null. States 1 and 9 (and values outside 0..9) have no text of their own and share the
/// "not defined" message; the summary texts depend on that, so it stays.
const char* StringFromEncounterState(EncounterState state);
/// "PlayerDefense" for 1, "InvalidCategory" for every other value.
const char* StringFromEncounterCategory(uint8_t category);

constexpr int32_t kEncounterRecordNameBytes = 64;
constexpr int32_t kEncounterMemberNameBytes = 40;

// Flag bits of an encounter record; bits 5-7 belong to no operation here and are kept.
constexpr uint8_t kEncounterInUse = 1u << 0;
constexpr uint8_t kEncounterLeashZoneExitTriggered = 1u << 1;
constexpr uint8_t kEncounterPlayerInLeashZone = 1u << 2;
constexpr uint8_t kEncounterHasQueuedSpawn = 1u << 3;
constexpr uint8_t kEncounterRepopulation = 1u << 4;

struct EncounterRecord {
    EncounterRecord();
    /// A running encounter: counters zeroed, the raw high-resolution start count, the name cut
    /// to 63 characters while its hash covers the whole name.
    void Start(const char* name, uint8_t category, void* owner, EncounterState state, bool repopulation);
    /// Back to the free state: the "all bits set" counters, "Uninitialized".
    void Reset();

    int64_t startTime;
    void* owner;
    uint64_t nameHash;
    float timeActive;
    float timeInCombat;
    float damageTotal;
    float lodTimer;
    float lodRange[3];
    int16_t currentWave;
    uint16_t combatMoveCount3;
    uint16_t arrowHitCount;
    uint16_t combatMoveCount1;
    uint16_t combatMoveCount2;
    char name[kEncounterRecordNameBytes];
    char leashZoneName[kEncounterRecordNameBytes];
    uint8_t category;
    uint8_t memberCount;
    uint8_t enemiesKilled;
    uint8_t leashAbuseCount;
    uint8_t unleashedCount;
    uint8_t inCombatCount;
    uint8_t lodLevel;
    EncounterState state;
    uint8_t flags;
};

// Flag bits of a member; bits 6 and 7 are kept.
constexpr uint8_t kEncounterMemberInUse = 1u << 0;
constexpr uint8_t kEncounterMemberDead = 1u << 1;
constexpr uint8_t kEncounterMemberUnleashed = 1u << 2;
constexpr uint8_t kEncounterMemberNoLeashZone = 1u << 3;
constexpr uint8_t kEncounterMemberQueuedSpawn = 1u << 5;

struct EncounterMember {
    EncounterMember();
    /// The name is cut to 39 characters; the damage-state link stays.
    void Assign(uint64_t creatureId, int8_t waveNumber, uint8_t elementIndex, EncounterRecord* owner,
                const char* creatureName);
    /// Free; the creature id stays.
    void Reset();

    float damageTotal;
    uint64_t creature;
    EncounterRecord* encounter;
    char name[kEncounterMemberNameBytes];
    int8_t wave;
    uint8_t element;
    uint8_t damageStateIndex; // 255: none
    uint8_t flags;
};

constexpr uint8_t kEncounterWaveInUse = 1u << 0;
constexpr uint8_t kEncounterWaveValueUnset = 1u << 1;

struct EncounterWave {
    EncounterWave();
    void Assign(int16_t waveNumber, EncounterRecord* owner, int16_t value);
    void Reset();

    EncounterRecord* encounter;
    float startTime;
    int16_t wave;
    int16_t waveValue;
    uint16_t killed;
    uint8_t flags;
};

constexpr int32_t kRepopulationHashCount = 10;

struct RepopulationRecord {
    RepopulationRecord();
    void Reset();
    int32_t IsFree() const;

    uint64_t encounterHashes[kRepopulationHashCount];
    int32_t levelId;
    float timer;
    uint8_t active;
};

constexpr int32_t kDamageStatePartWords = 18; // 1152 part bits

struct EncounterDamageStateRecord {
    EncounterDamageStateRecord();
    void Reset();

    void* modelClient;
    void* package; // in use while set
    uint64_t encounterHash;
    uint64_t objectHash;
    uint64_t damageStateHash;
    alignas(16) float position[4]; // x, y, z, w: a vector in the manager's layout
    int32_t stateIndex;
    float distanceSquared;
    uint64_t visibleParts[kDamageStatePartWords];
    uint8_t liveCount;
    uint8_t released;
    uint8_t near;
    uint8_t resolved;
    uint8_t suppressed;
    uint8_t linked;
};

/// What a damage report reads of the victim's last-hit record.
struct EncounterLastHit {
    uint64_t attacker[2]; // the first word is the attacker's GameObjectId
    float healthBefore;
    float healthAfter;
};

struct EncounterDamageReport {
    /// The caller has resolved the victim to a creature already.
    void Fill(const EncounterLastHit& lastHit, uint64_t victimId);

    uint64_t attacker[2];
    uint64_t victim;
    float damage;
};
