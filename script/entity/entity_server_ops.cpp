// The entity server's frame, registry, clock and reset.
#include "script/entity/entity_system.h"

#include "cinematics/level_data_module.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_pool.h"
#include "resources/wad_context.h"

#include <cstdio>
#include <cstring>

namespace {

EntityNeighbours g_neighbours{};
EntityCounters g_counters{};

// Bounds the work of one frame: deliveries that keep posting events cannot hold the loop for ever,
// and what is left waits for the next running frame.
constexpr int32_t kPendingPasses = 10;

// A missing neighbour means the record is at that end of the list, so first or last moves instead.
// The record must be in the list given, or the wrong ends are changed.
template <class R> void Unlink(R*& first, R*& last, R* record) {
    if (record->prev != nullptr)
        record->prev->next = record->next;
    else
        first = record->next;
    if (record->next != nullptr)
        record->next->prev = record->prev;
    else
        last = record->prev;
    record->next = record->prev = nullptr;
}

// The head is read anew on each turn because Unlink moves it. Without a pool the list is still
// emptied, but no record is given back.
template <class R> void FreeAll(MemPool* pool, R*& first, R*& last) {
    while (R* record = first) {
        Unlink(first, last, record);
        if (pool != nullptr) Mem_PoolFree(pool, record);
    }
}

// Sensors are registered under key 0, so one registry search visits them all. Each live one
// compares the change with the watch list that EntityClient_BuildVarWatchList made from its
// "Enabled" code.
void DeliverVariableChange(EntityServer* server, VarChangeRecord* change) {
    EntityClient* saved = server->currentEntity;
    EntityRegistryCursor cursor;
    while (EntityClient* sensor = EntityRegistry_FindNext(server, kEntity_VarChangeSensor, 0, &cursor)) {
        if (!Entity_IsLive(sensor)) continue;
        // A level variable's change reaches the sensors of its own package only.
        if (change->level != nullptr && Entity_GetWadContext(sensor) != change->level) continue;
        server->currentEntity = sensor;
        const auto* watch = static_cast<const EntityVarWatch*>(sensor->kindData);
        // A sensor without a list watches nothing and is passed over.
        for (; watch != nullptr && watch->scope != -1; ++watch) {
            if (watch->scope != change->kind || watch->nameHash != change->nameHash) continue;
            (void)EntityClient_Schedule(sensor, nullptr, false, false);
            // One match is enough: a variable that stands twice in the list must not schedule the
            // sensor twice for one change.
            break;
        }
    }
    server->currentEntity = saved;
}

void ReleaseDespawns(EntityServer* server) {
    while (DespawnRecord* record = server->despawnFirst) {
        // The record leaves the queue before the object is despawned, so the list is consistent if
        // that work reaches back into it. The record goes to its pool last, because its object is
        // used until then.
        Unlink(server->despawnFirst, server->despawnLast, record);
        (void)Entity_DespawnCompanionOf(record->object);
        if (g_neighbours.despawn != nullptr)
            g_neighbours.despawn(record->object);
        else if (g_neighbours.unbuilt != nullptr)
            g_neighbours.unbuilt(eEntityUnbuilt::kDespawn);
        Mem_PoolFree(server->pools[EntityServer::kDespawnPool], record);
    }
}

} // namespace

void EntityNeighbours_Install(const EntityNeighbours* neighbours) {
    // The table is copied, so the caller's own need not outlive the call; null puts an empty table
    // back.
    g_neighbours = neighbours != nullptr ? *neighbours : EntityNeighbours{};
}

const EntityNeighbours& Entity_Neighbours() {
    return g_neighbours;
}

const EntityCounters& Entity_Counters() {
    return g_counters;
}

wadContext* Entity_PackageOf(const svrContextBase* context) {
    // A package context is a wadContext, whose only base is the context base (at offset 0).
    return context != nullptr ? reinterpret_cast<wadContext*>(context->ownerPackage) : nullptr;
}

const char* Entity_PackageName(const svrContextBase* package) {
    if (package == nullptr) return nullptr;
    // An installed hook takes precedence over the package's own name.
    if (g_neighbours.packageName != nullptr) return g_neighbours.packageName(package);
    return reinterpret_cast<const wadContext*>(package)->ChunkName();
}

bool Entity_PackageActive(const svrContextBase* package) {
    // No package counts as active, so a context without an owner is not held back by this test.
    if (package == nullptr) return true;
    if (g_neighbours.packageActive != nullptr) return g_neighbours.packageActive(package);
    return package->IsActive();
}

EntityServer* EntityServer_Get() {
    return static_cast<EntityServer*>(svrGetServer(EntityServer::kServerId));
}

// --- the frame ------------------------------------------------------------------------------

void EntityServer::Update(void* updateArg) {
    svrMultiContext::Update(updateArg);
    // Queued despawns are carried out at this one point of the frame, ahead of the marker updates
    // and of any delivery below.
    ReleaseDespawns(this);
    bool advanced = false;
    // Without this hook the game counts as not running: the clock stands still and nothing pending
    // is delivered.
    if (g_neighbours.gameRunning != nullptr && g_neighbours.gameRunning()) {
        ++frameCounter;
        // The sum is kept in a double and only then narrowed. A float at 262144 has neighbours
        // 1/32 apart, so adding a step of 1/60 to it would move it by 1/32, almost twice as far.
        clock += g_neighbours.frameStep != nullptr ? static_cast<double>(g_neighbours.frameStep()) : 0.0;
        clock32 = static_cast<float>(clock);
        advanced = true;
    }
    // Markers are updated even while the clock stands still; only the pending work needs a frame
    // that advanced.
    for (int32_t i = 0; i < activeContexts.count; ++i)
        EntityContext_UpdateMarkers(static_cast<EntityContext*>(activeContexts.entries[i]));
    if (advanced) Entity_ProcessPending(this);
}

void Entity_ProcessPending(EntityServer* server) {
    if (server == nullptr) return;
    for (int32_t pass = 0; pass < kPendingPasses; ++pass) {
        if (server->eventFirst == nullptr && server->changeFirst == nullptr &&
            server->delayedFirst == nullptr)
            return;
        // Only what is pending when the pass begins: an event posted by a delivery waits.
        LevelEvent* lastEvent = server->eventLast;
        while (LevelEvent* event = server->eventFirst) {
            // The last event is fixed when the pass begins, and new ones join behind it, so the
            // loop ends there even if every delivery posts another.
            const bool final = event == lastEvent;
            Unlink(server->eventFirst, server->eventLast, event);
            // The counter follows the queue by hand and has to change together with each unlink.
            --server->pendingEvents;
            Entity_DeliverEvent(server, event);
            Mem_PoolFree(server->pools[EntityServer::kEventPool], event);
            if (final) break;
        }
        // Read only after the events have been delivered, so the changes they caused are handled
        // in this same pass. Changes posted by these deliveries wait for the next one.
        VarChangeRecord* lastChange = server->changeLast;
        while (VarChangeRecord* change = server->changeFirst) {
            const bool final = change == lastChange;
            Unlink(server->changeFirst, server->changeLast, change);
            // Event_PostVarChange compares this counter with its limit; left too high, it would
            // drop changes while there was still room.
            --server->pendingChanges;
            DeliverVariableChange(server, change);
            Mem_PoolFree(server->pools[EntityServer::kVarChangePool], change);
            if (final) break;
        }
        // Comes after both queues, so responses scheduled by this pass's events and changes are
        // already waiting when the due ones are looked for.
        Entity_FireDue(server);
        // Lets a later overflow be reported again.
        server->pendingDropLogged = false;
        server->currentEntity = nullptr;
        server->currentMarker = nullptr;
        // Delayed responses are left out on purpose of this test: one may wait for a later time,
        // and counting it would use up all the passes. An event posted by a response that fired
        // does bring another pass.
        if (server->eventFirst == nullptr && server->changeFirst == nullptr) return;
    }
}

void Event_PostVarChange(int32_t kind, uint32_t nameHash, wadContext* level) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr || server->pools[EntityServer::kVarChangePool] == nullptr) return;
    // At the limit the new change is dropped and the older ones are kept. The flag holds the
    // message to one until a pass or a reset clears it.
    if (server->pendingChanges >= kEntityPendingLimit) {
        if (!server->pendingDropLogged)
            tb::DebugPrintf("Entity: %u variable changes wait; later ones are dropped\n",
                            server->pendingChanges);
        server->pendingDropLogged = true;
        return;
    }
    auto* record = static_cast<VarChangeRecord*>(Mem_PoolAlloc(server->pools[EntityServer::kVarChangePool]));
    if (record == nullptr) {
        tb::DebugPrintf("Entity: no room for a variable change (%08x)\n", nameHash);
        return;
    }
    *record = {nullptr, server->changeLast, kind, nameHash, level};
    ++server->pendingChanges;
    // The record already points back at the old last one; this sets the forward link, or the head
    // when the queue was empty.
    if (server->changeLast != nullptr)
        server->changeLast->next = record;
    else
        server->changeFirst = record;
    server->changeLast = record;
}

// --- variables by name -----------------------------------------------------------------------

namespace {
int32_t GetByHash(uint32_t hash, uint64_t* out, int32_t column) {
    const sliContext anyLevel{};
    // The level variables are asked first, so one of them hides a global with the same name hash.
    // The context is left empty, as the caller names no level.
    const int32_t type = LevelDataModule_Instance().GetVariable(&anyLevel, hash, out, column);
    if (type != kSliNotHandled) return type;
    return GlobalDataModule_Instance().GetVariable(&anyLevel, hash, out, column);
}
} // namespace

int32_t LevelData_GetVariable(const char* name, uint64_t* out, int32_t column) {
    if (name == nullptr || out == nullptr) return kSliNotHandled;
    return GetByHash(StringHash32NoCase(name), out, column);
}

int32_t LevelData_GetVariableByHash(uint32_t nameHash, uint64_t* out) {
    return out != nullptr ? GetByHash(nameHash, out, 0) : kSliNotHandled;
}

void LevelData_SetVariable(const char* name, uint64_t value) {
    if (name == nullptr) return;
    const uint32_t hash = StringHash32NoCase(name);
    // The modules post the change (and keep their suppression flags).
    const sliContext anyLevel{};
    // The value goes to the first module that knows the name, in the same order as the lookup, so
    // a read after a write finds the same variable.
    if (LevelDataModule_Instance().SetVariable(&anyLevel, hash, value, 0) != kSliNotHandled) return;
    (void)GlobalDataModule_Instance().SetVariable(&anyLevel, hash, value, 0);
}

// --- current state --------------------------------------------------------------------------

float Entity_GetClock() {
    const EntityServer* server = EntityServer_Get();
    return server != nullptr ? server->clock32 : 0.0f;
}

// Returns the entity it replaced, so a caller can put it back afterwards. A null result may also
// mean that there is no server.
EntityClient* Entity_SetCurrentEntity(EntityClient* entity) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return nullptr;
    EntityClient* previous = server->currentEntity;
    server->currentEntity = entity;
    return previous;
}

UIMarkerElement* Entity_SetCurrentMarker(UIMarkerElement* marker) {
    EntityServer* server = EntityServer_Get();
    if (server == nullptr) return nullptr;
    UIMarkerElement* previous = server->currentMarker;
    server->currentMarker = marker;
    return previous;
}

EntityClient* Entity_CurrentEntity() {
    const EntityServer* server = EntityServer_Get();
    return server != nullptr ? server->currentEntity : nullptr;
}

UIMarkerElement* Entity_CurrentMarker() {
    const EntityServer* server = EntityServer_Get();
    return server != nullptr ? server->currentMarker : nullptr;
}

uint32_t Event_GetCurrentId() {
    const EntityServer* server = EntityServer_Get();
    return server != nullptr ? static_cast<uint32_t>(server->eventWords[0]) : 0;
}

uint64_t Event_GetCurrentWord(int32_t i) {
    const EntityServer* server = EntityServer_Get();
    // Word 0 of the array is the event's id, so the arguments 0 to 2 are found at 1 to 3; any
    // other index gives 0.
    return server != nullptr && i >= 0 && i < 3 ? server->eventWords[i + 1] : 0;
}

const char* Event_GetCurrentText(int32_t i) {
    const EntityServer* server = EntityServer_Get();
    return server != nullptr && i >= 0 && i < 3 ? server->eventTexts[i] : nullptr;
}

// --- the registry ---------------------------------------------------------------------------

int32_t EntityRegistry_HomeSlot(int32_t kind, int32_t key) {
    // In 64 bits, and into 0..996 for negative keys (the same slot for every other key).
    const int64_t x = int64_t{kind} * 17 + int64_t{key} * 7;
    // The remainder of a negative number is negative in C++, so the slot count is added and the
    // remainder taken again. Kind 1 with key -5 gives 17 - 35 = -18, which becomes slot 979 of
    // 997.
    return static_cast<int32_t>((x % kEntityRegistrySlots + kEntityRegistrySlots) % kEntityRegistrySlots);
}

namespace {
// Marks a slot whose entity was removed. It has to differ from null, because a search stops at
// null and would miss entries stored behind the gap.
EntityClient* const kRemovedSlot = reinterpret_cast<EntityClient*>(~uintptr_t{0});
}

// Tries the home slot and then each following one, wrapping at the end: from home 995 it goes to
// 996 and then 0. Entities may share a kind and key; each gets its own slot and
// EntityRegistry_FindNext returns them in turn.
bool EntityRegistry_Insert(EntityServer* server, EntityClient* entity, int32_t kind, int32_t key) {
    if (server == nullptr || entity == nullptr) return false;
    const int32_t home = EntityRegistry_HomeSlot(kind, key);
    for (int32_t step = 0; step < kEntityRegistrySlots; ++step) {
        EntityRegistrySlot& slot = server->registry[(home + step) % kEntityRegistrySlots];
        // A removed slot can be taken again, just like one that was never used.
        if (slot.entity != nullptr && slot.entity != kRemovedSlot) continue;
        slot = {entity, kind, key};
        // The entity remembers its slot, so EntityRegistry_Remove needs no search.
        entity->registrySlot = &slot;
        return true;
    }
    entity->registrySlot = nullptr;
    return false;
}

// The cursor carries the search from call to call, so a new search needs a fresh one, and the kind
// and key must stay the same until it ends.
EntityClient* EntityRegistry_FindNext(EntityServer* server, int32_t kind, int32_t key,
                                      EntityRegistryCursor* cursor) {
    if (server == nullptr || cursor == nullptr) return nullptr;
    const int32_t home = EntityRegistry_HomeSlot(kind, key);
    while (cursor->visited < kEntityRegistrySlots) {
        const int32_t index = (home + cursor->visited) % kEntityRegistrySlots;
        // Counted before the slot is examined, so the next call goes on behind an entity that was
        // returned.
        ++cursor->visited;
        const EntityRegistrySlot& slot = server->registry[index];
        if (slot.entity == nullptr) {
            // Insertion takes the first free slot and removal leaves a mark, so nothing with this
            // kind and key can lie beyond an empty one. The full count makes later calls with this
            // cursor return null at once.
            cursor->visited = kEntityRegistrySlots; // an empty slot ends the search
            return nullptr;
        }
        if (slot.entity == kRemovedSlot || slot.kind != kind || slot.key != key) continue;
        cursor->last = index;
        return slot.entity;
    }
    return nullptr;
}

void EntityRegistry_Remove(EntityClient* entity) {
    if (entity == nullptr || entity->registrySlot == nullptr) return;
    entity->registrySlot->entity = kRemovedSlot;
    entity->registrySlot = nullptr;
}

void EntityRegistry_Clear(EntityServer* server) {
    if (server == nullptr) return;
    // This wipes the marks of removed entries too, so searches can again stop early at empty
    // slots.
    std::memset(server->registry, 0, sizeof server->registry);
}

// --- clock block ----------------------------------------------------------------------------

uint32_t EntityServer_SaveClock(EntityServer* server, void* buffer, uint32_t capacity) {
    if (server == nullptr || buffer == nullptr) return 0;
    const uint32_t globals = GlobalDataModule::SaveSize();
    // The head is tested first because the subtraction would wrap for a smaller capacity and let
    // the second test pass.
    if (capacity < kEntityClockHeadBytes || capacity - kEntityClockHeadBytes < globals) {
        tb::DebugPrintf("EntityServer_SaveClock: %u bytes of room for a block of %u\n", capacity,
                        kEntityClockHeadBytes + globals);
        return 0;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    // The block begins with the frame counter at 0, the narrow clock at 4 and the full clock at 8,
    // followed by the globals. EntityServer_RestoreClock reads the same offsets, so the two must
    // change together.
    std::memcpy(out, &server->frameCounter, 4);
    std::memcpy(out + 4, &server->clock32, 4);
    std::memcpy(out + 8, &server->clock, 8);
    const uint32_t written =
        GlobalDataModule::Save(out + kEntityClockHeadBytes, capacity - kEntityClockHeadBytes);
    // A different size from the one announced counts as failure, even though bytes have been
    // written to the buffer.
    if (written != globals) return 0;
    return kEntityClockHeadBytes + written;
}

bool EntityServer_RestoreClock(EntityServer* server, const void* buffer, uint32_t length,
                               bool hasGlobalCount) {
    if (server == nullptr) return false;
    if (buffer == nullptr || length < kEntityClockHeadBytes) {
        tb::DebugPrintf("EntityServer_RestoreClock: a block of %u bytes has no clock\n",
                        buffer != nullptr ? length : 0);
        return false;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    int32_t frames = 0;
    float clock32 = 0.0f;
    double clock = 0.0;
    std::memcpy(&frames, in, 4);
    std::memcpy(&clock32, in + 4, 4);
    std::memcpy(&clock, in + 8, 8);
    // The clock is set before the globals are read, so a false result from their reader comes with
    // the clock already restored.
    server->frameCounter = frames;
    server->clock32 = clock32;
    server->clock = clock;
    // The globals' own reader checks the rest against its length before it changes anything.
    return GlobalDataModule::Restore(in + kEntityClockHeadBytes, length - kEntityClockHeadBytes,
                                     hasGlobalCount ? 1 : 0);
}

// --- reset and purge ------------------------------------------------------------------------

void EntityServer_DropEventTexts(EntityServer* server) {
    // Texts are held in three places: by the delayed responses, by the waiting events and by the
    // server for the current event. Only the texts go here; the records stay in their queues.
    if (server == nullptr) return;
    for (DelayedResponse* r = server->delayedFirst; r != nullptr; r = r->next)
        Entity_DropTexts(r->eventTexts);
    for (LevelEvent* e = server->eventFirst; e != nullptr; e = e->next) Entity_DropTexts(e->texts);
    Entity_DropTexts(server->eventTexts);
}

void EntityServer_Reset(EntityServer* server) {
    if (server == nullptr) return;
    // Has to come before the lists are freed, since the texts are reached through the records.
    EntityServer_DropEventTexts(server);
    FreeAll(server->pools[EntityServer::kDelayedPool], server->delayedFirst, server->delayedLast);
    FreeAll(server->pools[EntityServer::kEventPool], server->eventFirst, server->eventLast);
    FreeAll(server->pools[EntityServer::kVarChangePool], server->changeFirst, server->changeLast);
    server->pendingEvents = server->pendingChanges = 0;
    server->pendingDropLogged = false;
    // Only the records are given back: objects still waiting to be despawned are not despawned by
    // a reset.
    FreeAll(server->pools[EntityServer::kDespawnPool], server->despawnFirst, server->despawnLast);
    server->currentEntity = nullptr;
    server->currentMarker = nullptr;
    server->frameCounter = 0;
    server->clock = 0.0;
    server->clock32 = 0.0f;
    server->spawning = false;
    std::memset(server->eventWords, 0, sizeof server->eventWords);
    EntityRegistry_Clear(server);
    TransientMessage_Reset();
    if (server->tweaksHeap != nullptr) {
        // The scoped heap covers just this block, so the globals are loaded with the tweaks heap
        // in place and the former heap returns afterwards.
        ScopedHeap heap(server->tweaksHeap);
        GlobalDataModule::Load();
    } else {
        GlobalDataModule::Load();
    }
    LevelDataModule::FreeAll();
}

void EntityServer_PurgePackage(EntityServer* server, const wadContext* package) {
    if (server == nullptr || package == nullptr) return;
    TransientMessage_PurgeContext(package);
    // Responses of the package are marked as cancelled and stay in the queue; unlike the despawn
    // records below they are not unlinked here.
    for (DelayedResponse* r = server->delayedFirst; r != nullptr; r = r->next)
        if (r->entity != nullptr && Entity_GetWadContext(r->entity) == package) r->due = kDelayedCancelled;
    auto purge = [&](svrContextArray& contexts) {
        for (int32_t i = 0; i < contexts.count; ++i) {
            auto* context = static_cast<EntityContext*>(contexts.entries[i]);
            // The package's own contexts are skipped; the purge is for elements elsewhere that may
            // still refer to it.
            if (Entity_PackageOf(context) == package || context->markers == nullptr) continue;
            UIMarkerElement* element = context->markers;
            do {
                Marker_PurgePackage(element, package);
                // The markers form a ring, so the walk ends on returning to the first element. The
                // body runs before the test, which is why an empty ring is ruled out above.
                element = element->next;
            } while (element != context->markers);
        }
    };
    purge(server->activeContexts);
    // Inactive contexts keep their markers as well, so they need the same purge.
    purge(server->inactiveContexts);
    for (DespawnRecord* record = server->despawnFirst; record != nullptr;) {
        // The successor is saved first, because the record may go back to its pool in this turn.
        DespawnRecord* next = record->next;
        // A waiting despawn of one of the package's objects is dropped, so that ReleaseDespawns
        // does not use the object after its package has gone.
        if (record->object != nullptr && goGameObject_GetPackageContext(record->object) == package) {
            Unlink(server->despawnFirst, server->despawnLast, record);
            Mem_PoolFree(server->pools[EntityServer::kDespawnPool], record);
        }
        record = next;
    }
}

void Entity_DebugPrint(const EntityClient* entity, int32_t level, const char* format, const char* argument) {
    // The formats are constants of the callers with at most one %s; only the argument is script text.
    char message[192];
    // Longer text is cut to 191 characters and its terminator. The finished message is then
    // printed as an argument, so a percent sign in script text is not read as a format.
    std::snprintf(message, sizeof message, format != nullptr ? format : "%s",
                  argument != nullptr ? argument : "");
    tb::DebugPrintf("Entity %s (level %d): %s\n",
                    entity != nullptr && entity->name != nullptr ? entity->name : "-", level, message);
}
