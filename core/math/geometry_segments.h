// Segment, box and cone geometry the navigation, traverse links, AI, weapons and light culling
// share: closest points between segments and from a point, a sphere's distance from a box,
// orientation matrices from a direction, and two cone tests. Dot products and lengths use x, y
// and z; square roots are the refined reciprocal square root times the value, 0 below the
// smallest normal float; normalisation leaves a vector whose squared length is at most 1e-30.
// Pure functions, any thread.
//
//   float s, t;
//   Vec4 c1, c2;
//   float d = Geo_ClosestPointsSegmentSegment(p1, q1, p2, q2, &s, &t, &c1, &c2);
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

/// A light-culling cone: it opens from the apex along the opposite of `direction` (unit), with
/// the cosine of its half angle and its length.
struct alignas(16) GeoCone {
    Vec4 apex;
    Vec4 direction;
    float cosHalfAngle;
    float length;
};

/// The closest points c1 = p1 + s (q1 - p1) and c2 = p2 + t (q2 - p2) of two segments and their
/// distance; a segment of zero length is its first point.
float Geo_ClosestPointsSegmentSegment(Vec4 p1, Vec4 q1, Vec4 p2, Vec4 q2, float* s, float* t, Vec4* c1,
                                      Vec4* c2);
float Geo_DistancePointSegment(Vec4 p, Vec4 a, Vec4 b);
/// The point a + t (b - a) nearest p, t in [0, 1] in all lanes of *t (0 for a zero-length segment).
Vec4 Geo_ClosestPointOnSegment(Vec4 p, Vec4 a, Vec4 b, Vec4* t);
/// (Squared distance from c to the box) - r², in all lanes: at most 0 when the sphere touches it.
Vec4 Geo_SphereBoxDistanceSq(Vec4 boxMin, Vec4 boxMax, Vec4 c, float r);
/// True when the whole cone lies behind the plane (n, w): points with n·x + w < 0.
bool Geo_ConeBehindPlane(const GeoCone& cone, Vec4 plane);
/// True when the sphere (centre, radius) lies wholly outside the cone.
bool Geo_SphereOutsideCone(const GeoCone& cone, Vec4 centre, float radius);

/// Rows unit(up × d), d × that, d (neither normalised), p with w 1; up is (0, 1, 0), or (1, 0, 0)
/// when |d.y| > 0.975.
Mat44* Mat_FromDirectionAndPosition(Mat44* out, Vec4 d, Vec4 p);
/// The same from d with its height dropped and normalised.
Mat44* Mat_FromHorizontalDirectionAndPosition(Mat44* out, Vec4 d, Vec4 p);
/// A rotation whose z row is *z and whose y row lies in the plane of *z and the hint *y. A
/// forward shorter than sqrt(0.975) becomes (0, 0, 1); a hint along it is replaced by one across
/// it; both are written back, the hint as the y row.
Mat44* Mat_OrthoBasisFromZY(Mat44* out, Vec4* z, Vec4* y);
/// The same with a right hint *x, written back as the x row.
Mat44* Mat_OrthoBasisFromZX(Mat44* out, Vec4* z, Vec4* x);

inline void Vec4_Copy(Vec4* out, const Vec4& v) {
    *out = v;
}
inline void Vec4_Zero(Vec4* out) {
    *out = Vec4_Zero();
}
