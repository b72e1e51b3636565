// Cascade splits and light bases.
#include "render/ren/ren_shadow_views.h"

#include <algorithm>
#include <cmath>

// For i = 1 of n = 4 between 1 and 81, t is 0.5, the logarithmic split 9 and the linear one 41,
// giving 41 + 0.9 * (9 - 41) = 12.2. A near distance of 0 or less would break the ratio, so far *
// t stands in.
float renCascadeSplitDistance(int32_t i, int32_t n, float nearDistance, float farDistance) {
    if (n <= 0) return 0.0f;
    const float t = static_cast<float>(i + 1) / static_cast<float>(n);
    const float logSplit =
        nearDistance > 0.0f ? nearDistance * std::pow(farDistance / nearDistance, t) : farDistance * t;
    const float linSplit = nearDistance + (farDistance - nearDistance) * t;
    return linSplit + 0.9f * (logSplit - linSplit);
}

void renComputeCascadeSplits(float out[4], int32_t numCascades, float automaticDistance, float nearDistance,
                             const float viewSplits[4], const float quality[4]) {
    // The cap also sets the divisor of t, so with more than four cascades the fourth split still
    // reaches the full distance.
    const int32_t n = std::min(numCascades, 4);
    for (int32_t i = 0; i < 4; ++i) {
        float s;
        if (automaticDistance >= kRenAutomaticCascadeMinimum)
            s = i < n ? renCascadeSplitDistance(i, n, nearDistance, automaticDistance) : 0.0f;
        else
            s = viewSplits[i];
        out[i] = s * quality[i];
    }
}

namespace {
// A zero vector is left as it is, which renBuildLightBasis relies on to detect a missing
// direction.
void Normalise(float v[3]) {
    const float l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (l > 0.0f)
        for (int i = 0; i < 3; ++i) v[i] /= l;
}
void Cross(const float a[3], const float b[3], float out[3]) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}
} // namespace

void renBuildLightBasis(float out[16], const float zAxis[3], const float origin[3]) {
    float z[3] = {zAxis[0], zAxis[1], zAxis[2]};
    Normalise(z);
    if (z[0] == 0.0f && z[1] == 0.0f && z[2] == 0.0f) z[2] = 1.0f;
    // Travel is -z; either sign of near-vertical travel would make up x z vanish.
    const bool vertical = std::fabs(z[1]) > 0.99f;
    const float up[3] = {0.0f, vertical ? 0.0f : 1.0f, vertical ? 1.0f : 0.0f};
    float x[3], y[3];
    Cross(up, z, x);
    // The auxiliary up is usually not perpendicular to z, so the cross product is shorter than 1
    // until normalised.
    Normalise(x);
    // This operand order keeps the basis right-handed: z = (0, 0, 1) gives x = (1, 0, 0) and y =
    // (0, 1, 0).
    Cross(z, x, y);
    Normalise(y);
    for (int i = 0; i < 3; ++i) {
        out[i] = x[i];
        out[4 + i] = y[i];
        out[8 + i] = z[i];
        out[12 + i] = origin[i];
    }
    out[3] = out[7] = out[11] = 0.0f;
    out[15] = 1.0f;
}
