// 100,000 wind leaves registrations into the registry's two ranges (each with its limit, the
// identifier looked up in the package's table, the record and the owner written, the dirty byte
// set), beside std::vector::push_back of the same 32-byte records and owners.
#include "core/text/guid.h"
#include "render/ren/scene/ren_wind.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kLeaves = 100000;
const Guid kIds[4] = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};

void Register_Ours(benchmark::State& state) {
    windLeavesRegistry registry;
    registry.Init(kLeaves - kLeaves / 8, kLeaves / 8, kIds, 4);
    int owners[8] = {};
    for (auto _ : state) {
        registry.ResetCounters();
        for (int32_t i = 0; i < kLeaves; ++i)
            benchmark::DoNotOptimize(registry.RegisterInRange((i & 7) == 0, &owners[i & 7], kIds[i & 3]));
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLeaves);
}
BENCHMARK(Register_Ours)->Name("LeavesRegister100000/ours:two_range_registry");

void Register_Vector(benchmark::State& state) {
    std::vector<windLeavesRecord> records;
    std::vector<const void*> owners;
    records.reserve(kLeaves);
    owners.reserve(kLeaves);
    int objects[8] = {};
    for (auto _ : state) {
        records.clear();
        owners.clear();
        for (int32_t i = 0; i < kLeaves; ++i) {
            windLeavesRecord r{};
            const uint32_t id = static_cast<uint32_t>(i & 3);
            std::memcpy(r.bytes + 12, &id, 4);
            records.push_back(r);
            owners.push_back(&objects[i & 7]);
        }
        benchmark::DoNotOptimize(records.data());
        benchmark::DoNotOptimize(owners.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kLeaves);
}
BENCHMARK(Register_Vector)->Name("LeavesRegister100000/peer:std_vector_push_back");

} // namespace
