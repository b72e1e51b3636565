// The characters' wetness parameter sets: two global sets of three floats the wetness script
// node writes and the draws of a view read (the first for views of kind 1, the second for the
// others). Values stay until written again; nothing resets them during a run. Main thread.
//
//   fxWetness_Set(0)->amount = 0.5f;
//   const fxWetnessParams& p = fxWetness_ForViewKind(view.kind);
#pragma once

#include <cstdint>

struct fxWetnessParams {
    float height = 0.0f;
    float transitionDistance = 0.0f;
    float amount = 0.0f;
};
static_assert(sizeof(fxWetnessParams) == 12);

constexpr int32_t kWetnessSetCount = 2;
constexpr int32_t kWetnessFirstSetViewKind = 1;

/// Set 0 or 1; null for any other index.
fxWetnessParams* fxWetness_Set(int32_t index);
/// The set a view of that kind reads.
const fxWetnessParams& fxWetness_ForViewKind(int32_t viewKind);
/// Both sets back to zeros (tests, the game's release).
void fxWetness_Reset();
