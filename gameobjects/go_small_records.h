// Packed values of component records and small readers of record files: fixed-point and
// normal packing, the truncating half-float store, and the record names of UI data files.
// Any thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <emmintrin.h>

// The packers are inline: the save items pack and unpack a transform per saved object, and a
// call per field costs as much as the packing.

/// Truncation toward zero that saturates instead of leaving the range (undefined in C++); NaN
/// gives 0.
inline int32_t PackedValues_Truncate(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

/// n = truncate(x × 640 + 0.005); stores the low 16 bits of n and returns n.
inline int32_t PackFixed16(uint16_t* out, float x) {
    const int32_t n = PackedValues_Truncate(x * 640.0f + 0.005f);
    *out = static_cast<uint16_t>(n);
    return n;
}
/// The 16 bits read as unsigned, × 1/640 (0xFFFF gives 102.3984375).
float UnpackFixed16(uint16_t v);
/// Each component × 127, truncated, as a signed byte (the low byte of the saturated
/// truncation), in order x, y, z, w.
inline void PackNormal8(int8_t out[4], const float v[4]) {
    const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(v), _mm_set1_ps(127.0f));
    // cvtt gives 0x80000000 for NaN and for every lane out of range: right for NaN (byte 0) and
    // below -2^31; at or above 2^31 the saturated value's low byte is 0xFF.
    const __m128i high = _mm_castps_si128(_mm_cmpge_ps(scaled, _mm_set1_ps(2147483648.0f)));
    __m128i n = _mm_or_si128(_mm_cvttps_epi32(scaled), high);
    n = _mm_and_si128(n, _mm_set1_epi32(0xFF));
    n = _mm_packus_epi16(_mm_packs_epi32(n, n), n);
    const int32_t word = _mm_cvtsi128_si32(n);
    std::memcpy(out, &word, sizeof word);
}
/// Each byte × 1/127, then scaled to unit length by a reciprocal square root and one Newton
/// step. Four zero bytes give the zero vector.
inline void UnpackNormal8(float out[4], const int8_t bytes[4]) {
    // The four bytes sign-extended in one register: each lane holds its byte four times, and an
    // arithmetic shift keeps one.
    int32_t word;
    std::memcpy(&word, bytes, sizeof word);
    __m128i lanes = _mm_cvtsi32_si128(word);
    lanes = _mm_unpacklo_epi8(lanes, lanes);
    lanes = _mm_srai_epi32(_mm_unpacklo_epi16(lanes, lanes), 24);
    const __m128 v = _mm_mul_ps(_mm_cvtepi32_ps(lanes), _mm_set1_ps(0.007874016f));
    __m128 s = _mm_mul_ps(v, v);
    s = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(2, 3, 0, 1)));
    s = _mm_add_ps(s, _mm_shuffle_ps(s, s, _MM_SHUFFLE(1, 0, 3, 2)));
    // No direction: stay zero rather than scaling by an infinite reciprocal.
    if (_mm_cvtss_f32(s) == 0.0f) {
        _mm_storeu_ps(out, v);
        return;
    }
    __m128 r = _mm_rsqrt_ps(s);
    const __m128 rr = _mm_mul_ps(_mm_mul_ps(s, r), r);
    r = _mm_mul_ps(r, _mm_sub_ps(_mm_set1_ps(1.5f), _mm_mul_ps(_mm_set1_ps(0.5f), rr)));
    _mm_storeu_ps(out, _mm_mul_ps(v, r));
}
/// Stores x as a half float, truncated (no rounding).
void StoreHalfFloat(uint16_t* field, float x);

/// (x, y, z, 1).
inline Vec4 ToPoint(const Float3& xyz) {
    return Vec4_FromFloat3(xyz, 1.0f);
}
inline void CopyPoint(Float3* dst, const Float3& src) {
    *dst = src;
}
/// Every row, the translation row too, times v lane by lane: v scales each column.
inline void ScaleMatrixColumns(Mat44* matrix, Vec4 v) {
    for (Vec4& row : matrix->r) row = Vec4_Mul(row, v);
}

/// The name of record n of a UI data file, or "" when an offset or length of the file points
/// outside it or the name is not terminated inside it.
const char* UiDataFile_RecordName(const void* file, size_t size, uint32_t n);
