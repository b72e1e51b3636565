// Texture-pack index lookups: 100,000 resource keys in the 131,072-slot index (as the packs'
// TOCs fill it at start-up), found in a shuffled order, hits and misses, beside
// absl::flat_hash_map over the same keys.
#include "render/textures/tex_pack_toc.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

// One data set, built on first use and never freed, serves both lookup benchmarks. It holds the
// entries, the index and the peer map filled from them, and two key lists, and the benchmark
// argument picks the list that is looked up.
constexpr int kKeys = 100000;

// The state steps by an odd constant and the mixing is reversible, so one state gives no repeat
// within 2^64 calls. Hit keys and miss keys come from the same state and therefore cannot share a
// value.
uint64_t SplitMix(uint64_t* state) {
    uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

struct Data {
    std::vector<TexPackEntry> entries;
    std::vector<uint64_t> hits;
    std::vector<uint64_t> misses;
    TexPackIndex index;
    absl::flat_hash_map<uint64_t, const TexPackEntry*> peer;
};

Data& Loaded() {
    static Data* data = [] {
        auto* d = new Data;
        uint64_t state = 80;
        // Sized in full before addresses are taken: the peer map stores pointers into entries, and
        // later growth would leave them dangling.
        d->entries.resize(kKeys);
        for (int i = 0; i < kKeys; ++i) d->entries[i] = {uint64_t(i), SplitMix(&state), 0};
        for (int i = 0; i < kKeys; ++i) d->misses.push_back(SplitMix(&state));
        d->index.Create(kTexPackIndexCapacity);
        for (const TexPackEntry& e : d->entries) {
            d->index.Insert(&e);
            d->peer.emplace(e.key, &e);
            d->hits.push_back(e.key);
        }
        // A fixed shuffle, the same in each run. For i = 99,999 the partner is 99,999 * 7,919 %
        // 100,000 = 92,081; the modulus i + 1 keeps it at or below i.
        for (std::vector<uint64_t>* keys : {&d->hits, &d->misses})
            for (size_t i = keys->size() - 1; i > 0; --i) std::swap((*keys)[i], (*keys)[(i * 7919) % (i + 1)]);
        return d;
    }();
    return *data;
}

const std::vector<uint64_t>& Keys(benchmark::State& state) {
    return state.range(0) != 0 ? Loaded().hits : Loaded().misses;
}

void IndexFind_Ours(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys(state);
    const TexPackIndex& index = Loaded().index;
    for (auto _ : state)
        for (uint64_t key : keys) benchmark::DoNotOptimize(index.Find(key));
    // One iteration is a pass over the whole list, so the item count is what turns its time into a
    // rate per lookup.
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(IndexFind_Ours)->Name("TexPackIndexFind/ours:TexPackIndex")->ArgName("hit")->Arg(1)->Arg(0);

void IndexFind_Absl(benchmark::State& state) {
    const std::vector<uint64_t>& keys = Keys(state);
    const auto& peer = Loaded().peer;
    for (auto _ : state)
        for (uint64_t key : keys) {
            auto it = peer.find(key);
            benchmark::DoNotOptimize(it == peer.end() ? nullptr : it->second);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(keys.size()));
}
BENCHMARK(IndexFind_Absl)->Name("TexPackIndexFind/peer:absl_flat_hash_map")->ArgName("hit")->Arg(1)->Arg(0);

} // namespace
