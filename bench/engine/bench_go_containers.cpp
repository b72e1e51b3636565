// The hash slot table (256 power-of-two slots, linear probing with tombstones) against
// std::unordered_map<uint64_t, int32_t> on the same random keys: finds, half of them misses, at
// a quarter and at three quarters full. And the camera registry's find over 2,048 sorted entries
// against std::map keyed the same way.
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_startup.h"
#include "core/text/string_hash.h"
#include "framework/containers/hash_slot_table.h"
#include "gameobjects/server/go_camera_registry.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Random keys, never 0 or -1.
std::vector<uint64_t> Keys(int32_t count, uint32_t seed) {
    // A fixed seed makes the sequence repeatable: Keys(n, 1) gives the same keys whether it is
    // called to fill a container or from Probes, and the hits depend on that.
    std::mt19937_64 random(seed);
    std::vector<uint64_t> keys;
    // The loop counts accepted keys, not draws, so a rejected value is drawn again and the result
    // has exactly count entries. Repeats are not filtered out.
    while (static_cast<int32_t>(keys.size()) < count) {
        const uint64_t key = random();
        if (key != 0 && key != ~uint64_t(0)) keys.push_back(key);
    }
    return keys;
}

// Half the probes hit, half miss.
std::vector<uint64_t> Probes(int32_t kKeys) {
    // Seed 1 must match the seed the benchmarks insert with, as these are the hits. Seed 2 gives a
    // different sequence for the misses. With kKeys = 64 the result holds 128 probes.
    std::vector<uint64_t> probes = Keys(kKeys, 1);
    const std::vector<uint64_t> misses = Keys(kKeys, 2);
    probes.insert(probes.end(), misses.begin(), misses.end());
    // Shuffling mixes hits with misses, so the branch on the result has no long runs to predict.
    // The fixed seed gives both containers the same probe order.
    std::shuffle(probes.begin(), probes.end(), std::mt19937(3));
    return probes;
}

void HashSlotTable_Find(benchmark::State& state) {
    const int32_t kKeys = static_cast<int32_t>(state.range(0));
    // The caller supplies the slot storage. It is declared before the table, so it outlives it.
    HashSlot slots[HashSlotTable::kGlobalCapacity];
    HashSlotTable table(slots, HashSlotTable::kGlobalCapacity);
    int32_t value = 0;
    // Values are insertion indexes, so with 64 distinct keys the hits of one pass add up to 0 + 1
    // + ... + 63 = 2016.
    for (uint64_t key : Keys(kKeys, 1)) table.Insert(key, value++);
    const std::vector<uint64_t> probes = Probes(kKeys);
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t key : probes)
            if (const HashSlot* slot = table.Find(key)) sum += slot->value;
        // Using the sum keeps the compiler from dropping the lookups as dead code.
        benchmark::DoNotOptimize(sum);
    }
    // One iteration runs through the whole probe list, so the reported rate is per lookup, not per
    // pass.
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

void UnorderedMap_Find(benchmark::State& state) {
    const int32_t kKeys = static_cast<int32_t>(state.range(0));
    std::unordered_map<uint64_t, int32_t> map;
    int32_t value = 0;
    // Same keys and values as in the slot table run, so both loops do the same summing work.
    for (uint64_t key : Keys(kKeys, 1)) map.emplace(key, value++);
    const std::vector<uint64_t> probes = Probes(kKeys);
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t key : probes) {
            auto it = map.find(key);
            if (it != map.end()) sum += it->second;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

constexpr uint32_t kCameras = 2048;

struct CameraNames {
    std::vector<std::string> names;
    // Parallel to names: hashes[i] is the hash of names[i].
    std::vector<uint64_t> hashes;
    CameraNames() {
        for (uint32_t i = 0; i < kCameras; ++i) {
            names.push_back("CAM_Shot" + std::to_string(i));
            hashes.push_back(StringHash64NoCase(names.back().c_str()));
        }
    }
    // Every name once, in a scrambled order.
    std::vector<uint64_t> Probes() const {
        // Shuffles a copy, because hashes has to stay in step with names.
        std::vector<uint64_t> probes = hashes;
        std::shuffle(probes.begin(), probes.end(), std::mt19937(4));
        return probes;
    }
};

void CameraRegistry_FindBench(benchmark::State& state) {
    // The library may call a benchmark function several times while it settles on an iteration
    // count. The static initializer runs the memory startup and heap push only on the first call,
    // and the heap stays pushed afterwards.
    static bool started = [] {
        Mem_Startup();
        constexpr uint32_t kBytes = 1u << 20;
        // aligned_alloc wants a size that is a multiple of the alignment: 1,048,576 is 256 * 4096.
        HeapZone* zone = Mem_CreateHeap(std::aligned_alloc(4096, kBytes), kBytes, "BenchCameras", nullptr);
        if (zone == nullptr) std::abort();
        Mem_PushHeap(zone);
        return true;
    }();
    (void)started;
    const CameraNames cameras;
    // The registry outlives a single call of this function, so each run starts by resetting it
    // before allocating and opening it again.
    CameraRegistry_Reset();
    CameraRegistry_Allocate(kCameras);
    CameraRegistry_Open();
    for (uint32_t i = 0; i < kCameras; ++i) {
        CameraRegistryEntry entry;
        CameraRegistryEntry_FromNameData(&entry, cameras.names[i].c_str(), &cameras.names[i], nullptr);
        CameraRegistry_Add(entry);
    }
    // Sorting comes after the last add and before the timed loop, so its cost is not measured.
    CameraRegistry_Sort();
    const std::vector<uint64_t> probes = cameras.Probes();
    for (auto _ : state) {
        uintptr_t sum = 0;
        // Every probe is the hash of an added name, so unlike the slot benchmarks this one
        // measures hits only.
        for (uint64_t hash : probes)
            if (const CameraRegistryEntry* entry = CameraRegistry_Find(hash, nullptr))
                sum += reinterpret_cast<uintptr_t>(entry->cameraData);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
    // Resets the registry while cameras, whose addresses were handed to the entries, is still
    // alive.
    CameraRegistry_Reset();
}

void StdMap_FindBench(benchmark::State& state) {
    const CameraNames cameras;
    // std::greater keeps the keys in descending order.
    std::map<uint64_t, const void*, std::greater<>> map;
    // The stored pointers stay valid because names is not changed after construction.
    for (uint32_t i = 0; i < kCameras; ++i) map.emplace(cameras.hashes[i], &cameras.names[i]);
    const std::vector<uint64_t> probes = cameras.Probes();
    for (auto _ : state) {
        uintptr_t sum = 0;
        for (uint64_t hash : probes) {
            auto it = map.find(hash);
            if (it != map.end()) sum += reinterpret_cast<uintptr_t>(it->second);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(probes.size()));
}

} // namespace

// Arg arrives as state.range(0), the number of keys inserted: 64 of 256 slots is a quarter full,
// 192 is three quarters. Each pair shares the name before the slash.
BENCHMARK(HashSlotTable_Find)->Name("SlotFind64of256/ours:hash-slot-table")->Arg(64);
BENCHMARK(UnorderedMap_Find)->Name("SlotFind64of256/peer:std-unordered_map")->Arg(64);
BENCHMARK(HashSlotTable_Find)->Name("SlotFind192of256/ours:hash-slot-table")->Arg(192);
BENCHMARK(UnorderedMap_Find)->Name("SlotFind192of256/peer:std-unordered_map")->Arg(192);
BENCHMARK(CameraRegistry_FindBench)->Name("CameraFind2048/ours:camera-registry");
BENCHMARK(StdMap_FindBench)->Name("CameraFind2048/peer:std-map");
