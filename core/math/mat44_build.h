// Matrix constructions and row-wise operations on Mat44 beside mat44.h: rigid transforms from a
// quaternion and a position, an axis and an angle, or a pitch and a yaw; the blend of two rigid
// transforms; row stores, sums and lane scaling.
// Pure functions, any thread.
#pragma once

#include "core/math/quat.h"

/// Rows from q = (x, y, z, w) as a rotation and p as the translation row (w 1). q is used as
/// it is: a non-unit quaternion gives a scaled, sheared matrix.
inline Mat44* Mat44_FromQuatPos(Mat44* out, const Quat& q, Vec4 p) {
    const float x = Vec4_GetX(q.v), y = Vec4_GetY(q.v), z = Vec4_GetZ(q.v), w = Vec4_GetW(q.v);
    out->r[0] = Vec4_Set(1 - 2 * y * y - 2 * z * z, 2 * x * y + 2 * w * z, 2 * x * z - 2 * w * y, 0);
    out->r[1] = Vec4_Set(2 * x * y - 2 * w * z, 1 - 2 * x * x - 2 * z * z, 2 * y * z + 2 * w * x, 0);
    out->r[2] = Vec4_Set(2 * x * z + 2 * w * y, 2 * y * z - 2 * w * x, 1 - 2 * x * x - 2 * y * y, 0);
    out->r[3] = Vec4_Set(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), 1);
    return out;
}
/// Rotation by `angle` radians about the unit `axis` (x, y, z), in the row-vector form of
/// Mat44_FromQuat; translation zero, w column (0, 0, 0, 1).
Mat44* Mat44_FromAxisAngle(Mat44* out, Vec4 axis, float angle);
/// Rx(pitch) × Ry(yaw) (radians) with zero translation: Rx has rows (1, 0, 0), (0, cos p, sin p),
/// (0, -sin p, cos p) and Ry rows (cos y, 0, -sin y), (0, 1, 0), (sin y, 0, cos y).
Mat44* Mat44_FromPitchYaw(Mat44* out, float pitch, float yaw);
/// The rotation slerped between the quaternions of a and b (Quat_FromMatrix, Quat_Slerp) and
/// the translation a + (b - a) t, as a rigid matrix (Mat44_FromQuatPos). out may be a or b.
Mat44* Mat44_Interpolate(Mat44* out, const Mat44& a, const Mat44& b, float t);
/// rows[index] = row, for an array of 16-byte rows.
inline void Mat44_SetRow(Vec4* rows, int index, Vec4 row) {
    rows[index] = row;
}
/// out = a + b, row by row. out may be a or b.
Mat44* Mat44_Add(Mat44* out, const Mat44& a, const Mat44& b);
/// Every row of m multiplied lane-wise by v. out may be m.
Mat44* Mat44_Scale(Mat44* out, const Mat44& m, Vec4 v);
