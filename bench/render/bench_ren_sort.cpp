// The draw list's sort: 65,536 40-byte entries with frame-like keys (a view's sequence in the top
// bits, begin and end keys, packets keyed by depth and state hash, runs of equal callback keys),
// sorted by our merge sort with half a list of scratch, beside std::stable_sort and Boost's
// flat_stable_sort on the same entries. The static mesh items' batch-key sort beside std::sort
// on the same 30,000 item pointers, with the packets a view gets from them.
#include "render/ren/draw/ren_draw_list.h"
#include "render/ren/draw/ren_static_draws.h"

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

namespace {

// Static mesh items for batching: 30,000 items handed over in sets of 30, each set's items
// drawn from a few of 400 batch keys, as the static-mesh jobs produce them.
constexpr uint32_t kBatchItems = 30000;

std::vector<renDrawItem>& BatchItems() {
    static std::vector<renDrawItem> items = [] {
        std::vector<renDrawItem> out(kBatchItems);
        std::mt19937_64 random(124);
        for (uint32_t i = 0; i < kBatchItems; i += 30) {
            uint64_t keys[4];
            for (uint64_t& k : keys) k = 1 + random() % 400 * 0x9E3779B97F4A7C15ull;
            for (uint32_t j = i; j < i + 30 && j < kBatchItems; ++j) out[j].batchKey = keys[random() % 4];
        }
        return out;
    }();
    return items;
}

std::vector<renDrawItem*> BatchPointers() {
    std::vector<renDrawItem*> out;
    for (renDrawItem& item : BatchItems()) out.push_back(&item);
    return out;
}

void BatchKeySort_Ours(benchmark::State& state) {
    const std::vector<renDrawItem*> original = BatchPointers();
    std::vector<renDrawItem*> work;
    uint64_t runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        work = original;
        state.ResumeTiming();
        renSortByBatchKey(work.data(), kBatchItems);
        benchmark::DoNotOptimize(work.data());
    }
    // The packets one view accepting every item gets: one per run of equal keys.
    for (uint32_t i = 0; i < kBatchItems; ++i) runs += i == 0 || work[i]->batchKey != work[i - 1]->batchKey;
    state.counters["packets_per_view"] = static_cast<double>(runs);
    state.counters["items"] = kBatchItems;
    state.SetItemsProcessed(state.iterations() * kBatchItems);
}
BENCHMARK(BatchKeySort_Ours)->Name("BatchKeySort30000/ours:renSortByBatchKey")->Unit(benchmark::kMicrosecond);

void BatchKeySort_Std(benchmark::State& state) {
    const std::vector<renDrawItem*> original = BatchPointers();
    std::vector<renDrawItem*> work;
    for (auto _ : state) {
        state.PauseTiming();
        work = original;
        state.ResumeTiming();
        std::sort(work.begin(), work.end(),
                  [](const renDrawItem* a, const renDrawItem* b) { return a->batchKey < b->batchKey; });
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * kBatchItems);
}
BENCHMARK(BatchKeySort_Std)->Name("BatchKeySort30000/peer:std_sort")->Unit(benchmark::kMicrosecond);

} // namespace
