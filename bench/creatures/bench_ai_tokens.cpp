// The token table's store, find and remove by id at 100 of its 129 slots used: one new id
// stored, a stored id found and the new id removed per step, so the table stays at 100. Beside
// absl::flat_hash_map holding the same 64-byte records under the same ids.
#include "gameplay/ai/ai_tokens.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr uint32_t kStored = 100;

// Ids spread like script-made ones: a counter, so some share home slots mod 129.
std::vector<uint32_t> StoredIds() {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < kStored; ++i) ids.push_back(1 + i * 7);
    return ids;
}
std::vector<uint32_t> FreshIds() {
    std::vector<uint32_t> ids;
    for (uint32_t i = 0; i < 64; ++i) ids.push_back(100000 + i * 13);
    return ids;
}
TokenRecord Record(uint32_t id) {
    TokenRecord record;
    record.id = id;
    record.holder = (uint64_t(id) << 1) | 1;
    return record;
}

void TokenMix_Ours(benchmark::State& state) {
    TokenTable::Create();
    const std::vector<uint32_t> stored = StoredIds(), fresh = FreshIds();
    for (uint32_t id : stored) TokenTable::Store(Record(id));
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t id = fresh[i % fresh.size()];
        TokenTable::Store(Record(id));
        benchmark::DoNotOptimize(TokenTable::Find(stored[i % stored.size()]));
        benchmark::DoNotOptimize(TokenTable::Remove(id));
        ++i;
    }
    if (TokenTable::Count() != kStored) state.SkipWithError("the table did not stay at 100");
    TokenTable::Clear();
}
BENCHMARK(TokenMix_Ours)->Name("TokenMix/ours:TokenTable");

void TokenMix_Absl(benchmark::State& state) {
    absl::flat_hash_map<uint32_t, TokenRecord> peer;
    peer.reserve(kTokenTableUsableCapacity);
    const std::vector<uint32_t> stored = StoredIds(), fresh = FreshIds();
    for (uint32_t id : stored) peer[id] = Record(id);
    size_t i = 0;
    for (auto _ : state) {
        const uint32_t id = fresh[i % fresh.size()];
        peer[id] = Record(id);
        auto it = peer.find(stored[i % stored.size()]);
        benchmark::DoNotOptimize(it == peer.end() ? nullptr : &it->second);
        benchmark::DoNotOptimize(peer.erase(id));
        ++i;
    }
    if (peer.size() != kStored) state.SkipWithError("the map did not stay at 100");
}
BENCHMARK(TokenMix_Absl)->Name("TokenMix/peer:absl_flat_hash_map");

} // namespace
