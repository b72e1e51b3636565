// Small four-lane and three-lane helpers beside vec4.h: lane tests, paired stores, the exact
// three-lane cross product and length, and a linear falloff weight. Pure, any thread.
#pragma once

#include "core/math/vec4.h"

#include <cmath>

/// s > v.x; false when either is NaN.
inline bool Vec4_GreaterThanX(Vec4 v, float s) {
    return s > Vec4_GetX(v);
}
/// v stored to both destinations.
inline void Vec4_Copy2(Vec4* a, Vec4* b, Vec4 v) {
    *a = v;
    *b = v;
}
/// *a = *a + b lane-wise, and *out the same sum.
inline void Vec4_AddInPlace(Vec4* a, Vec4* out, Vec4 b) {
    *a = Vec4_Add(*a, b);
    *out = *a;
}
/// v times the caller's global constant vector, lane-wise.
inline void Vec4_ScaleByGlobal(Vec4* out, Vec4 v, const Vec4& global) {
    *out = Vec4_Mul(v, global);
}
/// p × q over x, y, z; w is exactly 0 (Vec4_Cross3 keeps a.w·b.w - a.w·b.w there).
inline Vec4 Vec3_Cross(Vec4 p, Vec4 q) {
    return Vec4_MaskXYZ(Vec4_Cross3(p, q));
}
/// sqrt(x² + y² + z²) with a rounded square root (Vec4_Length3 refines an estimate); w ignored.
inline float Vec3_Length(Vec4 v) {
    const float x = Vec4_GetX(v), y = Vec4_GetY(v), z = Vec4_GetZ(v);
    return std::sqrt(x * x + y * y + z * z);
}
/// floor when x >= end (tested first); 1 when x <= start; else the line from 1 at start down to
/// floor at end.
inline float LinearFalloff(float x, float start, float end, float floor) {
    if (x >= end) return floor;
    if (x <= start) return 1.0f;
    return floor + (1.0f - floor) * (1.0f - (x - start) / (end - start));
}
