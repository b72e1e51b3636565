#include "ui/world/world_hooks.h"

namespace {
constinit WorldUiHooks g_hooks{};
} // namespace

void WorldUi_InstallHooks(const WorldUiHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : WorldUiHooks{};
}

const WorldUiHooks& WorldUi() {
    return g_hooks;
}
