// Controller layouts from the "ControllerConfigs" data block (tControllerConfigs): per layout
// type a list of layouts, each a set of (control, slot) mappings that rewrite a player's order
// tables. Layouts of both types combine on the same tables (nothing is reset first). The block
// is package data: every pointer and count is checked against the package data that holds it,
// and a layout that names a control or slot past 31 is refused with a log. Main thread.
#pragma once

#include <cstdint>

enum eControllerConfigTypes : int32_t { kCC_InteractEvade = 0, kCC_Combat = 1 };
constexpr int32_t kControllerConfigTypeCount = 2;

/// Looks the block up until found; when found, applies layout 0 of both types to both players.
void LoadControllerConfigs();
/// Applies the layout `id` of `type` to a player. False (nothing changes) without the block, the
/// type or the id, or for a refused layout.
bool ApplyControllerLayout(int32_t player, int32_t type, int32_t id);
/// The layout's name, or "" when the block, the type or the id is missing.
const char* GetControllerLayoutName(int32_t type, int32_t id);
/// Uses a block directly: `block` inside the `regionBytes` bytes at `region` (tests, and the
/// lookup). Null forgets it.
void ControllerConfigs_Set(const void* block, const uint8_t* region, uint64_t regionBytes);
