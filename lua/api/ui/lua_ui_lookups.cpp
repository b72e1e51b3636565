// Named lookups of package assets that several callers share.
#include "lua/api/ui/lua_ui.h"

#include "resources/wad_context.h"

namespace {

constexpr int32_t kMaterialSwapSlotsKind = 882;
constexpr int32_t kMoveRecordKind = 972;

} // namespace

const void* MaterialSwap_GetRefreshSlots() {
    return Wad_FindAssetByName("MATERIAL_SWAP_REFRESH_SLOTS", nullptr, kMaterialSwapSlotsKind);
}

const void* MoveRecord_FindByName(const char* name, wadContext* package) {
    return name != nullptr ? Wad_FindAssetByName(name, package, kMoveRecordKind) : nullptr;
}
