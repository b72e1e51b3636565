/*
 * Finds a wetness set by index or by view kind; callers share the sets through the returned
 * pointer or reference.
 */
#include "render/fx/fx_wetness.h"

namespace {
fxWetnessParams g_sets[kWetnessSetCount];
} // namespace

fxWetnessParams* fxWetness_Set(int32_t index) {
    return index >= 0 && index < kWetnessSetCount ? &g_sets[index] : nullptr;
}

const fxWetnessParams& fxWetness_ForViewKind(int32_t viewKind) {
    return g_sets[viewKind == kWetnessFirstSetViewKind ? 0 : 1];
}

void fxWetness_Reset() {
    for (fxWetnessParams& set : g_sets) set = fxWetnessParams{};
}
