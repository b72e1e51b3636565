// Half-precision floats of schema fields, by the multiply-and-shift form: scaling by 2^-112 or
// 2^112 lines the exponents up, so subnormals fall out of the multiplication (keep denormals on).
// Normal halves are truncated; for subnormals the multiply rounds first, so a value less than
// 2^-38 below a half step becomes that step. Out-of-range values give infinities, NaNs stay NaNs.
#pragma once

#include <emmintrin.h>

#include <bit>
#include <cstdint>

constexpr uint16_t kHalfInfinity = 0x7C00;
constexpr uint16_t kHalfQuietNaN = 0x7E00;

/// Any thread.
constexpr uint16_t HalfFromFloat(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude > 0x7F800000)
        return sign | kHalfQuietNaN | static_cast<uint16_t>((magnitude >> 13) & 0x3FF);
    if (magnitude >= 0x47800000) return sign | kHalfInfinity; // 65536 and more, and infinity
    const uint32_t scaled = std::bit_cast<uint32_t>(value * 0x1p-112f);
    return static_cast<uint16_t>(((scaled >> 16) & 0x8000) | ((scaled >> 13) & 0x7FFF));
}

constexpr uint16_t kHalfMax = 0x7BFF; // 65504

/// The truncating form kept to the normal range: values beyond 65504 (infinities too) give
/// +-65504, NaN gives 0, values below the smallest normal half (2^-14) give a signed 0; inside
/// the range the bits are HalfFromFloat's. Any thread.
constexpr uint16_t HalfFromFloatSaturating(float value) {
    const uint32_t bits = std::bit_cast<uint32_t>(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const uint32_t magnitude = bits & 0x7FFFFFFF;
    if (magnitude > 0x7F800000) return 0;
    if (magnitude >= 0x477FE000) return sign | kHalfMax; // 65504 and more
    if (magnitude < 0x38800000) return sign;             // below 2^-14
    return HalfFromFloat(value);
}

/// Any thread.
constexpr float HalfToFloat(uint16_t half) {
    const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
    const uint32_t scaled = std::bit_cast<uint32_t>(
        std::bit_cast<float>(sign | (static_cast<uint32_t>(half & 0x7FFF) << 13)) * 0x1p112f);
    // Infinities and NaNs keep their class; chosen without a branch so loops vectorise.
    const uint32_t special = sign | 0x7F800000 | (static_cast<uint32_t>(half & 0x3FF) << 13);
    return std::bit_cast<float>((half & kHalfInfinity) == kHalfInfinity ? special : scaled);
}

/// The fast widening of package halves: the 15 magnitude bits shifted into place and scaled by
/// 2^112, the sign moved to bit 31, with no special values (0x7C00 gives 65536.0). Stored
/// content relies on it, so it must not be swapped for HalfToFloat. Any thread.
constexpr float HalfToFloatFast(uint16_t half) {
    const uint32_t bits =
        (static_cast<uint32_t>(half & 0x7FFF) << 13) | (static_cast<uint32_t>(half & 0x8000) << 16);
    return std::bit_cast<float>(bits) * 0x1p112f;
}

/// HalfToFloatFast of four halves read from any address, in one register's lanes. Any thread.
inline __m128 HalfToFloatFast4(const void* halves) {
    const __m128i h =
        _mm_unpacklo_epi16(_mm_loadl_epi64(static_cast<const __m128i*>(halves)), _mm_setzero_si128());
    const __m128i magnitude = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x7FFF)), 13);
    const __m128i sign = _mm_slli_epi32(_mm_and_si128(h, _mm_set1_epi32(0x8000)), 16);
    return _mm_mul_ps(_mm_castsi128_ps(_mm_or_si128(magnitude, sign)), _mm_set1_ps(0x1p112f));
}
