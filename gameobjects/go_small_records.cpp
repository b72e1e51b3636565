#include "gameobjects/go_small_records.h"

#include "core/reflection/half_float.h"

#include <cmath>
#include <cstring>
#include <emmintrin.h>

namespace {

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

float UnpackFixed16(uint16_t v) {
    return static_cast<float>(v) * 0.0015625f;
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
