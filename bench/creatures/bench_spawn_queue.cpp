// SpawnQueue::Update over 256 spawned slots, none recycled: each slot's id resolved, its
// spawner flag read, its reference position (the world translation) taken and its distance to
// the camera compared with the recycle distance; then the destroy-flag pass, the compaction scan
// and an empty pending pass. The floor is a plain loop doing the same pool lookup, position read
// and compare over the same objects.
#include "core/math/mat44.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/world/spawn_queue.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPool = 23;

// The object is built from a pointer to this record, so both live in one heap allocation whose
// address stays fixed while the vector of owners grows. Members are destroyed in reverse order, so
// the object goes before its record.
struct Spawned {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
};

// Index i means the same slot in objects, ids and the queue's arrays. The floor walks ids, while
// the queue works from its own copy of them.
struct World {
    std::vector<std::unique_ptr<Spawned>> objects;
    std::vector<uint64_t> ids;
    std::unique_ptr<SpawnQueue> queue;
};

// Built on the first call and shared by both benchmarks, so they measure the same objects. It is
// held by a plain pointer and never deleted, so no object or queue destructor runs at exit.
World& TheWorld() {
    static World* world = [] {
        testsupport::StartSmallMemory();
        if (!GameObjectPool_CreateWithId(kPool)) std::abort();
        auto* made = new World;
        made->queue = std::make_unique<SpawnQueue>();
        SpawnQueueWorld queueWorld = SpawnQueueWorld_Default();
        queueWorld.cameraPosition = [](Vec4* at) {
            *at = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
            return true;
        };
        SpawnQueue_Init(made->queue.get(), queueWorld);
        for (int32_t i = 0; i < kSpawnQueueCapacity; ++i) {
            made->objects.push_back(std::make_unique<Spawned>());
            Spawned& s = *made->objects.back();
            s.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            std::snprintf(s.record.name, sizeof s.record.name, "GO_Spawned%d", i);
            s.record.placement[0] = s.record.placement[4] = s.record.placement[8] = 1.0f;
            // Only x varies, from 0 to 15: slot 37 lands at x = 5. With the camera at the origin,
            // every distance stays far below the 1000 set for recycling.
            s.record.placement[9] = float(i % 16);
            s.object.reset(new goGameObject(reinterpret_cast<const svrClientParm*>(&s.record), nullptr, nullptr));
            // Registration comes before the id is taken, because the id carries the pool and slot
            // that a lookup needs.
            if (!GameObjectPool_Register(s.object.get(), kPool, nullptr)) std::abort();
            const uint64_t id = GameObjectId_Of(s.object.get());
            made->ids.push_back(id);
            SpawnQueue& q = *made->queue;
            // The slot is written straight into the queue's parallel arrays, without going through
            // a spawn request. Serials start at 1 and the order is the identity.
            q.objectIds[i] = id;
            q.noSpawner[i] = 1;
            q.recycleDistances[i] = 1000.0f;
            q.serials[i] = uint32_t(i + 1);
            q.order[i] = i;
        }
        made->queue->spawnedCount = kSpawnQueueCapacity;
        return made;
    }();
    return *world;
}

void SpawnQueueUpdate_Ours(benchmark::State& state) {
    World& world = TheWorld();
    for (auto _ : state) {
        world.queue->Update();
        benchmark::DoNotOptimize(world.queue->spawnedCount);
    }
    // A recycled slot would leave later iterations with less work, so a changed count voids the
    // result.
    if (world.queue->spawnedCount != kSpawnQueueCapacity) state.SkipWithError("a slot was recycled");
    state.SetItemsProcessed(int64_t(state.iterations()) * kSpawnQueueCapacity);
}

void SpawnQueueUpdate_Floor(benchmark::State& state) {
    World& world = TheWorld();
    const Vec4 camera = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    for (auto _ : state) {
        // The tally gives the compare a visible result, so the compiler cannot drop the loop. It
        // stays 0 with these positions.
        int32_t far = 0;
        for (const uint64_t id : world.ids) {
            const GameObjectIdParts parts = GameObjectId_Unpack(id);
            goGameObject* object = GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray);
            if (object == nullptr) continue;
            Mat44 m;
            object->transform.GetWorldMatrix(&m);
            if (Vec4_GetX(Vec4_Length3(Vec4_Sub(m.r[3], camera))) > 1000.0f) ++far;
        }
        benchmark::DoNotOptimize(far);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kSpawnQueueCapacity);
}

} // namespace

BENCHMARK(SpawnQueueUpdate_Ours)->Name("SpawnQueueUpdate256/ours:spawn-queue");
BENCHMARK(SpawnQueueUpdate_Floor)->Name("SpawnQueueUpdate256/floor:plain-lookup-loop");
