// Small four-lane and three-lane helpers beside vec4.h: lane tests, paired stores, the exact
// three-lane cross product and length, interpolation with a scalar weight, signs outside a
// dead zone, and a linear falloff weight. Pure, any thread.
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
/// Vec3_Length(a - b): the distance of two points over x, y, z.
inline float Vec3_Distance(Vec4 a, Vec4 b) {
    return Vec3_Length(Vec4_Sub(a, b));
}
/// floor when x >= end (tested first); 1 when x <= start; else the line from 1 at start down to
/// floor at end.
inline float LinearFalloff(float x, float start, float end, float floor) {
    if (x >= end) return floor;
    if (x <= start) return 1.0f;
    return floor + (1.0f - floor) * (1.0f - (x - start) / (end - start));
}

/// a + (b - a) t over x, y, z; w is 0.
inline Vec4 Vec3_Lerp(Vec4 a, Vec4 b, float t) {
    return Vec4_MaskXYZ(Vec4_Lerp(a, b, Vec4_Splat(t)));
}
/// a + (b - a) t in every lane.
inline Vec4 Vec4_Lerp(Vec4 a, Vec4 b, float t) {
    return Vec4_Lerp(a, b, Vec4_Splat(t));
}
/// a + d t over x, y, z; w is 0.
inline Vec4 Vec3_MulAdd(Vec4 a, Vec4 d, float t) {
    return Vec4_MaskXYZ(Vec4_Add(a, Vec4_Scale(d, t)));
}
/// The length of (x, y, z) in all four lanes; 0 when the squared length is below the smallest
/// normal float.
inline Vec4 Vec3_LengthSplat(Vec4 v) {
    const float x = Vec4_GetX(v), y = Vec4_GetY(v), z = Vec4_GetZ(v);
    const float squared = x * x + y * y + z * z;
    return Vec4_Splat(squared < 1.17549435e-38f ? 0.0f : std::sqrt(squared));
}
/// (0, 0, 0, 0) when every |v_i| is below 10 FLT_EPSILON; otherwise -1 in the lanes below 0 and
/// +1 in the others (-0 and the small lanes included).
inline Vec4 Vec4_SignOutsideEpsilon(Vec4 v) {
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v.m);
    if (_mm_movemask_ps(_mm_cmpge_ps(magnitude, _mm_set1_ps(1.1920929e-6f))) == 0) return Vec4_Zero();
    const __m128 negative = _mm_cmplt_ps(v.m, _mm_setzero_ps());
    return {_mm_or_ps(_mm_and_ps(negative, _mm_set1_ps(-1.0f)), _mm_andnot_ps(negative, _mm_set1_ps(1.0f)))};
}
