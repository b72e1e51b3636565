// Small float3 and frame helpers of the boat. Frames are row-vector Mat44s: rows 0..2 the boat's
// x, up and z axes (the bow is -z), row 3 its position.
#pragma once

#include "core/math/mat44.h"
#include "gameplay/vehicles/vehicle.h"

#include <cmath>

namespace tb::boatmath {

using tb::Cross;
using tb::Dot;
using tb::Length;
using tb::Normalize;

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;

inline V3 Add(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 Sub(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 Scale(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline V3 Horizontal(V3 a) {
    return {a.x, 0, a.z};
}
inline float Clamp(float v, float lo, float hi) {
    return v < lo ? lo : (v > hi ? hi : v);
}
/// Degrees between two directions (normalised here), 0..180.
inline float AngleDeg(V3 a, V3 b) {
    const float c = Dot(Normalize(a), Normalize(b));
    return std::acos(Clamp(c, -1.0f, 1.0f)) * kRadToDeg;
}

inline V3 RowOf(const Mat44& m, int i) {
    return {Vec4_GetLane(m.r[i], 0), Vec4_GetLane(m.r[i], 1), Vec4_GetLane(m.r[i], 2)};
}
inline void SetRow(Mat44* m, int i, V3 v, float w) {
    m->r[i] = Vec4_Set(v.x, v.y, v.z, w);
}
inline V3 Position(const Mat44& m) {
    return RowOf(m, 3);
}
inline V3 Bow(const Mat44& m) {
    return Scale(RowOf(m, 2), -1.0f);
}
/// A point of the boat's frame in the world.
inline V3 ToWorld(const Mat44& m, V3 p) {
    return Add(Add(Add(Scale(RowOf(m, 0), p.x), Scale(RowOf(m, 1), p.y)), Scale(RowOf(m, 2), p.z)),
               Position(m));
}
/// Turns a direction about world +y by `angle` radians (right-handed).
inline V3 RotateY(V3 v, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {v.x * c + v.z * s, v.y, -v.x * s + v.z * c};
}

} // namespace tb::boatmath
