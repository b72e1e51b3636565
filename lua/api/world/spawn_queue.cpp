/*
 * Queues spawn requests and turns them into pooled objects once a frame, then tracks each spawned
 * object in a slot until it is destroyed. Append only stores a record; Update first retires slots
 * whose object or spawner is gone, too far away or marked, compacts them, and then lets
 * ProcessPending fill the freed room. Slots are parallel arrays that hold ids rather than
 * pointers, so objects are resolved again whenever they are needed. Engine access goes through the
 * function pointers of SpawnQueueWorld. Script hooks can call back into the queue, which is why
 * many steps clear or record state before a hook runs.
 */
#include "lua/api/world/spawn_queue.h"

#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/api/world/world_hooks.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <cmath>
#include <cstring>
#include <new>

namespace {

// SpawnRecord::spawnResult holds the launch target (16 bytes) and the flight time (4).
constexpr size_t kLaunchTargetAt = 0;
constexpr size_t kFlightTimeAt = 16;

// Rises with each spawn and is not set back by Reset, so a smaller serial in a slot means an older
// object.
uint32_t g_serial = 0;

float Distance3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Length3(Vec4_Sub(a, b)));
}

// Default world: the game-object core.

goGameObject* ResolveObject(uint64_t id) {
    return GameObjectId_ResolveWhole(id);
}

Vec4 WorldTranslation(goGameObject* object) {
    return WorldDefault_Translation(object);
}

// Reports two kinds of failure. With exhausted set, the pool has no room and SpawnOne recycles an
// old object; with it clear and a null result, SpawnOne counts a retry instead.
goGameObject* AcquireFromPool(uint64_t templateHash, wadContext* package, bool* exhausted) {
    *exhausted = false;
    wadServer* wads = wadServer_Get();
    // One flag decides both the push and the pop, which keeps the context stack balanced. The
    // package has to stay pushed during the template lookup and the acquisition.
    const bool push = wads != nullptr && package != nullptr;
    if (push) wads->PushContext(package);
    const auto* templateRecord = static_cast<const svrClientParm*>(wadLookupByHash(templateHash));
    goSpawnPool* pool = templateRecord != nullptr ? goGameObject_FindSpawnPool(templateRecord) : nullptr;
    goGameObject* object = nullptr;
    if (!WorldDefault_PoolHasRoom(pool))
        *exhausted = true;
    else
        object = goGameObject_AcquireFromPool(templateRecord);
    if (push) (void)wads->PopContext();
    return object;
}

void PlaceObject(goGameObject* object, const SpawnRecord& record, goGameObject*, const Vec4*) {
    WorldDefault_Place(object, record.offsetPosition);
}

void ReleaseObject(goGameObject* object) {
    // Detached first so that the object does not go back to the pool while still linked under a
    // parent.
    object->DetachFromParent();
    goGameObject_Release(object);
}

} // namespace

float SpawnRecord_HookNumber(const SpawnRecord& record) {
    return static_cast<float>(record.variant);
}
bool SpawnRecord_Launch(const SpawnRecord& record) {
    return record.spawnStatic != 0;
}
Vec4 SpawnRecord_LaunchTarget(const SpawnRecord& record) {
    float xyzw[4];
    // Copied bytewise because the launch data sits in a raw byte field, where a direct float read
    // could break alignment or aliasing rules.
    std::memcpy(xyzw, record.spawnResult + kLaunchTargetAt, sizeof xyzw);
    return Vec4_Set(xyzw[0], xyzw[1], xyzw[2], xyzw[3]);
}
float SpawnRecord_FlightTime(const SpawnRecord& record) {
    float time = 0.0f;
    std::memcpy(&time, record.spawnResult + kFlightTimeAt, sizeof time);
    return time;
}
void SpawnRecord_SetLaunch(SpawnRecord* record, Vec4 target, float flightTime) {
    const float xyzw[4] = {Vec4_GetX(target), Vec4_GetY(target), Vec4_GetZ(target), Vec4_GetW(target)};
    std::memcpy(record->spawnResult + kLaunchTargetAt, xyzw, sizeof xyzw);
    std::memcpy(record->spawnResult + kFlightTimeAt, &flightTime, sizeof flightTime);
    // Without this flag SpawnRecord_Launch returns false and the target and time stored above are
    // ignored.
    record->spawnStatic = 1;
}
// SpawnOne raises this count when acquiring fails although the pool was not exhausted.
uint32_t SpawnRecord_RetryCount(const SpawnRecord& record) {
    return record.reserved;
}

// Solves the throw from offsetPosition to the target in time t: each axis gets distance over time,
// and y also gets half of gravity times t to make up for the fall. Gravity is therefore a positive
// downward amount. With a distance of (10, 0, 0), t = 2 and gravity 10, the result before any cap
// is (5, 10, 0).
bool SpawnGameObjectRecord_ComputeLaunchVelocity(const SpawnRecord& record, float gravity, Vec4* velocity) {
    const float t = SpawnRecord_FlightTime(record);
    // The negated test also catches a time that is no number. On false the caller's velocity is
    // left unwritten.
    if (!(t > 0.0f)) {
        tb::DebugPrintf("SpawnQueue: a launch with flight time %g keeps its velocity\n", double(t));
        return false;
    }
    Vec4 d = Vec4_Sub(SpawnRecord_LaunchTarget(record), record.offsetPosition);
    float dx = Vec4_GetX(d), dy = Vec4_GetY(d), dz = Vec4_GetZ(d);
    const float reach = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Both caps scale all three components alike, which keeps the direction but means a capped
    // throw no longer lands on the target.
    if (reach > kSpawnLaunchMaxReach) {
        const float s = kSpawnLaunchMaxReach / reach;
        dx *= s;
        dy *= s;
        dz *= s;
    }
    float vx = dx / t, vy = dy / t + gravity * t * 0.5f, vz = dz / t;
    const float speed = std::sqrt(vx * vx + vy * vy + vz * vz);
    if (speed > kSpawnLaunchMaxSpeed) {
        const float s = kSpawnLaunchMaxSpeed / speed;
        vx *= s;
        vy *= s;
        vz *= s;
    }
    *velocity = Vec4_Set(vx, vy, vz, 0.0f);
    return true;
}

// Some entries may be null: without a camera Update skips the distance test, and without gravity
// SpawnOne uses 0. The queue calls resolve and idOf without a check, so any replacement world must
// supply them.
SpawnQueueWorld SpawnQueueWorld_Default() {
    SpawnQueueWorld world{};
    world.resolve = &ResolveObject;
    world.idOf = &GameObjectId_Of;
    world.referencePosition = &WorldTranslation;
    world.cameraPosition = nullptr; // the app installs the game camera's position
    world.packageOf = &goGameObject_GetPackageContext;
    world.acquire = &AcquireFromPool;
    world.place = &PlaceObject;
    world.release = &ReleaseObject;
    world.gravity = nullptr; // physics: the primary world's gravity
    // The queue's hooks reach active objects only.
    world.callHook = [](goGameObject* object, const char* name, goGameObject* const* arguments,
                        int32_t count) {
        return object->IsActive() && WorldHooks_CallObjectHook(object, name, arguments, count);
    };
    world.callSpawnHook = [](goGameObject* object, const char* name, goGameObject* const* arguments,
                             int32_t count, float number, const char* text) {
        return object->IsActive() &&
               WorldHooks_CallObjectHookWith(object, name, arguments, count, number, text);
    };
    return world;
}

void SpawnQueue_Init(SpawnQueue* queue, const SpawnQueueWorld& world) {
    // Zero is a valid slot number, so the order list needs -1 as its end mark, and a distance of
    // -1 means no distance limit. The world is assigned last because the memset would wipe it.
    std::memset(static_cast<void*>(queue), 0, sizeof *queue);
    for (int32_t i = 0; i < kSpawnQueueCapacity; ++i) {
        queue->recycleDistances[i] = -1.0f;
        queue->order[i] = -1;
    }
    queue->world = world;
}

SpawnQueue* SpawnQueue_Get() {
    static SpawnQueue* queue = [] {
        // Static storage: made on first use, never freed, and outside the heaps whose balance
        // the shutdown checks.
        alignas(16) static unsigned char storage[sizeof(SpawnQueue)];
        auto* made = new (storage) SpawnQueue();
        SpawnQueue_Init(made, SpawnQueueWorld_Default());
        return made;
    }();
    return queue;
}

void SpawnQueue_DropPackage(wadContext* package) {
    SpawnQueue_Get()->RemovePackage(package);
}

// The record is copied, so the caller's own may go away afterwards. A full queue refuses it, and
// only the first refusal is logged while the rest are just counted.
bool SpawnQueue::Append(const SpawnRecord& record) {
    if (pendingCount >= kSpawnQueueCapacity) {
        if (refusedAppends++ == 0)
            tb::DebugPrintf("SpawnQueue: 256 spawns are pending; the spawn of hook '%.64s' is refused\n",
                            record.hookName);
        return false;
    }
    pending[pendingCount++] = record;
    return true;
}

// An object id of 0 is what marks a slot as empty. The serial and the order entry are left alone;
// Compact deals with the order list.
void SpawnQueue::ClearSlot(int32_t slot) {
    objectIds[slot] = 0;
    spawnerIds[slot] = 0;
    packages[slot] = nullptr;
    recycleDistances[slot] = -1.0f;
    noSpawner[slot] = 0;
    destroyRequested[slot] = 0;
    pickFlags[slot] = 0;
    templateHashes[slot] = 0;
}

void SpawnQueue::DestroyWith(int32_t slot, goGameObject* object, goGameObject* spawner) {
    // Cleared first: a hook that marks or looks the object up meanwhile finds no slot.
    ClearSlot(slot);
    goGameObject* const objectArguments[] = {spawner};
    // The object hears first, with its spawner as argument, then the spawner with the object.
    // Either argument may be null. The release comes last so that both hooks still see an
    // unreleased object.
    if (object != nullptr && world.callHook != nullptr)
        (void)world.callHook(object, "OnSpawnedObjectDestroyed", objectArguments, 1);
    goGameObject* const spawnerArguments[] = {object};
    if (spawner != nullptr && world.callHook != nullptr)
        (void)world.callHook(spawner, "OnSpawnedObjectDestroyed", spawnerArguments, 1);
    if (object != nullptr && world.release != nullptr) world.release(object);
}

// An empty or out-of-range slot is ignored, so destroying the same slot twice does nothing the
// second time.
void SpawnQueue::DestroySlot(int32_t slot) {
    if (slot < 0 || slot >= spawnedCount || objectIds[slot] == 0) return;
    goGameObject* object = world.resolve(objectIds[slot]);
    goGameObject* spawner = spawnerIds[slot] != 0 ? world.resolve(spawnerIds[slot]) : nullptr;
    DestroyWith(slot, object, spawner);
}

// Fills each hole with the last slot and does not advance past it, since the moved slot may be
// empty too. With four slots, slot 1 empty and order 3, 1, 0, 2, slot 3 moves to 1 and the order
// becomes 1, 0, 2. Slot numbers held from before this call may then be wrong.
void SpawnQueue::Compact() {
    for (int32_t i = 0; i < spawnedCount;) {
        if (objectIds[i] != 0) {
            ++i;
            continue;
        }
        const int32_t last = spawnedCount - 1;
        // The order list loses the removed slot and renames the moved one.
        int32_t kept = 0;
        for (int32_t k = 0; k < kSpawnQueueCapacity && order[k] >= 0; ++k) {
            if (order[k] == i) continue;
            order[kept++] = order[k] == last ? i : order[k];
        }
        for (int32_t k = kept; k < kSpawnQueueCapacity && order[k] >= 0; ++k) order[k] = -1;
        if (i != last) {
            objectIds[i] = objectIds[last];
            spawnerIds[i] = spawnerIds[last];
            packages[i] = packages[last];
            recycleDistances[i] = recycleDistances[last];
            noSpawner[i] = noSpawner[last];
            serials[i] = serials[last];
            destroyRequested[i] = destroyRequested[last];
            pickFlags[i] = pickFlags[last];
            templateHashes[i] = templateHashes[last];
        }
        ClearSlot(last);
        --spawnedCount;
    }
}

void SpawnQueue::Update() {
    Vec4 camera = Vec4_Zero();
    const bool hasCamera = world.cameraPosition != nullptr && world.cameraPosition(&camera);
    // Slots are walked by index and re-read after every hook: hooks only flag or clear slots,
    // compaction waits for the end of the pass.
    const int32_t count = spawnedCount;
    for (int32_t i = 0; i < count && i < spawnedCount; ++i) {
        if (objectIds[i] == 0) continue;
        goGameObject* object = world.resolve(objectIds[i]);
        if (object == nullptr) {
            // The object vanished without the queue's doing, so there is nothing to release and no
            // hook is called.
            ClearSlot(i);
            continue;
        }
        goGameObject* spawner = spawnerIds[i] != 0 ? world.resolve(spawnerIds[i]) : nullptr;
        // An object that had a spawner goes when its spawner goes. The noSpawner flag keeps
        // objects spawned without one out of this rule.
        if (noSpawner[i] == 0 && spawner == nullptr) {
            DestroyWith(i, object, nullptr);
            continue;
        }
        const float d = recycleDistances[i];
        // Only a positive distance is a limit: with 50, an object 60 away from the camera is
        // destroyed.
        if (d > 0.0f && hasCamera && Distance3(world.referencePosition(object), camera) > d)
            DestroyWith(i, object, spawner);
    }
    // A separate pass, so marks set by hooks in the loop above still count this frame. A mark set
    // here on a slot already passed waits for the next Update.
    for (int32_t i = 0; i < spawnedCount; ++i) {
        if (destroyRequested[i] == 0) continue;
        if (objectIds[i] == 0) {
            ClearSlot(i);
            continue;
        }
        goGameObject* object = world.resolve(objectIds[i]);
        goGameObject* spawner = spawnerIds[i] != 0 ? world.resolve(spawnerIds[i]) : nullptr;
        // The object may be null at this point; the spawner is still told, with a null argument.
        DestroyWith(i, object, spawner);
    }
    // Compacting before the pending records are handled lets this frame's spawns use the slots
    // just freed.
    Compact();
    ProcessPending();
}

void SpawnQueue::ProcessPending() {
    processing = 1;
    const int32_t count = pendingCount; // records appended by hooks wait for the next frame
    const uint32_t resetsBefore = resets;
    uint8_t done[kSpawnQueueCapacity] = {};
    // Reset empties the pending array, so if a hook calls it, the indexes and done marks no longer
    // match and the pass stops.
    for (int32_t k = 0; k < count && resets == resetsBefore; ++k) {
        SpawnRecord* record = &pending[k];
        if (record->spawner != 0 && world.resolve(record->spawner) == nullptr) {
            done[k] = 1; // the spawner went
            continue;
        }
        // A null result means not yet: the record stays pending and is tried again next frame.
        done[k] = SpawnOne(record) != nullptr ? 1 : 0;
    }
    if (resets == resetsBefore) {
        // Closes the gaps in order. With three records handled, done 1, 0, 1, and one appended by
        // a hook, records 1 and 3 move to places 0 and 1.
        int32_t kept = 0;
        for (int32_t k = 0; k < pendingCount; ++k) {
            if (k < count && done[k] != 0) continue;
            if (kept != k) pending[kept] = pending[k];
            ++kept;
        }
        pendingCount = kept;
    }
    processing = 0;
}

goGameObject* SpawnQueue::SpawnOne(SpawnRecord* record) {
    goGameObject* spawner = record->spawner != 0 ? world.resolve(record->spawner) : nullptr;
    wadContext* package = record->level;
    // A record without its own package takes that of its spawner; with neither, it stays pending.
    if (package == nullptr && spawner != nullptr && world.packageOf != nullptr)
        package = world.packageOf(spawner);
    if (package == nullptr) return nullptr;
    goGameObject* object = nullptr;
    // Starts as true so that a full slot table, where acquire is not even called, takes the same
    // recycling path as an exhausted pool.
    bool exhausted = true;
    if (spawnedCount < kSpawnQueueCapacity && world.acquire != nullptr) {
        object = world.acquire(record->objectHash, package, &exhausted);
        if (object == nullptr && !exhausted) {
            ++record->reserved; // the retry count
            return nullptr;
        }
    }
    if (object == nullptr) {
        // Recycling only makes room. This record does not spawn now but waits for a later pass.
        if (RecycleOldest(record->objectHash, package)) Compact();
        return nullptr;
    }
    Vec4 launch = Vec4_Zero();
    bool launched = false;
    // If no velocity can be computed, place receives a null launch pointer instead of a zero
    // velocity.
    if (SpawnRecord_Launch(*record))
        launched = SpawnGameObjectRecord_ComputeLaunchVelocity(
            *record, world.gravity != nullptr ? world.gravity() : 0.0f, &launch);
    if (world.place != nullptr) world.place(object, *record, spawner, launched ? &launch : nullptr);

    const int32_t slot = spawnedCount++;
    ClearSlot(slot);
    objectIds[slot] = world.idOf(object);
    spawnerIds[slot] = spawner != nullptr ? world.idOf(spawner) : 0;
    packages[slot] = package;
    noSpawner[slot] = spawner == nullptr ? 1 : 0;
    recycleDistances[slot] = record->cullDistance;
    pickFlags[slot] = record->onRoundRobinUpdate;
    serials[slot] = ++g_serial;
    templateHashes[slot] = record->objectHash;
    // The newest slot goes to the front. At most 255 entries are in use before this, so the one
    // shifted off the end is an unused -1.
    std::memmove(order + 1, order, sizeof(int32_t) * (kSpawnQueueCapacity - 1));
    order[0] = slot;

    // Runs after the slot is filled in, so a hook can already use FindSpawner or MarkDestroyed on
    // the new object.
    if (record->hookName[0] != '\0' && world.callSpawnHook != nullptr) {
        // The record's text fields may be filled to the last byte with no terminator, hence copies
        // one byte longer.
        char hook[sizeof record->hookName + 1];
        std::memcpy(hook, record->hookName, sizeof record->hookName);
        hook[sizeof record->hookName] = '\0';
        char text[sizeof record->telemetryDescriptor + 1];
        std::memcpy(text, record->telemetryDescriptor, sizeof record->telemetryDescriptor);
        text[sizeof record->telemetryDescriptor] = '\0';
        const float number = SpawnRecord_HookNumber(*record);
        // The spawner receives the hook with the new object as argument; without a spawner the
        // object receives it itself, with no arguments.
        if (spawner != nullptr) {
            goGameObject* const arguments[] = {object};
            (void)world.callSpawnHook(spawner, hook, arguments, 1, number, text);
        } else {
            (void)world.callSpawnHook(object, hook, nullptr, 0, number, text);
        }
    }
    return object;
}

// Looks for the smallest serial among live objects of the same template and package, because those
// are what the waiting record needs room for. Returns false if there are none.
bool SpawnQueue::RecycleOldest(uint64_t templateHash, const wadContext* package) {
    int32_t oldest = -1;
    goGameObject* object = nullptr;
    for (int32_t i = 0; i < spawnedCount; ++i) {
        if (objectIds[i] == 0 || templateHashes[i] != templateHash || packages[i] != package) continue;
        goGameObject* candidate = world.resolve(objectIds[i]);
        if (candidate == nullptr) continue;
        if (oldest < 0 || serials[i] < serials[oldest]) {
            oldest = i;
            object = candidate;
        }
    }
    if (oldest < 0) return false;
    goGameObject* spawner = spawnerIds[oldest] != 0 ? world.resolve(spawnerIds[oldest]) : nullptr;
    const uint64_t id = objectIds[oldest];
    if (world.callHook != nullptr) {
        goGameObject* const objectArguments[] = {spawner};
        (void)world.callHook(object, "OnRecycleSpawnedObject", objectArguments, 1);
        goGameObject* const spawnerArguments[] = {object};
        if (spawner != nullptr) (void)world.callHook(spawner, "OnRecycleSpawnedObject", spawnerArguments, 1);
    }
    // A recycle hook may have destroyed it already; the slot is found again by its id.
    for (int32_t i = 0; i < spawnedCount; ++i)
        if (objectIds[i] == id) {
            DestroyWith(i, world.resolve(id), spawner != nullptr ? world.resolve(spawnerIds[i]) : nullptr);
            break;
        }
    // Also true when a hook had already cleared the slot, so that SpawnOne still compacts.
    return true;
}

// Only sets a flag; the destruction happens in Update, so hooks may call this while slots are
// being walked. The returned slot number holds only until the next Compact.
int32_t SpawnQueue::MarkDestroyed(const goGameObject* object) {
    if (object == nullptr) return -1;
    const uint64_t id = world.idOf(object);
    // Empty slots hold id 0, so searching for 0 would match one of them.
    if (id == 0) return -1;
    for (int32_t i = 0; i < spawnedCount; ++i)
        if (objectIds[i] == id) {
            destroyRequested[i] = 1;
            return i;
        }
    return -1;
}

// Null can mean an object the queue does not track, one spawned without a spawner, or a spawner
// that no longer resolves.
goGameObject* SpawnQueue::FindSpawner(const goGameObject* object) {
    if (object == nullptr) return nullptr;
    const uint64_t id = world.idOf(object);
    if (id == 0) return nullptr;
    for (int32_t i = 0; i < spawnedCount; ++i)
        if (objectIds[i] == id) return spawnerIds[i] != 0 ? world.resolve(spawnerIds[i]) : nullptr;
    return nullptr;
}

void SpawnQueue::RemovePackage(const wadContext* package) {
    if (package == nullptr) return;
    int32_t kept = 0;
    for (int32_t k = 0; k < pendingCount; ++k) {
        if (pending[k].level == package) continue;
        if (kept != k) pending[kept] = pending[k];
        ++kept;
    }
    pendingCount = kept;
    for (int32_t i = 0; i < spawnedCount; ++i) {
        if (objectIds[i] == 0 || packages[i] != package) continue;
        // Goes through DestroySlot, so the destroy hooks run before the objects are released.
        DestroySlot(i);
    }
    Compact();
}

// Releases everything without calling the destroy hooks, unlike DestroyAll, and also drops the
// pending records.
void SpawnQueue::Reset() {
    for (int32_t i = 0; i < spawnedCount; ++i) {
        goGameObject* object = objectIds[i] != 0 ? world.resolve(objectIds[i]) : nullptr;
        // The slot is cleared before the release, so nothing called from there finds the object
        // still listed.
        ClearSlot(i);
        if (object != nullptr && world.release != nullptr) world.release(object);
    }
    ClearPending();
    for (int32_t i = 0; i < kSpawnQueueCapacity; ++i) {
        ClearSlot(i);
        order[i] = -1;
        serials[i] = 0;
    }
    spawnedCount = 0;
    // Tells a ProcessPending that is still running to stop using its record indexes.
    ++resets;
}

// Destroys all tracked objects with their hooks but keeps the pending records. No Compact is
// needed, since the order list and the count are reset outright.
void SpawnQueue::DestroyAll() {
    for (int32_t i = 0; i < spawnedCount; ++i) DestroySlot(i);
    for (int32_t i = 0; i < kSpawnQueueCapacity; ++i) order[i] = -1;
    spawnedCount = 0;
}

void SpawnQueue::ClearPending() {
    std::memset(static_cast<void*>(pending), 0, sizeof pending);
    pendingCount = 0;
}

// Hands out flagged slots in turn by moving each inspected entry to the back. With order 4, 2, 7
// and only slot 2 flagged, it returns 2 and leaves 7, 4, 2. If none is flagged, a full turn
// restores the order and -1 is returned.
int32_t SpawnQueue::NextFlaggedInOrder() {
    int32_t listed = 0;
    while (listed < kSpawnQueueCapacity && order[listed] >= 0) ++listed;
    for (int32_t turn = 0; turn < listed; ++turn) {
        const int32_t front = order[0];
        // An empty list never gets here, so listed - 1 cannot be negative when it is converted to
        // size_t.
        std::memmove(order, order + 1, sizeof(int32_t) * size_t(listed - 1));
        order[listed - 1] = front;
        if (pickFlags[front] != 0) return front;
    }
    return -1;
}
