// The hashed maps of package records (a pointer to 16-byte entries {record, 64-bit key} in
// breadth-first order of a search tree, and a count) and the two loot assets found by name:
// "UI_LOOT_GLOBALS" (tLootGlobals, type 1071) and "LOOT_CONDITION_PERM_DATA" (tConditionManager,
// type 1070) with its four maps. Read-only; any thread while the package stays loaded (the
// asset lookups: main thread).
#pragma once

#include "resources/wad_data_view.h"

#include <cstdint>

namespace dc {
struct tLootGlobals;
struct tConditionManager;
} // namespace dc

constexpr int32_t kAssetLootGlobals = 1071;
constexpr int32_t kAssetConditionManager = 1070;

/// The index of the key among count entries, -1 when absent (count 0, an all-ones key on the
/// path, or past the count).
int32_t HashedMap_FindIndex(const void* entries, uint64_t key, int32_t count);
/// The record of the key in a map at `map` (its 12-byte {entries, count}), when the entries lie in
/// the view; null when absent.
const void* HashedMap_Find(const void* map, uint64_t key, const WadDataView& view);

/// The four maps of a tConditionManager, by their place in the record (0, 16, 32, 48 bytes in).
const void* ConditionManager_FindAward(const dc::tConditionManager* manager, uint64_t key,
                                       const WadDataView& view);
const void* ConditionManager_FindCondition(const dc::tConditionManager* manager, uint64_t key,
                                           const WadDataView& view);
const void* ConditionManager_FindConditionSet(const dc::tConditionManager* manager, uint64_t key,
                                              const WadDataView& view);
const void* ConditionManager_FindLootZone(const dc::tConditionManager* manager, uint64_t key,
                                          const WadDataView& view);

/// The assets in the loaded packages (null while none holds them), with their view.
const dc::tLootGlobals* LootGlobals_Get(WadDataView* view);
const dc::tConditionManager* LootConditions_Get(WadDataView* view);
