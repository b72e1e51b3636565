// Quat: a rotation quaternion (x, y, z, w) held in a Vec4, w the scalar part; the rotation by
// angle a about the unit axis n is (n·sin(a/2), cos(a/2)). Rotations are right-handed: a
// positive angle about X turns Y toward Z. Pure functions, any thread.
#pragma once

#include "core/math/mat44.h"

struct alignas(16) Quat {
    Vec4 v;
};
static_assert(sizeof(Quat) == 16);

/// The order in which three axis rotations are applied: 0 X, Y, Z; 1 Y, Z, X; 2 Z, X, Y;
/// 3 X, Z, Y; 4 Y, X, Z; 5 Z, Y, X. Any other value means 0.
using EulerOrder = int32_t;

inline Quat Quat_Identity() {
    return {Vec4_UnitW()};
}
inline Quat Quat_Set(float x, float y, float z, float w) {
    return {Vec4_Set(x, y, z, w)};
}

/// Rotation matrices in the row-vector convention (rows 0..2 the turned axes).
Mat44 Mat44_RotationX(float angle);
Mat44 Mat44_RotationY(float angle);
Mat44 Mat44_RotationZ(float angle);
/// The rotation of q as a matrix with zero translation.
Mat44 Mat44_FromQuat(Quat q);

/// From the upper 3x3 block of m; the result is not renormalised.
Quat Quat_FromMatrix(const Mat44& m);
/// Along the shorter arc; t is lane x. Nearly equal rotations blend linearly.
Quat Quat_Slerp(Quat q0, Quat q1, Vec4 t);
/// The rotation that turns direction a into direction b (x, y, z used).
Quat Quat_FromTwoVectors(Vec4 a, Vec4 b);
/// Pitch about X, yaw about Y, roll about Z; the inverse of Quat_FromEuler for order 2.
void Quat_ToEuler(Quat q, float* pitch, float* yaw, float* roll);
Quat Quat_FromEuler(float ax, float ay, float az, EulerOrder order);
/// The angles of order 0 (X, then Y, then Z): q = Rz(z) Ry(y) Rx(x) as quaternion products. At
/// |y| = 90° (gimbal lock) z is 0 and x takes the whole turn about the remaining axis.
void Quat_ToEulerXYZ(Quat q, float* x, float* y, float* z);
/// a then b: the rotation of Quat_RotateVector(b, Quat_RotateVector(a, v)).
Quat Quat_Then(Quat a, Quat b);
