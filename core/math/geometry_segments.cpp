/*
 * Computes closest points, distances, cone rejections and orientation matrices from dot and cross
 * products of Vec4 values. The segment queries project onto the segment direction and clamp, and
 * the cone tests reduce the cone to its apex, axis and end disc. The matrix builders pick a hint
 * that is not parallel to the forward vector, cross it twice and pass the rows to SetRows. The
 * local Sqrt and Rcp use refined estimates, so their callers deal with zero divisors first.
 */
#include "core/math/geometry_segments.h"

namespace {

constexpr float kSmallestNormal = 1.1754944e-38f;

float Dot3f(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

/// Refined reciprocal square root times the value; 0 below the smallest normal float (and for
/// the small negative values rounding leaves).
float Sqrt(float x) {
    // The reciprocal root of 0 is infinite, and 0 times infinity would be NaN. The negated test
    // sends a NaN input to 0 as well.
    if (!(x >= kSmallestNormal)) return 0.0f;
    const __m128 s = _mm_set_ss(x);
    return _mm_cvtss_f32(_mm_mul_ss(s, vec4_detail::RsqrtRefined(s)));
}

float Rcp(float x) {
    return _mm_cvtss_f32(vec4_detail::RcpRefined(_mm_set_ss(x)));
}

float Clamp01(float v) {
    return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
}

Vec4 Direction(Vec4 v) {
    return Vec4_MaskXYZ(v);
}

/// The three rows of a basis and a translation, the rows' w 0.
Mat44* SetRows(Mat44* out, Vec4 x, Vec4 y, Vec4 z, Vec4 t) {
    out->r[0] = Direction(x);
    out->r[1] = Direction(y);
    out->r[2] = Direction(z);
    out->r[3] = t;
    return out;
}

/// The forward and hint of the ortho bases: a short forward becomes (0, 0, 1), a hint along it
/// (-z.y, 0, 0) made unit, or, when that is too short (a level forward), the fixed (0, 1, 0).
void FixForwardAndHint(Vec4* z, Vec4* hint) {
    if (Dot3f(*z, *z) < 0.975f) *z = Vec4_UnitZ();
    const float along = Dot3f(*z, *hint);
    // Crossing a forward with a parallel hint gives no usable direction. The test reads the dot
    // product as a cosine, so the hint should be unit length.
    if (along > 0.999999f || along < -0.999999f) {
        const float x = -Vec4_GetY(*z);
        *hint = x * x > 1e-30f ? Vec4_Set(x < 0.0f ? -1.0f : 1.0f, 0, 0, 0) : Vec4_UnitY();
    }
}

} // namespace

float Geo_ClosestPointsSegmentSegment(Vec4 p1, Vec4 q1, Vec4 p2, Vec4 q2, float* s, float* t, Vec4* c1,
                                      Vec4* c2) {
    const Vec4 d1 = Vec4_Sub(q1, p1);
    const Vec4 d2 = Vec4_Sub(q2, p2);
    const Vec4 r = Vec4_Sub(p1, p2);
    const float a = Dot3f(d1, d1);
    const float e = Dot3f(d2, d2);
    const float f = Dot3f(d2, r);
    float sv = 0.0f, tv = 0.0f;
    if (a <= 0.0f && e <= 0.0f) {
        // Both are points.
    } else if (a <= 0.0f) {
        // The first segment is a point, so only t is free; e is above 0 here, which makes the
        // reciprocal valid.
        tv = Clamp01(f * Rcp(e));
    } else {
        const float c = Dot3f(d1, r);
        const float ra = Rcp(a);
        if (e <= 0.0f) {
            sv = Clamp01(-c * ra);
        } else {
            const float b = Dot3f(d1, d2);
            const float denominator = a * e - b * b;
            // Parallel segments: any s serves; 0 with its matching t.
            sv = denominator != 0.0f ? Clamp01((b * f - c * e) * Rcp(denominator)) : 0.0f;
            // The best t for the s just found. If it falls outside the second segment, t is pinned
            // to that end and s is solved again for the end point, because the old s belonged to a
            // point beyond it. With a = 100, b = 0, c = -40, e = 4 and f = 6, s is 0.4 and t is
            // 1.5; t becomes 1 and s = 40 / 100 stays 0.4.
            tv = (b * sv + f) * Rcp(e);
            if (tv < 0.0f) {
                tv = 0.0f;
                sv = Clamp01(-c * ra);
            } else if (tv > 1.0f) {
                tv = 1.0f;
                sv = Clamp01((b - c) * ra);
            }
        }
    }
    *s = sv;
    *t = tv;
    *c1 = Vec4_Add(p1, Vec4_Scale(d1, sv));
    *c2 = Vec4_Add(p2, Vec4_Scale(d2, tv));
    return Vec4_GetX(Vec4_Length3(Vec4_Sub(*c1, *c2)));
}

// Compares the unscaled projection u with 0 and the squared length, so the end cases need no
// division. A zero-length segment has u = 0 and leaves at the first test. For p = (3, 4, 0) and a
// segment from the origin to (10, 0, 0), 25 - 30² / 100 = 16 gives 4.
float Geo_DistancePointSegment(Vec4 p, Vec4 a, Vec4 b) {
    const Vec4 ab = Vec4_Sub(b, a);
    const Vec4 ap = Vec4_Sub(p, a);
    const float u = Dot3f(ap, ab);
    if (u <= 0.0f) return Sqrt(Dot3f(ap, ap));
    const float lengthSq = Dot3f(ab, ab);
    if (lengthSq <= u) {
        const Vec4 bp = Vec4_Sub(p, b);
        return Sqrt(Dot3f(bp, bp));
    }
    // A true division: a point on the segment comes out 0, not the estimate's residue.
    return Sqrt(Dot3f(ap, ap) - u * u / lengthSq);
}

Vec4 Geo_ClosestPointOnSegment(Vec4 p, Vec4 a, Vec4 b, Vec4* t) {
    const Vec4 ab = Vec4_Sub(b, a);
    const float lengthSq = Dot3f(ab, ab);
    const float along = lengthSq > 0.0f ? Clamp01(Dot3f(Vec4_Sub(p, a), ab) * Rcp(lengthSq)) : 0.0f;
    *t = Vec4_Splat(along);
    return Vec4_Add(a, Vec4_Scale(ab, along));
}

// Adds up how far the center overshoots the box on each axis; a center inside gives -r². Needs
// boxMin no greater than boxMax on each axis.
Vec4 Geo_SphereBoxDistanceSq(Vec4 boxMin, Vec4 boxMax, Vec4 c, float r) {
    const Vec4 below = Vec4_Max(Vec4_Sub(boxMin, c), Vec4_Zero());
    const Vec4 above = Vec4_Max(Vec4_Sub(c, boxMax), Vec4_Zero());
    const Vec4 outside = Vec4_Add(below, above); // one of the two is 0 per axis
    return Vec4_SubScalar(Vec4_LengthSquared3(outside), r * r);
}

// A cone is the convex hull of its apex and end disc, so it is enough that the apex and the disc
// point furthest along the plane normal are both behind.
bool Geo_ConeBehindPlane(const GeoCone& cone, Vec4 plane) {
    const float w = Vec4_GetW(plane);
    if (!(Dot3f(plane, cone.apex) + w < 0.0f)) return false;
    const Vec4 axis = Vec4_Neg(Direction(cone.direction));
    const Vec4 n = Direction(plane);
    // The disc's direction most along n: axis × (n × axis) = n - (n·axis) axis.
    const Vec4 across = Vec4_Normalize3(Vec4_Cross3(axis, Vec4_Cross3(n, axis)));
    const float c = cone.cosHalfAngle;
    // Length times the tangent of the half angle: cosine 0.6 and length 10 give 10 · 0.8 / 0.6,
    // about 13.3. The cosine must be above 0.
    const float radius = cone.length * Sqrt(1.0f - c * c) * Rcp(c);
    const Vec4 end = Vec4_Add(cone.apex, Vec4_Scale(axis, cone.length));
    const Vec4 front = Vec4_Add(end, Vec4_Scale(across, radius));
    return Dot3f(plane, front) + w < 0.0f;
}

bool Geo_SphereOutsideCone(const GeoCone& cone, Vec4 centre, float radius) {
    const Vec4 v = Vec4_Sub(centre, cone.apex);
    const float h = -Dot3f(v, cone.direction);
    const float c = cone.cosHalfAngle;
    // Signed distance from the slanted side, negative inside. With cosine 0.6, a center 5 along
    // the axis and 10 away from it gives 10 · 0.6 - 0.8 · 5 = 2, so a sphere of radius 2 is
    // already outside.
    if (Sqrt(Dot3f(v, v) - h * h) * c - Sqrt(1.0f - c * c) * h >= radius) return true;
    return h > cone.length + radius || h < -radius;
}

Mat44* Mat_FromDirectionAndPosition(Mat44* out, Vec4 d, Vec4 p) {
    const float y = Vec4_GetY(d);
    // Near vertical, (0, 1, 0) × d shrinks towards 0, so the x axis takes over as up.
    const Vec4 up = y > 0.975f || y < -0.975f ? Vec4_UnitX() : Vec4_UnitY();
    const Vec4 x = Vec4_Normalize3(Vec4_Cross3(up, Direction(d)));
    return SetRows(out, x, Vec4_Cross3(Direction(d), x), d, Vec4_SetW(p, Vec4_Splat(1.0f)));
}

// The leveled direction has y = 0, so the call always takes (0, 1, 0) as up.
Mat44* Mat_FromHorizontalDirectionAndPosition(Mat44* out, Vec4 d, Vec4 p) {
    const Vec4 level = Vec4_Normalize3(Vec4_Set(Vec4_GetX(d), 0.0f, Vec4_GetZ(d), 0.0f));
    return Mat_FromDirectionAndPosition(out, level, p);
}

// Crosses twice: the first gives an x row perpendicular to both inputs, the second replaces the
// hint with a y row that is truly perpendicular to z.
Mat44* Mat_OrthoBasisFromZY(Mat44* out, Vec4* z, Vec4* y) {
    FixForwardAndHint(z, y);
    const Vec4 x = Vec4_Normalize3(Vec4_Cross3(*y, *z));
    *y = Direction(Vec4_Normalize3(Vec4_Cross3(*z, x)));
    return SetRows(out, x, *y, *z, Vec4_UnitW());
}

Mat44* Mat_OrthoBasisFromZX(Mat44* out, Vec4* z, Vec4* x) {
    FixForwardAndHint(z, x);
    const Vec4 y = Vec4_Normalize3(Vec4_Cross3(*z, *x));
    *x = Direction(Vec4_Normalize3(Vec4_Cross3(y, *z)));
    return SetRows(out, *x, y, *z, Vec4_UnitW());
}
