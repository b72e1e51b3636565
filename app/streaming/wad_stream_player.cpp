// The "Player" level entity: the object the hero's creature type names (its GOName template in
// the player package), made with the player package and its heap pushed (what the object and its
// spawn allocate goes with the package, as a level's objects' does), spawned as a level entity
// with the player's marker, entered in the package's object pool and activated, so that its
// behaviour record's "Player" machine binds the player and spawns the hero on it; despawned and
// destroyed before its package. The marker lies in the player package's own entity context, not
// a level's, so it lasts exactly as long as the object. Without the entity server the object
// alone stands in. The level's start warps the player to a spawn entity, found and placed
// through the level entities' operations.
#include "app/streaming/detail/wad_stream_state.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_neighbours.h"

#include "app/seams.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_spawn.h"
#include "gameobjects/server/go_server.h"
#include "gameplay/movement/sync_move.h"
#include "resources/wad_lookup.h"
#include "script/entity/entity_actions.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"

namespace {

goGameObject* MakeHeroObject(const dc::tCreature* type, void** marker) {
    if (marker != nullptr) *marker = nullptr;
    wadContext* package = WadStream_PlayerContext();
    goServer* server = goServer_Get();
    if (type == nullptr && package != nullptr) type = HeroSetup_FindCreatureType(package);
    if (type == nullptr || type->GOName == nullptr || type->GOName[0] == '\0' || package == nullptr ||
        server == nullptr)
        return nullptr;
    svrImmediateScope immediate;
    WadStream_PushPackage(package);
    const auto* record = static_cast<const svrClientParm*>(wadLookupByName(type->GOName));
    goGameObject* made = record != nullptr && record->ServerId() == kGoServerId && !record->IsContext()
                             ? goServer_ObjectOf(server->Create(record, nullptr))
                             : nullptr;
    if (made != nullptr) {
        if (EntityServer_Get() == nullptr) {
            Seam(eSeam::kPlayerSeam_SpawnEntities); // no level entity, no marker
        } else {
            UIMarkerElement* element = EntityPlayer_MakePlayerEntity(made);
            if (element == nullptr)
                tb::DebugPrintf("WadStream: the player package has no entity context: no player marker\n");
            if (marker != nullptr) *marker = element;
        }
        goSpawnRequest request{0, 0};
        if (!GameObjectPool_RegisterInPackagePool(made, &request))
            tb::DebugPrintf("WadStream: the hero's object has no pool slot\n");
        server->Activate(made);
    }
    WadStream_PopPackage();
    return made;
}

void DestroyHeroObject(goGameObject* object) {
    if (object == nullptr) return;
    svrImmediateScope immediate;
    // The entity's despawn hands the object back to its package (no pool holds the hero's
    // template: it is destroyed); the hero's object alone is destroyed here.
    if (Go_IsLevelEntity(object) && EntityPlayer_DespawnPlayerEntity(object)) return;
    svrServerBase* server = svrGetServer(object->ServerId());
    if (object->IsActive() && server != nullptr) (void)server->Deactivate(object);
    GameObjectPool_Unregister(object);
    if (server != nullptr) (void)server->Destroy(object);
}

} // namespace

void WadStream_InstallHeroObject(bool on) {
    PlayerSpawnHooks hooks = PlayerSpawnHooks_Installed();
    // A level entity's creator, once installed, keeps its place.
    if (on) {
        if (hooks.createPlayerEntity == nullptr && hooks.despawnPlayerEntity == nullptr) {
            hooks.createPlayerEntity = &MakeHeroObject;
            hooks.despawnPlayerEntity = &DestroyHeroObject;
        }
    } else if (hooks.createPlayerEntity == &MakeHeroObject) {
        hooks.createPlayerEntity = nullptr;
        hooks.despawnPlayerEntity = nullptr;
    }
    // The warp to a spawn entity: the level entities of its id, their place and schedule.
    hooks.entitiesWithId = on ? &EntityPlayer_EntitiesWithId : nullptr;
    hooks.entityUsable = on ? &EntityPlayer_EntityUsable : nullptr;
    hooks.spawnEntityPlacement = on ? &EntityPlayer_SpawnPlacement : nullptr;
    hooks.scheduleSpawnEntity = on ? &EntityPlayer_Schedule : nullptr;
    hooks.postWarpEvents = on ? &EntityPlayer_PostWarpEvents : nullptr;
    hooks.levelEventsRunning =
        on ? +[] { return EntityServer_Get() != nullptr && Entity_EventsEnabled(); } : nullptr;
    // A restart or a load places the hero from its saved state: the warp leaves it there.
    hooks.restartingOrLoading =
        on ? +[] { return WadNeighbour_RestartInProgress() || WadNeighbour_SaveLoadInProgress(); } : nullptr;
    hooks.markerFlags = on ? &EntityPlayer_MarkerFlags : nullptr;
    hooks.syncPartner = on ? &ms::SyncMove_PartnerOf : nullptr;
    PlayerSpawnHooks_Install(&hooks);
}
