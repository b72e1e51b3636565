// "SortUp" of 128 int keys with two dependent arrays, called as a level script calls it (through
// the game module's native call, the arrays as vouched addresses), beside std::sort of (key,
// index) pairs that then permutes the same three arrays. The floor is that permutation alone,
// by an order known before the run. Each row starts from the same unsorted arrays.
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"
#include "script/natives/level_native_bodies.h"
#include "script/natives/level_natives.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

namespace {

constexpr int32_t kCount = 128;

struct Arrays {
    uint64_t keys[kCount];
    uint64_t a[kCount];
    uint64_t b[kCount];
};

Arrays Unsorted() {
    Arrays x{};
    std::mt19937 random(7);
    for (int32_t i = 0; i < kCount; ++i) {
        x.keys[i] = static_cast<uint32_t>(static_cast<int32_t>(random() % 2000) - 1000);
        x.a[i] = static_cast<uint64_t>(i);
        x.b[i] = static_cast<uint64_t>(i) * 3;
    }
    return x;
}

void Check(benchmark::State& state, const Arrays& x) {
    for (int32_t i = 1; i < kCount; ++i)
        if (static_cast<int32_t>(x.keys[i - 1]) > static_cast<int32_t>(x.keys[i]))
            state.SkipWithError("unsorted");
}

void BM_NativeSortUp(benchmark::State& state) {
    LevelNatives_Install();
    const Arrays start = Unsorted();
    Arrays x = start;
    const uint32_t hash = StringHash32NoCase("SortUp");
    for (auto _ : state) {
        std::memcpy(&x, &start, sizeof x);
        sliInterpreter interp{};
        interp.stack[0] = {static_cast<uint32_t>(kCount), kSliInt};
        interp.stack[1] = {reinterpret_cast<uintptr_t>(x.keys), kSliIntAddress, kCount};
        interp.stack[2] = {reinterpret_cast<uintptr_t>(x.a), kSliIntAddress, kCount};
        interp.stack[3] = {reinterpret_cast<uintptr_t>(x.b), kSliIntAddress, kCount};
        interp.stack[4] = {4, kSliInt};
        interp.top = 5;
        uint64_t result = 0;
        benchmark::DoNotOptimize(GameModule_Instance().CallFunction(&interp, hash, &result));
        benchmark::ClobberMemory();
    }
    Check(state, x);
}
BENCHMARK(BM_NativeSortUp);

void BM_StdSortIndexPairs(benchmark::State& state) {
    const Arrays start = Unsorted();
    Arrays x = start;
    for (auto _ : state) {
        std::memcpy(&x, &start, sizeof x);
        std::pair<int32_t, int32_t> pairs[kCount];
        for (int32_t i = 0; i < kCount; ++i) pairs[i] = {static_cast<int32_t>(x.keys[i]), i};
        std::sort(pairs, pairs + kCount, [](const auto& l, const auto& r) { return l.first < r.first; });
        uint64_t moved[kCount];
        for (uint64_t* cells : {x.keys, x.a, x.b}) {
            for (int32_t i = 0; i < kCount; ++i) moved[i] = cells[pairs[i].second];
            std::memcpy(cells, moved, sizeof moved);
        }
        benchmark::ClobberMemory();
    }
    Check(state, x);
}
BENCHMARK(BM_StdSortIndexPairs);

// The floor: the same three permutations by the order the sort would find.
void BM_FloorPermuteOnly(benchmark::State& state) {
    const Arrays start = Unsorted();
    int32_t order[kCount];
    std::iota(order, order + kCount, 0);
    std::sort(order, order + kCount, [&](int32_t l, int32_t r) {
        return static_cast<int32_t>(start.keys[l]) < static_cast<int32_t>(start.keys[r]);
    });
    Arrays x = start;
    for (auto _ : state) {
        std::memcpy(&x, &start, sizeof x);
        uint64_t moved[kCount];
        for (uint64_t* cells : {x.keys, x.a, x.b}) {
            for (int32_t i = 0; i < kCount; ++i) moved[i] = cells[order[i]];
            std::memcpy(cells, moved, sizeof moved);
        }
        benchmark::ClobberMemory();
    }
    Check(state, x);
}
BENCHMARK(BM_FloorPermuteOnly);

} // namespace
