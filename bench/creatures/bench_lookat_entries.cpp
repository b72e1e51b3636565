// The look-at entry table's find-or-insert, find and erase (backward shift) by creature id at
// 64 of its 92 slots used (70 %): per step a new creature's entry is made, a present one found
// and the new one erased, so the table stays at 64. Beside absl::flat_hash_map holding the same
// 128-byte entries under the same ids (try_emplace, find, erase).
#include "gameplay/ai/lookat/lookat_system.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kStored = 64;

// GameObjectIds of one pool's spawn array: slots in bits 18 on, bit 0 set.
uint64_t Id(uint32_t slot) {
    return (uint64_t(slot) << 18) | (uint64_t(1) << 17) | 1;
}
std::vector<uint64_t> StoredIds() {
    std::vector<uint64_t> ids;
    for (uint32_t i = 0; i < kStored; ++i) ids.push_back(Id(1 + i * 3));
    return ids;
}
std::vector<uint64_t> FreshIds() {
    std::vector<uint64_t> ids;
    for (uint32_t i = 0; i < 64; ++i) ids.push_back(Id(5000 + i * 7));
    return ids;
}

void LookAtEntries_Ours(benchmark::State& state) {
    static ai::LookAtSystem s;
    ai::LookAt_Construct(&s);
    const std::vector<uint64_t> stored = StoredIds(), fresh = FreshIds();
    for (uint64_t id : stored) ai::LookAt_EnsureEntry(&s, id);
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t id = fresh[i % fresh.size()];
        benchmark::DoNotOptimize(ai::LookAt_EnsureEntry(&s, id));
        benchmark::DoNotOptimize(s.entries.Find(stored[i % stored.size()]));
        ai::LookAt_RemoveEntry(&s, id);
        ++i;
    }
    if (s.entries.Count() != kStored) state.SkipWithError("the table did not stay at 64");
}
BENCHMARK(LookAtEntries_Ours)->Name("LookAtEntries/ours:LookAtEntryTable");

void LookAtEntries_Absl(benchmark::State& state) {
    absl::flat_hash_map<uint64_t, ai::LookAtEntry> peer;
    peer.reserve(ai::kLookAtEntrySlots);
    const std::vector<uint64_t> stored = StoredIds(), fresh = FreshIds();
    auto make = [&peer](uint64_t id) {
        auto [it, added] = peer.try_emplace(id);
        if (added) {
            std::memset(&it->second, 0, sizeof it->second);
            it->second.overrideHead = ai::kLookAtNoNode;
        }
        return &it->second;
    };
    for (uint64_t id : stored) make(id);
    size_t i = 0;
    for (auto _ : state) {
        const uint64_t id = fresh[i % fresh.size()];
        benchmark::DoNotOptimize(make(id));
        auto it = peer.find(stored[i % stored.size()]);
        benchmark::DoNotOptimize(it == peer.end() ? nullptr : &it->second);
        benchmark::DoNotOptimize(peer.erase(id));
        ++i;
    }
    if (peer.size() != kStored) state.SkipWithError("the map did not stay at 64");
}
BENCHMARK(LookAtEntries_Absl)->Name("LookAtEntries/peer:absl_flat_hash_map");

} // namespace
