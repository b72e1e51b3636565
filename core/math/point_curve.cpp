/*
 * Evaluates a B-spline by turning each pair of neighbouring points into a cubic Bezier segment.
 * Nothing is cached: measuring and evaluating both walk the segments from the start, so their cost
 * grows with the number of points. Both use the same segments and length estimate, so a distance
 * equal to the measured total lands on the last point.
 */
#include "core/math/point_curve.h"

#include "core/system/assert.h"

namespace {

struct BezierSegment {
    Vec4 s, c1, c2, e;
};

// Segment k of the B-spline (k = 0..count-2) as a cubic Bezier, with mirrored neighbours in
// place of the missing ones at either end.
BezierSegment SegmentAt(const Vec4* points, int32_t count, int32_t k) {
    Vec4 pk = points[k], pk1 = points[k + 1];
    // Mirroring makes the curve meet its end points: (2·p0 - p1 + 4·p0 + p1) / 6 = p0. For x
    // values 0, 6, 12, segment 0 has before = -6 and becomes 0, 2, 4, 6.
    Vec4 before = k > 0 ? points[k - 1] : Vec4_Sub(Vec4_Scale(points[0], 2.0f), points[1]);
    Vec4 after =
        k + 2 < count ? points[k + 2] : Vec4_Sub(Vec4_Scale(points[count - 1], 2.0f), points[count - 2]);
    __m128 sixth = _mm_set1_ps(6.0f), third = _mm_set1_ps(3.0f);
    BezierSegment seg;
    seg.s = {_mm_div_ps(Vec4_Add(Vec4_Add(before, Vec4_Scale(pk, 4.0f)), pk1).m, sixth)};
    seg.c1 = {_mm_div_ps(Vec4_Add(Vec4_Scale(pk, 2.0f), pk1).m, third)};
    seg.c2 = {_mm_div_ps(Vec4_Add(pk, Vec4_Scale(pk1, 2.0f)).m, third)};
    // The same formula as the next segment's s, so consecutive segments join without a gap.
    seg.e = {_mm_div_ps(Vec4_Add(Vec4_Add(pk, Vec4_Scale(pk1, 4.0f)), after).m, sixth)};
    return seg;
}

float Length(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(v));
}

} // namespace

Vec4 Bezier_Evaluate(Vec4 p0, Vec4 p1, Vec4 p2, Vec4 p3, float t) {
    float u = 1.0f - t;
    Vec4 p = Vec4_Scale(p0, u * u * u);
    p = Vec4_Add(p, Vec4_Scale(p1, 3.0f * u * u * t));
    p = Vec4_Add(p, Vec4_Scale(p2, 3.0f * u * t * t));
    p = Vec4_Add(p, Vec4_Scale(p3, t * t * t));
    return Vec4_SetW(p, Vec4_Splat(1.0f));
}

float Bezier_LengthEstimate(Vec4 p0, Vec4 p1, Vec4 p2, Vec4 p3) {
    float polygon = Length(Vec4_Sub(p1, p0)) + Length(Vec4_Sub(p2, p1)) + Length(Vec4_Sub(p3, p2));
    // The chord is never longer than the curve and the polygon never shorter, so the mean lies
    // between those bounds; on an evenly directed straight segment both are equal.
    return (polygon + Length(Vec4_Sub(p3, p0))) * 0.5f;
}

float PointCurve_Measure(const Vec4* points, int32_t count) {
    float total = 0.0f;
    for (int32_t k = 0; k + 1 < count; ++k) {
        BezierSegment seg = SegmentAt(points, count, k);
        total += Bezier_LengthEstimate(seg.s, seg.c1, seg.c2, seg.e);
    }
    return total;
}

Vec4 PointCurve_Evaluate(const Vec4* points, int32_t count, float distance) {
    TB_ASSERT(count >= 1, "PointCurve_Evaluate of %d points", count);
    if (count < 1) return Vec4_UnitW();
    if (count < 2) return Vec4_SetW(points[0], Vec4_Splat(1.0f));
    float accumulated = 0.0f;
    for (int32_t k = 0; k + 1 < count; ++k) {
        BezierSegment seg = SegmentAt(points, count, k);
        float length = Bezier_LengthEstimate(seg.s, seg.c1, seg.c2, seg.e);
        // The strict test sends a distance on a boundary to the next segment and, for distances
        // from 0 up, skips segments of zero length, so the reciprocal below never sees 0.
        if (distance < accumulated + length) {
            float v = (distance - accumulated) * Vec4_GetX(Vec4_Reciprocal(Vec4_Splat(length)));
            return Bezier_Evaluate(seg.s, seg.c1, seg.c2, seg.e, v);
        }
        accumulated += length;
    }
    return Vec4_SetW(points[count - 1], Vec4_Splat(1.0f));
}
