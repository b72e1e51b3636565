// The game module's native lookup: 1M lookups over the sorted 32-bit name hashes of 309
// natives (the binary search the interpreter's calls take, its hash already in the script)
// beside gperf 3.1's perfect hash of the same names, which starts from the text. The
// "hash_text_then_search" row starts from the text as the peer does.
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

extern "C" const char* NativeName_Find(const char* text, size_t length);

namespace {

constexpr const char* kNames[] = {
#include "native_names.inc"
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];
static_assert(kNameCount == 309);
constexpr size_t kLookups = 1u << 20;

int32_t NoNative(sliInterpreter*, uint64_t*, const sliNativeEntry*) {
    return kSliInt;
}

struct Tables {
    std::vector<sliNativeEntry> rows;
    std::vector<uint32_t> queryHashes;
    std::vector<const char*> queryNames;
    std::vector<size_t> queryLengths;

    Tables() {
        for (const char* name : kNames) rows.push_back({name, &NoNative, "i", 0});
        GameModule_InstallNatives(rows.data(), rows.size());
        GameModule_SortTables();
        std::mt19937 random(1234);
        std::uniform_int_distribution<size_t> pick(0, kNameCount - 1);
        for (size_t i = 0; i < kLookups; ++i) {
            const char* name = kNames[pick(random)];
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

} // namespace
