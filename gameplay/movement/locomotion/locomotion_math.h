// Horizontal vector helpers of the locomotion code (x/z plane, yaw sign as Vec_YawBetween's).
#pragma once

#include "core/math/geometry.h"
#include "core/math/vec4.h"

#include <cmath>

namespace ms::loco {

constexpr float kLocoPi = 3.14159265f;

inline float X(Vec4 v) {
    return Vec4_GetX(v);
}
inline float Y(Vec4 v) {
    return Vec4_GetY(v);
}
inline float Z(Vec4 v) {
    return Vec4_GetZ(v);
}
inline float W(Vec4 v) {
    return Vec4_GetW(v);
}
inline Vec4 Flat(Vec4 v) {
    return Vec4_Set(X(v), 0.0f, Z(v), 0.0f);
}
inline float DotXZ(Vec4 a, Vec4 b) {
    return X(a) * X(b) + Z(a) * Z(b);
}
inline float Dot3(Vec4 a, Vec4 b) {
    return X(a) * X(b) + Y(a) * Y(b) + Z(a) * Z(b);
}
inline float LengthXZSq(Vec4 v) {
    return DotXZ(v, v);
}
inline float LengthXZ(Vec4 v) {
    return std::sqrt(LengthXZSq(v));
}
inline float Length3(Vec4 v) {
    return std::sqrt(Dot3(v, v));
}
inline float DistanceXZ(Vec4 a, Vec4 b) {
    return LengthXZ(Vec4_Sub(a, b));
}
/// Horizontal unit vector; the fallback at squared length 1e-30 or less.
inline Vec4 UnitXZ(Vec4 v, Vec4 fallback) {
    const float s = LengthXZSq(v);
    if (!(s > 1e-30f)) return fallback;
    const float inv = 1.0f / std::sqrt(s);
    return Vec4_Set(X(v) * inv, 0.0f, Z(v) * inv, 0.0f);
}
inline Vec4 Unit3(Vec4 v, Vec4 fallback) {
    const float s = Dot3(v, v);
    if (!(s > 1e-30f)) return fallback;
    const float inv = 1.0f / std::sqrt(s);
    return Vec4_Set(X(v) * inv, Y(v) * inv, Z(v) * inv, 0.0f);
}
inline float ClampPi(float a) {
    return a < -3.14159265f ? -3.14159265f : (a > 3.14159265f ? 3.14159265f : a);
}
/// The signed yaw turning a onto b about the vertical axis (Vec_YawBetween's sign) with one
/// arc tangent: atan2(a × b, a · b) in the x/z plane; 0 when either is zero. Parallel directions
/// (a facing compared with itself, a direction already reached) skip the arc tangent: atan2 of
/// a signed zero over a positive value is that zero.
inline float YawXZ(Vec4 a, Vec4 b) {
    const float cross = X(a) * Z(b) - Z(a) * X(b);
    const float dot = X(a) * X(b) + Z(a) * Z(b);
    if (cross == 0.0f) {
        if (dot > 0.0f) return cross;
        if (dot == 0.0f) return 0.0f;
    }
    return std::atan2(cross, dot);
}
/// The unsigned horizontal angle between two directions (0 when either is zero).
inline float AngleXZ(Vec4 a, Vec4 b) {
    const float la = LengthXZ(a), lb = LengthXZ(b);
    if (la <= 0.0f || lb <= 0.0f) return 0.0f;
    float c = DotXZ(a, b) / (la * lb);
    c = c < -1.0f ? -1.0f : (c > 1.0f ? 1.0f : c);
    return std::acos(c);
}

} // namespace ms::loco
