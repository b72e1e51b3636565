#include "gameobjects/player/player_spawn.h"

#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_broadcast.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/soldier/creature_fade.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_client_types.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_seams.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/evt_server.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"

#include <cstdio>
#include <cstring>

namespace {

constinit PlayerSpawnHooks g_spawnHooks{};
// The "Player" level entity and its marker element (one at most).
constinit goGameObject* g_playerObject = nullptr;
constinit void* g_playerMarker = nullptr;

constexpr uint32_t kObjectFlagScaledTime = 1u << 4;
constexpr uint32_t kMarkerEnabled = 1u << 0;
constexpr uint32_t kMarkerPlayer = 1u << 6;
constexpr int32_t kClientTypeAnimation = 2;

// Whether the object is in one of its context's lists yet.
bool InItsContext(const goGameObject* object) {
    if (object->ownerIndex == kSvrNoIndex) return false;
    if (object->next != nullptr || object->prev != nullptr) return true;
    goServer* server = goServer_Get();
    const svrContextBase* context = server != nullptr ? server->ContextAtSlot(object->ownerIndex) : nullptr;
    if (context == nullptr) return false;
    const auto* objects = static_cast<const goServerContext*>(context);
    return objects->active.head == object || objects->inactive.head == object;
}

// The kind manager of the object's server: active or not, at once.
void SetObjectActive(goGameObject* object, bool active) {
    if (object == nullptr || object->IsActive() == active) return;
    // An object still being made (its behaviour client starts the spawn while the object is
    // attached) is in none of its context's lists yet: activating it now would list it twice,
    // and its release would free it twice. Its maker activates it.
    if (!InItsContext(object)) return;
    svrImmediateScope immediate;
    svrServerBase* server = svrGetServer(object->ServerId());
    if (server == nullptr) return;
    if (active)
        (void)server->Activate(object);
    else
        (void)server->Deactivate(object);
}

uint32_t GlobalDraw(void*) {
    return static_cast<uint32_t>(Ranmar_RandomIndex(Ranmar_Global(), 0x7FFFFFFF));
}

// The creature off: hidden (state bit 24), its clients disabled as for death, its markers off.
void DisableCreature(goSoldier* creature) {
    if (creature == nullptr || (creature->stateWord & kCreatureStateHidden) != 0) return;
    creature->stateWord |= kCreatureStateHidden;
    goSoldier_DisableClientsForDeath(creature);
    goSoldier_SetMarkersVisible(creature->gameObject, false);
}

} // namespace

void PlayerSpawnHooks_Install(const PlayerSpawnHooks* hooks) {
    g_spawnHooks = hooks != nullptr ? *hooks : PlayerSpawnHooks{};
}

const PlayerSpawnHooks& PlayerSpawnHooks_Installed() {
    return g_spawnHooks;
}

const dc::tCreature* HeroSetup_FindCreatureType(wadContext* package) {
    PlayerHeroSetup row;
    if (!HeroSetup_GetCurrent(&row) || row.creatureType == nullptr) return nullptr;
    char name[96];
    const int length = std::snprintf(name, sizeof name, "CRT_%s", row.creatureType);
    if (length <= 0 || length >= static_cast<int>(sizeof name)) return nullptr;
    return static_cast<const dc::tCreature*>(Wad_FindAssetByName(name, package, kHeroCreatureAssetType));
}

void goPlayer::Setup(goGameObject* object) {
    g_player = this;
    SpawnSoldier(object);
}

void goPlayer::SpawnSoldier(goGameObject* object) {
    if (object == nullptr) return;
    wadContext* package = goGameObject_GetPackageContext(object);
    // 1. The type, the object prepared in its context.
    const dc::tCreature* type = HeroSetup_FindCreatureType(package);
    SetObjectActive(object, true);
    object->state = 2;
    object->flags &= ~kObjectFlagScaledTime;
    // 2-3. The control system; the combat evaluation record when its pool exists.
    controlSystem = VehicleControl_Controller(0);
    combatEvaluation = g_spawnHooks.createCombatEvaluation != nullptr
                           ? g_spawnHooks.createCombatEvaluation(package)
                           : nullptr;
    // 4. The creature from the package's pool, bound and set up.
    goSoldier* body = nullptr;
    {
        goPackageScope scope(package);
        body = new goSoldier(object, type, true);
    }
    if (body == nullptr) return;
    Possess(body);
    goSoldierCreation creation;
    creation.controllerData = combatEvaluation;
    body->InitForPlay(0, creation);
    // 5. Size, movement, capsule; the model clients; the death record.
    if (const dc::tSoldier* soldier = body->SoldierRecord()) body->scale = soldier->Scale;
    body->movementFlags = kPlayerSpawnMovementFlags;
    body->UpdateCapsuleAndFlight();
    if (g_spawnHooks.markModelClientsForPlayer != nullptr) g_spawnHooks.markModelClientsForPlayer(object);
    body->InitDeathRecord(nullptr);
    // 6. The lock marker from its template's pool; no target display, no lock.
    const auto* lockTemplate = static_cast<const svrClientParm*>(wadLookupByName("goTargetLK"));
    lockMarker = lockTemplate != nullptr ? goGameObject_AcquireFromPool(lockTemplate) : nullptr;
    currentTargetHud = nullptr;
    lockActive = lockWasActive = 0;
    rememberedLockTarget = 0;
    // 7-8. Every camera target selectable; hidden and disabled until OnRespawn.
    ResetCameraTargetSelection();
    DisableCreature(body);
    // 9. The head joint the camera focuses.
    focusJointIndex = anmSkeleton_FindJointByHash(object->skeleton, StringHash64NoCase("JOHead1"));
    // 10. The current place becomes the spawn placement, then the reset.
    ResetAtCurrentPlace();
    flickTimer = 0.0f;
    flickCount = 0;
    flickHoldTime = 0.0f;
    flickActive = 0;
}

void goPlayer::ResetAtCurrentPlace() {
    if (creature != nullptr) {
        Mat44 world = Mat44_Identity();
        if (creature->gameObject != nullptr) creature->gameObject->transform.GetWorldMatrix(&world);
        creature->SetSpawnTransform(world, true);
    }
    for (uint32_t& stamp : lifeStamps) stamp = 0;
    ResetState();
    if (creature != nullptr)
        if (ms::CreatureMeter* health = creature->FindMeter(StringHash64NoCase("Health"))) health->Reset();
    playerFlags |= kPlayerFlagHudResend;
}

void goPlayer::ResetMove() {
    if (creature == nullptr || creature->gameObject == nullptr) return;
    bhvrEvent event{};
    event.number = kPlayerMoveResetEvent;
    goGameObject* object = creature->gameObject;
    std::memcpy(event.data, &object, sizeof object);
    (void)goGameObject_DispatchEvent(object, event);
}

void goPlayer::ApplyHeroSetup() {
    PlayerHeroSetup row;
    const bool haveRow = HeroSetup_GetCurrent(&row);
    if (creature != nullptr && haveRow) {
        if (row.rigVariant != nullptr && row.rigVariant[0] != '\0') {
            const int32_t variant = g_spawnHooks.findRigVariant != nullptr
                                        ? g_spawnHooks.findRigVariant(creature->gameObject, row.rigVariant)
                                        : -1;
            anmSkeleton_SetPoseVariantOf(creature->gameObject, variant);
        }
        if (row.variation > 0)
            creature->variation = row.variation;
        else
            creature->ChooseVariation(&GlobalDraw, nullptr);
    }
    damageSources.config = haveRow ? row.damageSourceConfig : nullptr;
    damageSources.top = -1;
}

void goPlayer::ResetCameraTargetSelection() {
    if (creature == nullptr) return;
    (void)creature->SetCameraTargetMask(0xFFFFFFFFu);
}

void goPlayer::WarpToSpawnMarker(uint32_t entityId) {
    const PlayerSpawnHooks& h = g_spawnHooks;
    goGameObject* creatureObject = creature != nullptr ? creature->gameObject : nullptr;
    // 1. The warp's events; 2. nothing more while restarting or loading.
    const bool levelEvent = h.levelEventsRunning != nullptr && h.levelEventsRunning();
    if (h.postWarpEvents != nullptr) h.postWarpEvents(creatureObject, levelEvent);
    // Every behaviour client hears the start and the spawn: the player's own machine answers the
    // spawn by enabling the hero, who is shown by OnRespawn.
    for (const int32_t number : {kPlayerWarpLevelEvent, kPlayerWarpArrivedEvent}) {
        bhvrEvent event{};
        event.number = number;
        bhvrServer_BroadcastImmediate(bhvrServer_Get(), event);
    }
    if (h.restartingOrLoading != nullptr && h.restartingOrLoading()) return;
    // 3. The remembered pickups back in the slots.
    if (h.reassignPickups != nullptr) h.reassignPickups(this);
    // 4. The entity: the one of the id, else random ones until one is usable.
    void* found[kPlayerSpawnEntityChoices] = {};
    const int32_t count =
        h.entitiesWithId != nullptr ? h.entitiesWithId(entityId, found, kPlayerSpawnEntityChoices) : 0;
    void* entity = nullptr;
    if (count == 1) {
        entity = found[0];
    } else if (count > 1) {
        int32_t left = count < kPlayerSpawnEntityChoices ? count : kPlayerSpawnEntityChoices;
        // Each draw takes an unusable one out, so the choice ends after at most `count` draws.
        while (left > 0 && entity == nullptr) {
            const int32_t draw = Ranmar_RandomIndex(Ranmar_Global(), left);
            const int32_t at = draw >= 0 && draw < left ? draw : 0;
            if (h.entityUsable == nullptr || h.entityUsable(found[at]))
                entity = found[at];
            else
                found[at] = found[--left];
        }
    }
    if (entity == nullptr) return;
    if (h.entityUsed != nullptr) h.entityUsed(entity);
    // 5. The teleport unless riding; the entity scheduled.
    if (creature == nullptr ||
        (static_cast<uint32_t>(creature->GetMovementStateFlags()) & kMovementRiding) != 0)
        return;
    if (h.entityUsable != nullptr && !h.entityUsable(entity)) return;
    Mat44 transform = Mat44_Identity();
    bool snap = true;
    float responseDelay = 0.0f; // read and not used: the schedule fires at the current time
    if (h.spawnEntityPlacement == nullptr ||
        !h.spawnEntityPlacement(entity, &transform, &snap, &responseDelay))
        return;
    creature->TeleportRelative(transform, false, snap);
    if (h.scheduleSpawnEntity != nullptr) h.scheduleSpawnEntity(entity, g_playerMarker);
}

void goPlayer::ForwardObjectReleased(goGameObject* object, int32_t a, int32_t b) {
    (void)b;
    if (creature == nullptr) return;
    creature->OnObjectReleased(object);
    if (creature->GetAttachmentSystem() != nullptr && g_spawnHooks.releaseAnimResources != nullptr)
        g_spawnHooks.releaseAnimResources(creature, object, a == 0);
}

void PlayerController_DropPackage(const wadContext* package) {
    goPlayer* player = g_player;
    goSoldier* body = player != nullptr ? player->creature : nullptr;
    if (body == nullptr || package == nullptr) return;
    // The objects the creature refers to: its carrier, its parent and its links.
    const goGameObject* held[2 + kSoldierLinkedObjects] = {
        body->carrier, body->gameObject != nullptr ? body->gameObject->Parent() : nullptr};
    int32_t count = 2;
    for (const goSoldier::LinkedObject& linked : body->linkedObjects) held[count++] = linked.object;
    for (int32_t i = 0; i < count; ++i) {
        const goGameObject* object = held[i];
        if (object == nullptr) continue;
        bool seen = false;
        for (int32_t j = 0; j < i && !seen; ++j) seen = held[j] == object;
        const goServerContext* context = seen ? nullptr : goGameObject_GetContext(object);
        if (context != nullptr && context->ownerPackage == package)
            player->ForwardObjectReleased(const_cast<goGameObject*>(object), 0, 0);
    }
}

goSoldier* goPlayer::GetSyncPartnerOrVehicle() {
    if (creature == nullptr || !PlayerSeam_InSyncMove(creature)) return nullptr;
    if (g_spawnHooks.syncPartner != nullptr)
        if (goSoldier* partner = g_spawnHooks.syncPartner(creature)) return partner;
    goCreature* carrier = creature->GetCarrier();
    if (carrier == nullptr || carrier->brain == nullptr || carrier->brain->AsVehicle() == nullptr)
        return nullptr;
    return dynamic_cast<goSoldier*>(carrier);
}

// The "Player" entity

goGameObject* PlayerObject_Get() {
    return g_playerObject;
}

void PlayerObject_DetachAttached() {
    if (g_playerObject != nullptr && g_playerObject->childNodes != nullptr)
        g_playerObject->childNodes->BakeChildList();
}

void* PlayerObject_GetMarker() {
    return g_playerMarker;
}

void PlayerObject_Create() {
    const PlayerSpawnHooks& h = g_spawnHooks;
    if (g_playerObject == nullptr) {
        if (h.createPlayerEntity == nullptr) return;
        void* marker = nullptr;
        goGameObject* entity = h.createPlayerEntity(HeroSetup_FindCreatureType(nullptr), &marker);
        if (entity == nullptr) return;
        g_playerObject = entity;
        g_playerMarker = marker;
    }
    goPlayer* player = g_player;
    goSoldier* creature = player != nullptr ? player->creature : nullptr;
    if (creature != nullptr) {
        goSoldier_DisableClientsForDeath(creature);
        player->ApplyHeroSetup();
        creature->ownerMarkerIndex = kPlayerOwnerMarkerIndex;
    }
    if (uint32_t* flags = h.markerFlags != nullptr ? h.markerFlags(g_playerMarker) : nullptr)
        *flags |= kMarkerPlayer;
    if (h.activateEntity != nullptr) h.activateEntity(g_playerObject);
    if (creature != nullptr) {
        goGameObject_DisableClientType(creature->gameObject, kGoClientTypeModel, true, true);
        goGameObject_DisableClientType(creature->gameObject, kClientTypeAnimation, true, true);
    }
    if (h.luaRebind != nullptr) h.luaRebind();
}

void PlayerObject_Destroy() {
    const PlayerSpawnHooks& h = g_spawnHooks;
    if (h.luaFlush != nullptr) h.luaFlush();
    if (h.cameraResetWord != nullptr && h.cameraResetWord() != 0) PlayerSeam_WriteCameraReset(1);
    if (uint32_t* flags = h.markerFlags != nullptr ? h.markerFlags(g_playerMarker) : nullptr)
        *flags &= ~kMarkerEnabled;
    if (g_playerObject != nullptr && h.despawnPlayerEntity != nullptr) h.despawnPlayerEntity(g_playerObject);
    g_playerObject = nullptr;
    g_playerMarker = nullptr;
}

void PlayerObject_Hide() {
    if (g_playerObject == nullptr) return;
    const PlayerSpawnHooks& h = g_spawnHooks;
    if (uint32_t* flags = h.markerFlags != nullptr ? h.markerFlags(g_playerMarker) : nullptr)
        *flags &= ~kMarkerEnabled;
    if (h.cameraResetWord != nullptr && h.cameraResetWord() != 0) PlayerSeam_WriteCameraReset(1);
    if (g_player != nullptr) g_player->ResetMove();
}
