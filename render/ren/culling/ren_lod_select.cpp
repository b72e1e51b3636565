/*
 * Turns a camera distance into a level by comparing it with the table's switch distances, then
 * asks the table to stream that level. When the level is resident its fades are worked out too;
 * otherwise the search goes outward to the nearest resident level, which is drawn with both fades
 * at zero. Nothing is kept here between calls.
 */
#include "render/ren/culling/ren_lod_select.h"

#include <algorithm>
#include <cmath>

namespace {

// Bounds the `ready` array on the stack in renSelectLod; levels past it are never considered.
constexpr int32_t kMaxLods = 256;

} // namespace

float renLodQualityBias(int32_t preset, int32_t customIndex) {
    static constexpr float kBias[3] = {0.0f, 50.0f, 150.0f};
    int32_t index = preset <= 1 ? 0 : preset == 2 ? 1 : preset == 3 ? 2 : customIndex;
    index = std::clamp(index, 0, 2);
    return kBias[index];
}

int32_t renNearestFlagged(const uint8_t* flags, int32_t start, int32_t count) {
    if (count <= 0) return -1;
    start = std::clamp(start, 0, count - 1);
    // Running d up to count - 1 reaches both ends of the array from any start.
    for (int32_t d = 0; d < count; ++d) {
        if (start - d >= 0 && flags[start - d] != 0) return start - d;
        if (d != 0 && start + d < count && flags[start + d] != 0) return start + d;
    }
    return -1;
}

float renLodCrossFade(float lower, float upper, float distance) {
    const float start = lower + 0.8f * (upper - lower);
    // The negated comparison also sends a NaN distance to 0, and the second test keeps the divisor
    // positive. With lower 100 and upper 200 the fade starts at 180, so distance 190 gives 0.5.
    if (!(distance >= start) || !(upper > start)) return 0.0f;
    const float fade = std::clamp((distance - start) / (upper - start), -1.0f, 1.0f);
    return std::lround(fade * 127.0f) == 0 ? 0.0f : fade;
}

int32_t renSelectLod(const renLodTableView& t, const float camera[4], const float centre[3], float scale,
                     float qualityBias, float* outFade, float* outDistanceFade) {
    *outFade = 0.0f;
    *outDistanceFade = 0.0f;
    const int32_t count = std::min(t.lodCount, kMaxLods);
    if (count <= 0) return -1;
    const float dx = centre[0] - camera[0], dy = centre[1] - camera[1], dz = centre[2] - camera[2];
    float dist = std::max(std::sqrt(dx * dx + dy * dy + dz * dz) - camera[3], 0.0f) * scale;
    if (!(dist == dist)) dist = 0.0f;

    int32_t chosen = 0;
    if (count > 1) {
        // The bias makes the object count as nearer, so detailed levels last longer: 400 with a
        // bias of 150 is matched as 250. Beyond every switch distance the last level stays chosen.
        dist = std::max(dist - qualityBias, 0.0f);
        chosen = count - 1;
        for (int32_t i = 0; i < count - 1; ++i)
            if (t.lod(t.table, i).switchDistance >= dist) {
                chosen = i;
                break;
            }
    }
    const float streamDistance = camera[3] != 0.0f ? dist / camera[3] : dist;
    const renLodInfo info = t.lod(t.table, chosen);
    if (info.partCount == 0) return -1;
    if (t.requestAll)
        for (int32_t i = 0; i < count; ++i) t.requestStreaming(t.table, i, streamDistance);

    if (t.requestStreaming(t.table, chosen, streamDistance)) {
        const bool hasNext = chosen + 1 < count && t.lod(t.table, chosen + 1).partCount != 0;
        const bool crossFade = (info.firstPartFlags & kRenLodCrossFade) != 0 && hasNext;
        const bool fadeOut = (info.firstPartFlags & kRenLodFadeOut) != 0 && !hasNext;
        if (crossFade || fadeOut) {
            const float lower = chosen > 0 ? t.lod(t.table, chosen - 1).switchDistance : 0.0f;
            *outFade = renLodCrossFade(lower, info.switchDistance, dist);
            // Cross-fading into a level that is not there would show a hole.
            if (crossFade && !t.resident(t.table, chosen + 1)) *outFade = 0.0f;
        } else if (chosen == 0) {
            // LOD 0 without a flagged fade rises from 0 at fadeStart to 1 at its switch distance:
            // from 20 to 60, distance 30 gives 0.25.
            const float s0 = t.fadeStart, upper = info.switchDistance;
            if (upper > s0) *outDistanceFade = (std::clamp(dist, s0, upper) - s0) / (upper - s0);
        }
        return chosen;
    }

    uint8_t ready[kMaxLods];
    for (int32_t i = 0; i < count; ++i) ready[i] = t.resident(t.table, i) ? 1 : 0;
    const int32_t fallback = renNearestFlagged(ready, chosen, count);
    if (fallback < 0 || t.lod(t.table, fallback).partCount == 0) return -1;
    t.requestStreaming(t.table, fallback, streamDistance);
    return fallback;
}

bool renScreenSizeVisible(const float sphere[4], bool test, const Mat44& view) {
    if (!test) return true;
    const Vec4 p = Mat44_Transform(Vec4_Set(sphere[0], sphere[1], sphere[2], 1.0f), view);
    const float r = sphere[3];
    // View space looks down -z, so this is the depth of the sphere's near side. Radius 1 at z =
    // -31 gives d = 30 and a ratio of 0.033: culled.
    const float d = -(Vec4_GetZ(p) + r);
    return !(d > 25.0f && r / d < 0.05f);
}
