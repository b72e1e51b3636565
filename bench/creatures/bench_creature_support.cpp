// Creature support routines: WrapAngle's single-precision floor form against libm's
// remainderf by 2pi, and the breadth-first table look-up over 1,023 keys against
// std::lower_bound over the same keys sorted.
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_support.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Compares two small routines with standard library equivalents over fixed-seed inputs kept in
// function-local statics. Each loop adds its results into a sum that is handed to DoNotOptimize,
// so no call can be dropped as unused. Both sides of a pair walk the same inputs in the same
// order.
constexpr size_t kAngles = 4096;
constexpr uint32_t kKeys = 1023;
constexpr size_t kQueries = 4096;

const std::vector<float>& Angles() {
    static const std::vector<float> angles = [] {
        std::mt19937 random(7);
        // About sixteen turns either way, so most inputs really need wrapping.
        std::uniform_real_distribution<float> any(-100.0f, 100.0f);
        std::vector<float> out(kAngles);
        for (float& a : out) a = any(random);
        return out;
    }();
    return angles;
}

void WrapAngle_Ours(benchmark::State& state) {
    const std::vector<float>& angles = Angles();
    for (auto _ : state) {
        float sum = 0.0f;
        for (float a : angles) sum += WrapAngle(a);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kAngles));
}

void WrapAngle_Remainder(benchmark::State& state) {
    const std::vector<float>& angles = Angles();
    for (auto _ : state) {
        float sum = 0.0f;
        // remainder rounds the quotient to the nearest whole number, so results lie between -pi
        // and pi.
        for (float a : angles) sum += std::remainder(a, kWrapAngleTwoPi);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kAngles));
}

struct Tables {
    std::vector<uint64_t> sorted;
    std::vector<goBreadthFirstEntry> breadthFirst;
    std::vector<uint64_t> queries;

    // The in-order walk of the implicit tree takes the sorted keys in order.
    void Fill(uint32_t node, size_t* next) {
        // Ends the recursion below the last level. 1,023 keys fill ten levels completely, so the
        // root receives sorted[511].
        if (node >= kKeys) return;
        Fill(2 * node + 1, next);
        // Stores the key's sorted position beside it. next is shared by the whole recursion and
        // must advance between the left and right subtrees.
        breadthFirst[node] = {*next, sorted[*next]};
        ++*next;
        Fill(2 * node + 2, next);
    }
};

const Tables& KeyTables() {
    static const Tables tables = [] {
        Tables t;
        std::mt19937_64 random(11);
        while (t.sorted.size() < kKeys) {
            // The shift clears the top bit, so every key also fits a signed 64-bit integer.
            t.sorted.push_back(random() >> 1);
            std::sort(t.sorted.begin(), t.sorted.end());
            // unique removes only neighbouring duplicates, hence the sort first. If any fall out,
            // the loop draws again until 1,023 distinct keys remain.
            t.sorted.erase(std::unique(t.sorted.begin(), t.sorted.end()), t.sorted.end());
        }
        t.breadthFirst.resize(kKeys);
        size_t next = 0;
        t.Fill(0, &next);
        // Queries are drawn from the keys themselves, so only successful look-ups are measured.
        for (size_t i = 0; i < kQueries; ++i) t.queries.push_back(t.sorted[random() % kKeys]);
        return t;
    }();
    return tables;
}

void BreadthFirst_Ours(benchmark::State& state) {
    const Tables& t = KeyTables();
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t key : t.queries) sum += BreadthFirstTable_Find(t.breadthFirst.data(), key, kKeys);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kQueries));
}

void BreadthFirst_LowerBound(benchmark::State& state) {
    const Tables& t = KeyTables();
    for (auto _ : state) {
        int64_t sum = 0;
        for (uint64_t key : t.queries) {
            const auto at = std::lower_bound(t.sorted.begin(), t.sorted.end(), key);
            // lower_bound gives the first key not below the query, so equality must still be
            // checked; a miss would add -1.
            sum += at != t.sorted.end() && *at == key ? at - t.sorted.begin() : -1;
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kQueries));
}

} // namespace

BENCHMARK(WrapAngle_Ours)->Name("WrapAngle4096/ours:floor-form");
BENCHMARK(WrapAngle_Remainder)->Name("WrapAngle4096/peer:libm-remainderf");
BENCHMARK(BreadthFirst_Ours)->Name("BreadthFirstFind1023/ours:breadth-first");
BENCHMARK(BreadthFirst_LowerBound)->Name("BreadthFirstFind1023/peer:std-lower_bound");
