// Where the photo camera may go: sweeps with collide-and-slide, the motion mode's analytic
// limits (floor and ceiling, the pitch cones, the yaw wedge) and the creatures' heads; the
// limits taken at entry and the boundary planes the renderer's region gathering clips with.
#include "gameplay/camera/photo/photo_internal.h"

namespace photo {

namespace {

constexpr float kThinRadius = 0.25f;
constexpr float kThickRadius = 0.6f;
constexpr float kHeadRadius = 0.25f;
// Small gap left between a contact and the surface, so that the next round does not start on the
// surface itself.
constexpr float kSkin = 0.001f;
constexpr uint32_t kThinMasks[2] = {0x10206, 0x640};
constexpr uint32_t kThickMasks[2] = {0x8220, 0x240};

// A fraction runs from 0 to 1 along the move; the starting 1000 lies beyond that and means nothing
// was hit.
struct Hit {
    float fraction = 1000.0f;
    V3 normal{0, 1, 0};
};

// Keeps the nearest hit. On equal fractions the earlier one stays, so the order of the tests in
// PhotoMode_ConfineMove decides ties.
void Take(Hit* best, float fraction, V3 normal) {
    if (fraction < best->fraction) {
        best->fraction = fraction;
        best->normal = normal;
    }
}

// The rounds of one move can meet the same object again, hence the search for duplicates. Objects
// beyond kMaxHidden are dropped.
void NotePassedHidden(goGameObject* object) {
    PhotoModeRecord& p = PhotoMode();
    for (int32_t i = 0; i < p.passedHiddenCount; ++i)
        if (p.passedHidden[i] == object) return;
    if (p.passedHiddenCount < kMaxHidden) p.passedHidden[p.passedHiddenCount++] = object;
}

void Sweeps(V3 from, V3 to, Hit* best) {
    const Host& host = PhotoMode_GetHost();
    if (host.sweep == nullptr) return;
    const V3 d = to - from;
    Sweep thin{};
    Store(from, thin.from);
    Store(to, thin.to);
    thin.radius = kThinRadius;
    thin.masks[0] = kThinMasks[0];
    thin.masks[1] = kThinMasks[1];
    SweepHit hit;
    if (host.sweep(thin, &hit)) {
        // Hidden subjects let the camera through; surfaces facing along the motion do too (a
        // camera starting inside geometry can leave it).
        if (hit.object != nullptr && !PhotoMode_IsObjectShown(hit.object))
            NotePassedHidden(hit.object);
        else if (Dot(Load(hit.normal), d) < 0.0f)
            Take(best, hit.fraction, Load(hit.normal));
    }
    Sweep thick = thin;
    thick.radius = kThickRadius;
    thick.masks[0] = kThickMasks[0];
    thick.masks[1] = kThickMasks[1];
    thick.thick = true;
    // Reset so that nothing from the thin sweep is left in the thick one's result. The thick sweep
    // has no facing test: a hit on a shown object, or on no object, counts whatever its normal.
    hit = SweepHit{};
    if (host.sweep(thick, &hit) && (hit.object == nullptr || PhotoMode_IsObjectShown(hit.object)))
        Take(best, hit.fraction, Load(hit.normal));
}

// A plane at height h crossed going down (floor) or up (ceiling).
void HeightLimit(V3 from, V3 to, float h, bool floor, Hit* best) {
    const float a = from.y - h, b = to.y - h;
    const bool startOutside = floor ? a < 0.0f : a > 0.0f;
    const bool endOutside = floor ? b < 0.0f : b > 0.0f;
    const V3 normal = floor ? V3{0, 1, 0} : V3{0, -1, 0};
    if (startOutside) {
        // Heading back toward the allowed side is free.
        if (floor ? b > a : b < a) return;
        Take(best, 0.0f, normal);
        return;
    }
    if (endOutside && a != b) Take(best, a / (a - b), normal);
}

// The segment leaving the wedge between the two outer yaw directions about the pivot.
void WedgeLimit(V3 from, V3 to, Hit* best) {
    const PhotoModeRecord& p = PhotoMode();
    const V3 pivot = Load(p.yawPivot);
    // Each limiting half-plane holds world up and its direction; the inside lies towards the centre.
    for (int side = 0; side < 2; ++side) {
        const float* dir = p.yawDirs[side == 0 ? 0 : 2];
        const V3 along{dir[0], 0.0f, dir[1]};
        V3 n = Cross(V3{0, 1, 0}, along);
        const V3 centre{p.yawDirs[1][0], 0.0f, p.yawDirs[1][1]};
        if (Dot(n, centre) < 0.0f) n = n * -1.0f;
        const float a = Dot(from - pivot, n), b = Dot(to - pivot, n);
        // Only a crossing from inside to outside counts, so a camera already outside can come back
        // in. It also makes a - b positive for the division.
        if (a >= 0.0f && b < 0.0f) {
            const float f = a / (a - b);
            const V3 at = from + (to - from) * f;
            // The plane runs on behind the pivot, where it no longer bounds the wedge, so a
            // crossing there is ignored.
            if (Dot(at - pivot, along) >= 0.0f) Take(best, f, Normalize(n));
        }
    }
}

void ModeLimits(V3 from, V3 to, Hit* best) {
    const PhotoModeRecord& p = PhotoMode();
    if (p.cameraMotionMode == kMotionHeights) {
        HeightLimit(from, to, p.floorHeight, true, best);
        HeightLimit(from, to, p.ceilingHeight, false, best);
    } else if (p.cameraMotionMode == kMotionCone) {
        if (p.yawLimited) WedgeLimit(from, to, best);
        const float c = p.follow.pitchCentre, r = p.follow.pitchRange;
        const float down[3] = {0, -1, 0}, up[3] = {0, 1, 0};
        float n[3];
        const float a[3] = {p.follow.orbitCentre[0], p.follow.orbitCentre[1], p.follow.orbitCentre[2]};
        float s[3], e[3];
        Store(from, s);
        Store(to, e);
        float fraction = 0.0f;
        // The forbidden space is a cone below the orbit centre and one above it. Centre 10 with
        // range 30 gives pitches from -20 to 40, so the lower cone has a half angle of 90 - 40 =
        // 50 degrees and the upper one 90 - 20 = 70.
        if (PhotoMode_ConeTest(a, down, 90.0f - (c + r), s, e, &fraction, n)) Take(best, fraction, Load(n));
        if (PhotoMode_ConeTest(a, up, 90.0f + (c - r), s, e, &fraction, n)) Take(best, fraction, Load(n));
    }
}

// Segment against sphere: the entry fraction, or 0 when the start lies inside.
bool SphereTest(V3 from, V3 to, V3 centre, float radius, float* fraction, V3* normal) {
    const V3 d = to - from, m = from - centre;
    const float c = Dot(m, m) - radius * radius;
    if (c <= 0.0f) {
        *fraction = 0.0f;
        *normal = Normalize(m);
        return Dot(*normal, d) < 0.0f; // inside: only a move further in counts
    }
    const float a = Dot(d, d), b = Dot(m, d);
    if (a <= 0.0f) return false;
    const float disc = b * b - a * c;
    if (disc < 0.0f) return false;
    // The start is outside here, so the smaller root is the entry. From 2 away, a move of length 4
    // straight at the centre of a 0.25 sphere gives a = 16, b = -8, c = 3.9375 and t = (8 - 1) /
    // 16 = 0.4375. A negative root means the sphere lies behind.
    const float t = (-b - std::sqrt(disc)) / a;
    if (t < 0.0f || t > 1.0f) return false;
    *fraction = t;
    *normal = Normalize(from + d * t - centre);
    return true;
}

void HeadLimits(V3 from, V3 to, Hit* best) {
    const PhotoModeRecord& p = PhotoMode();
    const Host& host = PhotoMode_GetHost();
    if (host.headPosition == nullptr) return;
    for (int32_t i = 0; i < p.targetCount; ++i) {
        goGameObject* object = p.targets[i].object;
        // Heads of hidden creatures do not block, in line with the sweeps, which let the camera
        // through hidden objects.
        if (object == nullptr || !PhotoMode_IsObjectShown(object)) continue;
        float head[3];
        if (!host.headPosition(object, head)) continue;
        float f = 0.0f;
        V3 n{};
        if (SphereTest(from, to, Load(head), kHeadRadius, &f, &n) && f < best->fraction) {
            Take(best, f, n);
            break;
        }
    }
}

} // namespace

// Tests a segment against a solid cone that opens from the apex along the axis. It returns true
// with the entry fraction and outward normal, or with fraction 0 when the start is already inside.
// On false, fraction and normal are left untouched.
bool PhotoMode_ConeTest(const float apex[3], const float axis[3], float halfAngleDeg, const float from[3],
                        const float to[3], float* fraction, float normal[3]) {
    const V3 a = Load(apex), u = Normalize(Load(axis)), s = Load(from), e = Load(to);
    const float h = halfAngleDeg * kRadians;
    // A degenerate cone (no opening, or wider than a half-space) stops nothing.
    if (!(h > 0.0f) || !(h < 1.5707f)) return false;
    const float t = std::tan(h);
    const auto inside = [&](V3 q) {
        const V3 d = q - a;
        const float along = Dot(d, u);
        // At 45 degrees and 2 along the axis, points less than 2 from the axis are inside. Behind
        // the apex the right side is negative, so nothing there is.
        return Length(d - u * along) < t * along;
    };
    const auto surfaceNormal = [&](V3 q) {
        const V3 d = q - a;
        const V3 radial = Normalize(d - u * Dot(d, u));
        // Outward from the cone's surface: radial out, tipped back along the axis.
        return Normalize(radial * std::cos(h) - u * std::sin(h));
    };
    if (inside(s)) {
        *fraction = 0.0f;
        Store(surfaceNormal(s), normal);
        return true;
    }
    const V3 m = s - a, d = e - s;
    if (Dot(d, d) <= 0.0f) return false;
    // A point q is on the cone when |q - apex| squared equals k times its squared distance along
    // the axis, as k is 1 / cos squared of the half angle. Putting q = s + d * w into that gives
    // the quadratic A, B, C in w.
    const float k = 1.0f + t * t;
    const float du = Dot(d, u), mu = Dot(m, u);
    const float A = Dot(d, d) - k * du * du;
    const float B = 2.0f * (Dot(m, d) - k * mu * du);
    const float C = Dot(m, m) - k * mu * mu;
    float roots[2];
    int n = 0;
    // A vanishes when the move runs parallel to the cone's side; the equation is then linear with
    // a single root.
    if (std::fabs(A) < 1e-12f) {
        if (std::fabs(B) < 1e-12f) return false;
        roots[n++] = -C / B;
    } else {
        const float disc = B * B - 4.0f * A * C;
        if (disc < 0.0f) return false;
        const float q = std::sqrt(disc);
        roots[n++] = (-B - q) / (2.0f * A);
        roots[n++] = (-B + q) / (2.0f * A);
        // A may be negative, which swaps the two roots; the loop below needs the nearer one first.
        if (roots[0] > roots[1]) std::swap(roots[0], roots[1]);
    }
    for (int i = 0; i < n; ++i) {
        const float w = roots[i];
        if (w < 0.0f || w > 1.0f) continue;
        const V3 q = s + d * w;
        // The squared equation also describes the mirrored cone behind the apex, so roots there
        // are discarded.
        if (Dot(q - a, u) < 0.0f) continue;
        *fraction = w;
        Store(surfaceNormal(q), normal);
        return true;
    }
    return false;
}

void PhotoMode_ConfineMove(const float from[3], const float to[3], const Mat44& newMatrix, float out[3]) {
    PhotoModeRecord& p = PhotoMode();
    const float r = std::fabs(p.follow.nearRadius);
    const V3 zOld = Row(p.cameraMatrix, 2), zNew = Row(newMatrix, 2);
    // The point being confined lies nearRadius ahead of the camera along -z, not at the camera
    // itself. Its start uses the old view axis and its end the new one, so turning on the spot
    // also moves it and gets tested. The offset is taken off again at the end.
    V3 a = Load(from) - zOld * r;
    V3 b = Load(to) - zNew * r;
    V3 d = b - a;
    if (Length(d) == 0.0f) {
        out[0] = to[0];
        out[1] = to[1];
        out[2] = to[2];
        return;
    }
    p.passedHiddenCount = 0;
    V3 result = b;
    // Collide and slide: stop at the nearest hit, then move the rest of the way along its surface.
    // From (0, 1, 0) to (4, -1, 0) over a floor at 0, the hit is at 0.5, the contact (2, 0.001, 0)
    // and the slide target (4, 0.002, 0), which the second round reaches freely. If the fourth
    // round still hits, its contact is the result.
    for (int round = 0; round < 4; ++round) {
        Hit best;
        Sweeps(a, b, &best);
        ModeLimits(a, b, &best);
        HeadLimits(a, b, &best);
        if (best.fraction > 1.0f) {
            result = b;
            break;
        }
        const V3 n = best.normal;
        const V3 contact = a + d * best.fraction + n * kSkin;
        const V3 slide = b - n * Dot(b - contact, n) + n * kSkin;
        result = contact;
        // A slide that would run back against this round's motion ends at the contact, which keeps
        // the camera from bouncing in a corner.
        if (Dot(slide - contact, d) < 0.0f) break;
        a = contact;
        b = slide;
        d = slide - contact;
        if (Length(d) == 0.0f) break;
    }
    Store(result + zNew * r, out);
}

// Has to come before PhotoMode_AddBoundaryPlane, which measures planes against the centre and
// radius stored here.
void PhotoMode_ClearBoundaries(const float centre[4], float radius) {
    BoundaryList& list = PhotoMode().boundaries;
    list.count = 0;
    for (int i = 0; i < 4; ++i) list.centre[i] = centre[i];
    list.radius = radius;
}

// The plane must have a unit normal pointing into the allowed space, and d is then the centre's
// distance from it. A plane that does not cut the sphere is left out.
void PhotoMode_AddBoundaryPlane(const float plane[4]) {
    BoundaryList& list = PhotoMode().boundaries;
    const float d = plane[0] * list.centre[0] + plane[1] * list.centre[1] + plane[2] * list.centre[2] +
                    plane[3] * list.centre[3];
    if (list.radius <= std::fabs(d)) return;
    // The list is sized for the four planes an entry adds; more are dropped.
    if (list.count >= kMaxBoundaryPlanes) return;
    BoundaryEntry& e = list.entries[list.count++];
    for (int i = 0; i < 4; ++i) e.plane[i] = plane[i];
    // Depth of the sphere on the allowed side. With radius 10 and d = 4 it is 14, reaching from -4
    // to 10 along the normal, so the box centre below moves by (10 - 4) / 2 = 3.
    e.extent = d + list.radius;
    const V3 pn = Load(plane);
    const V3 normal = Normalize(pn);
    // The tangent is a world axis with its part along the normal removed. Near the x axis that
    // would leave almost nothing to normalise, so z is used instead.
    const V3 tangent =
        std::fabs(pn.x) < 0.9f ? Normalize(V3{1, 0, 0} - pn * pn.x) : Normalize(V3{0, 0, 1} - pn * pn.z);
    const V3 bitangent = Cross(tangent, pn);
    const V3 centre = Load(list.centre) + pn * ((list.radius - d) * 0.5f);
    const V3 rows[4] = {tangent, normal, bitangent, centre};
    for (int i = 0; i < 4; ++i) {
        Store(rows[i], e.box[i]);
        e.box[i][3] = i == 3 ? 1.0f : 0.0f;
    }
}

// Reads follow, tether and cameraMotionMode, so those must be set first. In heights mode the floor
// is where a boom at the highest pitch ends: centre 10, range 20 and boom 4 put it cos(60) x 4 = 2
// below the pivot.
void PhotoMode_ComputeLimits() {
    PhotoModeRecord& p = PhotoMode();
    const GameCamera& g = p.follow;
    const float t = p.tether, c = g.pitchCentre, h = g.pitchRange, b = g.boom;
    p.floorHeight = p.cameraMotionMode != kMotionHeights
                        ? g.pivot[1] - t
                        : g.pivot[1] - std::cos((90.0f - (c + h)) * kRadians) * b;
    p.ceilingHeight = g.pivot[1] + t;
    p.yawLimited = g.yawRange < 180.0f;
    if (p.yawLimited) {
        for (int i = 0; i < 4; ++i) p.yawPivot[i] = g.pivot[i];
        const float angles[3] = {g.yawCentre - g.yawRange, g.yawCentre, g.yawCentre + g.yawRange};
        for (int i = 0; i < 3; ++i) {
            // Brings the angle into -180 to 180, so 190 becomes -170. The stored pair is x and z,
            // the same form as the z row that PhotoMode_UpdateAngles reads yaw from.
            const float wrapped = std::remainder(angles[i], 360.0f);
            p.yawDirs[i][0] = std::sin(wrapped * kRadians);
            p.yawDirs[i][1] = std::cos(wrapped * kRadians);
        }
    }
    // The region query is clipped to the space the camera can reach.
    PhotoMode_ClearBoundaries(g.pivot, t);
    const float floorPlane[4] = {0, 1, 0, -p.floorHeight};
    const float ceilingPlane[4] = {0, -1, 0, p.ceilingHeight};
    PhotoMode_AddBoundaryPlane(floorPlane);
    PhotoMode_AddBoundaryPlane(ceilingPlane);
    if (p.yawLimited) {
        for (int side = 0; side < 2; ++side) {
            const float* dir = p.yawDirs[side == 0 ? 0 : 2];
            V3 n = Cross(V3{0, 1, 0}, V3{dir[0], 0, dir[1]});
            if (Dot(n, V3{p.yawDirs[1][0], 0, p.yawDirs[1][1]}) < 0.0f) n = n * -1.0f;
            // Both side planes pass through the pivot and face the centre direction, as in
            // WedgeLimit.
            const float plane[4] = {n.x, n.y, n.z, -Dot(n, Load(p.yawPivot))};
            PhotoMode_AddBoundaryPlane(plane);
        }
    }
}

} // namespace photo
