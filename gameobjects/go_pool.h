// Object pools and GameObjectId: every object the world must name later is entered in the pool
// of its package and named by a 64-bit id that packs the pool, the array, the slot and, for a
// component, which sub-object is meant. Main thread (pools are filled and emptied during
// loading, spawning and destruction); lookups are plain reads from any thread while nothing
// registers.
//
//   GameObjectPool_Create(wad);                        // the package server, per package
//   GameObjectPool_Register(object, wad->wadId, nullptr);
//   uint64_t id = GameObjectId_Of(object);
//   goGameObject* same = GameObjectId_Resolve(id);     // null once the object left its slot
#pragma once

#include <cstdint>

class goGameObject;
class goClient;
class wadContext;

// GameObjectId bit layout.
constexpr uint64_t kGoIdValid = 1;
constexpr int32_t kGoIdPoolShift = 1;
constexpr uint64_t kGoIdPoolMask = 0xFFFF;
constexpr int32_t kGoIdSpawnShift = 17;
constexpr int32_t kGoIdSlotShift = 18;
constexpr uint64_t kGoIdSlotMask = 0xFFFFF;
constexpr int32_t kGoIdKindShift = 38;
constexpr uint64_t kGoIdKindMask = 0x3F;
constexpr int32_t kGoIdIndexShift = 44;
static_assert(kGoIdPoolShift + 16 == kGoIdSpawnShift && kGoIdSlotShift + 20 == kGoIdKindShift &&
              kGoIdKindShift + 6 == kGoIdIndexShift);

constexpr int32_t kGoPoolTableSize = 64;
constexpr uint32_t kGoLoadSlots = 0xC000; // 49,152
constexpr uint32_t kGoSpawnSlots = 0x400; // 1,024

/// The fields of an id.
struct GameObjectIdParts {
    bool valid;
    uint16_t poolId;
    bool spawnArray;
    uint32_t slot;
    uint8_t kind;  // 0: the object itself, else the sub-object's client type
    int16_t index; // sub-object index (signed)
};

constexpr uint64_t GameObjectId_Pack(uint16_t poolId, bool spawnArray, uint32_t slot) {
    return ((uint64_t(slot) & kGoIdSlotMask) << kGoIdSlotShift) |
           (uint64_t(spawnArray ? 1 : 0) << kGoIdSpawnShift) | (uint64_t(poolId) << kGoIdPoolShift) |
           kGoIdValid;
}
/// The id of a sub-object: the index is written sign-extended, so a negative one sets bits 60-63.
constexpr uint64_t GameObjectId_PackSub(uint64_t objectId, uint8_t kind, int16_t index) {
    return objectId | ((uint64_t(kind) & kGoIdKindMask) << kGoIdKindShift) |
           (uint64_t(int64_t(index)) << kGoIdIndexShift);
}
constexpr GameObjectIdParts GameObjectId_Unpack(uint64_t id) {
    return GameObjectIdParts{(id & kGoIdValid) != 0,
                             uint16_t((id >> kGoIdPoolShift) & kGoIdPoolMask),
                             ((id >> kGoIdSpawnShift) & 1) != 0,
                             uint32_t((id >> kGoIdSlotShift) & kGoIdSlotMask),
                             uint8_t((id >> kGoIdKindShift) & kGoIdKindMask),
                             int16_t(uint16_t(id >> kGoIdIndexShift))};
}

/// One package's slots: the load array (objects made while contexts initialise) and the spawn
/// array (objects registered later). Slot 0 of either is taken only on request.
struct GameObjectPool {
    int32_t id;
    goGameObject** loadEntries;
    uint32_t loadCursor;
    uint32_t loadCount;
    uint32_t loadCapacity;
    goGameObject** spawnEntries;
    uint32_t spawnCursor;
    uint32_t spawnCount;
    uint32_t spawnCapacity;
};

/// A spawn request: the second word is the wanted slot (save games restore saved slots).
struct goSpawnRequest {
    uint32_t word0;
    uint32_t wantedSlot;
};

/// The pool of the package's pool id, made when there is none. False (logged) when all 64 table
/// slots are taken or memory runs out; a package with pool id -1 needs none (true).
bool GameObjectPool_Create(wadContext* wad);
/// The pool table's own operations under a pool id (what Create and Release do for a package).
bool GameObjectPool_CreateWithId(int32_t poolId);
void GameObjectPool_ReleaseId(int32_t poolId, bool keep);
/// With the package's keep flag only both cursors go back to 0; otherwise the pool is freed.
void GameObjectPool_Release(wadContext* wad);
/// The pool with the id, or null.
GameObjectPool* GameObjectPool_Find(int32_t poolId);
/// The object in a slot: null for an unknown pool, a slot at or past the array's capacity, or
/// an empty slot. Any thread while nothing registers. Pools are found through an index of the
/// 16-bit ids rather than by scanning the table.
goGameObject* GameObjectPool_Lookup(uint16_t poolId, uint32_t slot, bool spawnArray);
/// Load-array registration of an object made while a context initialises, in the pool of its
/// context's package; entered in that package's name index while it loads. False when the
/// package has no pool or the array is full (logged: the object stays unregistered).
bool GameObjectPool_RegisterLoaded(goGameObject* object);
/// Spawn-array registration in pool `poolId`, then every child object depth first (no
/// request). False (logged) when there is no such pool or the array is full.
bool GameObjectPool_Register(goGameObject* object, int32_t poolId, const goSpawnRequest* request);
bool GameObjectPool_RegisterInPackagePool(goGameObject* object, const goSpawnRequest* request);
bool GameObjectPool_RegisterInPermanentPool(goGameObject* object, const goSpawnRequest* request);
/// Children first, then the object; nothing for an unregistered object.
void GameObjectPool_Unregister(goGameObject* object);
/// Pools in the table (tests, reports).
int32_t GameObjectPool_Count();
/// The pool in table slot `index` (0 .. kGoPoolTableSize - 1), or null: for walks over every pool.
GameObjectPool* GameObjectPool_AtTableSlot(int32_t index);

/// The id of a registered object, 0 otherwise.
uint64_t GameObjectId_Of(const goGameObject* object);
/// The id of a component client: its object's id with the client type and client index.
uint64_t GameObjectId_OfClient(const goClient* client);
/// The object an id names (the object itself for kind 0, whatever bits 44-63 hold), or null.
goGameObject* GameObjectId_Resolve(uint64_t id);
/// The object of an id that names the whole object (kind 0); null for a sub-object's id.
goGameObject* GameObjectId_ResolveWhole(uint64_t id);
/// Slot entries cleared so far (objects unregistered, pools released; game thread). Entries are
/// only filled where empty, so while this count stands an id that named an object still names
/// it: a holder of both can skip resolving the id again.
inline uint32_t g_goPoolClears = 0;
/// The object or sub-object an id names: kind 0 the object; else the sub-object table entry of
/// the index, or the client of type `kind` with that client index; null when none.
goClient* GameObjectId_ResolveClient(uint64_t id);

/// The package that owns an object: the package of its game-object context (server 1), or null.
wadContext* goGameObject_GetPackageContext(const goGameObject* object);
