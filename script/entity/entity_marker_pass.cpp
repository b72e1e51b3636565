// The marker pass: dead and removed marker elements, the zone update (occupants, entry and exit
// sensors, zone handlers, the zone value) and the on-screen test.
#include "script/entity/entity_system.h"

#include "core/math/mat44.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "engine/physics/collision_overlaps.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_zone_flags.h"
#include "gameobjects/seams.h"
#include "resources/wad_context.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

namespace {

// Set on an element once its 25th zone was logged (above the flags the pool's Init clears).
constexpr uint32_t kMarker_ZonesFullLogged = 0x1000;
// The largest finite float. Added to any ordinary fire time it still exceeds every clock value the
// game reaches, so the refractory test can't pass again.
constexpr float kNeverAgain = 3.4028235e38f;

const EntityNeighbours& N() {
    return Entity_Neighbours();
}

// An object with no package context counts as active when the object itself is. Otherwise both the
// object and its package must be active.
bool ObjectAndContextActive(const goGameObject* object) {
    if (object == nullptr || !object->IsActive()) return false;
    const wadContext* package = goGameObject_GetPackageContext(object);
    return package == nullptr || Entity_PackageActive(reinterpret_cast<const svrContextBase*>(package));
}

void MarkerPosition(const UIMarkerElement* element, float out[4]) {
    Marker_GetWorldPosition(element, out);
}

// Only objects that carry kGoStateZoneCallbacks are told, with the same call for entering and
// leaving.
void TellHandler(goGameObject* owner, UIMarkerElement* element, bool enter) {
    if (owner == nullptr || (owner->state & kGoStateZoneCallbacks) == 0) return;
    if (N().zoneHandlerEvent != nullptr) N().zoneHandlerEvent(owner, element->object, element->markerId, enter);
}

// Asks the entity's script whether its message may show now. The entity is made current for the
// script calls and the former one is put back on the way out. With a last fire at 10 and a period
// of 5, a clock of 15 is refused and anything above 15 passes. A negative period blocks the
// message for good, and a NaN period also refuses because the comparison is false.
bool TransientAllowed(EntityClient* entity) {
    EntityClient* saved = Entity_SetCurrentEntity(entity);
    bool allowed = LevelScript_CallBool(entity, "Enabled", true);
    if (allowed) {
        float period = LevelScript_CallFloat(entity, "RefractoryPeriod", 0.0f);
        if (period < 0.0f) period = kNeverAgain;
        allowed = Entity_GetClock() > entity->lastFireTime + period;
    }
    Entity_SetCurrentEntity(saved);
    return allowed;
}

// Records that the marker stands in one zone of the owner, keyed by the pair of owner and zone
// index. Returns true only for a new record that counts as an entrance. A pair already present
// just gets this frame's stamp, which keeps Marker_UpdateZones from treating it as left.
bool AddOccupant(UIMarkerElement* element, goGameObject* owner, int32_t zoneIndex, bool countWhileLoading) {
    const EntityServer* server = EntityServer_Get();
    const int32_t stamp = server != nullptr ? server->frameCounter : 0;
    int32_t free = -1;
    for (int32_t i = 0; i < kUIMarkerOccupants; ++i) {
        if (element->occupantObjects[i] == owner && element->occupantZones[i] == zoneIndex) {
            element->occupantStamps[i] = stamp;
            return false;
        }
        // The first hole is remembered but the scan goes on: exits leave holes, so the same pair
        // may still sit in a later slot, and stopping here would record it twice.
        if (free < 0 && element->occupantObjects[i] == nullptr) free = i;
    }
    if (free < 0) {
        // No room: this zone is neither entered nor, later, left.
        if ((element->flags & kMarker_ZonesFullLogged) == 0)
            tb::DebugPrintf("Entity: a marker (id %llx) stands in more than %d zones; the others are ignored\n",
                            static_cast<unsigned long long>(element->markerId), kUIMarkerOccupants);
        element->flags |= kMarker_ZonesFullLogged;
        return false;
    }
    element->occupantObjects[free] = owner;
    element->occupantZones[free] = static_cast<int16_t>(zoneIndex);
    element->occupantStamps[free] = stamp;
    // While the marker is loading, the slot is filled but no entrance is reported, so a marker
    // that starts inside a zone doesn't set off its entry sensors.
    return countWhileLoading || (element->flags & kMarker_Loading) == 0;
}

// The despawn is queued first because the object pointer is read from the element, which is
// released right after.
void FreeDead(EntityContext* context, UIMarkerElement* element) {
    if ((element->flags & kMarker_DespawnObject) != 0 && element->object != nullptr)
        Entity_QueueDespawn(context->server, element->object);
    Entity_FreeMarkerElement(context, element);
}

// First half of a marker's end: it is deactivated and its Removed flag is exchanged for Dead. The
// element stays linked, so a later pass of EntityContext_UpdateMarkers finds it Dead and frees it
// through FreeDead.
void Remove(UIMarkerElement* element) {
    Marker_Deactivate(element);
    element->flags = (element->flags & ~kMarker_Removed) | kMarker_Dead;
    // Respawn and companion handling apply only to markers that have a creator and aren't owned by
    // the entity itself.
    if ((element->flags & kMarker_EntityOwned) != 0 || element->creator == nullptr) return;
    EntityClient* creator = element->creator;
    EntityClient* saved = Entity_SetCurrentEntity(creator);
    const bool again = LevelScript_CallBool(creator, "ReSpawn", false);
    Entity_SetCurrentEntity(saved);
    if (again) (void)EntityClient_Schedule(creator, nullptr, false, false);
    element->uiEntriesFirst = element->uiEntriesLast = nullptr; // the interface makes none yet
    if ((element->flags & kMarker_Primary) != 0) (void)Entity_DespawnCompanionOf(element->object);
}

// Spreads zone updates over frames. An interval of 0 means every frame; with an interval of 4 and
// a phase of 1 the element is due on frames 1, 5, 9 and so on.
bool ZoneDue(const UIMarkerElement* element) {
    if (element->zoneInterval == 0) return true;
    const uint32_t frame = N().engineFrame != nullptr ? N().engineFrame() : 0;
    return frame % element->zoneInterval == Marker_ZonePhase(element);
}

} // namespace

// Picks the source of the marker's placement in a fixed order: the player's focus joint, then the
// creator's owner for entity-owned markers, then the marker's own object. Identity is returned
// when the chosen source has nothing to give.
Mat44 Marker_GetWorldMatrix(const UIMarkerElement* element) {
    Mat44 world = Mat44_Identity();
    if (element == nullptr) return world;
    if ((element->flags & kMarker_Player) != 0) {
        // Identity is set again on failure so that nothing the failed call may have written is
        // returned.
        if (!goPlayer_GetFocusJointMatrix(&world)) world = Mat44_Identity();
        return world;
    }
    // An entity-owned marker whose creator is gone falls through to its object. One whose creator
    // has no owner returns identity instead.
    if ((element->flags & kMarker_EntityOwned) != 0 && element->creator != nullptr) {
        if (element->creator->owner != nullptr) element->creator->owner->transform.GetWorldMatrix(&world);
        return world;
    }
    goGameObject* object = element->object;
    if (object == nullptr) return world;
    // The joint is used only if the index lies within this skeleton. A negative index, or one past
    // the joint count, falls back to the object's own transform.
    if (object->skeleton != nullptr && element->attachIndex >= 0 &&
        element->attachIndex < anmSkeleton_JointCount(object->skeleton))
        anmSkeleton_GetJointWorldMatrix(object->skeleton, element->attachIndex, &world);
    else
        object->transform.GetWorldMatrix(&world);
    return world;
}

// Row 3 of the matrix holds the translation. The store is unaligned because callers pass plain
// float arrays, and w is forced to 1 so the result is a point.
void Marker_GetWorldPosition(const UIMarkerElement* element, float out[4]) {
    const Mat44 world = Marker_GetWorldMatrix(element);
    _mm_storeu_ps(out, world.r[3].m);
    out[3] = 1.0f;
}

// Unlinks the element from its context before giving it back to the server's pool, since a
// released element must not remain reachable from the marker list.
void Entity_FreeMarkerElement(EntityContext* context, UIMarkerElement* element) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || context == nullptr || element == nullptr) return;
    element->uiEntriesFirst = element->uiEntriesLast = nullptr; // the interface makes none yet
    context->UnlinkMarker(element);
    // The creator's link is cleared only if it still names this element; it may already point to
    // another one, which must be kept.
    if (element->creator != nullptr && element->creator->kindData == element) element->creator->kindData = nullptr;
    server->ReleaseMarkerElement(element);
}

void Entity_ReportPlayerRegion(const goGameObject* object, const collision::OverlapEntry& hit) {
    if (object == nullptr || N().isPlayer == nullptr || !N().isPlayer(object)) return;
    if (N().reportPlayerRegion != nullptr) N().reportPlayerRegion(object, hit);
}

void Entity_DespawnNow(goGameObject* object) {
    if (object == nullptr) return;
    if (N().despawn != nullptr) N().despawn(object);
    else if (N().unbuilt != nullptr) N().unbuilt(eEntityUnbuilt::kDespawn);
}

// The result says whether the object is the tracked companion, not whether a despawn took place:
// it is true even if no despawn hook is set.
bool Entity_DespawnCompanionOf(const goGameObject* object) {
    if (object == nullptr || N().isTrackedCompanion == nullptr || !N().isTrackedCompanion(object)) return false;
    if (N().despawnCompanion != nullptr) N().despawnCompanion();
    return true;
}

// Appends to the tail of a doubly linked list, so records stay in the order they were queued. If
// the pool has no record left, the request is dropped with a log line.
void Entity_QueueDespawn(EntityServer* server, goGameObject* object) {
    if (server == nullptr || object == nullptr) return;
    MemPool* pool = server->pools[EntityServer::kDespawnPool];
    auto* record = pool != nullptr ? static_cast<DespawnRecord*>(Mem_PoolAlloc(pool)) : nullptr;
    if (record == nullptr) {
        tb::DebugPrintf("Entity: no room for a deferred despawn; the object stays\n");
        return;
    }
    *record = {nullptr, server->despawnLast, object};
    if (server->despawnLast != nullptr) server->despawnLast->next = record;
    else server->despawnFirst = record;
    server->despawnLast = record;
}

// Derives a stable offset from the element's place in the marker pool, so neighbours fall due on
// different frames. With an interval of 4, pool indices 0 to 5 give phases 0, 1, 2, 3, 0, 1. An
// interval of 0 returns early, which also avoids a modulo by zero.
uint32_t Marker_ZonePhase(const UIMarkerElement* element) {
    if (element == nullptr || element->zoneInterval == 0) return 0;
    const EntityServer* server = EntityServer_Get();
    uintptr_t index = 0;
    uint8_t* start = nullptr;
    uint8_t* end = nullptr;
    if (server != nullptr && server->pools[EntityServer::kMarkerPool] != nullptr)
        Mem_PoolInitialRun(server->pools[EntityServer::kMarkerPool], &start, &end);
    const auto* at = reinterpret_cast<const uint8_t*>(element);
    // Outside the initial run there is no common start address, so the address itself is divided
    // by the element size. Adjacent elements still get consecutive indices.
    if (start != nullptr && at >= start && at < end) index = static_cast<uintptr_t>(at - start) / sizeof(UIMarkerElement);
    else index = reinterpret_cast<uintptr_t>(element) / sizeof(UIMarkerElement); // a grown chunk
    return static_cast<uint32_t>(index % element->zoneInterval);
}

void EntityContext_UpdateMarkers(EntityContext* context) {
    if (context == nullptr || context->markers == nullptr) return;
    const bool running = N().gameRunning != nullptr && N().gameRunning();
    // The list changes under the walk: the next element is taken first, and the walk ends at the
    // element that was last when it began.
    UIMarkerElement* element = context->markers;
    // The head's prev link leads to the tail of the list.
    UIMarkerElement* last = context->markers->prev;
    for (;;) {
        // Both the end test and the next pointer are read before any work, because FreeDead may
        // release the element and its links can't be read afterwards.
        const bool final = element == last || element->next == nullptr;
        UIMarkerElement* next = element->next;
        // Dead and removed elements are handled even when the game isn't running; only the zone
        // update depends on it. Dead is tested first, so an element that has both flags is freed
        // rather than removed again.
        if ((element->flags & kMarker_Dead) != 0) FreeDead(context, element);
        else if ((element->flags & kMarker_Removed) != 0) Remove(element);
        else if (running && (element->flags & kMarker_ZoneDetection) != 0 && element->markerId != 0 &&
                 ZoneDue(element) && element->object != nullptr && element->object->IsActive())
            Marker_UpdateZones(element);
        if (final || context->markers == nullptr) break;
        element = next;
    }
}

// Finds the zones at the marker's position and compares them with the occupants of earlier
// updates. Zones found now are added or restamped, new ones fire their entry side, and occupants
// whose stamp wasn't renewed are exited. The zone value and the on-screen state are refreshed on
// the way.
void Marker_UpdateZones(UIMarkerElement* element) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || element == nullptr) return;
    // A marker that is no longer alive leaves all zones whose owners are active, and gathers
    // nothing new.
    if ((element->flags & kMarker_Alive) == 0) {
        for (int32_t i = 0; i < kUIMarkerOccupants; ++i) {
            goGameObject* owner = element->occupantObjects[i];
            if (owner == nullptr || !ObjectAndContextActive(owner)) continue;
            const int32_t zone = element->occupantZones[i];
            // The slot is cleared before the exit is announced, so Zone_HasOccupant already
            // answers false to whatever runs during the exit.
            element->occupantObjects[i] = nullptr;
            element->occupantZones[i] = -1;
            Zone_ExitOccupant(element, owner, zone);
        }
        return;
    }
    float position[4];
    MarkerPosition(element, position);
    // Function-local: the one collector of the pass (main thread).
    static collision::OverlapCollector hits;
    uint32_t count = N().gatherZones != nullptr ? N().gatherZones(position, &hits)
                                                : collision::GatherOverlaps(kEntityZoneWorld, 0, position, true, &hits);
    // The returned count may be larger than the number of entries stored, and the loop must not
    // read past the array.
    if (count > collision::OverlapCollector::kCapacity) count = collision::OverlapCollector::kCapacity;
    const bool playerMarker = (element->flags & kMarker_Player) != 0;
    // The product starts at 1 so that it changes nothing when no zone multiplies. The maximum
    // starts at 0, so a negative maximum has no effect.
    float maximum = 0.0f, product = 1.0f, sum = 0.0f;
    for (uint32_t h = 0; h < count; ++h) {
        const collision::OverlapEntry& hit = hits.entries[h];
        // For the player, keys from kEntityRegionZone up are regions: they are reported and add
        // neither to the zone value nor to the occupants.
        if (playerMarker && hit.key >= kEntityRegionZone) {
            Entity_ReportPlayerRegion(element->object, hit);
            continue;
        }
        switch (hit.mode) {
        case 0: maximum = std::fmax(maximum, hit.maximum); break;
        case 1: product *= hit.product; break;
        case 2: sum += hit.sum; break;
        default: break;
        }
        // Occupants keep 16-bit zone indices; entities name zones 0-255.
        goGameObject* owner = hit.object;
        // This comes after the value was gathered, so a zone without an owner still adds to it.
        // The limit of 32766 keeps the index within the 16-bit occupant slot.
        if (owner == nullptr || hit.key > 0x7ffe) continue;
        const auto zone = static_cast<int32_t>(hit.key);
        bool recorded = false;
        bool entered = false;
        // An object with zone callbacks is recorded even if none of its entities matches the
        // marker. Other objects are recorded only once a matching entity turns up in the loop
        // below.
        if ((owner->state & kGoStateZoneCallbacks) != 0) {
            entered = Zone_AddOccupant(element, owner, zone);
            recorded = true;
            if (entered) TellHandler(owner, element, true);
        }
        for (EntityClient* entity = Zone_NextEntityOfObject(owner, zone, nullptr); entity != nullptr;
             entity = Zone_NextEntityOfObject(owner, zone, entity)) {
            if (!EntityClient_MatchesMarkerAsCurrent(entity, element)) continue;
            // The pair is added at most once per hit. A second call would find the record just
            // made and return false, and the entrance would be lost for the remaining entities.
            if (!recorded) {
                entered = Zone_AddOccupant(element, owner, zone);
                recorded = true;
            }
            // Nothing more to fire: the marker was already inside, is still loading, or had no
            // free slot.
            if (!entered) break;
            const uint16_t kind = entity->EntityKind();
            if (kind == kEntity_EntrySensor || (kind == kEntity_CreationSensor && entity->SubKind() == 4))
                (void)EntityClient_Schedule(entity, element, false, false);
            else if (kind == kEntity_EventSensor && (entity->flags & kEntityFlag_TransientMessage) != 0 &&
                     playerMarker && TransientAllowed(entity))
                TransientMessage_Switch(entity, element, true);
        }
    }
    // For example, maxima of 0.5 and 0.8, a sum of 0.2 and a product of 0.5 give (0.2 + 0.8) * 0.5
    // = 0.5. With no hits the value is 0.
    element->zoneValue = (sum + maximum) * product;
    for (int32_t i = 0; i < kUIMarkerOccupants; ++i) {
        goGameObject* owner = element->occupantObjects[i];
        // A stamp equal to the current frame means the zone was found above. Occupants whose owner
        // or package is inactive keep their slot, so their exit waits until the owner is active
        // again.
        if (owner == nullptr || element->occupantStamps[i] == server->frameCounter || !ObjectAndContextActive(owner))
            continue;
        const int32_t zone = element->occupantZones[i];
        element->occupantObjects[i] = nullptr;
        element->occupantZones[i] = -1;
        Zone_ExitOccupant(element, owner, zone);
    }
    Marker_UpdateVisibility(element);
    // Cleared last, so the entrances of this first update are recorded silently and later ones
    // count.
    element->flags &= ~kMarker_Loading;
}

bool Zone_AddOccupant(UIMarkerElement* element, goGameObject* owner, int32_t zoneIndex) {
    return element != nullptr && owner != nullptr && AddOccupant(element, owner, zoneIndex, false);
}

// Differs from Zone_AddOccupant only while the marker is loading: a new record is then reported as
// an entrance too.
bool Zone_AddOccupantCounted(UIMarkerElement* element, goGameObject* owner, int32_t zoneIndex) {
    return element != nullptr && owner != nullptr && AddOccupant(element, owner, zoneIndex, true);
}

bool Zone_HasOccupant(const UIMarkerElement* element, const goGameObject* owner, int32_t zoneIndex) {
    if (element == nullptr || owner == nullptr) return false;
    for (int32_t i = 0; i < kUIMarkerOccupants; ++i)
        if (element->occupantObjects[i] == owner && element->occupantZones[i] == zoneIndex) return true;
    return false;
}

// Fires the leaving side only and doesn't touch the occupant slots; the caller clears the slot
// itself. The owner's handler is told after the sensors here, whereas on entry it is told before
// them.
void Zone_ExitOccupant(UIMarkerElement* element, goGameObject* owner, int32_t zoneIndex) {
    if (element == nullptr || owner == nullptr) return;
    const bool playerMarker = (element->flags & kMarker_Player) != 0;
    for (EntityClient* entity = Zone_NextEntityOfObject(owner, zoneIndex, nullptr); entity != nullptr;
         entity = Zone_NextEntityOfObject(owner, zoneIndex, entity)) {
        if (!EntityClient_MatchesMarkerAsCurrent(entity, element)) continue;
        if (entity->EntityKind() == kEntity_ExitSensor) (void)EntityClient_Schedule(entity, element, false, false);
        else if (entity->EntityKind() == kEntity_EventSensor && (entity->flags & kEntityFlag_TransientMessage) != 0 &&
                 playerMarker)
            TransientMessage_Switch(entity, element, false);
    }
    TellHandler(owner, element, false);
}

// Steps through the object's entities: pass null to start and the last result to go on, which must
// still be linked. A negative zone index accepts every entity.
EntityClient* Zone_NextEntityOfObject(const goGameObject* object, int32_t zoneIndex, const EntityClient* previous) {
    if (object == nullptr) return nullptr;
    goClient* client = previous != nullptr ? previous->objectLink : object->FirstClient(EntityServer::kServerId);
    for (; client != nullptr; client = client->objectLink) {
        auto* entity = static_cast<EntityClient*>(client);
        if (zoneIndex < 0 || entity->ZoneIndex() == zoneIndex) return entity;
    }
    return nullptr;
}

void Marker_UpdateVisibility(UIMarkerElement* element) {
    // The comparison is written as a negation so that a NaN radius is turned away together with
    // zero and negative ones.
    if (element == nullptr || !(element->visibilityRadius > 0.0f) || N().projectMarker == nullptr) return;
    float position[4];
    MarkerPosition(element, position);
    float ndc[2] = {0.0f, 0.0f};
    const int32_t placed = N().projectMarker(position, ndc);
    if (placed < 0) return; // no current view
    const float r = element->visibilityRadius;
    // Compared in normalised device coordinates: the pixel bound over half the output size.
    bool visible = placed > 0 && std::fabs(ndc[0]) < r && std::fabs(ndc[1]) < r;
    // The line of sight is asked only for markers already on screen. If the hook is missing, a
    // marker that needs it counts as hidden.
    if (visible && (element->flags & kMarker_LineOfSight) != 0)
        visible = N().lineOfSight != nullptr && N().lineOfSight(position, element->object);
    // Events are posted on a change only, not on every update.
    if (visible == ((element->flags & kMarker_Visible) != 0)) return;
    Event_PostForGameObject(visible ? kEventMarkerVisible : kEventMarkerHidden, element->markerId, 0, 0,
                            element->object, nullptr);
    if (visible) element->flags |= kMarker_Visible;
    else element->flags &= ~kMarker_Visible;
}

// --- transient messages ---------------------------------------------------------------------

namespace {

// Live entries run from index 0, the oldest, to top, the newest; a top of -1 means empty. The
// shown prompt is kept apart from the stack so it can be hidden after its entry has gone.
struct TransientStack {
    EntityClient* entries[kTransientMessageCapacity];
    int32_t top = -1;
    EntityClient* prompt = nullptr; // the entity whose prompt is shown
    // Set when the message last switched on has a period that keeps it from ever firing again, and
    // read by TransientMessage_ResetIfPending.
    bool pending = false;
};
TransientStack g_transient;

// Does nothing without a shown prompt, so repeated calls reach the hook once.
void HidePrompt() {
    if (g_transient.prompt == nullptr) return;
    g_transient.prompt = nullptr;
    if (N().hidePrompt != nullptr) N().hidePrompt();
}

// Hides the former prompt first, so at most one is shown. An entity without an owner gets its
// prompt at the world origin.
void ShowPrompt(EntityClient* entity) {
    HidePrompt();
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    if (entity->owner != nullptr) {
        Mat44 world;
        entity->owner->transform.GetWorldMatrix(&world);
        _mm_storeu_ps(position, world.r[3].m);
        position[3] = 1.0f;
    }
    g_transient.prompt = entity;
    if (N().showPrompt != nullptr) N().showPrompt(entity, position);
}

void SetPlayerByte(uint8_t value) {
    if (N().setPlayerTransientFlag != nullptr) N().setPlayerTransientFlag(value);
}

/// Takes the entity out (later entries move down); its old position or -1.
int32_t TakeOut(const EntityClient* entity) {
    for (int32_t i = 0; i <= g_transient.top; ++i) {
        if (g_transient.entries[i] != entity) continue;
        // Taking B out of A, B, C leaves A, C with top at 1, and the result is 1.
        for (int32_t j = i; j < g_transient.top; ++j) g_transient.entries[j] = g_transient.entries[j + 1];
        --g_transient.top;
        return i;
    }
    return -1;
}

} // namespace

// Switches a message on or off for the player's marker; other instigators are ignored. An entity
// switched on again moves to the top instead of appearing twice.
void TransientMessage_Switch(EntityClient* entity, UIMarkerElement* instigator, bool on) {
    if (entity == nullptr || instigator == nullptr || (instigator->flags & kMarker_Player) == 0) return;
    if (on) {
        (void)TakeOut(entity);
        if (g_transient.top == kTransientMessageCapacity - 1) {
            // Full: the oldest message leaves the bottom of the stack.
            tb::DebugPrintf("Entity: more than %d transient messages; the oldest goes\n", kTransientMessageCapacity);
            TakeOut(g_transient.entries[0]);
        }
        g_transient.entries[++g_transient.top] = entity;
        ShowPrompt(entity);
        SetPlayerByte(1);
        EntityClient* saved = Entity_SetCurrentEntity(entity);
        const float period = LevelScript_CallFloat(entity, "RefractoryPeriod", 0.0f);
        Entity_SetCurrentEntity(saved);
        // These are the periods for which TransientAllowed would refuse the entity from now on.
        g_transient.pending = period < 0.0f || std::isnan(period) || period == kNeverAgain;
        return;
    }
    const int32_t at = TakeOut(entity);
    // TakeOut has already lowered top, so a position of top + 1 means the entity was the newest.
    // From A, B, C, taking C gives position 2 with top at 1, and B's prompt returns. Taking A
    // gives 0, and C's prompt stays.
    if (at >= 0 && at == g_transient.top + 1) {
        HidePrompt();
        if (g_transient.top >= 0) ShowPrompt(g_transient.entries[g_transient.top]);
    }
    SetPlayerByte(0);
    g_transient.pending = false;
}

void TransientMessage_ResetIfPending() {
    if (!g_transient.pending) return;
    g_transient.top = -1;
    HidePrompt();
    SetPlayerByte(0);
    g_transient.pending = false;
}

void TransientMessage_Reset() {
    g_transient.top = -1;
    HidePrompt();
}

void TransientMessage_PurgeContext(const wadContext* package) {
    if (package == nullptr) return;
    if (g_transient.prompt != nullptr && Entity_GetWadContext(g_transient.prompt) == package) HidePrompt();
    // Walks downwards because TakeOut moves later entries into the freed place; those were already
    // checked, so none is skipped.
    for (int32_t i = g_transient.top; i >= 0; --i)
        if (Entity_GetWadContext(g_transient.entries[i]) == package) TakeOut(g_transient.entries[i]);
}

// Copies from the oldest entry up, at most capacity of them. The result is the full stack size, so
// it can be larger than the number copied.
int32_t TransientMessage_Stack(EntityClient** out, int32_t capacity) {
    for (int32_t i = 0; i <= g_transient.top && i < capacity; ++i) out[i] = g_transient.entries[i];
    return g_transient.top + 1;
}

bool TransientMessage_Pending() {
    return g_transient.pending;
}
