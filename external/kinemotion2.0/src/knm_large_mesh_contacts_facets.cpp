// The capsule's and the box's facet tests: both see the facet as a solid (face, bottom a
// thickness behind it, walls that may lean in by the edge angles), search a separating axis, push
// the triangle out along the least-penetration axis and keep the closest point pairs.
#include "external/kinemotion2.0/include/kine_motion/knm_mesh_kernel_helpers.h"
#include "external/kinemotion2.0/src/knm_large_mesh_contacts.h"

#include <cmath>
#include <initializer_list>

namespace knm_facet_solid {

struct Solid {
    KnmFloat3 p[3]; // face corners
    KnmFloat3 b[3]; // bottom points
    KnmFloat3 s[3]; // wall normals, out of the triangle
    KnmFloat3 n;
    float t;
    bool prism;  // bottom points p − t·n
    bool apexed; // the bottom is the one point b[0]
};

// Plain comparisons: the library calls of fmin and fmax are not inlined without fast-math, and
// the kernels skip the degenerate facets whose NaNs would tell the two apart.
inline float Min(float a, float b) {
    return b < a ? b : a;
}
inline float Max(float a, float b) {
    return b > a ? b : a;
}

inline bool Finite3(const KnmFloat3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

inline void Build(Solid& so, const KnmFloat3& n, const KnmFloat3& p0, const KnmFloat3& p1,
                  const KnmFloat3& p2, float t, const float angle[3], uint32_t flags) {
    so.n = n;
    so.t = t;
    so.prism = true;
    so.apexed = false;
    so.p[0] = p0, so.p[1] = p1, so.p[2] = p2;
    for (int i = 0; i < 3; ++i) {
        so.s[i] = KnmFloat3_Normalize(KnmFloat3_Cross(so.p[(i + 1) % 3] - so.p[i], n));
        so.b[i] = so.p[i] - n * t;
    }
    const bool tilt = ((flags & 0x01u) && angle[0] > 0.0f) || ((flags & 0x04u) && angle[1] > 0.0f) ||
                      ((flags & 0x10u) && angle[2] > 0.0f);
    if (!tilt) return;
    KnmFloat3 s[3];
    for (int i = 0; i < 3; ++i)
        s[i] = angle[i] == 0.0f ? so.s[i] : so.s[i] * std::cos(angle[i]) - n * std::sin(angle[i]);
    // The apex where the three tilted planes meet (Cramer's rule on the rows s0, s1, s2).
    const KnmFloat3 c12 = KnmFloat3_Cross(s[1], s[2]), c20 = KnmFloat3_Cross(s[2], s[0]),
                    c01 = KnmFloat3_Cross(s[0], s[1]);
    const float det = KnmFloat3_Dot(s[0], c12);
    const KnmFloat3 X = (c12 * KnmFloat3_Dot(s[0], so.p[0]) + c20 * KnmFloat3_Dot(s[1], so.p[1]) +
                         c01 * KnmFloat3_Dot(s[2], so.p[2])) *
                        (1.0f / det);
    const float d = -KnmFloat3_Dot(X - so.p[0], n);
    // Walls without one common point below the face: keep the upright prism rather than feed
    // infinities to the axis tests.
    if (det == 0.0f || !Finite3(X) || !(d > 0.0f)) return;
    for (int i = 0; i < 3; ++i) so.s[i] = s[i];
    so.prism = false;
    if (t >= d) {
        so.b[0] = so.b[1] = so.b[2] = X;
        so.apexed = true;
    } else {
        for (int i = 0; i < 3; ++i) so.b[i] = so.p[i] + (X - so.p[i]) * (t / d);
    }
}

inline void Interval(const Solid& so, const KnmFloat3& a, float* lo, float* hi) {
    const float u0 = KnmFloat3_Dot(so.p[0], a), u1 = KnmFloat3_Dot(so.p[1], a),
                u2 = KnmFloat3_Dot(so.p[2], a);
    float mn = Min(u0, Min(u1, u2)), mx = Max(u0, Max(u1, u2));
    if (so.prism) {
        // The bottom is the face moved by −t·n: its interval is the face's shifted.
        const float k = so.t * KnmFloat3_Dot(so.n, a);
        *lo = Min(mn, mn - k), *hi = Max(mx, mx - k);
        return;
    }
    for (int i = 0; i < (so.apexed ? 1 : 3); ++i) {
        const float v = KnmFloat3_Dot(so.b[i], a);
        mn = Min(mn, v), mx = Max(mx, v);
    }
    *lo = mn, *hi = mx;
}

inline float Clamp01(float x) {
    x = Min(x, 1.0f);
    return x >= 0.0f ? x : 0.0f;
}

// Closest points of the segments x0 + X·s and y0 + Y·u (s, u in [0, 1]).
inline void SegmentPair(const KnmFloat3& x0, const KnmFloat3& X, const KnmFloat3& y0, const KnmFloat3& Y,
                        float* s, float* u) {
    const KnmFloat3 w = x0 - y0;
    const float A = KnmFloat3_Dot(X, X), B = KnmFloat3_Dot(X, Y), C = KnmFloat3_Dot(X, w),
                D = KnmFloat3_Dot(Y, Y), F = KnmFloat3_Dot(Y, w);
    const float den = B * B - A * D;
    float a = den * den > 1e-5f ? (C * D - B * F) / den : 0.0f;
    a = Clamp01(a);
    const float b = Clamp01((B * a + F) / D);
    *s = Clamp01((B * b - C) / A);
    *u = b;
}

// d2 is judged against the set's threshold; (T, B) is what the slot keeps.
inline void Offer(KnmClosestPointCache& set, const KnmFloat3& T, const KnmFloat3& B, float d2) {
    if (!(d2 <= set.m_threshold)) return;
    set.Add(T, B, d2);
}
inline void Offer(KnmClosestPointCache& set, const KnmFloat3& T, const KnmFloat3& P) {
    Offer(set, T, P, KnmFloat3_LengthSq(T - P));
}

// The kept pairs as points: triangle points moved back by o; a point at a feature whose edges are
// all flat turns the normal to −n for itself and every later point of the call.
inline void Emit(KnmContactBuffer& buffer, KnmClosestPointCache& set, const Solid& so, const KnmFloat3& o,
                 KnmFloat3 axis, uint32_t flags, uint32_t facet) {
    const KnmSlot3 tri[3] = {{so.p[0], 0.0f}, {so.p[1], 0.0f}, {so.p[2], 0.0f}};
    KnmSubData subA{};
    subA.m_facetId = uint8_t(facet & 0xFFu);
    const float limit = set.m_threshold + 1e-5f;
    for (uint32_t k = 0; k < set.m_count; ++k) {
        if (!(set.m_distance[k] < limit)) continue;
        set.m_pointA[k].v = set.m_pointA[k].v - o;
        const KnmFloat3 T = set.m_pointA[k].v, P = set.m_pointB[k].v;
        float w1, w2;
        KnmTriangleBarycentric(T, tri, &w1, &w2);
        if (KnmTriangleFlatEdgeTest(w1, w2, flags)) axis = -so.n;
        buffer.AddContactPoint(-KnmFloat3_Length(P - T), axis, T, P, subA, KnmSubData{});
    }
}

} // namespace knm_facet_solid

bool KnmContactTriangleCapsule(KnmContactBuffer& buffer, uint32_t facet, const KnmFloat3& n,
                               const KnmFloat3& p0, const KnmFloat3& p1, const KnmFloat3& p2, float thickness,
                               const float angle[3], uint32_t flags, float h, float r) {
    using namespace knm_facet_solid;
    const KnmFloat3 c0 = {h, 0, 0}, c1 = {-h, 0, 0};
    // Face test first: it needs nothing of the solid.
    const KnmFloat3 m = (p0 + p1 + p2) * 0.33333334f;
    const float d0 = KnmFloat3_Dot(c0 - m, n), d1 = KnmFloat3_Dot(c1 - m, n);
    const float lo = Min(d0, d1) - r, hi = Max(d0, d1) + r;
    if (lo > 0.0f || hi < -thickness) return false;
    float best = lo;
    KnmFloat3 axis = -n;

    Solid so;
    Build(so, n, p0, p1, p2, thickness, angle, flags);
    auto test = [&](const KnmFloat3& a) {
        float tmin, tmax;
        Interval(so, a, &tmin, &tmax);
        const float ext = h * std::fabs(a.x);
        return KnmSeparatingAxisTest(a, n, tmin, tmax, -ext - r, ext + r, &best, &axis);
    };
    auto unitOrSkip = [](const KnmFloat3& a, KnmFloat3* out) {
        const float l2 = KnmFloat3_Dot(a, a);
        if (l2 < 1e-5f) return false;
        *out = a * (1.0f / std::sqrt(l2));
        return true;
    };

    // The wall planes only reject, so testing them before the axes changes no result; they are
    // the cheapest tests and turn away most neighbours of the facets really touched.
    if (thickness > 0.05f) {
        auto outside = [&](const KnmFloat3& s, const KnmFloat3& at) {
            return Min(KnmFloat3_Dot(c0 - at, s), KnmFloat3_Dot(c1 - at, s)) - r > 0.0f;
        };
        for (int k = 0; k < 3; ++k)
            if (outside(so.s[k], so.p[k])) return false;
        for (int k = 0; k < 3; ++k) {
            const int j = (k + 1) % 3;
            if (outside(KnmFloat3_Normalize(so.s[k] + so.s[j]), so.p[j])) return false;
        }
    }

    if (!(thickness > 0.05f && hi < 0.0f)) {
        KnmFloat3 e[3];
        for (int k = 0; k < 3; ++k) e[k] = KnmFloat3_Normalize(so.p[(k + 1) % 3] - so.p[k]);
        const KnmFloat3 S = c1 - c0;
        KnmFloat3 a;
        for (int k = 0; k < 3; ++k)
            if (!(std::fabs(e[k].x) > 0.9999f) && !test(KnmFloat3_Normalize({0, -e[k].z, e[k].y})))
                return false;
        for (const KnmFloat3& c : {c0, c1})
            for (int k = 0; k < 3; ++k)
                if (unitOrSkip(KnmFloat3_Cross(KnmFloat3_Cross(c - so.p[k], e[k]), e[k]), &a) && !test(a))
                    return false;
        for (int k = 0; k < 3; ++k)
            if (unitOrSkip(KnmFloat3_Cross(KnmFloat3_Cross(so.p[k] - c0, S), S), &a) && !test(a))
                return false;
        for (const KnmFloat3& c : {c0, c1})
            for (int k = 0; k < 3; ++k)
                if (unitOrSkip(so.p[k] - c, &a) && !test(a)) return false;
    }

    if (thickness > 0.05f) {
        const KnmSlot3 top[3] = {{so.p[0], 0.0f}, {so.p[1], 0.0f}, {so.p[2], 0.0f}};
        for (int k = 0; k < 3; ++k) {
            const KnmFloat3 w = KnmFloat3_Normalize(KnmFloat3_Cross(so.s[(k + 1) % 3], so.s[k]));
            if (std::fabs(w.x) > 0.9999f) continue;
            const KnmFloat3 a = KnmFloat3_Normalize({0, w.z, -w.y});
            float tmin, tmax;
            KnmTriangleProjectAxis(top, a, &tmin, &tmax);
            const float ext = h * std::fabs(a.x) + r;
            if (tmax < -ext || ext < tmin) return false;
        }
    }

    const KnmFloat3 o = axis * (std::fabs(best) * 1.1f);
    const KnmFloat3 q[3] = {so.p[0] + o, so.p[1] + o, so.p[2] + o};
    KnmClosestPointCache set;
    set.Reset();
    const KnmFloat3 S = c1 - c0;
    // Judged by the distance to the axis point, kept with the point on the capsule's surface.
    auto onCapsule = [&](const KnmFloat3& T, const KnmFloat3& P) {
        Offer(set, T, P + KnmFloat3_Normalize(T - P) * r, KnmFloat3_LengthSq(T - P));
    };
    for (int i = 0; i < 3; ++i) {
        const KnmFloat3 E = q[(i + 1) % 3] - q[i];
        float s, u;
        SegmentPair(c0, S, q[i], E, &s, &u);
        onCapsule(q[i] + E * u, c0 + S * s);
    }
    const KnmSlot3 moved[3] = {{q[0], 0.0f}, {q[1], 0.0f}, {q[2], 0.0f}};
    for (const KnmFloat3& c : {c0, c1}) {
        KnmFloat3 T;
        KnmTriangleClosestPoint(c, moved, &T);
        onCapsule(T, c);
    }
    Emit(buffer, set, so, o, axis, flags, facet);
    return true;
}

bool KnmContactTriangleBox(KnmContactBuffer& buffer, uint32_t facet, const KnmFloat3& n, const KnmFloat3& p0,
                           const KnmFloat3& p1, const KnmFloat3& p2, float thickness, const float angle[3],
                           uint32_t flags, const KnmFloat3& he) {
    using namespace knm_facet_solid;
    auto reach = [&](const KnmFloat3& a) {
        return he.x * std::fabs(a.x) + he.y * std::fabs(a.y) + he.z * std::fabs(a.z);
    };
    const float rn = reach(n), dn = KnmFloat3_Dot(n, p0);
    const float lo = -dn - rn, hi = rn - dn;
    if (lo > 0.0f || hi < -thickness) return false;
    float best = lo;
    KnmFloat3 axis = -n;
    uint32_t features = 1;

    Solid so;
    Build(so, n, p0, p1, p2, thickness, angle, flags);
    const KnmFloat3 unit[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    const float hk[3] = {he.x, he.y, he.z};
    // Rejection only, so first: the walls cost a plane test each.
    if (thickness > 0.05f) {
        for (int k = 0; k < 3; ++k)
            if (-KnmFloat3_Dot(so.s[k], so.p[k]) - reach(so.s[k]) > 0.0f) return false;
    }
    if (!(thickness > 0.05f && hi < 0.0f)) {
        for (int i = 0; i < 3; ++i) {
            float smin, smax;
            Interval(so, unit[i], &smin, &smax);
            if (!KnmSeparatingAxisTestFeature(unit[i], n, smin, smax, -hk[i], hk[i], &best, &axis, 2,
                                              &features))
                return false;
        }
        for (int j = 0; j < 3; ++j) {
            const KnmFloat3 g = KnmFloat3_Normalize(so.p[(j + 1) % 3] - so.p[j]);
            const float gk[3] = {g.x, g.y, g.z};
            for (int k = 0; k < 3; ++k) {
                if (std::fabs(gk[k]) > 0.9999f) continue;
                const KnmFloat3 a = KnmFloat3_Normalize(KnmFloat3_Cross(g, unit[k]));
                float smin, smax;
                Interval(so, a, &smin, &smax);
                const float ra = reach(a);
                if (!KnmSeparatingAxisTestFeature(a, n, smin, smax, -ra, ra, &best, &axis, 4, &features))
                    return false;
            }
        }
    }

    if (thickness > 0.05f) {
        const KnmSlot3 top[3] = {{so.p[0], 0.0f}, {so.p[1], 0.0f}, {so.p[2], 0.0f}};
        for (int k = 0; k < 3; ++k) {
            const KnmFloat3 w = KnmFloat3_Normalize(KnmFloat3_Cross(so.s[(k + 1) % 3], so.s[k]));
            const float wm[3] = {w.x, w.y, w.z};
            for (int m = 0; m < 3; ++m) {
                if (std::fabs(wm[m]) > 0.9999f) continue;
                const KnmFloat3 a = KnmFloat3_Normalize(KnmFloat3_Cross(w, unit[m]));
                float tmin, tmax;
                KnmTriangleProjectAxis(top, a, &tmin, &tmax);
                const float ra = reach(a);
                if (tmax < -ra || ra < tmin) return false;
            }
        }
    }

    const KnmFloat3 o = axis * (std::fabs(best) * 1.1f);
    const KnmFloat3 q[3] = {so.p[0] + o, so.p[1] + o, so.p[2] + o};

    // The box face that looks along the axis: the first of +x, +y, +z, −x, −y, −z to hold the
    // largest component.
    const float v[6] = {axis.x, axis.y, axis.z, -axis.x, -axis.y, -axis.z};
    int face = 0;
    for (int i = 1; i < 6; ++i)
        if (v[i] > v[face]) face = i;
    const int K = face % 3, R = (K + 1) % 3, L = (K + 2) % 3;
    const float sigma = face < 3 ? 1.0f : -1.0f;
    const KnmFloat3 c = unit[K] * (sigma * hk[K]), u = unit[R] * (sigma * hk[R]),
                    w = unit[L] * (sigma * hk[L]);
    const KnmFloat3 corner[4] = {c + u + w, c - u + w, c - u - w, c + u - w};

    KnmClosestPointCache set;
    set.Reset();
    if (features & 4u) {
        for (int i = 0; i < 3; ++i) {
            const KnmFloat3 E = q[(i + 1) % 3] - q[i];
            for (int m = 0; m < 4; ++m) {
                const KnmFloat3 S = corner[(m + 1) % 4] - corner[m];
                float s1, s2;
                SegmentPair(q[i], E, corner[m], S, &s1, &s2);
                Offer(set, q[i] + E * s1, corner[m] + S * s2);
            }
        }
    }
    if (features & 2u) {
        for (const KnmFloat3& p : q) {
            const KnmFloat3 P = {Min(Max(p.x, -he.x), he.x), Min(Max(p.y, -he.y), he.y),
                                 Min(Max(p.z, -he.z), he.z)};
            Offer(set, p, P);
        }
    }
    if (features & 1u) {
        const KnmSlot3 moved[3] = {{q[0], 0.0f}, {q[1], 0.0f}, {q[2], 0.0f}};
        for (const KnmFloat3& P : corner) {
            KnmFloat3 T;
            KnmTriangleClosestPoint(P, moved, &T);
            Offer(set, T, P);
        }
    }
    Emit(buffer, set, so, o, axis, flags, facet);
    return true;
}
