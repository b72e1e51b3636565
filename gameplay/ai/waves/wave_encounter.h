// Enemy wave encounters: a level entity named "WAV_..." starts the encounter of that name, whose
// waves spawn enemies around the player or at named spawn points until each wave's total is
// spawned and killed. The update runs once per frame on the main thread; everything outside the
// encounter (the player, navigation, level entities, the enemy respawn, level events) comes
// through WaveWorld, where a null member answers "none".
//
//   WaveEncounter_Init(&world);                      // pools of 16 encounters, 64 wave states
//   WaveEncounter* e = WaveEncounter::Start(entity, StringHash64NoCase("WAV_ShrineGuard"));
//   WaveEncounter::UpdateAll(dt);                    // every frame
//   WaveEncounter::OnEnemyRemoved(creature);         // when a spawned enemy goes
//   WaveEncounter::Control(level, "WAV_ShrineGuard", kWaveControlPause);
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

class SaveBitReader;
class SaveBitWriter;

// --- package records (asset 278 the definition, 275 the spawn-point set) -----------------------

struct WaveSpawnPoint {
    const char* name;
    uint8_t reusable;
    uint8_t weight; // at least 1 counts
    uint8_t pad[6];
};
static_assert(sizeof(WaveSpawnPoint) == 16);

struct WaveSpawnPointSet {
    uint8_t choiceMode; // 1 in order, 2 in order for the initial burst only, else weighted
    uint8_t pad[7];
    const WaveSpawnPoint* points;
    uint32_t pointCount;
    uint32_t pad2;
    uint64_t spawnMoveOverride; // 0: none
    uint32_t configCount;
    uint32_t pad3;
    const void* configTable;
};
static_assert(sizeof(WaveSpawnPointSet) == 48);

struct WaveSpawnGroup {
    uint8_t mode; // 0 around the player, 1 anywhere on the navigation mesh
    uint8_t pad[7];
    const WaveSpawnPointSet* set;
    uint32_t weight;
    float minRadius;
    float maxRadius;
    uint32_t pad2;
};
static_assert(sizeof(WaveSpawnGroup) == 32);

struct WaveDefinition {
    const uint64_t* templates;
    uint32_t templateCount;
    uint16_t markerId; // 0: the level entity's "MarkerID"
    uint16_t pad;
    float startDelay;
    float initialDuration;
    float delayA, durationA;
    float delayB, durationB;
    int8_t initialCount;
    int8_t busyThreshold; // more alive than this picks pair B
    int8_t maxAlive;
    int8_t pad2;
    int16_t total;
    int8_t batchSize;
    int8_t pad3;
    int16_t releaseKillCount;
    int16_t pad4[3];
    const WaveSpawnGroup* const* groups;
    uint32_t groupCount;
    uint32_t pad5;
};
static_assert(sizeof(WaveDefinition) == 72);

struct WaveEncounterDefinition {
    const WaveDefinition* waves;
    uint32_t waveCount;
    uint8_t sequential;
    uint8_t pad[3];
};
static_assert(sizeof(WaveEncounterDefinition) == 16);
constexpr int32_t kWaveDefinitionAssetType = 278;
constexpr int32_t kWaveSpawnPointSetAssetType = 275;

/// Counts past these are data errors: the rest is ignored (logged).
constexpr uint32_t kWaveMaxTemplates = 256;
constexpr uint32_t kWaveMaxGroups = 64;
constexpr uint32_t kWaveMaxPoints = 256;

// --- running state ------------------------------------------------------------------------------

struct WaveEncounter;

enum eWaveStateKind : int32_t { kWaveWaiting = 0, kWaveInitialBurst = 1, kWaveRefilling = 2, kWaveDone = 3 };

struct WaveState {
    WaveState* prev;
    WaveState* next;
    const WaveDefinition* definition;
    WaveEncounter* encounter;
    int32_t spawned;
    int32_t alive;
    int32_t spawnedAtPhaseStart;
    int32_t phaseTarget;
    int32_t state;
    float nextSpawnTime;
    float phaseEnd;
    float accumulator;
    uint8_t released;
    /// Enemies alive at the save a level read took the wave from, not yet made again by the
    /// level's restore (AdoptRestored); forgotten at the encounter's next update.
    uint8_t awaiting;
    uint8_t pad[6];
};
static_assert(sizeof(WaveState) == 72);

enum eWaveControl : int32_t { kWaveControlPause = 0, kWaveControlResume = 1, kWaveControlReset = 2 };

/// "EVT_WAVE_DONE" codes: every wave has spawned its total (1), every wave is done (2).
constexpr int32_t kWaveDoneEvent = 10083;
constexpr int32_t kWaveDoneAllSpawned = 1;
constexpr int32_t kWaveDoneAllFinished = 2;

struct WaveEncounter {
    WaveEncounter* prev;
    WaveEncounter* next;
    uint32_t levelId;
    uint32_t awaiting; // the waves' awaited enemies together
    const WaveEncounterDefinition* definition;
    WaveState* firstWave;
    WaveState* lastWave;
    uint64_t hash;
    uint32_t finishedWaves;
    uint8_t allSpawned;
    uint8_t paused;
    uint8_t pad2[2];
    void* entity; // the owning level entity
    float elapsed;
    /// No wave can act while elapsed stays below this (+inf: not until something outside the
    /// update touches the encounter, -inf: walk its waves next frame). Anything that changes a
    /// wave's counts or state outside the update sets it to -inf.
    float wakeAt;

    /// The running encounter of the entity's level and id, else a new one with every wave state
    /// taken first; null without a definition or when either pool cannot hold it (logged).
    static WaveEncounter* Start(void* entity, uint64_t hash);
    static void UpdateAll(float dt);
    /// The "WaveControl" command on the named encounter of the level; false when none runs.
    static bool Control(uint32_t levelId, const char* name, int32_t command);
    /// Spawns one enemy of the wave; false when none was placed or made.
    static bool SpawnOne(WaveEncounter* encounter, WaveState* wave, bool initialBurst);
    /// A spawned enemy is gone; false for a creature of no wave.
    static bool OnEnemyRemoved(const void* creature);
    static void SetSpawnPointSetEnabled(const WaveSpawnPointSet* set, bool enable);
    static bool IsSpawnPointSetDisabled(const WaveSpawnPointSet* set);
    static void OnLevelUnloaded(uint32_t levelId);
    /// An enemy the level's restore made again from its save item, whose spawner is the level
    /// entity of that number: counted again in the first wave of that entity's encounter still
    /// awaiting one, so the wave does not make it a second time. False when none awaits one.
    static bool AdoptRestored(uint32_t levelId, int32_t entityNumber, void* creature);

    /// Makes the next update walk the encounter's waves.
    void Wake();
    void Pause() { paused = 1; }
    void Resume() { paused = 0; }
    /// Waves back to state 0 with nothing counted; a paused encounter stays paused.
    void Reset();
};
static_assert(sizeof(WaveEncounter) == 80);

constexpr int32_t kWaveEncounterPool = 16;
constexpr int32_t kWaveStatePool = 64;
constexpr int32_t kWaveDisabledSetsMax = 64;
constexpr int32_t kWavePlacementTries = 100;
constexpr uint32_t kWaveFailureRefreshFrames = 10;

// --- the world --------------------------------------------------------------------------------

/// What a spawn point supplies when it defines it (0 / -1 for "not defined").
struct WavePointFacts {
    uint64_t templateHash;
    uint64_t spawnMove;
    uint64_t markerId;
    int32_t entityId;
    uint32_t flags; // 0x10: unavailable
    Mat44 world;
};
constexpr uint32_t kWavePointUnavailable = 0x10;

/// The enemy to re-create: the spawn record's fields.
struct WaveSpawnRequest {
    uint64_t templateHash;
    uint64_t spawnMove;
    uint64_t markerId;
    int32_t configIndex; // -1: none
    int32_t entityId;    // the spawn point's, -1 without one
    Mat44 world;
};

struct WaveWorld {
    const WaveEncounterDefinition* (*findDefinition)(void* entity, uint64_t hash);
    uint32_t (*levelOf)(void* entity);
    /// The entity's dotted hierarchy path (for the spawn-point choice); "" when unknown.
    const char* (*entityPath)(void* entity);
    /// The level entities of that name in the encounter entity's package; their count.
    int32_t (*entitiesNamed)(void* encounterEntity, const char* name, void** out, int32_t capacity);
    bool (*pointFacts)(void* point, WavePointFacts* out);
    /// The "Enabled" (default true) and "RefractoryPeriod" (default 0) handlers.
    bool (*pointEnabled)(void* point);
    float (*pointRefractory)(void* point);
    uint64_t (*markerIdOf)(void* entity);
    /// The level's creature names (for a wave without templates); their count.
    int32_t (*creatureNames)(void* entity, const char* const** names);
    /// The configuration index for the template, or -1.
    int32_t (*chooseConfiguration)(uint64_t templateHash, const WaveSpawnPointSet* set);
    bool (*playerPosition)(float out[3]);
    bool (*navNearest)(const float at[3], float out[3]);
    bool (*navRandomInRadius)(const float at[3], float minimum, float maximum, float out[3]);
    bool (*navRandomAnywhere)(float out[3]);
    /// A downward ray; the hit point.
    bool (*rayDown)(const float from[3], const float to[3], float hit[3]);
    /// The enemy made in the encounter entity's level; the creature or null.
    void* (*respawn)(void* encounterEntity, const WaveSpawnRequest& request);
    void (*postWaveDone)(WaveEncounter* encounter, int32_t code);
    bool (*waveEventsOn)();
    /// A RANMAR draw in [0, 1).
    float (*ranmar)();
    double (*seconds)();
    uint32_t (*frameNumber)();
    /// Whether the level's package holds the set (its unload drops it from the disabled list).
    bool (*setOwnedByLevel)(const WaveSpawnPointSet* set, uint32_t levelId);
    /// The entity's number within its package (saves name it so); -1 when it has none.
    int32_t (*entityNumber)(void* entity);
    /// The level's entity of that number; null when there is none.
    void* (*entityByNumber)(uint32_t levelId, int32_t number);
};

/// Makes the pools, clears the disabled list and the registries, seeds the generator.
void WaveEncounter_Init(const WaveWorld* world);
/// Frees every encounter and clears the disabled list; reseeds.
void WaveEncounter_Reset();
/// Whether the update passes over encounters before their wake time (on by default). Off, every
/// wave is checked every frame; the outcome is the same, which the tests and the fuzz target hold.
void WaveEncounter_SetEarlyOut(bool on);
int32_t WaveEncounter_LiveEncounters();
int32_t WaveEncounter_LiveWaves();
WaveEncounter* WaveEncounter_First();
/// The frame of the last placement failure (0: none yet).
uint32_t WaveEncounter_LastPlacementFailure();

/// The level's encounters into a save: one node per encounter (key = its hash, counter = finished
/// waves, flags = all spawned and paused, the entity's number, the elapsed time's bits), one
/// element per wave state. False only when the stream has no room.
bool WaveEncounter_SaveLevel(SaveBitWriter& out, uint32_t levelId);
/// Reads that section back, starting any encounter not yet running; nothing changes unless the
/// whole section reads (a short stream or an unknown entity answers false, logged). Enemies that
/// were alive are not tied to the save: they count as not yet spawned and awaited; those the
/// level's restore brings back before the encounter's next update are adopted (AdoptRestored),
/// the wave makes the rest again and can still finish.
bool WaveEncounter_LoadLevel(SaveBitReader& in, uint32_t levelId);

/// The number of leading characters two dotted paths share.
int32_t WaveSpawn_SharedPathPrefix(const char* a, const char* b);
/// Facing the player from a spawn position: the yaw rotation with the position as translation.
Mat44 WaveSpawn_FacingPlayer(const float spawn[3], const float player[3]);
