/*
 * Keeps one hook set by value in a file-local global; installing null resets every hook to empty.
 */
#include "gameobjects/player/targeting/player_targeting.h"

namespace {
constinit TargetingHooks g_hooks{};
}

void TargetingHooks_Install(const TargetingHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : TargetingHooks{};
}

const TargetingHooks& TargetingHooks_Installed() {
    return g_hooks;
}
