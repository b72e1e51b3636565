// The interact tag filter's answer for 10,000 tags against 40 disabled and 16 exclusive tags
// (the all-disabled switch, the exclusive set, the disabled set), beside two
// absl::flat_hash_set<uint64_t> and a flag asked the same way.
#include "core/text/string_hash.h"
#include "lua/api/world/lua_interact.h"
#include "script/interact_tags.h"

#include <absl/container/flat_hash_set.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr int kLookups = 10000;

// The keys both benchmarks share, hashed here so that the timed loops measure lookups and no
// string hashing.
struct Tags {
    std::vector<uint64_t> disabled, exclusive, asked;
    Tags() {
        for (int i = 0; i < 40; ++i) disabled.push_back(StringHash64NoCase(("Disabled" + std::to_string(i)).c_str()));
        for (int i = 0; i < 16; ++i) exclusive.push_back(StringHash64NoCase(("Only" + std::to_string(i)).c_str()));
        // A mix of exclusive, disabled-and-exclusive and unknown tags.
        for (int i = 0; i < kLookups; ++i) {
            const int k = i % 4;
            // With i a multiple of 4, i % 16 gives just 0, 4, 8 and 12, so four of the 16
            // exclusive tags are asked for; half of the lookups are unknown tags.
            asked.push_back(k == 0   ? exclusive[i % 16]
                            : k == 1 ? disabled[i % 40]
                                     : StringHash64NoCase(("Other" + std::to_string(i % 97)).c_str()));
        }
        // Runs after the asked list is filled: asked keeps the replaced keys of disabled[1] and
        // disabled[5], which are then in neither set.
        for (int i = 0; i < 8; ++i) disabled[i] = exclusive[i]; // some exclusive tags also disabled
    }
};

void TagFilter_Ours(benchmark::State& state) {
    const Tags tags;
    // The filter's tags outlive a call, and the library may call this function several times, so
    // it starts from an empty filter and leaves one behind.
    InteractTags_Reset();
    for (uint64_t key : tags.disabled) InteractTags_DisableKey(key);
    for (uint64_t key : tags.exclusive) InteractTags_AddExclusiveKey(key);
    for (auto _ : state) {
        int filtered = 0;
        for (uint64_t key : tags.asked) filtered += Interact_IsTagFiltered(key) ? 1 : 0;
        benchmark::DoNotOptimize(filtered);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
    InteractTags_Reset();
}
BENCHMARK(TagFilter_Ours)->Name("InteractTagFilter/ours:Interact_IsTagFiltered");

void TagFilter_Absl(benchmark::State& state) {
    const Tags tags;
    absl::flat_hash_set<uint64_t> disabled(tags.disabled.begin(), tags.disabled.end());
    absl::flat_hash_set<uint64_t> exclusive(tags.exclusive.begin(), tags.exclusive.end());
    bool allDisabled = false;
    // Hides the value from the optimizer, which could otherwise fold the flag's test away.
    benchmark::DoNotOptimize(allDisabled);
    for (auto _ : state) {
        int filtered = 0;
        // A tag outside the exclusive set is filtered without the disabled lookup. Exclusive tags
        // 0 and 4 are also disabled, so just 8 and 12 pass: 1,250 of 10,000.
        for (uint64_t key : tags.asked)
            filtered += allDisabled || (!exclusive.empty() && !exclusive.contains(key)) || disabled.contains(key) ? 1 : 0;
        benchmark::DoNotOptimize(filtered);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(TagFilter_Absl)->Name("InteractTagFilter/peer:absl_flat_hash_set");

} // namespace
