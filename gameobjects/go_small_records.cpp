#include "gameobjects/go_small_records.h"

#include "core/reflection/half_float.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

// Truncation toward zero that saturates instead of leaving the range (undefined in C++).
int32_t TruncateToInt32(float v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483648.0f) return INT32_MAX;
    if (v <= -2147483648.0f) return INT32_MIN;
    return static_cast<int32_t>(v);
}

uint32_t ReadU32(const unsigned char* bytes, size_t at) {
    uint32_t v;
    std::memcpy(&v, bytes + at, 4);
    return v;
}

// UI data file layout: offsets count from byte 12; the string table offset at 28, the entry
// count at 36; records follow the 8-byte entries at base + 28 + 8 × entries.
constexpr size_t kUiBase = 12;
constexpr size_t kUiHeader = 40;
constexpr size_t kUiRecordHead = 12;

} // namespace

int32_t PackFixed16(uint16_t* out, float x) {
    const int32_t n = TruncateToInt32(x * 640.0f + 0.005f);
    *out = static_cast<uint16_t>(n);
    return n;
}

float UnpackFixed16(uint16_t v) {
    return static_cast<float>(v) * 0.0015625f;
}

void PackNormal8(int8_t out[4], const float v[4]) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<int8_t>(TruncateToInt32(v[i] * 127.0f));
}

void UnpackNormal8(float out[4], const int8_t bytes[4]) {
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

void StoreHalfFloat(uint16_t* field, float x) {
    *field = HalfFromFloat(x);
}

const char* UiDataFile_RecordName(const void* file, size_t size, uint32_t n) {
    const auto* bytes = static_cast<const unsigned char*>(file);
    if (bytes == nullptr || size < kUiHeader) return "";
    const uint64_t table = kUiBase + uint64_t(ReadU32(bytes, 28));
    const uint64_t entries = ReadU32(bytes, 36);
    uint64_t record = kUiBase + 28 + 8 * entries;
    for (uint32_t i = 0;; ++i) {
        if (record + kUiRecordHead > size) return "";
        const uint32_t length = ReadU32(bytes, record) & 0xFFFFFF;
        // A record shorter than its head cannot be stepped over (length 0 would never move).
        if (length < kUiRecordHead || record + length > size) return "";
        if (i == n) break;
        record += length;
    }
    const uint64_t entry = table + uint64_t(ReadU32(bytes, record + 8));
    if (entry + 8 > size) return "";
    const uint64_t name = table + uint64_t(ReadU32(bytes, entry + 4));
    if (name >= size || std::memchr(bytes + name, 0, size - name) == nullptr) return "";
    return reinterpret_cast<const char*>(bytes + name);
}
