/*
 * Answers overlap, nearest-point, distance and screen-size questions about spheres and oriented
 * boxes, with a constant table as its only state. Box axes carry their half-extents as length, so
 * most tests compare against an axis's squared length instead of normalising it. The longest path
 * is the projected area: the eye's position becomes a six-bit region code, the code picks a row of
 * outline corners, and those corners are clipped at the near plane, projected and summed. The w
 * lanes of box points are leftovers of lane-wise sums, so the maths here ignores or replaces them.
 */
#include "render/ren/culling/ren_bounds.h"

#include <algorithm>
#include <cmath>

#include <xmmintrin.h>

using renBoundsDetail::Dot3;
using renBoundsDetail::Reach;

// Comparing squares avoids a root, and touching counts as overlap: radii 1 and 2 with centres 3
// apart give 9 >= 9. The subtraction leaves the radii's difference in d's w lane, which Dot3 does
// not read.
bool renSpheresOverlap(Vec4 a, Vec4 b) {
    const float r = Vec4_GetW(a) + Vec4_GetW(b);
    const Vec4 d = Vec4_Sub(a, b);
    return r * r >= Dot3(d, d);
}

// Dividing d·axis by the squared axis length measures the offset in half-extents, hence the clamp
// to ±1. With axis (2, 0, 0) and d.x = 3 that is 6 / 4 = 1.5, clamped to 1, so the point lands on
// the face, 2 from the centre.
Vec4 renObbClosestPoint(const renObb& box, Vec4 p) {
    const Vec4 d = Vec4_Sub(p, box.centre);
    // The three axes' squares and projections side by side, so one division serves all three;
    // each lane is the same sum Dot3 makes. The fourth lane is a unit axis, never used.
    __m128 x = box.axis[0].m, y = box.axis[1].m, z = box.axis[2].m, w = _mm_set_ss(1.0f);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    const __m128 dx = _mm_shuffle_ps(d.m, d.m, 0x00), dy = _mm_shuffle_ps(d.m, d.m, 0x55),
                 dz = _mm_shuffle_ps(d.m, d.m, 0xAA);
    const __m128 squared = _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)), _mm_mul_ps(z, z));
    const __m128 along = _mm_add_ps(_mm_add_ps(_mm_mul_ps(dx, x), _mm_mul_ps(dy, y)), _mm_mul_ps(dz, z));
    // min(1, max(-1, t)) in this operand order keeps a NaN t, as the comparisons did.
    const __m128 t =
        _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), _mm_div_ps(along, squared)));
    alignas(16) float s[4], ts[4];
    _mm_store_ps(s, squared);
    _mm_store_ps(ts, t);
    Vec4 out = box.centre;
    for (int32_t i = 0; i < 3; ++i) {
        // A zero axis gave 0 / 0 in its lane; skipping it keeps that NaN out of the sum. Written
        // as a negation, the test skips a NaN length too.
        if (!(s[i] > 0.0f)) continue;
        out = Vec4_Add(out, Vec4_Mul(Vec4_Splat(ts[i]), box.axis[i]));
    }
    return Vec4_SetW(out, Vec4_Splat(1.0f));
}

Vec4 renObbClosestPointNormalised(const renObb& box, Vec4 p) {
    const Vec4 d = Vec4_Sub(p, box.centre);
    Vec4 out = box.centre;
    for (const Vec4& axis : box.axis) {
        const float length = std::sqrt(Dot3(axis, axis));
        if (!(length >= 0.001f)) continue; // a flat box has no extent there
        const Vec4 unit = Vec4_Mul(axis, Vec4_Splat(1.0f / length));
        float t = Dot3(d, unit);
        // The axis has unit length here, so t is a distance and its limit is the half-extent
        // itself, not 1.
        t = t < -length ? -length : t > length ? length : t;
        out = Vec4_Add(out, Vec4_Mul(Vec4_Splat(t), unit));
    }
    return Vec4_SetW(out, Vec4_Splat(1.0f));
}

// A centre inside the box is its own nearest point, so the distance is zero and the test passes up
// to rounding.
bool renObbSphereOverlap(const renObb& box, Vec4 sphere) {
    const Vec4 d = Vec4_Sub(renObbClosestPoint(box, sphere), sphere);
    const float r = Vec4_GetW(sphere);
    return r * r >= Dot3(d, d);
}

// A true distance only for a normal of unit length. A centre 5 ahead of the point with a reach of
// 2 gives 3.
float renObbPlaneDistance(const renObb& box, Vec4 point, Vec4 normal) {
    return Dot3(normal, Vec4_Sub(box.centre, point)) - Reach(box, normal);
}

// The silhouette table, made at compile time from the box's faces: for each region the faces
// the eye sees, the edges that only one of them owns, chained into a loop that runs
// counter-clockwise as the eye sees it (for a right-handed box).
namespace {

// One row for each six-bit code, wrapped in a struct because a constexpr function cannot return a
// bare array.
struct SilhouetteTable {
    renObbSilhouetteRow rows[64];
};

constexpr bool Visible(uint32_t code, uint32_t axis, bool positive) {
    return ((code >> (2 * axis + (positive ? 1 : 0))) & 1) != 0;
}
constexpr float CornerCoord(uint32_t corner, uint32_t axis) {
    return ((corner >> axis) & 1) != 0 ? 1.0f : -1.0f;
}
// Whether the edge between corners a and b (differing in one bit) borders exactly one visible face.
constexpr bool Boundary(uint32_t code, uint32_t a, uint32_t b) {
    // The axis the edge runs along owns neither bordering face. Each of the other two owns one, on
    // the side given by that axis's bit, which a and b share. An edge between two visible faces
    // counts 2 and drops out of the outline.
    const uint32_t differ = a ^ b;
    int faces = 0;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        if (((differ >> axis) & 1) != 0) continue;
        if (Visible(code, axis, ((a >> axis) & 1) != 0)) ++faces;
    }
    return faces == 1;
}

constexpr SilhouetteTable MakeTable() {
    SilhouetteTable t{};
    for (uint32_t code = 1; code < 64; ++code) {
        bool valid = true;
        for (uint32_t axis = 0; axis < 3; ++axis)
            if (Visible(code, axis, false) && Visible(code, axis, true)) valid = false;
        if (!valid) continue;
        // Boundary edges as neighbour lists.
        uint32_t next[8][2] = {};
        uint32_t degree[8] = {};
        for (uint32_t a = 0; a < 8; ++a)
            for (uint32_t axis = 0; axis < 3; ++axis) {
                const uint32_t b = a ^ (1u << axis);
                // Each edge is met from both its ends, so both corners get the other as neighbour.
                // The degree test keeps writes inside the two entries.
                if (Boundary(code, a, b) && degree[a] < 2) next[a][degree[a]++] = b;
            }
        uint32_t start = 8;
        for (uint32_t a = 0; a < 8 && start == 8; ++a)
            if (degree[a] == 2) start = a;
        if (start == 8) continue;
        uint8_t loop[6] = {};
        uint32_t n = 0, previous = 8, current = start;
        while (n < 6) {
            loop[n++] = static_cast<uint8_t>(current);
            // Walks on to the neighbour it did not come from. The first step has previous = 8,
            // which no corner equals, so it takes entry 0.
            const uint32_t step = next[current][0] != previous ? next[current][0] : next[current][1];
            previous = current;
            current = step;
            if (current == start) break;
        }
        // Orientation by Newell's normal against the direction to a point of the region.
        float eye[3] = {};
        for (uint32_t axis = 0; axis < 3; ++axis)
            eye[axis] = Visible(code, axis, false) ? -3.0f : Visible(code, axis, true) ? 3.0f : 0.0f;
        float normal[3] = {};
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t p = loop[i], q = loop[(i + 1) % n];
            for (uint32_t axis = 0; axis < 3; ++axis) {
                const uint32_t u = (axis + 1) % 3, v = (axis + 2) % 3;
                normal[axis] +=
                    (CornerCoord(p, u) - CornerCoord(q, u)) * (CornerCoord(p, v) + CornerCoord(q, v));
            }
        }
        float facing = 0.0f;
        for (uint32_t axis = 0; axis < 3; ++axis) facing += normal[axis] * eye[axis];
        t.rows[code].count = static_cast<uint8_t>(n);
        // The reversal keeps corner 0 of the loop first. For code 1 the walk gives 0, 2, 6, 4 with
        // a normal of +8 along x; the eye at -3 makes facing -24, so the row is stored as 0, 4, 6,
        // 2.
        for (uint32_t i = 0; i < n; ++i)
            t.rows[code].corners[i] = facing > 0.0f ? loop[i] : loop[(n - i) % n];
    }
    return t;
}
constexpr SilhouetteTable kSilhouettes = MakeTable();
static_assert(kSilhouettes.rows[0].count == 0 && kSilhouettes.rows[1].count == 4 &&
              kSilhouettes.rows[3].count == 0);
static_assert(kSilhouettes.rows[1 | 4].count == 6 && kSilhouettes.rows[1 | 4 | 16].count == 6);

// Takes p's w as 1 whatever the lane holds, which lets corners straight from renObbCorner be
// passed in.
float Dot4(Vec4 plane, Vec4 p) {
    return Vec4_GetX(plane) * Vec4_GetX(p) + Vec4_GetY(plane) * Vec4_GetY(p) +
           Vec4_GetZ(plane) * Vec4_GetZ(p) + Vec4_GetW(plane);
}

} // namespace

Vec4 renObbCorner(const renObb& box, uint32_t corner) {
    Vec4 p = box.centre;
    for (uint32_t axis = 0; axis < 3; ++axis)
        p = ((corner >> axis) & 1) != 0 ? Vec4_Add(p, box.axis[axis]) : Vec4_Sub(p, box.axis[axis]);
    return p;
}

const renObbSilhouetteRow& renObbSilhouette(uint32_t code) {
    return kSilhouettes.rows[code & 63];
}

uint32_t renObbRegionCode(const renObb& box, Vec4 eye) {
    const Vec4 d = Vec4_Sub(eye, box.centre);
    uint32_t code = 0;
    for (uint32_t axis = 0; axis < 3; ++axis) {
        const float length2 = renBoundsDetail::Dot3(box.axis[axis], box.axis[axis]);
        const float t = renBoundsDetail::Dot3(d, box.axis[axis]);
        // A flat axis has no faces to stand beyond.
        if (!(length2 > 0.0f)) continue;
        // Both sides are scaled by the axis length, so no root is needed. With axis (2, 0, 0) and
        // the eye 3 along x from the centre, t = 6 exceeds 4 and sets bit 1. An eye exactly on a
        // face sets neither bit.
        if (t < -length2) code |= 1u << (2 * axis);
        if (t > length2) code |= 2u << (2 * axis);
    }
    return code;
}

int32_t renClipPolygonPlane(Vec4 plane, const Vec4* polygon, int32_t count, Vec4* out) {
    int32_t written = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Points are read after others have been written, so out must not overlap the polygon. An
        // empty polygon never reaches the modulo.
        const Vec4 a = polygon[i], b = polygon[(i + 1) % count];
        const float da = Dot4(plane, a), db = Dot4(plane, b);
        if (da >= 0.0f) out[written++] = a;
        if ((da >= 0.0f) != (db >= 0.0f)) {
            // The signs differ here, so the divisor cannot be zero: da = 3 and db = -1 put the cut
            // 3/4 of the way from a to b.
            const float t = da / (da - db);
            out[written++] = Vec4_Add(a, Vec4_Mul(Vec4_Sub(b, a), Vec4_Splat(t)));
        }
    }
    return written;
}

int32_t renClipPolygonFrustum(const Vec4* planes, int32_t planeCount, const Vec4* polygon, int32_t count,
                              Vec4* scratchA, Vec4* scratchB, const Vec4** result) {
    const Vec4* in = polygon;
    Vec4* buffers[2] = {scratchA, scratchB};
    for (int32_t i = 0; i < planeCount && i < 6 && count > 0; ++i) {
        // Alternating buffers keep each plane's input apart from its output. The result may
        // therefore lie in either one and lasts only until that buffer is reused.
        Vec4* out = buffers[i & 1];
        count = renClipPolygonPlane(planes[i], in, count, out);
        in = out;
    }
    *result = in;
    return count;
}

float renObbProjectedArea(const renObb& box, Vec4 eye, Vec4 nearPlane, const Mat44& viewProjection) {
    const uint32_t code = renObbRegionCode(box, eye);
    const renObbSilhouetteRow& row = renObbSilhouette(code);
    if (code == 0 || row.count < 3) return 4.0f;
    Vec4 outline[6];
    for (uint32_t i = 0; i < row.count; ++i) outline[i] = renObbCorner(box, row.corners[i]);
    Vec4 clipped[8];
    const int32_t n = renClipPolygonPlane(nearPlane, outline, row.count, clipped);
    if (n < 3) return 4.0f;
    float x[8], y[8];
    for (int32_t i = 0; i < n; ++i) {
        // The clipped points' w is built from the box's own lanes, so each point is rebuilt with w
        // = 1 before the transform.
        const Vec4 p = Mat44_Transform(
            Vec4_Set(Vec4_GetX(clipped[i]), Vec4_GetY(clipped[i]), Vec4_GetZ(clipped[i]), 1.0f),
            viewProjection);
        const float w = Vec4_GetW(p);
        // On the near plane w may reach 0: such a corner covers the screen.
        if (!(w > 0.0f)) return 4.0f;
        x[i] = Vec4_GetX(p) / w;
        y[i] = Vec4_GetY(p) / w;
    }
    float twice = 0.0f;
    for (int32_t i = 0; i < n; ++i) twice += x[i] * y[(i + 1) % n] - x[(i + 1) % n] * y[i];
    const float area = std::fabs(twice) * 0.5f;
    return std::isfinite(area) ? std::min(area, 4.0f) : 4.0f;
}
