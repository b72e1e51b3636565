// Quat: a rotation quaternion (x, y, z, w) held in a Vec4, w the scalar part; the rotation by
// angle a about the unit axis n is (n·sin(a/2), cos(a/2)). Rotations are right-handed: a
// positive angle about X turns Y toward Z. Pure functions, any thread.
#pragma once

#include "core/math/mat44.h"

#include <cmath>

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
/// Rx·Ry·Rz of those rotations (angles in radians), written out: zero translation.
Mat44 Mat44_RotationXYZ(float ax, float ay, float az);
/// The rotation of q as a matrix with zero translation.
Mat44 Mat44_FromQuat(Quat q);

/// From the upper 3x3 block of m; the result is not renormalised. This and Quat_Slerp are
/// inline: the placement path calls them for every blended object.
inline Quat Quat_FromMatrix(const Mat44& mat) {
    const float m00 = Mat44_Get(mat, 0, 0), m01 = Mat44_Get(mat, 0, 1), m02 = Mat44_Get(mat, 0, 2);
    const float m10 = Mat44_Get(mat, 1, 0), m11 = Mat44_Get(mat, 1, 1), m12 = Mat44_Get(mat, 1, 2);
    const float m20 = Mat44_Get(mat, 2, 0), m21 = Mat44_Get(mat, 2, 1), m22 = Mat44_Get(mat, 2, 2);
    const float trace = m00 + m11 + m22;
    if (trace > 0) {
        const float s = std::sqrt(trace + 1.0f);
        const float k = 0.5f / s;
        return Quat_Set((m12 - m21) * k, (m20 - m02) * k, (m01 - m10) * k, 0.5f * s);
    }
    // The largest diagonal element i leads, with j and k the axes after it. Each case is written
    // out: components stored at a computed index and read back as a vector stall the load.
    const int i = m00 < m11 ? (m11 < m22 ? 2 : 1) : (m00 < m22 ? 2 : 0);
    if (i == 0) {
        float s = std::sqrt(m00 - (m11 + m22) + 1.0f);
        const float lead = 0.5f * s;
        if (s != 0) s = 0.5f / s;
        return Quat_Set(lead, (m01 + m10) * s, (m02 + m20) * s, (m12 - m21) * s);
    }
    if (i == 1) {
        float s = std::sqrt(m11 - (m22 + m00) + 1.0f);
        const float lead = 0.5f * s;
        if (s != 0) s = 0.5f / s;
        return Quat_Set((m10 + m01) * s, lead, (m12 + m21) * s, (m20 - m02) * s);
    }
    float s = std::sqrt(m22 - (m00 + m11) + 1.0f);
    const float lead = 0.5f * s;
    if (s != 0) s = 0.5f / s;
    return Quat_Set((m20 + m02) * s, (m21 + m12) * s, lead, (m01 - m10) * s);
}
/// Along the shorter arc; t is lane x. Nearly equal rotations blend linearly.
inline Quat Quat_Slerp(Quat q0, Quat q1, Vec4 t) {
    float d = Vec4_GetX(Vec4_Dot4(q0.v, q1.v));
    float c = std::fabs(d);
    float tx = Vec4_GetX(t);
    float w0, w1;
    if (c >= 0.999f) {
        w0 = 1.0f - tx;
        w1 = tx;
    } else {
        float theta = std::acos(c);
        float sinTheta = std::sin(theta);
        w0 = std::sin((1.0f - tx) * theta) / sinTheta;
        w1 = std::sin(tx * theta) / sinTheta;
    }
    if (!(d >= 0)) w1 = -w1; // the shorter arc: blend toward -q1
    return {Vec4_Add(Vec4_Scale(q0.v, w0), Vec4_Scale(q1.v, w1))};
}
/// The rotation that turns direction a into direction b (x, y, z used).
Quat Quat_FromTwoVectors(Vec4 a, Vec4 b);
/// Pitch about X, yaw about Y, roll about Z; the inverse of Quat_FromEuler for order 2.
void Quat_ToEuler(Quat q, float* pitch, float* yaw, float* roll);
Quat Quat_FromEuler(float ax, float ay, float az, EulerOrder order);
/// The angles of order 0 (X, then Y, then Z): q = Rz(z) Ry(y) Rx(x) as quaternion products. At
/// |y| = 90° (gimbal lock) z is 0 and x takes the whole turn about the remaining axis. y may be
/// null when only x and z are wanted (its arc sine is then not taken). This and Quat_Then are
/// inline: the look-at stage calls them for every creature.
inline void Quat_ToEulerXYZ(Quat q, float* x, float* y, float* z) {
    const float qx = Vec4_GetX(q.v), qy = Vec4_GetY(q.v), qz = Vec4_GetZ(q.v), qw = Vec4_GetW(q.v);
    // Rows of the matrix (row-vector form): m02 = -sin y, m12 / m22 = tan x, m01 / m00 = tan z.
    float sinY = -2.0f * (qx * qz - qw * qy);
    sinY = sinY > 1.0f ? 1.0f : (sinY < -1.0f ? -1.0f : sinY);
    if (y != nullptr) *y = std::asin(sinY);
    if (std::fabs(sinY) < 0.9999999f) {
        *x = std::atan2(2.0f * (qy * qz + qw * qx), 1.0f - 2.0f * (qx * qx + qy * qy));
        *z = std::atan2(2.0f * (qx * qy + qw * qz), 1.0f - 2.0f * (qy * qy + qz * qz));
    } else {
        *x = std::atan2(-2.0f * (qy * qz - qw * qx), 1.0f - 2.0f * (qx * qx + qz * qz));
        *z = 0.0f;
    }
}
/// a then b: the rotation of Quat_RotateVector(b, Quat_RotateVector(a, v)).
inline Quat Quat_Then(Quat a, Quat b) {
    const float ax = Vec4_GetX(a.v), ay = Vec4_GetY(a.v), az = Vec4_GetZ(a.v), aw = Vec4_GetW(a.v);
    const float bx = Vec4_GetX(b.v), by = Vec4_GetY(b.v), bz = Vec4_GetZ(b.v), bw = Vec4_GetW(b.v);
    // b · a (Hamilton): a is applied first.
    return Quat_Set(bw * ax + bx * aw + by * az - bz * ay, bw * ay - bx * az + by * aw + bz * ax,
                    bw * az + bx * ay - by * ax + bz * aw, bw * aw - bx * ax - by * ay - bz * az);
}
