// A bank-table search (BankTable_Find over 32-bit ids in breadth-first order) beside
// std::lower_bound over the same ids sorted (the same search in another layout), at 16 to 4,096
// keys. Each iteration looks up 16,384 ids in a shuffled order, half present and half absent.
// The floor is the breadth-first descent alone over the same 16-byte entries: the compare and
// the step to a child at each level, the lower bound read back from the final index's low bits
// and one equality test (no empty markers, so no answer of a padded table).
#include "core/math/ranmar.h"
#include "framework/containers/breadth_first_keys.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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
        std::sort(sorted.begin(), sorted.end(),
                  [](int32_t a, int32_t b) { return uint32_t(a) < uint32_t(b); });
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

// The descent with nothing else over entries of an unpadded table: the index of key or -1.
int32_t DescentOnly(const BankTableEntry<int32_t>* entries, int32_t count, int32_t key) {
    const auto* keys =
        reinterpret_cast<const unsigned char*>(entries) + offsetof(BankTableEntry<int32_t>, key);
    const auto wanted = uint32_t(key);
    uint64_t i = 0;
    do {
        __builtin_prefetch(keys + (4 * i + 3) * sizeof(BankTableEntry<int32_t>)); // as ours: two levels ahead
        uint32_t stored;
        std::memcpy(&stored, keys + i * sizeof(BankTableEntry<int32_t>), sizeof stored);
        i = 2 * i + 1 + (stored < wanted ? 1 : 0);
    } while (i < uint64_t(count));
    // i + 1 is a one followed by the turns (1 = right). The last left turn is the lower bound:
    // drop the right turns after it, then that turn; a path of right turns only has none.
    const uint64_t path = i + 1;
    const int rights = __builtin_ctzll(~path);
    if ((path >> rights) == 0) return -1;
    const uint64_t at = (path >> (rights + 1)) - 1;
    uint32_t stored;
    std::memcpy(&stored, keys + at * sizeof(BankTableEntry<int32_t>), sizeof stored);
    return stored == wanted ? int32_t(at) : -1;
}

// Every probe answered as a plain walk over the sorted keys answers it (the value of a hit is
// its sorted key); a wrong answer stops the run, since a fast wrong search measures nothing.
void CheckAnswers(const Fixture& f) {
    const auto count = int32_t(f.table.size());
    for (int32_t id : f.probes) {
        const int32_t* plain = nullptr;
        for (const int32_t& k : f.sorted)
            if (k == id) plain = &k;
        const void* ours = BankTable_Find(f.table.data(), count, id);
        const int32_t floor = DescentOnly(f.table.data(), count, id);
        const void* floorValue = floor < 0 ? nullptr : f.table[size_t(floor)].value;
        if (ours != plain || floorValue != plain) {
            std::fprintf(stderr, "bank table of %d: key %d answered wrongly\n", count, id);
            std::abort();
        }
    }
}

const Fixture& FixtureOf(int32_t count) {
    static std::map<int32_t, Fixture> fixtures;
    auto it = fixtures.find(count);
    if (it == fixtures.end()) {
        it = fixtures.emplace(count, Fixture(count)).first;
        CheckAnswers(it->second);
    }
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

void Descent(benchmark::State& state) {
    const Fixture& f = FixtureOf(int32_t(state.range(0)));
    const auto count = int32_t(f.table.size());
    for (auto _ : state) {
        int32_t found = 0;
        for (int32_t id : f.probes) found += DescentOnly(f.table.data(), count, id) >= 0;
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

BENCHMARK(BankTableFind)->Name("BankTableFind/ours:BankTable_Find")->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(LowerBound)->Name("BankTableFind/peer:std_lower_bound")->RangeMultiplier(4)->Range(16, 4096);
BENCHMARK(Descent)->Name("BankTableFind/floor:descent_16_byte_entries")->RangeMultiplier(4)->Range(16, 4096);

} // namespace
