/*
 * Answers closest-point, overlap, clipping, sweep and blend queries by projecting onto axes and
 * then clamping or comparing the scalars. Box, bounding-sphere, capsule-surface and clipping code
 * works on Vec4, while the cylinder and the sweeps unpack float[3] arguments into V3. Larger
 * queries build on smaller ones: the sphere-box test measures from the closest point, the
 * clip-volume test runs the single-plane clips on the same two ends, and the capsule sweep hands a
 * very short capsule to the sphere sweep. Nothing is kept between calls, and the two sweeps write
 * *outT only on a hit.
 */
#include "core/math/geometry.h"

#include "core/math/detail/cpu_variants.h"
#include "core/math/scalar.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace {

float Dot3f(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

} // namespace

// Rebuilds the point from its offset along each box axis, with every offset limited to the half
// extent. A point inside therefore comes back as itself, up to rounding. This relies on the axes
// being unit length and perpendicular.
Vec4 Obb_ClosestPoint(const Obb& box, Vec4 point) {
    Vec4 d = Vec4_Sub(point, box.center);
    Vec4 result = box.center;
    for (int i = 0; i < 3; ++i) {
        Vec4 e = Vec4_SplatLane(box.halfExtents, i);
        Vec4 along = Vec4_Dot3(box.axis[i], d);
        // With a half extent of 2, an offset of 5 becomes 2, -3 becomes -2 and 1 stays 1.
        along = Vec4_Max(Vec4_Min(along, e), Vec4_Neg(e));
        result = Vec4_Add(result, Vec4_Mul(along, box.axis[i]));
    }
    return result;
}

bool Obb_ContainsPoint(const Obb& box, Vec4 point) {
    Vec4 d = Vec4_Sub(point, box.center);
    for (int i = 0; i < 3; ++i) {
        float e = Vec4_GetLane(box.halfExtents, i);
        float along = Dot3f(box.axis[i], d);
        if (along < -e || along > e) return false;
    }
    return true;
}

// The comparison is strict, so a sphere that only touches the box does not intersect it, unlike
// two touching boxes in Obb_IntersectsObb. A sphere of radius 0 never intersects.
bool Obb_IntersectsSphere(const Obb& box, const SphereSplat& sphere) {
    Vec4 q = Obb_ClosestPoint(box, sphere.center);
    Vec4 distanceSq = Vec4_LengthSquared3(Vec4_Sub(q, sphere.center));
    Vec4 radiusSq = Vec4_Mul(sphere.radius, sphere.radius);
    // All four lanes must pass, which is why the radius has to fill every lane: one stale lane
    // would turn a hit into a miss.
    return _mm_movemask_ps(_mm_cmplt_ps(distanceSq.m, radiusSq.m)) == 0xF;
}

// Looks for an axis on which the projected boxes leave a gap; one gap proves them apart. The work
// is done in a's frame: t is the offset between centers and r[i][j] the dot product of a's axis i
// with b's axis j.
bool Obb_IntersectsObb(const Obb& a, const Obb& b) {
    float ea[3], eb[3], r[3][3], absR[3][3], t[3];
    Vec4 offset = Vec4_Sub(b.center, a.center);
    for (int i = 0; i < 3; ++i) {
        ea[i] = Vec4_GetLane(a.halfExtents, i);
        eb[i] = Vec4_GetLane(b.halfExtents, i);
        t[i] = Dot3f(offset, a.axis[i]);
        for (int j = 0; j < 3; ++j) {
            r[i][j] = Dot3f(a.axis[i], b.axis[j]);
            // The epsilon keeps nearly parallel edges (near-zero cross products) from separating.
            absR[i][j] = std::fabs(r[i][j]) + 1e-5f;
        }
    }
    // The face axes of a. Its own reach is simply ea[i], and b's reach is the sum of its half
    // extents weighted by how far each axis leans this way.
    for (int i = 0; i < 3; ++i) {
        float rb = eb[0] * absR[i][0] + eb[1] * absR[i][1] + eb[2] * absR[i][2];
        if (std::fabs(t[i]) > ea[i] + rb) return false;
    }
    // The face axes of b, with the roles swapped; the offset has to be turned from a's frame onto
    // b's axis j first.
    for (int j = 0; j < 3; ++j) {
        float ra = ea[0] * absR[0][j] + ea[1] * absR[1][j] + ea[2] * absR[2][j];
        float dist = t[0] * r[0][j] + t[1] * r[1][j] + t[2] * r[2][j];
        if (std::fabs(dist) > ra + eb[j]) return false;
    }
    // The nine axes a.axis[i] × b.axis[j]. In a's frame such an axis is 0 along i, -r[i2][j] along
    // i1 and r[i1][j] along i2, which gives the two-term sums. It is not unit length, but both
    // sides of the comparison carry the same scale.
    for (int i = 0; i < 3; ++i) {
        int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
        for (int j = 0; j < 3; ++j) {
            int j1 = (j + 1) % 3, j2 = (j + 2) % 3;
            float ra = ea[i1] * absR[i2][j] + ea[i2] * absR[i1][j];
            float rb = eb[j1] * absR[i][j2] + eb[j2] * absR[i][j1];
            float dist = t[i2] * r[i1][j] - t[i1] * r[i2][j];
            if (std::fabs(dist) > ra + rb) return false;
        }
    }
    return true;
}

Vec4 Sphere_GrowToEnclose(Vec4 s, Vec4 t) {
    float rs = Vec4_GetW(s), rt = Vec4_GetW(t);
    Vec4 v = Vec4_MaskXYZ(Vec4_Sub(t, s));
    float lengthSq = Vec4_GetX(Vec4_LengthSquared3(v));
    // Returning here keeps the division by a tiny distance from happening. The negated comparisons
    // also send a NaN distance this way, and a NaN radius in t selects t. Equal radii give s.
    if (!(lengthSq >= 1e-4f)) return !(rt <= rs) ? t : s;
    Vec4 d = Vec4_Length3(v);
    float dx = Vec4_GetX(d);
    Vec4 u = Vec4_Mul(v, Vec4_Reciprocal(d));
    // Both spheres become intervals along u, measured from the center of s. Radii 1 and 2 at
    // distance 5 span -1 to 7, so the radius is 4 and the center moves by 3. If s already contains
    // t, the span is -rs to rs and s is unchanged.
    float hi = Float_Max(rs, dx + rt);
    float lo = Float_Min(-rs, dx - rt);
    float radius = (hi - lo) * 0.5f;
    // The middle of the union's extent along u. (Offsetting by radius - rs instead is the
    // same while S's back is the union's back, but misses T when T reaches behind S.)
    Vec4 center = Vec4_Add(s, Vec4_Scale(u, (hi + lo) * 0.5f));
    return Vec4_SetW(center, Vec4_Splat(radius));
}

WYRM_MATH_CPU_VARIANTS
float Vec_YawBetween(Vec4 a, Vec4 b) {
    constexpr float kPi = 3.1415927f;
    a = Vec4_Normalize3(a);
    b = Vec4_Normalize3(b);
    // The difference of two yaws can be almost a full turn either way. Adding π before removing
    // whole turns and taking it off afterwards centres the range on 0: yaws 3 and -3 differ by -6,
    // floor gives -1, and the result is about 0.283.
    float f = Math_Atan2(Vec4_GetZ(b), Vec4_GetX(b)) - Math_Atan2(Vec4_GetZ(a), Vec4_GetX(a)) + kPi;
    float m = std::floor(f * 0.15915494f);
    return f - m * 6.2831855f - kPi;
}

Vec4 Capsule_SurfacePointToward(float halfLength, float radius, Vec4 center, Vec4 axis, Vec4 point,
                                Vec4* closestOnAxis) {
    float h = std::fabs(halfLength);
    // A distance along the axis only if axis is unit length. The absolute value of halfLength
    // above keeps the lower limit below the upper one.
    float t = Float_Min(Float_Max(Dot3f(Vec4_Sub(point, center), axis), -h), h);
    Vec4 onAxis = Vec4_Add(center, Vec4_Scale(axis, t));
    *closestOnAxis = onAxis;
    Vec4 toward = Vec4_Normalize3(Vec4_Sub(point, onAxis));
    return Vec4_Add(onAxis, Vec4_Scale(toward, radius));
}

namespace {

// The point where coordinate ± w crosses zero between p and q: fp·q - fq·p, scaled to w = 1.
Vec4 PlaneCrossing(Vec4 p, Vec4 q, float fp, float fq) {
    // The plane function is linear in the four coordinates, so on this combination it is fp·fq -
    // fq·fp = 0. Flipping the sign of both fp and fq only negates e, and the division by w cancels
    // that, so both clip directions can share it.
    Vec4 e = Vec4_Sub(Vec4_Scale(q, fp), Vec4_Scale(p, fq));
    return Vec4_Mul(e, Vec4_Reciprocal(Vec4_SplatW(e)));
}

// Keeps the part of the segment where the function is at least 0, so an end exactly on the plane
// stays. At most one end moves, and a rejected segment is left untouched.
bool ClipAgainst(Vec4* p, Vec4* q, float fp, float fq) {
    bool pInside = fp >= 0, qInside = fq >= 0;
    if (pInside && qInside) return true;
    if (!pInside && !qInside) return false;
    Vec4 e = PlaneCrossing(*p, *q, fp, fq);
    (pInside ? *q : *p) = e;
    return true;
}

} // namespace

bool ClipSegmentLowerPlane(Vec4* p, Vec4* q, float pc, float qc) {
    return ClipAgainst(p, q, pc + Vec4_GetW(*p), qc + Vec4_GetW(*q));
}

bool ClipSegmentUpperPlane(Vec4* p, Vec4* q, float pc, float qc) {
    // Inside means pc <= w; the crossing is built from (pc - w), which is <= 0 inside.
    float fp = pc - Vec4_GetW(*p), fq = qc - Vec4_GetW(*q);
    bool pInside = fp <= 0, qInside = fq <= 0;
    if (pInside && qInside) return true;
    if (!pInside && !qInside) return false;
    Vec4 e = PlaneCrossing(*p, *q, fp, fq);
    (pInside ? *q : *p) = e;
    return true;
}

// The lanes are read again for every plane because an earlier clip may have moved an end. A
// segment whose ends lie outside different planes is rejected once clipping leaves both ends
// outside one plane. After false, the ends may already have been changed.
bool ClipSegmentToClipVolume(Vec4* p, Vec4* q) {
    for (int lane = 2; lane >= 0; --lane) {
        if (!ClipSegmentLowerPlane(p, q, Vec4_GetLane(*p, lane), Vec4_GetLane(*q, lane))) return false;
    }
    for (int lane = 2; lane >= 0; --lane) {
        if (!ClipSegmentUpperPlane(p, q, Vec4_GetLane(*p, lane), Vec4_GetLane(*q, lane))) return false;
    }
    return true;
}

namespace {

// Loaded and stored one float at a time, so nothing past the third element of a float[3] argument
// is touched.
struct V3 {
    float x, y, z;
};

V3 Load3(const float* p) {
    return {p[0], p[1], p[2]};
}
V3 operator+(V3 a, V3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
V3 operator-(V3 a, V3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
V3 operator*(V3 a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}
float Dot(V3 a, V3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
void Store3(V3 v, float* out) {
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}

// Compared with plain lengths in the cylinder query but with squared lengths in the sweeps, where
// it corresponds to a length of about 0.003.
constexpr float kDegenerate = 1e-5f;

} // namespace

float* Cylinder_ClosestSurfacePoint(const float point[3], const float a[3], const float b[3], float radius,
                                    float outPoint[3], float outNormal[3]) {
    V3 p = Load3(point), pa = Load3(a), pb = Load3(b);
    V3 axis = pb - pa;
    float d = std::sqrt(Dot(axis, axis));
    if (d < kDegenerate) {
        Store3((pa + pb) * 0.5f, outPoint);
        return outPoint;
    }
    V3 u = axis * (1.0f / d);
    float t = Dot(p - pa, u);
    V3 q = pa + u * Float_Clamp(t, 0.0f, d);
    // Uses the unclamped t so that o stays perpendicular to the axis even past an end; q is
    // clamped to the cylinder instead.
    V3 o = p - (pa + u * t);
    float r = std::sqrt(Dot(o, o));
    float s = std::fabs(radius - r);
    float eb, ea;
    // Outside the radius the nearest point of a cap is on its rim, so radial and axial gaps
    // combine; within it only the axial gap counts.
    if (r > radius) {
        float dr = r - radius;
        eb = std::sqrt((t - d) * (t - d) + dr * dr);
        ea = std::sqrt(t * t + dr * dr);
    } else {
        eb = std::fabs(t - d);
        ea = std::fabs(t);
    }
    V3 normal, surface;
    // A point past an end within the radius is nearest to that cap; the radial gap s alone
    // would send it to the side.
    bool beyondCap = (t < 0 || t > d) && r <= radius;
    // With radius 2 and length 10, a point at t = 9 and r = 0.5 has a side gap of 1.5 but lies 1
    // from the cap at b, so the cap wins. Ties go to the cap, and between equal caps to b.
    if (beyondCap || s >= Float_Min(ea, eb)) {
        bool onB = eb <= ea;
        V3 capCentre = onB ? pb : pa;
        normal = onB ? u : u * -1.0f;
        surface = r < kDegenerate ? capCentre : capCentre + o * (Float_Min(r, radius) / r);
    } else if (r >= kDegenerate) {
        // Also takes points past an end and outside the radius: q is then the end itself, so the
        // surface point falls on the rim with a radial normal.
        normal = o * (1.0f / r);
        surface = q + normal * radius;
    } else if (t >= 0 && t <= d) {
        normal = {0, 0, 1};
        surface = q + V3{0, 0, radius};
    } else {
        normal = t > d ? u : u * -1.0f;
        surface = q;
    }
    Store3(surface, outPoint);
    Store3(normal, outNormal);
    return outNormal;
}

// Solves |m + t·v|² = radius² with half the usual linear term and takes the smaller root, the
// entry. Starting exactly on the surface hits at 0 when moving inward and misses when moving
// outward, as the root is then negative.
bool Sphere_SweepPoint(const float start[3], const float dir[3], const float centre[3], float radius,
                       float* outT) {
    V3 m = Load3(start) - Load3(centre), v = Load3(dir);
    float c = Dot(m, m) - radius * radius;
    if (c < 0) {
        *outT = 0;
        return true;
    }
    float a = Dot(v, v);
    float b = Dot(v, m);
    float disc = b * b - a * c;
    if (disc < 0 || a < kDegenerate) return false;
    float t = (-b - std::sqrt(disc)) / a;
    if (!(t >= 0 && t <= 1)) return false;
    *outT = t;
    return true;
}

// Tries the cheap answers first: already inside, hardly moving, or nearly a sphere. Then it
// intersects the path with the endless cylinder around the segment, and last with the spheres at
// both ends.
bool Capsule_SweepPoint(const float start[3], const float dir[3], const float a[3], const float b[3],
                        float radius, float* outT) {
    V3 s = Load3(start), v = Load3(dir), pa = Load3(a), pb = Load3(b);
    V3 seg = pb - pa;
    float segLengthSq = Dot(seg, seg);
    float along = segLengthSq > 0 ? Float_Clamp(Dot(s - pa, seg) / segLengthSq, 0.0f, 1.0f) : 0.0f;
    V3 toStart = s - (pa + seg * along);
    if (Dot(toStart, toStart) < radius * radius) {
        *outT = 0;
        return true;
    }
    float dd = Dot(v, v);
    if (dd < kDegenerate) return false;
    if (segLengthSq < kDegenerate) return Sphere_SweepPoint(start, dir, a, radius, outT);

    V3 u = seg * (1.0f / std::sqrt(segLengthSq));
    V3 w = s - pa;
    float du = Dot(v, u), wu = Dot(w, u);
    // The squared speed across the axis; m is the matching product of start offset and motion with
    // their axial parts removed.
    float k = dd - du * du;
    float m = Dot(w, v) - du * wu;
    float disc = m * m - (Dot(w, w) - wu * wu - radius * radius) * k;
    // The capsule lies inside the endless cylinder, so a path that misses the cylinder misses the
    // capsule too.
    if (disc < 0) return false;
    if (std::fabs(k) >= kDegenerate) {
        float t = (-m - std::sqrt(disc)) / k;
        float h = t * du + wu;
        // The side counts only where the entry lies between the ends. As h is known not to be
        // negative, comparing squares avoids another root.
        if (t >= 0 && t <= 1 && h >= 0 && h * h <= segLengthSq) {
            *outT = t;
            return true;
        }
    }
    // Larger than any root accepted below, so it stands for no cap hit; the earlier of the two
    // entries wins.
    float best = 999.0f;
    for (V3 c : {pb, pa}) {
        V3 sc = s - c;
        float bb = Dot(sc, v);
        float endDisc = bb * bb - (Dot(sc, sc) - radius * radius) * dd;
        if (endDisc < 0) continue;
        float root = (-bb - std::sqrt(endDisc)) / dd;
        if (root >= 0 && root <= 1 && root < best) best = root;
    }
    if (best >= 1.0f) return false;
    *outT = best;
    return true;
}

namespace {
// A reciprocal refined by one Newton step, as the engine's direction code takes it.
float RefinedReciprocal(float s) {
    float r = 1.0f / s;
    return r * (2.0f - s * r);
}
// Needs x above 0; Vec3_Slerp checks that before calling.
float RefinedRsqrt(float x) {
    float r = 1.0f / std::sqrt(x);
    return r * (1.5f - 0.5f * x * r * r);
}
} // namespace

void Vec3_Slerp(Vec4* out, Vec4 from, Vec4 to, float t) {
    const float fx = Vec4_GetX(from), fy = Vec4_GetY(from), fz = Vec4_GetZ(from), fw = Vec4_GetW(from);
    const float tx = Vec4_GetX(to), ty = Vec4_GetY(to), tz = Vec4_GetZ(to), tw = Vec4_GetW(to);
    float d = fx * tx + fy * ty + fz * tz;
    float r[4];
    // Near-parallel directions make sin(a) small and the spherical weights ill-conditioned, so
    // they blend straight. Normalising below restores the length: halfway at a dot of 0.97 the
    // blend is only about 0.992 long.
    if (d > 0.966f) {
        r[0] = fx + (tx - fx) * t, r[1] = fy + (ty - fy) * t, r[2] = fz + (tz - fz) * t,
        r[3] = fw + (tw - fw) * t;
    } else {
        // Rounding can take the dot product of opposite directions just below -1, where acos gives
        // NaN.
        d = std::clamp(d, -1.0f, 1.0f);
        const float a = std::acos(d);
        const float inv = RefinedReciprocal(std::sin(a));
        // At a right angle and t = 0.5 both weights are about 0.707.
        const float wt = std::sin(t * a) * inv, wf = std::sin((1.0f - t) * a) * inv;
        r[0] = tx * wt + fx * wf, r[1] = ty * wt + fy * wf, r[2] = tz * wt + fz * wf,
        r[3] = tw * wt + fw * wf;
    }
    const float l2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (l2 > 1e-30f) {
        const float k = RefinedRsqrt(l2);
        r[0] *= k, r[1] *= k, r[2] *= k;
    }
    *out = Vec4_Set(r[0], r[1], r[2], r[3]);
}

// A negative t, with the plane behind the origin, still counts as success. From height 5 with
// direction (0, -1, 0) to the plane at height 0, t = (0 - 5) / -1 = 5.
bool Ray_PlaneParameter(Vec4 origin, Vec4 direction, Vec4 planePoint, Vec4 planeNormal, float* outT) {
    const auto dot3 = [](Vec4 a, Vec4 b) {
        return Vec4_GetX(a) * Vec4_GetX(b) + Vec4_GetY(a) * Vec4_GetY(b) + Vec4_GetZ(a) * Vec4_GetZ(b);
    };
    const float c = dot3(direction, planeNormal);
    // Also false for a NaN: no parameter comes out of it.
    if (!(std::fabs(c) > 1.1920929e-7f)) {
        *outT = 0.0f;
        return false;
    }
    *outT = (dot3(planePoint, planeNormal) - dot3(origin, planeNormal)) * RefinedReciprocal(c);
    return true;
}

bool Ray_PlaneIntersection(Vec4* out, Vec4 origin, Vec4 direction, Vec4 planePoint, Vec4 planeNormal) {
    float t = 0.0f;
    if (!Ray_PlaneParameter(origin, direction, planePoint, planeNormal, &t)) {
        *out = origin;
        return false;
    }
    *out = Vec4_Add(origin, Vec4_Scale(direction, t));
    return true;
}
