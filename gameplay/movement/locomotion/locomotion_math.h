// Horizontal vector helpers of the locomotion code (x/z plane, yaw sign as Vec_YawBetween's).
#pragma once

#include "core/math/geometry.h"
#include "core/math/vec4.h"

#include <cmath>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>
#include <xmmintrin.h>

namespace ms::loco {

constexpr float kLocoPi = 3.14159265f;

/// memcmp(a, b, n) == 0 inline, sixteen bytes at a time: the records the frame compares with
/// what it kept (its parameters, its path's points) are a few hundred bytes at most.
inline bool SameBytes(const void* a, const void* b, size_t n) {
    const auto* p = static_cast<const unsigned char*>(a);
    const auto* q = static_cast<const unsigned char*>(b);
    __m128i diff = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= n; i += 16)
        diff = _mm_or_si128(diff, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i)),
                                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(q + i))));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(diff, _mm_setzero_si128())) != 0xFFFF) return false;
    for (; i + 8 <= n; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, p + i, 8);
        std::memcpy(&y, q + i, 8);
        if (x != y) return false;
    }
    for (; i < n; ++i)
        if (p[i] != q[i]) return false;
    return true;
}

/// The rounded square root as one instruction: std::sqrt's value (a negative or NaN input gives
/// NaN), without the library call the compiler keeps for errno where it cannot rule one out.
inline float Sqrt(float s) {
    return _mm_cvtss_f32(_mm_sqrt_ss(_mm_set_ss(s)));
}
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
    return Sqrt(LengthXZSq(v));
}
inline float Length3(Vec4 v) {
    return Sqrt(Dot3(v, v));
}
inline float DistanceXZ(Vec4 a, Vec4 b) {
    return LengthXZ(Vec4_Sub(a, b));
}
/// Horizontal unit vector; the fallback at squared length 1e-30 or less.
inline Vec4 UnitXZ(Vec4 v, Vec4 fallback) {
    const float s = LengthXZSq(v);
    if (!(s > 1e-30f)) return fallback;
    const float inv = 1.0f / Sqrt(s);
    return Vec4_Set(X(v) * inv, 0.0f, Z(v) * inv, 0.0f);
}
inline Vec4 Unit3(Vec4 v, Vec4 fallback) {
    const float s = Dot3(v, v);
    if (!(s > 1e-30f)) return fallback;
    const float inv = 1.0f / Sqrt(s);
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
