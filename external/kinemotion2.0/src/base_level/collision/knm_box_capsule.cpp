// Box-capsule closest points: the separating axis on the capsule's core segment, then a local
// search between the segment and the box face that faces it.
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"

#include <cmath>

namespace knm_box_capsule {

float Clamp(float v, float e) {
    return v < -e ? -e : (v > e ? e : v);
}

// The local search in the face frame (c, a, d): x' along c, y' along a, z' the face normal.
struct BoxCapsuleSearch {
    KnmFloat3 q;  // capsule centre relative to the facing face
    KnmFloat3 u;  // capsule axis
    KnmFloat3 h;  // box half extents
    KnmFloat3 s;  // signs of the axis
    KnmFloat3 c;  // facing corner
    float hc;     // capsule half length
    float sc;     // sign of the nearer segment end
    bool done = false;
    float bestSq = 0.0f;
    float bestT = 0.0f;
    float bestX = 0.0f, bestY = 0.0f;
    KnmFloat3 bestR{};

    void Offer(bool first, float t, float x, float y, KnmFloat3 r) {
        const float sq = KnmFloat3_LengthSq(r);
        if (first || sq < bestSq) {
            bestSq = sq, bestT = t, bestX = x, bestY = y, bestR = r;
        }
    }

    void EndTests(bool first) {
        const float t0 = sc * hc;
        for (int end = 0; end < 2; ++end) {
            const float t = end == 0 ? t0 : -t0;
            const KnmFloat3 p = q + u * t;
            const float fx = Clamp(p.x, h.x), fy = Clamp(p.y, h.y);
            const KnmFloat3 r{p.x - fx, p.y - fy, p.z};
            Offer(first && end == 0, t, fx, fy, r);
            const float along = KnmFloat3_Dot(r, u) * sc;
            done = end == 0 ? along <= 1e-5f : along >= -1e-5f;
            if (done) return;
        }
    }

    // Along y' at x' = X.
    void EdgeTestY(bool first) {
        const float X = c.x;
        const KnmFloat3 w{q.x - X, q.y, q.z};
        const float k = u.y, e = KnmFloat3_Dot(u, w);
        const float denominator = 1.0f - k * k;
        float sy = denominator != 0.0f && !std::isnan(denominator) ? (q.y - e * k) / denominator : 0.0f;
        sy = Clamp(sy, h.y);
        float t = sy * k - e;
        if (t < -hc) {
            t = -hc;
            sy = Clamp(t * k + q.y, h.y);
        } else if (t > hc) {
            t = hc;
            sy = Clamp(t * k + q.y, h.y);
        }
        const KnmFloat3 r{w.x + u.x * t, q.y + u.y * t - sy, w.z + u.z * t};
        Offer(first, t, X, sy, r);
        done = r.x * s.x >= -1e-5f * r.z * s.z && r.z * s.z >= -1e-5f * r.x * s.x;
    }

    // Along x' at y' = Y.
    void EdgeTestX(bool first) {
        const float Y = c.y;
        const KnmFloat3 w{q.x, q.y - Y, q.z};
        const float k = u.x, e = KnmFloat3_Dot(u, w);
        const float denominator = 1.0f - k * k;
        float sx = denominator != 0.0f && !std::isnan(denominator) ? (q.x - e * k) / denominator : 0.0f;
        sx = Clamp(sx, h.x);
        float t = sx * k - e;
        if (t < -hc) {
            t = -hc;
            sx = Clamp(t * k + q.x, h.x);
        } else if (t > hc) {
            t = hc;
            sx = Clamp(t * k + q.x, h.x);
        }
        const KnmFloat3 r{q.x + u.x * t - sx, w.y + u.y * t, w.z + u.z * t};
        Offer(first, t, sx, Y, r);
        done = r.y * s.y >= -1e-5f * r.z * s.z && r.z * s.z >= -1e-5f * r.y * s.y;
    }

    // The edge along y' at the current corner, then at the opposite one; the same along x'.
    // The negations stay.
    void EdgeTests(bool first) {
        EdgeTestY(first);
        if (done) return;
        s.x = -s.x, c.x = -c.x;
        EdgeTestY(false);
        if (done) return;
        EdgeTestX(false);
        if (done) return;
        s.y = -s.y, c.y = -c.y;
        EdgeTestX(false);
    }
};

float Axis(const KnmFloat3& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

} // namespace knm_box_capsule


float KnmBoxCapsuleDistance(KnmFloat3* normal, KnmFloat3* pointA, KnmFloat3* pointB, const float* h,
                            const KnmTransform3& boxTransform, const float* capsule,
                            const KnmTransform3& capsuleTransform) {
    using knm_box_capsule::Axis;
    using knm_box_capsule::BoxCapsuleSearch;
    const KnmFrame box = KnmFrame_Of(boxTransform), cap = KnmFrame_Of(capsuleTransform);
    const float hc = capsule[0], rc = capsule[1];
    const KnmFloat3 l = KnmFrame_Unrotate(box, cap.origin - box.origin);
    const KnmFloat3 u = KnmFrame_Unrotate(box, cap.axis[0]);
    const KnmFloat3 he{h[0], h[1], h[2]};

    // Face axes x, y, z, then the edge axes u × e_k; ties keep the earlier axis.
    float best = 0.0f;
    KnmFloat3 n{1.0f, 0.0f, 0.0f};
    bool edge = false;
    int axis = 0;
    for (int i = 0; i < 3; ++i) {
        const float gap = std::fabs(Axis(l, i)) - h[i] - std::fabs(Axis(u, i)) * hc;
        if (gap - rc > 1e38f) return gap - rc;
        if (i == 0 || gap > best) {
            best = gap;
            axis = i;
            n = {i == 0 ? 1.0f : 0.0f, i == 1 ? 1.0f : 0.0f, i == 2 ? 1.0f : 0.0f};
        }
    }
    const KnmFloat3 units[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int k = 0; k < 3; ++k) {
        const KnmFloat3 L = KnmFloat3_Cross(u, units[k]);
        const float lengthSq = KnmFloat3_LengthSq(L);
        if (lengthSq <= 1e-30f) continue;
        const float length = std::sqrt(lengthSq);
        const float reach = std::fabs(L.x) * h[0] + std::fabs(L.y) * h[1] + std::fabs(L.z) * h[2];
        const float gap = (std::fabs(KnmFloat3_Dot(L, l)) - reach) / length;
        if (gap - rc > 1e38f) return gap - rc;
        if (gap > best) {
            best = gap;
            n = KnmFloat3_Div(L, length);
            edge = true;
            axis = k;
        }
    }
    if (KnmFloat3_Dot(n, l) < 0.0f) n = -n;

    // Face frame: d the facing face's normal axis, a the edge direction for an edge feature.
    int fc, fa, fd;
    if (!edge) {
        fd = axis, fc = (axis + 1) % 3, fa = (axis + 2) % 3;
    } else {
        fa = axis;
        const int p = (axis + 1) % 3, q = (axis + 2) % 3;
        fd = std::fabs(Axis(n, p)) > std::fabs(Axis(n, q)) ? p : q;
        fc = fd == p ? q : p;
    }
    auto local = [&](const KnmFloat3& v) { return KnmFloat3{Axis(v, fc), Axis(v, fa), Axis(v, fd)}; };
    BoxCapsuleSearch search;
    const KnmFloat3 lf = local(l), nf = local(n);
    search.u = local(u);
    search.h = local(he);
    search.s = {nf.x >= 0.0f ? 1.0f : -1.0f, nf.y >= 0.0f ? 1.0f : -1.0f, nf.z >= 0.0f ? 1.0f : -1.0f};
    search.c = KnmFloat3_Mul(search.s, search.h);
    search.hc = hc;
    search.sc = KnmFloat3_Dot(u, n) < 0.0f ? 1.0f : -1.0f;
    search.q = {lf.x, lf.y, lf.z - search.c.z};
    // A penetrating pair is searched moved apart by a little more than its depth.
    if (best < 0.0f) search.q = search.q - nf * (1.01f * best);

    if (!edge) {
        search.EndTests(true);
        if (!search.done) search.EdgeTests(false);
    } else {
        search.EdgeTests(true);
        if (!search.done) search.EndTests(false);
    }

    const float D = std::sqrt(search.bestSq);
    const bool inside = search.bestR.z * search.s.z < 0.0f;
    float boxVector[3];
    KnmFloat3 world;
    if (inside || search.bestSq < 1e-30f) {
        world = KnmFrame_Rotate(box, n);
    } else {
        boxVector[fc] = search.bestR.x / D, boxVector[fa] = search.bestR.y / D, boxVector[fd] = search.bestR.z / D;
        world = KnmFrame_Rotate(box, {boxVector[0], boxVector[1], boxVector[2]});
    }
    float p[3];
    p[fc] = search.bestX, p[fa] = search.bestY, p[fd] = search.c.z;
    *normal = world;
    *pointA = {p[0], p[1], p[2]};
    *pointB = KnmFrame_Unrotate(cap, cap.axis[0] * search.bestT - world * rc);
    if (best < 0.0f) return best - rc;
    return inside ? -D - rc : D - rc;
}
