// The material-effect module's package tables: "MFX_Global" (tMFXGlobal) with its breadth-first
// maps from a name hash to a 16-bit value (switch names, materials, character types) and the
// audio-filtering parameters, and the switch tree's root "MFX_MASTER_TABLE" (tMFXSwitch).
// Main thread (the package lookups); the map reads any thread while the package stays loaded.
//
//   const int32_t type = mfx_FindCharacterType(StringHash64NoCase("Grunt"));
//   if (type < 0) ... the default character type
#pragma once

#include "resources/wad_data_view.h"

#include <cstdint>

namespace dc {
struct tMFXGlobal;
struct tMFXSwitch;
} // namespace dc

class wadContext;
/// The package that holds the global records (the permanent one), searched before the current
/// package; null: the current package only.
void mfx_SetGlobalPackage(wadContext* (*package)());
/// "MFX_Global" in the loaded packages (its view in *view when given), or null.
const dc::tMFXGlobal* mfx_FindGlobal(WadDataView* view = nullptr);
/// "MFX_MASTER_TABLE" in the current package context and its dependencies; null before its
/// package loads.
const dc::tMFXSwitch* mfx_FindMasterTable();

/// The 16-bit value stored under `key` in a map of the global data (`map`: its 12-byte {entries,
/// count}, which with its entries must lie in `view`), or -1.
int32_t mfx_FindMapValue(const void* map, uint64_t key, const WadDataView& view);
/// The lookups of the three maps of "MFX_Global"; -1 on a miss or without the asset.
int32_t mfx_FindSwitchIndex(uint64_t nameHash);
int32_t mfx_FindMaterialIndex(uint64_t materialHash);
int32_t mfx_FindCharacterType(uint64_t characterHash);
