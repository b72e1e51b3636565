/*
 * Keeps the one set of hooks, all null until an install replaces it whole.
 */
#include "gameplay/economy/economy_host.h"

#include "gameplay/pickups/pickups_host.h"
#include "resources/wad_context.h"

namespace {

EconomyHost g_host{};

} // namespace

void EconomyHost_Install(const EconomyHost& host) {
    g_host = host;
}

const EconomyHost& EconomyHost_Get() {
    return g_host;
}
