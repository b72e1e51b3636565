/*
 * Runs a SpawnQueue against a small recording world instead of real game objects. Tests append
 * records, call Update and then compare the queue's counts and slots with the list of hook calls
 * and releases the world wrote down. The queue reaches that world through the function table built
 * by DoubleWorld, whose functions find their state in g_world, so the world must exist before the
 * queue is used and outlive it. Objects are bare addresses that convert to ids and back, and an
 * object is gone once its alive flag is false. Pool sizes, positions and a callback inside hooks
 * are the means by which a test forces recycling, culling and re-entry.
 */
#include "lua/api/world/spawn_queue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// A recording double of the objects: object n (1-based) is the address of cell n, its id n.
constexpr int32_t kObjects = 700;
// What the double knows of one object. The template hash stays after a release, which needs it to
// credit the right pool.
struct FakeObject {
    bool alive = false;
    uint64_t templateHash = 0;
    float x = 0.0f;
};
struct FakeWorld {
    // These bytes are never read; only their addresses matter. The extra cell is for id 0, which
    // means no object.
    unsigned char cells[kObjects + 1] = {};
    FakeObject objects[kObjects + 1];
    int32_t next = 1;
    // The hash is used directly as the index, so spawned records must use hashes below 4.
    int32_t poolLeft[4] = {1000, 1000, 1000, 1000}; // per template hash 1..3
    float gravity = 10.0f;
    Vec4 lastLaunch = Vec4_Zero();
    // Rewritten by each placement, so it tells about the last placed object.
    bool launched = false;
    // Hook calls and releases share one list, so their order relative to each other can be
    // checked.
    std::vector<std::string> calls;
    // Lets an onHook callback, a plain function pointer without captures, reach the queue.
    SpawnQueue* queue = nullptr;
    // A hook to run inside a hook call: (target id, hook name).
    void (*onHook)(FakeWorld*, uint64_t, const char*) = nullptr;
};
FakeWorld* g_world = nullptr;
// An address to compare with; no package lies behind it and it must not be dereferenced.
wadContext* const kPackage = reinterpret_cast<wadContext*>(uintptr_t(0x1000));

goGameObject* ObjectAt(uint64_t id) {
    return reinterpret_cast<goGameObject*>(&g_world->cells[id]);
}
// The inverse of ObjectAt: cell 5 gives id 5. It works from the address alone, so a released
// object still has its id and name.
uint64_t IdOf(const goGameObject* object) {
    return object == nullptr ? 0 : uint64_t(reinterpret_cast<const unsigned char*>(object) - g_world->cells);
}
// Gives null for id 0, an id out of range or a dead object. Clearing alive is therefore enough to
// make a spawner gone.
goGameObject* Resolve(uint64_t id) {
    return id != 0 && id <= kObjects && g_world->objects[id].alive ? ObjectAt(id) : nullptr;
}
// Ids rise from 1 and are not reused, so an old id cannot come to mean a newer object. A test can
// make at most 700 objects, its spawner included.
uint64_t MakeObject(uint64_t templateHash, float x) {
    const uint64_t id = uint64_t(g_world->next++);
    g_world->objects[id] = {true, templateHash, x};
    return id;
}
std::string Name(const goGameObject* object) {
    return object == nullptr ? "nil" : std::to_string(IdOf(object));
}

SpawnQueueWorld DoubleWorld() {
    SpawnQueueWorld world{};
    world.resolve = &Resolve;
    world.idOf = &IdOf;
    world.referencePosition = [](goGameObject* object) {
        return Vec4_Set(g_world->objects[IdOf(object)].x, 0, 0, 1);
    };
    // The camera stays at the origin, so an object's distance from it is simply its x.
    world.cameraPosition = [](Vec4* at) {
        *at = Vec4_Zero();
        return true;
    };
    world.packageOf = [](const goGameObject*) { return kPackage; };
    // The flag is written on both paths and tells the queue that the pool is empty, which is what
    // makes it recycle an object of that template.
    world.acquire = [](uint64_t hash, wadContext*, bool* exhausted) -> goGameObject* {
        *exhausted = g_world->poolLeft[hash] <= 0;
        if (*exhausted) return nullptr;
        --g_world->poolLeft[hash];
        return ObjectAt(MakeObject(hash, 0.0f));
    };
    // The record's offset is taken as the final position, without adding the spawner's. A null
    // launch means that no launch velocity was computed.
    world.place = [](goGameObject* object, const SpawnRecord& record, goGameObject*, const Vec4* launch) {
        g_world->objects[IdOf(object)].x = Vec4_GetX(record.offsetPosition);
        g_world->launched = launch != nullptr;
        if (launch != nullptr) g_world->lastLaunch = *launch;
    };
    // Crediting the pool here is what lets a record that found it empty spawn on a later Update.
    world.release = [](goGameObject* object) {
        g_world->calls.push_back("release " + Name(object));
        g_world->objects[IdOf(object)].alive = false;
        ++g_world->poolLeft[g_world->objects[IdOf(object)].templateHash];
    };
    world.gravity = [] { return g_world->gravity; };
    // Logs the hook, its target and its arguments, as in "OnRecycleSpawnedObject on 2 1", before
    // onHook runs, so calls caused by the callback come later in the list.
    world.callHook = [](goGameObject* object, const char* name, goGameObject* const* arguments,
                        int32_t count) {
        std::string call = std::string(name) + " on " + Name(object);
        for (int32_t i = 0; i < count; ++i) call += " " + Name(arguments[i]);
        g_world->calls.push_back(call);
        if (g_world->onHook != nullptr) g_world->onHook(g_world, IdOf(object), name);
        return true;
    };
    // Like callHook, with the number and text added at the end: "OnSpawned on 1 2 7 tag".
    world.callSpawnHook = [](goGameObject* object, const char* name, goGameObject* const* arguments,
                             int32_t count, float number, const char* text) {
        std::string call = std::string(name) + " on " + Name(object);
        for (int32_t i = 0; i < count; ++i) call += " " + Name(arguments[i]);
        call += " " + std::to_string(int(number)) + " " + text;
        g_world->calls.push_back(call);
        if (g_world->onHook != nullptr) g_world->onHook(g_world, IdOf(object), name);
        return true;
    };
    return world;
}

class SpawnQueueTest : public ::testing::Test {
protected:
    // The world is set first because MakeObject works through g_world. The spawner is the first
    // object made, so it has id 1, and it does not come from a pool.
    void SetUp() override {
        world = new FakeWorld();
        g_world = world;
        queue = new SpawnQueue();
        SpawnQueue_Init(queue, DoubleWorld());
        world->queue = queue;
        spawner = MakeObject(0, 0.0f);
    }
    // The queue goes first, while the world its functions use is still there.
    void TearDown() override {
        delete queue;
        delete world;
        g_world = nullptr;
    }
    // The recycle argument ends up in cullDistance. A from of 0 means no spawner, which shows as
    // "nil" in the logged calls.
    SpawnRecord Record(uint64_t templateHash, float x, float recycle = -1.0f, uint64_t from = 0) {
        SpawnRecord record = SpawnRecord_Default();
        record.objectHash = templateHash;
        record.offsetPosition = Vec4_Set(x, 0, 0, 1);
        record.cullDistance = recycle;
        record.spawner = from;
        record.level = kPackage;
        return record;
    }
    FakeWorld* world = nullptr;
    SpawnQueue* queue = nullptr;
    uint64_t spawner = 0;
};

TEST_F(SpawnQueueTest, AFullTableWaitsForItsTemplateAndRecyclesTheOldestOfIt) {
    // The pool holds 1000, so here it is the table of 256 slots that runs out.
    for (int32_t i = 0; i < kSpawnQueueCapacity; ++i) ASSERT_TRUE(queue->Append(Record(1, 1.0f)));
    queue->Update();
    ASSERT_EQ(queue->spawnedCount, 256);
    ASSERT_EQ(queue->pendingCount, 0);

    ASSERT_TRUE(queue->Append(Record(2, 1.0f)));
    queue->Update();
    queue->Update();
    EXPECT_EQ(queue->spawnedCount, 256) << "no object of template 2 to recycle";
    EXPECT_EQ(queue->pendingCount, 1);
    EXPECT_TRUE(world->calls.empty());

    ASSERT_TRUE(queue->Append(Record(1, 1.0f)));
    // Read before the Update, which frees the slot. Slot 0 was filled first and so holds the
    // oldest object.
    const uint64_t oldest = queue->objectIds[0];
    queue->Update(); // recycles the oldest of template 1, spawns nothing this frame
    EXPECT_EQ(world->calls.front(), "OnRecycleSpawnedObject on " + std::to_string(oldest) + " nil");
    EXPECT_EQ(queue->spawnedCount, 255);
    // The template-2 record takes the free slot; the template-1 one, behind it, finds the table
    // full again and recycles the next oldest.
    queue->Update();
    // From 255 the template-2 spawn makes 256, then the recycling for the template-1 record brings
    // it back to 255, and that record is the one still pending.
    EXPECT_EQ(queue->spawnedCount, 255);
    EXPECT_EQ(queue->pendingCount, 1);
    // The latest spawn is at order[0]; an oldest-first list would give an object of template 1
    // here.
    EXPECT_EQ(world->objects[queue->objectIds[queue->order[0]]].templateHash, 2u);
}

TEST_F(SpawnQueueTest, RecycleDistanceAndAGoneSpawner) {
    ASSERT_TRUE(queue->Append(Record(1, 50.0f, 0.0f)));           // 0: never by distance
    ASSERT_TRUE(queue->Append(Record(1, 50.0f, 20.0f)));          // beyond 20: destroyed
    ASSERT_TRUE(queue->Append(Record(1, 10.0f, 20.0f, spawner))); // within; its spawner goes
    queue->Update();
    // The object at 50 with a limit of 20 is still counted: the distance takes effect on the next
    // Update, not the one that spawns it.
    ASSERT_EQ(queue->spawnedCount, 3);
    const uint64_t far = queue->objectIds[1];
    const uint64_t child = queue->objectIds[2];
    // Set directly instead of through release, so the spawner's end adds nothing to the log.
    world->objects[spawner].alive = false;
    world->calls.clear();
    queue->Update();
    const std::vector<std::string> expected = {
        "OnSpawnedObjectDestroyed on " + std::to_string(far) + " nil", "release " + std::to_string(far),
        "OnSpawnedObjectDestroyed on " + std::to_string(child) + " nil", "release " + std::to_string(child)};
    EXPECT_EQ(world->calls, expected) << "a gone spawner is nil and gets no hook";
    EXPECT_EQ(queue->spawnedCount, 1);
}

TEST_F(SpawnQueueTest, RecycleHookOrderAndDoubleMark) {
    // With one object in the pool, the second record finds it empty although the table has 255
    // free slots.
    world->poolLeft[3] = 1;
    ASSERT_TRUE(queue->Append(Record(3, 1.0f, -1.0f, spawner)));
    queue->Update();
    const std::string object = std::to_string(queue->objectIds[0]);
    const std::string from = std::to_string(spawner);
    ASSERT_TRUE(queue->Append(Record(3, 1.0f, -1.0f, spawner)));
    world->calls.clear();
    queue->Update(); // the pool is exhausted: the oldest of template 3 is recycled
    // The object hears of each event before its spawner, and the release comes last, so both hooks
    // still run on a living object.
    const std::vector<std::string> expected = {"OnRecycleSpawnedObject on " + object + " " + from,
                                               "OnRecycleSpawnedObject on " + from + " " + object,
                                               "OnSpawnedObjectDestroyed on " + object + " " + from,
                                               "OnSpawnedObjectDestroyed on " + from + " " + object,
                                               "release " + object};
    EXPECT_EQ(world->calls, expected);
    // The recycling Update spawned nothing; the release refilled the pool, and the waiting record
    // is served now.
    queue->Update();
    ASSERT_EQ(queue->spawnedCount, 1);
    goGameObject* spawned = ObjectAt(queue->objectIds[0]);
    EXPECT_EQ(queue->FindSpawner(spawned), ObjectAt(spawner));
    EXPECT_EQ(queue->MarkDestroyed(spawned), 0);
    EXPECT_EQ(queue->MarkDestroyed(spawned), 0);
    world->calls.clear();
    queue->Update();
    // The three are the destroy hook on the object, the same hook on its spawner, and the release.
    EXPECT_EQ(world->calls.size(), 3u) << "marked twice, destroyed once";
    EXPECT_EQ(queue->spawnedCount, 0);
    EXPECT_EQ(queue->MarkDestroyed(spawned), -1);
}

TEST_F(SpawnQueueTest, HooksThatSpawnAndDestroyInsideUpdate) {
    SpawnRecord first = Record(1, 1.0f, -1.0f, spawner);
    std::strcpy(first.hookName, "OnSpawned");
    std::strcpy(first.telemetryDescriptor, "tag");
    first.variant = 7;
    ASSERT_TRUE(queue->Append(first));
    world->onHook = [](FakeWorld* w, uint64_t, const char* name) {
        // The destroy hooks also pass through this callback, so it acts on the spawn hook alone.
        if (std::strcmp(name, "OnSpawned") == 0) {
            // Spawns again and destroys what it just got: both wait for later passes.
            SpawnRecord again = SpawnRecord_Default();
            again.objectHash = 2;
            again.level = kPackage;
            EXPECT_TRUE(w->queue->Append(again));
            // The table already lists the new object when its spawn hook runs, so the hook can
            // mark it.
            EXPECT_EQ(w->queue->MarkDestroyed(ObjectAt(w->queue->objectIds[0])), 0);
        }
    };
    queue->Update();
    EXPECT_EQ(world->calls.front(), "OnSpawned on " + std::to_string(spawner) + " " +
                                        std::to_string(queue->objectIds[0]) + " 7 tag");
    EXPECT_EQ(queue->spawnedCount, 1) << "the hook's spawn waits for the next frame";
    EXPECT_EQ(queue->pendingCount, 1);
    world->onHook = nullptr;
    queue->Update();
    EXPECT_EQ(queue->spawnedCount, 1) << "the marked one went, the new one came";
    // The count is 1 before and after, so the template is what proves that the object was
    // exchanged.
    EXPECT_EQ(world->objects[queue->objectIds[0]].templateHash, 2u);
}

TEST_F(SpawnQueueTest, AppendPastTheTableAndTheLaunch) {
    for (int32_t i = 0; i < kSpawnQueueCapacity; ++i) ASSERT_TRUE(queue->Append(Record(1, 0.0f)));
    EXPECT_FALSE(queue->Append(Record(1, 0.0f)));
    EXPECT_EQ(queue->refusedAppends, 1u);
    EXPECT_EQ(queue->pendingCount, 256);

    SpawnRecord record = Record(1, 0.0f);
    SpawnRecord_SetLaunch(&record, Vec4_Set(50.0f, 0.0f, 0.0f, 1.0f), 1.0f);
    Vec4 v = Vec4_Zero();
    ASSERT_TRUE(SpawnGameObjectRecord_ComputeLaunchVelocity(record, 10.0f, &v));
    // The distance is cut to 30 and divided by 1 second. The rise is half of gravity times the
    // time, 0.5 * 10 * 1 = 5.
    EXPECT_FLOAT_EQ(Vec4_GetX(v), 30.0f) << "a target 50 away is reached as one 30 away";
    EXPECT_FLOAT_EQ(Vec4_GetY(v), 5.0f);
    // 30 in 0.1 seconds would need a speed of about 300, well over the limit.
    SpawnRecord_SetLaunch(&record, Vec4_Set(30.0f, 0.0f, 0.0f, 1.0f), 0.1f);
    ASSERT_TRUE(SpawnGameObjectRecord_ComputeLaunchVelocity(record, 10.0f, &v));
    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(v)), 100.0f, 1e-3f) << "the speed is clamped to 100";
    for (float t : {0.0f, -1.0f}) {
        SpawnRecord_SetLaunch(&record, Vec4_Set(1.0f, 0.0f, 0.0f, 1.0f), t);
        EXPECT_FALSE(SpawnGameObjectRecord_ComputeLaunchVelocity(record, 10.0f, &v)) << t;
    }
    // The table is still full from the start of the test and would refuse the next Append.
    queue->ClearPending();
    ASSERT_TRUE(queue->Append(record));
    queue->Update();
    EXPECT_EQ(queue->spawnedCount, 1);
    EXPECT_FALSE(world->launched) << "a flight time of 0 keeps the record's velocity";
}

TEST_F(SpawnQueueTest, PackageRemovalResetAndPickRotation) {
    SpawnRecord other = Record(1, 0.0f);
    other.level = reinterpret_cast<wadContext*>(uintptr_t(0x2000));
    ASSERT_TRUE(queue->Append(Record(1, 0.0f)));
    queue->Update();
    queue->pickFlags[0] = 1;
    // The two records of the other package lie around one of kPackage, so removing them has to
    // close a gap in front of the one that stays.
    ASSERT_TRUE(queue->Append(other));
    ASSERT_TRUE(queue->Append(Record(2, 0.0f)));
    ASSERT_TRUE(queue->Append(other));
    queue->packages[0] = kPackage;
    world->poolLeft[1] = 0; // keep them pending
    world->poolLeft[2] = 0;
    queue->RemovePackage(other.level);
    EXPECT_EQ(queue->pendingCount, 1);
    EXPECT_EQ(queue->pending[0].objectHash, 2u) << "the others keep their order";
    // The flagged object in slot 0 belongs to kPackage and is untouched by the removal of the
    // other package.
    EXPECT_EQ(queue->NextFlaggedInOrder(), 0);
    world->calls.clear();
    queue->RemovePackage(kPackage);
    EXPECT_EQ(queue->spawnedCount, 0);
    // Removal destroys the object at once, without an Update. It has no spawner, so there is one
    // hook call and not two.
    EXPECT_EQ(world->calls.size(), 2u) << "its hook and its release";
    EXPECT_EQ(queue->NextFlaggedInOrder(), -1);
    queue->Reset();
    EXPECT_EQ(queue->pendingCount, 0);
}

} // namespace
