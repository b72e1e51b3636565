#include "app/services/creatures/creature_status_services.h"

#include "app/flow/game_flow.h"
#include "app/seams.h"
#include "engine/physics/collision_casts.h"
#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/machines/hfsm_pattern.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/go_soldier_status.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_slots.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/clients/lua_level_client.h"
#include "platform/time/frame_clock.h"
#include "render/ren/culling/ren_spheres.h"
#include "resources/wad_context.h"
#include "save/save_list.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"
#include "sound/banks.h"
#include "ui/ui_event.h"

#include <climits>
#include <cstring>

namespace {

using S = eSeam;

// Every creature body is a soldier (goSoldier is the one concrete creature class).
goSoldier* SoldierOf(goCreature* creature) {
    return static_cast<goSoldier*>(creature);
}

float Evaluate(const dc::tModFloat* value, goCreature* owner, goCreature* other) {
    return AttributeScale_Apply(SoldierOf(owner), value, SoldierOf(other));
}

int32_t UiMarkerId(goCreature*) {
    Seam(S::kMeters_UiMarker);
    return -1;
}

void PostMeterChanged(goCreature* owner, uint64_t meterName) {
    BhvrBroadcastEvent(UIScriptEvent::Make(ms::kUiEvtMeterChanged, UiWord(UiMarkerId(owner)), meterName));
}

void MeterChanged(goCreature*, ms::CreatureMeter*, bool) {
    Seam(S::kMeters_Handlers);
}

// Regeneration waits while the creature leads or takes part in a synchronised move.
bool InSyncMove(goCreature* creature) {
    return ms::SyncMove_InMove(SoldierOf(creature));
}

// The move system's current stance (its move set's default stance after a reset).
const dc::tCombatStance* CombatStance(goCreature* creature) {
    const ms::MoveSystem* system = creature != nullptr ? SoldierOf(creature)->moveSystem : nullptr;
    return system != nullptr ? static_cast<const dc::tCombatStance*>(system->stance) : nullptr;
}

// Availability and hot effects.

void PostAvailabilityEvent(goSoldier* creature, bool isPlayer) {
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
    return ai->creature != nullptr && ai->creature->gameObject != nullptr
               ? goGameObject_GetPackageContext(ai->creature->gameObject)
               : nullptr;
}

// The reactive creature's hooks: the level script of its object's package, with the creature.
void RunPassiveHook(goReactiveController* controller, const char* name) {
    goSoldier* creature = controller != nullptr ? controller->creature : nullptr;
    goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    if (object != nullptr)
        LuaRunLevelHookWithCreature(goGameObject_GetPackageContext(object), name, creature);
}

// The Enemy machine's start: the creature of the spawn record its instance data hold, then the
// record applied to it.
void SetupFromSpawnRecord(goAI* ai, bhvrHFSMClient* client) {
    goGameObject* object = client != nullptr ? hfsm_Object(client) : nullptr;
    const void* data = client != nullptr ? client->InstanceData() : nullptr;
    if (ai == nullptr || object == nullptr || data == nullptr) return;
    EnemySaveRecord record;
    std::memcpy(&record, data, sizeof record);
    if (ai->CreateCreature(object, record) == nullptr) return;
    ai->InitFromSpawn(record, PickupDb_GetPickupCount());
}

// The machine's initial move: the spawn hooks and the spawn move its record names. The machine
// waits on the move it is given while a primary move plays; no spawn move plays yet (the move
// row), so it is given none and goes on at once.
const dc::tMove* SpawnFromRecord(goAI* ai, bhvrHFSMClient*) {
    if (ai == nullptr) return nullptr;
    goAISpawnMove spawn;
    spawn.moveHash = ai->spawnMoveHash;
    (void)ai->RunSpawnHooks(spawn);
    return nullptr;
}

} // namespace

int32_t CreatureMarkerKind(goSoldier* creature) {
    const goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
    const UIMarkerElement* element = object != nullptr ? Marker_FindForGameObject(object) : nullptr;
    if (element == nullptr) return -1;
    // Ids beyond 32 bits are some other kind, never the player's or the companion's.
    return element->markerId > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(element->markerId);
}

// The AI controller's neighbours: the pickup database's requirement flags, seams for the rest.
void InstallAIFrameHooks() {
    goAIHooks ai{};
    ai.pickupTags = [](int32_t pickup) -> uint32_t {
        const dc::tPickup* record = PickupDb_IsValidId(pickup) ? PickupDb_GetRecord(pickup) : nullptr;
        return record != nullptr ? record->Tags : 0;
    };
    ai.pickupReady = [](const pickup::Base*) {
        Seam(S::kAIFrame_PickupReady);
        return false;
    };
    ai.scriptThink = &LuaAI_CallUpdate;
    // Game time is the frame's step (the object's own time scales are not applied yet), real
    // time the unscaled one; the script think waits for the game flow's start.
    ai.gameStep = [](goAI*) { return FrameStep; };
    ai.realStep = [] { return FrameStepRaw; };
    ai.gameplayRunning = [] { return GameFlow_State().gameStarted != 0; };
    ai.nativeThink = [](goAI*) { Seam(S::kAIFrame_PointOfInterest); };
    ai.runRequests = [](goAI*) { Seam(S::kAIFrame_Requests); };
    ai.markerKind = &CreatureMarkerKind;
    ai.nearestNavPoint = [](const goAINavFilter&, Vec4, Vec4, goAINavPoint*) {
        Seam(S::kAIFrame_Navigation);
        return false;
    };
    // The spawn: the three hooks are the object's and the level's scripts, the spawn move is
    // looked up in the creature's package; the rest are seams.
    ai.preSpawnHook = [](goAI* a, char* name, int32_t capacity) {
        return capacity > 0 && LuaAI_CallPreSpawn(a, name, uint32_t(capacity));
    };
    ai.postSpawnHook = &LuaAI_CallPostSpawn;
    ai.spawnedHook = [](goAI* a) { LuaAI_CallSpawned(a, SpawnPackage(a)); };
    ai.findSpawnMoveByName = [](goAI* a, const char* name) {
        return LuaAI_PreSpawnConfiguration(SpawnPackage(a), name);
    };
    ai.mayFly = [](goSoldier*) {
        Seam(S::kAISpawn_Motion);
        return false;
    };
    ai.setModelFlags = [](goSoldier* creature, bool set) {
        goGameObject* object = creature != nullptr ? creature->gameObject : nullptr;
        if (object == nullptr) return;
        if (set)
            goGameObject_SetModelFlagRecursive(object);
        else
            goGameObject_ClearModelFlagRecursive(object);
    };
    ai.setCameraTargetJoint = [](goSoldier*) { Seam(S::kAISpawn_Motion); };
    ai.findSpawnMove = [](goAI* a, uint64_t hash) -> const void* {
        wadContext* package = SpawnPackage(a);
        return package != nullptr ? Wad_FindAsset(hash, package, kLuaAIConfigurationAsset) : nullptr;
    };
    ai.playSpawnMove = [](goAI*, const void*, const goAISpawnMove&, float) { Seam(S::kAISpawn_Move); };
    // The creature's creation: the spawn object's pose variant, the record's pickups applied to
    // the slot objects; the data's pickups on the attachment system are the weapons' row.
    ai.resetPoseVariant = [](goGameObject* object) { anmSkeleton_SetPoseVariantOf(object, -1); };
    ai.addDataPickups = [](goSoldier*, int32_t) { Seam(S::kAISpawn_DataPickups); };
    ai.pickupCount = &PickupDb_GetPickupCount;
    ai.applyPickupSlots = &PickupSlots_Refresh;
    // The line of fire: a ray through the physics world with the creature's own object left out.
    ai.lineOfFireClear = [](goSoldier* creature, Vec4 from, Vec4 to) {
        collision::QueryFilter filter = collision::QueryFilter::Defaults();
        filter.ExcludeGameObject = creature != nullptr ? creature->gameObject : nullptr;
        float a[4], b[4];
        Vec4_Store(from, a);
        Vec4_Store(to, b);
        collision::QueryHit hit;
        return collision::RayCast(a, b, &filter, &hit) == 0 || hit.fraction > 1.0f;
    };
    ai.castDown = [](goSoldier* creature, Vec4 from, Vec4 to, Vec4* out) {
        collision::QueryFilter filter = collision::QueryFilter::Defaults();
        filter.ExcludeGameObject = creature != nullptr ? creature->gameObject : nullptr;
        float a[4], b[4];
        Vec4_Store(from, a);
        Vec4_Store(to, b);
        collision::QueryHit hit;
        if (collision::RayCast(a, b, &filter, &hit) == 0 || hit.fraction > 1.0f) return false;
        *out = Vec4_Load(hit.position);
        return true;
    };
    ai.resetMotion = [](goSoldier*) { Seam(S::kAIFrame_MotionReset); };
    ai.playFollowUp = [](goAI*, const void*, float) { Seam(S::kAIFrame_FollowUp); };
    // PostUpdate's guards: availability, the death's client switch-off, the running moves and the
    // main view are built; the decisions' parts are rows.
    ai.availableFor = [](goSoldier* creature, int32_t option) { return creature->IsAvailable(option); };
    ai.disableForDeath = &goSoldier_DisableClientsForDeath;
    ai.walkDeathMarkers = [](goSoldier*) { Seam(S::kAIFrame_DeathMarkers); };
    ai.actionHeld = [](goSoldier* creature) {
        const ms::MoveSystem* moves = creature->moveSystem;
        if (moves == nullptr) return false;
        constexpr uint32_t kHoldMoveFlags = 0x40000u | 0x40000000u;
        for (int32_t i = 0; i < moves->activeList.count; ++i) {
            const ms::ActiveMoveInfo* active = moves->activeList.items[i];
            if ((active->moveFlags & kHoldMoveFlags) != 0) return true;
            if (active->move != nullptr && (active->move->Flags & 0x1u) != 0) return true;
        }
        return false;
    };
    // completeAction, actionFinished and targetIgnoresVisibility: the decisions'
    // (app/services/creatures/fight_services.cpp).
    ai.lockingMove = [](goSoldier*) {
        Seam(S::kAIFrame_LockingMove);
        return false;
    };
    ai.primaryAllowsOffscreen = [](goSoldier* creature) {
        const ms::MoveSystem* moves = creature->moveSystem;
        return moves == nullptr || !moves->HasPrimaryMove() || moves->PrimaryMayCancelOffscreen();
    };
    ai.sphereVisible = &Camera_IsSphereVisible;
    ai.stopAllMoves = [](goSoldier* creature) {
        if (creature->moveSystem != nullptr) creature->moveSystem->StopAllMoves();
    };
    goAIHooks_Install(&ai);
    hfsmMachineSeams_InstallAISpawn(&SetupFromSpawnRecord, &SpawnFromRecord,
                                    [](goAI* a) { return a != nullptr && !a->IsSpawnPointClear(); });
    hfsmMachineSeams_InstallReactiveHooks(
        [](goReactiveController* c) {
            goSoldier* creature = c != nullptr ? c->creature : nullptr;
            if (creature != nullptr && creature->gameObject != nullptr)
                LuaRunPassiveSpawnedHook(goGameObject_GetPackageContext(creature->gameObject), creature);
        },
        [](goReactiveController* c) { RunPassiveHook(c, "OnPassiveDestroyed"); });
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
    creatures.findSoundRecord = [](goCreature*, uint64_t hash, int32_t kind) {
        return sound::wwise::goFindClientByHash(hash, kind, nullptr);
    };
    // The reset to spawn fills the health meter: its maximum, attribute-scaled.
    creatures.setHealthToMaximum = [](goCreature* creature) {
        creature->SetHealth(creature->GetMaxHealth(), false);
    };
    goCreatureSeams_Install(&creatures);
}
