/*
 * Finds two named package records and turns 64-bit hashes into 16-bit values. Record lookups go
 * through one helper that searches the permanent package first and the current one second. The map
 * lookups fetch the global record again on each call, so no pointer into a package is kept between
 * calls. The package getter is the only state held here.
 */
#include "render/fx/mfx/mfx_tables.h"

#include "framework/schema/schema_types.h"
#include "resources/wad_context.h"

#include <climits>
#include <cstring>

namespace {

// Holds a function, not a package: each lookup calls it again, so a package that appears later is
// found without another call to the setter.
wadContext* (*g_globalPackage)() = nullptr;

// The global package first (the permanent one), then the current package and its dependencies.
template <class T> const T* FindAsset(const char* name, WadDataView* view) {
    wadContext* global = g_globalPackage != nullptr ? g_globalPackage() : nullptr;
    const void* asset =
        global != nullptr ? Wad_FindAssetByName(name, global, dc::TypeNumberOf<T>::value) : nullptr;
    if (asset == nullptr) asset = Wad_FindAssetByName(name, nullptr, dc::TypeNumberOf<T>::value);
    if (asset == nullptr) return nullptr;
    const WadDataView holding = WadDataView_Holding(asset);
    const T* record = holding.Record<T>(asset);
    // The caller's view is written only on success; on a miss it keeps its earlier value.
    if (record != nullptr && view != nullptr) *view = holding;
    return record;
}

template <class Map> int32_t FindInGlobal(Map dc::tMFXGlobal::*field, uint64_t key) {
    WadDataView view{nullptr, nullptr};
    const dc::tMFXGlobal* global = mfx_FindGlobal(&view);
    return global != nullptr ? mfx_FindMapValue(&(global->*field), key, view) : -1;
}

} // namespace

void mfx_SetGlobalPackage(wadContext* (*package)()) {
    g_globalPackage = package;
}

const dc::tMFXGlobal* mfx_FindGlobal(WadDataView* view) {
    return FindAsset<dc::tMFXGlobal>("MFX_Global", view);
}

const dc::tMFXSwitch* mfx_FindMasterTable() {
    return FindAsset<dc::tMFXSwitch>("MFX_MASTER_TABLE", nullptr);
}

int32_t mfx_FindMapValue(const void* map, uint64_t key, const WadDataView& view) {
    const void* entry = WadDataView_FindMapEntry(view, map, key);
    if (entry == nullptr) return -1;
    uint16_t value;
    // The value widens from unsigned 16 bits, so a stored 0xFFFF comes back as 65535 and never as
    // the -1 of a miss.
    std::memcpy(&value, entry, sizeof value);
    return value;
}

int32_t mfx_FindSwitchIndex(uint64_t nameHash) {
    return FindInGlobal(&dc::tMFXGlobal::MFXSwitchNamesMap, nameHash);
}
int32_t mfx_FindMaterialIndex(uint64_t materialHash) {
    return FindInGlobal(&dc::tMFXGlobal::MFXMaterialToIndicesMap, materialHash);
}
int32_t mfx_FindCharacterType(uint64_t characterHash) {
    return FindInGlobal(&dc::tMFXGlobal::MFXCharactersToCharacterTypes, characterHash);
}
