/*
 * Spawns game objects for a creator entity, dresses them with markers and state machine overrides,
 * and takes both away again at despawn. A spawn pushes its contexts, looks up the template,
 * acquires a pooled object and passes it to the adopt step, which installs an event callback and
 * hands out the overrides. That callback is also the mark by which the despawn functions recognise
 * such an object, with the marker element as its context. Override data lives in blocks from one
 * of the entity server's pools, and a block is found again from a behaviour client through its
 * parameter record. The remaining functions choose player locators by score and answer small
 * marker and placement queries.
 */
#include "script/entity/entity_spawn.h"

#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "gameobjects/creatures/behaviour/hftb_registry.h"
#include "gameobjects/creatures/hfsm.h"
#include "gameobjects/go_client_helpers.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/seams.h"
#include "gameobjects/server/go_server.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"
#include "script/entity/entity_system.h"

#include <cstring>

namespace {

constexpr uint8_t kObjectStateDestroying = 3;
constexpr int32_t kLocatorCandidates = 128;
// Markers of spawned objects sit on the object's root.
constexpr int16_t kMarkerRootJoint = 0;

// While this is null, Entity_SelectPlayerLocators asks Player_GetTeam instead.
int32_t (*g_playerTeam)() = nullptr;
// One flag per creator index, so the oversize message is printed once for each creator and not at
// every spawn.
bool g_oversizeLogged[kHftbCapacity + 1] = {};

MemPool* OverridePool() {
    EntityServer* server = EntityServer_Get();
    return server != nullptr ? server->pools[EntityServer::kOverridePool] : nullptr;
}

// The context pushes of a spawn, each undone once when the spawn ends.
class SpawnScope {
public:
    // With a spawn context, both its package and its object context are pushed. With only a
    // creator, just the object context of the creator's owner is pushed and the package context
    // stays as it was.
    SpawnScope(EntityClient* creator, goGameObject* spawnContext) {
        savedEntity_ = Entity_SetCurrentEntity(creator);
        const goGameObject* from = spawnContext != nullptr ? spawnContext : (creator != nullptr ? creator->owner : nullptr);
        if (spawnContext != nullptr && wadServer_Get() != nullptr) {
            if (wadContext* package = goGameObject_GetPackageContext(spawnContext)) {
                wadServer_Get()->PushContext(package);
                packagePushed_ = true;
            }
        }
        if (from != nullptr && goServer_Get() != nullptr) {
            if (goServerContext* objects = goGameObject_GetContext(from)) {
                goServer_Get()->PushContext(objects);
                objectsPushed_ = true;
            }
        }
    }
    // Runs on every return of the spawn, including the early ones for a missing template or an
    // empty pool. The two flags keep pops matched to pushes: a context that was never pushed must
    // not be popped, or the caller's own would go.
    ~SpawnScope() {
        if (objectsPushed_) goServer_Get()->PopContext();
        if (packagePushed_) wadServer_Get()->PopContext();
        if (EntityServer* server = EntityServer_Get()) server->spawning = false;
        Entity_SetCurrentEntity(savedEntity_);
    }
    SpawnScope(const SpawnScope&) = delete;
    SpawnScope& operator=(const SpawnScope&) = delete;

private:
    EntityClient* savedEntity_ = nullptr;
    bool packagePushed_ = false;
    bool objectsPushed_ = false;
};

// The creator of a machine name: its index and kind (no creator: index 0, kind 0).
struct CreatorChoice {
    // Index 0 alone does not mean "none"; the kind has to be read with it.
    uint8_t index;
    uint8_t kind;
    uint32_t size;
    bool fits;
};
// Maps a machine name to its creator. An unmatched name, null included, still fits with size 0, so
// its override gets a block but no instance data is copied. Only a known creator whose data
// exceeds kOverrideInstanceBytes is refused.
CreatorChoice ChooseCreator(const char* name) {
    const uint8_t found = HFTB_FindCreator(name);
    if (HFSMCreatorBase* creator = found != kHftbNone ? HFTB_GetCreator(found) : nullptr) {
        const uint32_t size = creator->GetInstanceDataSize();
        const bool fits = size <= kOverrideInstanceBytes;
        if (!fits && !g_oversizeLogged[found]) {
            tb::DebugPrintf("Entity: machine '%s' keeps %u bytes of instance data, more than the %u an override "
                            "holds; it gets none\n",
                            creator->GetName(), size, kOverrideInstanceBytes);
            g_oversizeLogged[found] = true;
        }
        return {found, kOverrideCreatorKnown, size, fits};
    }
    if (name != nullptr && std::strcmp(name, "LuaUI") == 0) return {0, kOverrideCreatorLuaUI, 0, true};
    return {0, kOverrideCreatorUnknown, 0, true};
}

} // namespace

// Builds a block and its parameter record as a pair: either both exist and point at each other, or
// null is returned and nothing stays allocated. The caller must supply at least as many bytes of
// instance data as the creator reports, since that many are copied; null leaves the data zeroed.
ComponentOverrideBlock* Entity_NewOverrideBlock(const char* name, const void* instanceData) {
    const CreatorChoice choice = ChooseCreator(name);
    MemPool* pool = OverridePool();
    if (!choice.fits || pool == nullptr) return nullptr;
    auto* block = static_cast<ComponentOverrideBlock*>(Mem_PoolAlloc(pool));
    if (block == nullptr) {
        tb::DebugPrintf("Entity: no override block free for machine '%s'\n", name != nullptr ? name : "");
        return nullptr;
    }
    bhvrClientParm* parm = bhvrClientParm_Take();
    if (parm == nullptr) {
        Mem_PoolFree(pool, block);
        return nullptr;
    }
    // Zeroing also leaves `previous` null. A client created for the block has no earlier record,
    // so ReleaseBlockOf then sets its parameters to null.
    std::memset(block, 0, sizeof *block);
    if (choice.size > 0 && instanceData != nullptr) std::memcpy(block->instanceData, instanceData, choice.size);
    block->parm = parm;
    block->data = block->instanceData;
    block->serverId = kBhvrServerId;
    // Starts as owned, for a client made with the block; Entity_AdoptSpawnedObject sets it to 0
    // when the block goes to a client the object already had.
    block->owned = 1;
    block->creatorIndex = choice.index;
    block->creatorKind = choice.kind;
    parm->typeWord = kBhvrServerId;
    parm->selector = static_cast<int8_t>(choice.index);
    parm->kind = choice.kind == kOverrideCreatorLuaUI ? kBhvrKindLuaUI : kBhvrKindHFSM;
    parm->data = block->instanceData; // the block keeps it: the record does not own it
    parm->ownsParm = 0;
    return block;
}

void Entity_FreeOverrideBlock(ComponentOverrideBlock* block) {
    if (block == nullptr) return;
    if (block->parm != nullptr) {
        // The data lies inside the block, so the record lets go of it before going back; otherwise
        // it would keep a pointer into freed pool memory.
        block->parm->data = nullptr;
        bhvrClientParm_Give(block->parm);
    }
    if (MemPool* pool = OverridePool()) Mem_PoolFree(pool, block);
}

namespace {

// Stop, detach (an existing client gets its own record back), free.
void ReleaseBlockOf(goClient* client) {
    ComponentOverrideBlock* block = Entity_OverrideBlockOf(client);
    if (block == nullptr) return;
    auto* behaviour = static_cast<bhvrClient*>(client);
    behaviour->Stop();
    behaviour->parameters = block->previous;
    Entity_FreeOverrideBlock(block);
}

// Callers walk on from this client through `objectLink`; a null object simply gives an empty walk.
goClient* FirstBehaviour(const goGameObject* object) {
    return object != nullptr ? object->FirstClient(kBhvrServerId) : nullptr;
}

// The context whose marker list holds the element.
EntityContext* ContextOfElement(const UIMarkerElement* element) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || element == nullptr) return nullptr;
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            const UIMarkerElement* m = context->markers;
            if (m == nullptr) continue;
            // The test comes at the end because the list may be a ring: its first element equals
            // the stop value. A null link ends the walk as well.
            do {
                if (m == element) return context;
                m = m->next;
            } while (m != nullptr && m != context->markers);
        }
    return nullptr;
}

} // namespace

// Clears whichever callback is set, so a caller unsure of the object checks Go_IsLevelEntity
// first. Afterwards the object no longer counts as a level entity, and a further despawn call
// returns false.
void Go_ClearLevelEntityHook(goGameObject* object) {
    if (object == nullptr) return;
    object->eventCallback = nullptr;
    object->eventContext = nullptr;
}

// Steps back from the data pointer to the block around it. The pool test comes first, because an
// ordinary record's data may lie anywhere and the subtraction would then give a meaningless
// address. The final comparison confirms that block and record belong together.
ComponentOverrideBlock* Entity_OverrideBlockOf(const goClient* behaviourClient) {
    MemPool* pool = OverridePool();
    if (behaviourClient == nullptr || pool == nullptr || behaviourClient->parameters == nullptr) return nullptr;
    if (behaviourClient->ServerId() != kBhvrServerId) return nullptr;
    const auto* parm = static_cast<const bhvrClientParm*>(behaviourClient->parameters);
    if (parm->data == nullptr || !Mem_PoolOwns(pool, parm->data)) return nullptr;
    auto* block = reinterpret_cast<ComponentOverrideBlock*>(static_cast<uint8_t*>(parm->data) -
                                                            offsetof(ComponentOverrideBlock, instanceData));
    return block->parm == parm ? block : nullptr;
}

// The callback is checked first because `eventContext` is a marker element only under this hook.
// Null can also mean a level entity spawned without a marker.
UIMarkerElement* Go_LevelEntityMarker(const goGameObject* object) {
    return Go_IsLevelEntity(object) ? static_cast<UIMarkerElement*>(object->eventContext) : nullptr;
}

bool Go_IsLevelEntity(const goGameObject* object) {
    return object != nullptr && object->eventCallback == &Go_LevelEntityHook;
}

// Creates a new behaviour client on the object with the block's record as its parameters. If
// creation fails the block is freed here, as no client exists through which it could be found
// later.
goClient* Entity_AddStateMachine(const char* creatorName, const void* instanceData, goGameObject* object) {
    svrServerBase* behaviours = svrGetServer(kBhvrServerId);
    if (object == nullptr || behaviours == nullptr) return nullptr;
    ComponentOverrideBlock* block = Entity_NewOverrideBlock(creatorName, instanceData);
    if (block == nullptr) return nullptr;
    svrClient* made = behaviours->Create(block->parm, object);
    if (made == nullptr) {
        Entity_FreeOverrideBlock(block);
        return nullptr;
    }
    return static_cast<goClient*>(static_cast<svrClientList*>(made));
}

// Turns an acquired object into a level entity. Marker id 0 with `noSensors` 0 makes no marker,
// and the hook's context is then null. Id 0 with `noSensors` 1 makes a primary marker without zone
// detection, and Entity_OnMarkerCreated is not called for it.
void Entity_AdoptSpawnedObject(EntityClient* creator, goGameObject* object, const Mat44& transform,
                               uint64_t markerId, uint8_t noSensors, int32_t overrideCount,
                               const EntityStateMachineOverride* overrides, EntityContext* markerContext) {
    if (object == nullptr) return;
    UIMarkerElement* element = nullptr;
    if (markerId != 0 || noSensors != 0) {
        element = Marker_Create(object, kMarkerRootJoint, markerId, creator, markerContext);
        if (element != nullptr) {
            element->flags |= kMarker_Primary | (markerId != 0 ? kMarker_ZoneDetection : 0u);
            if (noSensors == 0) Entity_OnMarkerCreated(element);
        }
    }
    object->eventCallback = &Go_LevelEntityHook;
    object->eventContext = element;

    object->transform.local = transform;
    (void)TransformGeneration_Advance();
    object->transform.node.Touch();
    goGameObject_ClearModelFlag(object);

    // The object's own behaviour clients take the first overrides, in list order.
    int32_t next = 0;
    // With two behaviour clients and three overrides, the first two overrides go to those clients
    // and the third gets a new client in the loop below. An override whose block can't be made is
    // still used up, and its client keeps its own record.
    for (goClient* client = FirstBehaviour(object); client != nullptr && next < overrideCount;
         client = client->objectLink) {
        const EntityStateMachineOverride& o = overrides[next++];
        ComponentOverrideBlock* block = Entity_NewOverrideBlock(o.creatorName, o.instanceData);
        if (block == nullptr) continue;
        auto* behaviour = static_cast<bhvrClient*>(client);
        // The client's own record is kept here so that ReleaseBlockOf can put it back.
        block->previous = behaviour->parameters;
        block->owned = 0;
        behaviour->parameters = block->parm;
        // Reset follows the swap, so it runs with the override's record already in place.
        behaviour->Reset(true);
    }
    for (; next < overrideCount; ++next) (void)Entity_AddStateMachine(overrides[next].creatorName, overrides[next].instanceData, object);
}

goGameObject* Entity_SpawnGameObject(EntityClient* creator, const Mat44& transform, uint64_t templateHash,
                                     uint64_t markerId, uint8_t noSensors, int32_t overrideCount,
                                     const EntityStateMachineOverride* overrides, goGameObject* spawnContext) {
    // Must be built before the lookup, so that the template is searched for with the spawn
    // context's package pushed.
    SpawnScope scope(creator, spawnContext);
    const auto* templateRecord = static_cast<const svrClientParm*>(wadLookupByHash(templateHash));
    if (templateRecord == nullptr) return nullptr;
    if (EntityServer* server = EntityServer_Get()) server->spawning = true;
    goGameObject* object = goGameObject_AcquireFromPool(templateRecord);
    if (object == nullptr) return nullptr;
    Entity_AdoptSpawnedObject(creator, object, transform, markerId, noSensors, overrideCount, overrides);
    return object;
}

// The next link is read before the release, which stops the client and changes its parameters.
void Go_ReleaseStateMachineData(goGameObject* object) {
    for (goClient* client = FirstBehaviour(object); client != nullptr;) {
        goClient* next = client->objectLink;
        ReleaseBlockOf(client);
        client = next;
    }
}

namespace {

// `released`: the object's server is removing it already (its message 109): it is neither
// deactivated nor handed back here.
bool Despawn(goGameObject* object, bool now, bool released) {
    if (!Go_IsLevelEntity(object)) return false;
    UIMarkerElement* element = Go_LevelEntityMarker(object);
    Go_ClearLevelEntityHook(object);
    if (element == nullptr) element = Marker_FindForGameObject(object);
    if (element != nullptr) {
        const bool entityOwned = (element->flags & kMarker_EntityOwned) != 0;
        Marker_MarkRemoved(element, !entityOwned);
        if (entityOwned) return false; // the Marker entity keeps the object
    }
    Go_ReleaseStateMachineData(object);
    // Only the low byte of `state` is compared: 0x103 still counts as destroying, whatever the
    // higher bits hold.
    if (!released && object->IsActive() && (object->state & 0xffu) != kObjectStateDestroying)
        if (svrServerBase* server = svrGetServer(object->ServerId())) (void)server->Deactivate(object);
    EntityServer* server = EntityServer_Get();
    // A deferred despawn leaves the object in place: the request is a flag on its marker or,
    // without one, an entry in the server's queue.
    if (!now) {
        if (element != nullptr) element->flags |= kMarker_DespawnObject;
        else Entity_QueueDespawn(server, object);
        return true;
    }
    if (!released) {
        if (element != nullptr && (element->flags & kMarker_Primary) != 0) (void)Entity_DespawnCompanionOf(object);
        Entity_DespawnNow(object);
    }
    // Freed before any marker pass sees its removal: its destruction sensors are told here.
    if (element != nullptr) {
        Marker_Deactivate(element);
        // The context is searched for while the element is still linked in its list; after the
        // free it could not be found.
        Entity_FreeMarkerElement(ContextOfElement(element), element);
    }
    return true;
}

} // namespace

bool Go_DespawnLevelEntity(goGameObject* object, bool now) {
    return Despawn(object, now, false);
}

// Ends one machine, and the object only when no other behaviour still has an override block. With
// two machines on an object, the first call releases its own block and returns false; the second
// finds none left and asks for a deferred despawn.
bool Go_TryDespawnLevelEntity(goClient* behaviourClient) {
    goGameObject* object = behaviourClient != nullptr ? behaviourClient->owner : nullptr;
    if (!Go_IsLevelEntity(object)) return false;
    UIMarkerElement* element = Go_LevelEntityMarker(object);
    if (element == nullptr) element = Marker_FindForGameObject(object);
    // An object held by a marker entity is only detached: the marker is marked removed and the
    // hook cleared, while the override blocks stay.
    if (element != nullptr && (element->flags & kMarker_EntityOwned) != 0) {
        Marker_MarkRemoved(element, true);
        Go_ClearLevelEntityHook(object);
        return false;
    }
    ReleaseBlockOf(behaviourClient);
    for (goClient* client = FirstBehaviour(object); client != nullptr; client = client->objectLink)
        if (Entity_OverrideBlockOf(client) != nullptr) return false;
    return Go_DespawnLevelEntity(object, false);
}

void Go_LevelEntityHook(goGameObject* object, const bhvrEvent& event, void* element) {
    if (event.number != kLevelEntityDespawnMessage) return;
    const auto* marker = static_cast<const UIMarkerElement*>(element);
    // A marker that no longer names an object ends the handling here; a null marker goes on, as
    // spawns without one are valid.
    if (marker != nullptr && marker->object == nullptr) return;
    // The message comes while the object's server releases it: what the spawn made goes now,
    // the object itself is the server's.
    (void)Despawn(object, true, true);
}

// The hook goes too, because its context could otherwise still point at a removed marker. Another
// callback on the object is left untouched.
void Go_ForgetLevelEntityMarkers(goGameObject* object) {
    if (object == nullptr) return;
    (void)EntityMarker_RemoveFromGameObject(object, 0);
    if (Go_IsLevelEntity(object)) Go_ClearLevelEntityHook(object);
}

void Entity_SetPlayerTeamSource(int32_t (*team)()) {
    g_playerTeam = team;
}

// Writes the best scoring locators to `out`, which needs room for kPlayerLocatorsOut entries, and
// returns how many. A result of 0 leaves `out` unwritten.
int32_t Entity_SelectPlayerLocators(int32_t packageId, EntityClient** out) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || out == nullptr) return 0;
    const int32_t playerTeam = g_playerTeam != nullptr ? g_playerTeam() : Player_GetTeam();
    EntityClient* candidates[kLocatorCandidates];
    int32_t count = 0;
    int32_t best = -1;
    // The loop makes each locator the current entity before calling its script, so the caller's
    // entity is saved here and restored after the loop.
    EntityClient* saved = Entity_CurrentEntity();
    for (const EntityRegistrySlot& slot : server->registry) {
        EntityClient* locator = slot.entity;
        // Besides null, a slot can hold the all-ones address, which must be skipped before
        // anything is read through it.
        if (locator == nullptr || locator == reinterpret_cast<EntityClient*>(~uintptr_t(0))) continue;
        if (slot.kind != kEntity_PlayerLocator || locator->EntityKind() != kEntity_PlayerLocator) continue;
        Entity_SetCurrentEntity(locator);
        if (!LevelScript_CallBool(locator, "Enabled", true)) continue;
        const wadContext* package = Entity_GetWadContext(locator);
        // A negative `packageId` gives no locator the package bonus. A package match with an open
        // team scores 3 + 2 = 5; a locator of sub-kind 1 with a matching team but another package
        // scores 3 + 4 = 7 and wins.
        int32_t score = packageId >= 0 && package != nullptr && package->wadId == packageId ? 3 : 0;
        if (locator->SubKind() == 1) score += 3;
        const int32_t team = LevelScript_CallTyped(locator, "Team", -1, kSliInt);
        const int32_t markerId = LevelScript_CallTyped(locator, "MarkerID", 0, kSliInt);
        if (markerId != 0 && markerId != 1 && markerId != 3) continue;
        // A negative team is open to every player; a set team must equal the player's, and then
        // earns more than an open one.
        if (team >= 0 && team != playerTeam) continue;
        score += team < 0 ? 2 : 4;
        // A higher score discards the candidates gathered so far, so the array holds a single
        // score at a time. Ties beyond its capacity are dropped.
        if (score > best) {
            best = score;
            count = 0;
        }
        if (score == best && count < kLocatorCandidates) candidates[count++] = locator;
    }
    Entity_SetCurrentEntity(saved);
    if (count <= 1) {
        if (count == 1) out[0] = candidates[0];
        return count;
    }
    int32_t chosen = 0;
    float oldest = 0.0f;
    for (int32_t i = 0; i < count && chosen < kPlayerLocatorsOut; ++i) {
        const float time = candidates[i]->lastFireTime;
        // Among equal scores an earlier fire time restarts the output and an equal one is added.
        // Times 5, 2, 2 write the first, overwrite it with the second, then add the third, giving
        // 2.
        if (chosen == 0 || time < oldest) {
            oldest = time;
            chosen = 0;
        } else if (time > oldest) {
            continue;
        }
        out[chosen++] = candidates[i];
    }
    return chosen;
}

// A null entity gives a null object with joint 0; an entity without data keeps its owner and also
// gets joint 0.
SavedPlacementEntity Entity_SavedPlacement(const EntityClient* entity) {
    if (entity == nullptr) return {nullptr, 0};
    // The record's joint is 8 bits: a placement never asks for the model root through it.
    return {entity->owner, uint16_t(entity->data != nullptr ? entity->data->JointID : 0)};
}

bool Entity_RemoveSpawnMarkers(goGameObject* object) {
    if (object == nullptr) return false;
    // Both calls are made before their results are combined; joined directly with ||, a removed AI
    // marker would leave the vehicle marker in place.
    const bool ai = EntityMarker_RemoveFromGameObject(object, kSpawnedAIMarkerId);
    const bool vehicle = EntityMarker_RemoveFromGameObject(object, kSpawnedVehicleMarkerId);
    return ai || vehicle;
}
