// The Lua context: client kinds from pools and heaps, activation and deactivation rules, the
// start and stop of its scripts, its heaps and saved states.
#include "lua/lua_context.h"

#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_script_clients.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "lua/pickle/lua_pickle.h"
#include "lua/pickle/lua_table_blob.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_chunk.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// The kinds with a Lua state of their own. Both are built on LuaClientBase, so code that has
// passed this test may cast the client to it.
bool IsVMKind(uint8_t kind) {
    return kind == kLuaClientObject || kind == kLuaClientLevel;
}

// Pickles the client (hard or soft) over the buffer; a pickle larger than the buffer lands in
// frame memory above it rather than being lost. Reports are the client's.
LuaPickleOutput PickleInto(LuaClientBase* client, void* buffer, uint32_t capacity, bool soft) {
    // A null buffer gets capacity 0, so the caller need not check whether its scratch was
    // available.
    LuaPickleOutput out;
    out.buffer = buffer;
    out.capacity = buffer != nullptr ? capacity : 0;
    if (soft)
        client->SoftPickle(&out);
    else
        client->Pickle(&out);
    // Written is forced to 0 when there are no bytes, so callers need to test only that one field
    // before unpickling.
    if (out.bytes == nullptr) out.written = 0;
    return out;
}

// Frame-stack scratch for the pickles of one deactivation, given back at the end.
class PickleScratch {
public:
    explicit PickleScratch(uint32_t bytes) {
        stack_ = FrameStack_Current();
        // The extra 16 bytes cover what aligning the block to 16 can cost. For an object pickle,
        // 8192 + 16 = 8208 bytes must be left. With less room, or no frame stack, base_ stays null
        // and nothing has to be given back.
        if (stack_ != nullptr && stack_->offset >= 0 &&
            uint64_t(stack_->capacity) - uint64_t(stack_->offset) >= uint64_t(bytes) + 16) {
            // The bookmark comes before the allocation, so restoring it also releases whatever was
            // placed on the stack above the scratch, including a pickle that outgrew it. Pickle
            // bytes must therefore be used up while this object is in scope.
            mark_ = FrameStackBookmark_Take(stack_);
            base_ = FrameStack_Alloc(stack_, bytes, 16);
        }
    }
    ~PickleScratch() {
        if (base_ != nullptr) FrameStackBookmark_Restore(&mark_);
    }
    PickleScratch(const PickleScratch&) = delete;
    PickleScratch& operator=(const PickleScratch&) = delete;
    uint8_t* Base() const { return static_cast<uint8_t*>(base_); }

private:
    FrameStackAllocator* stack_ = nullptr;
    FrameStackBookmark mark_{nullptr, 0};
    void* base_ = nullptr;
};

} // namespace

// Hashed on the first call and kept. TakeObjectHeap uses the same value to keep the level's heap
// away from object scripts.
uint64_t LuaLevelMemoryKey() {
    static const uint64_t key = StringHash64NoCase("LUA_LEVEL_MEMORY");
    return key;
}

LuaContext::LuaContext(const svrMultiClientParm* contextParm) : svrContext(contextParm) {
    poolZone_ = Mem_GetCurrentHeap();
}

LuaContext::~LuaContext() {
    Reset();
}

wadContext* LuaContext::Package() const {
    return static_cast<wadContext*>(ownerPackage);
}

// Null both when no server is registered under the id and when the one there is not a LuaServer;
// the callers in this file test for it.
LuaServer* LuaContext::Server19() const {
    return dynamic_cast<LuaServer*>(svrGetServer(kLuaServerId));
}

// Clients

svrClientList* LuaContext::CreateClient(const svrClientParm* clientParm, void* owner) {
    return NewClient(clientParm, static_cast<goGameObject*>(owner));
}

// Kinds 0 and 4 style differences aside, the block's source decides its release: VM clients come
// from the pools and return there, the other kinds come from Mem_Alloc and go to Mem_Free.
// DestroyClient has to keep the same split, so a new kind needs a case in both.
svrClientList* LuaContext::NewClient(const svrClientParm* clientParm, goGameObject* owner) {
    if (clientParm == nullptr) return nullptr;
    switch (clientParm->Kind()) {
    case kLuaClientObject: {
        if (objectClientPool == nullptr) return nullptr;
        void* memory = Mem_PoolAlloc(objectClientPool);
        if (memory == nullptr) return nullptr;
        // The heap is taken only once the block is secured. TakeObjectHeap unlinks it from the
        // list, so an early return after it would lose the heap. It may be null when the package
        // declares none for this object.
        LuaHeap* heap = TakeObjectHeap(owner);
        auto* client = new (memory) LuaClient(clientParm, owner, heap, Package());
        client->objectRecord = owner != nullptr ? owner->parameters : nullptr;
        return client;
    }
    case kLuaClientLevel: {
        if (levelClientPool == nullptr) return nullptr;
        void* memory = Mem_PoolAlloc(levelClientPool);
        if (memory == nullptr) return nullptr;
        return new (memory) LuaLevelClient(clientParm, TakeHeap(LuaLevelMemoryKey()), Package());
    }
    case kLuaClientTable: {
        void* memory = Mem_Alloc(sizeof(LuaTableClient), 16);
        if (memory == nullptr) return nullptr;
        return new (memory) LuaTableClient(clientParm, owner);
    }
    case kLuaClientSubObject: {
        void* memory = Mem_Alloc(sizeof(LuaSubObjectClient), 16);
        if (memory == nullptr) return nullptr;
        return new (memory) LuaSubObjectClient(clientParm, owner);
    }
    case kLuaClientTableOverride: {
        void* memory = Mem_Alloc(sizeof(LuaTableOverrideClient), 16);
        if (memory == nullptr) return nullptr;
        return new (memory) LuaTableOverrideClient(clientParm, owner);
    }
    default:
        return nullptr;
    }
}

// Undoes NewClient. The client leaves the server's active list first, then a level's VM is shut
// down, and only then is the object destroyed and its block returned.
void LuaContext::DestroyClient(svrClientList* client) {
    switch (client->Kind()) {
    case kLuaClientObject:
    case kLuaClientLevel: {
        auto* script = static_cast<LuaClientBase*>(client);
        if (LuaServer* server = Server19()) server->RemoveActiveClient(script);
        if (client->Kind() == kLuaClientLevel) {
            script->ShutdownVM();
            // Cleared only if the package still points at this very client, so another level
            // client registered there is left in place.
            if (wadContext* package = Package(); package != nullptr && package->luaLevelClient == client)
                package->luaLevelClient = nullptr;
        }
        // Pool, heap and block address are all read from the client here, because none of them can
        // be read once its destructor has run.
        MemPool* pool = client->Kind() == kLuaClientLevel ? levelClientPool : objectClientPool;
        LuaHeap* heap = script->heap;
        void* memory = dynamic_cast<void*>(script); // the block, not the framework header inside it
        script->~LuaClientBase();
        if (heap != nullptr) {
            // The next client of the same object takes the heap again, empty.
            heap->Reset();
            heap->next = nullptr;
            heap->previous = nullptr;
            // Appends at the tail: the loop stops at the link that is null, which is the list head
            // itself when the list is empty. With two heaps A and B of one key, a client that took
            // A puts it back behind B, so the next TakeHeap of that key returns B.
            LuaHeap** tail = &heaps;
            LuaHeap* previous = nullptr;
            while (*tail != nullptr) {
                previous = *tail;
                tail = &(*tail)->next;
            }
            heap->previous = previous;
            *tail = heap;
        }
        if (pool != nullptr) Mem_PoolFree(pool, memory);
        return;
    }
    case kLuaClientTable:
    case kLuaClientSubObject:
    case kLuaClientTableOverride: {
        auto* component = static_cast<goClient*>(client);
        // Has to come before the destructor call, since dynamic_cast needs a live object. It gives
        // the start of the complete object, which is the address Mem_Alloc returned.
        void* memory = dynamic_cast<void*>(component);
        component->~goClient();
        Mem_Free(memory);
    }
        return;
    default:
        return;
    }
}

// Does no Lua work itself: it hands the client to the server's work list. Clients without a VM,
// and every client while the scripts are stopped, are passed over.
void LuaContext::UpdateClient(svrClientList* client, void*) {
    if (!started || !IsVMKind(client->Kind())) return;
    auto* lua = static_cast<LuaClientBase*>(client);
    // A spawn paused inside its state owns it: no collector step runs there until it resumes.
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    if (hooks.stateParked != nullptr && hooks.stateParked(lua->state)) return;
    if (LuaServer* server = Server19()) server->AddWork(lua);
}

// Works in place on the record and returns how many entries it sorted, which can be fewer than the
// record claims. It returns 0 for a record too short for its header or when the temporary buffer
// cannot be allocated. The count stored in the record is left for the caller to correct.
uint32_t LuaSortTableRecord(uint8_t* record, uint32_t length) {
    constexpr uint32_t kCountOffset = 28;
    constexpr uint32_t kEntriesOffset = 32;
    constexpr uint32_t kEntryBytes = 16;
    if (record == nullptr || length < kEntriesOffset) return 0;
    uint32_t count;
    std::memcpy(&count, record + kCountOffset, 4);
    // Whole entries that fit after the 32-byte header. A record of 100 bytes has room for (100 -
    // 32) / 16 = 4; if it claims 6, the count becomes 4 and the 4 bytes left over are ignored.
    const uint32_t room = (length - kEntriesOffset) / kEntryBytes;
    if (count > room) {
        tb::DebugPrintf("LuaContext: a table record names %u entries but holds %u\n", count, room);
        count = room;
    }
    struct Entry {
        uint64_t key;
        uint64_t value;
    };
    static_assert(sizeof(Entry) == kEntryBytes);
    // Package bytes need not be aligned for 64-bit reads: sorted through copies.
    Entry* entries = static_cast<Entry*>(Mem_Alloc(count * kEntryBytes + 16, 16));
    if (count != 0 && entries == nullptr) return 0;
    if (count != 0) {
        std::memcpy(entries, record + kEntriesOffset, size_t(count) * kEntryBytes);
        // Ascending by the unsigned key. The sort is not stable, so entries with equal keys may
        // end up in either order.
        std::sort(entries, entries + count, [](const Entry& a, const Entry& b) { return a.key < b.key; });
        std::memcpy(record + kEntriesOffset, entries, size_t(count) * kEntryBytes);
    }
    if (entries != nullptr) Mem_Free(entries);
    return count;
}

svrClientParm* LuaCopyClientRecord(const void* record, uint32_t length) {
    // The upper limit of 1 GiB also keeps length + 1 below from wrapping to 0.
    if (record == nullptr || length < sizeof(svrClientParm) || length > (1u << 30)) return nullptr;
    auto* copy = static_cast<uint8_t*>(Mem_Alloc(length + 1, 16));
    if (copy == nullptr) return nullptr;
    std::memcpy(copy, record, length);
    copy[length] = 0;
    auto* parm = reinterpret_cast<svrClientParm*>(copy);
    // The order matters: entries are sorted and the count corrected before the blob check, so the
    // check sees the table as the clients will read it. A table that fails it is freed here and
    // the caller gets null, as for a record that is too short.
    if (parm->Kind() == kLuaClientTable) {
        // A count past the record's end keeps the entries that are there (the sort logs it).
        const uint32_t held = LuaSortTableRecord(copy, length);
        if (length >= kLuaTableEntriesOffset) std::memcpy(copy + kLuaTableCountOffset, &held, 4);
        if (!LuaTableBlob_Check(copy, length)) {
            Mem_Free(copy);
            return nullptr;
        }
    }
    return parm;
}

// The length comes from the chunk header, not from the record. The caller owns the result and
// gives it back through ReleaseClientParm.
svrClientParm* LuaContext::CreateClientParm(const void* chunkHeader, const svrClientType* record) {
    // The package keeps its own bytes: the copy is what the clients read.
    const auto* header = static_cast<const WadChunkHeader*>(chunkHeader);
    if (header == nullptr || record == nullptr) return nullptr;
    svrClientParm* copy = LuaCopyClientRecord(record, header->length);
    if (copy == nullptr)
        tb::DebugPrintf("LuaContext: a client record of %u bytes is refused\n", header->length);
    return copy;
}

void LuaContext::ReleaseClientParm(const void*, svrClientParm* clientParm) {
    // A parm that describes a context is left alone; the others are freed with Mem_Free, matching
    // the Mem_Alloc in LuaCopyClientRecord.
    if (clientParm != nullptr && !clientParm->IsContext()) Mem_Free(clientParm);
}

// Prepares the client as well as answering. False comes only from a VM client that the server
// would not add to its active clients.
bool LuaContext::CanActivateClient(svrClientList* client) {
    switch (client->Kind()) {
    case kLuaClientObject:
    case kLuaClientLevel: {
        auto* script = static_cast<LuaClientBase*>(client);
        // Before the scripts start nothing is attached here; StartScripts does it later for the
        // clients in the active lists. The attached test keeps the two paths from attaching one
        // client twice.
        if (started && !script->attached) script->Attach(this);
        if (IsActive()) {
            LuaServer* server = Server19();
            if (server != nullptr && !server->AddActiveClient(script)) return false;
        }
        return true;
    }
    case kLuaClientSubObject: {
        auto* subObject = static_cast<LuaSubObjectClient*>(client);
        // From here on CanRemoveClient no longer lets the sub-object go at once while the scripts
        // run, but queues its destruction.
        subObject->flags &= ~kSubObjectInactive;
        LuaLevelClient* level = subObject->Level();
        // Moved into a context of another package (a switch-pause context), it keeps its own
        // package's script and level: that package's chunk is not here.
        if (level != nullptr && level->state != nullptr)
            subObject->Init(level->state, subObject->ScriptContextIn(this));
        subObject->ScheduleUpdate();
        return true;
    }
    default:
        return true;
    }
}

// Saves script state on the way out, so a later activation can pick it up. False means the client
// has to stay for now.
bool LuaContext::CanDeactivateClient(svrClientList* client) {
    switch (client->Kind()) {
    case kLuaClientObject: {
        auto* script = static_cast<LuaClientBase*>(client);
        if (script->IsLive()) {
            // Declared in this block so that it outlives the Unpickle below, which reads the saved
            // bytes from the scratch.
            PickleScratch scratch(kObjectPickleBytes);
            const LuaPickleOutput saved = PickleInto(script, scratch.Base(), kObjectPickleBytes, false);
            // The pickle needs the live VM and must come before Detach. Unpickle must come after
            // it, when there is no VM left to load into and the bytes are stored instead.
            script->Detach();
            if (saved.written > 0) script->Unpickle(saved.bytes, saved.written); // kept as its blob
        }
        if (LuaServer* server = Server19()) server->RemoveActiveClient(script);
        return true;
    }
    case kLuaClientLevel: {
        auto* level = static_cast<LuaLevelClient*>(client);
        // Stays set through pickling and Detach, and is cleared on the one path out of this block,
        // live or not. An early return added in between would leave it set.
        level->SetDeactivating(true);
        if (level->IsLive()) {
            // One block for two pickles: 2 * 18432 = 36864 bytes, the hard one at the start and
            // the soft one from byte 18432. If the scratch is null, both pointers are null.
            PickleScratch scratch(2 * kLevelPickleBytes);
            uint8_t* hard = scratch.Base();
            uint8_t* soft = hard != nullptr ? hard + kLevelPickleBytes : nullptr;
            // Both pickles are taken before Detach, as each reads the running machine. The soft
            // one is kept only when there is a hard one to go with it.
            const LuaPickleOutput hardSaved = PickleInto(level, hard, kLevelPickleBytes, false);
            const LuaPickleOutput softSaved = PickleInto(level, soft, kLevelPickleBytes, true);
            level->Detach();
            // The machine is gone: both are kept as blobs until the next attach.
            if (hardSaved.written > 0) {
                level->Unpickle(hardSaved.bytes, hardSaved.written);
                level->SoftUnpickle(softSaved.bytes, softSaved.written);
            }
        }
        level->SetDeactivating(false);
        if (LuaServer* server = Server19()) server->RemoveActiveClient(level);
        return true;
    }
    case kLuaClientSubObject: {
        auto* subObject = static_cast<LuaSubObjectClient*>(client);
        LuaLevelClient* level = subObject->Level();
        // The level can be gone or have no Lua state; the calls that touch the sub-object's script
        // side are skipped then.
        const bool hasState = level != nullptr && level->state != nullptr;
        switch (subObject->state) {
        case kSubObjectStarting:
            // Its start hooks are running: it leaves once they are done.
            if (svrServerBase* server = Server()) server->QueueDeactivate(client);
            return false;
        // Not started yet: it is dropped from the level's pending list, so its start does not
        // happen after it has left.
        case kSubObjectPending:
            subObject->state = kSubObjectIdle;
            if (level != nullptr) level->RemovePendingSubObject(subObject);
            if (hasState) level->ForgetSubObject(subObject);
            return true;
        default:
            // Still active here: a queued destruction is the deactivation's to finish.
            if (hasState) level->RemoveSubObject(subObject);
            return true;
        }
    }
    default:
        return true;
    }
}

// Sub-objects that are active under running scripts are not removed on the spot: the request goes
// to the server's destroy queue and the answer is false. Once the scripts are stopped, or the
// sub-object is inactive, removal is immediate.
bool LuaContext::CanRemoveClient(svrClientList* client) {
    if (client->Kind() != kLuaClientSubObject) return true;
    auto* subObject = static_cast<LuaSubObjectClient*>(client);
    if (!started || (subObject->flags & kSubObjectInactive) != 0) return true;
    if (svrServerBase* server = Server()) server->QueueDestroy(client);
    return false;
}

// Scripts

void LuaContext::StartScripts() {
    if (started) return;
    // Set before the loop, so a client activated while another one attaches is attached by
    // CanActivateClient rather than waiting for a later start.
    started = true;
    svrContainer_ForEach(active, [this](svrClientList* client) {
        if (!IsVMKind(client->Kind())) return;
        auto* script = static_cast<LuaClientBase*>(client);
        if (!script->attached) script->Attach(this);
    });
}

// The clients stay in the active lists; only their VMs go. A level with a state is detached, while
// object clients and a level without a state go through ShutdownVM.
void LuaContext::StopScripts() {
    if (!started) return;
    svrContainer_ForEach(active, [](svrClientList* client) {
        if (IsVMKind(client->Kind())) {
            auto* script = static_cast<LuaClientBase*>(client);
            if (client->Kind() == kLuaClientLevel && script->state != nullptr)
                script->Detach(); // the level's sub-objects are torn down with it
            else
                script->ShutdownVM();
        }
    });
    // Cleared last, unlike in StartScripts: during the loop CanRemoveClient still sees running
    // scripts and queues sub-object destruction instead of allowing it at once.
    started = false;
}

// Runs the hook once for each active level client whose package has a live level script. The hook
// gets its own level first and then the package that moves.
void LuaContext::BroadcastWadEvent(LuaLevelClient* levelClient, bool arrived) {
    const char* name = arrived ? "OnWadLoaded" : "OnWadUnloaded";
    wadContext* moving = levelClient != nullptr ? levelClient->GetWadContext() : nullptr;
    svrContainer_ForEach(active, [&](svrClientList* client) {
        if (client->Kind() != kLuaClientLevel) return;
        auto* level = static_cast<LuaLevelClient*>(client);
        wadContext* package = level->GetWadContext();
        // The script is looked up through the package, so the client that receives the call is the
        // package's level client, which need not be the one being visited.
        LuaLevelClient* script = LuaLevelClientOf(package);
        if (script == nullptr || !script->IsLive()) return;
        lua_State* L = script->state;
        // The stack height is taken before the hook is pushed and handed to LuaCallHook, so that
        // the function and its arguments lie above it.
        const int top = lua_gettop(L);
        if (!LuaPushHookWithLevel(script, package, name)) return;
        // In scope for the whole call, argument push included; it ends with this client, before
        // the next level is visited.
        ScopedLuaRequestQueueImmediate scope(script);
        LuaPushLevelOrNil(L, moving);
        LuaCallHook(script, nullptr, name, 1, top);
    });
}

// Heaps, pools, saved states

bool LuaContext::AddHeap(HeapZone* zone, const LuaHeapEntry& entry) {
    if (zone == nullptr || entry.size == 0) return false;
    void* record = Mem_HeapAlloc(zone, sizeof(LuaHeap), 16);
    void* region = record != nullptr ? Mem_HeapAlloc(zone, entry.size, 16) : nullptr;
    if (region == nullptr) {
        if (record != nullptr) Mem_HeapFree(zone, record);
        tb::DebugPrintf("LuaContext: no room for a Lua heap of %u bytes\n", entry.size);
        return false;
    }
    auto* heap = new (record) LuaHeap;
    heap->Init(region, entry.size, entry.key);
    // Appending keeps the order of the calls, which decides between equal keys: TakeHeap returns
    // the one added first.
    LuaHeap** tail = &heaps;
    LuaHeap* previous = nullptr;
    while (*tail != nullptr) {
        previous = *tail;
        tail = &(*tail)->next;
    }
    heap->previous = previous;
    *tail = heap;
    return true;
}

// The caller takes over the heap, and it is off the list until DestroyClient appends it again.
// This is what keeps two clients from sharing one heap.
LuaHeap* LuaContext::TakeHeap(uint64_t key) {
    for (LuaHeap* heap = heaps; heap != nullptr; heap = heap->next) {
        if (heap->key != key) continue;
        // Only the first heap has no previous one, so in that case the list head moves on instead
        // of a neighbour's link.
        if (heap->previous != nullptr)
            heap->previous->next = heap->next;
        else
            heaps = heap->next;
        if (heap->next != nullptr) heap->next->previous = heap->previous;
        heap->next = nullptr;
        heap->previous = nullptr;
        return heap;
    }
    return nullptr;
}

LuaHeap* LuaContext::TakeObjectHeap(const goGameObject* owner) {
    if (owner == nullptr) return TakeHeap(0);
    // A package's memory table can only name what it declares: the key is a name hash, never an
    // address, so it is matched through the package's own lookups.
    const void* record = owner->parameters;
    wadContext* package = Package();
    if (record == nullptr || package == nullptr) return nullptr;
    const uint64_t levelKey = LuaLevelMemoryKey();
    for (LuaHeap* heap = heaps; heap != nullptr; heap = heap->next) {
        // Key 0 belongs to clients without an object and the level key to the level script, so
        // neither may match an object here.
        if (heap->key == 0 || heap->key == levelKey) continue;
        // Compared by address: the key must resolve to the very record the object was made from.
        // The named lookup goes first, and the package's data files are searched only if it does
        // not match.
        bool names = wadContext::LookupInTree(package, heap->key, nullptr, 0) == record;
        for (WadPackage* data = package->FirstPackage(); !names && data != nullptr; data = data->nextInWad)
            names = data->FindAsset(heap->key) == record;
        // TakeHeap searches from the front again but finds this same heap, since an earlier one
        // with the same key would already have matched. Returning at once also keeps the loop off
        // the links it has just cleared.
        if (names) return TakeHeap(heap->key);
    }
    return nullptr;
}

void LuaContext::FreeHeap(LuaHeap* heap) {
    if (heap->region != nullptr) Mem_Free(heap->region);
    heap->~LuaHeap();
    Mem_Free(heap);
}

// Can run more than once: each list head and pool pointer ends up null, so the destructor's call
// after an explicit one finds nothing left to free.
void LuaContext::Reset() {
    while (heaps != nullptr) {
        LuaHeap* heap = heaps;
        heaps = heap->next;
        FreeHeap(heap);
    }
    while (savedStates != nullptr) {
        // Asks for the id of the head entry, which matches at the first step, so each pass removes
        // one entry and the loop ends. Header and data share one block, hence the single Mem_Free.
        LuaSavedState* entry = TakeSavedState(savedStates->objectId);
        Mem_Free(entry);
    }
    if (objectClientPool != nullptr) Mem_DestroyPool(objectClientPool);
    if (levelClientPool != nullptr) Mem_DestroyPool(levelClientPool);
    objectClientPool = nullptr;
    levelClientPool = nullptr;
}

bool LuaContext::CreateClientPool(int32_t n) {
    // An existing pool is kept and reported as success, even if n differs from its size. With n <=
    // 0 there is no pool, and NewClient returns null for object clients.
    if (n <= 0 || objectClientPool != nullptr) return true;
    HeapZone* zone = Mem_GetCurrentHeap();
    objectClientPool =
        zone != nullptr ? Mem_CreatePool(zone, sizeof(LuaClient), uint32_t(n), 0, 16, 0, 0) : nullptr;
    return objectClientPool != nullptr;
}

bool LuaContext::CreateLevelClientPool(int32_t n) {
    if (n <= 0 || levelClientPool != nullptr) return true;
    HeapZone* zone = Mem_GetCurrentHeap();
    levelClientPool =
        zone != nullptr ? Mem_CreatePool(zone, sizeof(LuaLevelClient), uint32_t(n), 0, 16, 0, 0) : nullptr;
    return levelClientPool != nullptr;
}

// The saved states form a ring with no null link, so the search ends on coming back to the head.
// The entry returned belongs to the caller, who frees it with Mem_Free.
LuaSavedState* LuaContext::TakeSavedState(uint64_t objectId) {
    LuaSavedState* entry = savedStates;
    if (entry == nullptr) return nullptr;
    do {
        if (entry->objectId == objectId) {
            // An entry linked to itself is the last one, so the ring becomes empty. Otherwise its
            // neighbours are joined, and the head moves on if it was the one taken.
            if (entry->next == entry) {
                savedStates = nullptr;
            } else {
                entry->previous->next = entry->next;
                entry->next->previous = entry->previous;
                if (savedStates == entry) savedStates = entry->next;
            }
            entry->next = entry->previous = entry;
            return entry;
        }
        entry = entry->next;
    } while (entry != savedStates);
    return nullptr;
}

bool LuaContext::AddSavedState(uint64_t objectId, const void* bytes, uint32_t size) {
    // One block holds the entry with the bytes right behind it, so data points into the same
    // allocation and must not be freed on its own.
    auto* entry = static_cast<LuaSavedState*>(Mem_Alloc(uint32_t(sizeof(LuaSavedState)) + size, 16));
    if (entry == nullptr) return false;
    entry->objectId = objectId;
    entry->data = entry + 1;
    entry->size = size;
    if (size != 0) std::memcpy(entry->data, bytes, size);
    if (savedStates == nullptr) {
        entry->next = entry->previous = entry;
        savedStates = entry;
    } else {
        // Inserts just before the head, that is at the end of the ring. With A and B present, C
        // gets next A and previous B, then B's next and A's previous become C. The head's previous
        // link must be overwritten last, as it is still needed to reach B. For a repeated object
        // id, TakeSavedState returns the older entry first.
        entry->next = savedStates;
        entry->previous = savedStates->previous;
        savedStates->previous->next = entry;
        savedStates->previous = entry;
    }
    return true;
}
