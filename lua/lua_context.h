// The Lua context of one package: its script clients of kinds 0-4 (one chunked list of active
// clients per kind), the pools its VM clients come from, the package's declared Lua heaps, and
// whether its scripts run (started) or are picked for the marked start and stop. Made by the Lua
// server for each package context that declares one. Main thread.
//
//   context->AddHeap(zone, {size, key});          // the package's Lua memory table
//   context->CreateLevelClientPool(1);
//   svrClientList* level = context->AddClientToContext(&levelRecord, nullptr);
//   server->Activate(level);                      // attached once the scripts start
//   context->StartScripts();
#pragma once

#include "framework/server/svr_context.h"
#include "lua/clients/lua_client_base.h"

#include <cstdint>

struct HeapZone;
struct LuaHeap;
struct MemPool;
class LuaServer;
class LuaLevelClient;
class LuaSubObjectClient;

/// One entry of a package's Lua memory table.
struct LuaHeapEntry {
    uint32_t size;
    uint64_t key;
};

/// Saved script state of an object whose script client went away.
struct LuaSavedState {
    LuaSavedState* next;
    LuaSavedState* previous;
    uint64_t objectId;
    void* data;
    uint32_t size;
};

/// A package's client record of this server: a copy of `length` bytes with a NUL after them (so
/// a sub-object's script name ends inside the copy); a table record (kind 1) has its entries (a
/// count at byte 28, 16-byte entries from byte 32) sorted by their first 64-bit word. Entries
/// past the record's end are not read (logged). Null when the record is shorter than its header
/// or there is no memory.
svrClientParm* LuaCopyClientRecord(const void* record, uint32_t length);
/// Sorts the table entries that lie inside the `length` bytes; the entries sorted.
uint32_t LuaSortTableRecord(uint8_t* record, uint32_t length);

/// The key of the level script's heap: the case-insensitive hash of "LUA_LEVEL_MEMORY".
uint64_t LuaLevelMemoryKey();

class LuaContext final : public svrContext<svrArrayListContainer<6>> {
public:
    static constexpr uint32_t kObjectPickleBytes = 8192;
    static constexpr uint32_t kLevelPickleBytes = 18432;

    explicit LuaContext(const svrMultiClientParm* contextParm);
    /// Reset, then the container and base parts.
    ~LuaContext() override;

    // svrContextBase
    void UpdateClient(svrClientList* client, void* updateArg) override;
    svrClientParm* CreateClientParm(const void* chunkHeader, const svrClientType* record) override;
    void ReleaseClientParm(const void* chunkHeader, svrClientParm* clientParm) override;
    bool CanRemoveClient(svrClientList* client) override;
    bool CanDeactivateClient(svrClientList* client) override;
    bool CanActivateClient(svrClientList* client) override;
    /// NewClient.
    svrClientList* CreateClient(const svrClientParm* clientParm, void* owner) override;
    /// OnClientRemoved.
    void DestroyClient(svrClientList* client) override;

    /// The client of the parm's kind (0-4) or null: a missing or empty pool, an unknown kind.
    svrClientList* NewClient(const svrClientParm* clientParm, goGameObject* owner);

    // Scripts
    /// Attaches every VM client not attached yet; nothing when started.
    void StartScripts();
    /// Shuts down every VM client's VM; nothing when not started.
    void StopScripts();
    void AttachClients() { StartScripts(); }
    void ShutdownClientVMs() { StopScripts(); }
    /// "OnWadLoaded" / "OnWadUnloaded" on this context's level scripts with the package that came
    /// or goes.
    void BroadcastWadEvent(LuaLevelClient* levelClient, bool arrived);
    void Mark() { marked = true; }

    // Heaps and pools
    /// A heap record and a 16-aligned region of entry.size bytes from the zone, appended to
    /// the heaps; false (logged) when the zone has no room.
    bool AddHeap(HeapZone* zone, const LuaHeapEntry& entry);
    /// Unlinks and returns the first heap with the key, or null.
    LuaHeap* TakeHeap(uint64_t key);
    /// Unlinks and returns the heap of an object's script: the first whose key names the object's
    /// record in this context's package (a named client or a data asset of it); the heap keyed 0
    /// for a client without an object. Null when there is none.
    LuaHeap* TakeObjectHeap(const goGameObject* owner);
    /// Frees every heap, the saved states and both pools.
    void Reset();
    /// n blocks each; n <= 0 leaves the pool null. False when the pool cannot be made.
    bool CreateClientPool(int32_t n);
    bool CreateLevelClientPool(int32_t n);
    /// Unlinks and returns the saved state of the object id, or null.
    LuaSavedState* TakeSavedState(uint64_t objectId);
    /// Keeps a copy of the bytes for the object id; false when there is no memory.
    bool AddSavedState(uint64_t objectId, const void* data, uint32_t size);

    /// The package this context belongs to.
    wadContext* Package() const;
    LuaServer* Server19() const;
    /// Every client of kind 0-5 in the active lists, in list order.
    template <class Fn> void ForEachActive(Fn&& fn) { svrContainer_ForEach(active, fn); }

    LuaHeap* heaps = nullptr;
    MemPool* objectClientPool = nullptr;
    MemPool* levelClientPool = nullptr;
    LuaSavedState* savedStates = nullptr;
    bool started = false;
    bool marked = false;
    bool ownerFlagged = false;

private:
    HeapZone* poolZone_ = nullptr;
    void FreeHeap(LuaHeap* heap);
};
