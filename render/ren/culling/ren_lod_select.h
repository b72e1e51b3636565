// Level-of-detail choice for model parts: the switch distances of a LOD table, the quality
// bias, the cross-fade between neighbouring levels, and the fall back to a level that is
// resident while streamed geometry loads. Also the screen-size cull of small distant objects.
// Any thread; the LOD table view's callbacks must be too.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

// First-part flags of a LOD that drive its fades.
constexpr uint16_t kRenLodFadeOut = 0x40;   // fades out to nothing past its switch distance
constexpr uint16_t kRenLodCrossFade = 0x80; // cross-fades with the next LOD

/// One LOD as the choice sees it.
struct renLodInfo {
    float switchDistance;
    uint16_t partCount;
    uint16_t firstPartFlags;
};

/// A mesh's LOD table and its streaming, as callbacks over whatever holds them.
struct renLodTableView {
    int32_t lodCount = 0;
    float fadeStart = 0.0f; // where LOD 0 starts its distance fade
    renLodInfo (*lod)(const void* table, int32_t index) = nullptr;
    /// Raises the LOD's streaming and requests its missing parts; true when all are resident.
    bool (*requestStreaming)(const void* table, int32_t index, float distance) = nullptr;
    /// Whether every streamed part of the LOD is resident (no request).
    bool (*resident)(const void* table, int32_t index) = nullptr;
    const void* table = nullptr;
    bool requestAll = false; // the owner wants every LOD streamed
};

/// The quality preset's distance bias: 0 for presets 0-1, 50 for 2, 150 for 3; a custom
/// preset (4) gives the bias index directly (capped at 2).
float renLodQualityBias(int32_t preset, int32_t customIndex);

/// The first index at or below `start`, then above it, whose flag is set, nearer ones first
/// and the lower on a tie; -1 when none.
int32_t renNearestFlagged(const uint8_t* flags, int32_t start, int32_t count);

/// The cross-fade between `lower` and `upper`: 0 before 80 % of the way, then rising to 1;
/// a value that rounds to 0 in steps of 1/127 is 0.
float renLodCrossFade(float lower, float upper, float distance);

/// The LOD for an object at `centre` seen from `camera` (w: the camera's distance term) at
/// `scale`, -1 for nothing to draw. `outFade` gets the cross-fade, `outDistanceFade` LOD 0's
/// distance fade.
int32_t renSelectLod(const renLodTableView& table, const float camera[4], const float centre[3], float scale,
                     float qualityBias, float* outFade, float* outDistanceFade);

/// False only for a small far sphere (centre x, y, z, radius): with `test` set and d the
/// view-space depth beyond the sphere, d > 25 and r / d < 0.05.
bool renScreenSizeVisible(const float sphere[4], bool test, const Mat44& view);
/// Whether a view's record asks for the screen-size test: not always-visible, a kind other
/// than -1 with either low bit, and a caller that wants it (flag bit 3).
inline bool renScreenSizeTestApplies(bool alwaysVisible, int32_t kind, uint32_t callerFlags) {
    return !alwaysVisible && kind != -1 && (kind & 3) != 0 && (callerFlags & 0x8) != 0;
}
