// Geometric queries on Vec4 values: oriented boxes, bounding spheres, yaw between directions,
// capsules and cylinders, point sweeps, and segment clipping in clip space. Pure functions,
// any thread; degenerate input follows the documented fallbacks and never reports an error.
// Y is up and XZ the ground plane; a yaw is atan2(z, x).
#pragma once

#include "core/math/vec4.h"

#include <cmath>

/// Oriented box: center, three unit axes, half extents (lanes x, y, z for axes 0, 1, 2).
struct alignas(16) Obb {
    Vec4 center;
    Vec4 axis[3];
    Vec4 halfExtents;
};
static_assert(sizeof(Obb) == 80);

/// Sphere for Obb_IntersectsSphere: the radius must be in all four lanes of `radius`.
struct alignas(16) SphereSplat {
    Vec4 center;
    Vec4 radius;
};

Vec4 Obb_ClosestPoint(const Obb& box, Vec4 point);
/// Points on a face count as inside.
bool Obb_ContainsPoint(const Obb& box, Vec4 point);
bool Obb_IntersectsSphere(const Obb& box, const SphereSplat& sphere);
/// Separating-axis test over 15 axes; touching boxes intersect.
bool Obb_IntersectsObb(const Obb& a, const Obb& b);
/// Spheres as (center xyz, radius w): a sphere enclosing both. Centers closer than 0.01
/// give the larger sphere without growth.
Vec4 Sphere_GrowToEnclose(Vec4 s, Vec4 t);
/// Radians in [-π, π): positive when b lies further toward +Z than a. Heights are ignored.
float Vec_YawBetween(Vec4 a, Vec4 b);
/// The point at radius from the capsule's axis segment (center ± axis·|halfLength|) toward
/// point; the nearest axis point goes to *closestOnAxis.
Vec4 Capsule_SurfacePointToward(float halfLength, float radius, Vec4 center, Vec4 axis, Vec4 point,
                                Vec4* closestOnAxis);

/// Clips the segment p-q in clip space to coordinate >= -w (pc, qc: the clipped coordinate
/// of p and q). False when both ends are outside; a moved end comes out with w = 1.
bool ClipSegmentLowerPlane(Vec4* p, Vec4* q, float pc, float qc);
/// The same for coordinate <= w.
bool ClipSegmentUpperPlane(Vec4* p, Vec4* q, float pc, float qc);
/// The lower planes z, y, x, then the upper planes z, y, x; false at the first rejection.
bool ClipSegmentToClipVolume(Vec4* p, Vec4* q);

/// Nearest point of the surface of the finite cylinder a-b (flat caps) and the outward
/// normal there. Returns outNormal, or outPoint (the midpoint, normal untouched) when a and
/// b are closer than 1e-5.
float* Cylinder_ClosestSurfacePoint(const float point[3], const float a[3], const float b[3], float radius,
                                    float outPoint[3], float outNormal[3]);
/// A point moving start → start + dir against a sphere; *outT in [0, 1] on a hit, 0 when it
/// starts inside.
bool Sphere_SweepPoint(const float start[3], const float dir[3], const float centre[3], float radius,
                       float* outT);
/// The same against the capsule a-b.
bool Capsule_SweepPoint(const float start[3], const float dir[3], const float a[3], const float b[3],
                        float radius, float* outT);

/// Scales a three-float direction to unit length; one of squared length 1e-30 or less (or not a
/// number) is left as it is.
inline void Float3_Normalise(float v[3]) {
    const float square = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (!(square > 1e-30f)) return;
    const float inverse = 1.0f / std::sqrt(square);
    for (int i = 0; i < 3; ++i) v[i] *= inverse;
}

/// Between two unit directions by the fraction t: a straight blend of all four lanes above a
/// dot (x, y, z) of 0.966, else the spherical blend with d clamped to [-1, 1]; x, y and z are
/// then normalised when their squared length exceeds 1e-30 (w never is).
void Vec3_Slerp(Vec4* out, Vec4 from, Vec4 to, float t);

/// The ray parameter where origin + direction·t meets the plane through `planePoint` with
/// `planeNormal` (x, y, z): t = (point·n - origin·n) / (direction·n). False with t = 0 when
/// |direction·n| is not above 2^-23 (the ray runs along the plane).
bool Ray_PlaneParameter(Vec4 origin, Vec4 direction, Vec4 planePoint, Vec4 planeNormal, float* outT);
/// The point where the ray meets the plane (w from the origin and direction like x, y, z);
/// false with the ray's origin when the ray runs along the plane.
bool Ray_PlaneIntersection(Vec4* out, Vec4 origin, Vec4 direction, Vec4 planePoint, Vec4 planeNormal);
