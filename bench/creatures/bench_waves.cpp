// One frame of the wave encounters' update over 16 encounters of 4 waves each (the pools full),
// every wave refilling with its next spawn not due: each wave's state checks and the pacing test,
// no spawn. Beside a floor that runs the same checks over flat arrays of the same counters. The
// update passes over encounters whose waves cannot act yet; the walked row turns that off and
// checks every wave every frame, as the floor does.
#include "gameplay/ai/waves/wave_encounter.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kEncounters = 16;
constexpr int32_t kWaves = 4;

WaveDefinition g_waves[kWaves];
WaveEncounterDefinition g_definition{g_waves, kWaves, 0, {}};
char g_entities[kEncounters];

void RunUpdate(benchmark::State& state, bool earlyOut) {
    for (WaveDefinition& d : g_waves) {
        d = WaveDefinition{};
        d.initialCount = 0;
        d.maxAlive = 4;
        d.total = 8;
        d.batchSize = 2;
        d.busyThreshold = 2;
        d.delayA = d.delayB = 1e9f; // never due
        d.durationA = d.durationB = 1.0f;
    }
    WaveWorld world{};
    world.findDefinition = [](void*, uint64_t) -> const WaveEncounterDefinition* { return &g_definition; };
    WaveEncounter_Init(&world);
    WaveEncounter_SetEarlyOut(earlyOut);
    for (char& entity : g_entities) WaveEncounter::Start(&entity, 1);
    WaveEncounter::UpdateAll(1.0f / 60.0f); // every wave into its first batch
    for (auto _ : state) {
        WaveEncounter::UpdateAll(1.0f / 60.0f);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEncounters * kWaves);
    WaveEncounter_Reset();
    WaveEncounter_SetEarlyOut(true);
}

void Waves_UpdateAll(benchmark::State& state) {
    RunUpdate(state, true);
}
BENCHMARK(Waves_UpdateAll);

void Waves_UpdateAll_Walked(benchmark::State& state) {
    RunUpdate(state, false);
}
BENCHMARK(Waves_UpdateAll_Walked);

// The floor: the same per-wave checks (state, alive below the maximum, spawned against the
// target and total, the pacing test) over flat arrays.
struct FlatWave {
    int32_t state, spawned, alive, target, total, maxAlive;
    float nextSpawn;
};
void Waves_FlatFloor(benchmark::State& state) {
    std::vector<FlatWave> waves(kEncounters * kWaves, FlatWave{2, 2, 2, 2, 8, 4, 1e9f});
    std::vector<float> elapsed(kEncounters, 0.0f);
    const float dt = 1.0f / 60.0f;
    for (auto _ : state) {
        for (int32_t e = 0; e < kEncounters; ++e) {
            elapsed[e] += dt;
            for (int32_t j = 0; j < kWaves; ++j) {
                FlatWave& w = waves[e * kWaves + j];
                if (w.state == 3) continue;
                if (w.state == 2 && w.alive < w.maxAlive && w.spawned < w.total && w.spawned >= w.target) {
                    w.target = w.spawned + 2;
                    w.nextSpawn = elapsed[e] + 1e9f;
                }
                if (w.spawned >= w.total && w.alive == 0) w.state = 3;
                if (elapsed[e] >= w.nextSpawn && w.spawned < w.target) benchmark::DoNotOptimize(w);
            }
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kEncounters * kWaves);
}
BENCHMARK(Waves_FlatFloor);

} // namespace
