// The animation-done table: a mix of finds (hits and misses 1:1), removes and inserts at a fixed
// load of its 1,025 slots, beside std::unordered_map and absl::flat_hash_map over the same keys
// and values (the probe value as their hash).
#include "lua/api/anim/lua_anim_done_callbacks.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <random>
#include <unordered_map>
#include <vector>

namespace {

struct KeyHash {
    size_t operator()(const AnimDoneDictKey& k) const {
        return FixedDictionaryKeyTraits<AnimDoneDictKey>::Hash(k);
    }
};

constexpr size_t kSteps = 4096;

struct Work {
    std::vector<AnimDoneDictKey> keys; // live ones first, then fresh ones and misses
    size_t live;
    explicit Work(size_t liveCount) : live(liveCount) {
        std::mt19937_64 random(91);
        keys.resize(live + 2 * kSteps);
        for (size_t i = 0; i < keys.size(); ++i)
            keys[i] = {0x8000000000000000ull | (random() & 0xFFFFFFFFFFull), uint32_t(random() & 0x3F003F),
                       0};
    }
};

const Work& WorkAt(size_t live) {
    static const Work half(512), ninety(922);
    return live == 512 ? half : ninety;
}

AnimDoneCallback Value(uint64_t id) {
    AnimDoneCallback v;
    v.target.id = id;
    v.target.kind = kAnimCallbackLevel;
    return v;
}

struct Ours {
    std::vector<AnimDoneCallbackTable::Slot> slots{size_t(kAnimDoneSlots)};
    std::vector<uint8_t> tags = std::vector<uint8_t>(AnimDoneCallbackTable::TagBytes(kAnimDoneSlots - 1));
    AnimDoneCallbackTable table{slots.data(), uint64_t(kAnimDoneSlots - 1), tags.data()};
    bool Find(const AnimDoneDictKey& k) { return table.Find(k) != nullptr; }
    void Insert(const AnimDoneDictKey& k, const AnimDoneCallback& v) { table.Insert(k, v); }
    void Remove(const AnimDoneDictKey& k) { table.Remove(k); }
};
template <class Map> struct Peer {
    Map map;
    Peer() { map.reserve(kAnimDoneSlots); }
    bool Find(const AnimDoneDictKey& k) { return map.find(k) != map.end(); }
    void Insert(const AnimDoneDictKey& k, const AnimDoneCallback& v) { map.insert_or_assign(k, v); }
    void Remove(const AnimDoneDictKey& k) { map.erase(k); }
};

// Each step: a hit, a miss, the oldest live key removed and a fresh one inserted.
template <class Table> void Mix(benchmark::State& state) {
    const Work& w = WorkAt(size_t(state.range(0)));
    for (auto _ : state) {
        state.PauseTiming();
        Table table;
        for (size_t i = 0; i < w.live; ++i) table.Insert(w.keys[i], Value(i));
        state.ResumeTiming();
        size_t found = 0;
        for (size_t s = 0; s < kSteps; ++s) {
            found += table.Find(w.keys[s + w.live - 1]);      // the newest live key: a hit
            found += table.Find(w.keys[w.live + kSteps + s]); // never inserted: a miss
            table.Remove(w.keys[s]);                          // the oldest
            table.Insert(w.keys[s + w.live], Value(s));       // a fresh one: the load stays
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kSteps) * 4);
}

using Std = Peer<std::unordered_map<AnimDoneDictKey, AnimDoneCallback, KeyHash>>;
using Absl = Peer<absl::flat_hash_map<AnimDoneDictKey, AnimDoneCallback, KeyHash>>;

BENCHMARK(Mix<Ours>)->Name("AnimDoneMix/ours:fixed_dictionary_1025")->Arg(512)->Arg(922);
BENCHMARK(Mix<Std>)->Name("AnimDoneMix/peer:std_unordered_map")->Arg(512)->Arg(922);
BENCHMARK(Mix<Absl>)->Name("AnimDoneMix/peer:absl_flat_hash_map")->Arg(512)->Arg(922);

} // namespace
