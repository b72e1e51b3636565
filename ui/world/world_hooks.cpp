/*
 * Owns the one hook table that WorldUi() hands out.
 */
#include "ui/world/world_hooks.h"

namespace world_ui_detail {
constinit WorldUiHooks g_hooks{};
} // namespace world_ui_detail

void WorldUi_InstallHooks(const WorldUiHooks* hooks) {
    // Copied whole, so hooks left null in the new table drop earlier ones.
    world_ui_detail::g_hooks = hooks != nullptr ? *hooks : WorldUiHooks{};
}
