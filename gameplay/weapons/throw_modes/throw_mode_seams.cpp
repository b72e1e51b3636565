/*
 * Keeps one pointer to the installed hooks, never null; the caller's struct is not copied and must
 * outlive its use.
 */
#include "gameplay/weapons/throw_modes/throw_mode_seams.h"

namespace attachment {

namespace {
constinit ThrowModeSeamHooks g_none{};
constinit const ThrowModeSeamHooks* g_hooks = &g_none;
} // namespace

void ThrowModeSeams_Install(const ThrowModeSeamHooks* hooks) {
    g_hooks = hooks != nullptr ? hooks : &g_none;
}

const ThrowModeSeamHooks& ThrowModeSeams() {
    return *g_hooks;
}

} // namespace attachment
