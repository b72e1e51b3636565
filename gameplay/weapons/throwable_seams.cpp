/*
 * Keeps one shared copy of the hook table, replaced whole on install and read by reference.
 */
#include "gameplay/weapons/throwable_seams.h"

namespace {
constinit ThrowableSeamHooks g_throwableHooks{};
} // namespace

void ThrowableSeams_Install(const ThrowableSeamHooks* hooks) {
    g_throwableHooks = hooks != nullptr ? *hooks : ThrowableSeamHooks{};
}

const ThrowableSeamHooks& ThrowableSeams() {
    return g_throwableHooks;
}
