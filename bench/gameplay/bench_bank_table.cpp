// A bank-table search (BankTable_Find over 32-bit ids in breadth-first order) beside
// std::lower_bound over the same ids sorted (the same search in another layout), at 16 to 4,096
// keys. Each iteration looks up 16,384 ids in a shuffled order, half present and half absent.
#include "core/math/ranmar.h"
#include "framework/containers/breadth_first_keys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

constexpr int32_t kProbes = 16384;

struct Fixture {
    std::vector<int32_t> sorted; // unsigned order, as the tables are laid out
    std::vector<BankTableEntry<int32_t>> table;
    std::vector<int32_t> probes;

    explicit Fixture(int32_t count) {
        RanmarState random;
        Ranmar_Init(&random, 1802, 9373);
        // Even ids only, so an odd probe is a miss between two stored ids.
        while (int32_t(sorted.size()) < count) {
            const auto id = int32_t(uint32_t(Ranmar_RandomScaled(&random, 1.0e9f)) & ~1u);
            if (std::find(sorted.begin(), sorted.end(), id) == sorted.end()) sorted.push_back(id);
        }
        std::sort(sorted.begin(), sorted.end(), [](int32_t a, int32_t b) { return uint32_t(a) < uint32_t(b); });
        std::vector<int32_t> order(sorted.size());
        BreadthFirst_Layout(count, order.data());
        for (int32_t slot = 0; slot < count; ++slot)
            table.push_back({&sorted[size_t(order[slot])], sorted[size_t(order[slot])]});
        for (int32_t i = 0; i < kProbes; ++i) {
            const auto pick = size_t(Ranmar_RandomScaled(&random, float(count))) % sorted.size();
            probes.push_back(i % 2 == 0 ? sorted[pick] : sorted[pick] | 1);
        }
    }
};

const Fixture& FixtureOf(int32_t count) {
    static std::map<int32_t, Fixture> fixtures;
    auto it = fixtures.find(count);
    if (it == fixtures.end()) it = fixtures.emplace(count, Fixture(count)).first;
    return it->second;
}

void BankTableFind(benchmark::State& state) {
    const Fixture& f = FixtureOf(int32_t(state.range(0)));
    const auto count = int32_t(f.table.size());
    for (auto _ : state) {
        int32_t found = 0;
        for (int32_t id : f.probes) found += BankTable_Find(f.table.data(), count, id) != nullptr;
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

void LowerBound(benchmark::State& state) {
    const Fixture& f = FixtureOf(int32_t(state.range(0)));
    for (auto _ : state) {
        int32_t found = 0;
        for (int32_t id : f.probes) {
            const auto it = std::lower_bound(f.sorted.begin(), f.sorted.end(), id,
                                             [](int32_t a, int32_t b) { return uint32_t(a) < uint32_t(b); });
            found += it != f.sorted.end() && *it == id;
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kProbes);
}

BENCHMARK(BankTableFind)->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(LowerBound)->RangeMultiplier(4)->Range(16, 4096);

} // namespace

BENCHMARK_MAIN();
