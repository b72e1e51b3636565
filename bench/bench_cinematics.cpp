// The game module's native lookup: 1M lookups over the sorted 32-bit name hashes of 309
// natives (the binary search the interpreter's calls take, its hash already in the script)
// beside gperf 3.1's perfect hash of the same names, which starts from the text. The
// "hash_text_then_search" row starts from the text as the peer does. The animation tracking
// table: animation states (16-byte aligned addresses) tracked, looked up and released as
// scripts start and finish animations, beside std::unordered_map with the same keys.
#include "cinematics/anim_track_table.h"
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// Two groups of benchmarks, each feeding identical input to its competitors from a static fixture
// built on first use. For the native lookup, the fixture installs and sorts the module's rows,
// then prepares one random query stream as hashes, texts and lengths, and each row of the
// benchmark walks the form it needs. For the tracking table, one templated loop drives two thin
// adapters with the same Find, Remove and Insert calls over the same keys and probes. The lookup
// loops check their hit counts, so a broken table reports an error instead of a time.
extern "C" const char* NativeName_Find(const char* text, size_t length);

namespace {

constexpr const char* kNames[] = {
#include "native_names.inc"
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
// Stops the build when the included list gains or loses a name, so the count quoted for these
// results has to be updated with it.
static_assert(kNameCount == 309);
constexpr size_t kLookups = 1u << 20;

// Fills the function column of every row. The benchmarks only compare the found entry with null
// and never call through it.
int32_t NoNative(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    return kSliInt;
}

struct Tables {
    std::vector<sliNativeEntry> rows;
    std::vector<uint32_t> queryHashes;
    std::vector<const char*> queryNames;
    std::vector<size_t> queryLengths;

    // All rows are pushed before their address is handed over and the vector is not touched again,
    // so the pointer stays valid. Sorting has to come before the first lookup, because a binary
    // search needs ordered hashes.
    Tables() {
        for (const char* name : kNames) rows.push_back({name, &NoNative, "i", 0});
        GameModule_InstallNatives(rows.data(), rows.size());
        GameModule_SortTables();
        std::mt19937 random(1234);
        std::uniform_int_distribution<size_t> pick(0, kNameCount - 1);
        for (size_t i = 0; i < kLookups; ++i) {
            const char* name = kNames[pick(random)];
            // The three vectors run in parallel: index i is the same name in each. Lengths and
            // hashes are worked out here so that the timed loops do not pay for them. With
            // 1,048,576 picks over 309 names, each name comes up about 3,393 times.
            queryNames.push_back(name);
            queryLengths.push_back(std::strlen(name));
            queryHashes.push_back(StringHash32NoCase(name));
        }
    }
};

Tables& TheTables() {
    static Tables tables;
    return tables;
}

void NativeLookup_OursOnHash(benchmark::State& state) {
    Tables& t = TheTables();
    for (auto _ : state) {
        size_t found = 0;
        // Each comparison adds 0 or 1. All queries are installed names, so a full pass must count
        // exactly kLookups.
        for (uint32_t hash : t.queryHashes) found += GameModule_FindNative(hash) != nullptr;
        benchmark::DoNotOptimize(found);
        if (found != kLookups) state.SkipWithError("a native was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLookups));
}
BENCHMARK(NativeLookup_OursOnHash)
    ->Name("NativeLookup1M/ours:binary_search_on_hash")
    ->Unit(benchmark::kMillisecond);

void NativeLookup_OursFromText(benchmark::State& state) {
    Tables& t = TheTables();
    for (auto _ : state) {
        size_t found = 0;
        for (const char* name : t.queryNames)
            found += GameModule_FindNative(StringHash32NoCase(name)) != nullptr;
        benchmark::DoNotOptimize(found);
        if (found != kLookups) state.SkipWithError("a native was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLookups));
}
BENCHMARK(NativeLookup_OursFromText)
    ->Name("NativeLookup1M/ours:hash_text_then_search")
    ->Unit(benchmark::kMillisecond);

// The peer receives the stored length along with the text, so no strlen is timed.
void NativeLookup_Gperf(benchmark::State& state) {
    Tables& t = TheTables();
    for (auto _ : state) {
        size_t found = 0;
        for (size_t i = 0; i < kLookups; ++i)
            found += NativeName_Find(t.queryNames[i], t.queryLengths[i]) != nullptr;
        benchmark::DoNotOptimize(found);
        if (found != kLookups) state.SkipWithError("a name was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLookups));
}
BENCHMARK(NativeLookup_Gperf)->Name("NativeLookup1M/peer:gperf_3.1")->Unit(benchmark::kMillisecond);

// 200 live states out of a pool of 300; each step looks one up (hit or miss), and every fourth
// releases a tracked one and tracks an untracked one.
constexpr size_t kTrackSteps = 1u << 18;
constexpr size_t kTrackLive = 200;
// The pool exceeds the live count by 100, so there is always an untracked key to insert, and about
// two probes in three hit.
constexpr size_t kTrackPool = 300;

struct TrackWork {
    std::vector<uint64_t> keys;
    std::vector<uint32_t> probes;
    TrackWork() {
        std::mt19937_64 random(99);
        uint64_t address = 0x7f3a12340000ull;
        // Steps run from 16 to 640 bytes in multiples of 16, so the keys rise strictly: they are
        // distinct and keep the alignment of the start address.
        for (size_t i = 0; i < kTrackPool; ++i) keys.push_back(address += 16 * (1 + random() % 40));
        std::uniform_int_distribution<uint32_t> pick(0, kTrackPool - 1);
        for (size_t i = 0; i < kTrackSteps; ++i) probes.push_back(pick(random));
    }
};
TrackWork& TheTrackWork() {
    static TrackWork work;
    return work;
}

// The live keys form a circular window of 200 starting at release. The first swap, at i = 3,
// removes key 0 and inserts key 200 with value 3; after 100 swaps track wraps to key 0, which has
// long been released. Removing first means the table never holds more than 200 keys.
template <class Map> size_t RunTracking(Map& map, const TrackWork& w) {
    size_t found = 0;
    size_t release = 0, track = kTrackLive;
    for (size_t i = 0; i < kTrackSteps; ++i) {
        found += map.Find(w.keys[w.probes[i]]);
        if ((i & 3) == 3) {
            map.Remove(w.keys[release]);
            map.Insert(w.keys[track], i);
            release = (release + 1) % kTrackPool;
            track = (track + 1) % kTrackPool;
        }
    }
    return found;
}

struct OurTable {
    AnimTrackTable table;
    OurTable() { table.Init(); }
    ~OurTable() { table.Destroy(); }
    bool Find(uint64_t key) {
        // Find hands the value back through a pointer, but only the hit or miss is counted.
        uint64_t v;
        return table.Find(key, &v, false);
    }
    void Remove(uint64_t key) { table.Remove(key); }
    void Insert(uint64_t key, uint64_t value) { table.InsertOrAssign(key, value); }
};
struct PeerTable {
    std::unordered_map<uint64_t, uint64_t> map;
    // Room for 431 elements is reserved up front, so 200 live keys never cause a rehash during the
    // run.
    PeerTable() { map.reserve(kTrackEntriesHint); }
    static constexpr size_t kTrackEntriesHint = 431;
    bool Find(uint64_t key) { return map.find(key) != map.end(); }
    void Remove(uint64_t key) { map.erase(key); }
    void Insert(uint64_t key, uint64_t value) { map.insert_or_assign(key, value); }
};

// Each iteration needs a fresh map, because a run moves the window: 65,536 swaps modulo 300 leave
// it starting at key 136, while RunTracking expects keys 0 to 199. The fill is kept out of the
// timing.
template <class Map> void AnimTracking(benchmark::State& state) {
    const TrackWork& w = TheTrackWork();
    for (auto _ : state) {
        state.PauseTiming();
        Map map;
        for (size_t i = 0; i < kTrackLive; ++i) map.Insert(w.keys[i], i);
        state.ResumeTiming();
        benchmark::DoNotOptimize(RunTracking(map, w));
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kTrackSteps));
}
BENCHMARK(AnimTracking<OurTable>)
    ->Name("AnimTracking256k/ours:open_addressing_431")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(AnimTracking<PeerTable>)
    ->Name("AnimTracking256k/peer:std_unordered_map")
    ->Unit(benchmark::kMillisecond);

} // namespace
