// The player's spawn over the level entities: the entities a spawn id names, their place and
// their schedule, the warp's level events, and the "Player" entity on the hero's object.
#include "script/entity/entity_spawn.h"

#include "gameobjects/go_game_object.h"
#include "script/entity/entity_system.h"

namespace {

constexpr uint16_t kSpawnWarpLevelEvent = 10089;
constexpr uint16_t kSpawnWarpArrivedEvent = 10062;
// Sub ids from this value up name no entity, so the lookups below turn them away before they touch
// a list.
constexpr uint32_t kSpawnNoEntityId = 0xFFFF;

EntityClient* SpawnEntityOf(svrClientList* client) {
    return static_cast<EntityClient*>(static_cast<goClient*>(client));
}

} // namespace

// Fills out with EntityClient pointers, active contexts before inactive ones, and returns how many
// were written. A result equal to capacity may mean that more entities share the id.
int32_t EntityPlayer_EntitiesWithId(uint32_t id, void** out, int32_t capacity) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || out == nullptr || id >= kSpawnNoEntityId) return 0;
    int32_t count = 0;
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            for (svrClientList* c = context->active.head; c != nullptr && count < capacity; c = c->next)
                if (SpawnEntityOf(c)->entitySubId == id) out[count++] = SpawnEntityOf(c);
        }
    return count;
}

bool EntityPlayer_EntityUsable(void* entity) {
    const auto* e = static_cast<const EntityClient*>(entity);
    if (e == nullptr || e->entitySubId >= kSpawnNoEntityId) return false;
    // A context without an owner package is refused because EntityPlayer_SpawnPlacement needs that
    // package's name for its lookup.
    const EntityContext* context = Entity_GetContext(e);
    return context != nullptr && context->ownerPackage != nullptr;
}

// On false none of the outputs has been written. On true the matrix is set; the two pointers after
// it may be null when the caller has no use for them.
bool EntityPlayer_SpawnPlacement(void* entity, Mat44* transform, bool* snapRotation, float* responseDelay) {
    auto* e = static_cast<EntityClient*>(entity);
    if (!EntityPlayer_EntityUsable(e) || transform == nullptr) return false;
    // Looked up again in its own package: the one of its id that is live there now.
    EntityClient* found =
        Entity_FindById(e->entitySubId, Entity_PackageName(Entity_GetContext(e)->ownerPackage));
    // Without an owner an entity has no place to put the player.
    if (found == nullptr || found->owner == nullptr) return false;
    found->owner->transform.GetWorldMatrix(transform);
    // Both properties run on the entity found again, not on the one passed in, and they run even
    // when their output pointer is null.
    const bool snap = LevelScript_CallBool(found, "SnapRotation", true);
    const float delay = LevelScript_CallFloat(found, "ResponseDelay", 0.0f);
    if (snapRotation != nullptr) *snapRotation = snap;
    if (responseDelay != nullptr) *responseDelay = delay;
    return true;
}

void EntityPlayer_Schedule(void* entity, void* playerMarker) {
    if (entity == nullptr) return;
    Entity_ScheduleDelayed(static_cast<EntityClient*>(entity), static_cast<UIMarkerElement*>(playerMarker),
                           Entity_GetClock());
}

void EntityPlayer_PostWarpEvents(goGameObject* creatureObject, bool levelEvent) {
    if (levelEvent) Event_Post(kSpawnWarpLevelEvent, 0, 0, 0, nullptr, -1, nullptr);
    Event_Post(kSpawnWarpArrivedEvent, 0, 0, 0, creatureObject, -1, nullptr);
}

// Gives the address of the marker's live flags: a write through it changes the marker itself, and
// it lasts only as long as the marker does.
uint32_t* EntityPlayer_MarkerFlags(void* marker) {
    return marker != nullptr ? &static_cast<UIMarkerElement*>(marker)->flags : nullptr;
}

UIMarkerElement* EntityPlayer_MakePlayerEntity(goGameObject* object, EntityContext* context) {
    if (object == nullptr) return nullptr;
    // The marker is read back from the object after the adoption, so the caller gets whatever
    // element the object carries by then.
    Entity_AdoptSpawnedObject(nullptr, object, Mat44_Identity(), kPlayerMarkerId, 0, 0, nullptr, context);
    return Go_LevelEntityMarker(object);
}

bool EntityPlayer_DespawnPlayerEntity(goGameObject* object) {
    return Go_DespawnLevelEntity(object, true);
}
