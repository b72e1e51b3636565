// Sphere cast against a flat-capped cylinder: the side as a grown infinite cylinder, the caps as
// planes, and the rims by a short search from the nearest rim point.
#include "core/math/geometry.h"
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_sphere_cast.h"
#include "external/kinemotion2.0/src/base_level/collision/detail/knm_cast_detail.h"

#include <cmath>

namespace {

using knm_cast::kEpsilon;

// The rim point of the cap nearest g. A g on the cap's axis has none: any rim point will do, the
// one along nc × (the basis axis of nc's least component).
KnmFloat3 RimPoint(const KnmFloat3& g, const KnmFloat3& centre, const KnmFloat3& nc, float rimRadius) {
    const KnmFloat3 rel = g - centre;
    KnmFloat3 w = rel - nc * KnmFloat3_Dot(rel, nc);
    float ww = KnmFloat3_Dot(w, w);
    if (ww < 1e-12f) {
        const float ax = std::fabs(nc.x), ay = std::fabs(nc.y), az = std::fabs(nc.z);
        const KnmFloat3 basis = ax <= ay && ax <= az ? KnmFloat3{1.0f, 0.0f, 0.0f}
                                : ay <= az           ? KnmFloat3{0.0f, 1.0f, 0.0f}
                                                     : KnmFloat3{0.0f, 0.0f, 1.0f};
        w = KnmFloat3_Cross(nc, basis);
        ww = KnmFloat3_Dot(w, w);
    }
    return centre + w * (rimRadius / std::sqrt(ww));
}

// v turned about the unit axis by the quaternion (axis · s, c).
KnmFloat3 TurnAbout(const KnmFloat3& v, const KnmFloat3& axis, float s, float c) {
    const KnmFloat3 q = axis * s;
    const KnmFloat3 t = KnmFloat3_Cross(q, v) * 2.0f;
    return v + t * c + KnmFloat3_Cross(q, t);
}

// KnmIntersectSweptSpherePoint.
bool SweptSpherePoint(const KnmFloat3& start, const KnmFloat3& sweep, const KnmFloat3& point, float radius,
                      float* t) {
    return Sphere_SweepPoint(&start.x, &sweep.x, &point.x, radius, t);
}

} // namespace

bool KnmIntersectSweptSphereRim(const KnmFloat3& seed, const KnmFloat3& start, const KnmFloat3& sweep,
                                float radius, const KnmFloat3& capCentre, const KnmFloat3& capNormal,
                                float rimRadius, float* fraction) {
    const KnmFloat3 r0 = RimPoint(seed, capCentre, capNormal, rimRadius);
    // ±27 degrees about the cap's normal.
    constexpr float kSin = 0.23344539f, kCos = 0.9723699f;
    const KnmFloat3 seeds[3] = {r0, capCentre + TurnAbout(r0 - capCentre, capNormal, kSin, kCos),
                                capCentre + TurnAbout(r0 - capCentre, capNormal, -kSin, kCos)};
    float t = 0.0f;
    int i = 0;
    while (i < 3 && !SweptSpherePoint(start, sweep, seeds[i], radius, &t)) ++i;
    if (i == 3) return false;
    KnmFloat3 k = start + sweep * t;
    for (int step = 0; step < 10; ++step) {
        const KnmFloat3 g = RimPoint(k, capCentre, capNormal, rimRadius);
        float next = 0.0f;
        if (!SweptSpherePoint(start, sweep, g, radius, &next)) return false;
        const KnmFloat3 moved = start + sweep * next;
        const KnmFloat3 shift = k - moved;
        if (KnmFloat3_Dot(shift, shift) < kEpsilon) {
            *fraction = std::fmax(0.0f, std::fmin(next, 1.0f));
            return true;
        }
        k = moved;
    }
    return false;
}

bool KnmIntersectSweptSphereCylinder(const KnmFloat3& start, const KnmFloat3& sweep, float radius,
                                     const KnmFloat3& p0, const KnmFloat3& p1, float cylinderRadius,
                                     float* fraction) {
    const float rs = radius, rc = cylinderRadius;
    // KnmClosestPointCylinder.
    KnmFloat3 q{}, normal{};
    Cylinder_ClosestSurfacePoint(&start.x, &p0.x, &p1.x, rc, &q.x, &normal.x);
    const KnmFloat3 gap = start - q;
    if (KnmFloat3_Dot(gap, gap) < rs * rs) {
        *fraction = 0.0f;
        return true;
    }
    const KnmFloat3 axis = p1 - p0;
    const float vv = KnmFloat3_Dot(sweep, sweep), axisSq = KnmFloat3_Dot(axis, axis);
    if (vv < kEpsilon || axisSq < kEpsilon) return false;
    const float length = std::sqrt(axisSq);
    const KnmFloat3 u = KnmFloat3_Div(axis, length);
    // The axis grown by rs at both ends, the radius by rs.
    const KnmFloat3 e0 = p0 - u * rs, e1 = p1 + u * rs;
    const float lx = length + 2.0f * rs, grown = rs + rc;
    const KnmFloat3 m = start - e0;
    const float md = KnmFloat3_Dot(m, u), vd = KnmFloat3_Dot(sweep, u);
    const float k = vv - vd * vd;
    const float b = KnmFloat3_Dot(sweep, m) - vd * md;
    const float disc = b * b - (KnmFloat3_Dot(m, m) - md * md - grown * grown) * k;
    if (disc < 0.0f) return false;
    if (std::fabs(k) >= kEpsilon) {
        const float t = (-b - std::sqrt(disc)) / k;
        const float s = md + t * vd;
        if (s >= 0.0f && s <= lx) {
            if (s < rs)
                return KnmIntersectSweptSphereRim(start + sweep * t, start, sweep, rs, p0, -u, rc, fraction);
            if (s > lx - rs)
                return KnmIntersectSweptSphereRim(start + sweep * t, start, sweep, rs, p1, u, rc, fraction);
            if (t >= 0.0f && t <= 1.0f) {
                *fraction = t;
                return true;
            }
        }
    }
    // The cap planes; the one crossed first decides.
    const KnmFloat3 e = e1 - e0;
    const float qe = KnmFloat3_Dot(sweep, e);
    if (std::fabs(qe) < kEpsilon) return false;
    const float g = KnmFloat3_Dot(m, e);
    const float t0 = -g / qe, t1 = (lx * lx - g) / qe;
    const KnmFloat3 at0 = start + sweep * t0 - e0, at1 = start + sweep * t1 - e1;
    const float d0 = KnmFloat3_Dot(at0, at0), d1 = KnmFloat3_Dot(at1, at1);
    const bool firstIsP1 = t1 <= t0;
    const float tc = firstIsP1 ? t1 : t0, dc = firstIsP1 ? d1 : d0;
    if (dc > grown * grown) return false;
    if (dc <= rc * rc) {
        if (!(tc >= 0.0f && tc <= 1.0f)) return false;
        *fraction = tc;
        return true;
    }
    return KnmIntersectSweptSphereRim(start + sweep * tc, start, sweep, rs, firstIsP1 ? p1 : p0,
                                      firstIsP1 ? u : -u, rc, fraction);
}

bool KnmSphereCastCylinder(const KnmSphereCastInput& input, KnmSphereCastOutput& output, const float dims[2],
                           const KnmTransform3& transform) {
    const KnmFloat3 p = knm_cast::Load(input.m_startPosition), v = knm_cast::Load(input.m_direction);
    const KnmFloat3 centre = KnmFloat3_Store(transform.col[3]), a = KnmFloat3_Store(transform.col[0]);
    const float h = dims[0], rc = dims[1], rs = input.m_radius;
    const KnmFloat3 p0 = centre - a * h, p1 = centre + a * h;
    float t = 0.0f;
    if (!KnmIntersectSweptSphereCylinder(p, v, rs, p0, p1, rc, &t) || t >= output.m_fraction) return false;
    const KnmFloat3 c = p + v * t;
    KnmFloat3 q{}, surfaceNormal{1.0f, 0.0f, 0.0f};
    Cylinder_ClosestSurfacePoint(&c.x, &p0.x, &p1.x, rc, &q.x, &surfaceNormal.x);
    const KnmFloat3 delta = q - c;
    const float gap = std::sqrt(KnmFloat3_Dot(delta, delta));
    KnmFloat3 point = q, n = surfaceNormal;
    if (gap > rs + kEpsilon) {
        n = -KnmFloat3_Div(delta, gap);
        point = c + KnmFloat3_Div(delta, gap) * rs;
    } else if (gap >= kEpsilon) {
        n = -KnmFloat3_Div(delta, gap);
    }
    return knm_cast::ReportShape(output, t, point, n);
}
