// The creature jobs' sorted id map (keys and 12-byte values in one block) beside
// boost::container::flat_multimap doing the same sorted inserts (equal keys after, elements moved up)
// and the same finds; and the breadth-first walk of a package's hashed map over 1026 keys beside
// std::lower_bound on the same keys sorted (informative).
#include "gameplay/pickups/hashed_map.h"
#include "gameplay/pickups/pure/sorted_id_tables.h"

#include <benchmark/benchmark.h>
#include <boost/container/flat_map.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

struct Value12 {
    int32_t a, b, c;
};
static_assert(sizeof(Value12) == 12);

/// n distinct keys, ascending or shuffled.
std::vector<int32_t> Keys(int32_t n, bool ascending) {
    std::vector<int32_t> keys(static_cast<size_t>(n));
    std::iota(keys.begin(), keys.end(), 0);
    for (int32_t& key : keys) key = key * 7 + 3;
    if (!ascending) std::shuffle(keys.begin(), keys.end(), std::mt19937(0x5EED));
    return keys;
}

struct Block {
    explicit Block(int32_t n) : bytes(SortedIntMap_BlockSize(sizeof(Value12), n) + 16) {}
    void* Aligned() {
        auto at = reinterpret_cast<uintptr_t>(bytes.data());
        return reinterpret_cast<void*>((at + 15) & ~uintptr_t{15});
    }
    std::vector<uint8_t> bytes;
};

using PeerMap = boost::container::flat_multimap<int32_t, Value12>;

void Args(benchmark::internal::Benchmark* b) {
    for (int64_t n : {64, 512})
        for (int64_t ascending : {0, 1}) b->Args({n, ascending});
    b->ArgNames({"n", "ascending"});
}

void SortedInsert_Ours(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    const std::vector<int32_t> keys = Keys(n, state.range(1) != 0);
    Block block(n);
    for (auto _ : state) {
        SortedIntMap* map = SortedIntMap::Init(block.Aligned(), sizeof(Value12), n);
        for (int32_t key : keys) {
            const Value12 value{key, key + 1, key + 2};
            std::memcpy(SortedIntMap::Insert(map, key), &value, sizeof value);
        }
        benchmark::DoNotOptimize(map->keys[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void SortedInsert_Peer(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    const std::vector<int32_t> keys = Keys(n, state.range(1) != 0);
    PeerMap map;
    map.reserve(size_t(n));
    for (auto _ : state) {
        map.clear();
        // The end as the hint: taken when the key is not below the last, else its own search.
        for (int32_t key : keys) map.emplace_hint(map.cend(), key, Value12{key, key + 1, key + 2});
        benchmark::DoNotOptimize(map.begin()->first);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

// The insert's required work in its plainest form: the keys and the values (of the size given at
// run time) in two arrays, as the block lays them out, a search past the equal keys and two
// moves up. The peer moves one array of 16-byte pairs, which the block's layout cannot.
void SortedInsert_Floor(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    const std::vector<int32_t> keys = Keys(n, state.range(1) != 0);
    std::vector<int32_t> held(static_cast<size_t>(n));
    std::vector<uint8_t> values(static_cast<size_t>(n) * sizeof(Value12));
    size_t valueSize = sizeof(Value12);
    benchmark::DoNotOptimize(valueSize);
    for (auto _ : state) {
        size_t count = 0;
        for (int32_t key : keys) {
            const size_t at = size_t(std::upper_bound(held.data(), held.data() + count, key) - held.data());
            std::memmove(held.data() + at + 1, held.data() + at, (count - at) * sizeof(int32_t));
            std::memmove(values.data() + (at + 1) * valueSize, values.data() + at * valueSize,
                         (count - at) * valueSize);
            held[at] = key;
            const Value12 value{key, key + 1, key + 2};
            std::memcpy(values.data() + at * valueSize, &value, sizeof value);
            ++count;
        }
        benchmark::DoNotOptimize(held[0]);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void SortedFind_Ours(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    const std::vector<int32_t> keys = Keys(n, state.range(1) != 0);
    std::vector<int32_t> probes = Keys(n, false);
    Block block(n);
    SortedIntMap* map = SortedIntMap::Init(block.Aligned(), sizeof(Value12), n);
    for (int32_t key : keys) {
        const Value12 value{key, key + 1, key + 2};
        std::memcpy(SortedIntMap::Insert(map, key), &value, sizeof value);
    }
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t key : probes) {
            const int32_t at = SortedIntMap::Find(map, key);
            sum += static_cast<const Value12*>(SortedIntMap::ValueAt(map, at))->b;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void SortedFind_Peer(benchmark::State& state) {
    const int32_t n = int32_t(state.range(0));
    const std::vector<int32_t> keys = Keys(n, state.range(1) != 0);
    std::vector<int32_t> probes = Keys(n, false);
    PeerMap map;
    map.reserve(size_t(n));
    for (int32_t key : keys) map.emplace(key, Value12{key, key + 1, key + 2});
    for (auto _ : state) {
        int64_t sum = 0;
        for (int32_t key : probes) sum += map.find(key)->second.b;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(SortedInsert_Ours)->Name("SortedIntMapInsert/ours:block")->Apply(Args);
BENCHMARK(SortedInsert_Peer)->Name("SortedIntMapInsert/peer:boost_flat_multimap")->Apply(Args);
BENCHMARK(SortedInsert_Floor)->Name("SortedIntMapInsert/floor:two_arrays")->Apply(Args);
BENCHMARK(SortedFind_Ours)->Name("SortedIntMapFind/ours:block")->Apply(Args);
BENCHMARK(SortedFind_Peer)->Name("SortedIntMapFind/peer:boost_flat_multimap")->Apply(Args);

// A hashed map of 1026 keys as the package tools lay it out: 16-byte entries {record, key} in
// breadth-first order of the search tree (children of i at 2i + 1 and 2i + 2).
constexpr int32_t kMapKeys = 1026;

struct MapEntry {
    const void* record;
    uint64_t key;
};

void Place(const std::vector<uint64_t>& sorted, std::vector<MapEntry>& tree, size_t node, size_t* next) {
    if (node >= tree.size()) return;
    Place(sorted, tree, 2 * node + 1, next);
    tree[node] = {nullptr, sorted[(*next)++]};
    Place(sorted, tree, 2 * node + 2, next);
}

struct HashedKeys {
    HashedKeys() {
        std::mt19937_64 random(0xC0FFEE);
        while (sorted.size() < size_t(kMapKeys)) {
            const uint64_t key = random();
            if (key != ~uint64_t{0}) sorted.push_back(key);
        }
        std::sort(sorted.begin(), sorted.end());
        sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
        tree.resize(sorted.size());
        size_t next = 0;
        Place(sorted, tree, 0, &next);
        probes = sorted;
        std::shuffle(probes.begin(), probes.end(), std::mt19937(7));
    }
    std::vector<uint64_t> sorted;
    std::vector<MapEntry> tree;
    std::vector<uint64_t> probes;
};

void HashedFind_Ours(benchmark::State& state) {
    static const HashedKeys keys;
    const int32_t count = int32_t(keys.tree.size());
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t key : keys.probes) sum += HashedMap_FindIndex(keys.tree.data(), key, count);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.probes.size()));
}

void HashedFind_Peer(benchmark::State& state) {
    static const HashedKeys keys;
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t key : keys.probes)
            sum += std::lower_bound(keys.sorted.begin(), keys.sorted.end(), key) - keys.sorted.begin();
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.probes.size()));
}

BENCHMARK(HashedFind_Ours)->Name("HashedMapFind1026/ours:breadth_first");
BENCHMARK(HashedFind_Peer)->Name("HashedMapFind1026/peer:std_lower_bound");

} // namespace
