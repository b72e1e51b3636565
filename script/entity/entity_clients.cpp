// Entity clients: their creation and removal by the package's entity context, the lookups by id
// and name, the names, the fire state, activation, start and deactivation.
#include "script/entity/entity_system.h"

#include "cinematics/level_data_module.h"
#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "resources/dc/dc_client.h"
#include "resources/wad_context.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

namespace {

// Finds, names and runs entity clients on behalf of the entity context that owns them. A context
// builds a parameter block from a package record, makes a client from it and later tears the
// client down. In between, activation registers the entity by kind, the first update starts it
// once, and deactivation clears its flags so both can happen again. Lookups walk the server's
// context arrays and return borrowed pointers. The entity's flags, fire state and kindData are the
// state these steps share.
EntityClient* AsEntity(svrClientList* client) {
    return static_cast<EntityClient*>(static_cast<goClient*>(client));
}

// Returns a pointer into the string it was given, so the result lives as long as the argument.
// "wad_Forest" gives "Forest", while "Forest" and null come back unchanged.
const char* SkipWadPrefix(const char* name) {
    return name != nullptr && strncasecmp(name, "WAD_", 4) == 0 ? name + 4 : name;
}

// A null wanted name accepts any context, even one without a package. Otherwise both names lose
// their prefix first, so "WAD_Forest" matches "forest".
bool PackageNamed(const svrContextBase* package, const char* wanted) {
    if (wanted == nullptr) return true;
    if (package == nullptr) return false;
    const char* own = Entity_PackageName(package);
    return own != nullptr && strcasecmp(SkipWadPrefix(own), SkipWadPrefix(wanted)) == 0;
}

/// The first active client of a context named by the package name that the test accepts:
/// active contexts first, then inactive ones.
template <class Test> EntityClient* FindClient(const char* packageName, Test&& test) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return nullptr;
    // The order decides which client wins when several pass the test: a match in an active context
    // hides one in an inactive context.
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts}) {
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            if (!PackageNamed(context->ownerPackage, packageName)) continue;
            // Inactive clients are not visited here, even in contexts that pass the name test;
            // Entity_ForEachClient covers those as well.
            for (svrClientList* c = context->active.head; c != nullptr; c = c->next)
                if (test(AsEntity(c))) return AsEntity(c);
        }
    }
    return nullptr;
}

} // namespace

// --- the context's clients ------------------------------------------------------------------

svrClientParm* EntityContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    // Returns a block the caller must hand back through ReleaseClientParm, or null when the record
    // can't be read as an entity.
    if (chunkHeader == nullptr || record == nullptr) return nullptr;
    void* memory = Mem_GlobalAlloc(sizeof(dc::ClientBase::ClientParmBase), 16);
    if (memory == nullptr) return nullptr;
    // The block is built in place on memory from Mem_GlobalAlloc, so it is destroyed by an
    // explicit destructor call and Mem_GlobalFree, not by delete.
    auto* parm = new (memory) dc::ClientBase::ClientParmBase;
    const bool made = dc::InitClientParm(parm, static_cast<const WadChunkHeader*>(chunkHeader), record);
    const auto type = static_cast<uint32_t>(dc::TypeNumberOf<dc::tEntity>::value);
    // CreateClient and the entity code treat defaultData as a tEntity, so a record of another
    // schema type or one smaller than that struct is refused here.
    if (!made || parm->typeIndex != type || parm->defaultData == nullptr || parm->dataSize < sizeof(dc::tEntity)) {
        // The type is logged only when the block was filled in; after a failed InitClientParm
        // there is no schema type worth reporting.
        if (made) tb::DebugPrintf("EntityContext: an entity record holds schema type %u\n", parm->typeIndex);
        // What the block refers to is released while the object still exists, then it is
        // destroyed, then its memory is freed. ReleaseClientParm keeps the same order.
        dc::ReleaseClientParm(parm);
        parm->~ClientParmBase();
        Mem_GlobalFree(parm);
        return nullptr;
    }
    return parm;
}

void EntityContext::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    if (clientParm == nullptr) return;
    auto* parm = static_cast<dc::ClientBase::ClientParmBase*>(clientParm);
    dc::ReleaseClientParm(parm);
    parm->~ClientParmBase();
    Mem_GlobalFree(parm);
}

svrClientList* EntityContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    const auto* parm = static_cast<const dc::ClientBase::ClientParmBase*>(clientParm);
    // Repeats the size check of CreateClientParm, since the client works from this data for its
    // whole life.
    if (parm == nullptr || parm->defaultData == nullptr || parm->dataSize < sizeof(dc::tEntity)) return nullptr;
    auto* object = static_cast<goGameObject*>(owner);
    auto* client = new (std::nothrow) EntityClient(parm, object);
    if (client == nullptr) return nullptr;
    // Ids follow creation order, so the same records created in the same order get the same ids.
    // Entity_FindById searches on this value.
    client->entitySubId = entityCounter++;
    // Done only once the client exists, so that each attach has its detach in DestroyClient.
    if (wadContext* package = Entity_PackageOf(this)) (void)LevelDataModule::AttachLevel(package);
    return client;
}

// Every reference to the client that this context or the server holds is cleared first, and the
// delete comes last. A new place that stores an entity pointer needs its own step here.
void EntityContext::DestroyClient(svrClientList* list) {
    EntityClient* client = AsEntity(list);
    if (client == nullptr) return;
    if (wadContext* package = Entity_PackageOf(this)) LevelDataModule::DetachLevel(package);
    EntityRegistry_Remove(client);
    EntityClient_UntrackLinks(client);
    for (DelayedResponse* r = server->delayedFirst; r != nullptr; r = r->next)
        if (r->entity == client) {
            // The response stays in the list and is only cancelled, so the walk can go on and
            // whoever runs the list later finds no dangling entity.
            r->entity = nullptr;
            r->due = kDelayedCancelled;
        }
    if (server->currentEntity == client) server->currentEntity = nullptr;
    if (markers != nullptr) {
        UIMarkerElement* element = markers;
        // The markers form a ring, so the walk ends on coming back to the head rather than on
        // null.
        do {
            // Markers outlive the entity that created them, so they just lose the pointer. The
            // entity's own marker is left out, because kindData refers to it and it is dealt with
            // below.
            if (element->creator == client && element != client->kindData) element->creator = nullptr;
            element = element->next;
        } while (element != markers);
    }
    if (client->owner != nullptr && markers != nullptr) {
        UIMarkerElement* found = nullptr;
        UIMarkerElement* element = markers;
        do {
            if (element->object == client->owner) {
                found = element;
                // The last match is kept unless a primary marker turns up, which ends the search.
                // With matches A, B (primary) and C, the result is B; with none primary it is C.
                if ((element->flags & kMarker_Primary) != 0) break;
            }
            element = element->next;
        } while (element != markers);
        if (found != nullptr) {
            UnlinkMarker(found);
            if ((found->flags & kMarker_EntityOwned) != 0) server->ReleaseMarkerElement(found);
        }
    }
    if (client->EntityKind() == kEntity_Marker && client->kindData != nullptr) {
        auto* element = static_cast<UIMarkerElement*>(client->kindData);
        if (element->next != nullptr) UnlinkMarker(element);
        server->ReleaseMarkerElement(element);
        client->kindData = nullptr;
    }
    delete client;
}

// Starts the entity on its first update after activation and does nothing on later ones.
// Deactivation zeroes the flags, so a reactivated entity is started again.
void EntityContext::UpdateClient(svrClientList* list, void*) {
    EntityClient* client = AsEntity(list);
    if ((client->flags & kEntityFlag_Started) != 0) return;
    // Set before the call, so an update reached from inside the start can't start the entity a
    // second time.
    client->flags |= kEntityFlag_Started;
    EntityClient_Start(client);
}

// Does the activation itself and never refuses, despite being phrased as a question;
// CanDeactivateClient works the same way.
bool EntityContext::CanActivateClient(svrClientList* client) {
    EntityClient_Activate(AsEntity(client));
    return true;
}

bool EntityContext::CanDeactivateClient(svrClientList* client) {
    EntityClient_Deactivate(AsEntity(client));
    return true;
}

// --- contexts and names ---------------------------------------------------------------------

EntityContext* Entity_GetContext(const EntityClient* entity) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || entity == nullptr) return nullptr;
    // An entity without an owner index is resolved against whichever context is current, so for it
    // the answer depends on when the call is made.
    svrContextBase* context = entity->ownerIndex == kSvrNoIndex ? server->GetCurrentContext()
                                                                : server->ContextAtSlot(entity->ownerIndex);
    return static_cast<EntityContext*>(context);
}

wadContext* Entity_GetWadContext(const EntityClient* entity) {
    EntityContext* context = Entity_GetContext(entity);
    return Entity_PackageOf(context);
}

// All three levels must be active: the client, its context and the package that owns the context.
// An active client in an inactive package is not live.
bool Entity_IsLive(const EntityClient* entity) {
    if (entity == nullptr || !entity->IsActive()) return false;
    const EntityContext* context = Entity_GetContext(entity);
    if (context == nullptr || !context->IsActive()) return false;
    return Entity_PackageActive(context->ownerPackage);
}

// Builds the full name that Entity_FindByName and Entity_FindByNameHash compare. An entity "Open"
// on an object "Door01" becomes "Door01-Open". The result is returned by value, and a name too
// long for its buffer is cut.
EntityName EntityClient_GetName(const EntityClient* entity) {
    EntityName out{};
    const char* own = entity != nullptr && entity->name != nullptr ? entity->name : "";
    const char* ownerName = entity != nullptr && entity->owner != nullptr ? entity->owner->GetName() : nullptr;
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", StringHash32(own));
    // An object named after the entity, or after the hex form of its hash, adds nothing to the
    // name, so the prefix is left out.
    if (ownerName == nullptr || strcasecmp(ownerName, own) == 0 || strcasecmp(ownerName, hex) == 0)
        std::snprintf(out.text, sizeof out.text, "%s", own);
    else
        std::snprintf(out.text, sizeof out.text, "%s-%s", ownerName, own);
    return out;
}

// Visits active and inactive clients, and selects contexts by package pointer instead of by name.
// Returns false only when the visitor stopped the walk; a missing server or visitor counts as a
// completed walk.
bool Entity_ForEachClient(const svrContextBase* package, bool (*visit)(EntityClient* entity, void* user),
                          void* user) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || visit == nullptr) return true;
    for (svrContextArray* contexts : {&server->activeContexts, &server->inactiveContexts})
        for (int32_t i = 0; i < contexts->count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts->entries[i]);
            if (package != nullptr && context->ownerPackage != package) continue;
            for (svrClientList* head : {context->active.head, context->inactive.head})
                for (svrClientList* c = head; c != nullptr;) {
                    // Read before the visit, so the visitor may remove the client it was given. It
                    // must not remove the following one.
                    svrClientList* next = c->next;
                    if (!visit(AsEntity(c), user)) return false;
                    c = next;
                }
        }
    return true;
}

EntityClient* Entity_FindById(uint32_t id, const char* packageName) {
    // 0xFFFF marks "no entity" in the spawn ids the creators write, so it must not find a client.
    if (id >= 0xFFFF) return nullptr;
    return FindClient(packageName, [&](const EntityClient* c) { return c->entitySubId == id; });
}

// The hash must come from StringHash64NoCase over the full name, including any owner prefix. Each
// candidate's name is built and hashed again on every call, so this costs more than the lookup by
// id.
EntityClient* Entity_FindByNameHash(uint64_t hash, const char* packageName) {
    return FindClient(packageName,
                      [&](const EntityClient* c) { return StringHash64NoCase(EntityClient_GetName(c).text) == hash; });
}

EntityClient* Entity_FindByName(const char* name, const char* packageName) {
    if (name == nullptr) return nullptr;
    return FindClient(packageName,
                      [&](const EntityClient* c) { return strcasecmp(EntityClient_GetName(c).text, name) == 0; });
}

// Compares the entity's own name without the owner prefix. Several entities can share one, for
// example "Open" on two doors, and then the first in search order is returned.
EntityClient* Entity_FindByPlainName(const char* name, const char* packageName) {
    if (name == nullptr) return nullptr;
    return FindClient(packageName,
                      [&](const EntityClient* c) { return c->name != nullptr && strcasecmp(c->name, name) == 0; });
}

EntityFireState Entity_GetFireState(const EntityClient* entity) {
    if (entity == nullptr) return {kEntityNeverFired, kEntityNeverFired, 0};
    // The count is narrowed to 16 bits: 65541 would be reported as 5.
    return {entity->lastFireTime, entity->previousFireTime, static_cast<uint16_t>(entity->fireCount)};
}

// Restoring lastFireTime also affects EntityClient_Start, which skips the initial firing of
// entities that have fired before.
void Entity_SetFireState(EntityClient* entity, const EntityFireState& state) {
    if (entity == nullptr) return;
    entity->lastFireTime = state.lastFireTime;
    entity->previousFireTime = state.previousFireTime;
    entity->fireCount = state.fireCount;
}

// --- activation -----------------------------------------------------------------------------

namespace {

constexpr uint64_t kDockPoint = StringHash64NoCase("DockPoint");
constexpr uint64_t kBoatDock = StringHash64NoCase("BoatDock");
constexpr uint16_t kSlowMarkerInterval = 30;

bool IsCompanionCreator(EntityClient* entity) {
    const uint64_t companion = Entity_Neighbours().companionTweak != nullptr ? Entity_Neighbours().companionTweak() : 0;
    // The kind is tested before the script is asked, so other entities don't pay for a property
    // call. A tweak of 0 means there is no companion.
    if (companion == 0 || entity->EntityKind() != kEntity_EnemyCreator) return false;
    char* tweak = LevelScript_CallString(entity, "TweakName");
    const bool is = tweak != nullptr && StringHash64NoCase(tweak) == companion;
    // The string belongs to the script heap and is let go once its hash has been compared.
    sliString_Drop(tweak);
    return is;
}

void Register(EntityClient* entity, int32_t key) {
    EntityRegistry_Insert(EntityServer_Get(), entity, entity->EntityKind(), key);
}

} // namespace

void EntityClient_Activate(EntityClient* entity) {
    if (entity == nullptr) return;
    // Taken before the flag is set, so it is true only for the first activation since the flags
    // were cleared. Registration runs on every call, while the guarded steps run once.
    const bool guarded = (entity->flags & kEntityFlag_Activated) == 0;
    entity->flags |= kEntityFlag_Activated;
    if (IsCompanionCreator(entity)) entity->flags |= kEntityFlag_Blocked;
    const uint8_t sub = entity->SubKind();
    switch (entity->EntityKind()) {
    case kEntity_EventSensor: {
        const int32_t id = LevelScript_CallTyped(entity, "EventID", 0, kSliInt);
        // An event sensor without an event id has nothing to listen for and stays out of the
        // registry.
        if (id == 0) break;
        Register(entity, id);
        if (!guarded) break;
        if (Event_IsTransientMessage(id) && LevelScript_CallTyped(entity, "TransientMessageID", 0, kSliInt) != 0)
            entity->flags |= kEntityFlag_TransientMessage;
        else if (Event_IsBeamHit(id))
            entity->flags |= kEntityFlag_BeamSensor;
        break;
    }
    case kEntity_VarChangeSensor:
        Register(entity, 0);
        if (guarded) EntityClient_BuildVarWatchList(entity);
        break;
    case kEntity_CreationSensor:
    case kEntity_DestructionSensor:
        // Sub kinds 1 and 5 stay out of the registry. For creation sensors, EntityClient_Start
        // schedules them directly instead.
        if (sub != 1 && sub != 5) Register(entity, 0);
        break;
    case kEntity_PlayerLocator: Register(entity, 0); break;
    case kEntity_LevelData:
        if (!guarded) break;
        // Stays on while Var0 to Var15 are declared and evaluated. Leaving the loop early without
        // the matching call below would keep the module in its loading state.
        LevelDataModule::SetLoading(true);
        for (int32_t i = 0; i < 16; ++i) {
            // The longest name, "Var15", needs 6 bytes with its terminator.
            char property[8];
            std::snprintf(property, sizeof property, "Var%d", i);
            (void)EntityClient_DeclareVariables(entity, property);
            (void)LevelScript_CallTyped(entity, property, 0, kSliNotHandled);
        }
        LevelDataModule::SetLoading(false);
        break;
    case kEntity_Marker: {
        const uint64_t id = LevelScript_CallRef(entity, "MarkerID");
        UIMarkerElement* element =
            Marker_Create(entity->owner, static_cast<int16_t>(entity->data != nullptr ? entity->data->JointID : 0), id,
                          entity, Entity_GetContext(entity));
        if (element == nullptr) break;
        element->flags |= kMarker_EntityOwned;
        // Markers without an id and the two dock markers take no part in zone detection.
        if (id != 0 && id != kDockPoint && id != kBoatDock) element->flags |= kMarker_ZoneDetection;
        const uint64_t slow = Entity_Neighbours().slowMarkerName != nullptr ? Entity_Neighbours().slowMarkerName() : 0;
        if (slow != 0 && id == slow) element->zoneInterval = kSlowMarkerInterval;
        // Kept so that deactivation and destruction can find the marker and release it.
        entity->kindData = element;
        break;
    }
    default: break;
    }
}

void EntityClient_Start(EntityClient* entity) {
    if (entity == nullptr) return;
    // Has to come before the scheduling below, so that a link listed twice isn't followed twice.
    EntityClient_RemoveDuplicateLinks(entity);
    const uint8_t sub = entity->SubKind();
    switch (entity->EntityKind()) {
    case kEntity_CreationSensor:
        // Sub kind 1 fires once in the entity's life, as its fire time shows, while sub kind 5
        // fires at every start.
        if ((sub == 1 && entity->lastFireTime == kEntityNeverFired) || sub == 5)
            (void)EntityClient_Schedule(entity, nullptr, false, false);
        break;
    case kEntity_VarChangeSensor:
        if (sub == 1) (void)EntityClient_Schedule(entity, nullptr, false, false);
        break;
    case kEntity_EnemyCreator:
    case kEntity_ObjectCreator:
        // A creator whose fire state was restored from an earlier run has a fire time, so it
        // doesn't create its object again.
        if (entity->lastFireTime == kEntityNeverFired && LevelScript_CallBool(entity, "CreateInitially", false))
            (void)EntityClient_Schedule(entity, nullptr, true, true);
        break;
    default: break;
    }
}

// Undoes activation: the marker is unlinked and released, the flags are cleared and the entity
// leaves the registry.
void EntityClient_Deactivate(EntityClient* entity) {
    if (entity == nullptr) return;
    if (entity->EntityKind() == kEntity_Marker && entity->kindData != nullptr) {
        auto* element = static_cast<UIMarkerElement*>(entity->kindData);
        EntityContext* context = Entity_GetContext(entity);
        // A null next means the element is in no ring, so there is nothing to unlink.
        if (context != nullptr && element->next != nullptr) context->UnlinkMarker(element);
        if (context != nullptr) context->server->ReleaseMarkerElement(element);
        entity->kindData = nullptr;
    }
    // Clearing all flags, not just the activated one, lets the next activation run its guarded
    // steps and the next update start the entity.
    entity->flags = 0;
    EntityRegistry_Remove(entity);
}
