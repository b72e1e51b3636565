// Ray casts against spheres, boxes, capsules and cylinders. Comparisons are kept exactly as the
// boundary rules need them (a start on a box face, a cap hit on the rim).
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_ray_cast.h"

#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_closest_points.h"
#include "external/kinemotion2.0/src/base_level/collision/detail/knm_cast_detail.h"

#include <cmath>

namespace {

using knm_cast::kEpsilon;
using knm_cast::kHuge;
using knm_cast::Load;

// The direction keeps its full length, so a fraction t found in this frame is the same t along the
// world ray and can be reported unchanged.
struct RayFrame {
    KnmFrame frame;
    KnmFloat3 s, d; // start and direction in the shape's frame
};

RayFrame RayToFrame(const KnmRayCastInput& input, const KnmTransform3& transform) {
    // The origin is taken off the start only; a direction has no position and is just rotated.
    RayFrame l{KnmFrame_Of(transform), {}, {}};
    l.s = KnmFrame_Unrotate(l.frame, Load(input.m_startPosition) - l.frame.origin);
    l.d = KnmFrame_Unrotate(l.frame, Load(input.m_direction));
    return l;
}

// The stored fraction becomes the bound for the next cast into the same output, which is how
// several shapes share one nearest hit. The result is always true so that callers can return it
// directly.
bool ReportRayHit(KnmRayCastOutput& output, float t, const KnmFloat3& worldNormal) {
    output.m_contactNormal = knm_cast::Store(worldNormal);
    output.m_fraction = t;
    output.m_flags |= kKnmCastHit;
    knm_cast::MarkShape(output.m_subData);
    return true;
}

// The line against the infinite cylinder of radius r about local x: false when the line misses
// it. Otherwise, unless the line runs along the axis, the entry fraction, and whether it lies on
// [0, 1] before the bound and within the half length h.
struct SideEntry {
    bool hit;
    float t;
};
// Solves ac t² + 2 bc t + kc = 0 for the smaller root. With r = 1, s = (0, 3, 0) and d = (0, -4,
// 0): ac = 16, bc = -12, kc = 8, disc = 16, so t = (12 - 4) / 16 = 0.5, where y is 1.
bool CylinderSide(const KnmFloat3& s, const KnmFloat3& d, float r, float h, float bound, SideEntry* side) {
    const float ac = d.y * d.y + d.z * d.z;
    const float bc = s.y * d.y + s.z * d.z;
    const float kc = s.y * s.y + s.z * s.z - r * r;
    const float disc = bc * bc - ac * kc;
    // Capsule and cylinder side both lie inside the infinite cylinder up to their ends, so a line
    // that misses it lets the callers give up at once.
    if (disc < 0.0f) return false;
    *side = {false, 0.0f};
    if (std::fabs(ac) >= kEpsilon) {
        side->t = (-bc - std::sqrt(disc)) / ac;
        side->hit =
            side->t >= 0.0f && side->t <= 1.0f && side->t < bound && std::fabs(s.x + side->t * d.x) <= h;
    }
    return true;
}

} // namespace

// The fallback covers a hit point lying on the axis or centre, as with a zero radius, where v has
// no direction. The caller must then pass a w of non-zero length.
KnmFloat3 KnmNormalizeOrNegate(const KnmFloat3& v, const KnmFloat3& w) {
    const float vv = KnmFloat3_Dot(v, v);
    if (vv > kEpsilon) return KnmFloat3_Div(v, std::sqrt(vv));
    return KnmFloat3_Div(-w, std::sqrt(KnmFloat3_Dot(w, w)));
}

bool KnmRayCastSphere(const KnmRayCastInput& input, KnmRayCastOutput& output, float radius,
                      const KnmTransform3& transform) {
    const KnmFloat3 c = KnmFloat3_Store(transform.col[3]);
    const KnmFloat3 start = Load(input.m_startPosition), dir = Load(input.m_direction);
    const KnmFloat3 m = start - c;
    const float k = KnmFloat3_Dot(m, m) - radius * radius;
    // A start strictly inside the sphere reports nothing; one exactly on the surface goes on to
    // the root test.
    if (k < 0.0f) return false;
    const float b = KnmFloat3_Dot(m, dir), a = KnmFloat3_Dot(dir, dir);
    const float disc = b * b - a * k;
    if (disc < 0.0f || std::fabs(a) < kEpsilon) return false;
    const float t = (-b - std::sqrt(disc)) / a;
    // An equal fraction is refused too, so the earlier hit in the output survives a tie.
    if (t < 0.0f || t > 1.0f || t >= output.m_fraction) return false;
    const KnmFloat3 p = start + dir * t - c;
    const float pp = KnmFloat3_Dot(p, p);
    // A point-sized sphere has no surface direction: the negated ray over its squared length.
    const KnmFloat3 n = pp > kEpsilon ? KnmFloat3_Div(p, std::sqrt(pp)) : KnmFloat3_Div(-dir, a);
    return ReportRayHit(output, t, n);
}

bool KnmRayAabbSlabNormal(const KnmFloat3& start, const KnmFloat3& direction, const KnmFloat3& halfExtents,
                          float* fraction, KnmFloat3* normal) {
    // Indexing from x relies on x, y and z being three adjacent floats.
    const float* s = &start.x;
    const float* d = &direction.x;
    const float* e = &halfExtents.x;
    // Every comparison is strict, so a start on a face is not inside and continues.
    if (-e[0] < s[0] && s[0] < e[0] && -e[1] < s[1] && s[1] < e[1] && -e[2] < s[2] && s[2] < e[2])
        return false;
    float entry[3], exit[3], sign[3];
    for (int k = 0; k < 3; ++k) {
        // An axis the ray barely moves along keeps these wide limits when the start is within its
        // slab, and so never decides the entry or the exit.
        float t1 = -kHuge, t2 = kHuge;
        if (std::fabs(d[k]) >= kEpsilon) {
            t1 = (-e[k] - s[k]) / d[k];
            t2 = (e[k] - s[k]) / d[k];
        } else if (s[k] < -e[k] || s[k] > e[k]) {
            return false;
        }
        entry[k] = std::fmin(t1, t2);
        exit[k] = std::fmax(t1, t2);
        sign[k] = d[k] >= 0.0f ? -1.0f : 1.0f;
    }
    const float tmin = std::fmax(entry[0], std::fmax(entry[1], entry[2]));
    const float tmax = std::fmin(exit[0], std::fmin(exit[1], exit[2]));
    if (tmin > tmax) return false;
    // Picks the axis entered last, whose entry equals tmin. Ties go to the later axis: entries (2,
    // 2, 1) choose y and (2, 1, 2) choose z. With half extents of 1, s = (-3, 0, 0) and d = (4, 0,
    // 0), x is entered at 0.5 and the normal is (-1, 0, 0).
    int axis = 2;
    if (entry[0] > entry[1] && entry[0] > entry[2]) {
        axis = 0;
    } else if (entry[0] <= entry[1] && entry[1] > entry[2]) {
        axis = 1;
    }
    *fraction = entry[axis];
    KnmFloat3 n{0.0f, 0.0f, 0.0f};
    (&n.x)[axis] = sign[axis];
    *normal = n;
    // The fraction may be negative or above 1 here; the range is for the caller to test.
    return true;
}

bool KnmRayCastBox(const KnmRayCastInput& input, KnmRayCastOutput& output, const KnmFloat3& halfExtents,
                   const KnmTransform3& transform) {
    const RayFrame l = RayToFrame(input, transform);
    float t = 0.0f;
    KnmFloat3 n{};
    if (!KnmRayAabbSlabNormal(l.s, l.d, halfExtents, &t, &n)) return false;
    // No t ≤ 1 test: the world passes a bound of 1.
    if (t <= 0.0f || t >= output.m_fraction) return false;
    return ReportRayHit(output, t, KnmFrame_Rotate(l.frame, n));
}

bool KnmRayCastCapsule(const KnmRayCastInput& input, KnmRayCastOutput& output, KnmVec2 capsule,
                       const KnmTransform3& transform) {
    const RayFrame l = RayToFrame(input, transform);
    const KnmFloat3 s = l.s, d = l.d;
    const float h = capsule.x, r = capsule.y, f = output.m_fraction;
    // The nearest point of the capsule's segment to the start; a start within r of it, surface
    // included, reports no hit.
    const float xc = std::fmax(-h, std::fmin(s.x, h));
    if ((s.x - xc) * (s.x - xc) + s.y * s.y + s.z * s.z <= r * r) return false;
    SideEntry side{};
    if (!CylinderSide(s, d, r, h, f, &side)) return false;
    // A side entry within the half length is the line's first contact with the capsule, so the end
    // spheres need no test.
    if (side.hit) {
        const KnmFloat3 p = s + d * side.t;
        return ReportRayHit(output, side.t,
                            KnmFrame_Rotate(l.frame, KnmNormalizeOrNegate({0.0f, p.y, p.z}, d)));
    }
    // The end spheres, +h first: the −h end must be strictly nearer to win.
    const float dd = KnmFloat3_Dot(d, d);
    const KnmFloat3 ends[2] = {{h, 0.0f, 0.0f}, {-h, 0.0f, 0.0f}};
    float best = 999.0f;
    int chosen = -1;
    for (int i = 0; i < 2; ++i) {
        const KnmFloat3 m = s - ends[i];
        const float b = KnmFloat3_Dot(m, d), k = KnmFloat3_Dot(m, m) - r * r;
        const float endDisc = b * b - dd * k;
        if (endDisc < 0.0f) continue;
        const float t = (-b - std::sqrt(endDisc)) / dd;
        if (t >= 0.0f && t <= 1.0f && t < best) {
            best = t;
            chosen = i;
        }
    }
    // 999 means that neither end was reached. Passing this test with a bound of 1 or less also
    // guarantees that chosen is a valid index.
    if (!(best < f)) return false;
    const KnmFloat3 n = KnmNormalizeOrNegate(s + d * best - ends[chosen], d);
    return ReportRayHit(output, best, KnmFrame_Rotate(l.frame, n));
}

bool KnmRayCastCylinder(const KnmRayCastInput& input, KnmRayCastOutput& output, KnmVec2 cylinder,
                        const KnmTransform3& transform) {
    const RayFrame l = RayToFrame(input, transform);
    const KnmFloat3 s = l.s, d = l.d;
    const float h = cylinder.x, r = cylinder.y, f = output.m_fraction;
    if (-h <= s.x && s.x <= h && s.y * s.y + s.z * s.z <= r * r) return false;
    SideEntry side{};
    if (!CylinderSide(s, d, r, h, f, &side)) return false;
    if (side.hit) {
        const float y = s.y + side.t * d.y, z = s.z + side.t * d.z, q = y * y + z * z;
        KnmFloat3 n;
        if (q > 0.0f) {
            // Built straight from the world axes of the frame, so unlike the capsule normal it
            // needs no rotation afterwards.
            n = KnmFloat3_Div(l.frame.axis[1] * y + l.frame.axis[2] * z, std::sqrt(q));
        } else {
            const KnmFloat3 dir = Load(input.m_direction);
            n = KnmFloat3_Div(-dir, std::sqrt(KnmFloat3_Dot(dir, dir)));
        }
        return ReportRayHit(output, side.t, n);
    }
    if (std::fabs(d.x) < kEpsilon) return false;
    // The smaller crossing is the cap the ray meets first. For h = 2, s.x = 5 and d.x = -6 the
    // crossings are 0.5 and about 1.17, so x is 2 at the hit and the normal is +axis 0. A start
    // between the caps gives a negative value and is refused below.
    const float t = std::fmin((h - s.x) / d.x, (-h - s.x) / d.x);
    const float y = s.y + t * d.y, z = s.z + t * d.z;
    if (t < 0.0f || t > 1.0f || y * y + z * z >= r * r || t >= f) return false;
    return ReportRayHit(output, t, s.x + t * d.x > 0.0f ? l.frame.axis[0] : -l.frame.axis[0]);
}
