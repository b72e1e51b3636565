// The four-lane single-precision layer the library's vector math is built on (SSE2), with the
// refined hardware estimates and the library's transcendental approximations. Every function
// is pure, branch-free across lanes and meant to be inlined; a comparison yields a mask (all
// bits set for true). The constants are the library's exact values: results are bit-for-bit
// the same on any thread for a given processor (the estimates themselves are the processor's).
#pragma once

#include <emmintrin.h>

#include <cstdint>

namespace knm {

using V = __m128;
using VI = __m128i;

// Lanes.
inline V Splat(float s) {
    return _mm_set1_ps(s);
}
inline V Set(float x, float y, float z, float w) {
    return _mm_setr_ps(x, y, z, w);
}
/// (a, b, c, c): a 3-vector whose w repeats z.
inline V Set3(float x, float y, float z) {
    return _mm_setr_ps(x, y, z, z);
}
inline V Zero() {
    return _mm_setzero_ps();
}
template <int I> inline V Broadcast(V v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(I, I, I, I));
}
inline V ShuffleYZXW(V v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 0, 2, 1));
}
inline V ShuffleZXYW(V v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 1, 0, 2));
}
inline float Lane(V v, int i) {
    alignas(16) float f[4];
    _mm_store_ps(f, v);
    return f[i & 3];
}
inline float X(V v) {
    return _mm_cvtss_f32(v);
}
inline V FromBits(uint32_t bits) {
    return _mm_castsi128_ps(_mm_set1_epi32(static_cast<int32_t>(bits)));
}

// Arithmetic.
inline V Add(V a, V b) {
    return _mm_add_ps(a, b);
}
inline V Sub(V a, V b) {
    return _mm_sub_ps(a, b);
}
inline V Mul(V a, V b) {
    return _mm_mul_ps(a, b);
}
/// a·b + c, a·b − c and c − a·b, rounded twice (never fused).
inline V MulAdd(V a, V b, V c) {
    return _mm_add_ps(_mm_mul_ps(a, b), c);
}
inline V MulSub(V a, V b, V c) {
    return _mm_sub_ps(_mm_mul_ps(a, b), c);
}
inline V NegMulSub(V a, V b, V c) {
    return _mm_sub_ps(c, _mm_mul_ps(a, b));
}
inline V SignBits() {
    return FromBits(0x80000000u);
}
inline V Neg(V a) {
    return _mm_xor_ps(a, SignBits());
}
inline V Abs(V a) {
    return _mm_andnot_ps(SignBits(), a);
}
/// The magnitude of a with the sign bit of b.
inline V CopySign(V a, V b) {
    return _mm_or_ps(Abs(a), _mm_and_ps(b, SignBits()));
}
inline V And(V a, V b) {
    return _mm_and_ps(a, b);
}
inline V Or(V a, V b) {
    return _mm_or_ps(a, b);
}
inline V Xor(V a, V b) {
    return _mm_xor_ps(a, b);
}
/// a AND NOT b.
inline V AndNot(V a, V b) {
    return _mm_andnot_ps(b, a);
}
inline V Not(V a) {
    return _mm_xor_ps(a, FromBits(0xFFFFFFFFu));
}
/// a OR NOT b.
inline V OrNot(V a, V b) {
    return _mm_or_ps(a, Not(b));
}
inline V Min(V a, V b) {
    return _mm_min_ps(a, b);
}
inline V Max(V a, V b) {
    return _mm_max_ps(a, b);
}
inline V ScaleSqrt2(V a) {
    return _mm_mul_ps(a, Splat(1.4142135f));
}
inline V ScaleInv32768(V a) {
    return _mm_mul_ps(a, Splat(3.0517578e-05f));
}

// Comparisons and selection.
inline V Eq(V a, V b) {
    return _mm_cmpeq_ps(a, b);
}
inline V Gt(V a, V b) {
    return _mm_cmpgt_ps(a, b);
}
inline V Ge(V a, V b) {
    return _mm_cmpge_ps(a, b);
}
inline V Lt(V a, V b) {
    return _mm_cmplt_ps(a, b);
}
inline V IsNaN(V a) {
    return _mm_cmpunord_ps(a, a);
}
/// The bits without the sign equal those of +infinity.
inline V IsInf(V a) {
    return _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(Abs(a)), _mm_set1_epi32(0x7F800000)));
}
/// True when any lane of the mask is true.
inline bool Any(V mask) {
    return _mm_movemask_epi8(_mm_castps_si128(mask)) != 0;
}
/// b where the mask is set, a elsewhere.
inline V Select(V a, V b, V mask) {
    return _mm_or_ps(_mm_andnot_ps(mask, a), _mm_and_ps(mask, b));
}
/// Sign mask: all bits set in the lanes whose sign bit is set.
inline V SignMask(V a) {
    return _mm_castsi128_ps(_mm_srai_epi32(_mm_castps_si128(a), 31));
}
inline V ClearW(V a) {
    return _mm_and_ps(a, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0)));
}
inline V SetW1(V a) {
    return Select(a, Splat(1.0f), _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1)));
}

inline V IsFinite(V a) {
    return Not(Or(IsInf(a), IsNaN(a)));
}
/// Per lane: (a AND b) ≠ 0.
inline V TestBits(V a, V b) {
    return Not(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_castps_si128(And(a, b)), _mm_setzero_si128())));
}
inline V ReplaceX(V a, V b) {
    return Select(a, b, _mm_castsi128_ps(_mm_setr_epi32(-1, 0, 0, 0)));
}
inline V ReplaceZ(V a, V b) {
    return Select(a, b, _mm_castsi128_ps(_mm_setr_epi32(0, 0, -1, 0)));
}
inline V ReplaceW(V a, V b) {
    return Select(a, b, _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1)));
}
template <int I> inline V Insert(V a, float s) {
    alignas(16) float f[4];
    _mm_store_ps(f, a);
    f[I] = s;
    return _mm_load_ps(f);
}
inline VI IntAdd(VI a, VI b) {
    return _mm_add_epi32(a, b);
}
inline VI IntEq(VI a, VI b) {
    return _mm_cmpeq_epi32(a, b);
}
inline VI LowestBit(VI a) {
    return _mm_and_si128(a, _mm_set1_epi32(1));
}
inline VI ShiftLeft23(VI a) {
    return _mm_slli_epi32(a, 23);
}

// Conversions (hardware truncation: out-of-range and NaN lanes give 0x80000000, never UB).
inline VI ToInt(V a) {
    return _mm_cvttps_epi32(a);
}
inline V ToFloat(VI a) {
    return _mm_cvtepi32_ps(a);
}
inline V Truncate(V a) {
    return ToFloat(ToInt(a));
}
/// 2^n per lane for integer lanes n (bits (n + 126) << 23, added to itself).
inline V Pow2Int(VI n) {
    V half = _mm_castsi128_ps(_mm_slli_epi32(_mm_add_epi32(n, _mm_set1_epi32(126)), 23));
    return _mm_add_ps(half, half);
}

// Reductions.
inline V Dot4(V a, V b) {
    V m = _mm_mul_ps(a, b);
    V s = _mm_add_ps(m, _mm_shuffle_ps(m, m, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
}
inline void Transpose(V& a, V& b, V& c, V& d) {
    _MM_TRANSPOSE4_PS(a, b, c, d);
}

// Refined estimates.
/// r ← r + r − a·r·r.
inline V RecipStep(V a, V r) {
    return _mm_sub_ps(_mm_add_ps(r, r), _mm_mul_ps(_mm_mul_ps(a, r), r));
}
/// r ← 0.5·r·(3 − a·r·r).
inline V RsqrtStep(V a, V r) {
    return _mm_mul_ps(_mm_mul_ps(Splat(0.5f), r), _mm_sub_ps(Splat(3.0f), _mm_mul_ps(_mm_mul_ps(a, r), r)));
}
/// q ← q + q − r·d·q.
inline V QuotientStep(V q, V r, V d) {
    return _mm_sub_ps(_mm_add_ps(q, q), _mm_mul_ps(_mm_mul_ps(r, d), q));
}
inline V Recip(V a) {
    V r = _mm_rcp_ps(a);
    return RecipStep(a, RecipStep(a, r));
}
inline V Rsqrt(V a) {
    V r = _mm_rsqrt_ps(a);
    return RsqrtStep(a, RsqrtStep(a, r));
}
/// a times its refined reciprocal square root; a itself where a or the estimate is 0, so the
/// square root of 0 is 0.
inline V Sqrt(V a) {
    V e = _mm_rsqrt_ps(a);
    V r = RsqrtStep(a, RsqrtStep(a, e));
    V keep = _mm_or_ps(Eq(a, Zero()), Eq(e, Zero()));
    return Select(_mm_mul_ps(a, r), a, keep);
}
/// n / d: one refined reciprocal, then one step on the quotient.
inline V Div(V n, V d) {
    V r = RecipStep(d, _mm_rcp_ps(d));
    V q = _mm_mul_ps(n, r);
    return QuotientStep(q, r, d);
}
/// The per-element division of 3-vectors: one step on the reciprocal, then n·r.
inline V DivElements(V n, V d) {
    return _mm_mul_ps(n, RecipStep(d, _mm_rcp_ps(d)));
}

// Transcendental approximations (four lanes).
V Acos(V x);
V Asin(V x);
V Atan(V x);
V Atan2(V y, V x);
V Exp2(V x);
void SinCos(V x, V* s, V* c);
inline V Sin(V x) {
    V s, c;
    SinCos(x, &s, &c);
    return s;
}
inline V Cos(V x) {
    V s, c;
    SinCos(x, &s, &c);
    return c;
}

} // namespace knm
