/*
 * Keeps one copy of the host table, whose members are null until one is set.
 */
#include "gameplay/pickups/features/feature_fx_host.h"

namespace pickup {

namespace {

FeatureFxHost g_host{};

} // namespace

void FeatureFx_SetHost(const FeatureFxHost& host) {
    g_host = host;
}
const FeatureFxHost& FeatureFx_Host() {
    return g_host;
}

} // namespace pickup
