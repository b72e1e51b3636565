/*
 * Fills and installs the callback tables through which AI controllers, meters, soldier status and
 * creature resources reach scripts, pickups, UI events and sound. CreatureStatusServices_Install
 * is the way in: it installs the AI table, then the meter and status tables, and last changes one
 * entry of the creature table already in place. The callbacks keep no state here and work from
 * their arguments and the global services they call. Spawn lookups all start from the package of
 * the AI's creature object.
 */
#include "app/services/creature_status_services.h"

#include "app/seams.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/go_soldier_status.h"
#include "gameobjects/creatures/ms_meter.h"
#include "gameobjects/creatures/ms_move_system.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "lua/api/ai/lua_ai.h"
#include "resources/wad_context.h"
#include "sound/banks.h"
#include "ui/ui_event.h"

namespace {

using S = eSeam;

// Every creature body is a soldier (goSoldier is the one concrete creature class).
goSoldier* SoldierOf(goCreature* creature) {
    // The cast is unchecked and holds only while goSoldier is the one concrete class; a second one
    // would make it undefined behaviour. Null stays null.
    return static_cast<goSoldier*>(creature);
}

// The owner's attributes come first and the other creature's last; a null on either side goes
// through the casts unchanged and reaches AttributeScale_Apply as null.
float Evaluate(const dc::tModFloat* value, goCreature* owner, goCreature* other) {
    return AttributeScale_Apply(SoldierOf(owner), value, SoldierOf(other));
}

int32_t UiMarkerId(goCreature*) {
    Seam(S::kMeters_UiMarker);
    return -1;
}

// Broadcast and not sent to one receiver: the first word carries the creature's marker and the
// second the meter's name, by which listeners pick out their own.
void PostMeterChanged(goCreature* owner, uint64_t meterName) {
    BhvrBroadcastEvent(UIScriptEvent::Make(ms::kUiEvtMeterChanged, UiWord(UiMarkerId(owner)), meterName));
}

void MeterChanged(goCreature*, ms::CreatureMeter*, bool) {
    Seam(S::kMeters_Handlers);
}

bool InSyncMove(goCreature*) {
    Seam(S::kMeters_SyncMove);
    return false;
}

// The move system's current stance (its move set's default stance after a reset).
const dc::tCombatStance* CombatStance(goCreature* creature) {
    // A null creature or one without a move system gives null. The result is the pointer held at
    // this moment, so a caller that keeps it will not see a later change of stance.
    const ms::MoveSystem* system = creature != nullptr ? SoldierOf(creature)->moveSystem : nullptr;
    return system != nullptr ? static_cast<const dc::tCombatStance*>(system->stance) : nullptr;
}

// Availability and hot effects.

void PostAvailabilityEvent(goSoldier* creature, bool isPlayer) {
    // The game object's address travels as a 64-bit word and serves as its identity; the second
    // word is 1 for the player and 0 for any other creature.
    BhvrBroadcastEvent(UIScriptEvent::Make(
        kUiEvtAvailability, reinterpret_cast<uint64_t>(creature->gameObject), isPlayer ? 1 : 0));
}
void ShowForAvailability(goSoldier*, bool) {
    Seam(S::kStatus_Visibility);
}
void HideForAvailability(goSoldier*) {
    Seam(S::kStatus_Visibility);
}
void MarkSkeletonDirty(goSoldier*) {
    Seam(S::kStatus_HotEffects);
}
int32_t FindJoint(goGameObject*, uint64_t) {
    Seam(S::kStatus_HotEffects);
    return -1;
}
void SetEffectIntensity(goClient*, float) {
    Seam(S::kStatus_HotEffects);
}
bool EffectActive(const goClient*) {
    Seam(S::kStatus_HotEffects);
    return false;
}

// The package of the AI's creature object: its level script and its data.
wadContext* SpawnPackage(goAI* ai) {
    // Tests each link from the AI to its creature to the game object, since either can be null;
    // the AI itself must not be, as it is read at once.
    return ai->creature != nullptr && ai->creature->gameObject != nullptr
               ? goGameObject_GetPackageContext(ai->creature->gameObject)
               : nullptr;
}

} // namespace

// The AI controller's neighbours: the pickup database's requirement flags, seams for the rest.
void InstallAIFrameHooks() {
    // The empty braces value-initialise the table, so a hook not assigned below has a defined
    // value and not garbage.
    goAIHooks ai{};
    ai.pickupTags = [](int32_t pickup) -> uint32_t {
        // The id is checked before the record is fetched. An invalid id or an absent record gives
        // 0, which reads as no flags set.
        const dc::tPickup* record = PickupDb_IsValidId(pickup) ? PickupDb_GetRecord(pickup) : nullptr;
        return record != nullptr ? record->Tags : 0;
    };
    ai.pickupReady = [](const pickup::Base*) {
        Seam(S::kAIFrame_PickupReady);
        return false;
    };
    ai.scriptThink = [](goAI*) { Seam(S::kAIFrame_ScriptThink); };
    ai.nativeThink = [](goAI*) { Seam(S::kAIFrame_PointOfInterest); };
    ai.runRequests = [](goAI*) { Seam(S::kAIFrame_Requests); };
    ai.nearestNavPoint = [](const goAINavFilter&, Vec4, Vec4, goAINavPoint*) {
        Seam(S::kAIFrame_Navigation);
        return false;
    };
    // The spawn: the three hooks are the object's and the level's scripts, the spawn move is
    // looked up in the creature's package; the rest are seams.
    ai.preSpawnHook = [](goAI* a, char* name, int32_t capacity) {
        // The capacity is tested while still signed: -1 cast to uint32_t would become 4294967295
        // and claim a huge buffer. With 0 or less the script is not called and the answer is
        // false.
        return capacity > 0 && LuaAI_CallPreSpawn(a, name, uint32_t(capacity));
    };
    ai.postSpawnHook = &LuaAI_CallPostSpawn;
    // The package is looked up at the moment of the call, so the script gets the one that belongs
    // to the creature's object at that time.
    ai.spawnedHook = [](goAI* a) { LuaAI_CallSpawned(a, SpawnPackage(a)); };
    ai.findSpawnMoveByName = [](goAI* a, const char* name) {
        return LuaAI_PreSpawnConfiguration(SpawnPackage(a), name);
    };
    ai.mayFly = [](goSoldier*) {
        Seam(S::kAISpawn_Motion);
        return false;
    };
    ai.setModelFlags = [](goSoldier*, bool) { Seam(S::kAISpawn_Motion); };
    ai.setCameraTargetJoint = [](goSoldier*) { Seam(S::kAISpawn_Motion); };
    ai.findSpawnMove = [](goAI* a, uint64_t hash) -> const void* {
        wadContext* package = SpawnPackage(a);
        // Looks by hash for an AI configuration asset; without a package it answers null and never
        // asks the wad code.
        return package != nullptr ? Wad_FindAsset(hash, package, kLuaAIConfigurationAsset) : nullptr;
    };
    ai.playSpawnMove = [](goAI*, const void*, const goAISpawnMove&, float) { Seam(S::kAISpawn_Move); };
    goAIHooks_Install(&ai);
}

void CreatureStatusServices_Install() {
    InstallAIFrameHooks();
    ms::MeterHooks hooks{};
    hooks.evaluate = &Evaluate;
    hooks.postMeterChanged = &PostMeterChanged;
    hooks.meterChanged = &MeterChanged;
    hooks.inSyncMove = &InSyncMove;
    hooks.combatStance = &CombatStance;
    hooks.removePickup = &PickupSlots_RemovePickup;
    ms::MeterHooks_Install(&hooks);
    SoldierStatusHooks status{};
    status.postAvailabilityEvent = &PostAvailabilityEvent;
    status.showForAvailability = &ShowForAvailability;
    status.hideForAvailability = &HideForAvailability;
    status.markSkeletonDirty = &MarkSkeletonDirty;
    status.findJoint = &FindJoint;
    status.setEffectIntensity = &SetEffectIntensity;
    status.effectActive = &EffectActive;
    SoldierStatusHooks_Install(&status);
    // A creature's resource its own package lacks: the registered record of that kind anywhere.
    goCreatureSeamHooks creatures = goCreatureSeams_Installed();
    // The table is a copy of the installed one, so this replaces a single entry and keeps those
    // set elsewhere; starting from an empty table would lose them. The creature argument is
    // ignored, because the search goes by hash and kind alone.
    creatures.findSoundRecord = [](goCreature*, uint64_t hash, int32_t kind) {
        return sound::wwise::goFindClientByHash(hash, kind, nullptr);
    };
    // The edited copy takes effect only with this call.
    goCreatureSeams_Install(&creatures);
}
