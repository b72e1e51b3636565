/*
 * Maps the pool, array and slot packed in a 64-bit id back to an object pointer. Registration
 * finds the pool, probes from a cursor for an empty slot, stores the pointer and writes the pool
 * id, slot and state flags into the object, which unregistering later uses to find the entry
 * again. Loaded objects are entered singly in one array, later ones in the other together with
 * their child objects. A pool must exist before objects can register in it. The pool table and the
 * index of pool ids change together on creation and release, and lookups rely on that.
 */
#include "gameobjects/go_pool.h"

#include "core/memory/global_operators.h"
#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_save_marks.h"
#include "resources/wad_context.h"
#include "resources/wad_finish.h"

#include <cstring>

namespace {

constexpr uint8_t kGoServer = 1;
constexpr int32_t kPoolChildList = 0; // list of client type 1

// Both tables describe the same pools: a nonzero g_goPoolSlotOf[id] means g_goPools[value - 1]
// holds the pool with that id. A pool in table slot 0 is therefore indexed as 1, and the largest
// value, 64, fits in a byte.
constinit GameObjectPool* g_goPools[kGoPoolTableSize] = {};
// Table slot + 1 of each 16-bit pool id (0: none), so that a lookup indexes instead of scanning.
constinit uint8_t g_goPoolSlotOf[1u << 16] = {};

// A view of one of a pool's two arrays, so that probing and storing are written once. The cursor
// and count are pointers into the pool, so changes made through a const copy still reach it.
struct SlotArray {
    goGameObject** entries;
    uint32_t* cursor;
    uint32_t* count;
    uint32_t capacity;
};

SlotArray ArrayOf(GameObjectPool* pool, bool spawn) {
    return spawn ? SlotArray{pool->spawnEntries, &pool->spawnCursor, &pool->spawnCount, pool->spawnCapacity}
                 : SlotArray{pool->loadEntries, &pool->loadCursor, &pool->loadCount, pool->loadCapacity};
}

// The probe: slot 0 is never taken by probing. A full array answers -1 instead of taking the
// slot before the start, which would leave an earlier object with id bits that name another.
int64_t Probe(const SlotArray& a, uint32_t start) {
    // With one slot or none there is nothing to probe, as slot 0 is excluded; zero would also make
    // the modulo below divide by zero.
    if (a.capacity < 2) return -1;
    if (start >= a.capacity) start = 0;
    uint32_t s = start;
    for (uint32_t step = 0; step <= a.capacity; ++step) {
        const uint32_t next = (s + 1) % a.capacity;
        // The cursor is left just past the slot taken, so freed slots are reused only after it
        // comes round again. Taking slot 1023 of 1024 sets it to 0; the next probe passes over 0
        // and tries 1.
        if (s != 0 && a.entries[s] == nullptr) {
            *a.cursor = next;
            return s;
        }
        s = next;
    }
    return -1;
}

// Expects an empty slot: the count goes up without looking at what the entry held.
void Store(const SlotArray& a, uint32_t slot, goGameObject* object) {
    a.entries[slot] = object;
    ++*a.count;
}

// Records in the object where it was stored. The spawn flag selects the array when the object is
// unregistered, so it must match the array that Store wrote to.
void MarkRegistered(goGameObject* object, int32_t poolId, uint32_t slot, bool spawn) {
    object->poolId = static_cast<int16_t>(poolId & 0xFFFF);
    object->slotIndex = static_cast<int32_t>(slot & kGoIdSlotMask);
    object->state =
        (object->state & ~kGoStateSpawnArray) | (spawn ? kGoStateSpawnArray : 0) | kGoStateRegistered;
    object->saveWordA |= kGoSaveCaptured | kGoSavePooled;
}

void FreePool(GameObjectPool* pool) {
    Mem_GlobalFree(pool->loadEntries);
    Mem_GlobalFree(pool->spawnEntries);
    Mem_GlobalFree(pool);
}

template <class Fn> void ForEachPoolChild(goGameObject* object, Fn&& fn) {
    // The link is read before the callback runs, so the callback may unlink the client it is
    // given.
    for (goClient* c = object->clientLists[kPoolChildList]; c != nullptr;) {
        goClient* next = c->objectLink;
        if (c->IsGameObject()) fn(static_cast<goGameObject*>(c));
        c = next;
    }
}

bool RegisterOne(goGameObject* object, GameObjectPool* pool, const goSpawnRequest* request) {
    const SlotArray a = ArrayOf(pool, true);
    int64_t slot = -1;
    // A null request and a zeroed one differ: the zeroed one asks for slot 0, while null goes to
    // the cursor. If slot 0 is occupied, the request falls through to the cursor probe below.
    if (request != nullptr && request->wantedSlot == 0 && a.entries[0] == nullptr) {
        // Slot 0 only on request; the cursor stays.
        Store(a, 0, object);
        MarkRegistered(object, pool->id, 0, true);
        return true;
    }
    // The wanted slot is a starting point, not a guarantee: if 7 is occupied and 8 is free, the
    // object gets 8 and the cursor moves to 9. A slot at or past the capacity is ignored in favour
    // of the cursor.
    if (request != nullptr && request->wantedSlot != 0 && request->wantedSlot < a.capacity)
        slot = Probe(a, request->wantedSlot);
    else
        slot = Probe(a, *a.cursor);
    if (slot < 0) {
        tb::DebugPrintf(
            "GameObjectPool: the spawn array of pool %d is full (%u slots); '%s' is not registered\n",
            pool->id, a.capacity, object->GetName());
        return false;
    }
    Store(a, static_cast<uint32_t>(slot), object);
    MarkRegistered(object, pool->id, static_cast<uint32_t>(slot), true);
    return true;
}

bool RegisterTree(goGameObject* object, GameObjectPool* pool, const goSpawnRequest* request) {
    // An object holds one slot at a time, so an old registration is dropped first, along with
    // those of its registered children.
    if ((object->state & kGoStateRegistered) != 0) GameObjectPool_Unregister(object);
    bool all = RegisterOne(object, pool, request);
    // The recursive call stands before && so that one failure does not stop the remaining children
    // from being registered. Children get no request, since the wanted slot belongs to the root
    // alone.
    ForEachPoolChild(object, [&](goGameObject* child) { all = RegisterTree(child, pool, nullptr) && all; });
    return all;
}

} // namespace

GameObjectPool* GameObjectPool_Find(int32_t poolId) {
    if (poolId >= 0 && poolId <= 0xFFFF) {
        const uint8_t slot = g_goPoolSlotOf[poolId];
        return slot != 0 ? g_goPools[slot - 1] : nullptr;
    }
    for (GameObjectPool* pool : g_goPools)
        if (pool != nullptr && pool->id == poolId) return pool;
    return nullptr;
}

int32_t GameObjectPool_Count() {
    int32_t count = 0;
    for (GameObjectPool* pool : g_goPools) count += pool != nullptr ? 1 : 0;
    return count;
}

GameObjectPool* GameObjectPool_AtTableSlot(int32_t index) {
    return index >= 0 && index < kGoPoolTableSize ? g_goPools[index] : nullptr;
}

bool GameObjectPool_CreateWithId(int32_t poolId) {
    // A negative id counts as success although no pool is made, so true does not promise that
    // GameObjectPool_Find will return one.
    if (poolId < 0) return true;
    // An object keeps its pool id in 16 signed bits.
    if (poolId > 0x7FFF) {
        tb::DebugPrintf("GameObjectPool: pool id %d is past 32767; no pool is made\n", poolId);
        return false;
    }
    // An existing pool is reused with its entries, including one that ReleaseId kept.
    if (GameObjectPool_Find(poolId) != nullptr) return true;
    int32_t free = -1;
    for (int32_t i = 0; i < kGoPoolTableSize && free < 0; ++i)
        if (g_goPools[i] == nullptr) free = i;
    if (free < 0) {
        tb::DebugPrintf("GameObjectPool: all %d pools are in use; pool %d is not made\n", kGoPoolTableSize,
                        poolId);
        return false;
    }
    auto* pool = static_cast<GameObjectPool*>(Mem_GlobalAlloc(sizeof(GameObjectPool), 16));
    if (pool == nullptr) {
        tb::DebugPrintf("GameObjectPool: no memory for pool %d\n", poolId);
        return false;
    }
    // Zeroing sets both cursors, both counts and both array pointers, so FreePool can be handed a
    // pool whose arrays were only partly allocated.
    std::memset(pool, 0, sizeof *pool);
    pool->id = poolId;
    pool->loadCapacity = kGoLoadSlots;
    pool->spawnCapacity = kGoSpawnSlots;
    pool->loadEntries =
        static_cast<goGameObject**>(Mem_GlobalAlloc(sizeof(goGameObject*) * kGoLoadSlots, 16));
    pool->spawnEntries =
        static_cast<goGameObject**>(Mem_GlobalAlloc(sizeof(goGameObject*) * kGoSpawnSlots, 16));
    if (pool->loadEntries == nullptr || pool->spawnEntries == nullptr) {
        tb::DebugPrintf("GameObjectPool: no memory for the slot arrays of pool %d\n", poolId);
        FreePool(pool);
        return false;
    }
    std::memset(pool->loadEntries, 0, sizeof(goGameObject*) * kGoLoadSlots);
    std::memset(pool->spawnEntries, 0, sizeof(goGameObject*) * kGoSpawnSlots);
    // The pool is published only after both arrays exist and are cleared, so a failure above
    // leaves neither table changed.
    g_goPools[free] = pool;
    g_goPoolSlotOf[poolId] = static_cast<uint8_t>(free + 1);
    return true;
}

bool GameObjectPool_Create(wadContext* wad) {
    if (wad == nullptr) return true;
    if (GameObjectPool_CreateWithId(wad->wadId)) return true;
    tb::DebugPrintf("GameObjectPool: package '%s' has no pool; its objects get no ids\n", wad->ChunkName());
    return false;
}

void GameObjectPool_ReleaseId(int32_t poolId, bool keep) {
    // Iterating by reference lets the assignment at the end empty the table slot itself.
    for (GameObjectPool*& pool : g_goPools) {
        if (pool == nullptr || pool->id != poolId) continue;
        // A kept pool retains its entries and counts. Resetting the cursors makes later probes
        // start from the low slots again, passing over those still occupied.
        if (keep) {
            pool->loadCursor = 0;
            pool->spawnCursor = 0;
            return;
        }
        // Objects still registered keep their id bits but no longer resolve.
        for (uint32_t i = 0; i < pool->loadCapacity; ++i)
            if (goGameObject* o = pool->loadEntries[i])
                o->state &= ~(kGoStateRegistered | kGoStateSpawnArray);
        for (uint32_t i = 0; i < pool->spawnCapacity; ++i)
            if (goGameObject* o = pool->spawnEntries[i])
                o->state &= ~(kGoStateRegistered | kGoStateSpawnArray);
        // The index entry is cleared along with the table slot; left behind, it would lead a
        // lookup to a null pool.
        if (poolId >= 0 && poolId <= 0xFFFF) g_goPoolSlotOf[poolId] = 0;
        FreePool(pool);
        // One step covers the whole pool, because holders of ids only compare the counter for
        // change.
        ++g_goPoolClears;
        pool = nullptr;
        return;
    }
}

void GameObjectPool_Release(wadContext* wad) {
    if (wad == nullptr || wad->wadId < 0) return;
    GameObjectPool_ReleaseId(wad->wadId, (wad->wadFlags & kWadFlagUnloadingInPlace) != 0);
}

// A nonzero index entry implies a pool, so the pool pointer is not tested. The slot is tested
// because an id carries 20 bits of it, up to 1,048,575, far more than either array holds.
goGameObject* GameObjectPool_Lookup(uint16_t poolId, uint32_t slot, bool spawnArray) {
    const uint8_t tableSlot = g_goPoolSlotOf[poolId];
    if (tableSlot == 0) return nullptr;
    const GameObjectPool* pool = g_goPools[tableSlot - 1];
    if (spawnArray) return slot < pool->spawnCapacity ? pool->spawnEntries[slot] : nullptr;
    return slot < pool->loadCapacity ? pool->loadEntries[slot] : nullptr;
}

wadContext* goGameObject_GetPackageContext(const goGameObject* object) {
    // The cast gives null when the server is absent or of another type, and the object then has no
    // package.
    auto* server = dynamic_cast<svrMultiContext*>(svrGetServer(kGoServer));
    if (object == nullptr || server == nullptr) return nullptr;
    svrContextBase* context = server->ContextAtSlot(object->ownerIndex);
    return context != nullptr ? static_cast<wadContext*>(context->ownerPackage) : nullptr;
}

// Enters this object only; unlike spawn registration, it does not descend to child objects.
bool GameObjectPool_RegisterLoaded(goGameObject* object) {
    wadContext* wad = goGameObject_GetPackageContext(object);
    if (wad == nullptr || wad->wadId < 0) return false;
    GameObjectPool* pool = GameObjectPool_Find(wad->wadId);
    if (pool == nullptr) {
        tb::DebugPrintf("GameObjectPool: package '%s' has no pool %d\n", wad->ChunkName(), wad->wadId);
        return false;
    }
    if ((object->state & kGoStateRegistered) != 0) GameObjectPool_Unregister(object);
    const SlotArray a = ArrayOf(pool, false);
    const int64_t slot = Probe(a, *a.cursor);
    if (slot < 0) {
        tb::DebugPrintf(
            "GameObjectPool: the load array of pool %d is full (%u slots); '%s' is not registered\n",
            pool->id, a.capacity, object->GetName());
        return false;
    }
    Store(a, static_cast<uint32_t>(slot), object);
    MarkRegistered(object, pool->id, static_cast<uint32_t>(slot), false);
    if (wad == wadGetCollectingWad()) {
        const char* name = object->GetName();
        // The key leaves out the first two characters of the name: a five-character name is hashed
        // by its last three, and a name of two or fewer gets key 0.
        const uint64_t key = std::strlen(name) > 2 ? StringHash64NoCase(name + 2) : 0;
        wadCollectNamedObjectKey(wad, object, key);
    }
    return true;
}

bool GameObjectPool_Register(goGameObject* object, int32_t poolId, const goSpawnRequest* request) {
    if (object == nullptr) return false;
    GameObjectPool* pool = GameObjectPool_Find(poolId);
    if (pool == nullptr) {
        tb::DebugPrintf("GameObjectPool: no pool %d to register '%s' in\n", poolId, object->GetName());
        return false;
    }
    return RegisterTree(object, pool, request);
}

bool GameObjectPool_RegisterInPackagePool(goGameObject* object, const goSpawnRequest* request) {
    wadContext* wad = goGameObject_GetPackageContext(object);
    return wad != nullptr && GameObjectPool_Register(object, wad->wadId, request);
}

bool GameObjectPool_RegisterInPermanentPool(goGameObject* object, const goSpawnRequest* request) {
    return GameObjectPool_Register(object, 0, request);
}

void GameObjectPool_Unregister(goGameObject* object) {
    if (object == nullptr || (object->state & kGoStateRegistered) == 0) return;
    // Children go first, while this object is still marked as registered; the recursion stops at
    // any child that is not.
    ForEachPoolChild(object, [](goGameObject* child) { GameObjectPool_Unregister(child); });
    const bool spawn = (object->state & kGoStateSpawnArray) != 0;
    if (GameObjectPool* pool = GameObjectPool_Find(object->poolId)) {
        const SlotArray a = ArrayOf(pool, spawn);
        const auto slot = static_cast<uint32_t>(object->slotIndex);
        // Only the object's own entry is cleared: a slot taken over since names another object.
        if (slot < a.capacity && a.entries[slot] == object) {
            a.entries[slot] = nullptr;
            --*a.count;
            ++g_goPoolClears;
        }
    }
    // The object's fields are reset even when its pool is gone or the slot holds another object,
    // so a second call returns at the top.
    object->state &= ~(kGoStateRegistered | kGoStateSpawnArray);
    object->poolId = -1;
    object->slotIndex = -1;
}

uint64_t GameObjectId_Of(const goGameObject* object) {
    return GameObject_IdOf(object);
}

// A component has no slot of its own, so its id extends that of its owner, and it has none (0)
// while the owner has none.
uint64_t GameObjectId_OfClient(const goClient* client) {
    if (client == nullptr) return 0;
    if (client->IsGameObject()) return GameObjectId_Of(static_cast<const goGameObject*>(client));
    const uint64_t objectId = GameObjectId_Of(client->owner);
    return objectId == 0 ? 0 : GameObjectId_PackSub(objectId, client->ClientType(), client->clientIndex);
}

// Ignores the kind, so a component's id yields the object that owns it. For example, 1310727 is 5
// << 18 | 3 << 1 | 1: valid, pool 3, load array, slot 5.
goGameObject* GameObjectId_Resolve(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (!parts.valid) return nullptr;
    return GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
}

goGameObject* GameObjectId_ResolveWhole(uint64_t id) {
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (!parts.valid || parts.kind != 0) return nullptr;
    return GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
}

goClient* GameObjectId_ResolveClient(uint64_t id) {
    goGameObject* object = GameObjectId_Resolve(id);
    if (object == nullptr) return nullptr;
    const GameObjectIdParts parts = GameObjectId_Unpack(id);
    if (parts.kind == 0) return object;
    if (parts.index < 0) return nullptr;
    // The table is tried first, by index alone. The client lists are searched only when the index
    // lies past the table or there is no table.
    if (parts.index < object->subObjectCount && object->subObjects != nullptr)
        return object->subObjects[parts.index];
    // Kinds start at 1 and lists at 0, so kind 1 reads clientLists[0]. An id can carry kinds up to
    // 63, hence the bound before indexing.
    if (parts.kind > kGoClientListCount) return nullptr;
    for (goClient* c = object->clientLists[parts.kind - 1]; c != nullptr; c = c->objectLink)
        if (c->clientIndex == parts.index) return c;
    return nullptr;
}
