// Small 3-vector helpers of the emitters' spatial step (plain floats: the kit takes floats).
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cmath>

namespace sound::wwise {

inline Float3 Add(Float3 a, Float3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Float3 Sub(Float3 a, Float3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Float3 Scale(Float3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Length(Float3 a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
inline float Distance(Float3 a, Float3 b) {
    return Length(Sub(a, b));
}
/// Unit length; a zero vector stays zero.
inline Float3 Normalized(Float3 a) {
    const float length = Length(a);
    return length > 0.0f ? Scale(a, 1.0f / length) : a;
}
inline float Dot(Float3 a, Float3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Float3 Cross(Float3 a, Float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float SquaredDistance(Float3 a, Float3 b) {
    return Dot(Sub(a, b), Sub(a, b));
}
/// Row i (0 x axis, 1 y, 2 z forward, 3 translation) of a matrix.
inline Float3 MatrixRow(const Mat44& m, int i) {
    return {Mat44_Get(m, i, 0), Mat44_Get(m, i, 1), Mat44_Get(m, i, 2)};
}

} // namespace sound::wwise
