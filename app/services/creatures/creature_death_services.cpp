/*
 * Fills three hook tables through which creature death, creature health and the player's death
 * report reach scripts, encounters, waves, photo mode and AI. Install runs once per start-up and
 * does no game work itself; the lambdas act later, when the gameplay code calls them. They capture
 * nothing, so everything they need comes from their arguments or from global services. Script
 * hooks are called on the soldier's game object, while encounters are told through posted events
 * that carry object ids.
 */
#include "app/services/creatures/creature_death_services.h"

#include "app/seams.h"
#include "app/services/world/wave_services.h"
#include "gameobjects/creatures/ai/fight/ai_fight_decisions.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/targeting/creature_world_markers.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/camera/photo/photo_mode.h"
#include "gameplay/movement/sync_move.h"
#include "lua/api/creature/lua_ai_death_callbacks.h"
#include "lua/hooks/lua_creature_hooks.h"
#include "platform/time/frame_clock.h"
#include "save/async_spawn.h"

namespace {

using S = eSeam;

// Null when the id does not resolve to a whole object, when the object has no controller, or when
// the controller is not a soldier. A dynamic_cast of null gives null, so the missing controller
// needs no check of its own.
goSoldier* SoldierOfId(uint64_t id) {
    goGameObject* object = GameObjectId_ResolveWhole(id);
    return object != nullptr ? dynamic_cast<goSoldier*>(object->controller) : nullptr;
}

// The last hit's attacker when it is a whole object's id (the encounters' slots hold those), else 0.
uint64_t PlayerKiller(const goSoldier* player) {
    const uint64_t attacker = player->lastHit[kHitRecordLast].attacker;
    // Both tests must hold: the valid bit is set and the kind bits above the shift are zero. A
    // valid id with a nonzero kind is reported as 0, since it could not match an encounter's slot.
    return (attacker & kGoIdValid) != 0 && (attacker >> kGoIdKindShift) == 0 ? attacker : 0;
}

} // namespace

void CreatureDeathServices_Install() {
    CreatureDeathHooks d{};
    d.deathDisallowedByLua = [](goSoldier* s) { CallCreatureHook(s->gameObject, "DeathDisallowedByLua"); };
    d.onDeath = [](goSoldier* s, goGameObject* attacker, bool silent, bool forced) {
        CallCreatureDeathHook(s->gameObject, attacker, silent, forced);
    };
    // Wave removal can be reached from here and from combatMoveReport, so an enemy that already
    // left its wave when it died may come through a second time when it is destroyed.
    d.onAIDestroyed = [](goSoldier* s) {
        // One that died without a dying step leaves its wave here.
        WaveServices_EnemyRemoved(s->gameObject);
        // The level is found through the object's package, so without an object there is no level
        // to tell.
        if (s->gameObject != nullptr)
            CallLevelHookWithCreature(goGameObject_GetPackageContext(s->gameObject), "OnAIDestroyed",
                                      s->gameObject);
    };
    // Unlike the hooks above, this one returns the script's answer to the death code.
    d.isDeathAllowed = [](goSoldier* s) { return AskCreatureHook(s->gameObject, "IsDeathAllowed"); };
    d.banterCreatureDied = [](goSoldier*) { Seam(S::kCreatureDeath_Banter); };
    d.banterTriggerKill = [](TypedHandle, TypedHandle) { Seam(S::kCreatureDeath_Banter); };
    d.aiDeathCallbacks = [](goSoldier* s) { AIDeathCallbacks_Fire(s->gameObject); };
    d.armTriggerResponses = [](goGameObject*) { Seam(S::kCreatureDeath_TriggerResponses); };
    d.commitDecision = [](goSoldier* s) {
        // Only a soldier with an AI controller has a decision to commit; others pass through
        // unchanged.
        if (goAI* ai = goSoldier::GetAIController(s)) goAI_CommitDTreeSlotNow(ai);
    };
    d.photoModeActiveOrStarting = &photo::PhotoMode_IsActiveOrPending;
    // A dying creature tells the encounters (a member's slot counts the kill); the player's death
    // names its killer from the last hit, so the encounter holding it is the one that won.
    d.combatMoveReport = [](int32_t kind, goSoldier* s) {
        // The player's death is posted with the killer's id and ends here: it sends no ordinary
        // death event and touches no wave.
        if (kind == kEncounterPlayerDeath) {
            (void)EncounterPost(kEncounterPlayerDeath, EncounterPlayerDeathPayload{PlayerKiller(s)});
            return;
        }
        // Other kinds of report are dropped, so only an actual death reaches the encounters and
        // the waves.
        if (kind != kEncounterDeath) return;
        // An id of 0 stands for a soldier that has no object; the event is posted all the same.
        const uint64_t id = s->gameObject != nullptr ? GameObjectId_Of(s->gameObject) : 0;
        (void)EncounterPost_Creature(kEncounterDeath, id);
        // A dying wave enemy no longer counts among its wave's living.
        WaveServices_EnemyRemoved(s->gameObject);
    };
    d.setDecay = [](goSoldier*, float) { Seam(S::kCreatureDeath_Effects); };
    d.spawnDeathEffects = [](goSoldier*, CreatureDeath*, uint32_t, bool* mainPlayed) {
        Seam(S::kCreatureDeath_Effects);
        *mainPlayed = false;
        return false;
    };
    d.releaseDeathEffects = [](goSoldier*, CreatureDeath*) { Seam(S::kCreatureDeath_Effects); };
    // The entity system's own release is not built: a finished body goes as a spawned object.
    d.releaseSpawnedObject = [](goGameObject* object) {
        Seam(S::kCreatureDeath_TriggerResponses);
        Go_DestroySpawned(object);
        return true;
    };
    // Two time sources: this one is the creature's own scaled step, the next is the step of time
    // group 0, which needs no creature.
    d.creatureFrameTime = [](goSoldier* s) { return s->GetScaledDeltaTime(); };
    d.defaultFrameTime = [] { return FrameClock_TimeGroupStep(0); };
    d.broadcastPlayerDied = [](int32_t) { Seam(S::kCreatureDeath_Events); };
    CreatureDeathHooks_Install(&d);

    CreatureHealthHooks h{};
    h.soundHealthChanged = [](goCreature*, float, float, float) { Seam(S::kCreatureHealth_Sound); };
    h.difficultyHealthGainScale = [] {
        Seam(S::kCreatureHealth_Statistics);
        return 1.0f;
    };
    h.playerHealthGainScale = [](goCreature*) { return 1.0f; };
    h.addHealthGained = [](int32_t) { Seam(S::kCreatureHealth_Statistics); };
    h.addDamageTaken = [](int32_t) { Seam(S::kCreatureHealth_Statistics); };
    h.showMarkerFor = [](goSoldier* creature, float) { goSoldier_ShowMarkerFor(creature); };
    h.executeMoveRequest = [](goCreature*, int32_t) { Seam(S::kCreatureHealth_Moves); };
    // The health code deals in creatures, but hostility is decided between soldiers. A creature
    // that is not a soldier is passed on as null.
    h.isHostileTo = [](goCreature* attacker, goCreature* victim) {
        return Creature_IsHostileTo(dynamic_cast<const goSoldier*>(attacker),
                                    dynamic_cast<const goSoldier*>(victim));
    };
    h.notifyAttacked = [](uint64_t, uint64_t) { Seam(S::kCreatureHealth_AI); };
    // Lets the health code get from a stored id to a soldier at the moment of use, so it need not
    // hold a pointer to one that may be gone.
    h.soldierOf = &SoldierOfId;
    h.syncPartner = &ms::SyncMove_PartnerOf;
    h.gameSeconds = [] {
        Seam(S::kCreatureHealth_GameClock);
        return uint32_t(0);
    };
    CreatureHealthHooks_Install(&h);

    PlayerDeathReportHooks r{};
    // The object is used without a check, so the report must ask only for one that exists.
    r.objectName = [](goGameObject* object) { return object->GetName(); };
    r.findEncounter = [](uint64_t objectId, const char** name, int32_t* wave) {
        const EncounterMember* slot = FindSlot(objectId);
        // Name and wave are written only when the answer is true. An object outside any encounter
        // gives false and leaves both as the caller set them.
        if (slot == nullptr || slot->encounter == nullptr) return false;
        *name = slot->encounter->name;
        *wave = slot->wave;
        return true;
    };
    // Each table is installed only after its fields are filled in, so no half-filled table is
    // handed over.
    PlayerDeathReportHooks_Install(&r);
}
