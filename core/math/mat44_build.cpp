/*
 * Builds rotation matrices from angles, blends two rigid transforms by way of quaternions, and
 * adds or scales matrices row by row.
 */
#include "core/math/mat44_build.h"

#include <cmath>

// The axis is not normalised here. A quarter turn about +Z gives row 0 = (0, 1, 0), so +X turns to
// +Y.
Mat44* Mat44_FromAxisAngle(Mat44* out, Vec4 axis, float angle) {
    const float s = std::sin(angle), c = std::cos(angle), t = 1 - c;
    const float x = Vec4_GetX(axis), y = Vec4_GetY(axis), z = Vec4_GetZ(axis);
    out->r[0] = Vec4_Set(c + t * x * x, t * x * y + s * z, t * x * z - s * y, 0);
    out->r[1] = Vec4_Set(t * x * y - s * z, c + t * y * y, t * y * z + s * x, 0);
    out->r[2] = Vec4_Set(t * x * z + s * y, t * y * z - s * x, c + t * z * z, 0);
    out->r[3] = Vec4_UnitW();
    return out;
}

Mat44* Mat44_FromPitchYaw(Mat44* out, float pitch, float yaw) {
    const float sp = std::sin(pitch), cp = std::cos(pitch), sy = std::sin(yaw), cy = std::cos(yaw);
    out->r[0] = Vec4_Set(cy, 0, -sy, 0);
    out->r[1] = Vec4_Set(sp * sy, cp, sp * cy, 0);
    out->r[2] = Vec4_Set(cp * sy, -sp, cp * cy, 0);
    out->r[3] = Vec4_UnitW();
    return out;
}

Mat44* Mat44_Interpolate(Mat44* out, const Mat44& a, const Mat44& b, float t) {
    const Quat rotation = Quat_Slerp(Quat_FromMatrix(a), Quat_FromMatrix(b), Vec4_Splat(t));
    const Vec4 position = Vec4_Lerp(a.r[3], b.r[3], Vec4_Splat(t));
    return Mat44_FromQuatPos(out, rotation, position);
}

// The w column is summed too: two affine matrices give w = 2 in row 3.
Mat44* Mat44_Add(Mat44* out, const Mat44& a, const Mat44& b) {
    for (int i = 0; i < 4; ++i) out->r[i] = Vec4_Add(a.r[i], b.r[i]);
    return out;
}

// Scales columns, as m·diag(v), so the translation in row 3 is scaled as well.
Mat44* Mat44_Scale(Mat44* out, const Mat44& m, Vec4 v) {
    for (int i = 0; i < 4; ++i) out->r[i] = Vec4_Mul(m.r[i], v);
    return out;
}
