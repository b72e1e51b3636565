// The zone-handler table (1,025 slots): 1,024 keys set, found and removed through its own calls,
// beside absl::flat_hash_map doing the same with the same keys and values. At 1,024 keys the
// table is all but full, and linear probing in 1,025 slots walks long runs whatever the code:
// the floor is that probing written bare (home = key mod 1,025, backward-shift removal).
#include "lua/api/anim/lua_trigger_volume_callbacks.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

namespace {

// One fewer than the 1,025 slots, so one slot stays empty even when all keys are set. The bare
// table's probing relies on that.
constexpr size_t kKeys = 1024;

// Built once from a fixed seed, so the three benchmarks work on the same keys in the same order.
// The top bit is set in each, so no key is zero, the value that marks an empty slot in the bare
// table.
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

LuaCallbackTarget Value(size_t i) {
    // Targets start at 1, so a found value can't be mistaken for the 0 that stands for a missing
    // key in the sums.
    return LuaCallbackTarget{LuaCallbackTarget::kGameObject, uint64_t(i) + 1};
}

void SetFindRemove_Ours(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    // The table outlives this function, so it is emptied before the first pass.
    LuaTriggerVolume_Reset();
    for (auto _ : state) {
        for (size_t i = 0; i < kKeys; ++i) benchmark::DoNotOptimize(LuaTriggerVolume_Register(keys[i], Value(i)));
        uint64_t sum = 0;
        for (uint64_t key : keys) sum += LuaTriggerVolume_Find(key).target;
        benchmark::DoNotOptimize(sum);
        // Registering an empty target is how a key is removed, so each pass ends with the keys
        // gone and the next sets them afresh.
        for (uint64_t key : keys) LuaTriggerVolume_Register(key, LuaCallbackTarget{});
    }
    // Each key counts three times, once each for set, find and remove: 3,072 items a pass.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kKeys) * 3);
}

void SetFindRemove_Absl(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    absl::flat_hash_map<uint64_t, LuaCallbackTarget> map;
    // Room is made before timing starts, so the map need not grow inside the loop.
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

struct BareLinearTable {
    static constexpr uint64_t kSlots = 1025;
    uint64_t keys[kSlots] = {};
    LuaCallbackTarget values[kSlots] = {};
    static uint64_t Next(uint64_t i) { return i + 1 == kSlots ? 0 : i + 1; }
    // Gives the key's slot or, if it is absent, the first empty slot on its path, which is where
    // Set puts it. An absent key ends the walk only at an empty slot, so the table must never be
    // full.
    uint64_t Probe(uint64_t key) const {
        uint64_t i = key % kSlots;
        while (keys[i] != 0 && keys[i] != key) i = Next(i);
        return i;
    }
    void Set(uint64_t key, const LuaCallbackTarget& value) {
        const uint64_t i = Probe(key);
        keys[i] = key;
        values[i] = value;
    }
    uint64_t Find(uint64_t key) const {
        const uint64_t i = Probe(key);
        return keys[i] == key ? values[i].target : 0;
    }
    void Remove(uint64_t key) {
        // Removal leaves no marker behind. Later entries of the run are moved back into the hole,
        // so that a probe never stops at a gap before reaching its key.
        uint64_t hole = Probe(key);
        if (keys[hole] != key) return;
        for (uint64_t i = Next(hole); keys[i] != 0; i = Next(i)) {
            const uint64_t home = keys[i] % kSlots;
            // An entry stays if its home lies after the hole and up to its own slot, counted
            // around the end. With the hole at 5 and an entry at 7, home 6 stays and home 5 moves.
            // With the hole at 1023 and an entry at 1, home 0 stays and home 1020 moves.
            const bool stays = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
            if (stays) continue;
            keys[hole] = keys[i];
            values[hole] = values[i];
            hole = i;
        }
        // Clearing the key is enough, since values are read only where the key matches.
        keys[hole] = 0;
    }
};

void SetFindRemove_Floor(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys();
    // Static, so it starts zeroed and keeps its contents between calls. Each pass removes all it
    // set, which leaves it empty for the next.
    static BareLinearTable table;
    for (auto _ : state) {
        for (size_t i = 0; i < kKeys; ++i) table.Set(keys[i], Value(i));
        uint64_t sum = 0;
        for (uint64_t key : keys) sum += table.Find(key);
        benchmark::DoNotOptimize(sum);
        for (uint64_t key : keys) table.Remove(key);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kKeys) * 3);
}

BENCHMARK(SetFindRemove_Ours)->Name("ZoneHandlers1024/ours:fixed_dictionary_1025");
BENCHMARK(SetFindRemove_Absl)->Name("ZoneHandlers1024/peer:absl_flat_hash_map");
BENCHMARK(SetFindRemove_Floor)->Name("ZoneHandlers1024/floor:linear_probe_1025");

} // namespace
