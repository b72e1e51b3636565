/*
 * Tests points against an obstacle's unit shape, moves them onto it and boxes it in world space.
 * Cylinders and cones share one path, tested in world space along the matrix's y row, while boxes
 * are tested in local space through the inverse. Row 3 of the matrix is the translation, and
 * points get w = 1 before a transform so that it applies.
 */
#include "nav/wyp_obstacle_volume.h"

#include <algorithm>
#include <cmath>

namespace {

Mat44 InverseOf(const Mat44& m) {
    Mat44 inverse;
    Mat44_InverseAffine(&inverse, m);
    return inverse;
}

Vec4 Point(Vec4 p) {
    return Vec4_Set(Vec4_GetX(p), Vec4_GetY(p), Vec4_GetZ(p), 1.0f);
}

} // namespace

bool wypObstacleVolume::ContainsPoint(Vec4 p) const {
    if (type == kObstacleBox) {
        const Vec4 l = Mat44_Transform(Point(p), InverseOf(world));
        const float x = Vec4_GetX(l), y = Vec4_GetY(l), z = Vec4_GetZ(l);
        return -0.5f < x && x < 0.5f && 0.0f < y && y < 1.0f && -0.5f < z && z < 0.5f;
    }
    if (type != kObstacleCylinder && type != kObstacleCone) return false;
    const Vec4 base = world.r[3];
    const float height = Height();
    const Vec4 axis = Vec4_Scale(Vec4_Normalize3(world.r[1], Vec4_Zero()), height);
    const float axisSquared = Vec4_GetX(Vec4_LengthSquared3(axis));
    // A zero y row normalizes to the zero fallback, so this stops the division by axisSquared
    // below.
    if (axisSquared <= 0.0f) return false;
    const Vec4 d = Vec4_Sub(Point(p), base);
    // Fraction of the height: with height 4 and a point 1 above the base, the dot product is 4 and
    // t = 4 / 16 = 0.25.
    const float t = Vec4_GetX(Vec4_Dot3(d, axis)) / axisSquared;
    if (t < 0.0f || t > 1.0f) return false;
    const Vec4 off = Vec4_Sub(d, Vec4_Scale(axis, t));
    const float r = Radius();
    return !(Vec4_GetX(Vec4_LengthSquared3(off)) > r * r);
}

Vec4 wypObstacleVolume::ClampPoint(Vec4 p) const {
    Vec4 l = Mat44_Transform(Point(p), InverseOf(world));
    float x = Vec4_GetX(l), y = Vec4_GetY(l), z = Vec4_GetZ(l);
    if (type == kObstacleCylinder || type == kObstacleCone) {
        y = 0.0f;
        const float s = x * x + z * z;
        // A point on the axis has no direction to scale, so x and z are left alone instead of
        // dividing by almost nothing.
        if (s > 1e-30f) {
            const float k = 1.0f / std::sqrt(s);
            x *= k;
            z *= k;
        }
    } else if (type == kObstacleBox) {
        x = std::clamp(x, -0.5f, 0.5f);
        y = std::clamp(y, 0.0f, 1.0f);
        z = std::clamp(z, -0.5f, 0.5f);
    }
    return Mat44_Transform(Vec4_Set(x, y, z, 1.0f), world);
}

void wypObstacleVolume::GetWorldBounds(Vec4* min, Vec4* max) const {
    Vec4 lo, hi;
    if (type == kObstacleCylinder || type == kObstacleCone) {
        lo = Vec4_Set(-1, 0, -1, 1);
        hi = Vec4_Set(1, 1, 1, 1);
    } else if (type == kObstacleBox) {
        lo = Vec4_Set(-0.5f, 0, -0.5f, 1);
        hi = Vec4_Set(0.5f, 1, 0.5f, 1);
    } else {
        *min = *max = Vec4_Set(0, 0, 0, 1);
        return;
    }
    *min = lo;
    *max = hi;
    wypTransformBox(world, min, max);
}

void wypTransformBox(const Mat44& m, Vec4* min, Vec4* max) {
    const Vec4 centre = Mat44_Transform(Point(Vec4_Scale(Vec4_Add(*min, *max), 0.5f)), m);
    const Vec4 half = Vec4_Scale(Vec4_Sub(*max, *min), 0.5f);
    Vec4 extent = Vec4_Zero();
    // Absolute values keep a rotated box enclosed: half extents of 0.5 turned 45 degrees about y
    // give 0.707 * 0.5 + 0.707 * 0.5 = 0.707 in x.
    for (int i = 0; i < 3; ++i)
        extent = Vec4_Add(extent, Vec4_Scale(Vec4_Abs(m.r[i]), Vec4_GetLane(half, i)));
    *min = Point(Vec4_Sub(centre, extent));
    *max = Point(Vec4_Add(centre, extent));
}
