// Marker elements and their save items: an element made for an item alone, the capture of an
// element's live object into an item, and a package's deactivation (its spawned objects go into
// their elements' items) and activation (they are made again from them).
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/go_game_object.h"
#include "resources/wad_context.h"
#include "save/save_list.h"

namespace {

// Every element of the context's circular list; `fn` may not unlink.
template <class Fn> void ForEachElement(EntityContext* context, Fn&& fn) {
    UIMarkerElement* element = context != nullptr ? context->markers : nullptr;
    if (element == nullptr) return;
    do {
        UIMarkerElement* next = element->next;
        fn(element);
        element = next;
    } while (element != nullptr && element != context->markers);
}

bool Respawns(const SaveListItem* item) {
    const uint32_t kind = item->GetKind();
    return kind >= kSaveRespawnEnemy && kind <= kSaveRespawnObject;
}

EntityClient* EntityOfSpawnId(const svrContextBase* package, int32_t spawnId) {
    if (package == nullptr || spawnId < 0 || spawnId >= 0xFFFF) return nullptr;
    struct Find {
        uint32_t id;
        EntityClient* found;
    } find{uint32_t(spawnId), nullptr};
    (void)Entity_ForEachClient(
        package,
        [](EntityClient* e, void* user) {
            auto* f = static_cast<Find*>(user);
            if (e->entitySubId != f->id) return true;
            f->found = e;
            return false;
        },
        &find);
    return find.found;
}

} // namespace

bool Entity_IsLoading() {
    const CreatureGameFlow& flow = CreatureGameFlow_Get();
    return flow.restoreFlags[0] != 0 || flow.restoreFlags[1] != 0;
}

UIMarkerElement* Marker_CreateForSaveItem(SaveListItem* item, EntityContext* context) {
    if (item == nullptr || context == nullptr) {
        tb::DebugPrintf("Entity: a marker element for a save item needs the item and its context\n");
        return nullptr;
    }
    if (!Respawns(item)) {
        tb::DebugPrintf("Entity: a save item of kind %u cannot stand for a marker's object; refused\n",
                        unsigned(item->ItemKind()));
        return nullptr;
    }
    UIMarkerElement* element = Marker_Create(nullptr, 0, 0, nullptr, context, Entity_IsLoading());
    if (element != nullptr) element->saveItem = item;
    return element;
}

SaveListItem* Marker_CaptureSaveItem(const UIMarkerElement* element) {
    goGameObject* object = element != nullptr ? element->object : nullptr;
    goAI* ai = object != nullptr ? goGameObject_GetAIController(object) : nullptr;
    if (ai == nullptr) return nullptr;
    // Its spawn entity, owner and slot as the element's own enemy item holds them, else the
    // element's creator and marker id (as the creators make their items).
    int32_t spawnId = element->creator != nullptr ? int32_t(element->creator->entitySubId) : -1;
    int32_t objectSlot = -1;
    uint64_t ownerKey = element->markerId;
    if (element->saveItem != nullptr && element->saveItem->GetKind() == kSaveRespawnEnemy) {
        const auto* own = static_cast<const Enemy_SaveListItem*>(element->saveItem);
        spawnId = own->spawnId;
        ownerKey = own->ownerKey;
        objectSlot = own->objectSlot;
    }
    return ai->CreateSaveItem(object, spawnId, ownerKey, objectSlot, object->IsActive());
}

SaveListItem* Marker_DetachToSaveItem(UIMarkerElement* element) {
    if (element == nullptr || element->object == nullptr) return nullptr;
    if (SaveListItem* captured = Marker_CaptureSaveItem(element)) {
        delete element->saveItem; // its kind's pool takes it back
        element->saveItem = captured;
    }
    if (element->saveItem == nullptr || !Respawns(element->saveItem)) {
        // Letting the object go would lose it for good.
        tb::DebugPrintf("Entity: nothing can stand for marker %016llx's object; it stays\n",
                        static_cast<unsigned long long>(element->markerId));
        return nullptr;
    }
    element->object = nullptr;
    return element->saveItem;
}

goGameObject* Marker_RespawnFromSaveItem(UIMarkerElement* element, EntityContext* context) {
    if (element == nullptr || context == nullptr || element->saveItem == nullptr ||
        element->object != nullptr)
        return nullptr;
    SaveListItem* item = element->saveItem;
    auto* level = static_cast<wadContext*>(context->ownerPackage);
    EntityClient* entity = EntityOfSpawnId(context->ownerPackage, item->GetSpawnId());
    uint64_t ownerKey = 0;
    goGameObject* object = nullptr;
    switch (item->GetKind()) {
    case kSaveRespawnEnemy:
        object = static_cast<Enemy_SaveListItem*>(item)->Respawn(level, &ownerKey);
        break;
    case kSaveRespawnReactive:
        object = static_cast<Reactive_SaveListItem*>(item)->Respawn(level, &ownerKey);
        break;
    case kSaveRespawnObject:
        object = static_cast<Object_SaveListItem*>(item)->Respawn(level, &ownerKey);
        break;
    default:
        break;
    }
    // A live creature is captured afresh whenever it is saved; any other object keeps the item
    // that made it, as a creator's prop does, or a second save or deactivation would lose it.
    if (object == nullptr || goGameObject_GetAIController(object) != nullptr) {
        delete item;
        element->saveItem = nullptr;
    }
    element->flags &= ~kMarker_Loading;
    element->creator = entity;
    element->object = object;
    // A creator whose creation came back has made it: "CreateInitially" does not make another.
    // Its first creation skips the gate, so no fire time of its own was saved.
    if (object != nullptr && entity != nullptr &&
        Entity_GetFireState(entity).lastFireTime == kEntityNeverFired) {
        EntityFireState fire = Entity_GetFireState(entity);
        fire.lastFireTime = Entity_GetClock();
        Entity_SetFireState(entity, fire);
        Entity_CancelDelayed(entity);
    }
    if (ownerKey != 0) {
        element->markerId = ownerKey;
        element->flags |= kMarker_ZoneDetection;
    }
    // The respawn asked for no element of its own: this one is the object's.
    if (object != nullptr && Go_IsLevelEntity(object) && Go_LevelEntityMarker(object) == nullptr)
        object->eventContext = element;
    return object;
}

void EntityContext_DetachSaveItems(EntityContext* context) {
    const EntityNeighbours& n = Entity_Neighbours();
    if (context == nullptr ||
        (n.keepSpawnedObjects != nullptr && n.keepSpawnedObjects(context->ownerPackage)))
        return;
    ForEachElement(context, [](UIMarkerElement* element) {
        // The player's object is the game flow's: no level's item stands for it.
        if ((element->flags & kMarker_Primary) == 0 || (element->flags & kMarker_Player) != 0) return;
        goGameObject* object = element->object;
        if (object == nullptr || Marker_DetachToSaveItem(element) == nullptr) return;
        if (!Go_IsLevelEntity(object)) return;
        Go_ClearLevelEntityHook(object);
        Go_ReleaseStateMachineData(object);
        (void)Entity_DespawnCompanionOf(object);
        Entity_DespawnNow(object);
    });
}

void EntityContext_RespawnSaveItems(EntityContext* context) {
    ForEachElement(context, [context](UIMarkerElement* element) {
        if (element->saveItem != nullptr && element->object == nullptr)
            (void)Marker_RespawnFromSaveItem(element, context);
    });
}
