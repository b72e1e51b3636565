/*
 * Finds records in loaded package data by 64-bit key or by asset name. The map lookups pass
 * through to the shared breadth-first search and the package view. The four condition manager
 * lookups differ only in the byte offset they hand to FindInMapAt, and the two asset getters only
 * in the name and type they hand to FindAsset.
 */
#include "gameplay/pickups/hashed_map.h"

#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema_types.h"
#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"

#include <cstring>

namespace {

constexpr const char kLootGlobalsName[] = "UI_LOOT_GLOBALS";
constexpr const char kConditionsName[] = "LOOT_CONDITION_PERM_DATA";

// The offset counts bytes from the record's start, hence the cast before adding: 32 reaches the
// third map, two 16-byte places in. A null manager ends here as not found, so callers may pass on
// a failed LootConditions_Get unchecked.
const void* FindInMapAt(const dc::tConditionManager* manager, size_t offset, uint64_t key,
                        const WadDataView& view) {
    return manager != nullptr ? HashedMap_Find(reinterpret_cast<const uint8_t*>(manager) + offset, key, view)
                              : nullptr;
}

// The view is cleared first and set only once the record has resolved, so after a null return the
// caller holds an empty view and not one left from an earlier lookup.
template <class T> const T* FindAsset(const char* name, int32_t type, WadDataView* view) {
    *view = WadDataView{nullptr, nullptr};
    const void* asset = Wad_FindAssetByName(name, nullptr, type);
    if (asset == nullptr) return nullptr;
    const WadDataView holding = Pickups_ViewOf(asset);
    const T* record = holding.Record<T>(asset);
    if (record != nullptr) *view = holding;
    return record;
}

} // namespace

int32_t HashedMap_FindIndex(const void* entries, uint64_t key, int32_t count) {
    return EytzingerFindKey(entries, key, count);
}

const void* HashedMap_Find(const void* map, uint64_t key, const WadDataView& view) {
    return WadDataView_FindMapPointer(view, map, key);
}

const void* ConditionManager_FindAward(const dc::tConditionManager* manager, uint64_t key,
                                       const WadDataView& view) {
    return FindInMapAt(manager, 0, key, view);
}
const void* ConditionManager_FindCondition(const dc::tConditionManager* manager, uint64_t key,
                                           const WadDataView& view) {
    return FindInMapAt(manager, 16, key, view);
}
const void* ConditionManager_FindConditionSet(const dc::tConditionManager* manager, uint64_t key,
                                              const WadDataView& view) {
    return FindInMapAt(manager, 32, key, view);
}
const void* ConditionManager_FindLootZone(const dc::tConditionManager* manager, uint64_t key,
                                          const WadDataView& view) {
    return FindInMapAt(manager, 48, key, view);
}

const dc::tLootGlobals* LootGlobals_Get(WadDataView* view) {
    return FindAsset<dc::tLootGlobals>(kLootGlobalsName, kAssetLootGlobals, view);
}

const dc::tConditionManager* LootConditions_Get(WadDataView* view) {
    return FindAsset<dc::tConditionManager>(kConditionsName, kAssetConditionManager, view);
}
