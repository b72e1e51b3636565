// Sphere-sphere, capsule-capsule and box-sphere closest points.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_simplex.h"

#include <cmath>

// Closed-form closest points for sphere and capsule pairs and for a box against a sphere, plus the
// frame helpers they use. Each distance routine splits its transforms into axes and an origin,
// finds the vector between the two cores, then takes off the radii, so a negative result is a
// penetration depth. The normal is written in world axes, pointing from A towards B, and each
// point in its own shape's frame. A distance above 1e38 returns early with all three outputs
// unwritten.
KnmFrame KnmFrame_Of(const KnmTransform3& t) {
    return {{KnmFloat3_Store(t.col[0]), KnmFloat3_Store(t.col[1]), KnmFloat3_Store(t.col[2])},
            KnmFloat3_Store(t.col[3])};
}

KnmFloat3 KnmFrame_Rotate(const KnmFrame& f, KnmFloat3 v) {
    return f.axis[0] * v.x + f.axis[1] * v.y + f.axis[2] * v.z;
}

// Dot products with the axes undo KnmFrame_Rotate only while the axes are orthonormal; a scaled
// transform would give wrong lengths.
KnmFloat3 KnmFrame_Unrotate(const KnmFrame& f, KnmFloat3 v) {
    return {KnmFloat3_Dot(f.axis[0], v), KnmFloat3_Dot(f.axis[1], v), KnmFloat3_Dot(f.axis[2], v)};
}

float KnmSphereSphereDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* radiusA,
                              const KnmTransform3& transformA, const float* radiusB, const KnmTransform3& transformB) {
    const KnmFrame a = KnmFrame_Of(transformA), b = KnmFrame_Of(transformB);
    const KnmFloat3 d = b.origin - a.origin;
    const float lengthSq = KnmFloat3_LengthSq(d);
    const float length = std::sqrt(lengthSq);
    const float distance = length - *radiusA - *radiusB;
    // Also catches overflow: centres about 2e19 apart square to infinity.
    if (distance > 1e38f) return distance;
    // Coinciding centres give no direction, so world z stands in and the division by zero is
    // avoided.
    const KnmFloat3 n = lengthSq > 1e-30f ? KnmFloat3_Div(d, length) : KnmFloat3{0.0f, 0.0f, 1.0f};
    *normal = n;
    *pointA = KnmFrame_Unrotate(a, n * *radiusA);
    *pointB = -KnmFrame_Unrotate(b, n * *radiusB);
    return distance;
}

float KnmCapsuleCapsuleDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* capsuleA,
                                const KnmTransform3& transformA, const float* capsuleB,
                                const KnmTransform3& transformB) {
    const KnmFrame a = KnmFrame_Of(transformA), b = KnmFrame_Of(transformB);
    // Both segments are taken relative to A's centre; the points come back as offsets from each
    // capsule's own centre, so they need only unrotating below.
    const KnmSegmentClosest s =
        KnmSegmentSegmentClosest(b.origin - a.origin, a.axis[0], b.axis[0], capsuleA[0], capsuleB[0]);
    const KnmFloat3 d = s.separation;
    const float lengthSq = KnmFloat3_LengthSq(d);
    const float length = std::sqrt(lengthSq);
    const float distance = length - capsuleA[1] - capsuleB[1];
    if (distance > 1e38f) return distance;
    // Core segments within 0.001 of each other take world x as the normal, while the distance
    // keeps the measured length.
    const KnmFloat3 n = lengthSq > 1e-6f ? KnmFloat3_Div(d, length) : KnmFloat3{1.0f, 0.0f, 0.0f};
    *normal = n;
    *pointA = KnmFrame_Unrotate(a, s.pointA + n * capsuleA[1]);
    *pointB = KnmFrame_Unrotate(b, s.pointB - n * capsuleB[1]);
    return distance;
}

float KnmBoxSphereDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* h,
                           const KnmTransform3& boxTransform, const float* radius, const KnmTransform3& sphereTransform) {
    const KnmFrame box = KnmFrame_Of(boxTransform), sphere = KnmFrame_Of(sphereTransform);
    const KnmFloat3 lv = KnmFrame_Unrotate(box, sphere.origin - box.origin);
    const float l[3] = {lv.x, lv.y, lv.z};
    const float r = *radius;
    // Ties keep the lower axis.
    int k = 0;
    float best = std::fabs(l[0]) - h[0] - r;
    if (best > 1e38f) return best;
    for (int i = 1; i < 3; ++i) {
        const float separation = std::fabs(l[i]) - h[i] - r;
        if (separation > 1e38f) return separation;
        if (separation > best) best = separation, k = i;
    }
    const int j1 = (k + 1) % 3, j2 = (k + 2) % 3;
    const float sk = l[k] >= 0.0f ? 1.0f : -1.0f;
    const float face = sk * h[k];
    auto clamp = [](float v, float e) { return v < -e ? -e : (v > e ? e : v); };
    const float c1 = clamp(l[j1], h[j1]), c2 = clamp(l[j2], h[j2]);
    float p[3];
    p[k] = face, p[j1] = c1, p[j2] = c2;
    const float r0 = l[k] - face, r1 = l[j1] - c1, r2 = l[j2] - c2;
    const float dd = r0 * r0 + r1 * r1 + r2 * r2;
    const float D = std::sqrt(dd);
    // Axis k has the largest separation, so being behind its face means the centre is inside the
    // box on every axis.
    const bool inside = sk * r0 < 0.0f;
    float n[3] = {0.0f, 0.0f, 0.0f};
    // Inside, the residual points inward, so the face normal replaces it. With h = (1, 2, 3),
    // centre (0.5, 0, 0) and r = 0.25, k is 0, r0 is -0.5 and the result is -0.75.
    if (inside || dd < 1e-30f) {
        n[k] = sk;
    } else {
        n[k] = r0 / D, n[j1] = r1 / D, n[j2] = r2 / D;
    }
    const KnmFloat3 world = KnmFrame_Rotate(box, {n[0], n[1], n[2]});
    *normal = world;
    *pointA = {p[0], p[1], p[2]};
    *pointB = -KnmFrame_Unrotate(sphere, world * r);
    return inside ? -D - r : D - r;
}
