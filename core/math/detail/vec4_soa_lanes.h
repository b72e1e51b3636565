// The bodies of Vec4_Acos and Vec4_SinCos as inline kernels over K independent four-lane values,
// each step taken for all K before the next, so that the long chains of dependent steps of
// several values interleave (K = 1 is the exported functions, which are these kernels picked
// per processor). Every value gets exactly the operations of the one-value form.
#pragma once

#include "core/math/vec4.h"

namespace vec4_detail {

constexpr float kSoaPi = 3.14159265358979f;

inline __m128 SoaSplat(float f) {
    return _mm_set1_ps(f);
}
inline __m128 SoaMadd(__m128 a, __m128 b, __m128 c) {
    return _mm_add_ps(_mm_mul_ps(a, b), c);
}

/// p(|x|)·sqrt(1 − |x|) with a degree-7 polynomial, π − that for x < 0.
template <int K> inline void AcosPacks(const __m128* v, __m128* out) {
    static constexpr float kTerms[7] = {0.0066700901f, -0.0170881256f, 0.0308918810f, -0.0501743046f,
                                        0.0889789874f, -0.2145988016f, 1.5707963050f};
    __m128 a[K], p[K];
    for (int k = 0; k < K; ++k) {
        a[k] = _mm_and_ps(v[k], AbsMask());
        p[k] = SoaSplat(-0.0012624911f);
    }
    for (const float term : kTerms)
        for (int k = 0; k < K; ++k) p[k] = SoaMadd(p[k], a[k], SoaSplat(term));
    for (int k = 0; k < K; ++k) {
        const __m128 r =
            _mm_mul_ps(p[k], _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(SoaSplat(1.0f), a[k]), _mm_setzero_ps())));
        const __m128 negative = _mm_cmplt_ps(v[k], _mm_setzero_ps());
        out[k] = Select(negative, _mm_sub_ps(SoaSplat(kSoaPi), r), r);
    }
}

/// Sine and cosine after reduction by the nearest multiple of π/2 (halves away from zero).
template <int K> inline void SinCosPacks(const __m128* x, __m128* outSin, __m128* outCos) {
    __m128 n[K], r[K], z[K], s[K], c[K];
    for (int k = 0; k < K; ++k) {
        const __m128 y = _mm_mul_ps(x[k], SoaSplat(0.636619772367581f));
        // Nearest integer, halves away from zero; lanes already integral (|y| ≥ 2^23) stay.
        const __m128 half = _mm_or_ps(SoaSplat(0.5f), _mm_and_ps(y, SignMask()));
        const __m128i ni = _mm_cvttps_epi32(_mm_add_ps(y, half));
        const __m128 exact = _mm_cmpge_ps(_mm_and_ps(y, AbsMask()), SoaSplat(8388608.0f));
        n[k] = Select(exact, y, _mm_cvtepi32_ps(ni));
    }
    for (int k = 0; k < K; ++k) {
        r[k] = _mm_sub_ps(_mm_sub_ps(x[k], _mm_mul_ps(n[k], SoaSplat(1.5707963f))),
                          _mm_mul_ps(n[k], SoaSplat(7.5497894e-8f)));
        z[k] = _mm_mul_ps(r[k], r[k]);
        s[k] = SoaSplat(-1.9515295891e-4f);
        c[k] = SoaSplat(2.443315711809948e-5f);
    }
    for (int k = 0; k < K; ++k) {
        s[k] = SoaMadd(s[k], z[k], SoaSplat(8.3321608736e-3f));
        c[k] = SoaMadd(c[k], z[k], SoaSplat(-1.388731625493765e-3f));
    }
    for (int k = 0; k < K; ++k) {
        s[k] = SoaMadd(s[k], z[k], SoaSplat(-1.6666654611e-1f));
        c[k] = SoaMadd(c[k], z[k], SoaSplat(4.166664568298827e-2f));
    }
    for (int k = 0; k < K; ++k) {
        s[k] = SoaMadd(_mm_mul_ps(s[k], z[k]), r[k], r[k]);
        c[k] = _mm_add_ps(_mm_sub_ps(SoaSplat(1.0f), _mm_mul_ps(SoaSplat(0.5f), z[k])),
                          _mm_mul_ps(_mm_mul_ps(c[k], z[k]), z[k]));
    }
    for (int k = 0; k < K; ++k) {
        const __m128i q = _mm_and_si128(_mm_cvttps_epi32(n[k]), _mm_set1_epi32(3));
        const __m128 swap =
            _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
        // sin: q 0 → s, 1 → c, 2 → −s, 3 → −c. cos: q 0 → c, 1 → −s, 2 → −c, 3 → s.
        const __m128 sinNeg = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(q, _mm_set1_epi32(2)), 30));
        const __m128 cosNeg = _mm_castsi128_ps(
            _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(q, _mm_set1_epi32(1)), _mm_set1_epi32(2)), 30));
        outSin[k] = _mm_xor_ps(Select(swap, c[k], s[k]), sinNeg);
        outCos[k] = _mm_xor_ps(Select(swap, s[k], c[k]), cosNeg);
    }
}

} // namespace vec4_detail
