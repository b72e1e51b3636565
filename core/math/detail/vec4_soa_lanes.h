// The bodies of Vec4_Acos and Vec4_SinCos as inline lane kernels, for callers that keep several
// of them in flight at once (the exported functions are these kernels, picked per processor).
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

inline __m128 AcosLanes(__m128 v) {
    const __m128 a = _mm_and_ps(v, AbsMask());
    __m128 p = SoaSplat(-0.0012624911f);
    p = SoaMadd(p, a, SoaSplat(0.0066700901f));
    p = SoaMadd(p, a, SoaSplat(-0.0170881256f));
    p = SoaMadd(p, a, SoaSplat(0.0308918810f));
    p = SoaMadd(p, a, SoaSplat(-0.0501743046f));
    p = SoaMadd(p, a, SoaSplat(0.0889789874f));
    p = SoaMadd(p, a, SoaSplat(-0.2145988016f));
    p = SoaMadd(p, a, SoaSplat(1.5707963050f));
    const __m128 r = _mm_mul_ps(p, _mm_sqrt_ps(_mm_max_ps(_mm_sub_ps(SoaSplat(1.0f), a), _mm_setzero_ps())));
    const __m128 negative = _mm_cmplt_ps(v, _mm_setzero_ps());
    return Select(negative, _mm_sub_ps(SoaSplat(kSoaPi), r), r);
}

inline void SinCosLanes(__m128 x, __m128* outSin, __m128* outCos) {
    const __m128 y = _mm_mul_ps(x, SoaSplat(0.636619772367581f));
    // Nearest integer, halves away from zero; lanes already integral (|y| ≥ 2^23) stay as they are.
    const __m128 half = _mm_or_ps(SoaSplat(0.5f), _mm_and_ps(y, SignMask()));
    const __m128i ni = _mm_cvttps_epi32(_mm_add_ps(y, half));
    const __m128 exact = _mm_cmpge_ps(_mm_and_ps(y, AbsMask()), SoaSplat(8388608.0f));
    const __m128 n = Select(exact, y, _mm_cvtepi32_ps(ni));
    const __m128 r = _mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(n, SoaSplat(1.5707963f))),
                                _mm_mul_ps(n, SoaSplat(7.5497894e-8f)));
    const __m128 z = _mm_mul_ps(r, r);
    __m128 s = SoaSplat(-1.9515295891e-4f);
    s = SoaMadd(s, z, SoaSplat(8.3321608736e-3f));
    s = SoaMadd(s, z, SoaSplat(-1.6666654611e-1f));
    s = SoaMadd(_mm_mul_ps(s, z), r, r);
    __m128 c = SoaSplat(2.443315711809948e-5f);
    c = SoaMadd(c, z, SoaSplat(-1.388731625493765e-3f));
    c = SoaMadd(c, z, SoaSplat(4.166664568298827e-2f));
    c = _mm_add_ps(_mm_sub_ps(SoaSplat(1.0f), _mm_mul_ps(SoaSplat(0.5f), z)),
                   _mm_mul_ps(_mm_mul_ps(c, z), z));
    const __m128i q = _mm_and_si128(_mm_cvttps_epi32(n), _mm_set1_epi32(3));
    const __m128 swap =
        _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(q, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    // sin: q 0 → s, 1 → c, 2 → −s, 3 → −c. cos: q 0 → c, 1 → −s, 2 → −c, 3 → s.
    const __m128 sinNeg = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(q, _mm_set1_epi32(2)), 30));
    const __m128 cosNeg = _mm_castsi128_ps(
        _mm_slli_epi32(_mm_and_si128(_mm_add_epi32(q, _mm_set1_epi32(1)), _mm_set1_epi32(2)), 30));
    *outSin = _mm_xor_ps(Select(swap, c, s), sinNeg);
    *outCos = _mm_xor_ps(Select(swap, s, c), cosNeg);
}

} // namespace vec4_detail
