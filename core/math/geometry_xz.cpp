/*
 * Solves hull, containment, nearest-point and crossing problems on the ground plane by dropping y
 * and working with x and z; only the last function measures in full 3D. The hull is built in three
 * steps that depend on each other: choose an extreme pivot, sort the rest by angle around it, then
 * scan the sorted array in place. Its output repeats one point at both ends, and the containment
 * test relies on such a closed loop because it checks only edges between neighbours.
 */
#include "core/math/geometry_xz.h"

#include "core/math/scalar.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

float Dot3f(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

float Length3f(Vec4 v) {
    return Vec4_GetX(Vec4_Length3(v));
}

// (e.x - d.x)·(f.z - d.z) - (f.x - d.x)·(e.z - d.z): positive when d, f, e turn clockwise.
float TurnXZ(Vec4 d, Vec4 f, Vec4 e) {
    float dx = Vec4_GetX(d), dz = Vec4_GetZ(d);
    return (Vec4_GetX(e) - dx) * (Vec4_GetZ(f) - dz) - (Vec4_GetX(f) - dx) * (Vec4_GetZ(e) - dz);
}

// The y component of u × v: u.z·v.x - u.x·v.z.
float CrossY(Vec4 u, Vec4 v) {
    return Vec4_GetZ(u) * Vec4_GetX(v) - Vec4_GetX(u) * Vec4_GetZ(v);
}

} // namespace

// Takes the lowest z, then the lowest x, so seen from the pivot the other points lie at angles
// from 0 up to π and the sort never crosses the jump in atan2. Among exact duplicates the last one
// wins.
int32_t SelectHullPivotXZ(const Vec4* points, int32_t count) {
    if (count < 2) return 0;
    int32_t best = 0;
    float bx = Vec4_GetX(points[0]), bz = Vec4_GetZ(points[0]);
    for (int32_t i = 1; i < count; ++i) {
        float x = Vec4_GetX(points[i]), z = Vec4_GetZ(points[i]);
        if (z < bz || (z == bz && x <= bx)) {
            best = i;
            bx = x;
            bz = z;
        }
    }
    return best;
}

// Expects the pivot in v[1], the others sorted by angle after it, and a copy of the last point in
// v[0]. The hull overwrites the front of the array, and the count returned includes that copy.
int32_t GrahamScanXZ(Vec4* v, int32_t* count) {
    int32_t n = *count;
    if (n < 3) return n;
    int32_t i = 1; // top of the hull stack v[1..i]
    int32_t j = 2; // next candidate
    while (j < n) {
        // Pops points that would make a clockwise turn; collinear points give 0 and stay.
        while (TurnXZ(v[i - 1], v[i], v[j]) > 0) {
            if (i >= 2) {
                --i;
            } else {
                // Only the pivot is left: drop the candidate instead, unless it is the last.
                if (j + 1 == n) break;
                ++j;
            }
        }
        // i + 1 never exceeds j, so the swap cannot disturb a candidate still to be read.
        std::swap(v[i + 1], v[j]);
        ++i;
        ++j;
    }
    *count = i + 1;
    return *count;
}

// The out array needs room for count + 1 points, as slot 0 holds the closing copy. The four
// corners of a square return 5.
int32_t ConvexHullXZ(const Vec4* points, int32_t count, Vec4* out) {
    if (count <= 0) return 0;
    int32_t pivot = SelectHullPivotXZ(points, count);
    for (int32_t i = 0; i < count; ++i) out[i + 1] = Vec4_MaskXZ(points[i]);
    std::swap(out[1], out[1 + pivot]);
    Vec4 origin = out[1];
    // Sort by the angle of the direction from the pivot, nearer first on equal angles. A NaN
    // key sorts last so that the comparison stays a strict weak order.
    auto key = [origin](Vec4 p) {
        Vec4 offset = Vec4_Sub(p, origin);
        Vec4 d = Vec4_Normalize3(offset);
        float a = Math_Atan2(Vec4_GetZ(d), Vec4_GetX(d));
        float distance = Vec4_GetX(Vec4_LengthSquared3(offset));
        return std::pair<float, float>(a == a ? a : 1e30f, distance == distance ? distance : 1e30f);
    };
    std::sort(out + 2, out + count + 1, [&key](Vec4 a, Vec4 b) { return key(a) < key(b); });
    out[0] = out[count];
    int32_t n = count + 1;
    return GrahamScanXZ(out, &n);
}

// The points must run counterclockwise, in the sense of rising atan2(z, x), with the first
// repeated at the end and neighbours distinct. The normal points out of the polygon, and the
// strict test makes a point on an edge count as outside.
bool ConvexPolygonContainsXZ(const Vec4* points, int32_t count, Vec4 point) {
    Vec4 p = Vec4_MaskXZ(point);
    for (int32_t i = 1; i < count; ++i) {
        Vec4 a = Vec4_MaskXZ(points[i - 1]);
        Vec4 d = Vec4_Normalize3(Vec4_Sub(Vec4_MaskXZ(points[i]), a));
        Vec4 normal = Vec4_Set(Vec4_GetZ(d), 0, -Vec4_GetX(d), 0);
        if (!(Dot3f(normal, Vec4_Sub(p, a)) < 0)) return false;
    }
    return true;
}

int32_t Polyline_ClosestPointXZ(const Vec4* points, int32_t count, Vec4 point, int32_t* segmentIndex,
                                Vec4* outPoint) {
    float best = 3.4028235e38f;
    int32_t kind = 0;
    int32_t index = -1;
    Vec4 result = Vec4_Zero();
    Vec4 p = Vec4_MaskXZ(point);
    for (int32_t i = 1; i < count; ++i) {
        Vec4 a = Vec4_MaskXZ(points[i - 1]);
        Vec4 ab = Vec4_Sub(Vec4_MaskXZ(points[i]), a);
        float length = Length3f(ab);
        Vec4 d = Vec4_Normalize3(ab);
        float t = Float_Min(Float_Max(Dot3f(Vec4_Sub(p, a), d), 0.0f), length);
        Vec4 q = Vec4_Add(a, Vec4_Scale(d, t));
        float dist = Length3f(Vec4_Sub(p, q));
        float fraction = t / length;
        // A nearest point at a segment's start is left to the end of the segment before it. A
        // zero-length segment has the fraction 0 / 0, a NaN, and fails here too.
        if (dist < best && fraction > 1e-5f) {
            best = dist;
            index = i;
            // 2 means the segment's end and 1 its interior; 0 remains when no segment qualified.
            kind = fraction >= 0.99999f ? 2 : 1;
            // Applies the ground-plane fraction to the original points, so the result gets an
            // interpolated height.
            Vec4 full = Vec4_Add(points[i - 1], Vec4_Scale(Vec4_Sub(points[i], points[i - 1]), fraction));
            result = Vec4_SetW(full, Vec4_Splat(1.0f));
        }
    }
    *segmentIndex = index;
    if (outPoint != nullptr) *outPoint = result;
    return kind;
}

bool Segments_IntersectXZ(Vec4 a0, Vec4 a1, Vec4 b0, Vec4 b1, Vec4* outPoint) {
    a0 = Vec4_MaskXZ(a0);
    b0 = Vec4_MaskXZ(b0);
    Vec4 da = Vec4_Sub(Vec4_MaskXZ(a1), a0);
    Vec4 db = Vec4_Sub(Vec4_MaskXZ(b1), b0);
    Vec4 u = Vec4_Normalize3(da), v = Vec4_Normalize3(db);
    float lengthA = Length3f(da), lengthB = Length3f(db);
    float c = CrossY(u, v);
    // c is the sine of the angle between the segments, so lines within about 0.6 degrees of
    // parallel are refused, and *outPoint is then not written.
    if (std::fabs(c) <= 0.01f) return false;
    float inv = Vec4_GetX(Vec4_Reciprocal(Vec4_Splat(c)));
    Vec4 w = Vec4_Sub(b0, a0);
    float t = CrossY(w, v) * inv;
    float s = CrossY(w, u) * inv;
    // Written before the range test, so it holds the crossing of the endless lines even when the
    // result is false. Its height is 0.
    if (outPoint != nullptr) *outPoint = Vec4_Add(a0, Vec4_Scale(u, t));
    return t >= 0 && t <= lengthA && s >= 0 && s <= lengthB;
}

// Tests for crossing the outline, not for overlap: a segment wholly inside has one root below 0
// and one above 1, and gives false.
bool Segment_CrossesCircleXZ(Vec4 p0, Vec4 p1, Vec4 center, float radius) {
    Vec4 d = Vec4_MaskXZ(Vec4_Sub(p1, p0));
    Vec4 f = Vec4_MaskXZ(Vec4_Sub(p0, center));
    float b = 2.0f * Dot3f(f, d);
    float a = Dot3f(d, d);
    float disc = b * b - 4.0f * a * (Dot3f(f, f) - radius * radius);
    if (!(disc >= 0)) return false;
    float root = std::sqrt(disc);
    float scale = 0.5f / a;
    float t1 = (-b - root) * scale;
    float t2 = (root - b) * scale;
    return (t1 >= 0 && t1 <= 1) || (t2 >= 0 && t2 <= 1);
}

float Segment_DistanceToPoint(Vec4 p0, Vec4 p1, Vec4 point, float* fraction) {
    Vec4 seg = Vec4_Sub(p1, p0);
    float length = Length3f(seg);
    Vec4 d = Vec4_Normalize3(seg);
    float t = Float_Min(Float_Max(Dot3f(Vec4_Sub(point, p0), d), 0.0f), length);
    float dist = Length3f(Vec4_Sub(point, Vec4_Add(p0, Vec4_Scale(d, t))));
    if (fraction != nullptr) *fraction = t / length;
    return dist;
}
