// The creature-spawn fiber's resume and yield: 10,000 switches through CreatureSpawn_Step and
// CreatureSpawn_YieldIfDue (the heap stacks swapped, the slice clock read) beside a raw
// boost::context::fiber resumed as often.
#include "save/async_spawn.h"
#include "shim/win32/performance_counter.h"

#include <benchmark/benchmark.h>
#include <boost/context/fiber.hpp>

namespace {

constexpr int kSwitches = 10000;
bool g_stop = false;

AsyncSpawnHooks YieldingSpawn() {
    AsyncSpawnHooks h{};
    h.templateKind = [](wadContext*, uint64_t) { return 1; };
    h.acquireObject = [](AsyncSpawnRecord*, uint64_t) { return reinterpret_cast<goGameObject*>(0x1000); };
    h.attachController = [](AsyncSpawnRecord*, uint64_t) { return reinterpret_cast<goSoldier*>(0x2000); };
    // The object is a stand-in, so nothing parks it: hiding a creature's clients at a yield is
    // the spawn's own work, not the switch measured here.
    h.park = [](goGameObject*) {};
    h.unpark = [](goGameObject*) {};
    // The creature's start-up yields at every yield point until told to stop.
    h.createLuaVM = [](goGameObject*) {
        while (!g_stop) CreatureSpawn_YieldIfDue(true);
    };
    return h;
}

void BM_SpawnFiber_Ours(benchmark::State& state) {
    const AsyncSpawnHooks hooks = YieldingSpawn();
    AsyncSpawn_InstallHooks(&hooks);
    AsyncSpawn_Reset();
    g_stop = false;
    AsyncSpawnRecord record = AsyncSpawnRecord_Default();
    CreatureSpawn_Step(&record); // prepares and makes the fiber; yields at once
    for (auto _ : state)
        for (int i = 0; i < kSwitches; ++i) benchmark::DoNotOptimize(CreatureSpawn_Step(&record));
    g_stop = true;
    while (!CreatureSpawn_Step(&record)) {
    }
    AsyncSpawn_InstallHooks(nullptr);
    state.SetItemsProcessed(state.iterations() * kSwitches);
}
BENCHMARK(BM_SpawnFiber_Ours)->Name("SpawnFiberSwitch10000/ours:spawn_step");

void BM_SpawnFiber_Boost(benchmark::State& state) {
    namespace ctx = boost::context;
    ctx::fiber other{[](ctx::fiber&& back) {
        for (;;) back = std::move(back).resume();
        return std::move(back);
    }};
    for (auto _ : state)
        for (int i = 0; i < kSwitches; ++i) other = std::move(other).resume();
    state.SetItemsProcessed(state.iterations() * kSwitches);
}
BENCHMARK(BM_SpawnFiber_Boost)->Name("SpawnFiberSwitch10000/peer:boost_context_fiber");

// The least a spawn switch can cost: the raw ping-pong plus the two counter reads every round
// trip must make (the slice start on resume, the elapsed slice at the yield).
void BM_SpawnFiber_ClockFloor(benchmark::State& state) {
    namespace ctx = boost::context;
    static int64_t sliceStart = 0;
    static int64_t total = 0;
    ctx::fiber other{[](ctx::fiber&& back) {
        for (;;) {
            int64_t now = 0;
            win32::QueryPerformanceCounter(&now);
            total += now - sliceStart;
            back = std::move(back).resume();
        }
        return std::move(back);
    }};
    for (auto _ : state)
        for (int i = 0; i < kSwitches; ++i) {
            win32::QueryPerformanceCounter(&sliceStart);
            other = std::move(other).resume();
        }
    benchmark::DoNotOptimize(total);
    state.SetItemsProcessed(state.iterations() * kSwitches);
}
BENCHMARK(BM_SpawnFiber_ClockFloor)->Name("SpawnFiberSwitch10000/floor:boost_fiber_two_counter_reads");

} // namespace
