// The named flag registries: each names a group of GBL_Global's FlagGroups and gives the flag
// at index i of that group the position i. Built once at start-up; quest flags, map token flags
// and loot flags turn their name hashes into bit positions here (callers take them mod 64).
// Main thread; read-only after the build.
//
//   FlagRegistries_Build(global, WadData_ViewOf(global));
//   int32_t bit = FlagRegistry_Get(kFlagRegistryQuest)->Find(StringHash64NoCase("MainQuest"));
#pragma once

#include "resources/wad_data_view.h"

#include <cstdint>

namespace dc {
struct tGlobal;
}

/// One group's flag names, in package order (read in place).
struct FlagRegistry {
    uint64_t group = 0;
    const uint64_t* names = nullptr;
    uint32_t count = 0;

    /// The flag's position, or -1 when the registry does not hold it.
    int32_t Find(uint64_t hash) const;
};

enum eFlagRegistry : int32_t { kFlagRegistryLoot, kFlagRegistryQuest, kFlagRegistryMap, kFlagRegistryCount };
/// "Loot", "Quest", "Map".
extern const char* const kFlagRegistryNames[kFlagRegistryCount];

/// Fills the registries from the global table's FlagGroups; groups that lie outside the
/// package are logged and left empty. A null table leaves every registry empty.
void FlagRegistries_Build(const dc::tGlobal* global, const WadDataView& view);
/// Empties every registry.
void FlagRegistries_Clear();
/// The registry (never null; empty before the build).
const FlagRegistry* FlagRegistry_Get(eFlagRegistry which);
