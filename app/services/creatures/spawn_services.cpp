#include "app/services/creatures/spawn_services.h"

#include "app/boot/gameplay_startup.h"
#include "app/services/world/entity_services.h"
#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_server_base.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/combat/combat_overrides.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/detail/package_scope.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_compact_transform.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/lua_level.h"
#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_callback.h"
#include "lua/lua_server.h"
#include "platform/time/frame_clock.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "save/async_spawn.h"
#include "save/enemy_save_ai.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"

#include <cstring>

namespace {

constexpr uint32_t kSoldierSpawningBit = 1u << 19;

// The level's package pushed by each enter that found it not current, popped by its leave; the
// fiber's own pushes survive its switches in the server scopes the spawn saves.
constexpr int32_t kLevelDepth = 16;
bool g_pushed[kLevelDepth];
int32_t g_depth = 0;

void EnterLevel(wadContext* level) {
    wadServer* wads = wadServer_Get();
    const bool push = level != nullptr && wads != nullptr && wadCurrentContext() != level;
    if (g_depth >= kLevelDepth) {
        tb::DebugPrintf("SpawnServices: level scopes nested deeper than %d; '%s' not pushed\n", kLevelDepth,
                        level != nullptr ? level->name : "?");
        ++g_depth;
        return;
    }
    if (push) wads->PushContext(level);
    g_pushed[g_depth++] = push;
}

void LeaveLevel(wadContext*) {
    if (g_depth <= 0) return;
    --g_depth;
    if (g_depth < kLevelDepth && g_pushed[g_depth] && wadServer_Get() != nullptr)
        wadServer_Get()->PopContext();
}

// The queued body a teardown is under way for (its marker step saw the spawn's own handler),
// and the object whose own event is being handled: a teardown its deactivation or release
// started must not release it again from inside that event.
goGameObject* g_queuedTeardown = nullptr;
goGameObject* g_inOwnEvent = nullptr;

// The spawn's messages as the object's event hook.
void OnObjectEvent(goGameObject* object, const bhvrEvent& event, void*) {
    goGameObject* const outer = g_inOwnEvent;
    g_inOwnEvent = object;
    AsyncSpawn_OnCreatureMessage(object, uint32_t(event.number));
    g_inOwnEvent = outer;
}

// Ends the behaviour clients made at run time on the object (its "Enemy1" machine takes the
// controller and its creature with it); the template's own clients stay with the pooled object.
void EndRunTimeBehaviourClients(goGameObject* object) {
    bhvrServer* behaviours = bhvrServer_Get();
    if (behaviours == nullptr) return;
    svrImmediateScope immediate;
    // From the list's head after each end: a machine's end may take other clients with it.
    for (goClient* client = object->FirstClient(kBhvrServerId); client != nullptr;) {
        auto* machine = dynamic_cast<bhvrHFSMClient*>(static_cast<bhvrClient*>(client));
        if (machine == nullptr || machine->Parm() == nullptr || machine->Parm()->ownsParm == 0) {
            client = client->objectLink;
            continue;
        }
        (void)behaviours->Deactivate(client);
        if (!behaviours->Destroy(client) && object->FirstClient(kBhvrServerId) == client) {
            tb::DebugPrintf("SpawnServices: the behaviour client of '%s' could not be ended\n",
                            object->GetName());
            return;
        }
        client = object->FirstClient(kBhvrServerId);
    }
}

} // namespace

int32_t SpawnServices_TemplateKind(wadContext* level, uint64_t templateHash) {
    return EntityServices_CreatureKind(templateHash, level);
}

goGameObject* SpawnServices_AcquireObject(AsyncSpawnRecord* record, uint64_t) {
    wadContext* level = record->levelContext;
    const char* name = EntityServices_CreatureObjectName(record->templateHash, level);
    const auto* templateRecord =
        name != nullptr ? static_cast<const svrClientParm*>(wadLookupByHash(StringHash64NoCase(name)))
                        : nullptr;
    if (templateRecord == nullptr) {
        tb::DebugPrintf("AsyncSpawn: creature %016llx names no object template\n",
                        static_cast<unsigned long long>(record->templateHash));
        return nullptr;
    }
    goGameObject* object = goGameObject_AcquireFromPool(templateRecord);
    if (object == nullptr) {
        tb::DebugPrintf("AsyncSpawn: no free pooled '%s' for creature %016llx\n", name,
                        static_cast<unsigned long long>(record->templateHash));
        return nullptr;
    }
    object->eventCallback = &OnObjectEvent;
    object->eventContext = nullptr;
    std::memcpy(&object->transform.local, record->transform, sizeof record->transform);
    (void)TransformGeneration_Advance();
    object->transform.node.Touch();
    goGameObject_ClearModelFlag(object);
    if (level != nullptr) (void)GameObjectPool_Register(object, level->wadId, nullptr);
    return object;
}

// A queued creature's behaviour: an "Enemy1" client of the object's package whose spawn record
// names the template at the record's placement and the state as its initial move; its machine's
// start makes the AI controller's creature, the move then runs its spawn. The creature, or null
// when no client or creature was made.
goSoldier* SpawnServices_AttachController(AsyncSpawnRecord* record, uint64_t stateHash) {
    goGameObject* object = record != nullptr ? record->object : nullptr;
    if (object == nullptr) return nullptr;
    svrContextBase* behaviours = bhvrServer_PackageContext(goGameObject_GetPackageContext(object));
    if (behaviours == nullptr) behaviours = bhvrServer_PackageContext(record->levelContext);
    if (behaviours == nullptr) return nullptr;
    EnemySaveRecord spawn;
    EnemySaveRecord_InitFresh(&spawn);
    EnemySaveAIFields fields;
    (void)EnemySaveRecord_GetAI(spawn, kEnemySavePickupWords, &fields);
    fields.spawnMove = stateHash;
    EnemySaveRecord_PutAI(&spawn, fields);
    spawn.state.templateHash = record->templateHash;
    Mat44 world;
    std::memcpy(&world, record->transform, sizeof world);
    CompactTransform_Pack(&spawn.state.placement.transform, world);
    bhvrClient* client = nullptr;
    {
        // The machine and its controller come from the pools of the object's package.
        goPackageScope scope(goGameObject_GetPackageContext(object));
        client = bhvrContext_CreateNamedClient(behaviours, "Enemy1", &spawn, object);
    }
    if (client == nullptr) return nullptr;
    (void)bhvrServer_Get()->Activate(client);
    goAI* ai = goGameObject_GetAIController(object);
    if (ai != nullptr && ai->creature != nullptr) {
        // The scripts started next read them as StartConfig; a pooled object's earlier spawn
        // leaves nothing behind when this one has none.
        LuaClientBase* lua = LuaFindObjectScriptClient(object);
        if (lua == nullptr && record->argumentLength > 0) {
            if (LuaServer* server = LuaServer_Get()) (void)server->AttachScriptClient(object);
            lua = LuaFindObjectScriptClient(object);
        }
        if (lua != nullptr)
            LuaClient_SetSpawnArgs(lua, record->arguments,
                                   record->argumentLength <= kAsyncSpawnArgumentsSize ? record->argumentLength
                                                                                      : 0);
        else if (record->argumentLength > 0)
            tb::DebugPrintf("AsyncSpawn: creature %016llx has no Lua client for its spawn arguments\n",
                            static_cast<unsigned long long>(record->templateHash));
        return ai->creature;
    }
    // No creature: the client goes again, so a retry of the record attaches one client, not a
    // second beside this one.
    tb::DebugPrintf("AsyncSpawn: the \"Enemy1\" machine of creature %016llx made no creature\n",
                    static_cast<unsigned long long>(record->templateHash));
    EndRunTimeBehaviourClients(object);
    return nullptr;
}

void SpawnServices_CreateLuaVM(goGameObject* object) {
    LuaClientBase* client = LuaFindObjectScriptClient(object);
    if (client == nullptr) {
        if (LuaServer* lua = LuaServer_Get()) (void)lua->AttachScriptClient(object);
        client = LuaFindObjectScriptClient(object);
    }
    if (client == nullptr || client->state != nullptr) return;
    client->CreateVM();
    if (AsyncSpawn_IsSpawningObject(object)) AsyncSpawn_SetSpawningLuaState(client->state);
}

void SpawnServices_ActivateCreature(AsyncSpawnRecord* record) {
    goGameObject* object = record->object;
    if (svrServerBase* server = svrGetServer(object->ServerId())) (void)server->Activate(object);
    if (UIMarkerElement* marker = Marker_Create(object, 0, kSpawnedAIMarkerId, nullptr, nullptr))
        marker->flags = (marker->flags & ~kMarker_ZoneDetection) | kMarker_EntityOwned;
    if (record->creature != nullptr) record->creature->stateWord &= ~kSoldierSpawningBit;
}

void SpawnServices_RemoveSpawnMarkers(goGameObject* object) {
    // A finished body that was not queued keeps its own handler (a level entity's hook).
    if (object->eventCallback == &OnObjectEvent) {
        object->eventCallback = nullptr;
        object->eventContext = nullptr;
        g_queuedTeardown = object;
    }
    (void)Entity_RemoveSpawnMarkers(object);
}

bool SpawnServices_LevelUnloading(goGameObject* object) {
    if (object == nullptr) return false;
    const GameObjectIdParts id = GameObjectId_Unpack(GameObjectId_Of(object));
    wadServer* wads = wadServer_Get();
    const wadContext* level = id.valid && wads != nullptr ? wads->FindContextById(id.poolId, true) : nullptr;
    if (level == nullptr) level = goGameObject_GetPackageContext(object);
    return level != nullptr && (level->wadFlags & (kWadFlagUnloadRequested | kWadFlagUnloadingInPlace)) != 0;
}

void SpawnServices_ReleaseObject(goGameObject* object) {
    // Only a body the queue made: a level entity's body waits for the entity system's release.
    const bool queued = object != nullptr && object == g_queuedTeardown;
    g_queuedTeardown = nullptr;
    if (!queued) return;
    // Its own deactivation or release is under way: the server finishes that, and a release
    // from inside the event would hand the object back while it is still being switched off.
    if (object == g_inOwnEvent) return;
    EndRunTimeBehaviourClients(object);
    if (object->IsActive())
        if (svrServerBase* server = svrGetServer(object->ServerId())) {
            svrImmediateScope immediate;
            (void)server->Deactivate(object);
        }
    goGameObject_Release(object);
}

void SpawnServices_CallCompletionHook(const AsyncSpawnRecord* record) {
    if (record->creature == nullptr || record->callbackName[0] == '\0') return;
    LuaCallbackTarget target;
    target.kind = int32_t(record->ownerKind);
    target.target = record->ownerValue;
    ScriptTarget_CallHookWithSoldier(target, record->callbackName, record->creature->gameObject,
                                     record->callbackArgument);
}

int32_t SpawnServices_PoolCount(wadContext* level, const void* tweak) {
    const char* name = EntityServices_CreatureObjectNameOf(tweak);
    if (name == nullptr || level == nullptr) return 0;
    // The template is the level's registration (or its dependencies') of the record's object.
    wadServer* wads = wadServer_Get();
    const bool push = wads != nullptr && wadCurrentContext() != level;
    if (push) wads->PushContext(level);
    const auto* templateRecord = static_cast<const svrClientParm*>(wadLookupByHash(StringHash64NoCase(name)));
    wadContext* found = nullptr;
    const goSpawnPool* pool =
        templateRecord != nullptr ? goSpawnPool_Find(level, templateRecord, &found) : nullptr;
    if (push) wads->PopContext();
    return pool != nullptr ? int32_t(pool->free) : 0;
}

void SpawnServices_Install() {
    AsyncSpawnHooks spawn{};
    spawn.templateKind = &SpawnServices_TemplateKind;
    spawn.acquireObject = &SpawnServices_AcquireObject;
    spawn.attachController = &SpawnServices_AttachController;
    // The creature body forwards it to its controller's OnSpawned (not restored).
    spawn.notifySpawned = [](goGameObject* object) {
        if (object->controller != nullptr) object->controller->OnRegistered(0);
    };
    spawn.createLuaVM = &SpawnServices_CreateLuaVM;
    spawn.moveTypedHandle = &goSoldier_ListHandleAsActive;
    spawn.activateCreature = &SpawnServices_ActivateCreature;
    spawn.callCompletionHook = &SpawnServices_CallCompletionHook;
    spawn.frameTime = [] { return FrameStep; }; // retry delays count down in game time
    spawn.enterLevel = &EnterLevel;
    spawn.leaveLevel = &LeaveLevel;
    // A spawned vehicle that goes is despawned as a level entity at once.
    spawn.removeSpawnMarkers = &SpawnServices_RemoveSpawnMarkers;
    // A spawned creature that goes releases the effects bound to it.
    spawn.hasTypedHandle = &AsyncSpawn_HasTypedHandle;
    spawn.removeDeathCallbacks = [](goGameObject* object) { AIDeathCallbacks_RemoveObject(object); };
    spawn.levelUnloading = &SpawnServices_LevelUnloading;
    spawn.releaseObject = &SpawnServices_ReleaseObject;
    spawn.despawnVehicle = [](goGameObject* object) { (void)Go_DespawnLevelEntity(object, true); };
    AsyncSpawn_InstallHooks(&spawn);
    LuaAIServices ai = LuaAIServices_Get();
    ai.poolCount = &SpawnServices_PoolCount;
    LuaAIServices_Set(&ai);
}
