/*
 * Builds rotation matrices and converts between matrices, quaternions and Euler angles. Vectors
 * multiply from the left, so in a product the leftmost rotation acts first. Quat_FromEuler
 * multiplies single-axis matrices and converts the result, while Mat44_RotationXYZ has its product
 * written out.
 */
#include "core/math/quat.h"

#include <cmath>

namespace {

constexpr float kPi = 3.1415927f;

// The signs follow the row-vector form: a quarter turn about X (s = 1, c = 0) makes the Y row (0,
// 0, 1). An axis other than 0 or 1 means Z.
Mat44 RotationFromSinCos(int axis, float s, float c) {
    switch (axis) {
    case 0:
        return Mat44_FromRows(Vec4_UnitX(), Vec4_Set(0, c, s, 0), Vec4_Set(0, -s, c, 0), Vec4_UnitW());
    case 1:
        return Mat44_FromRows(Vec4_Set(c, 0, -s, 0), Vec4_UnitY(), Vec4_Set(s, 0, c, 0), Vec4_UnitW());
    default:
        return Mat44_FromRows(Vec4_Set(c, s, 0, 0), Vec4_Set(-s, c, 0, 0), Vec4_UnitZ(), Vec4_UnitW());
    }
}

Mat44 Rotation(int axis, float angle) {
    float s, c;
    sincosf(angle, &s, &c);
    return RotationFromSinCos(axis, s, c);
}

} // namespace

Mat44 Mat44_RotationX(float angle) {
    return Rotation(0, angle);
}
Mat44 Mat44_RotationY(float angle) {
    return Rotation(1, angle);
}
Mat44 Mat44_RotationZ(float angle) {
    return Rotation(2, angle);
}
Mat44 Mat44_RotationXYZ(float ax, float ay, float az) {
    const float sx = std::sin(ax), cx = std::cos(ax);
    const float sy = std::sin(ay), cy = std::cos(ay);
    const float sz = std::sin(az), cz = std::cos(az);
    return Mat44_FromRows(Vec4_Set(cy * cz, cy * sz, -sy, 0.0f),
                          Vec4_Set(sx * sy * cz - cx * sz, sx * sy * sz + cx * cz, sx * cy, 0.0f),
                          Vec4_Set(cx * sy * cz + sx * sz, cx * sy * sz - sx * cz, cx * cy, 0.0f),
                          Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f));
}

// Expects a unit quaternion, since nothing is normalised here. q and -q give the same matrix
// because each term is a product of two components.
Mat44 Mat44_FromQuat(Quat q) {
    float x = Vec4_GetX(q.v), y = Vec4_GetY(q.v), z = Vec4_GetZ(q.v), w = Vec4_GetW(q.v);
    float xx = x * x, yy = y * y, zz = z * z;
    float xy = x * y, xz = x * z, yz = y * z, wx = w * x, wy = w * y, wz = w * z;
    return Mat44_FromRows(Vec4_Set(1 - 2 * (yy + zz), 2 * (xy + wz), 2 * (xz - wy), 0),
                          Vec4_Set(2 * (xy - wz), 1 - 2 * (xx + zz), 2 * (yz + wx), 0),
                          Vec4_Set(2 * (xz + wy), 2 * (yz - wx), 1 - 2 * (xx + yy), 0), Vec4_UnitW());
}

Quat Quat_FromTwoVectors(Vec4 a, Vec4 b) {
    Vec4 n = Vec4_MaskXYZ(Vec4_Cross3(a, b));
    float s = Vec4_GetX(Vec4_LengthSquared3(n));
    float dot = Vec4_GetX(Vec4_Dot3(a, b));
    Vec4 axis;
    float theta;
    // s is the squared length of the cross product; near 0 the vectors are parallel or opposite
    // and n gives no usable axis.
    if (s > 1e-30f) {
        float la = Vec4_GetX(Vec4_LengthSquared3(a));
        float lb = Vec4_GetX(Vec4_LengthSquared3(b));
        float sinTheta = std::sqrt(s) / std::sqrt(la * lb);
        // Rounding can lift the ratio just past 1, where asin returns NaN.
        if (sinTheta > 1.0f) sinTheta = 1.0f;
        theta = std::asin(sinTheta);
        // asin covers only 0 to 90°, so the sign of the dot product selects the obtuse angle: a
        // sine of 0.5 with a negative dot means 150°, not 30°.
        if (dot < 0) theta = kPi - theta;
        axis = Vec4_Mul(n, Vec4_Reciprocal(Vec4_Splat(std::sqrt(s))));
    } else {
        float ax = Vec4_GetX(a), ay = Vec4_GetY(a), az = Vec4_GetZ(a);
        // Either choice is perpendicular to a, and the comparison keeps it from vanishing for a
        // nonzero a: (0, 0, 1) gives (0, 1, 0). Opposite vectors make a half turn about it; for
        // parallel ones the angle is 0 and the axis drops out.
        axis = std::fabs(ax) > std::fabs(ay) ? Vec4_Set(az, 0, -ax, 0) : Vec4_Set(0, az, -ay, 0);
        axis = Vec4_Normalize3(axis);
        theta = dot < 0 ? kPi : 0.0f;
    }
    float half = 0.5f * theta;
    Vec4 q = Vec4_SetW(Vec4_Scale(axis, std::sin(half)), Vec4_Splat(std::cos(half)));
    return {Vec4_Mul(q, Vec4_ReciprocalSqrt(Vec4_Dot4(q, q)))};
}

void Quat_ToEuler(Quat q, float* pitch, float* yaw, float* roll) {
    float x = Vec4_GetX(q.v), y = Vec4_GetY(q.v), z = Vec4_GetZ(q.v), w = Vec4_GetW(q.v);
    // Rounding near ±90° pitch can push the sine just past 1; keep it in asin's domain.
    float sinPitch = 2.0f * (w * x - y * z);
    sinPitch = sinPitch > 1.0f ? 1.0f : (sinPitch < -1.0f ? -1.0f : sinPitch);
    *pitch = std::asin(sinPitch);
    *yaw = std::atan2(2.0f * (x * z + w * y), w * w - x * x - y * y + z * z);
    *roll = std::atan2(2.0f * (x * y + w * z), w * w - x * x + y * y - z * z);
}

Quat Quat_FromEuler(float ax, float ay, float az, EulerOrder order) {
    static constexpr int kSequence[6][3] = {{0, 1, 2}, {1, 2, 0}, {2, 0, 1}, {0, 2, 1}, {1, 0, 2}, {2, 1, 0}};
    // Must come before the table lookup, which order indexes directly.
    if (order < 0 || order > 5) order = 0;
    // Angles are indexed by axis, not by position in the sequence: order 2 applies az first, then
    // ax, then ay.
    const float angles[3] = {ax, ay, az};
    const int* seq = kSequence[order];
    Mat44 m = Rotation(seq[0], angles[seq[0]]);
    Mat44::Mul(m, m, Rotation(seq[1], angles[seq[1]]));
    Mat44::Mul(m, m, Rotation(seq[2], angles[seq[2]]));
    return Quat_FromMatrix(m);
}
