// Small vector helpers of the compass over 4-float points (w carried, ignored by lengths).
// Lengths use a reciprocal square root refined by one Newton step: hardware estimates differ
// between vendors, so the exact quotient is refined instead and tests compare with tolerances.
#pragma once

#include <cmath>
#include <cstdint>

namespace compass {

constexpr float kSmallestNormal = 1.1754944e-38f;
constexpr float kNormaliseFloor = 1e-30f;

inline float RecipSqrt(float x) {
    const float y = 1.0f / std::sqrt(x);
    return y * (1.5f - 0.5f * x * y * y);
}
inline float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
inline float DistanceSq(const float* a, const float* b) {
    const float d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return Dot3(d, d);
}
/// 0 below the smallest normal float.
inline float LengthOfSq(float sq) {
    return sq < kSmallestNormal ? 0.0f : sq * RecipSqrt(sq);
}
inline float Distance(const float* a, const float* b) {
    return LengthOfSq(DistanceSq(a, b));
}
/// In place; left as is when the squared length is not above 1e-30.
inline void Normalise3(float* v) {
    const float sq = Dot3(v, v);
    if (!(sq > kNormaliseFloor)) return;
    const float r = RecipSqrt(sq);
    v[0] *= r;
    v[1] *= r;
    v[2] *= r;
}
inline void Copy4(float* out, const float* in) {
    for (int i = 0; i < 4; ++i) out[i] = in[i];
}
/// The clamped projection parameter of p on a→b (0 for a degenerate segment).
inline float SegmentParameter(const float* a, const float* b, const float* p) {
    const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    const float ap[3] = {p[0] - a[0], p[1] - a[1], p[2] - a[2]};
    const float len = Dot3(d, d);
    if (!(len > 0.0f)) return 0.0f;
    const float t = Dot3(ap, d) / len;
    return t < 0.0f ? 0.0f : (t > 1.0f ? 1.0f : t);
}
inline void ClosestOnSegment(const float* a, const float* b, const float* p, float* out) {
    const float t = SegmentParameter(a, b, p);
    for (int i = 0; i < 3; ++i) out[i] = a[i] + t * (b[i] - a[i]);
    out[3] = a[3];
}

} // namespace compass
