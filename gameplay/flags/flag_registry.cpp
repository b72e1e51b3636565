/*
 * Turns flag name hashes into positions by matching three fixed group names against the global
 * table and remembering where each group's hash array lies. A build clears the earlier state,
 * takes the first matching group for each registry and keeps a pointer to its names rather than a
 * copy, so the package must stay in memory while lookups run.
 */
#include "gameplay/flags/flag_registry.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"

#include <iterator>

// The order must match eFlagRegistry: one index picks both the name here and the registry filled
// from it.
const char* const kFlagRegistryNames[kFlagRegistryCount] = {"Loot", "Quest", "Map"};

namespace {
constinit FlagRegistry g_registries[kFlagRegistryCount] = {};
}

// Linear scan from the front, so a hash listed twice gives its lower position.
int32_t FlagRegistry::Find(uint64_t hash) const {
    for (uint32_t i = 0; i < count; ++i)
        if (names[i] == hash) return static_cast<int32_t>(i);
    return -1;
}

void FlagRegistries_Clear() {
    for (FlagRegistry& registry : g_registries) registry = FlagRegistry{};
}

void FlagRegistries_Build(const dc::tGlobal* global, const WadDataView& view) {
    FlagRegistries_Clear();
    if (global == nullptr) return;
    uint32_t groupCount = 0;
    const dc::tStringFlags* groups = view.Elements(global->FlagGroups, &groupCount);
    if (groups == nullptr && global->FlagGroups.Count() != 0)
        tb::DebugPrintf("FlagRegistries: the %u flag groups lie outside their package\n",
                        global->FlagGroups.Count());
    for (int32_t r = 0; r < kFlagRegistryCount; ++r) {
        const uint64_t hash = StringHash64NoCase(kFlagRegistryNames[r]);
        for (uint32_t g = 0; g < groupCount; ++g) {
            if (groups[g].Group != hash) continue;
            uint32_t count = 0;
            const uint64_t* names = view.Elements(groups[g].Flags, &count);
            if (names == nullptr && groups[g].Flags.Count() != 0)
                tb::DebugPrintf("FlagRegistries: the \"%s\" flags lie outside their package\n",
                                kFlagRegistryNames[r]);
            g_registries[r] = {hash, names, count};
            break; // the first group of the name
        }
    }
}

const FlagRegistry* FlagRegistry_Get(eFlagRegistry which) {
    return &g_registries[which];
}
