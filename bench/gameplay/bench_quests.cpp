// Quest and map-marker finds in the quest manager's fixed dictionaries at their load factor of
// 0.7, hits and misses, beside absl::flat_hash_map over the same ids.
#include "gameplay/flags/flag_registry.h"
#include "gameplay/quests/quest_manager.h"
#include "gameplay/quests/tests/quest_fixture.h"

#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

// Names are built with %05d, so the indices run from 00000 to 09999 and each keeps the same width.
constexpr int kQuests = 10000;

struct Data {
    questtest::QuestFixture fixture;
    std::vector<uint64_t> hits;
    std::vector<uint64_t> misses;
    std::vector<uint64_t> markerHits;
    absl::flat_hash_map<uint64_t, const Quest*> peerQuests;
    absl::flat_hash_map<uint64_t, uint64_t> peerMarkers;

    Data() : fixture(8 << 20) {}
};

// Built on the first call and kept for the life of the process: the static pointer is never
// deleted, so no destructor runs at exit. The load also fills the QuestManager singleton, so a
// benchmark must come through here before it reads the manager.
Data& Loaded() {
    static Data* data = [] {
        auto* d = new Data;
        char name[32];
        for (int i = 0; i < kQuests; ++i) {
            std::snprintf(name, sizeof name, "Quest_%05d", i);
            dc::tQuestInfo* info = d->fixture.Add(name);
            std::snprintf(name, sizeof name, "Marker_%05d", i);
            d->fixture.arena.Fill(info->Markers, {questtest::Id(name)});
            d->markerHits.push_back(questtest::Id(name));
            std::snprintf(name, sizeof name, "Missing_%05d", i);
            // This name is never added to the fixture, which makes its id a miss for quests and
            // markers alike.
            d->misses.push_back(questtest::Id(name));
        }
        QuestManager::Instance().Load(d->fixture.Table(), d->fixture.arena.View(), &d->fixture.registry,
                                      questtest::SharedHeap());
        // Hit ids come from the loaded dictionary itself, so each one is present, and the peer map
        // holds the same Quest pointers.
        for (auto it : *QuestManager::Instance().Quests()) {
            d->hits.push_back(it.ValueOf()->id);
            d->peerQuests.emplace(it.ValueOf()->id, it.ValueOf());
        }
        // Needs the finished Load, since Find's result is dereferenced unchecked. The swaps
        // further down are deterministic: with i = 9999 the partner is 9999 * 7919 % 10000 = 2081,
        // and the modulus keeps it within 0..i.
        for (uint64_t marker : d->markerHits)
            d->peerMarkers.emplace(marker, *QuestManager::Instance().Markers()->Find(marker));
        // Looked up in a shuffled order, as a game asks.
        for (std::vector<uint64_t>* ids : {&d->hits, &d->misses, &d->markerHits})
            for (size_t i = ids->size() - 1; i > 0; --i) std::swap((*ids)[i], (*ids)[(i * 7919) % (i + 1)]);
        return d;
    }();
    return *data;
}

// The benchmark's argument picks the list: 1 gives the ids that are present, 0 the absent ones.
const std::vector<uint64_t>& Ids(benchmark::State& state, bool marker) {
    Data& d = Loaded();
    return marker ? (state.range(0) != 0 ? d.markerHits : d.misses)
                  : (state.range(0) != 0 ? d.hits : d.misses);
}

void QuestFind_Ours(benchmark::State& state) {
    const std::vector<uint64_t>& ids = Ids(state, false);
    const QuestManager& quests = QuestManager::Instance();
    for (auto _ : state)
        for (uint64_t id : ids) benchmark::DoNotOptimize(quests.Find(id));
    // One iteration is a pass over the whole list, so 100 iterations over 10,000 ids count as
    // 1,000,000 items.
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(QuestFind_Ours)->Name("QuestFind/ours:FixedDictionary")->ArgName("hit")->Arg(1)->Arg(0);

void QuestFind_Absl(benchmark::State& state) {
    const std::vector<uint64_t>& ids = Ids(state, false);
    const auto& peer = Loaded().peerQuests;
    for (auto _ : state)
        for (uint64_t id : ids) {
            auto it = peer.find(id);
            // A hit reads the stored pointer out of the slot; a miss yields null without touching
            // end().
            benchmark::DoNotOptimize(it == peer.end() ? nullptr : it->second);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(QuestFind_Absl)->Name("QuestFind/peer:absl_flat_hash_map")->ArgName("hit")->Arg(1)->Arg(0);

void MarkerFind_Ours(benchmark::State& state) {
    const std::vector<uint64_t>& ids = Ids(state, true);
    // Markers() is dereferenced only after Ids has forced the load.
    const QuestMarkerDictionary& markers = *QuestManager::Instance().Markers();
    for (auto _ : state)
        for (uint64_t id : ids) benchmark::DoNotOptimize(markers.Find(id));
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(MarkerFind_Ours)->Name("MarkerFind/ours:FixedDictionary")->ArgName("hit")->Arg(1)->Arg(0);

void MarkerFind_Absl(benchmark::State& state) {
    const std::vector<uint64_t>& ids = Ids(state, true);
    const auto& peer = Loaded().peerMarkers;
    for (auto _ : state)
        for (uint64_t id : ids) {
            auto it = peer.find(id);
            // Takes the value's address, so unlike the quest peer a hit does not load the value.
            benchmark::DoNotOptimize(it == peer.end() ? nullptr : &it->second);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(ids.size()));
}
BENCHMARK(MarkerFind_Absl)->Name("MarkerFind/peer:absl_flat_hash_map")->ArgName("hit")->Arg(1)->Arg(0);

} // namespace
