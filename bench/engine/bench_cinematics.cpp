// The game module's native lookup: 1M lookups over the sorted 32-bit name hashes of the 309
// level-script natives (the hash index the interpreter's calls take, its hash already in the
// script) beside std::unordered_map keyed by the same hashes and gperf 3.1's perfect hash of the
// same names, which starts from the text. The
// "hash_text_then_search" row starts from the text as the peer does. The animation tracking
// table: animation states (16-byte aligned addresses) tracked, looked up and released as
// scripts start and finish animations, beside std::unordered_map with the same keys.
// Transform blends: 1M interpolations between scaled, turned placements (axis lengths, slerp,
// lengths and translation mixed) beside the same steps written with GLM 0.9.9 (quat_cast,
// slerp, mix). Object alphas: 10M half-float round trips of the alpha beside Eigen::half
// (speed only: ours truncates, Eigen rounds to nearest).
#include "cinematics/alpha_fades.h"
#include "cinematics/anim_track_table.h"
#include "cinematics/game_module.h"
#include "core/math/quat.h"
#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"

#include <Eigen/Core>
#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

// Feeds the same seeded inputs to each implementation in a group and reports time per batch and
// items per second. The inputs live in function-local statics, built on first use before the timed
// loop starts, so the rows of a group share them. The lookup rows count their hits and fail on a
// short count, while the tracking rows run one templated routine through two adapters with the
// same three operations. Results pass through DoNotOptimize or ClobberMemory so that the compiler
// cannot drop the work.
extern "C" const char* NativeName_Find(const char* text, size_t length);

namespace {

constexpr const char* kNames[] = {
#include "native_names.inc"
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
// A change in the length of the included list stops the build here, so the count quoted for these
// rows stays true.
static_assert(kNameCount == 309);
// 1,048,576 lookups, the "1M" in the row names.
constexpr size_t kLookups = 1u << 20;

// Body shared by all the installed rows. The benchmarks only compare a found entry with null and
// do not call through it.
int32_t NoNative(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    return kSliInt;
}

// The three query vectors run in parallel: index i in each describes the same random pick. The
// unordered_map row keeps pointers into rows, so rows must not grow after construction.
struct Tables {
    std::vector<sliNativeEntry> rows;
    std::vector<uint32_t> queryHashes;
    std::vector<const char*> queryNames;
    std::vector<size_t> queryLengths;

    Tables() {
        for (const char* name : kNames) rows.push_back({name, &NoNative, "i", 0});
        // The install has to come before the sort, because the lookup searches the sorted hashes
        // of what was installed.
        GameModule_InstallNatives(rows.data(), rows.size());
        GameModule_SortTables();
        std::mt19937 random(1234);
        // Both ends of the distribution are inclusive, hence kNameCount - 1: picks run from 0 to
        // 308.
        std::uniform_int_distribution<size_t> pick(0, kNameCount - 1);
        for (size_t i = 0; i < kLookups; ++i) {
            const char* name = kNames[pick(random)];
            queryNames.push_back(name);
            // Lengths are taken here so that the gperf row, which needs one per call, does not pay
            // for strlen inside its timed loop.
            queryLengths.push_back(std::strlen(name));
            queryHashes.push_back(StringHash32NoCase(name));
        }
    }
};

// The first call installs and sorts the natives; later calls return the same object. Benchmarks
// call it before their loop, which keeps that setup out of the timings.
Tables& TheTables() {
    static Tables tables;
    return tables;
}

void NativeLookup_OursOnHash(benchmark::State& state) {
    Tables& t = TheTables();
    for (auto _ : state) {
        size_t found = 0;
        // Each comparison adds 0 or 1. Every query was drawn from the installed names, so a full
        // pass must add up to kLookups.
        for (uint32_t hash : t.queryHashes) found += GameModule_FindNative(hash) != nullptr;
        benchmark::DoNotOptimize(found);
        if (found != kLookups) state.SkipWithError("a native was not found");
    }
    // Items are single lookups, so the reported rate is per lookup and not per pass of 1,048,576.
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLookups));
}
BENCHMARK(NativeLookup_OursOnHash)
    ->Name("NativeLookup1M/ours:index_on_hash")
    ->Unit(benchmark::kMillisecond);

void NativeLookup_OursFromText(benchmark::State& state) {
    Tables& t = TheTables();
    for (auto _ : state) {
        size_t found = 0;
        // The hash is recomputed from the text for each query, so the gap between this row and the
        // index_on_hash row is the cost of hashing.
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

void NativeLookup_Gperf(benchmark::State& state) {
    Tables& t = TheTables();
    for (auto _ : state) {
        size_t found = 0;
        // Walks by index because the name and its length come from two parallel vectors.
        for (size_t i = 0; i < kLookups; ++i)
            found += NativeName_Find(t.queryNames[i], t.queryLengths[i]) != nullptr;
        benchmark::DoNotOptimize(found);
        if (found != kLookups) state.SkipWithError("a name was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLookups));
}
BENCHMARK(NativeLookup_Gperf)->Name("NativeLookup1M/peer:gperf_3.1")->Unit(benchmark::kMillisecond);

// The same hashes through std::unordered_map, the lookup a table keyed by hash would take.
void NativeLookup_UnorderedMap(benchmark::State& state) {
    Tables& t = TheTables();
    std::unordered_map<uint32_t, const sliNativeEntry*> map;
    // Built before timing starts. The stored pointers stay valid because t.rows belongs to a
    // static that outlives this map.
    for (const sliNativeEntry& row : t.rows) map.emplace(StringHash32NoCase(row.name), &row);
    for (auto _ : state) {
        size_t found = 0;
        for (uint32_t hash : t.queryHashes) found += map.find(hash) != map.end();
        benchmark::DoNotOptimize(found);
        if (found != kLookups) state.SkipWithError("a native was not found");
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kLookups));
}
BENCHMARK(NativeLookup_UnorderedMap)
    ->Name("NativeLookup1M/peer:std_unordered_map")
    ->Unit(benchmark::kMillisecond);

// 200 live states out of a pool of 300; each step looks one up (hit or miss), and every fourth
// releases a tracked one and tracks an untracked one.
constexpr size_t kTrackSteps = 1u << 18;
constexpr size_t kTrackLive = 200;
// With 200 of 300 keys live, 100 are untracked at any time between swaps, so there is always an
// absent key to insert.
constexpr size_t kTrackPool = 300;

// Keys only ever increase, so all 300 are distinct. Probes are indices into keys, drawn ahead so
// that random number generation is not timed.
struct TrackWork {
    std::vector<uint64_t> keys;
    std::vector<uint32_t> probes;
    TrackWork() {
        std::mt19937_64 random(99);
        uint64_t address = 0x7f3a12340000ull;
        // Each step is 16 to 640 bytes: a remainder of 0 gives 16 * 1 and a remainder of 39 gives
        // 16 * 40. The base is a multiple of 16, so every key is too.
        for (size_t i = 0; i < kTrackPool; ++i) keys.push_back(address += 16 * (1 + random() % 40));
        std::uniform_int_distribution<uint32_t> pick(0, kTrackPool - 1);
        // Probes cover the whole pool, live or not, so about two in three of them hit.
        for (size_t i = 0; i < kTrackSteps; ++i) probes.push_back(pick(random));
    }
};
TrackWork& TheTrackWork() {
    static TrackWork work;
    return work;
}

// The live keys form a window of 200 that slides around the pool of 300, from release up to but
// not including track. The map must arrive holding keys 0 to 199; then each Remove meets a present
// key and each Insert an absent one. The hit count is returned so that the lookups have a visible
// use.
template <class Map> size_t RunTracking(Map& map, const TrackWork& w) {
    size_t found = 0;
    size_t release = 0, track = kTrackLive;
    for (size_t i = 0; i < kTrackSteps; ++i) {
        found += map.Find(w.keys[w.probes[i]]);
        // True for i = 3, 7, 11 and so on, which gives 65,536 swaps in 262,144 steps. Removing
        // before inserting keeps the map from ever exceeding 200 entries.
        if ((i & 3) == 3) {
            map.Remove(w.keys[release]);
            map.Insert(w.keys[track], i);
            // Both indices advance together and wrap from 299 to 0, so they stay 200 apart around
            // the ring.
            release = (release + 1) % kTrackPool;
            track = (track + 1) % kTrackPool;
        }
    }
    return found;
}

// Adapter that gives AnimTrackTable the interface RunTracking expects and ties Init and Destroy to
// the object's lifetime.
struct OurTable {
    AnimTrackTable table;
    OurTable() { table.Init(); }
    ~OurTable() { table.Destroy(); }
    bool Find(uint64_t key) {
        // Receives the stored value, which is dropped: the benchmark needs only hit or miss.
        uint64_t v;
        return table.Find(key, &v, false);
    }
    void Remove(uint64_t key) { table.Remove(key); }
    void Insert(uint64_t key, uint64_t value) { table.InsertOrAssign(key, value); }
};
struct PeerTable {
    std::unordered_map<uint64_t, uint64_t> map;
    // Reserving room for 431 entries up front means that the map, which holds at most 200, does
    // not rehash during the run.
    PeerTable() { map.reserve(kTrackEntriesHint); }
    static constexpr size_t kTrackEntriesHint = 431;
    bool Find(uint64_t key) { return map.find(key) != map.end(); }
    void Remove(uint64_t key) { map.erase(key); }
    // Overwrites the value when the key is already present, to match InsertOrAssign in the other
    // adapter.
    void Insert(uint64_t key, uint64_t value) { map.insert_or_assign(key, value); }
};

// A fresh map is built for each iteration because RunTracking leaves the window elsewhere: 65,536
// swaps modulo 300 move its start to key 136. Construction and the first 200 inserts happen while
// the timer is paused.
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

// Transform blends.

constexpr size_t kBlendPairs = 1024;
constexpr size_t kBlends = 1u << 20;

// Holds 1024 start and end pairs but a separate t for each of the 1,048,576 blends, so a pair
// comes back with a different t each time.
struct BlendData {
    std::vector<TransformBlend> blends;
    std::vector<float> t;
    BlendData() : blends(kBlendPairs), t(kBlends) {
        std::mt19937 random(77);
        // Scales start at 0.5, so no axis length is zero and the GLM version can divide by them.
        std::uniform_real_distribution<float> angle(-3.1f, 3.1f), scale(0.5f, 2.0f), unit(0.0f, 1.0f);
        auto placement = [&] {
            const Quat q = Quat_FromEuler(angle(random), angle(random), angle(random), 0);
            Mat44 m = Mat44_FromQuat(q);
            // Each axis row gets its own factor, so the blends have to carry three separate
            // lengths and not one uniform scale.
            for (int i = 0; i < 3; ++i) m.r[i] = Vec4_Scale(m.r[i], scale(random));
            m.r[3] = Vec4_Set(angle(random), angle(random), angle(random), 1.0f);
            return m;
        };
        for (TransformBlend& b : blends) {
            b = TransformBlend{};
            b.start = placement();
            b.end = placement();
        }
        for (float& x : t) x = unit(random);
    }
};
BlendData& Blends() {
    static BlendData data;
    return data;
}

void BlendInterpolate_Ours(benchmark::State& state) {
    BlendData& d = Blends();
    Mat44 out;
    for (auto _ : state) {
        for (size_t i = 0; i < kBlends; ++i) {
            // The mask works as a modulo because kBlendPairs is a power of two: i = 1025 picks
            // pair 1.
            TransformBlend_Interpolate(d.blends[i & (kBlendPairs - 1)], &out, d.t[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlends));
}

struct GlmPair {
    glm::mat4 start, end;
};
glm::mat4 ToGlm(const Mat44& m) {
    glm::mat4 g;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) g[r][c] = Mat44_Get(m, r, c); // our rows are GLM's columns
    return g;
}
// Splits each matrix into axis lengths and a pure rotation, blends the parts separately and puts
// them back together. Axis lengths must be nonzero.
glm::mat4 GlmInterpolate(const GlmPair& p, float t) {
    const glm::vec3 ls(glm::length(glm::vec3(p.start[0])), glm::length(glm::vec3(p.start[1])),
                       glm::length(glm::vec3(p.start[2])));
    const glm::vec3 le(glm::length(glm::vec3(p.end[0])), glm::length(glm::vec3(p.end[1])),
                       glm::length(glm::vec3(p.end[2])));
    // Dividing out the lengths leaves unit axes, which quat_cast needs to give a proper rotation.
    const glm::mat3 rs(glm::vec3(p.start[0]) / ls.x, glm::vec3(p.start[1]) / ls.y,
                       glm::vec3(p.start[2]) / ls.z);
    const glm::mat3 re(glm::vec3(p.end[0]) / le.x, glm::vec3(p.end[1]) / le.y, glm::vec3(p.end[2]) / le.z);
    const glm::quat q = glm::slerp(glm::quat_cast(rs), glm::quat_cast(re), t);
    // Only the lengths clamp t. For the values used here, between 0 and 1, that changes nothing:
    // lengths 1 and 2 at t = 0.25 give 1.25.
    const glm::vec3 l = glm::mix(ls, le, glm::clamp(t, 0.0f, 1.0f));
    const glm::mat3 r = glm::mat3_cast(q);
    glm::mat4 out;
    // Scaling the columns of the blended rotation restores the axis lengths, and w = 0 marks them
    // as directions.
    out[0] = glm::vec4(r[0] * l.x, 0.0f);
    out[1] = glm::vec4(r[1] * l.y, 0.0f);
    out[2] = glm::vec4(r[2] * l.z, 0.0f);
    out[3] = glm::vec4(glm::mix(glm::vec3(p.start[3]), glm::vec3(p.end[3]), t), 1.0f);
    return out;
}

void BlendInterpolate_Glm(benchmark::State& state) {
    BlendData& d = Blends();
    std::vector<GlmPair> pairs;
    // Converted before timing, from the same blends that the other row uses, so the layout change
    // costs this row nothing.
    for (const TransformBlend& b : d.blends) pairs.push_back({ToGlm(b.start), ToGlm(b.end)});
    for (auto _ : state) {
        for (size_t i = 0; i < kBlends; ++i) {
            glm::mat4 out = GlmInterpolate(pairs[i & (kBlendPairs - 1)], d.t[i]);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kBlends));
}

BENCHMARK(BlendInterpolate_Ours)
    ->Name("BlendInterpolate1M/ours:TransformBlend_Interpolate")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BlendInterpolate_Glm)->Name("BlendInterpolate1M/peer:glm_0.9.9")->Unit(benchmark::kMillisecond);

// Half-float alphas: narrowed, then widened into a second array (a running float sum would be
// one serial add chain that both rows wait on, hiding the conversions).

constexpr size_t kAlphaValues = 1u << 16;
// 10,000,000 / 65,536 is 152 in whole numbers, and the added round makes 153, or 10,027,008 values
// per iteration.
constexpr size_t kAlphaRounds = 10'000'000 / kAlphaValues + 1;

const std::vector<float>& Alphas() {
    static const std::vector<float> values = [] {
        std::vector<float> v(kAlphaValues);
        std::mt19937 random(5);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        for (float& x : v) x = unit(random);
        return v;
    }();
    return values;
}

void HalfAlpha_Ours(benchmark::State& state) {
    const std::vector<float>& v = Alphas();
    std::vector<uint16_t> halves(kAlphaValues);
    std::vector<float> back(kAlphaValues);
    for (auto _ : state) {
        for (size_t round = 0; round < kAlphaRounds; ++round) {
            // The whole array is narrowed before any of it is widened, so each loop holds one kind
            // of conversion.
            for (size_t i = 0; i < kAlphaValues; ++i) halves[i] = HalfFromFloat(v[i]);
            for (size_t i = 0; i < kAlphaValues; ++i) back[i] = HalfToFloatFast(halves[i]);
            // Makes the compiler assume that memory is read and changed here, so the identical
            // rounds are not folded into one.
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kAlphaRounds * kAlphaValues));
}

void HalfAlpha_Eigen(benchmark::State& state) {
    const std::vector<float>& v = Alphas();
    std::vector<Eigen::half> halves(kAlphaValues);
    std::vector<float> back(kAlphaValues);
    for (auto _ : state) {
        for (size_t round = 0; round < kAlphaRounds; ++round) {
            for (size_t i = 0; i < kAlphaValues; ++i) halves[i] = Eigen::half(v[i]);
            // The same two passes and barriers as the other row, with Eigen's explicit conversions
            // in both directions.
            for (size_t i = 0; i < kAlphaValues; ++i) back[i] = static_cast<float>(halves[i]);
            benchmark::ClobberMemory();
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(kAlphaRounds * kAlphaValues));
}

BENCHMARK(HalfAlpha_Ours)
    ->Name("HalfAlpha10M/ours:HalfFromFloat_HalfToFloatFast")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(HalfAlpha_Eigen)->Name("HalfAlpha10M/peer:eigen_half")->Unit(benchmark::kMillisecond);

} // namespace
