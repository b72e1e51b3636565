// Small vector helpers of the ragdoll code (three-component parts of Vec4s).
#pragma once

#include "core/math/vec4.h"

#include <cmath>

namespace ragdoll_math {

// Cosines let an angle be tested by a dot product of unit vectors: above kCos45 means less than
// 45° apart.
constexpr float kCos25 = 0.9063078f;
constexpr float kCos30 = 0.8660254f;
constexpr float kCos45 = 0.70710677f;
constexpr float kCos70 = 0.34202015f;
constexpr float kDegrees = 0.017453292f;
constexpr float kNavProximity = 0.25f;
constexpr float kNotIntoWall = -0.17364818f;
constexpr float kPi = 3.14159265f;
constexpr float kRollRadius = 0.3f;
constexpr float kStuckSpeed = 0.5f;
constexpr float kWallHold = 0.05f;

// Ignores w, so points and directions can be mixed.
inline float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
}
inline float Length3(Vec4 v) {
    return std::sqrt(Dot3(v, v));
}
/// Squared lengths under 1e-30 count as zero and give the fallback.
inline Vec4 Normalised(Vec4 v, Vec4 fallback) {
    // The fallback comes back unchanged. A zero fallback makes later dot products 0.
    const float l2 = Dot3(v, v);
    return l2 > 1e-30f ? Vec4_WithW(Vec4_Scale(v, 1.0f / std::sqrt(l2)), 0.0f) : fallback;
}
// Right-handed: x cross y gives z.
inline Vec4 Cross(Vec4 a, Vec4 b) {
    return Vec4_Set(Vec4_GetY(a) * Vec4_GetZ(b) - Vec4_GetZ(a) * Vec4_GetY(b),
                    Vec4_GetZ(a) * Vec4_GetX(b) - Vec4_GetX(a) * Vec4_GetZ(b),
                    Vec4_GetX(a) * Vec4_GetY(b) - Vec4_GetY(a) * Vec4_GetX(b), 0.0f);
}
// Flattens without renormalising, so a steep vector comes out short.
inline Vec4 Horizontal(Vec4 v) {
    return Vec4_Set(Vec4_GetX(v), 0.0f, Vec4_GetZ(v), 0.0f);
}
// Clears w, turning a difference or sum of points into a direction.
inline Vec4 Dir(Vec4 v) {
    return Vec4_WithW(v, 0.0f);
}

} // namespace ragdoll_math
