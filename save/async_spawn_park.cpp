/*
 * Takes a half-built creature out of sight while its spawn fiber is switched out, and puts it back
 * before the fiber goes on. Parking notes in one global record which clients to bring back and
 * which typed handles it moved, then pops the contexts of two servers into a snapshot. Unparking
 * works from that record in the opposite direction, contexts first. The hidden flag pairs the two
 * calls: a second park, or an unpark without a park, does nothing.
 */
#include "save/async_spawn_park.h"

#include "core/memory/alloc_scope.h"
#include "core/system/debug_output.h"
#include "framework/containers/fixed_dictionary.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/server/go_server.h"

#include <algorithm>
#include <new>

namespace {

using KeySet = FixedDictionary<uint64_t>;

struct ParkState {
    KeySet::Slot clientSlots[kSpawnParkMaxClients + 1];
    KeySet::Slot handleSlots[kSpawnParkMaxHandles + 1];
    KeySet clients{clientSlots, kSpawnParkFloor};
    KeySet handles{handleSlots, kSpawnParkFloor};
    SpawnParkDiagnostic diagnostics[kSpawnParkDiagnostics];
    int32_t diagnosticCount = 0;
    int32_t overflow = 0;
    bool hidden = false;
    ServerScopes inner{}; // snapshot two: the fiber's contexts while it is switched out
};
ParkState g_park;

// Null when the server is missing or keeps no context stack; PopAll and PushAll both accept that.
svrMultiContext* StackServer(uint8_t id) {
    return dynamic_cast<svrMultiContext*>(svrGetServer(id));
}

int32_t PopAll(svrMultiContext* server, svrContextBase** out) {
    int32_t count = 0;
    while (server != nullptr && server->StackDepth() > 0 && count < kServerScopesDepth)
        out[count++] = server->PopContext();
    return count;
}

void PushAll(svrMultiContext* server, svrContextBase* const* contexts, int32_t count) {
    if (server == nullptr) return;
    // Runs backwards because PopAll stored the top first: popped as C, B, A, the contexts are
    // pushed as A, B, C and C is on top again.
    for (int32_t i = count - 1; i >= 0; --i) server->PushContext(contexts[i]);
}

uint64_t Key(const goClient* client) {
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(client));
}

// A set sized from what it must hold (at least the floor, at most its slot array) and emptied.
void Resize(KeySet* set, KeySet::Slot* slots, int32_t wanted, int32_t ceiling) {
    // With a ceiling of 1024, a wanted size of 41 gives 128, 300 stays 300 and 5000 gives 1024.
    const int32_t size = std::clamp(wanted, kSpawnParkFloor, ceiling);
    // The set is rebuilt in place over the same slot array, so pointers to it stay good.
    set->~KeySet();
    new (set) KeySet(slots, uint64_t(size));
}

// A new key fits while a slot is free; the zero key always fits.
bool Remember(KeySet* set, uint64_t key, const char* what) {
    if (key != 0 && !set->Contains(key) && set->Count() >= set->SlotCount()) {
        ++g_park.overflow;
        tb::DebugPrintf("CreatureSpawn_Park: no room for another %s; it stays visible\n", what);
        return false;
    }
    set->InsertKey(key);
    return true;
}

} // namespace

void ServerScopes_Save(ServerScopes* out) {
    out->wadCount = PopAll(StackServer(kSvrWadServerId), out->wad);
    out->objectCount = PopAll(StackServer(kGoServerId), out->objects);
    out->allocator = AllocScope_Current();
}

// Pushes on top of whatever the stacks hold, so the saved order comes back exactly only if they
// are empty by then.
void ServerScopes_Restore(const ServerScopes* scopes) {
    PushAll(StackServer(kGoServerId), scopes->objects, scopes->objectCount);
    PushAll(StackServer(kSvrWadServerId), scopes->wad, scopes->wadCount);
    AllocScope_SetCurrent(scopes->allocator);
}

void CreatureSpawn_Park(goGameObject* object) {
    // A second park would overwrite the kept sets and the snapshot, and the first could no longer
    // be undone.
    if (object == nullptr || g_park.hidden) return;
    int32_t clientCount = 0;
    goClientIterator it;
    for (goClientIterator::StartForObject(&it, object); it.Current() != nullptr; it.Next()) ++clientCount;
    TypedHandle handles[kSpawnParkMaxHandles];
    const int32_t handleCount = TypedHandle_CollectOfObject(object, handles, kSpawnParkMaxHandles);
    Resize(&g_park.clients, g_park.clientSlots, clientCount + 1, kSpawnParkMaxClients);
    Resize(&g_park.handles, g_park.handleSlots, handleCount + 1, kSpawnParkMaxHandles);
    g_park.diagnosticCount = 0;
    g_park.overflow = 0;

    // The walk first, then the deactivations: a server may relink what it deactivates.
    goClient* hide[kSpawnParkMaxClients];
    int32_t hideCount = 0;
    for (goClientIterator::StartForObject(&it, object); it.Current() != nullptr; it.Next()) {
        goClient* client = it.Current();
        // Clients that are already inactive are not remembered, otherwise the unpark would
        // activate something the spawn had left off.
        if (!client->IsActive() || client->ServerId() == kSpawnParkKeptServer) continue;
        // Tested before Remember, so that a client with no place in the hide list is not kept for
        // the unpark either.
        if (hideCount == kSpawnParkMaxClients) {
            ++g_park.overflow;
            tb::DebugPrintf("CreatureSpawn_Park: no room for another client; it stays visible\n");
            continue;
        }
        // A client about to be destroyed is taken off but not brought back.
        if (client->PendingRequest() != kSvrRequestDestroy &&
            !Remember(&g_park.clients, Key(client), "client"))
            continue;
        // Noted before the deactivation below, so the flags are those the client had while active.
        if (g_park.diagnosticCount < kSpawnParkDiagnostics)
            g_park.diagnostics[g_park.diagnosticCount++] = {client->ServerId(), client->stateFlags,
                                                            client->Kind()};
        hide[hideCount++] = client;
    }
    for (int32_t i = 0; i < hideCount; ++i)
        if (svrServerBase* server = svrGetServer(hide[i]->ServerId())) server->Deactivate(hide[i]);

    if (handleCount > kSpawnParkMaxHandles) {
        g_park.overflow += handleCount - kSpawnParkMaxHandles;
        tb::DebugPrintf("CreatureSpawn_Park: %d typed handles stay visible\n",
                        handleCount - kSpawnParkMaxHandles);
    }
    // The count can exceed the array: with 300 handles, 44 go to overflow and the first 256 are
    // handled here.
    for (int32_t i = 0; i < std::min(handleCount, kSpawnParkMaxHandles); ++i) {
        if (!TypedHandle_IsTracked(handles[i]) || !Remember(&g_park.handles, handles[i], "typed handle"))
            continue;
        TypedHandle_Park(handles[i]);
    }
    g_park.hidden = true;
    // Comes last so that the Deactivate calls above still run under the fiber's own contexts; for
    // the same reason the unpark restores them first.
    ServerScopes_Save(&g_park.inner);
}

void CreatureSpawn_Unpark(goGameObject* object) {
    if (!g_park.hidden) return;
    ServerScopes_Restore(&g_park.inner);
    for (uint64_t i = 0; i < g_park.handles.SlotCount(); ++i)
        if (g_park.handleSlots[i].key != 0) TypedHandle_Unpark(g_park.handleSlots[i].key);
    g_park.hidden = false;
    // Without an object the contexts and handles are back, but no client is activated.
    if (object == nullptr) return;
    goClientIterator it;
    for (goClientIterator::StartForObject(&it, object); it.Current() != nullptr; it.Next()) {
        goClient* client = it.Current();
        // The kept addresses are only compared with the clients the object has now, never
        // dereferenced, so one that went away meanwhile does no harm.
        if (client->IsActive() || !g_park.clients.Contains(Key(client))) continue;
        if (svrServerBase* server = svrGetServer(client->ServerId())) server->Activate(client);
    }
    g_park.clients.Clear();
    g_park.handles.Clear();
}

bool CreatureSpawn_IsParked() {
    return g_park.hidden;
}

CreatureSpawnParkCounts CreatureSpawn_ParkCounts() {
    // After an unpark with an object the first two counts are 0, while diagnostics and overflow
    // still describe the last park.
    return {int32_t(g_park.clients.Count()), int32_t(g_park.handles.Count()), g_park.diagnosticCount,
            g_park.overflow};
}

const SpawnParkDiagnostic* CreatureSpawn_ParkDiagnostics(int32_t* count) {
    *count = g_park.diagnosticCount;
    return g_park.diagnostics;
}

// Clients stay deactivated, handles stay parked and the snapshot's contexts are dropped without
// being pushed back.
void CreatureSpawn_ResetPark() {
    g_park.clients.Clear();
    g_park.handles.Clear();
    g_park.diagnosticCount = 0;
    g_park.overflow = 0;
    g_park.hidden = false;
    g_park.inner = ServerScopes{};
}
