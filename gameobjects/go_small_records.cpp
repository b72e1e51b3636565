#include "gameobjects/go_small_records.h"

#include "core/reflection/half_float.h"

#include <cmath>
#include <cstring>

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
    float s = 0.0f;
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<float>(bytes[i]) * 0.007874016f;
        s += out[i] * out[i];
    }
    // No direction: stay zero rather than scaling by an infinite reciprocal.
    if (s == 0.0f) return;
    float r = 1.0f / std::sqrt(s);
    r = r * (1.5f - 0.5f * s * r * r);
    for (int i = 0; i < 4; ++i) out[i] *= r;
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
