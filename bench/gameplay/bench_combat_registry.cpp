// The combat-collision registry's per-frame purge over a full registry (513 objects, every tenth
// of them gone): each key's pool lookup, the gone ones collected into frame-stack scratch and
// removed. The floor is a plain loop over the same 513 slots doing the same lookups and the same
// removals from a local array. Both put the gone keys back after each pass (the same inserts).
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_stack.h"
#include "gameobjects/creatures/combat/combat_collision_registry.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

// Times the registry's purge against a hand-written equivalent on one shared world. The first
// benchmark to run builds that world: a pool, a frame stack, the registry and 513 objects, 52 of
// which (0, 10, up to 510) are unregistered again while their keys stay behind. Each timed pass
// removes those 52 keys and reinserts them, so the next pass, and the other benchmark, starts from
// 513 keys again.
constexpr int32_t kPool = 25;
constexpr int32_t kKeys = int32_t(kCombatCollisionMostKeys);

struct Made {
    // Declared before the object built from it, so it is destroyed after it.
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
};

struct World {
    // Each Made has its own heap block, because its object is constructed from the address of its
    // record; growing the vector moves the pointers and leaves the records in place.
    std::vector<std::unique_ptr<Made>> objects;
    std::vector<uint64_t> gone; // every tenth key: its object left the pool
    FrameStackAllocator stack;
    std::unique_ptr<unsigned char[]> block;
};

World& TheWorld() {
    static World* world = [] {
        testsupport::StartSmallMemory();
        if (!GameObjectPool_CreateWithId(kPool)) std::abort();
        auto* made = new World;
        made->block.reset(new unsigned char[(1 << 16) + 128]);
        // Rounds the start up to a 128-byte boundary. That skips at most 127 of the 128 spare
        // bytes, so the full 65,536 still fit.
        void* aligned =
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(made->block.get()) + 127) & ~uintptr_t(127));
        FrameStack_Init(&made->stack, aligned, 1 << 16);
        if (AllocScope* scope = AllocScope_Current()) scope->frameStack = &made->stack;
        if (!CombatCollisionRegistry_Create()) std::abort();
        for (int32_t i = 0; i < kKeys; ++i) {
            made->objects.push_back(std::make_unique<Made>());
            Made& m = *made->objects.back();
            m.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            std::snprintf(m.record.name, sizeof m.record.name, "GO_Target%d", i);
            m.object.reset(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&m.record), nullptr, nullptr));
            if (!GameObjectPool_Register(m.object.get(), kPool, nullptr)) std::abort();
            // Read while the object is still in the pool, because the tenth ones are unregistered
            // a few lines below.
            const uint64_t id = GameObjectId_Of(m.object.get());
            if (!CombatCollisionRegistry_Insert(id, {nullptr, 0, 0, uint64_t(i)})) std::abort();
            if (i % 10 == 0) {
                made->gone.push_back(id);
                GameObjectPool_Unregister(m.object.get());
            }
        }
        return made;
    }();
    return *world;
}

void PutBack(const World& world) {
    for (const uint64_t id : world.gone) (void)CombatCollisionRegistry_Insert(id, {nullptr, 0, 0, id});
}

void CombatRegistryPurge_Ours(benchmark::State& state) {
    World& world = TheWorld();
    int32_t removed = 0;
    for (auto _ : state) {
        removed = CombatCollisionRegistry_Purge();
        PutBack(world);
    }
    // Holds the count of the last pass alone; 52 is expected, as PutBack restored the keys after
    // the pass before.
    if (removed != int32_t(world.gone.size())) state.SkipWithError("the purge missed a gone key");
    if (CombatCollisionRegistry_Get()->Count() != uint64_t(kKeys)) state.SkipWithError("the registry shrank");
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}

void CombatRegistryPurge_Floor(benchmark::State& state) {
    World& world = TheWorld();
    CombatCollisionRegistry& registry = *CombatCollisionRegistry_Get();
    // Left uninitialised: only the first n entries are read. Keys are gathered here and removed
    // after the walk, so the slot array does not change while it is being scanned.
    std::array<uint64_t, kCombatCollisionMostKeys> doomed;
    for (auto _ : state) {
        size_t n = 0;
        for (uint64_t i = 0; i < registry.SlotCount(); ++i) {
            const uint64_t key = registry.slots[i].key;
            // Key 0 marks an empty slot.
            if (key == 0) continue;
            const GameObjectIdParts parts = GameObjectId_Unpack(key);
            if (GameObjectPool_Lookup(parts.poolId, parts.slot, parts.spawnArray) == nullptr)
                doomed[n++] = key;
        }
        for (size_t i = 0; i < n; ++i) (void)registry.Remove(doomed[i]);
        benchmark::DoNotOptimize(n);
        PutBack(world);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * kKeys);
}

} // namespace

BENCHMARK(CombatRegistryPurge_Ours)->Name("CombatRegistryPurge513/ours:combat-registry");
BENCHMARK(CombatRegistryPurge_Floor)->Name("CombatRegistryPurge513/floor:plain-slot-loop");
