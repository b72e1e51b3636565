// Sphere casts against spheres, boxes and capsules, the moving-sphere box test, and the
// large-mesh forwarder.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"

#include "core/math/geometry.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_large_tri_mesh.h"
#include "external/kinemotion2.0/src/base_level/collision/detail/knm_cast_detail.h"

#include <cmath>

namespace {

using knm_cast::kEpsilon;
using knm_cast::kHuge;
using knm_cast::kTinySq;
using knm_cast::Load;
using knm_cast::ReportShape;

} // namespace

// Treats the moving sphere as a point and grows the target to r + rs, then solves for the first
// time the point meets it. Fractions are in units of the direction vector, which need not be unit
// length.
bool KnmSphereCastSphere(const KnmSphereCastInput& input, KnmSphereCastOutput& output, const float* radius,
                         const KnmTransform3& transform) {
    const KnmFloat3 centre = KnmFloat3_Store(transform.col[3]);
    const KnmFloat3 p = Load(input.m_startPosition), v = Load(input.m_direction);
    const float r = *radius, rs = input.m_radius;
    const KnmFloat3 d = p - centre;
    const float c = KnmFloat3_Dot(d, d) - (r + rs) * (r + rs);
    float t = 0.0f;
    // A negative c means the spheres overlap at the start, so the quadratic is skipped and t stays
    // 0. Exact touching still goes through it.
    if (c >= 0.0f) {
        const float b = KnmFloat3_Dot(d, v), e = KnmFloat3_Dot(v, v);
        // The factor 2 of the middle term is cancelled out. With both radii 1, target at the
        // origin, start (-5,0,0) and direction (10,0,0): c = 21, b = -50, e = 100, disc = 400, t =
        // (50 - 20) / 100 = 0.3, which puts the centre at x = -2.
        const float disc = b * b - c * e;
        if (disc < 0.0f || e < kEpsilon) return false;
        t = (-b - std::sqrt(disc)) / e;
        if (!(t >= 0.0f && t <= 1.0f)) return false;
    }
    // Only a strictly earlier hit may replace the one in the output, so on a tie the first one
    // reported stays.
    if (t >= output.m_fraction) return false;
    const KnmFloat3 m = p + v * t - centre;
    const float length = std::sqrt(KnmFloat3_Dot(m, m));
    const KnmFloat3 n = length >= kEpsilon ? KnmFloat3_Div(m, length) : KnmFloat3{1.0f, 0.0f, 0.0f};
    KnmFloat3 s = centre + n * r;
    if (t > 0.0f) return ReportShape(output, t, s, n);
    // Overlapping at the start: the contact no deeper into the cast sphere than its radius, the
    // normal towards the start.
    const KnmFloat3 ps = s - p;
    // With r = 2, rs = 0.5 and the start 1 along x from the centre, the surface point at x = 2 is
    // too far, so the contact moves to x = 1.5 and the normal flips to -x.
    if (rs < std::sqrt(KnmFloat3_Dot(ps, ps))) s = p + n * rs;
    return ReportShape(output, t, s, KnmFloat3_Dot(p - s, n) >= 0.0f ? n : -n);
}

// Works in the box's own space, centred on the origin with its sides along the axes. The fraction
// is written only when the result is true.
bool KnmIntersectMovingSphereAabb(const KnmFloat3& start, const KnmFloat3& direction, float radius,
                                  const KnmFloat3& halfExtents, float* fraction) {
    const float* p = &start.x;
    const float* d = &direction.x;
    const float* e = &halfExtents.x;
    const float r = radius;
    float gapSq = 0.0f;
    for (int k = 0; k < 3; ++k) {
        const float q = std::fmax(-e[k], std::fmin(p[k], e[k]));
        gapSq += (p[k] - q) * (p[k] - q);
    }
    if (gapSq < r * r) {
        *fraction = 0.0f;
        return true;
    }
    float t = 0.0f;
    bool insideGrown = true;
    // A start can be inside the grown box without touching the real one: with half extents and
    // radius 1, (1.9,1.9,0) is within 2 on each axis, yet its squared gap is 1.62. Then t stays 0
    // and the feature is chosen from the start position.
    for (int k = 0; k < 3; ++k) insideGrown = insideGrown && -e[k] - r < p[k] && p[k] < e[k] + r;
    if (!insideGrown) {
        float exit = kHuge;
        t = -kHuge;
        for (int k = 0; k < 3; ++k) {
            const float lo = -e[k] - r, hi = e[k] + r;
            float t1 = -kHuge, t2 = kHuge;
            // Movement along this axis is too small to divide by. The start must already be
            // between the two planes, and the axis then sets no limit on t.
            if (std::fabs(d[k]) < kEpsilon) {
                if (p[k] < lo || p[k] > hi) return false;
            } else {
                t1 = (lo - p[k]) / d[k];
                t2 = (hi - p[k]) / d[k];
            }
            t = std::fmax(t, std::fmin(t1, t2));
            exit = std::fmin(exit, std::fmax(t1, t2));
        }
        if (t > exit || t < 0.0f || t > 1.0f) return false;
    }
    // Where the centre is at t decides the feature: a face, an edge (a capsule about it) or a
    // corner (a sphere about it).
    float low[3], high[3];
    int outside = 0;
    for (int k = 0; k < 3; ++k) {
        const float c = p[k] + t * d[k];
        // Counts the axes on which the centre is beyond the original box, not the grown one.
        outside += (c < -e[k]) + (c > e[k]);
        // On an outside axis both signs agree and pick the near side; on an inside axis they
        // differ. So with two axes outside, low and high name the two ends of one edge.
        low[k] = c < -e[k] ? -1.0f : 1.0f;
        high[k] = c > e[k] ? 1.0f : -1.0f;
    }
    // Beyond a single face the grown box and the rounded shape coincide, so the slab time is
    // already exact.
    if (outside == 1) {
        *fraction = t;
        return true;
    }
    if (outside == 3) {
        // Entering by a corner region does not mean touching the corner: the sphere can pass it
        // and meet one of its three edges. Each edge's capsule holds the corner's sphere.
        if (KnmFloat3_Dot(direction, direction) < kEpsilon) return false;
        const float corner[3] = {e[0] * high[0], e[1] * high[1], e[2] * high[2]};
        // Starts above any valid fraction, so a value still over 1 after the loop means no edge
        // was met within the cast.
        float best = 2.0f;
        for (int k = 0; k < 3; ++k) {
            float other[3] = {corner[0], corner[1], corner[2]};
            // Flipping one coordinate gives the far end of the edge along that axis, such as
            // (1,1,1) to (-1,1,1).
            other[k] = -other[k];
            float root = 0.0f;
            // KnmIntersectSegmentCapsule.
            if (Capsule_SweepPoint(p, d, corner, other, r, &root) && root >= 0.0f && root < best) best = root;
        }
        if (best > 1.0f) return false;
        *fraction = best;
        return true;
    }
    if (outside == 2) {
        // KnmIntersectSegmentCapsule.
        const float a[3] = {e[0] * low[0], e[1] * low[1], e[2] * low[2]};
        const float b[3] = {e[0] * high[0], e[1] * high[1], e[2] * high[2]};
        float root = 0.0f;
        if (!Capsule_SweepPoint(p, d, a, b, r, &root) || root < 0.0f || root > 1.0f) return false;
        *fraction = root;
        return true;
    }
    return false;
}

// Moves the cast into the box's frame, finds the time there, and rotates the contact back.
// Rotation keeps lengths, so the radius and fraction need no conversion.
bool KnmSphereCastBox(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                      const KnmFloat3& halfExtents, const KnmTransform3& transform) {
    const KnmFrame frame = KnmFrame_Of(transform);
    const KnmFloat3 p = KnmFrame_Unrotate(frame, Load(input.m_startPosition) - frame.origin);
    const KnmFloat3 d = KnmFrame_Unrotate(frame, Load(input.m_direction));
    const float r = input.m_radius;
    float t = 0.0f;
    if (!KnmIntersectMovingSphereAabb(p, d, r, halfExtents, &t) || !(t < output.m_fraction)) return false;
    const KnmFloat3 c = p + d * t;
    const float* cc = &c.x;
    const float* e = &halfExtents.x;
    KnmFloat3 closest = c;
    float* q = &closest.x;
    // Clamping would return a centre inside the box unchanged and leave no direction for the
    // normal, so this case needs a face chosen for it.
    if (-e[0] < cc[0] && cc[0] < e[0] && -e[1] < cc[1] && cc[1] < e[1] && -e[2] < cc[2] && cc[2] < e[2]) {
        // A deep centre goes to the nearest face, x before y before z.
        int axis = 0;
        // With half extents 1 and centre (0.5,0.2,-0.9) the distances to the faces are 0.5, 0.8
        // and 0.1, so z wins and the closest point gets z = -1.
        for (int k = 1; k < 3; ++k)
            if (e[k] - std::fabs(cc[k]) < e[axis] - std::fabs(cc[axis])) axis = k;
        q[axis] = cc[axis] >= 0.0f ? e[axis] : -e[axis];
    } else {
        for (int k = 0; k < 3; ++k) q[k] = std::fmax(-e[k], std::fmin(cc[k], e[k]));
    }
    const KnmFloat3 v = c - closest;
    const float vv = KnmFloat3_Dot(v, v);
    const KnmFloat3 n = vv >= kTinySq ? KnmFloat3_Div(v, std::sqrt(vv)) : KnmFloat3{1.0f, 0.0f, 0.0f};
    KnmFloat3 point = closest;
    const bool startInBox = std::fabs(p.x) <= e[0] && std::fabs(p.y) <= e[1] && std::fabs(p.z) <= e[2];
    // When the start is in the box and the surface is farther than the radius, the contact is put
    // on the cast sphere instead.
    if (startInBox && r * r < vv) point = c - n * r;
    return ReportShape(output, t, KnmFrame_Rotate(frame, point) + frame.origin, KnmFrame_Rotate(frame, n));
}

// The capsule's x is its half length along the frame's first axis and y its radius. The time is
// found in the local frame, the contact in world space.
bool KnmSphereCastCapsule(const KnmSphereCastInput& input, KnmSphereCastOutput& output, KnmVec2 capsule,
                          const KnmTransform3& transform) {
    const KnmFrame frame = KnmFrame_Of(transform);
    const KnmFloat3 start = Load(input.m_startPosition), dir = Load(input.m_direction);
    const KnmFloat3 p = KnmFrame_Unrotate(frame, start - frame.origin);
    const KnmFloat3 d = KnmFrame_Unrotate(frame, dir);
    const float r = input.m_radius, capsuleRadius = capsule.y;
    // A zero half length would leave the axis without a direction.
    float h = capsule.x;
    if (h > 0.0f && h < kEpsilon) h = kEpsilon;
    if (h >= -kEpsilon && h <= 0.0f) h = -kEpsilon;
    const float a[3] = {-h, 0.0f, 0.0f}, b[3] = {h, 0.0f, 0.0f};
    float t = 0.0f;
    // KnmIntersectSegmentCapsule.
    if (!Capsule_SweepPoint(&p.x, &d.x, a, b, capsuleRadius + r, &t) || !(t < output.m_fraction))
        return false;

    const KnmFloat3 c = start + dir * t;
    const KnmFloat3 endA = frame.origin - frame.axis[0] * h, endB = frame.origin + frame.axis[0] * h;
    const KnmFloat3 ab = endB - endA;
    // Position along the axis, 0 at endA and 1 at endB, clamped so that a centre past an end uses
    // that end. For half length 2 and a centre 1 past the middle, s = 12 / 16 = 0.75.
    float s = KnmFloat3_Dot(c - endA, ab) / KnmFloat3_Dot(ab, ab);
    if (!(s >= 0.0f)) s = 0.0f;
    if (s >= 1.0f) s = 1.0f;
    const KnmFloat3 axisPoint = endA + ab * s;
    const KnmFloat3 u = c - axisPoint;
    const float uu = KnmFloat3_Dot(u, u);
    // A centre on the axis gives no outward direction, so a frame axis across the capsule is used.
    KnmFloat3 n = uu > kTinySq ? KnmFloat3_Div(u, std::sqrt(uu)) : frame.axis[2];
    const KnmFloat3 surface = axisPoint + n * capsuleRadius;
    KnmFloat3 point = surface;
    const KnmFloat3 w = surface - c;
    const float gap = std::sqrt(KnmFloat3_Dot(w, w));
    // The centre is deeper inside than the cast radius. With capsule radius 1, r = 0.2 and the
    // centre 0.5 off the axis, gap is 0.5, the contact lands 0.7 off the axis and the normal
    // points back at the centre.
    if (gap > r + kEpsilon) {
        point = c + KnmFloat3_Div(w, gap) * r;
        n = -KnmFloat3_Div(w, gap);
    } else if (gap >= kEpsilon) {
        // Taken from the surface towards the centre, so it turns inward when the centre is inside
        // the capsule. Below kEpsilon the gap has no usable direction and the axis-based normal
        // stays.
        n = -KnmFloat3_Div(w, gap);
    }
    return ReportShape(output, t, point, n);
}

bool KnmCastLargeMesh(const KnmSphereCastInput& input, KnmSphereCastOutput& output,
                      const KnmLargeTriMesh& mesh, const KnmTransform3& transform, bool mirrored,
                      float localRadius) {
    // The mesh type alone picks the routine; both take the same arguments, and the chosen one's
    // result is returned unchanged.
    if (KnmMeshTypeHasTrees(mesh.m_type))
        return KnmSphereCastLargeTriMeshBvh(input, output, mesh, transform, mirrored, localRadius);
    return KnmSphereCastLargeTriMesh(input, output, mesh, transform, mirrored, localRadius);
}
