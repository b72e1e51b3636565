/*
 * Builds inward-facing planes from a camera, a projection, eight corners or a box, then tests
 * shapes by their signed distance to each plane. The builders agree on planes 0 to 3 being left,
 * right, top and bottom and set count to 6, while the tests loop over count planes in whatever
 * order they stand. The tests are conservative: a shape is rejected only when it lies wholly
 * behind a single plane, so one beyond an edge or corner of the volume may still be kept.
 */
#include "core/math/frustum.h"

#include <cmath>

#include <xmmintrin.h>

namespace {

float Dot3(Vec4 a, Vec4 b) {
    return Vec4_GetX(Vec4_Dot3(a, b));
}

/// A plane of normal n (xyz) through the point p.
Vec4 PlaneThrough(Vec4 n, Vec4 p) {
    // d = -n·p makes n·x + d zero at p and positive on the side n points to.
    return Vec4_SetW(Vec4_MaskXYZ(n), Vec4_Splat(-Dot3(n, p)));
}

Vec4 Plane(Vec4 n, float d) {
    return Vec4_SetW(Vec4_MaskXYZ(n), Vec4_Splat(d));
}

/// The camera-space direction (x, y, z) in world space.
Vec4 World(const Mat44& camera, float x, float y, float z) {
    return Vec4_Add(Vec4_Add(Vec4_Scale(camera.r[0], x), Vec4_Scale(camera.r[1], y)),
                    Vec4_Scale(camera.r[2], z));
}

float Refined(float x) {
    return Vec4_GetX({vec4_detail::RcpRefined(_mm_set1_ps(x))});
}

} // namespace

void Frustum_InitPerspective(Frustum* out, const Mat44& camera, float tanHorizontal, float tanVertical,
                             float nearDistance, float farDistance) {
    const Vec4 p = camera.r[3];
    const Vec4 z = camera.r[2];
    // The camera looks along -z, so the near plane faces -z and the far plane +z; fabs lets the
    // distances come with either sign.
    out->planes[5] = PlaneThrough(Vec4_Neg(z), Vec4_Sub(p, Vec4_Scale(z, std::fabs(nearDistance))));
    out->planes[4] = PlaneThrough(z, Vec4_Sub(p, Vec4_Scale(z, std::fabs(farDistance))));
    // Turns the tangent into sine h and cosine c, so the side normals are unit length when the
    // camera axes are. A tangent of 1 gives h = c = 0.7071, and the left plane's c·x + h·depth >=
    // 0 means x >= -depth.
    const float h = tanHorizontal / std::sqrt(tanHorizontal * tanHorizontal + 1.0f);
    const float c = std::sqrt(1.0f - h * h);
    out->planes[0] = PlaneThrough(World(camera, c, 0.0f, -h), p);
    out->planes[1] = PlaneThrough(World(camera, -c, 0.0f, -h), p);
    const float v = tanVertical / std::sqrt(tanVertical * tanVertical + 1.0f);
    const float cv = std::sqrt(1.0f - v * v);
    out->planes[2] = PlaneThrough(World(camera, 0.0f, -cv, -v), p);
    out->planes[3] = PlaneThrough(World(camera, 0.0f, cv, -v), p);
    out->count = 6;
}

void Frustum_InitFromProjection(Frustum* out, const Mat44& camera, const Mat44& projection) {
    const Vec4 r0 = camera.r[0], r1 = camera.r[1], r2 = camera.r[2], p = camera.r[3];
    const float hx = Refined(Mat44_Get(projection, 0, 0));
    const float hy = Refined(Mat44_Get(projection, 1, 1));
    const float p22 = Mat44_Get(projection, 2, 2), p32 = Mat44_Get(projection, 3, 2);
    // b and a are the distances along -z at which z·P22 + P32 is 0 and 1. P22 = P32 = -0.1 gives b
    // = 1 and a = 11; taking the minimum and maximum makes a reversed depth range work as well.
    // P22 must not be 0.
    const float b = p32 / p22, a = b - 1.0f / p22;
    const float nearest = std::fmin(a, b), farthest = std::fmax(a, b);
    const float x = Dot3(r0, p), y = Dot3(r1, p), zp = Dot3(r2, p);
    out->planes[0] = Plane(r0, -x + hx);
    out->planes[1] = Plane(Vec4_Neg(r0), x + hx);
    out->planes[2] = Plane(Vec4_Neg(r1), y + hy);
    out->planes[3] = Plane(r1, -y + hy);
    out->planes[4] = Plane(r2, -zp + farthest);
    out->planes[5] = Plane(Vec4_Neg(r2), zp - nearest);
    out->count = 6;
}

void Frustum_InitFromCorners(Frustum* out, const Vec4 c[8]) {
    // Each row is a point on the plane and the ends of two edges from it, ordered so that their
    // cross product points inward. This fits corners whose index bit 0 means right, bit 1 up and
    // bit 2 far along -z; a mirrored layout would turn the normals outward.
    static constexpr int kPlanes[6][3] = {{0, 4, 2}, {1, 3, 5}, {2, 6, 3}, {0, 1, 4}, {4, 5, 6}, {0, 2, 1}};
    for (int i = 0; i < 6; ++i) {
        const Vec4 at = c[kPlanes[i][0]];
        Vec4 n = Vec4_Cross3(Vec4_Sub(c[kPlanes[i][1]], at), Vec4_Sub(c[kPlanes[i][2]], at));
        const float lengthSq = Dot3(n, n);
        // Unit normals make n·x + d a true distance, which the sphere test compares with its
        // radius.
        if (lengthSq > 1e-30f) n = Vec4_Scale(n, 1.0f / std::sqrt(lengthSq));
        out->planes[i] = PlaneThrough(n, at);
    }
    out->count = 6;
}

void Frustum_InitFromBox(Frustum* out, Vec4 minimum, Vec4 maximum) {
    // A minimum x of 2 gives (1, 0, 0, -2), so a point at x = 5 lies 3 inside.
    out->planes[0] = Vec4_Set(1, 0, 0, -Vec4_GetX(minimum));
    out->planes[1] = Vec4_Set(-1, 0, 0, Vec4_GetX(maximum));
    out->planes[2] = Vec4_Set(0, -1, 0, Vec4_GetY(maximum));
    out->planes[3] = Vec4_Set(0, 1, 0, -Vec4_GetY(minimum));
    out->planes[4] = Vec4_Set(0, 0, -1, Vec4_GetZ(maximum));
    out->planes[5] = Vec4_Set(0, 0, 1, -Vec4_GetZ(minimum));
    out->count = 6;
}

bool Frustum_IsSphereOutside(const Frustum& f, Vec4 centre, float radius) {
    for (uint32_t i = 0; i < f.count; ++i)
        if (Dot3(f.planes[i], centre) + Vec4_GetW(f.planes[i]) < -radius) return true;
    return false;
}

bool Frustum_MayContainTriangle(const Frustum& f, Vec4 a, Vec4 b, Vec4 c) {
    const Vec4 m = Vec4_Scale(Vec4_Add(Vec4_Add(a, b), c), 0.33333334f);
    // The farthest vertex sets the radius; comparing squares leaves a single square root.
    const float r = std::sqrt(
        std::fmax(std::fmax(Dot3(Vec4_Sub(a, m), Vec4_Sub(a, m)), Dot3(Vec4_Sub(b, m), Vec4_Sub(b, m))),
                  Dot3(Vec4_Sub(c, m), Vec4_Sub(c, m))));
    return !Frustum_IsSphereOutside(f, m, r);
}

bool Frustum_IsBoxOutside(const Frustum& f, Vec4 a, Vec4 b, Vec4 c, Vec4 s) {
    // Columns (a, b, c, s) by component, so that one plane's four dot products come out in one
    // register: (n·a, n·b, n·c, n·s + d).
    __m128 x = a.m, y = b.m, z = c.m, w = Vec4_SetW(s, Vec4_Splat(1.0f)).m;
    // Afterwards x holds the four x components, and so on. The w of a, b and c must be 0, or d
    // would leak into their dot products.
    _MM_TRANSPOSE4_PS(x, y, z, w);
    // Clears the sign of the three axis lanes but keeps that of the centre's distance.
    const __m128 keepW = _mm_castsi128_ps(_mm_setr_epi32(0x7FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, -1));
    // Every plane is tested, without a branch: which plane culls is unpredictable, the sum of
    // six tests is not.
    __m128 behind = _mm_setzero_ps();
    for (uint32_t i = 0; i < f.count; ++i) {
        const __m128 n = f.planes[i].m;
        const __m128 v = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(n, n, _MM_SHUFFLE(0, 0, 0, 0)), x),
                                               _mm_mul_ps(_mm_shuffle_ps(n, n, _MM_SHUFFLE(1, 1, 1, 1)), y)),
                                    _mm_add_ps(_mm_mul_ps(_mm_shuffle_ps(n, n, _MM_SHUFFLE(2, 2, 2, 2)), z),
                                               _mm_mul_ps(_mm_shuffle_ps(n, n, _MM_SHUFFLE(3, 3, 3, 3)), w)));
        // |n·a| + |n·b| + |n·c| + (n·s + d) < 0: the whole box lies behind the plane.
        const __m128 u = _mm_and_ps(v, keepW);
        // Adds the four lanes into lane 0. A cube of half size 1 centred 2 behind an axis-aligned
        // plane gives 1 + 0 + 0 - 2 = -1, so it is outside.
        const __m128 pairs = _mm_add_ps(u, _mm_shuffle_ps(u, u, _MM_SHUFFLE(1, 0, 3, 2)));
        const __m128 sum = _mm_add_ss(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 3, 0, 1)));
        behind = _mm_or_ps(behind, _mm_cmplt_ss(sum, _mm_setzero_ps()));
    }
    // Only lane 0 holds the comparison results; the upper lanes carry leftovers of the sums and
    // must be masked off.
    return (_mm_movemask_ps(behind) & 1) != 0;
}
