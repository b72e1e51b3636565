// Marker elements, level events and their delivery, the refractory gate, the delayed responses
// and the firing of entities.
#include "script/entity/entity_actions.h"
#include "script/entity/entity_creators.h"
#include "script/entity/entity_spawn.h"
#include "script/entity/entity_system.h"

#include "cinematics/cine_neighbours.h"
#include "cinematics/game_module.h"
#include "cinematics/sli_module.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/typed_handle.h"
#include "resources/wad_context.h"

#include <cstring>
#include <strings.h>
#include <utility>

namespace {

// Stands in for a negative refractory period in EntityClient_IsBlocked. It is the largest finite
// float, so adding an ordinary clock time leaves it unchanged and the entity stays blocked once it
// has fired.
constexpr float kForever = 3.4028235e38f;
constexpr uint16_t kDespawnSpawnedEvent = 10027;
constexpr uint32_t kFrameNone = ~0u;

// Frame in which PostEventToObject last lost an event to a full object queue. It limits the log to
// the first loss of a frame, and kFrameNone means nothing has been lost yet.
uint32_t g_objectEventDropFrame = kFrameNone;

void Unbuilt(eEntityUnbuilt what) {
    if (Entity_Neighbours().unbuilt != nullptr) Entity_Neighbours().unbuilt(what);
}

// Visits active contexts before inactive ones and has no early exit. A search therefore has to
// test its own result inside fn, as ContextOfPackage does, or a later context would overwrite the
// first hit.
template <class Fn> void ForEachContext(EntityServer* server, Fn&& fn) {
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) fn(static_cast<EntityContext*>(contexts->entries[i]));
}

// Walks the ring from the context's first element until it comes round again or a link is null. fn
// returns false to stop, and that false is handed on; an empty list counts as a completed walk.
template <class Fn> bool ForEachMarker(EntityContext* context, Fn&& fn) {
    UIMarkerElement* element = context->markers;
    if (element == nullptr) return true;
    do {
        // Read before fn runs, because a callback may unlink the element and give it back to the
        // server, after which its own link can't be relied on.
        UIMarkerElement* next = element->next;
        if (!fn(element)) return false;
        element = next;
    } while (element != context->markers && element != nullptr);
    return true;
}

EntityContext* ContextOfPackage(EntityServer* server, const wadContext* package) {
    EntityContext* found = nullptr;
    ForEachContext(server, [&](EntityContext* c) {
        if (found == nullptr && Entity_PackageOf(c) == package) found = c;
    });
    return found;
}

/// Sub-kind rules of creation and destruction sensors and event sensors for a marker.
bool SensorAccepts(EntityClient* sensor, UIMarkerElement* marker) {
    // The sub-kind numbers mean different things for event sensors and for the other two kinds:
    // "made by a creator here" is 3 for the former and 2 for the latter.
    const uint8_t sub = sensor->SubKind();
    // True for a marker whose creator entity is an enemy or object creator sitting on the same
    // owner as the sensor. Entity-owned markers are ruled out first, as their creator field isn't
    // taken to be the maker of the object.
    const bool madeByCreatorHere = marker != nullptr && (marker->flags & kMarker_EntityOwned) == 0 &&
                                   marker->creator != nullptr && marker->creator->owner == sensor->owner &&
                                   (marker->creator->EntityKind() == kEntity_EnemyCreator ||
                                    marker->creator->EntityKind() == kEntity_ObjectCreator);
    // Zone index and owner must match in the same slot. A marker in zone 2 of one object and zone
    // 0 of another isn't in zone 2 of the second.
    auto occupiesZone = [&]() {
        if (marker == nullptr) return false;
        for (int32_t i = 0; i < kUIMarkerOccupants; ++i)
            if (marker->occupantZones[i] == sensor->ZoneIndex() && marker->occupantObjects[i] == sensor->owner)
                return true;
        return false;
    };
    if (sensor->EntityKind() == kEntity_EventSensor) {
        switch (sub) {
        case 1: return EntityClient_MatchesMarker(sensor, marker);
        case 2: return occupiesZone() && EntityClient_MatchesMarker(sensor, marker);
        case 3: return madeByCreatorHere;
        case 4: return marker != nullptr && marker->object == sensor->owner;
        default: return false;
        }
    }
    // Creation and destruction sensors must match the marker whatever their sub-kind, whereas
    // event sensors of sub-kinds 3 and 4 skip that test. Sub-kind 1 ends in the default below; for
    // destruction sensors Entity_OnGameObjectDestroyed handles it instead.
    if (!EntityClient_MatchesMarker(sensor, marker)) return false;
    switch (sub) {
    case 2: return madeByCreatorHere;
    case 3: return true;
    case 4: return occupiesZone();
    default: return false;
    }
}

/// Schedules every registered sensor of the kind (key 0) that accepts the marker.
void ScheduleSensors(EntityServer* server, int32_t kind, UIMarkerElement* marker) {
    EntityRegistryCursor cursor;
    while (EntityClient* sensor = EntityRegistry_FindNext(server, kind, 0, &cursor)) {
        if (!Entity_IsLive(sensor)) continue;
        // The sensor is the current entity just while its rules are tested. The previous one is
        // put back before scheduling, so a caller that is itself in the middle of a firing keeps
        // its own current entity.
        EntityClient* saved = Entity_SetCurrentEntity(sensor);
        const bool accepts = SensorAccepts(sensor, marker);
        Entity_SetCurrentEntity(saved);
        if (accepts) (void)EntityClient_Schedule(sensor, marker, false, false);
    }
}

// Runs the match with the entity as the current one and then restores the previous one, so a test
// made during another entity's firing leaves that entity's state as it was.
bool Passes(EntityClient* entity, UIMarkerElement* marker) {
    EntityClient* saved = Entity_SetCurrentEntity(entity);
    const bool passes = EntityClient_MatchesMarker(entity, marker);
    Entity_SetCurrentEntity(saved);
    return passes;
}

// Looks through active contexts alone and takes the first marker with the player flag. A player
// marker in an inactive context gives null.
UIMarkerElement* PlayerMarker(EntityServer* server) {
    UIMarkerElement* found = nullptr;
    for (int32_t i = 0; i < server->activeContexts.count && found == nullptr; ++i)
        ForEachMarker(static_cast<EntityContext*>(server->activeContexts.entries[i]), [&](UIMarkerElement* m) {
            if ((m->flags & kMarker_Player) != 0) found = m;
            return found == nullptr;
        });
    return found;
}

/// Text an event may carry past this call: constant text (the property's code, static text). A
/// run-time script string would be freed before the event is read: it is dropped, logged.
char* KeptText(char* text) {
    // Null and text outside the string heap come back unchanged and need no drop. A heap string
    // gives up the caller's reference here, so callers never have to release what this returns.
    if (text == nullptr || !sliStringHeap_Owns(text)) return text;
    tb::DebugPrintf("Entity: a run-time \"StringParm\" cannot travel with an event; \"EventParm1\" goes\n");
    sliString_Drop(text);
    return nullptr;
}

bool ObjectActive(const goGameObject* object) {
    return object != nullptr && object->IsActive();
}

} // namespace

bool EntityClient_MatchesMarkerAsCurrent(EntityClient* entity, UIMarkerElement* marker) {
    return Passes(entity, marker);
}

// --- marker elements ------------------------------------------------------------------------

UIMarkerElement* Marker_Create(goGameObject* object, int16_t attachIndex, uint64_t markerId, EntityClient* creator,
                               EntityContext* context, bool loading) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return nullptr;
    // The context is settled in order: the one passed in, then the creator's, then that of the
    // object's package. An element with none of these can't be listed anywhere, so nothing is
    // allocated for it.
    if (context == nullptr && creator != nullptr) context = Entity_GetContext(creator);
    if (context == nullptr && object != nullptr)
        context = ContextOfPackage(server, goGameObject_GetPackageContext(object));
    if (context == nullptr) return nullptr;
    UIMarkerElement* element = server->NewMarkerElement();
    if (element == nullptr) return nullptr;
    element->flags = kMarker_Alive | (loading ? kMarker_Loading : 0u);
    element->object = object;
    element->markerId = markerId;
    element->creator = creator;
    element->attachIndex = attachIndex;
    context->AppendMarker(element);
    return element;
}

// Prefers the object's primary element, at which the walk stops. Without one, found is overwritten
// at each match, so the last in list order wins: for plain elements A then B the answer is B.
UIMarkerElement* Marker_FindForGameObject(const goGameObject* object) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || object == nullptr) return nullptr;
    EntityContext* context = ContextOfPackage(server, goGameObject_GetPackageContext(object));
    UIMarkerElement* found = nullptr;
    if (context != nullptr)
        ForEachMarker(context, [&](UIMarkerElement* m) {
            if (m->object != object) return true;
            found = m;
            return (m->flags & kMarker_Primary) == 0;
        });
    return found;
}

void Marker_ForEachOfGameObject(const goGameObject* object,
                                bool (*callback)(UIMarkerElement* element, EntityContext* context,
                                                 void* user),
                                void* user) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || object == nullptr || callback == nullptr) return;
    EntityContext* context = ContextOfPackage(server, goGameObject_GetPackageContext(object));
    // Elements of other objects yield true and are passed over. For the object's own elements the
    // callback's result decides, and false ends the walk.
    if (context != nullptr)
        ForEachMarker(context,
                      [&](UIMarkerElement* m) { return m->object != object || callback(m, context, user); });
}

namespace {
/// The first element of the object the predicate accepts, in its package's contexts; null.
template <class Fn> UIMarkerElement* FindOfGameObject(const goGameObject* object, Fn&& accepts) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || object == nullptr) return nullptr;
    EntityContext* context = ContextOfPackage(server, goGameObject_GetPackageContext(object));
    UIMarkerElement* found = nullptr;
    if (context != nullptr)
        ForEachMarker(context, [&](UIMarkerElement* m) {
            if (m->object != object || !accepts(*m)) return true;
            found = m;
            return false;
        });
    return found;
}
} // namespace

// An entity-owned element answers null even when its creator is set, so the result is an entity
// recorded as the maker of the object itself.
EntityClient* Marker_GetEntityOfGameObject(const goGameObject* object) {
    const UIMarkerElement* element = Marker_FindForGameObject(object);
    return element != nullptr && (element->flags & kMarker_EntityOwned) == 0 ? element->creator : nullptr;
}

int64_t Marker_GetIdOfGameObject(const goGameObject* object) {
    const UIMarkerElement* element = Marker_FindForGameObject(object);
    return element != nullptr ? static_cast<int64_t>(element->markerId) : -1;
}

// Takes the first element with the id in list order, with no preference for a primary one, unlike
// Marker_FindForGameObject.
UIMarkerElement* Marker_FindByGameObjectAndId(const goGameObject* object, uint64_t markerId) {
    return FindOfGameObject(object, [&](const UIMarkerElement& m) { return m.markerId == markerId; });
}

bool Marker_Exists(const goGameObject* object, int16_t attachIndex, uint64_t markerId) {
    return FindOfGameObject(object, [&](const UIMarkerElement& m) {
               return m.markerId == markerId && m.attachIndex == attachIndex;
           }) != nullptr;
}

void Entity_ClearCurrentOfPackage(const wadContext* package) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || package == nullptr) return;
    // The current entity can be asked for its package directly. The current marker is instead
    // searched for by address in the lists of the package's contexts, so the pointer isn't
    // followed to find out where it belongs.
    if (server->currentEntity != nullptr && Entity_GetWadContext(server->currentEntity) == package)
        server->currentEntity = nullptr;
    if (server->currentMarker == nullptr) return;
    ForEachContext(server, [&](EntityContext* c) {
        if (server->currentMarker == nullptr || Entity_PackageOf(c) != package) return;
        ForEachMarker(c, [&](UIMarkerElement* m) {
            if (m == server->currentMarker) server->currentMarker = nullptr;
            return server->currentMarker != nullptr;
        });
    });
}

UIMarkerElement* Marker_FindById(uint64_t markerId, const char* packageName) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return nullptr;
    // The argument loses its "WAD_" in capitals only, while the context's own name loses it in any
    // letter case and the rest is compared without case. So "WAD_Forge" and "Forge" both find a
    // package named "wad_FORGE". A null name searches all contexts.
    const char* wanted =
        packageName != nullptr && std::strncmp(packageName, "WAD_", 4) == 0 ? packageName + 4 : packageName;
    UIMarkerElement* found = nullptr;
    ForEachContext(server, [&](EntityContext* c) {
        if (found != nullptr) return;
        if (wanted != nullptr) {
            const char* own = Entity_PackageName(c->ownerPackage);
            if (own == nullptr) return;
            if (strncasecmp(own, "WAD_", 4) == 0) own += 4;
            if (strcasecmp(own, wanted) != 0) return;
        }
        ForEachMarker(c, [&](UIMarkerElement* m) {
            if (m->markerId == markerId) found = m;
            return found == nullptr;
        });
    });
    return found;
}

// Sets a flag and drops the UI entries. The element stays linked in its context and keeps its
// object, so a walk in progress isn't disturbed, and no sensor is scheduled here: fireSensors just
// picks which flag is set.
void Marker_MarkRemoved(UIMarkerElement* element, bool fireSensors) {
    if (element == nullptr) return;
    element->flags |= fireSensors ? kMarker_Removed : kMarker_Dead;
    element->uiEntriesFirst = element->uiEntriesLast = nullptr; // the interface makes none yet
}

namespace {

// Marker id 0 and a negative attach index act as wildcards. Elements that aren't entity-owned
// never match, so the marker that stands for the object itself survives these removals.
bool RemovalMatches(const UIMarkerElement* m, const goGameObject* object, uint64_t markerId,
                    int32_t attachIndex) {
    return m->object == object && (m->flags & kMarker_EntityOwned) != 0 &&
           (markerId == 0 || m->markerId == markerId) && (attachIndex < 0 || m->attachIndex == attachIndex);
}

/// Flagged removed, its UI entries gone, its object forgotten (a primary element of the tracked
/// companion despawns the companion first).
void RemoveFromObject(UIMarkerElement* m) {
    if ((m->flags & kMarker_Primary) != 0) (void)Entity_DespawnCompanionOf(m->object);
    m->flags |= kMarker_Removed;
    m->uiEntriesFirst = m->uiEntriesLast = nullptr;
    // Cleared last, since the companion call above still needs the object. From here on lookups by
    // object pass this element over, although it is still in the list.
    m->object = nullptr;
}

int32_t RemoveMarkers(goGameObject* object, uint64_t markerId, int32_t attachIndex, bool firstOnly,
                      bool skipExcluded) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || object == nullptr) return 0;
    EntityContext* context = ContextOfPackage(server, goGameObject_GetPackageContext(object));
    int32_t removed = 0;
    if (context != nullptr)
        ForEachMarker(context, [&](UIMarkerElement* m) {
            if (!RemovalMatches(m, object, markerId, attachIndex)) return true;
            // An excluded element is passed over without ending the walk, so with firstOnly the
            // removal falls on the first matching element that isn't excluded.
            if (skipExcluded && (m->flags & kMarker_Excluded) != 0) return true;
            RemoveFromObject(m);
            ++removed;
            return !firstOnly;
        });
    return removed;
}

} // namespace

// Removes all entity-owned elements of the object with this id, on any attach index; id 0 takes
// them whatever their id. True when at least one went.
bool EntityMarker_RemoveFromGameObject(goGameObject* object, uint64_t markerId) {
    return RemoveMarkers(object, markerId, -1, false, false) != 0;
}

bool EntityMarker_RemoveFirstFromGameObject(goGameObject* object, uint64_t markerId, int32_t attachIndex,
                                            bool skipExcluded) {
    return RemoveMarkers(object, markerId, attachIndex, true, skipExcluded) != 0;
}

// Callback for Marker_ForEachOfGameObject, with the filters and the count in the query. A negative
// limit means no limit. With limit 2 the second removal raises count to 2 and returns false, which
// ends the walk; with limit 0 the first call already stops it. Unlike RemoveFromObject it doesn't
// despawn a companion.
bool EntityMarker_RemoveCallback(UIMarkerElement* element, EntityContext*, void* user) {
    auto* q = static_cast<MarkerRemoveQuery*>(user);
    if (q == nullptr || element == nullptr) return false;
    if (q->limit >= 0 && q->count >= q->limit) return false;
    if ((element->flags & kMarker_EntityOwned) == 0 ||
        (q->markerId != 0 && element->markerId != q->markerId) ||
        (q->attachIndex >= 0 && element->attachIndex != q->attachIndex))
        return true;
    if ((q->options & kMarkerRemoveSkipExcluded) != 0 && (element->flags & kMarker_Excluded) != 0)
        return true;
    Marker_MarkRemoved(element, true);
    element->object = nullptr;
    ++q->count;
    return q->limit < 0 || q->count < q->limit;
}

// Changes the alive bit and nothing else. Hiding an element this way schedules no destruction
// sensors, which Marker_Deactivate does. A null flag pointer stops the walk at the first element.
bool Marker_SetVisibleCallback(UIMarkerElement* element, EntityContext*, void* visible) {
    if (element == nullptr || visible == nullptr) return false;
    if (*static_cast<const bool*>(visible))
        element->flags |= kMarker_Alive;
    else
        element->flags &= ~kMarker_Alive;
    return true;
}

void EntityMarker_RemoveFromGameObjectTree(goGameObject* object) {
    if (object == nullptr) return;
    Marker_ForEachOfGameObject(
        object,
        [](UIMarkerElement* element, EntityContext*, void* user) {
            // An excluded element is the cue to remove the object's entity-owned elements with the
            // same id. This starts a second walk inside the first, which is possible because
            // removal sets flags and clears the object but unlinks nothing.
            if ((element->flags & kMarker_Excluded) != 0)
                (void)EntityMarker_RemoveFromGameObject(static_cast<goGameObject*>(user), element->markerId);
            return true;
        },
        object);
    // Goes down through the child objects, so the same rule is applied to the whole tree below the
    // object.
    for (goClient* c = object->clientLists[0]; c != nullptr; c = c->objectLink)
        EntityMarker_RemoveFromGameObjectTree(static_cast<goGameObject*>(c));
}

void Marker_Deactivate(UIMarkerElement* element) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || element == nullptr || (element->flags & kMarker_Alive) == 0) return;
    // Sensors are tested while the element still carries its alive flag, then the flag goes. The
    // alive test at the top makes a second call do nothing, so one element's end isn't reported
    // twice.
    ScheduleSensors(server, kEntity_DestructionSensor, element);
    element->flags &= ~kMarker_Alive;
}

// Forgets what the element points to in the given package while the element itself stays. Object,
// creator and occupants are checked separately because each may belong to a different package.
void Marker_PurgePackage(UIMarkerElement* element, const wadContext* package) {
    if (element == nullptr || package == nullptr) return;
    if (element->object != nullptr && goGameObject_GetPackageContext(element->object) == package)
        element->object = nullptr;
    if (element->creator != nullptr && Entity_GetWadContext(element->creator) == package) element->creator = nullptr;
    for (int32_t i = 0; i < kUIMarkerOccupants; ++i) {
        goGameObject* occupant = element->occupantObjects[i];
        if (occupant == nullptr || goGameObject_GetPackageContext(occupant) != package) continue;
        // The three arrays describe one slot and are reset together, otherwise a zone index or
        // stamp would be left behind without its occupant.
        element->occupantObjects[i] = nullptr;
        element->occupantZones[i] = -1;
        element->occupantStamps[i] = 0;
    }
}

void EntityMarker_ReleaseAllOfGameObject(goGameObject* object) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || object == nullptr) return;
    ForEachContext(server, [&](EntityContext* c) {
        ForEachMarker(c, [&](UIMarkerElement* m) {
            if (m->object != object) return true;
            c->UnlinkMarker(m);
            server->ReleaseMarkerElement(m);
            return true;
        });
    });
}

void Entity_OnMarkerCreated(UIMarkerElement* element) {
    EntityServer* server = EntityServer_Get();
    if (server != nullptr && element != nullptr) ScheduleSensors(server, kEntity_CreationSensor, element);
}

void Entity_OnGameObjectDestroyed(goGameObject* object) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || object == nullptr) return;
    // Done first, for destruction sensors that react to the marker. An object without a marker
    // passes null, which Marker_Deactivate ignores.
    Marker_Deactivate(Marker_FindForGameObject(object));
    ForEachContext(server, [&](EntityContext* c) {
        for (svrClientList* l = c->active.head; l != nullptr; l = l->next) {
            auto* entity = static_cast<EntityClient*>(static_cast<goClient*>(l));
            // Sub-kind 1 watches its own owner and is scheduled without a marker. SensorAccepts
            // refuses that sub-kind for destruction sensors, so the step above can't have
            // scheduled the same sensor already.
            if (entity->owner == object && entity->EntityKind() == kEntity_DestructionSensor && entity->SubKind() == 1)
                (void)EntityClient_Schedule(entity, nullptr, false, false);
        }
    });
}

// --- events ---------------------------------------------------------------------------------

namespace {

// Texts the caller passes in; each copy holds one reference, dropped with its last holder.
LevelEvent* QueueEvent(uint16_t id, const uint64_t words[3], char* const texts[3], goGameObject* sender,
                       int16_t senderPackage, goGameObject* target) {
    EntityServer* server = EntityServer_Get();
    // The limit is tested before the pool is touched. Only the first refusal is logged while
    // pendingDropLogged stays set, so a flood of events doesn't flood the log too.
    if (server != nullptr && server->pendingEvents >= kEntityPendingLimit) {
        if (!server->pendingDropLogged)
            tb::DebugPrintf("Event_Post: %u events wait; event %u and later ones are dropped\n", server->pendingEvents,
                            id);
        server->pendingDropLogged = true;
        return nullptr;
    }
    // A missing server ends up as a null pool and then a null event, so the code past the next
    // check can use server without testing it again.
    MemPool* pool = server != nullptr ? server->pools[EntityServer::kEventPool] : nullptr;
    auto* event = pool != nullptr ? static_cast<LevelEvent*>(Mem_PoolAlloc(pool)) : nullptr;
    if (event == nullptr) {
        tb::DebugPrintf("Event_Post: no room for event %u\n", id);
        return nullptr;
    }
    // The sender travels as a handle and is looked up again at delivery, since it may be gone by
    // then. The target stays a plain pointer, which Entity_DeliverEvent compares with owners and
    // doesn't follow.
    TypedHandle handle{};
    if (sender != nullptr) {
        TypedHandle_FirstOfObject(&handle, sender);
        // An object holding no handle yet gets its reference handle: without one the event would
        // reach its sensors with no sender, and no sender's marker to match.
        if (handle == 0) GameObject_MakeTypedHandle(&handle, sender);
    }
    *event = {nullptr, server->eventLast, id, senderPackage, {words[0], words[1], words[2]}, handle, target,
              {texts[0], texts[1], texts[2]}};
    // Appended at the tail, so the list keeps the order of posting. The count must move with the
    // list, because the limit above relies on it.
    ++server->pendingEvents;
    if (server->eventLast != nullptr) server->eventLast->next = event;
    else server->eventFirst = event;
    server->eventLast = event;
    return event;
}

} // namespace

void Entity_DropTexts(char* texts[3]) {
    for (int32_t i = 0; i < 3; ++i) {
        sliString_Drop(texts[i]);
        texts[i] = nullptr;
    }
}

// The event holds no text references on this path. If an argument is really the address of a text,
// that text has to outlive the delivery, which is what KeptText sees to for transmitters.
void Event_Post(uint16_t id, uint64_t a1, uint64_t a2, uint64_t a3, goGameObject* sender, int16_t senderPackage,
                goGameObject* target) {
    const uint64_t words[3] = {a1, a2, a3};
    char* const none[3] = {};
    (void)QueueEvent(id, words, none, sender, senderPackage, target);
}

void Event_PostTexts(uint16_t id, const char* a1, const char* a2, const char* a3, goGameObject* sender,
                     int16_t senderPackage) {
    const char* in[3] = {a1, a2, a3};
    char* texts[3] = {};
    uint64_t words[3] = {};
    for (int32_t i = 0; i < 3; ++i) {
        if (in[i] == nullptr) continue;
        // The event gets copies, so the caller may free its own texts right after the call. A copy
        // that fails leaves its word 0 and its text null, and the event is still posted with the
        // others.
        texts[i] = sliString_Concat(in[i], nullptr);
        if (texts[i] == nullptr) {
            tb::DebugPrintf("Event_Post: no room for a text of event %u; it goes without\n", id);
            continue;
        }
        sliString_Retain(texts[i]);
        // The word is the address the scripts read, while texts[i] is the reference that keeps it
        // valid. Both must name the same copy.
        words[i] = reinterpret_cast<uintptr_t>(texts[i]);
    }
    // A queued event takes over the references. If it was refused they still belong to this
    // function and are dropped here.
    if (QueueEvent(id, words, texts, sender, senderPackage, nullptr) == nullptr) Entity_DropTexts(texts);
}

bool Entity_EventsEnabled() {
    return ScriptEventGate();
}

bool Entity_IsGameInProgress() {
    return Cine_InGame();
}

UIMarkerElement* Entity_GetPlayerMarker() {
    EntityServer* server = EntityServer_Get();
    return server != nullptr ? PlayerMarker(server) : nullptr;
}

void Event_PostForGameObject(uint16_t id, uint64_t a1, uint64_t a2, uint64_t a3, goGameObject* sender,
                             goGameObject* target) {
    if (!Entity_EventsEnabled()) return;
    const wadContext* package = sender != nullptr ? goGameObject_GetPackageContext(sender) : nullptr;
    // An object of a package being unloaded posts nothing. This check and the event gate above are
    // made here and not in Event_Post, so direct callers of that function bypass both.
    if (package != nullptr && Cine_PackageUnloading(package)) return;
    Event_Post(id, a1, a2, a3, sender, static_cast<int16_t>(package != nullptr ? package->wadId : -1), target);
}

void Entity_DeliverEvent(EntityServer* server, LevelEvent* event) {
    // Word 0 packs the id into bits 0-15 and the sender's package above it: id 10027 (0x272B) from
    // package 3 gives 0x3272B. The cast to 16 bits keeps package -1 to 0xFFFF instead of spreading
    // its sign over the upper bits.
    server->eventWords[0] = uint64_t{event->id} | (uint64_t{static_cast<uint16_t>(event->senderPackage)} << 16);
    for (int32_t i = 0; i < 3; ++i) server->eventWords[i + 1] = event->arguments[i];
    // The event's references pass to the server; the block is freed after this without them.
    Entity_DropTexts(server->eventTexts);
    // The server's slots were emptied just above, so the swap leaves the event with nulls. The
    // server holds the texts until the next delivery or firing replaces them.
    for (int32_t i = 0; i < 3; ++i) std::swap(server->eventTexts[i], event->texts[i]);
    goGameObject* sender = nullptr;
    // With no handle, or an object that can no longer be found, the marker is null. Event sensors
    // of sub-kinds 2, 3 and 4 then refuse; sub-kind 1 is left to EntityClient_MatchesMarker.
    if (event->senderHandle != 0)
        sender = Entity_Neighbours().senderObject != nullptr ? Entity_Neighbours().senderObject(event->senderHandle)
                                                             : TypedHandle_GetOwner(event->senderHandle);
    UIMarkerElement* marker = sender != nullptr ? Marker_FindForGameObject(sender) : nullptr;
    UIMarkerElement* savedMarker = Entity_SetCurrentMarker(marker);
    EntityRegistryCursor cursor;
    // Event sensors are registered under their event id, so this visits those waiting for this
    // event. Creation and destruction sensors use key 0 instead.
    while (EntityClient* sensor = EntityRegistry_FindNext(server, kEntity_EventSensor, event->id, &cursor)) {
        if (!Entity_IsLive(sensor)) continue;
        // An event with a target reaches just the sensors on that object; a null target reaches
        // sensors on any owner.
        if (event->target != nullptr && event->target != sensor->owner) continue;
        EntityClient* saved = Entity_SetCurrentEntity(sensor);
        const bool accepts = SensorAccepts(sensor, marker);
        Entity_SetCurrentEntity(saved);
        if (accepts) (void)EntityClient_Schedule(sensor, marker, false, false);
    }
    Entity_SetCurrentMarker(savedMarker);
}

// --- the gate and the schedule --------------------------------------------------------------

bool EntityClient_IsBlocked(EntityClient* entity) {
    // This is more than a query: passing the gate stamps the firing time, so asking twice at the
    // same clock with a positive period gives false and then true. A null entity counts as
    // blocked.
    if (entity == nullptr || (entity->flags & kEntityFlag_Blocked) != 0) return true;
    if (!LevelScript_CallBool(entity, "Enabled", true)) return true;
    float period = LevelScript_CallFloat(entity, "RefractoryPeriod", 0.0f);
    if (period < 0.0f) period = kForever;
    const float clock = Entity_GetClock();
    // The end of the period already passes: after firing at 10 with a period of 5, clock 14.9 is
    // blocked and 15 is let through.
    if (clock < entity->lastFireTime + period) return true;
    // The old time is kept so that EntityClient_Fire can take the stamp back if the response turns
    // out to be disabled when it falls due.
    entity->previousFireTime = entity->lastFireTime;
    entity->lastFireTime = clock;
    return false;
}

void Entity_ScheduleDelayed(EntityClient* entity, UIMarkerElement* instigator, float due) {
    EntityServer* server = EntityServer_Get();
    MemPool* pool = server != nullptr ? server->pools[EntityServer::kDelayedPool] : nullptr;
    auto* record = pool != nullptr ? static_cast<DelayedResponse*>(Mem_PoolAlloc(pool)) : nullptr;
    if (record == nullptr) {
        tb::DebugPrintf("Entity_ScheduleDelayed: no room for a response\n");
        return;
    }
    *record = {nullptr, nullptr, entity, instigator, due, {}, {}};
    // A snapshot of the event now being handled. Other events may overwrite the server's words
    // before this response fires, and its scripts must still read the one that triggered it.
    std::memcpy(record->eventWords, server->eventWords, sizeof record->eventWords);
    // The response may fire after the event's block is gone: it keeps its own references.
    for (int32_t i = 0; i < 3; ++i) {
        record->eventTexts[i] = server->eventTexts[i];
        sliString_Retain(record->eventTexts[i]);
    }
    // Finds the first record due later than this one. Equal times are stepped over, so responses
    // due together fire in the order they were scheduled: a new 5 among 3, 5, 8 goes between 5 and
    // 8. Entity_FireDue relies on this order to stop at the first record not yet due.
    DelayedResponse* later = server->delayedFirst;
    while (later != nullptr && !(later->due > due)) later = later->next;
    // Nothing is due later, which also covers the empty list: the record becomes the tail, and the
    // head as well if there was none.
    if (later == nullptr) {
        record->prev = server->delayedLast;
        if (server->delayedLast != nullptr) server->delayedLast->next = record;
        else server->delayedFirst = record;
        server->delayedLast = record;
        return;
    }
    record->next = later;
    record->prev = later->prev;
    if (later->prev != nullptr) later->prev->next = record;
    else server->delayedFirst = record;
    later->prev = record;
}

// skipGate leaves out the whole of EntityClient_IsBlocked, so neither "Enabled" nor the refractory
// period is asked and no firing time is stamped. The result tells whether the gate let the entity
// through.
bool EntityClient_Schedule(EntityClient* entity, UIMarkerElement* instigator, bool skipGate, bool withoutDelay) {
    if (entity == nullptr) return false;
    if (!skipGate && EntityClient_IsBlocked(entity)) return false;
    // Even a delay of 0 goes through the list, so the entity fires from Entity_FireDue and not
    // inside this call. Chains of linked entities therefore don't nest on the stack.
    const float delay = withoutDelay ? 0.0f : LevelScript_CallFloat(entity, "ResponseDelay", 0.0f);
    Entity_ScheduleDelayed(entity, instigator, Entity_GetClock() + delay);
    return true;
}

void Entity_CancelDelayed(const EntityClient* entity) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return;
    // Records are marked and left in place, because Entity_FireDue may be holding a pointer to the
    // next one while a firing calls this. It unlinks and frees them when it gets to them.
    for (DelayedResponse* r = server->delayedFirst; r != nullptr; r = r->next)
        if (r->entity == entity) r->due = kDelayedCancelled;
}

void Entity_FireDue(EntityServer* server) {
    // A record due exactly now fires. The loop ends at the first one still in the future, which is
    // enough because the list is sorted by due time.
    for (DelayedResponse* record = server->delayedFirst; record != nullptr && !(server->clock32 < record->due);) {
        DelayedResponse* next = record->next; // taken before the firing
        // Unlinked before it fires, since the firing can schedule new responses into this same
        // list and must find it consistent.
        if (record->prev != nullptr) record->prev->next = record->next;
        else server->delayedFirst = record->next;
        if (record->next != nullptr) record->next->prev = record->prev;
        else server->delayedLast = record->prev;
        // Cancelled responses and those whose entity is no longer live skip the firing but are
        // still unlinked, their texts dropped and the block returned to the pool.
        if (record->due != kDelayedCancelled && Entity_IsLive(record->entity)) {
            // Brings back the event as it was when the response was scheduled, so the scripts run
            // by the firing read the right id, arguments and texts.
            std::memcpy(server->eventWords, record->eventWords, sizeof server->eventWords);
            Entity_DropTexts(server->eventTexts);
            for (int32_t i = 0; i < 3; ++i) std::swap(server->eventTexts[i], record->eventTexts[i]);
            server->currentEntity = record->entity;
            server->currentMarker = record->instigator;
            EntityClient_Fire(record->entity, record->instigator);
        }
        // After a firing the swap has left nulls here. For a response that didn't fire, this is
        // where its own text references are let go.
        Entity_DropTexts(record->eventTexts);
        Mem_PoolFree(server->pools[EntityServer::kDelayedPool], record);
        record = next;
    }
}

// --- firing ---------------------------------------------------------------------------------

void EntityClient_Fire(EntityClient* entity, UIMarkerElement* instigator) {
    EntityServer* server = EntityServer_Get();
    if (entity == nullptr || server == nullptr) return;
    if (!LevelScript_CallBool(entity, "DelayedEnable", true)) {
        // Undoes the stamp made at the gate. With firings at 4 and then 10, a refusal here sets
        // the time back to 4, so with a period of 5 a trigger at 11 passes instead of waiting
        // until 15.
        entity->lastFireTime = entity->previousFireTime;
        return;
    }
    // This transmitter sub-kind acts on the player and not on whoever triggered it. "Execute" runs
    // only if a player marker exists and matches, and that marker then becomes the instigator for
    // the response too.
    if (entity->EntityKind() == kEntity_EventTransmitter && entity->SubKind() == 6) {
        UIMarkerElement* player = PlayerMarker(server);
        if (player != nullptr && Passes(entity, player)) {
            server->currentMarker = player;
            instigator = player;
            (void)LevelScript_CallTyped(entity, "Execute", 0, kSliNotHandled);
        }
    } else {
        (void)LevelScript_CallTyped(entity, "Execute", 0, kSliNotHandled);
    }
    // The string comes with a reference that must be dropped even when it is empty and nothing is
    // printed.
    if (char* debug = LevelScript_CallString(entity, "DebugString")) {
        if (debug[0] != '\0') Entity_DebugPrint(entity, 2, "%s", debug);
        sliString_Drop(debug);
    }
    EntityClient_Respond(entity, instigator);
}

void EntityClient_Respond(EntityClient* entity, UIMarkerElement* instigator) {
    const uint16_t kind = entity->EntityKind();
    // Sensors and the other kinds in this range do nothing themselves but pass the instigator on
    // to their link targets. Each target is scheduled through its own gate and delay, so one
    // blocked target doesn't hold up the rest.
    if (kind <= kEntity_VarChangeSensor || kind == kEntity_PlayerLocator) {
        // An entity without a parameter block has no static links, but its dynamic links are still
        // followed below.
        const uint32_t statics = entity->parm != nullptr ? entity->parm->linkCount : 0;
        for (uint32_t i = 0; i < statics; ++i)
            if (EntityClient* target = EntityClient_LinkTarget(entity, i))
                (void)EntityClient_Schedule(target, instigator, false, false);
        for (PtrListIter it = PtrListIter_Init(&entity->dynamicLinks); PtrListIter_NotEnd(&it);
             PtrListIter_Next(&it))
            if (EntityClient* target = EntityClient_DynamicTarget(PtrListIter_Item(&it)))
                (void)EntityClient_Schedule(target, instigator, false, false);
    } else if (kind >= kEntity_Animator && kind <= kEntity_EventTransmitter) {
        EntityClient_Transmit(entity, instigator);
    } else if (kind == kEntity_EnemyCreator || kind == kEntity_ObjectCreator) {
        // The instigator's object is passed for the common signature; for creators
        // EntityClient_ApplyAction doesn't use it.
        EntityClient_ApplyAction(entity, instigator != nullptr ? instigator->object : nullptr);
    }
}

void EntityClient_Transmit(EntityClient* entity, UIMarkerElement* instigator) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return;
    switch (entity->SubKind()) {
    case 0:
    case 1: EntityClient_ApplyAction(entity, entity->owner); break;
    case 2:
    case 6:
        // The filter is applied again at firing time, because the instigator's object may have
        // gone or its state changed since the response was scheduled.
        if (instigator != nullptr && instigator->object != nullptr && Passes(entity, instigator))
            EntityClient_ApplyAction(entity, instigator->object);
        break;
    case 3:
    case 4: {
        const bool zone = entity->SubKind() == 4;
        for (int32_t i = 0; i < server->activeContexts.count; ++i)
            ForEachMarker(static_cast<EntityContext*>(server->activeContexts.entries[i]), [&](UIMarkerElement* m) {
                // Sub-kinds 3 and 4 reach every living marker in the active contexts whose object
                // is active and which passes the entity's filter. The callback returns true in
                // each case, so a refused marker doesn't end the walk.
                if ((m->flags & kMarker_Alive) == 0 || !ObjectActive(m->object) || !Passes(entity, m)) return true;
                if (zone) {
                    bool holds = false;
                    // For sub-kind 4 the marker must also be inside this entity's zone on this
                    // owner, both found in the same occupant slot, the same test that
                    // SensorAccepts makes.
                    for (int32_t k = 0; k < kUIMarkerOccupants && !holds; ++k)
                        holds = m->occupantObjects[k] == entity->owner && m->occupantZones[k] == entity->ZoneIndex();
                    if (!holds) return true;
                }
                EntityClient_ApplyAction(entity, m->object);
                return true;
            });
        break;
    }
    // Posts a level event, which goes to event sensors by id, where the other sub-kinds act on an
    // object. The instigator's object becomes the sender, and the entity's package goes with it,
    // or -1 without one.
    case 5: {
        const auto id = static_cast<uint16_t>(LevelScript_CallTyped(entity, "EventID", 0, kSliInt));
        uint64_t first = LevelScript_CallRef(entity, "EventParm1");
        char* text = KeptText(LevelScript_CallString(entity, "StringParm"));
        if (text != nullptr) first = reinterpret_cast<uintptr_t>(text); // the receiver reads it during delivery
        const uint64_t second = LevelScript_CallRef(entity, "EventParm2");
        const uint64_t third = LevelScript_CallRef(entity, "EventParm3");
        const wadContext* package = Entity_GetWadContext(entity);
        Event_Post(id, first, second, third, instigator != nullptr ? instigator->object : nullptr,
                   static_cast<int16_t>(package != nullptr ? package->wadId : -1), nullptr);
        break;
    }
    default: break;
    }
}

void EntityClient_PostEventToObject(EntityClient* entity, goGameObject* object, int32_t id, const char* text,
                                    uint64_t first, uint64_t second, uint64_t third) {
    if (object == nullptr || id <= 0) return;
    // A non-empty text takes the place of the first argument as an address. An empty one leaves
    // the number given by "EventParm1".
    if (text != nullptr && text[0] != '\0') first = reinterpret_cast<uintptr_t>(text);
    const EntityNeighbours& n = Entity_Neighbours();
    // The despawn event is carried out directly for level entities and never enters the object
    // queue. For any other object the same id is queued like the rest.
    if (id == kDespawnSpawnedEvent && Go_IsLevelEntity(object)) {
        (void)Go_DespawnLevelEntity(object, false); // an entity's own object goes at the next update
    } else if (n.queueObjectEvent == nullptr) {
        Unbuilt(eEntityUnbuilt::kObjectEvents);
    } else if (!n.queueObjectEvent(object, entity != nullptr ? entity->owner : nullptr, first, second, third,
                                   static_cast<uint16_t>(id))) {
        const auto frame = static_cast<uint32_t>(EntityServer_Get() != nullptr ? EntityServer_Get()->frameCounter : 0);
        // Logged for the first drop of a frame; the line after records the frame, so further
        // losses in it stay silent.
        if (g_objectEventDropFrame != frame) tb::DebugPrintf("Entity: the object event queue is full; event %d dropped\n", id);
        g_objectEventDropFrame = frame;
    }
}

void EntityClient_ApplyAction(EntityClient* entity, goGameObject* object) {
    switch (entity->EntityKind()) {
    case kEntity_EventTransmitter: {
        // Only the transmitter needs an object here. The actor kinds are handed whatever came,
        // null included, and the creators don't receive it at all.
        if (object == nullptr) return;
        const int32_t id = LevelScript_CallTyped(entity, "EventID", 0, kSliInt);
        // Id 0 means there is nothing to send, so the remaining properties aren't evaluated.
        if (id == 0) return;
        (void)LevelScript_CallBool(entity, "PlayerSelector", true);
        char* text = KeptText(LevelScript_CallString(entity, "StringParm"));
        const uint64_t third = LevelScript_CallRef(entity, "EventParm3");
        const uint64_t second = LevelScript_CallRef(entity, "EventParm2");
        const uint64_t first = LevelScript_CallRef(entity, "EventParm1");
        EntityClient_PostEventToObject(entity, object, id, text, first, second, third);
        return;
    }
    case kEntity_Animator:
    case kEntity_VisController:
    case kEntity_SoundController: EntityClient_ApplyActorAction(entity, object); return;
    case kEntity_EnemyCreator:
    case kEntity_ObjectCreator: EntityClient_ApplyCreatorAction(entity); return;
    default: return;
    }
}
