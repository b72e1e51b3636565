// The cubemap-region visibility selection over 1,000 candidates, beside two floors of our own: one
// pass copying every candidate's record, and one plain pass that reads the same masks from an
// array and copies only the records it keeps (what any selection of the first twelve visible
// records must do at the least). Only every 80th candidate is visible,
// so the walk reaches the end of the list before it has twelve. Ours calls an out-of-line mask
// read per candidate, as the job calls the slot table's.
#include "render/ren/reflections/ren_reflection.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int32_t kCandidates = 1000;
constexpr int32_t kEvery = 80;

uint32_t g_masks[kCandidates];

// Out of line, as the slot table's mask reads are from the job.
[[gnu::noinline]] uint32_t MaskOf(int16_t slot, uint8_t) {
    return g_masks[slot];
}

struct Fixture {
    std::vector<renCubemapRecord> records = std::vector<renCubemapRecord>(kCandidates + 1);
    std::vector<renCubemapCandidate> candidates = std::vector<renCubemapCandidate>(kCandidates);
    Fixture() {
        for (int32_t i = 0; i < kCandidates; ++i) {
            std::memset(records[i].bytes, i & 0xFF, sizeof records[i].bytes);
            candidates[i] = {static_cast<int16_t>(i), static_cast<uint8_t>(i & 1), 0};
            g_masks[i] = i % kEvery == kEvery - 1 ? 1u : 0u;
        }
    }
};

void SelectVisible(benchmark::State& state) {
    Fixture f;
    static renCubemapVisibleList list;
    for (auto _ : state) {
        renSelectVisibleCubemapRegionsWith(f.records.data(), f.candidates.data(), kCandidates, MaskOf, &list);
        benchmark::DoNotOptimize(list.count);
        benchmark::ClobberMemory();
    }
}

void CopyKept(benchmark::State& state) {
    Fixture f;
    static renCubemapRecord out[kRenMaxVisibleCubemaps + 1];
    for (auto _ : state) {
        int32_t kept = 0;
        for (int32_t j = 0; j < kCandidates && kept < kRenMaxVisibleCubemaps; ++j)
            if ((g_masks[j] & 1u) != 0) std::memcpy(&out[kept++], &f.records[j], sizeof out[0]);
        std::memcpy(&out[kept], &f.records[kCandidates], sizeof out[0]);
        benchmark::DoNotOptimize(kept);
        benchmark::ClobberMemory();
    }
}

// One pass copying every candidate's record: the floor the selection is held to (at most 4 of it).
void CopyAll(benchmark::State& state) {
    Fixture f;
    std::vector<renCubemapRecord> out(kCandidates + 1);
    for (auto _ : state) {
        std::memcpy(out.data(), f.records.data(), sizeof(renCubemapRecord) * (kCandidates + 1));
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

} // namespace

BENCHMARK(SelectVisible)->Name("CubemapRegionVisibility1000/ours:select_visible");
BENCHMARK(CopyKept)->Name("CubemapRegionVisibility1000/floor:mask_array_and_copy");
BENCHMARK(CopyAll)->Name("CubemapRegionVisibility1000/floor:copy_all_records");
