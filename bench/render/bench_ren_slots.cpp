// The GPU slot table's dirty walk over 65,534 slots with 1 % of them marked, beside
// boost::dynamic_bitset's find_first/find_next over the same marks; the client id map's finds and
// inserts at 60 % load beside absl::flat_hash_map over the same identifiers.
#include "render/ren/culling/ren_gpu_slots.h"
#include "render/ren/scene/ren_id_map.h"

#include <absl/container/flat_hash_map.h>
#include <absl/hash/hash.h>
#include <benchmark/benchmark.h>
#include <boost/dynamic_bitset.hpp>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

namespace {

// Times the dirty walk and the identifier map on loads made from fixed seeds, each shared with its
// peer. Clearing removes the marks, so each iteration of the walk sets them again and that cost
// counts on both sides. The identifiers form one array in two halves: the first is loaded into the
// maps, the second is never loaded and serves for lookups that miss.
constexpr uint32_t kSlots = 65534;

// 1 % of the slots, spread at random.
const std::vector<uint16_t>& DirtySlots() {
    static const std::vector<uint16_t> slots = [] {
        std::vector<uint16_t> out(kSlots);
        for (uint32_t i = 0; i < kSlots; ++i) out[i] = static_cast<uint16_t>(i);
        std::mt19937 random(17);
        std::shuffle(out.begin(), out.end(), random);
        // Cutting a shuffled list of all slots leaves 655 distinct ones (65,534 / 100, rounded
        // down) in random order. Drawing them one by one could repeat a slot and mark fewer.
        out.resize(kSlots / 100);
        return out;
    }();
    return slots;
}

void ClearDirty_Ours(benchmark::State& state) {
    // The table's state is static, so it is reset here and again at the end to keep this run apart
    // from other users in the process.
    renGpuSlotTable::Reset();
    renGpuSlotTable::Init();
    // The marks fall anywhere in the range, so the whole range is allocated first.
    for (uint32_t i = 0; i < kSlots; ++i) renGpuSlotTable::AllocPrimarySlot();
    // Lets the loop start with no marks but its own, whatever the allocations left behind.
    renGpuSlotTable::ClearDirty();
    const std::vector<uint16_t>& dirty = DirtySlots();
    for (auto _ : state) {
        for (uint16_t s : dirty) renGpuSlotTable::MarkPrimaryDirty(s);
        renGpuSlotTable::ClearDirty();
        benchmark::DoNotOptimize(renGpuSlotTable::Masks(eRenGpuList::kPrimary));
    }
    renGpuSlotTable::Reset();
}
BENCHMARK(ClearDirty_Ours)->Name("ClearDirty65534/ours:bitset_walk");

void ClearDirty_Boost(benchmark::State& state) {
    std::vector<uint32_t> masks(kRenGpuSlotCount, 0);
    // 65,536 bits cover each value a uint16_t can take, so no slot can index past the end.
    boost::dynamic_bitset<uint64_t> bits(65536);
    const std::vector<uint16_t>& dirty = DirtySlots();
    for (auto _ : state) {
        for (uint16_t s : dirty) bits.set(s);
        // find_next looks strictly after i, so the walk moves on from each set bit and ends at
        // npos, at once if none is set.
        for (size_t i = bits.find_first(); i != boost::dynamic_bitset<uint64_t>::npos; i = bits.find_next(i))
            masks[i] = kRenGpuMaskNoResult;
        bits.reset();
        benchmark::DoNotOptimize(masks.data());
    }
}
BENCHMARK(ClearDirty_Boost)->Name("ClearDirty65534/peer:boost_dynamic_bitset");

constexpr uint32_t kBuckets = 65536;
// Multiplied before dividing, to stay in integers: 393,216 / 10 gives 39,321 identifiers.
constexpr uint32_t kLoaded = kBuckets * 6 / 10;

const std::vector<Guid>& Ids() {
    static const std::vector<Guid> ids = [] {
        // Twice the load: 0 to 39,320 are the hits and 39,321 to 78,641 the misses.
        std::vector<Guid> out(2 * kLoaded);
        std::mt19937 random(29);
        // Braces evaluate the four draws from left to right, so the identifiers are the same on
        // each run. With 128 random bits a repeat that turned a miss into a hit is vanishingly
        // unlikely.
        for (Guid& id : out) id = Guid{random(), random(), random(), random()};
        return out;
    }();
    return ids;
}

// Gives the peer Abseil's own hash over all four words, so it is not tied to the hash of our map.
// Equality comes from Guid itself.
struct GuidHash {
    size_t operator()(const Guid& id) const { return absl::HashOf(id.w0, id.w1, id.w2, id.w3); }
};
using PeerMap = absl::flat_hash_map<Guid, void*, GuidHash>;

// Finds over the loaded identifiers (hits) or the others (misses).
void IdFind_Ours(benchmark::State& state) {
    const std::vector<Guid>& ids = Ids();
    ClientIdMap map(kBuckets);
    // The identifier's own address serves as the client pointer: non-null, different for each
    // entry and never followed here.
    for (uint32_t i = 0; i < kLoaded; ++i) ClientIdMap_Register(&map, ids[i], const_cast<Guid*>(&ids[i]));
    const uint32_t offset = state.range(0) != 0 ? 0 : kLoaded;
    uint32_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.Find(ids[offset + i]));
        // Wrapping by comparison avoids a division in the timed loop and keeps offset + i inside
        // the chosen half.
        if (++i == kLoaded) i = 0;
    }
}
BENCHMARK(IdFind_Ours)->Name("ClientIdFind60pct/ours:client_id_map")->ArgName("hit")->Arg(1)->Arg(0);

void IdFind_Absl(benchmark::State& state) {
    const std::vector<Guid>& ids = Ids();
    PeerMap map;
    // Prevents rehashing during the fill. With a maximum load of 7/8 and capacities one below a
    // power of two, 39,321 entries need 65,535 slots, so the peer is about 60 % full as well.
    map.reserve(kLoaded);
    for (uint32_t i = 0; i < kLoaded; ++i) map.emplace(ids[i], const_cast<Guid*>(&ids[i]));
    const uint32_t offset = state.range(0) != 0 ? 0 : kLoaded;
    uint32_t i = 0;
    for (auto _ : state) {
        auto it = map.find(ids[offset + i]);
        benchmark::DoNotOptimize(it == map.end() ? nullptr : it->second);
        if (++i == kLoaded) i = 0;
    }
}
BENCHMARK(IdFind_Absl)->Name("ClientIdFind60pct/peer:absl_flat_hash_map")->ArgName("hit")->Arg(1)->Arg(0);

// The identifier hash alone, the least a find can cost.
void IdFind_HashFloor(benchmark::State& state) {
    const std::vector<Guid>& ids = Ids();
    const uint32_t offset = state.range(0) != 0 ? 0 : kLoaded;
    uint32_t i = 0;
    for (auto _ : state) {
        // Visits the identifiers in the same order as the finds, so the difference between the
        // timings is the cost of probing.
        benchmark::DoNotOptimize(ClientIdMap::Hash(ids[offset + i]));
        if (++i == kLoaded) i = 0;
    }
}
BENCHMARK(IdFind_HashFloor)->Name("ClientIdFind60pct/floor:id_hash")->ArgName("hit")->Arg(1)->Arg(0);

// A map made and filled to 60 % (a package's clients registered at load).
void IdInsert_Ours(benchmark::State& state) {
    const std::vector<Guid>& ids = Ids();
    for (auto _ : state) {
        // Made inside the loop, so allocating and destroying the map are part of the time.
        ClientIdMap map(kBuckets);
        for (uint32_t i = 0; i < kLoaded; ++i) ClientIdMap_Register(&map, ids[i], const_cast<Guid*>(&ids[i]));
        benchmark::DoNotOptimize(map.Count());
    }
    state.SetItemsProcessed(state.iterations() * kLoaded);
}
BENCHMARK(IdInsert_Ours)->Name("ClientIdInsert60pct/ours:client_id_map")->Unit(benchmark::kMicrosecond);

void IdInsert_Absl(benchmark::State& state) {
    const std::vector<Guid>& ids = Ids();
    for (auto _ : state) {
        PeerMap map;
        // Inside the loop too, to match the bucket count our map is given when it is made.
        map.reserve(kLoaded);
        for (uint32_t i = 0; i < kLoaded; ++i) map.emplace(ids[i], const_cast<Guid*>(&ids[i]));
        benchmark::DoNotOptimize(map.size());
    }
    state.SetItemsProcessed(state.iterations() * kLoaded);
}
BENCHMARK(IdInsert_Absl)->Name("ClientIdInsert60pct/peer:absl_flat_hash_map")->Unit(benchmark::kMicrosecond);

} // namespace
