// A search of a breadth-first keyed table (EytzingerFindKey) beside std::lower_bound over the same
// keys sorted, and absl::btree_map::find, at 64, 1,024 and 65,536 entries. Each iteration looks up
// 1,024 keys in a shuffled order, half present and half absent, so branch history cannot learn a
// path; the keys are the 64-bit name hashes package tables hold.
#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"

#include <absl/container/btree_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Times one list of 16,384 probes against three lookups over the same name hashes: a breadth-first
// array, a sorted vector and a B-tree. A Fixture holds all three containers and the probes, and
// each benchmark fetches its fixture before the timed loop, so building it is not measured. The
// hit count goes to DoNotOptimize, which keeps the searches from being removed.
constexpr int32_t kProbes = 16384;

struct Fixture {
    std::vector<uint64_t> sorted;
    std::vector<uint64_t> entries; // {payload, key} pairs, breadth-first
    absl::btree_map<uint64_t, uint64_t> btree;
    std::vector<uint64_t> probes;

    explicit Fixture(int32_t count) {
        char name[32];
        for (int32_t i = 0; i < count; ++i) {
            std::snprintf(name, sizeof name, "entry_%d", i);
            sorted.push_back(StringHash64NoCase(name));
        }
        std::sort(sorted.begin(), sorted.end());
        std::vector<int32_t> order(sorted.size());
        BreadthFirst_Layout(count, order.data());
        entries.resize(2 * sorted.size());
        // order[slot] is the sorted index that belongs in that slot, and it doubles as the
        // payload. Slot 3 fills entries[6] with that index and entries[7] with its key.
        for (int32_t slot = 0; slot < count; ++slot) {
            entries[2 * size_t(slot)] = uint64_t(order[slot]);
            entries[2 * size_t(slot) + 1] = sorted[size_t(order[slot])];
        }
        for (size_t i = 0; i < sorted.size(); ++i) btree.emplace(sorted[i], i);
        RanmarState random;
        Ranmar_Init(&random, 1802, 9373);
        for (int32_t i = 0; i < kProbes; ++i) {
            // The remainder keeps the index valid if the scaled draw equals count: 64 % 64 gives
            // 0.
            const auto pick = size_t(Ranmar_RandomScaled(&random, float(count))) % sorted.size();
            // Odd probes are a stored key with some bits flipped, a miss unless the result happens
            // to equal another hash.
            probes.push_back(i % 2 == 0 ? sorted[pick] : sorted[pick] ^ 0x5A5A5A5A00000001ull);
        }
    }
};

const Fixture& FixtureOf(int32_t count) {
    // All three sizes are built on the first call, whichever is asked for.
    static const Fixture small(64), medium(1024), large(65536);
    return count == 64 ? small : count == 1024 ? medium : large;
}

void Eytzinger(benchmark::State& state) {
    const Fixture& f = FixtureOf(int32_t(state.range(0)));
    const auto count = int32_t(f.sorted.size());
    for (auto _ : state) {
        int32_t found = 0;
        for (uint64_t key : f.probes) found += EytzingerFindKey(f.entries.data(), key, count) >= 0;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void LowerBound(benchmark::State& state) {
    const Fixture& f = FixtureOf(int32_t(state.range(0)));
    for (auto _ : state) {
        int32_t found = 0;
        for (uint64_t key : f.probes) {
            const auto it = std::lower_bound(f.sorted.begin(), f.sorted.end(), key);
            // On a miss lower_bound gives a larger key or the end, so the end test must come
            // before the dereference.
            found += it != f.sorted.end() && *it == key;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void BtreeFind(benchmark::State& state) {
    const Fixture& f = FixtureOf(int32_t(state.range(0)));
    for (auto _ : state) {
        int32_t found = 0;
        for (uint64_t key : f.probes) found += f.btree.find(key) != f.btree.end();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

} // namespace

BENCHMARK(Eytzinger)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(LowerBound)->Arg(64)->Arg(1024)->Arg(65536);
BENCHMARK(BtreeFind)->Arg(64)->Arg(1024)->Arg(65536);
