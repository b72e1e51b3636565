/*
 * Keeps one death record per creature handle and drives it through alive, dying, dead and
 * finished. Hits, scripts or queued requests ask for a death, the record's permission function
 * answers, and UpdateDeath then advances the state from timers and the progress of the active
 * move. Side effects go through an installable hook table, so the logic also runs with no hooks
 * set. A player takes a shorter path that goes straight to dead and sends a telemetry report.
 * Finished records wait a number of updates before CreatureDeath_ReleaseFinished hands their
 * objects over for release. State tests use less-than and greater-than, so the order of the state
 * values matters.
 */
#include "gameobjects/creatures/health/creature_death.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/mem_pool.h"
#include "core/memory/mem_startup.h"
#include "core/system/assert.h"
#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "core/text/hash_id_tree.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/server/evt_server.h"
#include "platform/telemetry/telemetry_events.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace {

CreatureDeathHooks g_deathHooks{};
PlayerDeathReportHooks g_deathReport{};
MemPool* g_deathPool = nullptr;
// One flag for the whole game, not one per creature. The player's rule sets it when photo mode
// blocks an otherwise allowed death, and UpdateDeath uses it up once photo mode is over.
bool g_deferredPlayerDeath = false;

// Made on first use in static storage and never destroyed: the node pool may be gone before
// static destructors run, and no heap holds it at exit.
HashIdTree& DeathRegistry() {
    alignas(HashIdTree) static unsigned char storage[sizeof(HashIdTree)];
    static HashIdTree* tree = new (storage) HashIdTree(false);
    return *tree;
}

bool IsPlayersDeath(const goSoldier* creature) {
    return creature->brain != nullptr && creature->brain->AsPlayer() != nullptr;
}

// The registry key is the creature's controller handle; it stays 0 when the creature has none, and
// the lookups treat 0 as "no record".
TypedHandle DeathKeyOf(const goSoldier* creature) {
    TypedHandle handle = 0;
    creature->GetControllerHandle(&handle);
    return handle;
}

// The pool once the engine's start-up made it; the general heap before (tests, tools).
CreatureDeath* AllocateDeath() {
    // A pool with no block left falls through to the general heap, so pool and heap records can
    // exist side by side. FreeDeath therefore asks the pool about ownership instead of assuming
    // where a record came from.
    void* block = g_deathPool != nullptr ? Mem_PoolAlloc(g_deathPool) : nullptr;
    if (block == nullptr) block = ::operator new(sizeof(CreatureDeath), std::align_val_t(8), std::nothrow);
    return block != nullptr ? new (block) CreatureDeath{} : nullptr;
}

void FreeDeath(CreatureDeath* record) {
    record->~CreatureDeath();
    if (g_deathPool != nullptr && Mem_PoolOwns(g_deathPool, record))
        Mem_PoolFree(g_deathPool, record);
    else
        ::operator delete(record, std::align_val_t(8));
}

// The state is held twice, in the record and on the creature, so that the creature's copy can be
// read without a registry lookup. Change it here, or write both, or the two drift apart.
void SetDeathState(goSoldier* creature, CreatureDeath* record, int32_t state) {
    record->state = state;
    creature->deathState = state;
}

void SetDeathForced(CreatureDeath* record, bool forced) {
    record->flags2 = forced ? (record->flags2 | kDeathFlag2Forced) : (record->flags2 & ~kDeathFlag2Forced);
}

// Both places that set the dead state, EnterDead and PlayerDeath_Start, call this. A creature
// without a game object has nothing to address the event to and sends none.
void QueueDied(goSoldier* creature) {
    if (creature->gameObject == nullptr) return;
    bhvrEvent event{};
    event.number = kEngineEventCreatureDied;
    const uint32_t words[4] = {0, 1, 0, 0};
    std::memcpy(event.data, words, sizeof(words));
    if (evtServer* server = evtServer_Get()) (void)evtServer_QueueEvent(server, creature->gameObject, event);
}

// The active move's progress (0 to 1); false without an active move.
bool ActiveMoveProgress(const goSoldier* creature, float* progress) {
    // Takes the first non-null entry of the active list, so with several active moves the list
    // order decides which one times the death.
    const ms::MoveSystem* system = creature->moveSystem;
    if (system == nullptr) return false;
    for (int32_t i = 0; i < system->activeList.count; ++i) {
        const ms::ActiveMoveInfo* move = system->activeList.items[i];
        if (move == nullptr) continue;
        *progress = move->progress;
        return true;
    }
    return false;
}

// Null becomes an empty text, and longer names are cut to 63 characters plus the terminator.
void CopyDeathText(char (&to)[64], const char* from) {
    std::snprintf(to, sizeof(to), "%s", from != nullptr ? from : "");
}

} // namespace

// The table is copied, so the caller's own may go away afterwards. Null puts back an empty table,
// which is why the code here tests a hook before calling it.
void CreatureDeathHooks_Install(const CreatureDeathHooks* hooks) {
    g_deathHooks = hooks != nullptr ? *hooks : CreatureDeathHooks{};
}
const CreatureDeathHooks& CreatureDeathHooks_Installed() {
    return g_deathHooks;
}
void PlayerDeathReportHooks_Install(const PlayerDeathReportHooks* hooks) {
    g_deathReport = hooks != nullptr ? *hooks : PlayerDeathReportHooks{};
}

const PlayerDeathReportHooks& PlayerDeathReportHooks_Installed() {
    return g_deathReport;
}

goGameObject* CreatureDeath_LastAttacker(const goSoldier* creature) {
    if (creature == nullptr) return nullptr;
    const uint64_t attacker = creature->lastHit[kHitRecordLast].attacker;
    // A killer is a whole registered object: the valid bit, no sub-object bits.
    return (attacker & 1u) != 0 && (attacker >> 38) == 0 ? GameObjectId_ResolveWhole(attacker) : nullptr;
}

// Calling it again is harmless. Without a root heap the pool stays null and records come from the
// general heap.
void CreatureDeath_CreatePool() {
    if (g_deathPool != nullptr) return;
    // The root heap: records outlive every package's heap.
    if (HeapZone* heap = Mem_GetRootHeap(); heap != nullptr)
        g_deathPool = Mem_CreatePool(heap, sizeof(CreatureDeath), kCreatureDeathPoolChunk,
                                     kCreatureDeathPoolChunk, alignof(CreatureDeath), 0, 0);
}

void CreatureDeath_DestroyPool() {
    if (g_deathPool == nullptr) return;
    // A record left in the pool would outlive its block.
    CreatureDeath_Clear();
    Mem_DestroyPool(g_deathPool);
    g_deathPool = nullptr;
}

// The pointer is good only until the record is removed; code that calls out to something that may
// release creatures has to look it up again, as CreatureDeath_ReleaseFinished does.
CreatureDeath* CreatureDeath_Find(TypedHandle handle) {
    if (handle == 0) return nullptr;
    HashIdNode* node = DeathRegistry().Find(handle);
    return node != nullptr ? static_cast<CreatureDeath*>(node->value) : nullptr;
}

void CreatureDeath_Remove(TypedHandle handle) {
    if (handle == 0) return;
    HashIdNode* node = DeathRegistry().Find(handle);
    if (node == nullptr) return;
    // The record is read out of the node before the erase, since the node may not be used after
    // it, and is freed last so that the registry never holds a freed record.
    auto* record = static_cast<CreatureDeath*>(node->value);
    DeathRegistry().Erase(node);
    FreeDeath(record);
}

CreatureDeath* CreatureDeath_Of(const goSoldier* creature) {
    return creature != nullptr ? CreatureDeath_Find(DeathKeyOf(creature)) : nullptr;
}

int32_t CreatureDeath_Count() {
    int32_t n = 0;
    for (HashIdNode* node = HashIdTree_First(&DeathRegistry()); node != HashIdTree_Nil();
         node = HashIdTree_Next(node))
        ++n;
    return n;
}

void CreatureDeath_Clear() {
    // Starts again from the first node after each removal, because erasing invalidates the
    // position in the tree. The loop ends only if no record sits under key 0, which
    // CreatureDeath_Remove ignores; InitDeathRecord keeps that rule by refusing such a key.
    while (HashIdNode* node = HashIdTree_First(&DeathRegistry())) {
        if (node == HashIdTree_Nil()) break;
        CreatureDeath_Remove(node->key);
    }
}

// Puts the record back to alive but leaves its key and permission function alone, so a reset
// creature keeps the rule it was set up with. The parameters are copied by value, so later
// overrides change this record and not the shared data.
void CreatureDeath_Reset(CreatureDeath* record, const dc::tDeathParameters* parameters) {
    record->flags2 = 0;
    record->state = kDeathAlive;
    record->finishedUpdates = 0;
    record->deadTime = 0.0f;
    record->dyingDelay = 0.0f;
    record->flags = 0;
    if (parameters != nullptr) {
        record->parameters = *parameters;
    } else {
        record->parameters = dc::tDeathParameters{};
        // Zeroed parameters would name effect row 0, so "none" is written explicitly. The field is
        // a signed byte: 255 is stored as -1 and read back as 255 by the unsigned cast in
        // UpdateDeathTimeline.
        record->parameters.DeathEffectIndex = static_cast<int8_t>(kDeathEffectNone);
    }
    record->request = DeathRequest{};
    record->effectCount = 0;
    std::memset(record->effects, 0, sizeof(record->effects));
}

// Takes over just the fields whose null marker is 0; the others keep the value copied at reset. An
// override of 0 with a clear marker therefore counts as a real value. A later reset drops the
// overrides.
void CreatureDeath_CopyOverrides(CreatureDeath* record, const dc::tDeathParameters& o) {
    dc::tDeathParameters& p = record->parameters;
    if (o.ObservedDeathMovePercent_IsNull == 0) p.ObservedDeathMovePercent = o.ObservedDeathMovePercent;
    if (o.DeathEffectStartPercent_IsNull == 0) p.DeathEffectStartPercent = o.DeathEffectStartPercent;
    if (o.AutomaticDeathTriggerPercent_IsNull == 0)
        p.AutomaticDeathTriggerPercent = o.AutomaticDeathTriggerPercent;
    if (o.TimeAfterDeathToDespawnSec_IsNull == 0) p.TimeAfterDeathToDespawnSec = o.TimeAfterDeathToDespawnSec;
    if (o.DeathEffectIndex_IsNull == 0) p.DeathEffectIndex = o.DeathEffectIndex;
    if (o.AutomaticDeath_IsNull == 0) p.AutomaticDeath = o.AutomaticDeath;
    if (o.PersistentCorpse_IsNull == 0) p.PersistentCorpse = o.PersistentCorpse;
}

void Death_RequestDeferredPlayerDeath() {
    g_deferredPlayerDeath = true;
}
bool Death_DeferredPlayerDeath() {
    return g_deferredPlayerDeath;
}
void Death_ClearDeferredPlayerDeath() {
    g_deferredPlayerDeath = false;
}
int32_t Death_DefaultCause() {
    return kDeathCauseDefault;
}

// The default rule. It sends players on to their own rule, so a player set up without a special
// function is still checked by script, pause and photo mode.
bool Death_CreatureCanDie(goSoldier* creature, bool* askLua) {
    if (IsPlayersDeath(creature)) return Death_PlayerCanDie(creature, askLua);
    *askLua = false;
    return !creature->IsDeathPrevented();
}

// For creatures that may not die by permission. It does not blame the script, so no "disallowed"
// hook fires. A forced Die and the RemoveDead calls do not depend on this answer.
bool Death_NeverAllowed(goSoldier* creature, bool* askLua) {
    (void)creature;
    *askLua = false;
    return false;
}

bool Death_PlayerCanDie(goSoldier* creature, bool* askLua) {
    *askLua = false;
    // A running death-menu pause and the no-death switch hold the player before its script is
    // asked, so neither costs a cached answer.
    const goPlayer* player = creature->brain != nullptr ? creature->brain->AsPlayer() : nullptr;
    if (player != nullptr && (player->playerFlags & kPlayerFlagDeathMenuPauses) != 0) return false;
    if (GlobalGameData_PlayerImmortal()) return false;
    // The script's answer is cached in the record, so several checks between two updates ask it
    // once; UpdateDeath drops the cached answer. Without a record the script is asked on each
    // call.
    CreatureDeath* record = CreatureDeath_Of(creature);
    bool allowed;
    if (record != nullptr && (record->flags & kDeathFlagLuaAnswerValid) != 0) {
        allowed = (record->flags & kDeathFlagLuaAllowed) != 0;
    } else {
        // With no hook installed the answer is no, so a player cannot die by permission until the
        // script side is connected.
        allowed = g_deathHooks.isDeathAllowed != nullptr && g_deathHooks.isDeathAllowed(creature);
        if (record != nullptr)
            record->flags = uint8_t((record->flags & ~kDeathFlagLuaAllowed) | kDeathFlagLuaAnswerValid |
                                    (allowed ? kDeathFlagLuaAllowed : 0));
    }
    if (!allowed) {
        *askLua = true;
        return false;
    }
    // The script's yes does not lift the creature's own death block.
    if (creature->IsDeathPrevented()) return false;
    // Tested last, so that a death is deferred only when everything else has allowed it. The
    // caller sees a refusal now, and UpdateDeath starts the death after photo mode.
    if (g_deathHooks.photoModeActiveOrStarting != nullptr && g_deathHooks.photoModeActiveOrStarting()) {
        Death_RequestDeferredPlayerDeath();
        return false;
    }
    return true;
}

// The soldier's death operations.

const dc::tDeathParameters* goSoldier::DeathParameters() const {
    const dc::tSoldier* data = SoldierRecord();
    return data != nullptr ? &data->DeathParameters : nullptr;
}

void goSoldier::InitDeathRecord(DeathPermissionFn canDie) {
    const TypedHandle key = DeathKeyOf(this);
    if (key == 0) return; // a creature without a handle (a UI creature) keeps no record
    CreatureDeath* record = CreatureDeath_Find(key);
    // Setting up a creature again reuses its record, so a handle never gets a second entry. The
    // permission function is replaced and the state starts again from alive.
    if (record == nullptr) {
        record = AllocateDeath();
        if (record == nullptr) {
            tb::DebugPrintf("goSoldier::InitDeathRecord: %s: no memory for its death record\n", debugName);
            return;
        }
        DeathRegistry().Insert(record, key);
    }
    record->key = key;
    record->canDie = canDie != nullptr ? canDie : &Death_CreatureCanDie;
    CreatureDeath_Reset(record, DeathParameters());
    deathState = kDeathAlive;
}

void goSoldier::ResetDeathRecord() {
    if (CreatureDeath* record = CreatureDeath_Of(this); record != nullptr) {
        CreatureDeath_Reset(record, DeathParameters());
        deathState = kDeathAlive;
    }
}

bool goSoldier::IsDeathForced() const {
    const CreatureDeath* record = CreatureDeath_Of(this);
    return record != nullptr && (record->flags2 & kDeathFlag2Forced) != 0;
}

// A death under way is not asked about again, so a rule that changes its mind cannot stop a
// creature halfway. A missing permission function counts as yes.
bool goSoldier::CheckDeathPermission(CreatureDeath* record) {
    if (record->state > kDeathAlive) return true;
    bool askLua = false;
    if (record->canDie == nullptr || record->canDie(this, &askLua)) return true;
    if (askLua) FireDeathDisallowed();
    return false;
}

// Answers like CheckDeathPermission but leaves the disallowed hook to the caller. For a player the
// rule may still cache the script's answer or note a deferred death. Without a record the answer
// is no.
bool goSoldier::QueryDeathPermission(bool* askLua) {
    *askLua = false;
    CreatureDeath* record = CreatureDeath_Of(this);
    if (record == nullptr) return false;
    return record->state > kDeathAlive || record->canDie == nullptr || record->canDie(this, askLua);
}

void goSoldier::FireDeathDisallowed() {
    if (g_deathHooks.deathDisallowedByLua != nullptr) g_deathHooks.deathDisallowedByLua(this);
}

// Refuses only when there is no record or the death is already finished. The permission function
// is still called for an alive creature, but its answer does not stop the removal. The record is
// handed back even on refusal, and may be null.
bool goSoldier::CanDieNow(CreatureDeath** out) {
    CreatureDeath* record = CreatureDeath_Of(this);
    if (out != nullptr) *out = record;
    if (record == nullptr || record->state == kDeathFinished) return false;
    if (record->state == kDeathAlive && record->canDie != nullptr) {
        bool askLua = false;
        (void)record->canDie(this, &askLua);
    }
    return true;
}

bool goSoldier::StartDying() {
    CreatureDeath* record = CreatureDeath_Of(this);
    if (record == nullptr) {
        // Every soldier keeps a record from its set-up: a lethal hit without one is refused.
        TB_ASSERT(false, "goSoldier::StartDying: %s has no death record", debugName);
        tb::DebugPrintf("goSoldier::StartDying: %s has no death record; its death is refused\n", debugName);
        // Health goes back to 1 so that the creature is not found at zero again on the next update
        // and refused once more.
        SetHealth(1.0f, false);
        return false;
    }
    // A death already under way counts as success, so repeated lethal hits do not run the entry
    // steps twice.
    if (record->state >= kDeathDying) return true;
    if (!CheckDeathPermission(record)) return false;
    if (IsPlayersDeath(this))
        PlayerDeath_Start(this, kDeathCauseDefault);
    else
        EnterDying(record);
    return true;
}

// Here the forced flag is only recorded for later and does not skip the permission check, unlike
// in Die. A creature already dying just gets the delay armed.
bool goSoldier::StartDyingWithDelay(float delay, bool forced) {
    CreatureDeath* record = CreatureDeath_Of(this);
    if (record == nullptr) return false;
    if (record->state >= kDeathDead) return true;
    if (!CheckDeathPermission(record)) return false;
    SetDeathForced(record, forced);
    if (record->state == kDeathAlive) EnterDying(record);
    if ((record->flags & kDeathFlagDelayArmed) != 0) {
        // A second call can shorten the wait but not extend it: with 2.0 seconds left, a new delay
        // of 5.0 keeps 2.0, while 0.5 replaces it.
        record->dyingDelay = std::min(record->dyingDelay, delay);
    } else {
        record->flags |= kDeathFlagDelayArmed;
        record->dyingDelay = delay;
    }
    return true;
}

bool goSoldier::Die(bool forced, int32_t cause) {
    CreatureDeath* record = CreatureDeath_Of(this);
    if (record == nullptr) return false;
    if (record->state >= kDeathDead) return true;
    if (!forced && !CheckDeathPermission(record)) return false;
    // Set before the state changes, because EnterDead passes the forced flag on to the death hook.
    SetDeathForced(record, forced);
    if (IsPlayersDeath(this))
        PlayerDeath_Start(this, cause);
    else
        EnterDead(record);
    return true;
}

void goSoldier::RemoveDead(bool forced) {
    CreatureDeath* record = nullptr;
    if (!CanDieNow(&record)) return;
    SetDeathForced(record, forced);
    FinishDeath(record);
}

void goSoldier::RemoveDeadSilently(bool forced) {
    CreatureDeath* record = nullptr;
    if (!CanDieNow(&record)) return;
    SetDeathForced(record, forced);
    // EnterDead reads this flag for the death hook, so it must be set before FinishDeath. For a
    // creature already dead it comes after that hook has run.
    record->flags |= kDeathFlagSilent;
    FinishDeath(record);
}

// There is one slot: a second request before the next update replaces the first.
void goSoldier::SetDeathRequest(const DeathRequest& request) {
    if (CreatureDeath* record = CreatureDeath_Of(this); record != nullptr) record->request = request;
}

void goSoldier::RunDeathRequest(CreatureDeath* record) {
    // The request is copied and its slot emptied before it runs, so a new request made by a hook
    // during the run is kept for the next update instead of being wiped.
    const DeathRequest request = record->request;
    record->request.kind = kDeathRequestNone;
    switch (request.kind) {
    case kDeathRequestStartDying:
        StartDying();
        break;
    case kDeathRequestStartDyingWithDelay:
        StartDyingWithDelay(request.delay, request.forced);
        break;
    case kDeathRequestDie:
        Die(request.forced, kDeathCauseDefault);
        break;
    case kDeathRequestRemoveDead:
        RemoveDead(request.forced);
        break;
    case kDeathRequestRemoveDeadSilently:
        RemoveDeadSilently(request.forced);
        break;
    default:
        break;
    }
}

// The order matters. A stored request runs first, then a deferred player death, then the
// move-timed steps, and last the current state's own timer. The state is read again for the
// switch, so a creature that turned dead in an earlier step is handled as dead in this same
// update.
void goSoldier::UpdateDeath() {
    CreatureDeath* record = CreatureDeath_Of(this);
    if (record == nullptr) return; // a body built outside the creature set-up keeps no death
    RunDeathRequest(record);
    if (IsPlayersDeath(this) && g_deferredPlayerDeath &&
        !(g_deathHooks.photoModeActiveOrStarting != nullptr && g_deathHooks.photoModeActiveOrStarting())) {
        StartDying();
        g_deferredPlayerDeath = false;
    }
    UpdateDeathTimeline(record);
    // From here on the player's script is asked afresh; the new answer then holds until this point
    // in the next update.
    record->flags &= ~kDeathFlagLuaAnswerValid;
    switch (record->state) {
    case kDeathAlive:
        // A refused death must not leave the creature at zero health, so it is kept alive with 1.
        if (GetHealth() <= 0.0f && !StartDying()) SetHealth(1.0f, false);
        break;
    case kDeathDying:
        if ((record->flags & kDeathFlagDelayArmed) != 0) {
            record->dyingDelay -=
                g_deathHooks.creatureFrameTime != nullptr ? g_deathHooks.creatureFrameTime(this) : 0.0f;
            // The negated comparison ends the wait at exactly zero as well, so a delay of 0 leads
            // to dead on the first dying update.
            if (!(record->dyingDelay > 0.0f)) EnterDead(record);
        }
        break;
    case kDeathDead: {
        // A dead player's body is neither timed nor finished here; it stays dead until something
        // else resets or removes it.
        if (IsPlayersDeath(this)) break;
        record->deadTime += g_deathHooks.defaultFrameTime != nullptr ? g_deathHooks.defaultFrameTime() : 0.0f;
        const float despawn = record->parameters.TimeAfterDeathToDespawnSec;
        // The fade follows the time since death: 1.5 seconds into a 3.0 second despawn time gives
        // 0.5. It runs only if the main death effect played. A despawn time of 0 skips the fade,
        // which also avoids a division by zero, and finishes the death at once unless the corpse
        // is persistent.
        if (despawn > 0.0f && (record->flags & kDeathFlagFadeActive) != 0 && g_deathHooks.setDecay != nullptr)
            g_deathHooks.setDecay(this, std::clamp(record->deadTime / despawn, 0.0f, 1.0f));
        if (!(despawn > record->deadTime) && record->parameters.PersistentCorpse == 0) FinishDeath(record);
        break;
    }
    case kDeathFinished:
        // Gives other code some updates to notice the finished state before the object goes. With
        // a limit of 2, two updates count up and the third sets the release flag.
        if (record->finishedUpdates < kDeathFinishedUpdates)
            ++record->finishedUpdates;
        else
            record->flags |= kDeathFlagReadyForRelease;
        break;
    default:
        break;
    }
}

void goSoldier::UpdateDeathTimeline(CreatureDeath* record) {
    const dc::tDeathParameters& p = record->parameters;
    // The three conditions are taken from the state at entry. A creature that turns dead further
    // down therefore spawns its effects in a later update at the earliest, not in this one.
    const bool dieNow = record->state == kDeathDying && p.AutomaticDeath != 0;
    const bool report = record->state >= kDeathDying && (record->flags & kDeathFlagKillReported) == 0;
    const bool spawn = (record->flags & kDeathFlagEffectsSpawned) == 0 && record->state == kDeathDead &&
                       p.PersistentCorpse == 0;
    if (!dieNow && !report && !spawn) return;
    float progress = 0.0f;
    // With no active move there is no progress to wait for, so the automatic death and the kill
    // report happen at once. The effects are not spawned and wait for a move to become active.
    if (!ActiveMoveProgress(this, &progress)) {
        if (dieNow) EnterDead(record);
        if (report) ReportKill(record);
        return;
    }
    // Progress runs from 0 to 1, so the "percent" fields are fractions: with 0.8 the step happens
    // on the first update where progress is 0.8 or more.
    if (dieNow && !(p.AutomaticDeathTriggerPercent > progress)) EnterDead(record);
    if (report && !(p.ObservedDeathMovePercent > progress)) ReportKill(record);
    if (spawn && !(p.DeathEffectStartPercent > progress)) {
        // Set before the spawn and even when the row is "none", so the attempt is made once per
        // death. FinishDeath also uses it to decide whether there is something to release.
        record->flags |= kDeathFlagEffectsSpawned;
        bool mainPlayed = false;
        // The index is a byte of the data: read unsigned, 255 none.
        const uint32_t row = static_cast<uint8_t>(p.DeathEffectIndex);
        if (row != kDeathEffectNone) SpawnDeathEffects(record, row, &mainPlayed);
        record->flags =
            mainPlayed ? (record->flags | kDeathFlagFadeActive) : (record->flags & ~kDeathFlagFadeActive);
    }
}

void goSoldier::SpawnDeathEffects(CreatureDeath* record, uint32_t row, bool* mainPlayed) {
    *mainPlayed = false;
    if (g_deathHooks.spawnDeathEffects != nullptr)
        g_deathHooks.spawnDeathEffects(this, record, row, mainPlayed);
    // The hook fills in the count, so it is cut to the number of slots before other code uses it
    // as a loop bound.
    record->effectCount = std::min<uint32_t>(record->effectCount, kDeathEffectSlots);
}

// Also runs as the first half of a direct death, since EnterDead calls it for a creature still
// alive. Health is forced to 0 because a scripted death can start at any health.
void goSoldier::EnterDying(CreatureDeath* record) {
    SaturateHitCount();
    SetHealth(0.0f, false);
    savedStateFlags &= uint8_t(~kSoldierSavedFlying);
    SetDeathState(this, record, kDeathDying);
    if (g_deathHooks.combatMoveReport != nullptr) g_deathHooks.combatMoveReport(8, this);
}

void goSoldier::EnterDead(CreatureDeath* record) {
    if (record->state == kDeathAlive) EnterDying(record);
    if (brain != nullptr && brain->AsAI() != nullptr) brain->SetTarget(0);
    // The state changes before the event and the hooks, so code they call already sees a dead
    // creature, and a nested Die returns early instead of entering again.
    SetDeathState(this, record, kDeathDead);
    QueueDied(this);
    if (g_deathHooks.banterCreatureDied != nullptr) g_deathHooks.banterCreatureDied(this);
    if (g_deathHooks.onDeath != nullptr) {
        goSoldier* attacker = GetLastAttacker();
        g_deathHooks.onDeath(this, attacker != nullptr ? attacker->gameObject : nullptr,
                             (record->flags & kDeathFlagSilent) != 0,
                             (record->flags2 & kDeathFlag2Forced) != 0);
    }
    if (g_deathHooks.onAIDestroyed != nullptr) g_deathHooks.onAIDestroyed(this);
    if (g_deathHooks.aiDeathCallbacks != nullptr) g_deathHooks.aiDeathCallbacks(this);
    if (g_deathHooks.armTriggerResponses != nullptr && gameObject != nullptr)
        g_deathHooks.armTriggerResponses(gameObject);
}

// Can be called from any earlier state: EnterDead, and through it EnterDying, fill in the skipped
// steps, so the died event and hooks are not lost when a creature is removed directly.
void goSoldier::FinishDeath(CreatureDeath* record) {
    if (record->state < kDeathDead) EnterDead(record);
    goSoldier_DisableClientsForDeath(this);
    if (brain != nullptr && brain->AsAI() != nullptr && g_deathHooks.commitDecision != nullptr)
        g_deathHooks.commitDecision(this);
    if ((record->flags & kDeathFlagEffectsSpawned) != 0) {
        // The hook needs the stored effect handles, so they are cleared only after it returns.
        if (g_deathHooks.releaseDeathEffects != nullptr) g_deathHooks.releaseDeathEffects(this, record);
        for (uint32_t i = 0; i < record->effectCount && i < kDeathEffectSlots; ++i)
            record->effects[i].owner = record->effects[i].monitor = 0;
        record->effectCount = 0;
    }
    SetDeathState(this, record, kDeathFinished);
}

void goSoldier::ReportKill(CreatureDeath* record) {
    // Marked even when no hook is installed, so a report is counted as made once per death and is
    // not repeated on later updates.
    record->flags |= kDeathFlagKillReported;
    if (g_deathHooks.banterTriggerKill == nullptr) return;
    const uint32_t now = CreatureHealthHooks_Installed().gameSeconds != nullptr
                             ? CreatureHealthHooks_Installed().gameSeconds()
                             : 0;
    goSoldier* attacker = GetLastAttacker();
    // The last attacker gets the credit only while the hit is fresh. After kKillCreditSeconds the
    // kill is reported with handle 0, as for a creature that died with no attacker.
    const bool recent = now - lastHitSecond < kKillCreditSeconds;
    g_deathHooks.banterTriggerKill(DeathKeyOf(this),
                                   recent && attacker != nullptr ? DeathKeyOf(attacker) : 0);
}

void CreatureDeath_ReleaseFinished() {
    // The keys first: releasing an object may change the registry. Sized by the registry, never
    // by a fixed count, and only flagged records are kept.
    std::vector<TypedHandle> keys;
    for (HashIdNode* node = HashIdTree_First(&DeathRegistry()); node != HashIdTree_Nil();
         node = HashIdTree_Next(node)) {
        const auto* record = static_cast<const CreatureDeath*>(node->value);
        if ((record->flags & kDeathFlagReadyForRelease) != 0) keys.push_back(node->key);
    }
    for (TypedHandle key : keys) {
        const CreatureDeath* record = CreatureDeath_Find(key);
        // Releasing an earlier object may have removed or reset this record, so both its existence
        // and its flag are checked again before use.
        if (record == nullptr || (record->flags & kDeathFlagReadyForRelease) == 0) continue;
        goCreature* creature = goCreature::Resolve(key);
        if (creature == nullptr || creature->gameObject == nullptr) continue;
        if (g_deathHooks.releaseSpawnedObject != nullptr)
            g_deathHooks.releaseSpawnedObject(creature->gameObject);
    }
}

void CreatureDeath_FinishCreaturesOf(const wadContext* package, void (*finished)(goGameObject* object)) {
    // Finishing a death changes no soldier list: the bodies go with their package later.
    for (goSoldier* s = SoldierList_First(); s != nullptr; s = SoldierList_Next(s)) {
        if (s->gameObject == nullptr || goGameObject_GetPackageContext(s->gameObject) != package) continue;
        CreatureDeath* record = nullptr;
        // Creatures already finished are skipped, so the callback is not called for them. The
        // others are finished whatever their permission function says.
        if (!s->CanDieNow(&record)) continue;
        s->FinishDeath(record);
        if (finished != nullptr) finished(s->gameObject);
    }
}

// The player's death and its report.

void PlayerDeath_Start(goSoldier* player, int32_t cause) {
    if (g_deathHooks.broadcastPlayerDied != nullptr) g_deathHooks.broadcastPlayerDied(cause);
    // The player goes straight to dead without EnterDying or EnterDead, so the death hook and the
    // health change in those do not happen here. The report and broadcast go out even without a
    // record.
    CreatureDeath* record = CreatureDeath_Of(player);
    QueueDied(player);
    if (record != nullptr) SetDeathState(player, record, kDeathDead);
    PlayerDeath_ReportCause(player);
    if (g_deathHooks.combatMoveReport != nullptr) g_deathHooks.combatMoveReport(4, player);
}

// Fills in defaults first and replaces them as facts are found, so a missing hook or killer leaves
// a usable text instead of an unset field.
void PlayerDeath_BuildReport(goSoldier* player, PlayerDeathReport* out) {
    static const uint64_t kTrapNames[] = {StringHash64NoCase("gocombatcollision"),
                                          StringHash64NoCase("gocombatcollisionmanager"),
                                          StringHash64NoCase("gosprayernozzle_base_root")};
    const CreatureHitRecord& hit = player->lastHit[kHitRecordLast];
    *out = PlayerDeathReport{};
    CopyDeathText(out->wad, g_deathReport.wadName != nullptr ? g_deathReport.wadName(player) : "");
    goGameObject* killer = CreatureDeath_LastAttacker(player);
    CopyDeathText(out->killerName, killer != nullptr && g_deathReport.objectName != nullptr
                                       ? g_deathReport.objectName(killer)
                                       : "");
    out->killerMoveHash = hit.surfaceSource;
    // This text doubles as the cause of death: a found encounter replaces it, and the later cases
    // for falls and traps overwrite it again.
    CopyDeathText(out->encounterId, "No_Encounter_Found");
    out->wave = -1;
    const uint64_t killerId = killer != nullptr ? GameObjectId_Of(killer) : 0;
    const char* encounter = nullptr;
    int32_t wave = -1;
    if (killerId != 0 && g_deathReport.findEncounter != nullptr &&
        g_deathReport.findEncounter(killerId, &encounter, &wave)) {
        CopyDeathText(out->encounterId, encounter);
        out->wave = wave;
    }
    out->hitType = "None";
    if (hit.effectKind == 0) {
        if (killerId == 0) {
            // No hit effect and no killer means the world itself ended the player; the falling
            // state tells the two texts apart.
            const bool falling = g_deathReport.creatureState != nullptr &&
                                 g_deathReport.creatureState(player) == kCreatureStateFalling;
            CopyDeathText(out->encounterId, falling ? "Fell Through World" : "Likely Death Plane");
        }
    } else if (hit.effectKind == 1) {
        out->hitType = "Collision";
        // Hashed before the name is overwritten below. A killer called "goCombatCollision" under a
        // parent "Spikes" matches regardless of case, is reported as "Spikes", and the encounter
        // text becomes "Death By Trap". The wave found earlier is kept.
        const uint64_t name = StringHash64NoCase(out->killerName);
        goGameObject* parent = killer != nullptr && g_deathReport.parentObject != nullptr
                                   ? g_deathReport.parentObject(killer)
                                   : nullptr;
        if (parent != nullptr &&
            std::find(std::begin(kTrapNames), std::end(kTrapNames), name) != std::end(kTrapNames)) {
            CopyDeathText(out->killerName,
                          g_deathReport.objectName != nullptr ? g_deathReport.objectName(parent) : "");
            CopyDeathText(out->encounterId, "Death By Trap");
        }
    }
    out->hitFlags = hit.hitFlags;
    out->lastHitFrame = static_cast<int32_t>(hit.frame);
    out->deathFrame = static_cast<int32_t>(Engine_FrameNumber());
}

void PlayerDeath_ReportCause(goSoldier* player) {
    PlayerDeathReport report;
    PlayerDeath_BuildReport(player, &report);
    Telemetry_PlayerDeath(report.wad, report.hitType, report.killerName, report.killerMoveHash,
                          report.encounterId, report.wave, static_cast<int32_t>(report.hitFlags),
                          report.lastHitFrame, report.deathFrame);
}
