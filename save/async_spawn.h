// Asynchronous creature spawning (the record is the queued creature spawn description, the ring
// the creature spawn queue, the retry ring the extended one): scripts queue spawn records, and each active
// Lua client's package pumps the head of the queue once a frame. A creature is built on the fiber "Spawning a
// creature" in slices: the fiber yields at CreatureSpawn_YieldIfDue once the slice has lasted 3 ms (60 ms
// while the short-budget flag is clear). A spawn that fails goes to the retry queue and is tried again after
// 1, 4, 9, 16, 25 and 36 s, seven attempts in all. A record waits at the head until its own level pumps. What
// a spawn makes (objects from the spawn pools, behaviour controllers, the creature's Lua VM, markers,
// activation, the completion hook) is its neighbours' work, reached through AsyncSpawnHooks. Main thread
// only.
//
//   AsyncSpawnRecord record = AsyncSpawnRecord_Default();
//   record.levelContext = level;
//   record.templateHash = StringHash64NoCase("Draugr_Warrior");
//   AsyncSpawn_SetCallbackName(&record, "OnSpawned");
//   if (!AsyncSpawn_Push(record)) ...   // the ring is full
//   AsyncSpawn_Pump(level);              // each frame, from the level's Lua client
#pragma once

#include "core/threads/fiber.h"

#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;

constexpr int32_t kAsyncSpawnCallbackNameSize = 32;
constexpr int32_t kAsyncSpawnArgumentsSize = 1024;
constexpr uint16_t kAsyncSpawnRingCapacity = 64;
constexpr uint16_t kAsyncSpawnRingEmpty = 0xFFFF;
constexpr uint32_t kAsyncSpawnFiberMemoryBytes = 256 * 1024;
constexpr uint32_t kAsyncSpawnFiberMemoryAlign = 128;
/// Tries after the first: (n + 1)² seconds apart for n = 1 .. 5 on top of the first retry's 1 s.
constexpr uint64_t kAsyncSpawnLastRetry = 5;
constexpr int64_t kAsyncSpawnShortSliceTicks = 30000; // 3 ms of the 10 MHz counter
constexpr int64_t kAsyncSpawnLongSliceTicks = 600000; // 60 ms

/// Status of a spawn record.
enum eAsyncSpawnStatus : int32_t {
    kAsyncSpawnNoTemplate = 0, // no template client or no pool object
    kAsyncSpawnNoController = 1,
    kAsyncSpawnComplete = 3,
};

/// The template asset's kind: creatures 1-4 and 7, vehicles 8; any other makes nothing.
inline bool AsyncSpawn_IsCreatureKind(int32_t kind) {
    return (kind >= 1 && kind <= 4) || kind == 7;
}
constexpr int32_t kAsyncSpawnVehicleKind = 8;

// Spawn state flags.
constexpr uint8_t kAsyncSpawnActive = 0x01;
constexpr uint8_t kAsyncSpawnOnFiber = 0x02;
constexpr uint8_t kAsyncSpawnWorkDone = 0x04;
constexpr uint8_t kAsyncSpawnHidden = 0x08; // the half-built creature is parked (async_spawn_park.h)
constexpr uint8_t kAsyncSpawnFromRetry = 0x10;

struct AsyncSpawnRecord {
    uint64_t ownerValue; // the completion hook's owner: kind 1 a GameObjectId, kind 2 a level id
    uint32_t ownerKind;
    char callbackName[kAsyncSpawnCallbackNameSize];
    wadContext* levelContext;
    uint64_t templateHash;
    uint64_t stateHash; // 0: "BRA_SPAWN"
    float transform[4][4];
    uint32_t argumentLength;
    uint8_t arguments[kAsyncSpawnArgumentsSize];
    float callbackArgument;
    uint32_t spawnOption;
    goGameObject* object;
    goSoldier* creature;
    int32_t status;
    uint8_t finished;
};

struct AsyncSpawnRetryRecord {
    AsyncSpawnRecord record;
    float delay;
    uint64_t retryCount;
};

/// A ring of 64 records; head 0xFFFF when empty, full when the tail meets the head.
template <class Record> struct AsyncSpawnRing {
    Record records[kAsyncSpawnRingCapacity];
    uint16_t capacity = kAsyncSpawnRingCapacity;
    uint16_t head = kAsyncSpawnRingEmpty;
    uint16_t tail = 0;

    bool Empty() const { return head == kAsyncSpawnRingEmpty; }
    bool Full() const { return tail == head; }
    uint32_t Count() const {
        return Empty() ? 0 : tail > head ? uint32_t(tail - head) : uint32_t(capacity - head + tail);
    }
    Record& Head() { return records[head]; }
    /// False, pushing nothing, when full.
    bool Push(const Record& record) {
        if (Full()) return false;
        records[tail] = record;
        if (head == kAsyncSpawnRingEmpty) head = tail;
        tail = uint16_t((tail + 1) & (capacity - 1));
        return true;
    }
    void Pop() {
        if (Empty()) return;
        head = uint16_t((head + 1) & (capacity - 1));
        if (head == tail) head = kAsyncSpawnRingEmpty;
    }
    void Clear() {
        head = kAsyncSpawnRingEmpty;
        tail = 0;
    }
};
using AsyncSpawnQueue = AsyncSpawnRing<AsyncSpawnRecord>;
using AsyncSpawnRetryQueue = AsyncSpawnRing<AsyncSpawnRetryRecord>;

/// What a spawn needs of its neighbours. A null member does nothing and answers the value
/// written beside it (app/seams.cpp lists them).
struct AsyncSpawnHooks {
    /// The template's asset kind (type 850 found by hash in the level's packages); -1.
    int32_t (*templateKind)(wadContext* level, uint64_t templateHash);
    /// A pooled object for the template's client, placed at the record's transform, its message
    /// handler set to AsyncSpawn_OnCreatureMessage, registered in the level's pool; null.
    goGameObject* (*acquireObject)(AsyncSpawnRecord* record, uint64_t stateHash);
    /// The behaviour controller "Enemy1" attached with the saved state and the spawn arguments
    /// given to the Lua client; the creature, or null when no client could be made.
    goSoldier* (*attachController)(AsyncSpawnRecord* record, uint64_t stateHash);
    /// The object's controller told it was spawned (its registration notification with 0), once
    /// per attached creature; nothing.
    void (*notifySpawned)(goGameObject* object);
    /// A vehicle respawned through a temporary Enemy item, with its "SpawnedVehicle" marker
    /// (0x880) and its vehicle message handler; null.
    goGameObject* (*respawnVehicle)(AsyncSpawnRecord* record, uint64_t stateHash, goSoldier** controller);
    /// Creates the object's Lua VM (its scripts start) when it has none; nothing.
    void (*createLuaVM)(goGameObject* object);
    /// Moves the creature's typed handle to its tag's list; nothing.
    void (*moveTypedHandle)(goSoldier* creature);
    /// Activates the object, adds its "SpawnedAI" marker (0x80) and clears the soldier's state
    /// bit 19; nothing.
    void (*activateCreature)(AsyncSpawnRecord* record);
    /// The completion hook on the owner's Lua client with the creature and the argument; nothing.
    void (*callCompletionHook)(const AsyncSpawnRecord* record);
    /// Whether the short slice (3 ms) holds; false (60 ms).
    bool (*shortBudget)();
    /// The frame's time step in seconds; 0.
    float (*frameTime)();
    /// Pushes and pops the level's package context when it is not the current one; nothing.
    void (*enterLevel)(wadContext* level);
    void (*leaveLevel)(wadContext* level);
    /// Park and unpark of the half-built creature between slices; null: CreatureSpawn_Park and
    /// CreatureSpawn_Unpark (async_spawn_park.h).
    void (*park)(goGameObject* object);
    void (*unpark)(goGameObject* object);
    // Teardown of a spawned object.
    /// Whether the object's level is unloading; false.
    bool (*levelUnloading)(goGameObject* object);
    /// Clears the handler and removes the "SpawnedAI" and "SpawnedVehicle" markers; nothing.
    void (*removeSpawnMarkers)(goGameObject* object);
    /// Whether the object has a typed handle; false.
    bool (*hasTypedHandle)(goGameObject* object);
    /// AIDeathCallbacks_Remove; nothing.
    void (*removeDeathCallbacks)(goGameObject* object);
    /// Frees the behaviour record, deactivates and releases the object; nothing.
    void (*releaseObject)(goGameObject* object);
    /// The vehicle's markers removed and the object despawned as a level entity; nothing.
    void (*despawnVehicle)(goGameObject* object);
};
void AsyncSpawn_InstallHooks(const AsyncSpawnHooks* hooks);
/// A copy of the installed hooks (a check may wrap one and install the copy).
AsyncSpawnHooks AsyncSpawn_InstalledHooks();

/// A record with identity transform, callback argument -1 and status 3.
AsyncSpawnRecord AsyncSpawnRecord_Default();
/// Copies at most 31 characters and a NUL.
void AsyncSpawn_SetCallbackName(AsyncSpawnRecord* record, const char* name);
/// Copies at most 1,024 bytes; false when the arguments were longer (nothing copied).
bool AsyncSpawn_SetArguments(AsyncSpawnRecord* record, const void* bytes, uint32_t length);

/// Queues a copy with status 3 and no object; false when the ring is full.
bool AsyncSpawn_Push(const AsyncSpawnRecord& record);
/// Once a frame per active Lua client: advances the head whose level is the package.
void AsyncSpawn_Pump(wadContext* packageContext);
/// A level disconnects: its running spawn completes and its creature is destroyed; its queued
/// records are dropped, the others keep their order.
void AsyncSpawn_CancelForLevel(wadContext* levelContext);
/// Spawns in the caller's frame without a fiber, a completion hook or a handle move.
goSoldier* AsyncSpawn_SpawnNow(const AsyncSpawnRecord& record);

void AsyncSpawn_Prepare(AsyncSpawnRecord* record, bool onFiber);
void AsyncSpawn_FiberMain(AsyncSpawnRecord* record);
void AsyncSpawn_FiberStep(bool onFiber);
void AsyncSpawn_Finish(AsyncSpawnRecord* record, bool onFiber);

/// Runs the record's spawn one step; true when it is done (made, failed or not needing a
/// fiber), false when it must be stepped again in a later frame.
bool CreatureSpawn_Step(AsyncSpawnRecord* record);
/// The fiber's yield point: on the spawn fiber, with no yield block, yields once the slice is
/// spent (or at once when forced). Always true.
bool CreatureSpawn_YieldIfDue(bool force);
/// A yield point inside a Lua state (its chunk reader, a collector step): on the spawn fiber the
/// state counts as the spawn's, parked with the creature, while the fiber is paused here.
bool CreatureSpawn_YieldInsideLua(void* L);
void AsyncSpawn_NoYieldBegin();
void AsyncSpawn_NoYieldEnd();

bool AsyncSpawn_IsSpawningObject(const goGameObject* object);
bool AsyncSpawn_IsSpawningLuaState(const void* L);
void AsyncSpawn_SetSpawningLuaState(void* L);
/// The spawn's lua_State while its fiber is switched out with the creature hidden: nothing may
/// enter it until the next slice.
bool AsyncSpawn_IsParkedLuaState(const void* L);
/// The spawn fiber's stack (128 KiB unless set; sanitiser builds need more); 0 restores it.
void AsyncSpawn_SetFiberStackBytes(uint32_t bytes);
uint32_t AsyncSpawn_FiberStackBytes();
uint8_t AsyncSpawn_Flags();
/// The fiber's working memory: 256 KB, 128-byte aligned, taken once.
void* AsyncSpawn_AllocFiberMemory();

// Teardown of spawned objects.
void Go_DestroySpawned(goGameObject* object);
/// The game's typed-handle test of a spawned object: it is pooled (has a GameObjectId), so the
/// lists keyed by that id may hold it.
bool AsyncSpawn_HasTypedHandle(goGameObject* object);
void AsyncSpawn_OnCreatureMessage(goGameObject* object, uint32_t message);
void AsyncSpawn_OnVehicleMessage(goGameObject* object, uint32_t message);
void AsyncSpawn_DespawnVehicle(goGameObject* object);

/// Both rings emptied and the spawn state reset (a running fiber is deleted); tests and start-up.
void AsyncSpawn_Reset();
const AsyncSpawnQueue& AsyncSpawn_Queue();
const AsyncSpawnRetryQueue& AsyncSpawn_RetryQueue();

constexpr uint64_t AlignUp(uint64_t alignment, uint64_t value) {
    return (value + alignment - 1) & ~(alignment - 1);
}
