// Creature death: every creature's CreatureDeath record, kept outside the object in one registry
// under the creature's controller handle (blocks of CreatureDeathPool). The record runs the states
// alive, dying, dead and finished; a pending request that others file and the creature's own
// update runs; a timeline tying the kill report, the death effects and the moment of death to the
// active move's progress; the decay fade; and the flag that hands the finished body to the frame's
// release sweep. A death may be refused by the creature's permission callback and, for the player,
// by the level script ("IsDeathAllowed"). Main thread; nothing locks.
//
//   soldier->InitDeathRecord(nullptr);      // the creature's default callback
//   soldier->StartDying();                  // a lethal hit
//   soldier->UpdateDeath();                 // each creature update
//   CreatureDeath_ReleaseFinished();        // once a frame, after the creature updates
#pragma once

#include "framework/schema/schema_types.h"
#include "gameobjects/typed_handle.h"

#include <cstdint>

class goSoldier;
class goGameObject;
class wadContext;
struct CreatureDeath;

enum DeathState : int32_t {
    kDeathAlive = 0,
    kDeathDying = 1,
    kDeathDead = 2,
    kDeathFinished = 3,
};

// DeathRequest kinds, run by the goSoldier operations of the same names.
constexpr int32_t kDeathRequestNone = 0;
constexpr int32_t kDeathRequestStartDying = 1;
constexpr int32_t kDeathRequestStartDyingWithDelay = 2;
constexpr int32_t kDeathRequestDie = 3;
constexpr int32_t kDeathRequestRemoveDead = 4;
constexpr int32_t kDeathRequestRemoveDeadSilently = 5;

// CreatureDeath flags.
constexpr uint8_t kDeathFlagKillReported = 1u << 0;
constexpr uint8_t kDeathFlagEffectsSpawned = 1u << 1;
constexpr uint8_t kDeathFlagSilent = 1u << 2;
constexpr uint8_t kDeathFlagDelayArmed = 1u << 3;
constexpr uint8_t kDeathFlagLuaAllowed = 1u << 4;
constexpr uint8_t kDeathFlagLuaAnswerValid = 1u << 5;
constexpr uint8_t kDeathFlagFadeActive = 1u << 6;
constexpr uint8_t kDeathFlagReadyForRelease = 1u << 7;
// flags2.
constexpr uint8_t kDeathFlag2Forced = 1u << 0;

/// The ten effect slots of a record, and the updates a finished record counts before its release.
constexpr int32_t kDeathEffectSlots = 10;
constexpr int32_t kDeathFinishedUpdates = 5;
/// DeathEffectIndex of no death effect.
constexpr uint8_t kDeathEffectNone = 255;
/// The cause of a death when none is given.
constexpr int32_t kDeathCauseDefault = 4;
/// Engine event queued for a creature that dies (argument words 0, 1, 0, 0).
constexpr int32_t kEngineEventCreatureDied = 10027;
/// The creature state of a falling creature (the script query "IsFalling").
constexpr int32_t kCreatureStateFalling = 4;
/// Blocks a pool chunk holds.
constexpr int32_t kCreatureDeathPoolChunk = 40;

/// A played death effect: its definition, the owner entity and the effect monitor's handle.
struct DeathEffectSlot {
    const void* definition;
    uint64_t owner;
    uint64_t monitor;
};

struct DeathRequest {
    int32_t kind = kDeathRequestNone;
    float delay = 0.0f;
    bool forced = false;
    const char* reason = "(N/A)";
};

/// The death-permission callback: first clears askLua; true allows the death; false with askLua
/// set means Lua refused ("DeathDisallowedByLua" is fired).
using DeathPermissionFn = bool (*)(goSoldier* creature, bool* askLua);

struct CreatureDeath {
    DeathEffectSlot effects[kDeathEffectSlots];
    uint32_t effectCount;
    DeathPermissionFn canDie;
    int32_t state; // DeathState
    int32_t finishedUpdates;
    float deadTime;
    float dyingDelay; // valid while kDeathFlagDelayArmed
    dc::tDeathParameters parameters;
    DeathRequest request;
    uint8_t flags;
    uint8_t flags2;
    TypedHandle key; // the registry key it was inserted under
};

/// The record under the handle, or null.
CreatureDeath* CreatureDeath_Find(TypedHandle handle);
/// The record of the handle out of the registry and back to its pool; nothing when absent.
void CreatureDeath_Remove(TypedHandle handle);
/// The creature's record by its controller handle (goCreature::GetControllerHandle), or null.
CreatureDeath* CreatureDeath_Of(const goSoldier* creature);
/// Records in the registry.
int32_t CreatureDeath_Count();
/// Every record out of the registry and back to its pool (the game's shutdown, tests).
void CreatureDeath_Clear();
/// The pool, made once (the engine's start-up registration; the first record makes it otherwise).
void CreatureDeath_CreatePool();
/// The game's shutdown: every record out of the registry, then the pool destroyed.
void CreatureDeath_DestroyPool();
/// Every flags, state, timer and request back; the parameters copied; the effect slots cleared.
void CreatureDeath_Reset(CreatureDeath* record, const dc::tDeathParameters* parameters);
/// Copies every field of the override whose _IsNull byte is clear into the record's parameters.
void CreatureDeath_CopyOverrides(CreatureDeath* record, const dc::tDeathParameters& overrides);
/// The per-frame release sweep: every record flagged ready has its object released.
void CreatureDeath_ReleaseFinished();
/// A package goes: every creature whose object belongs to it and may die now has its death
/// completed (CanDieNow, FinishDeath), then its object is given to `finished` (may be null).
void CreatureDeath_FinishCreaturesOf(const wadContext* package,
                                     void (*finished)(goGameObject* object) = nullptr);
/// Sets the deferred player-death flag (the photo-mode deferral).
void Death_RequestDeferredPlayerDeath();
bool Death_DeferredPlayerDeath();
void Death_ClearDeferredPlayerDeath();
int32_t Death_DefaultCause();
/// The default permission callbacks: a creature dies unless its data refuses dying
/// (goCreature::IsDeathPrevented); the player dies when no death-menu pause runs (playerFlags
/// bit 1) and the player-immortal switch is off, the level's "IsDeathAllowed" agrees (asked at
/// most once an update) and its own death block is off, and not while photo mode runs (the
/// death is deferred then).
bool Death_CreatureCanDie(goSoldier* creature, bool* askLua);
/// A UI creature's answer: never (Lua is not asked).
bool Death_NeverAllowed(goSoldier* creature, bool* askLua);
bool Death_PlayerCanDie(goSoldier* creature, bool* askLua);

/// What death needs of subsystems not built here; a null entry does nothing or answers the neutral
/// value beside it. The app installs them (app/services/creatures/creature_death_services.cpp).
struct CreatureDeathHooks {
    /// Lua: the creature script's "DeathDisallowedByLua" and "OnDeath" (creature, last attacker's
    /// object or nil, silent, forced); the level script's "OnAIDestroyed" (level, creature); the
    /// level's "IsDeathAllowed" for the player (false: refused; absent hook: refused).
    void (*deathDisallowedByLua)(goSoldier* creature);
    void (*onDeath)(goSoldier* creature, goGameObject* lastAttacker, bool silent, bool forced);
    void (*onAIDestroyed)(goSoldier* creature);
    bool (*isDeathAllowed)(goSoldier* player);
    /// The banter server told of a death (Banter_OnCreatureDied) and of a kill (Banter_TriggerKill).
    void (*banterCreatureDied)(goSoldier* creature);
    void (*banterTriggerKill)(TypedHandle victim, TypedHandle killer);
    /// The AI death callbacks registered for the creature (AIDeathCallbacks_Run); nothing.
    void (*aiDeathCallbacks)(goSoldier* creature);
    /// The object's trigger responses re-armed (Entity_ArmTriggerResponses); nothing.
    void (*armTriggerResponses)(goGameObject* object);
    /// The AI's current decision completed (goAI::CommitDTreeSlot); nothing.
    void (*commitDecision)(goSoldier* creature);
    /// Photo mode active or about to start; false.
    bool (*photoModeActiveOrStarting)();
    /// A combat move report of a kind (8 dying with the object id, 4 the player's death); nothing.
    void (*combatMoveReport)(int32_t kind, goSoldier* creature);
    /// The decay amount on an object and its attachments' (DecayFX_Set, second value unchanged).
    void (*setDecay)(goSoldier* creature, float amount);
    /// The death effects: a row of the creature's death-effect table played from effect slot
    /// `from` on (at most kDeathEffectSlots in all): the slots filled, main-played set; false when
    /// the row is not in the table. Their release (FxObjectRegistry_Remove, EffectMonitor::Release).
    bool (*spawnDeathEffects)(goSoldier* creature, CreatureDeath* record, uint32_t row, bool* mainPlayed);
    void (*releaseDeathEffects)(goSoldier* creature, CreatureDeath* record);
    /// The spawned object released (Entity_ReleaseSpawnedObject, else Go_DestroySpawned); false.
    bool (*releaseSpawnedObject)(goGameObject* object);
    /// The creature's scaled frame time (GetObjectTimeScale) and the default time group's step; 0.
    float (*creatureFrameTime)(goSoldier* creature);
    float (*defaultFrameTime)();
    /// The player's death sequence: UI events 10136 and 309 (1, cause); nothing.
    void (*broadcastPlayerDied)(int32_t cause);
};
void CreatureDeathHooks_Install(const CreatureDeathHooks* hooks);
const CreatureDeathHooks& CreatureDeathHooks_Installed();

/// The fields of the "PlayerDeath" report, built from the player's last hit.
struct PlayerDeathReport {
    char wad[64];
    const char* hitType; // "None" or "Collision"
    char killerName[64];
    char encounterId[64];
    int32_t wave;
    uint64_t killerMoveHash;
    uint32_t hitFlags;
    int32_t lastHitFrame;
    int32_t deathFrame;
};
/// What the report reads of the world; a null entry answers the neutral value beside it.
struct PlayerDeathReportHooks {
    /// The name of the level wad context the creature belongs to; "".
    const char* (*wadName)(goSoldier* creature);
    /// The object's name and its parent object; "" and null.
    const char* (*objectName)(goGameObject* object);
    goGameObject* (*parentObject)(goGameObject* object);
    /// The encounter entry of an object id (in use): its encounter's name and the wave; false.
    bool (*findEncounter)(uint64_t objectId, const char** name, int32_t* wave);
    /// The creature's state (kCreatureStateFalling while it falls); 0.
    int32_t (*creatureState)(goSoldier* creature);
};
void PlayerDeathReportHooks_Install(const PlayerDeathReportHooks* hooks);
const PlayerDeathReportHooks& PlayerDeathReportHooks_Installed();
/// The whole registered object that dealt the creature's last hit (the killer of a dead
/// player), or null.
goGameObject* CreatureDeath_LastAttacker(const goSoldier* creature);
/// UI events 10136 and 309 (1, cause), event 10027 for the player's object, the record to dead
/// directly (no dying, no "OnDeath"), the cause reported, the combat move report of kind 4. It
/// checks neither state nor permission.
void PlayerDeath_Start(goSoldier* player, int32_t cause);
void PlayerDeath_BuildReport(goSoldier* player, PlayerDeathReport* out);
/// The report built and sent as the "PlayerDeath" telemetry event.
void PlayerDeath_ReportCause(goSoldier* player);
/// A kill is credited to the last attacker only within this many seconds of its last hit.
constexpr uint32_t kKillCreditSeconds = 6;
