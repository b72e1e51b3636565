// Key caches: the two stored keys around the evaluation time for every animated channel,
// copied out of a clip's bit-packed key data into entry pairs of the key-cache header (column
// A, the key at or before t, then column B), decoded in place by anim/runtime/decompress.h and
// interpolated into the batch's pose buffers. Kernels trust their data (checked once by
// anim/runtime/validate.h). Pure functions over caller memory, any thread.
#pragma once

#include "anim/runtime/command_block.h"
#include "core/math/detail/vec4_soa_lanes.h"
#include "core/math/vec4.h"

#include <cstdint>

namespace CorvelAnim::kernels {
/// The reciprocal estimate refined by two Newton steps.
inline __m128 Rcp2(__m128 x) {
    __m128 r = _mm_rcp_ps(x);
    r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(x, r)));
    return _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(2.0f), _mm_mul_ps(x, r)));
}
} // namespace CorvelAnim::kernels

/// One key of width w bits at bit position `bit` of a big-endian stream, shifted so its first
/// bit is the top bit of the first byte and stored byte-reversed into 8 (w < 96), 12 (w < 128)
/// or 16 bytes of `dst`; bytes after those are zeroed. Only the key's own bits are read.
void CorvelAnim_CopyKeyBits(const uint8_t* stream, uint64_t bit, uint32_t width, uint8_t* dst);
/// The same key from two streams (one per column); either destination may be null.
void CorvelAnim_CopyKeyPair(const uint8_t* streamA, const uint8_t* streamB, uint8_t* dstA, uint8_t* dstB,
                            uint64_t bitA, uint64_t bitB, uint32_t width);
/// The interpolation weights of slerp for |dot| below 0.999 (linear above); wA carries the
/// sign of dot. Four lanes at once.
void CorvelAnim_SlerpWeights(Vec4 dot, Vec4 f, Vec4* wA, Vec4* wB);

namespace CorvelAnim::kernels {

/// CorvelAnim_SlerpWeights of K independent fours, step by step across them (K = 1 is that
/// function): several in flight at once for callers with more than four channels.
template <int K> inline void SlerpWeightsPacks(const __m128* dot, const __m128* f, __m128* wA, __m128* wB) {
    const __m128 one = _mm_set1_ps(1.0f), signBit = _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN));
    __m128 linear[K], cc[K], theta[K], sinTheta[K], angle[K], sb[K], co[K];
    for (int k = 0; k < K; ++k) {
        linear[k] = _mm_cmpge_ps(_mm_andnot_ps(signBit, dot[k]), _mm_set1_ps(0.999f));
        cc[k] = _mm_min_ps(_mm_andnot_ps(signBit, dot[k]), one);
    }
    vec4_detail::AcosPacks<K>(cc, theta);
    for (int k = 0; k < K; ++k) {
        // sin θ = sqrt((1 − c)(1 + c)): 1 − c is exact near 1, so no cancellation.
        sinTheta[k] = _mm_sqrt_ps(_mm_mul_ps(_mm_sub_ps(one, cc[k]), _mm_add_ps(one, cc[k])));
        angle[k] = _mm_mul_ps(f[k], theta[k]);
    }
    // sin((1 − f)θ) = sin θ·cos fθ − cos θ·sin fθ with cos θ = c: one sine and cosine call.
    vec4_detail::SinCosPacks<K>(angle, sb, co);
    for (int k = 0; k < K; ++k) {
        // Lanes that blend linearly divide by 1 instead of a sine near 0.
        const __m128 inv = Rcp2(_mm_or_ps(_mm_and_ps(linear[k], one), _mm_andnot_ps(linear[k], sinTheta[k])));
        const __m128 sa = _mm_sub_ps(_mm_mul_ps(sinTheta[k], co[k]), _mm_mul_ps(cc[k], sb[k]));
        const __m128 a = _mm_or_ps(_mm_and_ps(linear[k], _mm_sub_ps(one, f[k])),
                                   _mm_andnot_ps(linear[k], _mm_mul_ps(sa, inv)));
        const __m128 b =
            _mm_or_ps(_mm_and_ps(linear[k], f[k]), _mm_andnot_ps(linear[k], _mm_mul_ps(sb[k], inv)));
        wA[k] = _mm_xor_ps(a, _mm_and_ps(dot[k], signBit));
        wB[k] = b;
    }
}

} // namespace CorvelAnim::kernels

/// The fill of operation `op` (11-14, its operand words) into two key columns, entries `stride`
/// bytes apart; a null column is not written. Factors of ops 13 and 14 go to `factors`.
void CorvelAnim_FillKeyColumns(const uint16_t* operands, uint8_t op, uint8_t* header, const uint8_t* widths,
                               uint8_t* columnA, uint8_t* columnB, uint32_t stride, float* factors);
/// The interpolation of operation `op` (15-20) from two key columns into the header's pose
/// buffers through the output-offset list.
void CorvelAnim_InterpolateKeyColumns(const uint16_t* operands, uint8_t op, uint8_t* header,
                                      const uint8_t* offsets, const uint8_t* columnA, const uint8_t* columnB,
                                      uint32_t stride, const float* factors);

/// Operation handlers (opcodes 11-20).
void CorvelAnim_OpFillKeyCache(const uint16_t* operands, const CorvelAnim::BaseTable* bases, uint8_t op);
void CorvelAnim_OpInterpolateKeyCache(const uint16_t* operands, const CorvelAnim::BaseTable* bases,
                                      uint8_t op);
