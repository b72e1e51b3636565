// The game-object spawn queue: "SpawnGameObject" appends a record; once a frame the queue looks
// after the objects it spawned (spawner gone, drifted beyond the recycle distance from the
// camera, marked for destruction) and turns pending records into objects from the level's spawn
// pools, recycling the oldest object of the same template when 256 are spawned or the pool has
// nothing to give. Hooks tell spawners and spawned objects about recycling and destruction. The
// object-side steps go through SpawnQueueWorld (the real game-object calls by default; null
// entries are neighbours not built yet, listed in app/seams.cpp). Game thread only.
//
//   SpawnQueue_Get()->Append(record);     // SpawnGameObjectRequest::Execute
//   SpawnQueue_Get()->Update();           // once a frame in play, by the script-node update
//   SpawnQueue_Get()->MarkDestroyed(object);
#pragma once

#include "core/math/vec4.h"
#include "lua/api/object/lua_spawn_requests.h"

#include <cstdint>

class goGameObject;
class wadContext;

constexpr int32_t kSpawnQueueCapacity = 256;
constexpr float kSpawnLaunchMaxReach = 30.0f;
constexpr float kSpawnLaunchMaxSpeed = 100.0f;

// SpawnRecord's queue fields under their queue names (the record's layout is the request's).
float SpawnRecord_HookNumber(const SpawnRecord& record);
bool SpawnRecord_Launch(const SpawnRecord& record);
Vec4 SpawnRecord_LaunchTarget(const SpawnRecord& record);
float SpawnRecord_FlightTime(const SpawnRecord& record);
void SpawnRecord_SetLaunch(SpawnRecord* record, Vec4 target, float flightTime);
uint32_t SpawnRecord_RetryCount(const SpawnRecord& record);

/// The ballistic velocity towards the launch target: the reach clamped to 30, the speed to 100.
/// False (the record's own velocity stays, logged) for a flight time at or below 0.
bool SpawnGameObjectRecord_ComputeLaunchVelocity(const SpawnRecord& record, float gravity, Vec4* velocity);

/// What the queue does to objects. Tests install doubles; the defaults are the game-object
/// core's calls.
struct SpawnQueueWorld {
    /// The object an id names (the object itself only), else null.
    goGameObject* (*resolve)(uint64_t id);
    uint64_t (*idOf)(const goGameObject* object);
    /// The skeleton's designated root joint's world position, else the world translation.
    Vec4 (*referencePosition)(goGameObject* object);
    /// Camera: the current camera output's translation; false: no camera (nothing drifts).
    bool (*cameraPosition)(Vec4* position);
    /// The package of the object's type.
    wadContext* (*packageOf)(const goGameObject* object);
    /// An object of the template from its spawn pool with the package current; null with
    /// `exhausted` set when there is no pool or it is at its limit with none free.
    goGameObject* (*acquire)(uint64_t templateHash, wadContext* package, bool* exhausted);
    /// Registers, places at the record's position, activates, wakes, sets velocities (the
    /// launch velocity when given), starts the scripts.
    void (*place)(goGameObject* object, const SpawnRecord& record, goGameObject* spawner, const Vec4* launch);
    /// SpawnedObject_Release: script states back, detached, identity, handle released, back to
    /// its spawn pool.
    void (*release)(goGameObject* object);
    /// Physics: the magnitude of the primary world's gravity.
    float (*gravity)();
    /// A hook on the object's script with object arguments (WorldHooks_CallObjectHook).
    bool (*callHook)(goGameObject* object, const char* name, goGameObject* const* arguments, int32_t count);
    /// The record's own hook, with the number and the text after the objects.
    bool (*callSpawnHook)(goGameObject* object, const char* name, goGameObject* const* arguments,
                          int32_t count, float number, const char* text);
};
/// The game-object core's calls (what SpawnQueue_Get's queue starts with).
SpawnQueueWorld SpawnQueueWorld_Default();

struct SpawnQueue {
    SpawnRecord pending[kSpawnQueueCapacity];
    uint64_t objectIds[kSpawnQueueCapacity];
    uint64_t spawnerIds[kSpawnQueueCapacity];
    wadContext* packages[kSpawnQueueCapacity];
    float recycleDistances[kSpawnQueueCapacity];
    uint32_t noSpawner[kSpawnQueueCapacity];
    uint32_t serials[kSpawnQueueCapacity];
    uint8_t destroyRequested[kSpawnQueueCapacity];
    uint8_t pickFlags[kSpawnQueueCapacity];
    int32_t order[kSpawnQueueCapacity]; // slot indices, most recent first; -1 free
    uint64_t templateHashes[kSpawnQueueCapacity];
    int32_t spawnedCount;
    int32_t pendingCount;
    uint8_t processing;
    uint32_t refusedAppends; // appends past 256 pending
    uint32_t resets;         // bumped by Reset: a pass that sees it move keeps nothing
    SpawnQueueWorld world;

    /// Copies the record behind the pending ones; false (logged once a run, counted) past 256.
    bool Append(const SpawnRecord& record);
    /// The per-frame step; only the records pending at its start are tried, and slots are
    /// compacted after the hooks of a pass.
    void Update();
    /// Sets the object's destroy flag; its slot index, or -1 when it is not spawned here.
    int32_t MarkDestroyed(const goGameObject* object);
    /// The spawner of a spawned object, null when unknown or gone.
    goGameObject* FindSpawner(const goGameObject* object);
    /// Level streaming: pending records of the package go (the others keep their order), its
    /// spawned objects are destroyed with their hooks.
    void RemovePackage(const wadContext* package);
    /// Game flow restart or quit: spawned objects released without hooks, everything cleared.
    void Reset();
    /// Every spawned object destroyed with its hooks.
    void DestroyAll();
    /// One slot destroyed with its hooks (then cleared; compaction is the caller's).
    void DestroySlot(int32_t slot);
    /// The front of the order list moves to its back until a slot with the pick flag is met;
    /// -1 after one full turn.
    int32_t NextFlaggedInOrder();
    void ClearPending();

    // Steps (tests call them through Update).
    void ClearSlot(int32_t slot);
    void Compact();
    void ProcessPending();
    goGameObject* SpawnOne(SpawnRecord* record);
    bool RecycleOldest(uint64_t templateHash, const wadContext* package);

private:
    void DestroyWith(int32_t slot, goGameObject* object, goGameObject* spawner);
};

/// The queue, made on first use (never freed) with the default world.
SpawnQueue* SpawnQueue_Get();
/// A queue cleared for a test, with the world given.
void SpawnQueue_Init(SpawnQueue* queue, const SpawnQueueWorld& world);
/// SpawnQueue::RemovePackage on the global queue (level streaming's teardown step).
void SpawnQueue_DropPackage(wadContext* package);
