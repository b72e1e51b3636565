// The frame's interact-zone choice over 512 registered zones, a tenth of them near the player:
// validation, the range slice, the candidates, their scoring, prompts and the companion button.
// Informative: it runs beside the character-effect compose (bench_character_fx) with no peer.
#include "bench/gameplay/interact_zone_world.h"
#include "script/entity/interact_zone_select.h"

#include <benchmark/benchmark.h>

namespace {

void BM_InteractSelectForPlayer(benchmark::State& state) {
    interact_bench::World& w = interact_bench::Setup(512);
    for (auto _ : state) {
        InteractZone_SelectForPlayer();
        benchmark::ClobberMemory();
    }
    state.counters["near"] = double(w.near.size());
}
BENCHMARK(BM_InteractSelectForPlayer)->Name("InteractSelectForPlayer512/informative");

} // namespace
