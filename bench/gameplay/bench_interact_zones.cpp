// The interaction selection over 1,024 registered zones, a tenth of them near the player: the
// zone system's way (the cull circles pick the candidates, which are then scored and selected)
// beside the same scoring and selection of every zone (brute force, no cull), and the floor:
// the required scoring and selection of the near zones alone. All use the zone code.
#include "bench/gameplay/interact_zone_world.h"
#include "script/entity/interact_zone.h"

#include <benchmark/benchmark.h>

namespace {

using interact_bench::World;
constexpr int32_t kZones = kInteractZoneCapacity;

World& Setup() {
    return interact_bench::Setup(kZones);
}

void Selection_Culled(benchmark::State& state) {
    World& w = Setup();
    InteractZone* candidates[kZones];
    for (auto _ : state) {
        const int32_t n =
            InteractZones_CollectCandidates(w.player.position[0], w.player.position[2], candidates, kZones);
        benchmark::DoNotOptimize(InteractZones_SelectBest(candidates, n));
    }
    state.counters["candidates"] = double(
        InteractZones_CollectCandidates(w.player.position[0], w.player.position[2], candidates, kZones));
}

void Selection_BruteForce(benchmark::State& state) {
    World& w = Setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(InteractZones_SelectBest(w.all.data(), int32_t(w.all.size())));
}

void Selection_NearOnly(benchmark::State& state) {
    World& w = Setup();
    for (auto _ : state)
        benchmark::DoNotOptimize(InteractZones_SelectBest(w.near.data(), int32_t(w.near.size())));
}

BENCHMARK(Selection_Culled)->Name("InteractSelection1024/ours:cull_entries");
BENCHMARK(Selection_BruteForce)->Name("InteractSelection1024/peer:brute_force_same_code");
BENCHMARK(Selection_NearOnly)->Name("InteractSelection1024/floor:score_near_zones");

} // namespace
