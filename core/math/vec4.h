// Vec4: four packed floats, the image of one 128-bit SIMD register. Every operation is a pure
// function of its arguments, safe on any thread. Reciprocals and reciprocal square roots are
// hardware estimates refined by one Newton step, three-lane sums run y + (z + x), and
// normalisation happens only above a squared length of 1e-30.
//
//   Vec4 dir = Vec4_Normalize3(Vec4_Sub(target, origin), Vec4_UnitZ());
//   float along = Vec4_GetX(Vec4_Dot3(dir, forward));
//
// Baseline SSE2 only, so that every file that includes this compiles the same code.
#pragma once

#include <emmintrin.h>

#include <cstdint>
#include <cstring>

struct alignas(16) Vec4 {
    __m128 m;
};
static_assert(sizeof(Vec4) == 16);

/// The 12-byte x, y, z vector found inside data records.
struct Float3 {
    float x, y, z;
};
static_assert(sizeof(Float3) == 12);

namespace vec4_detail {

inline __m128 Splat0(__m128 v) {
    return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
}
inline __m128 SignMask() {
    return _mm_castsi128_ps(_mm_set1_epi32(INT32_MIN));
}
inline __m128 AbsMask() {
    return _mm_castsi128_ps(_mm_set1_epi32(INT32_MAX));
}
/// Lanes x, y, z all ones, w zero.
inline __m128 MaskXYZ() {
    return _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
}
inline __m128 Select(__m128 mask, __m128 ifSet, __m128 ifClear) {
    return _mm_or_ps(_mm_and_ps(mask, ifSet), _mm_andnot_ps(mask, ifClear));
}
/// r + r·(1 - x·r) from the hardware estimate r.
inline __m128 RcpRefined(__m128 x) {
    __m128 r = _mm_rcp_ps(x);
    __m128 e = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(x, r));
    return _mm_add_ps(r, _mm_mul_ps(r, e));
}
/// r + 0.5·r·(1 - s·r·r) from the hardware estimate r.
inline __m128 RsqrtRefined(__m128 s) {
    __m128 r = _mm_rsqrt_ps(s);
    __m128 e = _mm_sub_ps(_mm_set1_ps(1.0f), _mm_mul_ps(_mm_mul_ps(s, r), r));
    return _mm_add_ps(r, _mm_mul_ps(_mm_mul_ps(_mm_set1_ps(0.5f), r), e));
}
/// y + (z + x) of the lane products, splatted.
inline __m128 Dot3(__m128 a, __m128 b) {
    __m128 p = _mm_mul_ps(a, b);
    __m128 x = _mm_shuffle_ps(p, p, _MM_SHUFFLE(0, 0, 0, 0));
    __m128 y = _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 1, 1, 1));
    __m128 z = _mm_shuffle_ps(p, p, _MM_SHUFFLE(2, 2, 2, 2));
    return _mm_add_ps(y, _mm_add_ps(z, x));
}
/// (x + z) + (y + w) of the lane products, splatted.
inline __m128 Dot4(__m128 a, __m128 b) {
    __m128 p = _mm_mul_ps(a, b);
    __m128 pairs = _mm_add_ps(p, _mm_shuffle_ps(p, p, _MM_SHUFFLE(1, 0, 3, 2)));
    return _mm_add_ps(pairs, _mm_shuffle_ps(pairs, pairs, _MM_SHUFFLE(2, 3, 0, 1)));
}
inline int32_t Bits(float f) {
    int32_t i;
    std::memcpy(&i, &f, sizeof(i));
    return i;
}

} // namespace vec4_detail

// Construction

inline Vec4 Vec4_Set(float x, float y, float z, float w) {
    return {_mm_setr_ps(x, y, z, w)};
}
inline Vec4 Vec4_Splat(float s) {
    return {_mm_set1_ps(s)};
}
/// The fourth lane holds `bits` unchanged (not a converted number).
inline Vec4 Vec4_SetBitsW(float x, float y, float z, uint32_t bits) {
    float w;
    std::memcpy(&w, &bits, sizeof(w));
    return Vec4_Set(x, y, z, w);
}
inline Vec4 Vec4_Zero() {
    return {_mm_setzero_ps()};
}
inline Vec4 Vec4_UnitX() {
    return Vec4_Set(1, 0, 0, 0);
}
inline Vec4 Vec4_UnitY() {
    return Vec4_Set(0, 1, 0, 0);
}
inline Vec4 Vec4_UnitZ() {
    return Vec4_Set(0, 0, 1, 0);
}
inline Vec4 Vec4_UnitW() {
    return Vec4_Set(0, 0, 0, 1);
}
/// Reads four floats from any address.
inline Vec4 Vec4_Load(const float* p) {
    return {_mm_loadu_ps(p)};
}
/// (x, y, z, w) from a 3-float vector.
inline Vec4 Vec4_FromFloat3(const Float3& v, float w) {
    return Vec4_Set(v.x, v.y, v.z, w);
}

// Lane access

inline float Vec4_GetX(Vec4 v) {
    return _mm_cvtss_f32(v.m);
}
inline float Vec4_GetY(Vec4 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(1, 1, 1, 1)));
}
inline float Vec4_GetZ(Vec4 v) {
    return _mm_cvtss_f32(_mm_movehl_ps(v.m, v.m));
}
inline float Vec4_GetW(Vec4 v) {
    return _mm_cvtss_f32(_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(3, 3, 3, 3)));
}
/// Lane i (0..3).
inline float Vec4_GetLane(Vec4 v, int i) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v.m);
    return lanes[i & 3];
}
inline void Vec4_Store(Vec4 v, float* out4) {
    _mm_storeu_ps(out4, v.m);
}
/// Writes x, y and z; w is dropped.
inline void Vec4_StoreXYZ(Vec4 v, Float3* out3) {
    alignas(16) float lanes[4];
    _mm_store_ps(lanes, v.m);
    out3->x = lanes[0];
    out3->y = lanes[1];
    out3->z = lanes[2];
}

inline Vec4 Vec4_SplatX(Vec4 v) {
    return {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(0, 0, 0, 0))};
}
inline Vec4 Vec4_SplatY(Vec4 v) {
    return {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(1, 1, 1, 1))};
}
inline Vec4 Vec4_SplatZ(Vec4 v) {
    return {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(2, 2, 2, 2))};
}
inline Vec4 Vec4_SplatW(Vec4 v) {
    return {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(3, 3, 3, 3))};
}
/// Lane i (0..2) splatted; any other i gives lane w.
inline Vec4 Vec4_SplatLane(Vec4 v, int i) {
    switch (i) {
    case 0:
        return Vec4_SplatX(v);
    case 1:
        return Vec4_SplatY(v);
    case 2:
        return Vec4_SplatZ(v);
    default:
        return Vec4_SplatW(v);
    }
}

/// v with one lane replaced by lane x of s.
inline Vec4 Vec4_SetX(Vec4 v, Vec4 s) {
    return {_mm_move_ss(v.m, s.m)};
}
inline Vec4 Vec4_SetY(Vec4 v, Vec4 s) {
    __m128 t = _mm_unpacklo_ps(v.m, s.m); // v.x, s.x, v.y, s.y
    return {_mm_shuffle_ps(t, v.m, _MM_SHUFFLE(3, 2, 1, 0))};
}
inline Vec4 Vec4_SetZ(Vec4 v, Vec4 s) {
    __m128 t = _mm_shuffle_ps(s.m, v.m, _MM_SHUFFLE(3, 3, 0, 0)); // s.x, s.x, v.w, v.w
    return {_mm_shuffle_ps(v.m, t, _MM_SHUFFLE(2, 0, 1, 0))};
}
inline Vec4 Vec4_SetW(Vec4 v, Vec4 s) {
    __m128 t = _mm_shuffle_ps(s.m, v.m, _MM_SHUFFLE(2, 2, 0, 0)); // s.x, s.x, v.z, v.z
    return {_mm_shuffle_ps(v.m, t, _MM_SHUFFLE(0, 2, 1, 0))};
}
/// v with its w lane set to `w` (a point with 1, a direction with 0).
inline Vec4 Vec4_WithW(Vec4 v, float w) {
    return Vec4_SetW(v, Vec4_Splat(w));
}

// Arithmetic

inline Vec4 Vec4_Add(Vec4 a, Vec4 b) {
    return {_mm_add_ps(a.m, b.m)};
}
inline Vec4 Vec4_Sub(Vec4 a, Vec4 b) {
    return {_mm_sub_ps(a.m, b.m)};
}
inline Vec4 Vec4_Mul(Vec4 a, Vec4 b) {
    return {_mm_mul_ps(a.m, b.m)};
}
inline Vec4 Vec4_AddScalar(Vec4 v, float s) {
    return {_mm_add_ps(v.m, _mm_set1_ps(s))};
}
inline Vec4 Vec4_SubScalar(Vec4 v, float s) {
    return {_mm_sub_ps(v.m, _mm_set1_ps(s))};
}
inline Vec4 Vec4_Scale(Vec4 v, float s) {
    return {_mm_mul_ps(v.m, _mm_set1_ps(s))};
}
/// splat(s) - v.
inline Vec4 Vec4_ScalarSub(float s, Vec4 v) {
    return {_mm_sub_ps(_mm_set1_ps(s), v.m)};
}
/// splat(s) times the refined reciprocal of v, lane-wise; a zero lane gives an infinity.
inline Vec4 Vec4_ScalarDiv(float s, Vec4 v) {
    return {_mm_mul_ps(_mm_set1_ps(s), vec4_detail::RcpRefined(v.m))};
}
/// v times the refined reciprocal of x in all four lanes.
inline Vec4 Vec4_DivScalar(Vec4 v, float x) {
    return {_mm_mul_ps(v.m, vec4_detail::RcpRefined(_mm_set1_ps(x)))};
}
/// The refined reciprocal, lane-wise.
inline Vec4 Vec4_Reciprocal(Vec4 v) {
    return {vec4_detail::RcpRefined(v.m)};
}
/// The refined reciprocal square root, lane-wise.
inline Vec4 Vec4_ReciprocalSqrt(Vec4 v) {
    return {vec4_detail::RsqrtRefined(v.m)};
}
/// 0 - v: a zero lane becomes +0.
inline Vec4 Vec4_Neg(Vec4 v) {
    return {_mm_sub_ps(_mm_setzero_ps(), v.m)};
}
inline Vec4 Vec4_Abs(Vec4 v) {
    return {_mm_and_ps(v.m, vec4_detail::AbsMask())};
}
/// Lane-wise SIMD maximum: a NaN in either lane gives b's lane.
inline Vec4 Vec4_Max(Vec4 a, Vec4 b) {
    return {_mm_max_ps(a.m, b.m)};
}
/// Lane-wise SIMD minimum: a NaN in either lane gives b's lane.
inline Vec4 Vec4_Min(Vec4 a, Vec4 b) {
    return {_mm_min_ps(a.m, b.m)};
}
/// max(min(v, hi), lo): with lo > hi the result is lo.
inline Vec4 Vec4_Clamp(Vec4 v, Vec4 lo, Vec4 hi) {
    return {_mm_max_ps(_mm_min_ps(v.m, hi.m), lo.m)};
}
/// (b - a)·t + a with lane-wise weights t.
inline Vec4 Vec4_Lerp(Vec4 a, Vec4 b, Vec4 t) {
    return {_mm_add_ps(_mm_mul_ps(_mm_sub_ps(b.m, a.m), t.m), a.m)};
}
/// a × b over x, y, z; w is a.w·b.w - a.w·b.w (0 for finite input).
inline Vec4 Vec4_Cross3(Vec4 a, Vec4 b) {
    __m128 aYzx = _mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(3, 0, 2, 1));
    __m128 bZxy = _mm_shuffle_ps(b.m, b.m, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 aZxy = _mm_shuffle_ps(a.m, a.m, _MM_SHUFFLE(3, 1, 0, 2));
    __m128 bYzx = _mm_shuffle_ps(b.m, b.m, _MM_SHUFFLE(3, 0, 2, 1));
    return {_mm_sub_ps(_mm_mul_ps(aYzx, bZxy), _mm_mul_ps(aZxy, bYzx))};
}
/// v with y and w cleared, for work in the ground plane.
inline Vec4 Vec4_MaskXZ(Vec4 v) {
    return {_mm_and_ps(v.m, _mm_castsi128_ps(_mm_set_epi32(0, -1, 0, -1)))};
}
/// v with w cleared.
inline Vec4 Vec4_MaskXYZ(Vec4 v) {
    return {_mm_and_ps(v.m, vec4_detail::MaskXYZ())};
}

// Products and lengths (scalars come back splatted)

inline Vec4 Vec4_Dot3(Vec4 a, Vec4 b) {
    return {vec4_detail::Dot3(a.m, b.m)};
}
inline Vec4 Vec4_Dot4(Vec4 a, Vec4 b) {
    return {vec4_detail::Dot4(a.m, b.m)};
}
/// x² + y² + z² summed as y² + (z² + x²); w ignored.
inline Vec4 Vec4_LengthSquared3(Vec4 v) {
    return {vec4_detail::Dot3(v.m, v.m)};
}
/// s·rsqrt(s) for s at least the smallest normal float, else exactly 0.
inline Vec4 Vec4_Length3(Vec4 v) {
    __m128 s = vec4_detail::Dot3(v.m, v.m);
    __m128 normal = _mm_cmpge_ps(s, _mm_set1_ps(1.1754944e-38f));
    return {_mm_and_ps(normal, _mm_mul_ps(s, vec4_detail::RsqrtRefined(s)))};
}
/// x, y, z scaled to unit length when the squared length exceeds 1e-30, else taken from
/// the fallback; w is always v's.
inline Vec4 Vec4_Normalize3(Vec4 v, Vec4 fallback) {
    __m128 s = vec4_detail::Dot3(v.m, v.m);
    __m128 ok = _mm_cmpgt_ps(s, _mm_set1_ps(1e-30f));
    __m128 scaled = _mm_mul_ps(v.m, vec4_detail::RsqrtRefined(s));
    __m128 xyz = vec4_detail::Select(ok, scaled, fallback.m);
    return {vec4_detail::Select(vec4_detail::MaskXYZ(), xyz, v.m)};
}
/// Vec4_Normalize3 with v itself as the fallback.
inline Vec4 Vec4_Normalize3(Vec4 v) {
    return Vec4_Normalize3(v, v);
}
/// Like Vec4_Normalize3 (v itself below the threshold) but the w lane comes out 0.
inline Vec4 Vec4_Normalize3ZeroW(Vec4 v) {
    __m128 s = vec4_detail::Dot3(v.m, v.m);
    __m128 ok = _mm_cmpgt_ps(s, _mm_set1_ps(1e-30f));
    __m128 scaled = _mm_mul_ps(v.m, vec4_detail::RsqrtRefined(s));
    return {_mm_and_ps(vec4_detail::Select(ok, scaled, v.m), vec4_detail::MaskXYZ())};
}

// Tests

/// True unless s < v.x or s > v.x, so a NaN compares equal.
inline bool Vec4_EqualsScalarX(Vec4 v, float s) {
    float x = Vec4_GetX(v);
    return !(s < x || s > x);
}
/// v.x >= s; false when either is NaN.
inline bool Vec4_GreaterEqualScalarX(Vec4 v, float s) {
    return Vec4_GetX(v) >= s;
}
inline bool Vec4_AnySignBit(Vec4 v) {
    return _mm_movemask_ps(v.m) != 0;
}
/// No lane with an all-ones exponent (no infinity, no NaN).
inline bool Vec4_IsFinite(Vec4 v) {
    __m128i exponent = _mm_and_si128(_mm_castps_si128(v.m), _mm_set1_epi32(0x7F800000));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(exponent, _mm_set1_epi32(0x7F800000))) == 0;
}
inline bool Vec4_HasInfinity(Vec4 v) {
    __m128i magnitude = _mm_and_si128(_mm_castps_si128(v.m), _mm_set1_epi32(INT32_MAX));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(magnitude, _mm_set1_epi32(0x7F800000))) != 0;
}
inline bool Vec4_HasNaN(Vec4 v) {
    __m128i magnitude = _mm_and_si128(_mm_castps_si128(v.m), _mm_set1_epi32(INT32_MAX));
    return _mm_movemask_epi8(_mm_cmpgt_epi32(magnitude, _mm_set1_epi32(0x7F800000))) != 0;
}
/// None of x, y, z is less than or greater than 0 (a NaN lane counts as zero).
inline bool Vec4_IsZero3(Vec4 v) {
    __m128 zero = _mm_setzero_ps();
    __m128 nonZero = _mm_or_ps(_mm_cmplt_ps(v.m, zero), _mm_cmpgt_ps(v.m, zero));
    return (_mm_movemask_ps(nonZero) & 7) == 0;
}
/// abs(1 - squared three-lane length) < 0.025.
inline bool Vec4_IsUnit3(Vec4 v) {
    float s = _mm_cvtss_f32(vec4_detail::Dot3(v.m, v.m));
    float d = 1.0f - s;
    return (d < 0 ? -d : d) < 0.025f;
}
/// Two lanes agree when |p - q| <= maxAbs, or when they share a sign and their bit patterns
/// are at most maxUlps apart.
inline bool Float_AlmostEqualUlps(float a, float b, float maxAbs, int32_t maxUlps) {
    float diff = a - b;
    if ((diff < 0 ? -diff : diff) <= maxAbs) return true;
    int32_t ia = vec4_detail::Bits(a);
    int32_t ib = vec4_detail::Bits(b);
    if ((ia < 0) != (ib < 0)) return false;
    int64_t ulps = static_cast<int64_t>(ia) - static_cast<int64_t>(ib);
    return (ulps < 0 ? -ulps : ulps) <= maxUlps;
}
/// |a - b| <= maxAbs, or |a - b| <= max(|a|, |b|)·maxRel.
inline bool Float_AlmostEqualRelative(float a, float b, float maxAbs, float maxRel) {
    float diff = a - b;
    diff = diff < 0 ? -diff : diff;
    if (diff <= maxAbs) return true;
    float fa = a < 0 ? -a : a;
    float fb = b < 0 ? -b : b;
    return diff <= (fa > fb ? fa : fb) * maxRel;
}
inline bool Vec4_AlmostEqual(Vec4 a, Vec4 b, float maxAbs, int32_t maxUlps) {
    alignas(16) float pa[4], pb[4];
    _mm_store_ps(pa, a.m);
    _mm_store_ps(pb, b.m);
    for (int i = 0; i < 4; ++i) {
        if (!Float_AlmostEqualUlps(pa[i], pb[i], maxAbs, maxUlps)) return false;
    }
    return true;
}
