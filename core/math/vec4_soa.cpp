/*
 * Computes inverse trigonometric functions, sine and cosine, matrix-to-quaternion conversion and
 * transform products on four lanes at once. Arc cosine and sine-cosine pass their one vector to
 * shared pack templates; the rest is worked out here. Because lanes can need different cases, arc
 * sine, arc tangent and the quaternion conversion compute every candidate and let compare masks
 * choose per lane. No state is kept between calls.
 */
#include "core/math/vec4_soa.h"

#include "core/math/detail/cpu_variants.h"
#include "core/math/detail/vec4_soa_lanes.h"

using namespace vec4_detail;

namespace {

constexpr float kPi = kSoaPi;
constexpr float kHalfPi = 1.57079632679490f;

inline __m128 Splat(float f) {
    return _mm_set1_ps(f);
}
inline __m128 Madd(__m128 a, __m128 b, __m128 c) {
    return _mm_add_ps(_mm_mul_ps(a, b), c);
}

/// Reciprocal square root estimate refined by two Newton steps.
inline __m128 Rsqrt2(__m128 s) {
    // Each step is r = 0.5·r·(3 − s·r²): for s = 4 an estimate of 0.49 becomes about 0.4997, then
    // 0.4999997. s must be above 0, since a zero gives an infinite estimate and 0 times infinity
    // is NaN.
    __m128 r = _mm_rsqrt_ps(s);
    r = _mm_mul_ps(_mm_mul_ps(Splat(0.5f), r), _mm_sub_ps(Splat(3.0f), _mm_mul_ps(_mm_mul_ps(s, r), r)));
    return _mm_mul_ps(_mm_mul_ps(Splat(0.5f), r), _mm_sub_ps(Splat(3.0f), _mm_mul_ps(_mm_mul_ps(s, r), r)));
}
/// asin on [0, 0.5] (odd polynomial in x, argument x ≥ 0).
inline __m128 AsinSmall(__m128 x) {
    const __m128 z = _mm_mul_ps(x, x);
    __m128 p = Splat(4.2163199048e-2f);
    p = Madd(p, z, Splat(2.4181311049e-2f));
    p = Madd(p, z, Splat(4.5470025998e-2f));
    p = Madd(p, z, Splat(7.4953002686e-2f));
    p = Madd(p, z, Splat(1.6666752422e-1f));
    return Madd(_mm_mul_ps(p, z), x, x);
}

} // namespace

WYRM_MATH_CPU_VARIANTS
Vec4 Vec4_Acos(Vec4 v) {
    Vec4 r;
    AcosPacks<1>(&v.m, &r.m);
    return r;
}

WYRM_MATH_CPU_VARIANTS
Vec4 Vec4_Asin(Vec4 v) {
    const __m128 sign = _mm_and_ps(v.m, SignMask());
    const __m128 a = _mm_and_ps(v.m, AbsMask());
    const __m128 small = AsinSmall(a);
    // The clamp to 0 keeps the root real when |x| is slightly above 1: for 1.0001, s is 0 and the
    // result is π/2 with the sign of x.
    const __m128 s =
        _mm_sqrt_ps(_mm_mul_ps(_mm_max_ps(_mm_sub_ps(Splat(1.0f), a), _mm_setzero_ps()), Splat(0.5f)));
    // asin(a) = π/2 − 2·asin(sqrt((1 − a)/2)) brings a in (0.5, 1] back into the polynomial's
    // range: a = 0.5 gives s = 0.5, a = 1 gives s = 0.
    const __m128 large = _mm_sub_ps(Splat(kHalfPi), _mm_add_ps(AsinSmall(s), AsinSmall(s)));
    const __m128 r = Select(_mm_cmple_ps(a, Splat(0.5f)), small, large);
    // NaN lanes fail the compare and take the large branch, which carries the NaN through.
    return {_mm_or_ps(r, sign)};
}

WYRM_MATH_CPU_VARIANTS
Vec4 Vec4_Atan2(Vec4 yv, Vec4 xv) {
    const __m128 y = yv.m, x = xv.m;
    const __m128 ay = _mm_and_ps(y, AbsMask());
    const __m128 ax = _mm_and_ps(x, AbsMask());
    // atan(lo / hi) on [0, 1], then unfolded into the octant and quadrant.
    const __m128 swap = _mm_cmpgt_ps(ay, ax);
    const __m128 hi = _mm_max_ps(ay, ax);
    const __m128 lo = _mm_min_ps(ay, ax);
    const __m128 zeroHi = _mm_cmpeq_ps(hi, _mm_setzero_ps());
    // Where both inputs are zero the divisor becomes 1, so t is 0 instead of the NaN of 0/0.
    __m128 t = _mm_div_ps(lo, Select(zeroHi, Splat(1.0f), hi));
    // Reduce t > tan(π/8) by atan(t) = π/4 + atan((t − 1)/(t + 1)).
    const __m128 big = _mm_cmpgt_ps(t, Splat(0.4142135623730950f));
    // Reduced lanes land in about (−0.4142, 0], so the polynomial sees |t| up to about 0.4142
    // either way. For y = 1, x = −1: t goes from 1 to 0, r becomes π/4, and the quadrant step
    // makes it 3π/4.
    t = Select(big, _mm_div_ps(_mm_sub_ps(t, Splat(1.0f)), _mm_add_ps(t, Splat(1.0f))), t);
    const __m128 z = _mm_mul_ps(t, t);
    __m128 p = Splat(8.05374449538e-2f);
    p = Madd(p, z, Splat(-1.38776856032e-1f));
    p = Madd(p, z, Splat(1.99777106478e-1f));
    p = Madd(p, z, Splat(-3.33329491539e-1f));
    __m128 r = Madd(_mm_mul_ps(p, z), t, t);
    r = _mm_add_ps(r, _mm_and_ps(big, Splat(0.25f * kPi)));
    // Where |y| > |x| the ratio was inverted; atan(1/t) = π/2 − atan(t) undoes that.
    r = Select(swap, _mm_sub_ps(Splat(kHalfPi), r), r);
    // The shift spreads the sign bit over the lane, so −0 counts as negative, which a compare with
    // 0 would miss: y = +0, x = −0 gives π.
    const __m128 xSignBit = _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(x), 31));
    r = Select(xSignBit, _mm_sub_ps(Splat(kPi), r), r);
    r = _mm_or_ps(r, _mm_and_ps(y, SignMask()));
    // NaN in either input: the sum propagates it.
    const __m128 nan = _mm_cmpunord_ps(x, y);
    return {Select(nan, _mm_add_ps(x, y), r)};
}

WYRM_MATH_CPU_VARIANTS
void Vec4_SinCos(Vec4 v, Vec4* outSin, Vec4* outCos) {
    SinCosPacks<1>(&v.m, &outSin->m, &outCos->m);
}

WYRM_MATH_CPU_VARIANTS
void SoaMat33_ToQuat(SoaQuat* out, const SoaMat33& mat) {
    const __m128 m00 = mat.m[0][0].m, m01 = mat.m[0][1].m, m02 = mat.m[0][2].m;
    const __m128 m10 = mat.m[1][0].m, m11 = mat.m[1][1].m, m12 = mat.m[1][2].m;
    const __m128 m20 = mat.m[2][0].m, m21 = mat.m[2][1].m, m22 = mat.m[2][2].m;
    const __m128 one = Splat(1.0f);
    // For a rotation matrix these four are 4w², 4x², 4y² and 4z². They sum to 4, so the largest is
    // at least 1 and Rsqrt2 is never given a zero.
    const __m128 bw = _mm_add_ps(_mm_add_ps(one, m00), _mm_add_ps(m11, m22));
    const __m128 bx = _mm_sub_ps(_mm_add_ps(one, m00), _mm_add_ps(m11, m22));
    const __m128 by = _mm_sub_ps(_mm_add_ps(one, m11), _mm_add_ps(m00, m22));
    const __m128 bz = _mm_sub_ps(_mm_add_ps(one, m22), _mm_add_ps(m00, m11));
    // The largest of the four forms gives the best conditioned square root.
    const __m128 pickW = _mm_cmpge_ps(bw, _mm_max_ps(bx, _mm_max_ps(by, bz)));
    // Each mask excludes the ones before it, so exactly one is set per lane; ties go to w, then x,
    // then y.
    const __m128 pickX = _mm_andnot_ps(pickW, _mm_cmpge_ps(bx, _mm_max_ps(by, bz)));
    const __m128 pickY = _mm_andnot_ps(_mm_or_ps(pickW, pickX), _mm_cmpge_ps(by, bz));
    const __m128 pickZ =
        _mm_andnot_ps(_mm_or_ps(pickW, _mm_or_ps(pickX, pickY)), _mm_castsi128_ps(_mm_set1_epi32(-1)));
    const __m128 big = _mm_or_ps(_mm_or_ps(_mm_and_ps(pickW, bw), _mm_and_ps(pickX, bx)),
                                 _mm_or_ps(_mm_and_ps(pickY, by), _mm_and_ps(pickZ, bz)));
    // With big = 4c² for the picked component c, h is 1/(4|c|). The differences and sums below are
    // 4 times a product of two components, so h leaves the other one. Identity: big = 4, h = 0.25,
    // w = 1.
    const __m128 h = _mm_mul_ps(Splat(0.5f), Rsqrt2(big));
    const __m128 main = _mm_mul_ps(big, h); // 0.5·sqrt(big)
    const __m128 dx = _mm_mul_ps(_mm_sub_ps(m21, m12), h);
    const __m128 dy = _mm_mul_ps(_mm_sub_ps(m02, m20), h);
    const __m128 dz = _mm_mul_ps(_mm_sub_ps(m10, m01), h);
    const __m128 sxy = _mm_mul_ps(_mm_add_ps(m01, m10), h);
    const __m128 sxz = _mm_mul_ps(_mm_add_ps(m02, m20), h);
    const __m128 syz = _mm_mul_ps(_mm_add_ps(m12, m21), h);
    out->w.m = Select(pickW, main, Select(pickX, dx, Select(pickY, dy, dz)));
    out->x.m = Select(pickW, dx, Select(pickX, main, Select(pickY, sxy, sxz)));
    out->y.m = Select(pickW, dy, Select(pickX, sxy, Select(pickY, main, syz)));
    out->z.m = Select(pickW, dz, Select(pickX, sxz, Select(pickY, syz, main)));
}

void SoaTransform_Mul(const SoaTransform& left, SoaTransform* out, const SoaTransform& right) {
    // Each element needs several input elements, so writing straight to an aliased out would spoil
    // values still to be read.
    SoaTransform result;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            __m128 sum = _mm_mul_ps(left.r[i][0].m, right.r[0][j].m);
            sum = Madd(left.r[i][1].m, right.r[1][j].m, sum);
            result.r[i][j].m = Madd(left.r[i][2].m, right.r[2][j].m, sum);
        }
        // The right transform applies first: left's 3×3 part acts on right's translation before
        // left's own is added.
        __m128 t = _mm_add_ps(_mm_mul_ps(left.r[i][0].m, right.t[0].m), left.t[i].m);
        t = Madd(left.r[i][1].m, right.t[1].m, t);
        result.t[i].m = Madd(left.r[i][2].m, right.t[2].m, t);
    }
    *out = result;
}
