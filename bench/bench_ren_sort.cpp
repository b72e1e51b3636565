// The draw list's sort: 65,536 40-byte entries with frame-like keys (a view's sequence in the top
// bits, begin and end keys, packets keyed by depth and state hash, runs of equal callback keys),
// sorted by our merge sort with half a list of scratch, beside std::stable_sort and Boost's
// flat_stable_sort on the same entries.
#include "render/ren/ren_draw_list.h"

#include <benchmark/benchmark.h>
#include <boost/sort/flat_stable_sort/flat_stable_sort.hpp>

#include <algorithm>
#include <random>
#include <vector>

namespace {

using Entry = tb::DrawList::Entry;
static_assert(sizeof(Entry) == 40);

constexpr uint32_t kEntries = 65536;

// Entries arrive per producer, so the list is a mix of sorted runs, not random keys.
const std::vector<Entry>& FrameEntries() {
    static const std::vector<Entry> entries = [] {
        std::vector<Entry> out;
        out.reserve(kEntries);
        std::mt19937_64 random(62);
        constexpr uint32_t kViews = 48;
        for (uint32_t v = 0; v < kViews; ++v) {
            out.push_back(Entry{renViewBeginKey(v), 0, nullptr, 0, nullptr});
            out.push_back(Entry{renViewEndKey(v), 1, nullptr, 0, nullptr});
        }
        while (out.size() < kEntries) {
            const uint64_t view = random() % kViews;
            const uint64_t base = (view << kRenKeyViewShift) + kRenKeyInView;
            if (random() % 8 == 0) {
                // A run of equal callback keys.
                const uint32_t run = 1 + static_cast<uint32_t>(random() % 6);
                for (uint32_t i = 0; i < run && out.size() < kEntries; ++i)
                    out.push_back(Entry{base + 1, 3, nullptr, i, nullptr});
            } else {
                const uint64_t depth = random() & 0xFFFFFu;
                const uint64_t hash = random() & 0xFFFFFFFFu;
                out.push_back(Entry{base + (depth << 32) + hash, 2, nullptr, out.size(), nullptr});
            }
        }
        return out;
    }();
    return entries;
}

bool KeyLess(const Entry& a, const Entry& b) {
    return a.key < b.key;
}

void DrawListSort_Ours(benchmark::State& state) {
    std::vector<Entry> work(kEntries);
    std::vector<Entry> scratch(kEntries - kEntries / 2);
    for (auto _ : state) {
        state.PauseTiming();
        work = FrameEntries();
        state.ResumeTiming();
        renSortDrawEntries(work.data(), kEntries, scratch.data(), static_cast<uint32_t>(scratch.size()));
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(DrawListSort_Ours)->Name("DrawListSort65536/ours:merge_half_buffer")->Unit(benchmark::kMicrosecond);

void DrawListSort_Std(benchmark::State& state) {
    std::vector<Entry> work(kEntries);
    for (auto _ : state) {
        state.PauseTiming();
        work = FrameEntries();
        state.ResumeTiming();
        std::stable_sort(work.begin(), work.end(), KeyLess);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(DrawListSort_Std)->Name("DrawListSort65536/peer:std_stable_sort")->Unit(benchmark::kMicrosecond);

void DrawListSort_Boost(benchmark::State& state) {
    std::vector<Entry> work(kEntries);
    for (auto _ : state) {
        state.PauseTiming();
        work = FrameEntries();
        state.ResumeTiming();
        boost::sort::flat_stable_sort(work.begin(), work.end(), KeyLess);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(DrawListSort_Boost)
    ->Name("DrawListSort65536/peer:boost_flat_stable_sort")
    ->Unit(benchmark::kMicrosecond);

} // namespace
