// The zone-handler table (1,025 slots): 1,024 keys set, found and removed through its own calls,
// beside absl::flat_hash_map doing the same with the same keys and values.
#include "lua/api/anim/lua_trigger_volume_callbacks.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// Each iteration inserts every key, looks each one up, then removes them all, so the next
// iteration starts from an empty table. Both benchmarks share the keys and values and sum the
// found targets, which keeps the lookups from being dropped. The zone table is global and is reset
// first, while the peer's map is local.
constexpr size_t kKeys = 1024;

// The fixed seed gives both benchmarks the same keys in the same order.
const std::vector<uint64_t>& Keys() {
    static const std::vector<uint64_t> keys = [] {
        std::mt19937_64 random(233);
        std::vector<uint64_t> k(kKeys);
        // Packed object ids: the valid bit and a pool slot, as scripts hand them over.
        for (uint64_t& key : k) key = 0x8000000000000000ull | (random() & 0xFFFFFFFFFFull);
        return k;
    }();
    return keys;
}

// Adding 1 keeps the target nonzero, so the sum is 1 + ... + 1024 = 524,800 when the keys are
// distinct.
LuaCallbackTarget Value(size_t i) {
    return LuaCallbackTarget{LuaCallbackTarget::kGameObject, uint64_t(i) + 1};
}

void SetFindRemove_Ours(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    LuaTriggerVolume_Reset();
    for (auto _ : state) {
        for (size_t i = 0; i < kKeys; ++i) benchmark::DoNotOptimize(LuaTriggerVolume_Register(keys[i], Value(i)));
        uint64_t sum = 0;
        for (uint64_t key : keys) sum += LuaTriggerVolume_Find(key).target;
        benchmark::DoNotOptimize(sum);
        // Registering an empty target is how this table removes a key.
        for (uint64_t key : keys) LuaTriggerVolume_Register(key, LuaCallbackTarget{});
    }
    // Three operations per key, 3,072 items an iteration.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kKeys) * 3);
}

void SetFindRemove_Absl(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    absl::flat_hash_map<uint64_t, LuaCallbackTarget> map;
    // Reserving up front keeps growth out of the timed loop.
    map.reserve(kKeys + 1);
    for (auto _ : state) {
        for (size_t i = 0; i < kKeys; ++i) map.insert_or_assign(keys[i], Value(i));
        uint64_t sum = 0;
        for (uint64_t key : keys) {
            auto it = map.find(key);
            sum += it != map.end() ? it->second.target : 0;
        }
        benchmark::DoNotOptimize(sum);
        for (uint64_t key : keys) map.erase(key);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kKeys) * 3);
}

BENCHMARK(SetFindRemove_Ours)->Name("ZoneHandlers1024/ours:fixed_dictionary_1025");
BENCHMARK(SetFindRemove_Absl)->Name("ZoneHandlers1024/peer:absl_flat_hash_map");

} // namespace
