// A plain three-float vector for code that works in x, y and z (the boat's and photo mode's
// geometry) rather than in Vec4 lanes.
#pragma once

#include <cmath>

namespace tb {

struct V3 {
    float x = 0, y = 0, z = 0;
};

inline V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
inline float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 Cross(V3 a, V3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
inline float Length(V3 a) {
    return std::sqrt(Dot(a, a));
}
/// Zero for a vector too short to have a direction.
inline V3 Normalize(V3 a) {
    const float l2 = Dot(a, a);
    return l2 > 1e-30f ? a * (1.0f / std::sqrt(l2)) : V3{};
}

} // namespace tb
