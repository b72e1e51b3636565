// Bounds tests of the draw code on its own box form: an oriented box is three axes already
// scaled by their half-extents and a centre, as the part records and node boxes give them.
// Spheres are (centre x, y, z, radius); planes (normal, w) with the inside where n·p + w >= 0.
// Pure functions, any thread; the culling loops' tests are inline so that loops over many
// objects keep the planes or boxes in registers.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

struct alignas(16) renObb {
    Vec4 axis[3]; // scaled by the half-extents
    Vec4 centre;
};

namespace renBoundsDetail {
// Scalar lanes: one dot product at a time is cheaper this way than the shuffles of a vector dot.
inline float Dot3(Vec4 a, Vec4 b) {
    alignas(16) float x[4], y[4];
    _mm_store_ps(x, a.m);
    _mm_store_ps(y, b.m);
    return x[0] * y[0] + x[1] * y[1] + x[2] * y[2];
}
// |n·axis0| + |n·axis1| + |n·axis2|: the box's half-extent along n.
inline float Reach(const renObb& box, Vec4 n) {
    return __builtin_fabsf(Dot3(n, box.axis[0])) + __builtin_fabsf(Dot3(n, box.axis[1])) +
           __builtin_fabsf(Dot3(n, box.axis[2]));
}
// Whether `other` meets, along u, the box that has u as an axis: that box spans centre·u ± |u|²,
// other its centre·u ± its reach along u. `d` is the centres' difference (its sign does not
// matter). The products of u with other's three axes and with d, transposed, give all four dots
// from one x + y + z of rows, each summed as Dot3 sums it (w drops out); most pairs are separated
// by the first axis tried, so this one test is nearly the whole cost.
inline bool Overlaps(Vec4 u, const renObb& other, Vec4 d) {
    __m128 x = _mm_mul_ps(u.m, other.axis[0].m), y = _mm_mul_ps(u.m, other.axis[1].m);
    __m128 z = _mm_mul_ps(u.m, other.axis[2].m), w = _mm_mul_ps(u.m, d.m);
    _MM_TRANSPOSE4_PS(x, y, z, w);
    // |u·axis0|, |u·axis1|, |u·axis2|, |u·d|
    const __m128 dots =
        _mm_and_ps(_mm_add_ps(_mm_add_ps(x, y), z), _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX)));
    const __m128 reach =
        _mm_add_ss(_mm_add_ss(dots, _mm_shuffle_ps(dots, dots, 1)), _mm_movehl_ps(dots, dots));
    const __m128 uu = _mm_mul_ps(u.m, u.m);
    const __m128 squared = _mm_add_ss(_mm_add_ss(uu, _mm_shuffle_ps(uu, uu, 1)), _mm_movehl_ps(uu, uu));
    return _mm_cvtss_f32(_mm_shuffle_ps(dots, dots, 3)) <= _mm_cvtss_f32(_mm_add_ss(squared, reach));
}
// renObbSphereOverlap of four boxes side by side, one box a lane: box j's three axes at axes[j],
// its centre at *centres[j] (a renObb's; a box matrix's rows with kHalfAxes, halved as
// renBoxFromMatrix does). Each lane makes the same products and sums in the same order as the one-box test,
// so bit j is box j's answer; a skipped axis adds zero instead.
template <bool kHalfAxes>
inline uint32_t SphereOverlap4(const Vec4* const axes[4], const Vec4* const centres[4], Vec4 sphere) {
    __m128 axis[3][3], centre[3];
    {
        __m128 x = centres[0]->m, y = centres[1]->m, z = centres[2]->m, w = centres[3]->m;
        _MM_TRANSPOSE4_PS(x, y, z, w);
        centre[0] = x, centre[1] = y, centre[2] = z;
    }
    for (int32_t r = 0; r < 3; ++r) {
        __m128 x = axes[0][r].m, y = axes[1][r].m, z = axes[2][r].m, w = axes[3][r].m;
        _MM_TRANSPOSE4_PS(x, y, z, w);
        if (kHalfAxes) {
            const __m128 half = _mm_set1_ps(0.5f);
            x = _mm_mul_ps(x, half), y = _mm_mul_ps(y, half), z = _mm_mul_ps(z, half);
        }
        axis[r][0] = x, axis[r][1] = y, axis[r][2] = z;
    }
    const __m128 s[3] = {_mm_shuffle_ps(sphere.m, sphere.m, 0x00), _mm_shuffle_ps(sphere.m, sphere.m, 0x55),
                         _mm_shuffle_ps(sphere.m, sphere.m, 0xAA)};
    const __m128 d[3] = {_mm_sub_ps(s[0], centre[0]), _mm_sub_ps(s[1], centre[1]),
                         _mm_sub_ps(s[2], centre[2])};
    __m128 out[3] = {centre[0], centre[1], centre[2]};
    for (int32_t a = 0; a < 3; ++a) {
        const __m128* u = axis[a];
        const __m128 squared =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(u[0], u[0]), _mm_mul_ps(u[1], u[1])), _mm_mul_ps(u[2], u[2]));
        const __m128 along =
            _mm_add_ps(_mm_add_ps(_mm_mul_ps(d[0], u[0]), _mm_mul_ps(d[1], u[1])), _mm_mul_ps(d[2], u[2]));
        const __m128 t =
            _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), _mm_div_ps(along, squared)));
        const __m128 kept = _mm_cmpgt_ps(squared, _mm_setzero_ps());
        for (int32_t c = 0; c < 3; ++c) out[c] = _mm_add_ps(out[c], _mm_and_ps(kept, _mm_mul_ps(t, u[c])));
    }
    const __m128 e[3] = {_mm_sub_ps(out[0], s[0]), _mm_sub_ps(out[1], s[1]), _mm_sub_ps(out[2], s[2])};
    const __m128 distance =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(e[0], e[0]), _mm_mul_ps(e[1], e[1])), _mm_mul_ps(e[2], e[2]));
    const __m128 r = _mm_shuffle_ps(sphere.m, sphere.m, 0xFF);
    return uint32_t(_mm_movemask_ps(_mm_cmpge_ps(_mm_mul_ps(r, r), distance)));
}
} // namespace renBoundsDetail

bool renSpheresOverlap(Vec4 a, Vec4 b);
/// The box point nearest p.
Vec4 renObbClosestPoint(const renObb& box, Vec4 p);
/// The same with unit axes; axes shorter than 0.001 are skipped.
Vec4 renObbClosestPointNormalised(const renObb& box, Vec4 p);
bool renObbSphereOverlap(const renObb& box, Vec4 sphere);
/// renObbSphereOverlap of four boxes at once: bit j is box j's answer.
inline uint32_t renObbSphereOverlap4(const renObb* const boxes[4], Vec4 sphere) {
    const Vec4* const axes[4] = {boxes[0]->axis, boxes[1]->axis, boxes[2]->axis, boxes[3]->axis};
    const Vec4* const centres[4] = {&boxes[0]->centre, &boxes[1]->centre, &boxes[2]->centre,
                                    &boxes[3]->centre};
    return renBoundsDetail::SphereOverlap4<false>(axes, centres, sphere);
}
/// False when the sphere lies wholly outside one plane; no planes: true.
inline bool renSphereInPlanes(Vec4 sphere, const Vec4* planes, int32_t count) {
    alignas(16) float s[4];
    _mm_store_ps(s, sphere.m);
    for (int32_t i = 0; i < count; ++i) {
        alignas(16) float p[4];
        _mm_store_ps(p, planes[i].m);
        if (p[0] * s[0] + p[1] * s[1] + p[2] * s[2] + p[3] < -s[3]) return false;
    }
    return true;
}
inline bool renObbInPlanes(const renObb& box, const Vec4* planes, int32_t count) {
    for (int32_t i = 0; i < count; ++i)
        if (renBoundsDetail::Dot3(planes[i], box.centre) + Vec4_GetW(planes[i]) <
            -renBoundsDetail::Reach(box, planes[i]))
            return false;
    return true;
}
/// How far the box lies in front of `point` along `normal` (negative: it reaches behind).
float renObbPlaneDistance(const renObb& box, Vec4 point, Vec4 normal);
/// Separating-axis test on the six face axes.
inline bool renObbOverlap(const renObb& a, const renObb& b) {
    // One difference for all six axes: negating it negates each offset exactly.
    const Vec4 d = Vec4_Sub(b.centre, a.centre);
    using renBoundsDetail::Overlaps;
    return Overlaps(a.axis[0], b, d) && Overlaps(b.axis[0], a, d) && Overlaps(a.axis[1], b, d) &&
           Overlaps(b.axis[1], a, d) && Overlaps(a.axis[2], b, d) && Overlaps(b.axis[2], a, d);
}

/// Corner i of a box: the centre plus or minus each axis, + where bit k of i is set.
Vec4 renObbCorner(const renObb& box, uint32_t corner);
/// The outline of a box seen from an eye region: `count` (0, 4 or 6) corner indices in one
/// winding. The region code has bit 2k set when the eye lies beyond the box's -axis k face and
/// bit 2k + 1 beyond its +axis k face; codes with both bits of a pair cannot occur (count 0), and
/// code 0 is inside the box.
struct renObbSilhouetteRow {
    uint8_t count;
    uint8_t corners[6];
};
const renObbSilhouetteRow& renObbSilhouette(uint32_t code);
/// The eye's region code against the box.
uint32_t renObbRegionCode(const renObb& box, Vec4 eye);
/// Sutherland-Hodgman: the part of the polygon where n·p + w >= 0, into `out` (room for
/// count + 1 points); the points written.
int32_t renClipPolygonPlane(Vec4 plane, const Vec4* polygon, int32_t count, Vec4* out);
/// Against up to six planes in turn, through two scratch buffers (room for count + planes points
/// each); the points left, in `*result` (one of the buffers, or the polygon itself for no planes).
int32_t renClipPolygonFrustum(const Vec4* planes, int32_t planeCount, const Vec4* polygon, int32_t count,
                              Vec4* scratchA, Vec4* scratchB, const Vec4** result);
/// The screen area of the box's outline in clip space (the whole screen is 4): the outline
/// clipped against the camera's near plane (world space), taken to clip space by
/// `viewProjection` (row vectors) and divided by w; half the shoelace sum's magnitude, at most 4.
/// An eye inside the box, or fewer than three corners left, gives 4.
float renObbProjectedArea(const renObb& box, Vec4 eye, Vec4 nearPlane, const Mat44& viewProjection);
