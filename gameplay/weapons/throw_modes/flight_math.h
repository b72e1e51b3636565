// Small vector steps the flights share (internal to the throw modes).
#pragma once

#include "core/math/mat44.h"

#include <algorithm>
#include <cmath>

namespace attachment::flight {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kTiny = 1.1920929e-7f;

inline Vec4 Dir(Vec4 v) {
    return Vec4_WithW(v, 0.0f);
}
inline Vec4 At(Vec4 v) {
    return Vec4_WithW(v, 1.0f);
}
inline float Length(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(Dir(v)));
}
inline float Dot(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}
inline float Horizontal(Vec4 v) {
    return std::sqrt(Vec4_GetX(v) * Vec4_GetX(v) + Vec4_GetZ(v) * Vec4_GetZ(v));
}
/// v / max(|v|, floor).
inline Vec4 Unit(Vec4 v, float floor) {
    return Vec4_Scale(Dir(v), 1.0f / std::max(Length(v), floor));
}
/// A rotation frame whose Z axis is `forward`, X perpendicular to it and `up` (w 1 translation).
inline Mat44 FrameAlong(Vec4 forward, Vec4 up, Vec4 at) {
    const Vec4 z = Vec4_Normalize3(Dir(forward), Vec4_UnitZ());
    Vec4 x = Vec4_Cross3(Dir(up), z);
    if (Dot(x, x) < 1e-6f) x = Vec4_Cross3(Vec4_UnitX(), z);
    if (Dot(x, x) < 1e-6f) x = Vec4_Cross3(Vec4_UnitY(), z);
    x = Vec4_Normalize3(Dir(x), Vec4_UnitX());
    const Vec4 y = Dir(Vec4_Cross3(z, x));
    return Mat44_FromRows(x, y, z, At(at));
}
/// Whether every lane of the point is finite.
inline bool Finite(Vec4 v) {
    return Vec4_IsFinite(v);
}

} // namespace attachment::flight
