#include "external/kinemotion2.0/include/kine_motion/util/knm_byte_cursor.h"

#include "core/system/byte_order.h"

#include <bit>
#include <cstring>

void knmWriteU8(uint8_t** cursor, uint8_t value) {
    **cursor = value;
    *cursor += 1;
}
void knmWriteU16(uint8_t** cursor, uint16_t value) {
    StoreLe16(*cursor, value);
    *cursor += 2;
}
void knmWriteU32(uint8_t** cursor, uint32_t value) {
    StoreLe32(*cursor, value);
    *cursor += 4;
}
void knmWriteFloat(uint8_t** cursor, float value) {
    knmWriteU32(cursor, std::bit_cast<uint32_t>(value));
}
void knmWriteU64(uint8_t** cursor, uint64_t value) {
    StoreLe64(*cursor, value);
    *cursor += 8;
}
void knmWriteU32x3(uint8_t** cursor, const uint32_t* values) {
    knmWriteU32Array(cursor, values, 3);
}
void knmWriteBytes(uint8_t** cursor, const void* bytes, uint32_t count) {
    if (count == 0) return;
    std::memcpy(*cursor, bytes, count);
    *cursor += count;
}
void knmWriteU16Array(uint8_t** cursor, const uint16_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmWriteU16(cursor, values[i]);
}
void knmWriteU32Array(uint8_t** cursor, const uint32_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmWriteU32(cursor, values[i]);
}
void knmWriteU64Array(uint8_t** cursor, const uint64_t* values, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmWriteU64(cursor, values[i]);
}

namespace {

// Claims `bytes` at the cursor, or fails it (for good) and gives null.
const uint8_t* Take(KnmReadCursor* cursor, size_t bytes) {
    if (cursor->m_failed || cursor->Remaining() < bytes) {
        cursor->m_failed = true;
        return nullptr;
    }
    const uint8_t* p = cursor->m_p;
    cursor->m_p += bytes;
    return p;
}

} // namespace

void knmReadU8(KnmReadCursor* cursor, uint8_t* out) {
    const uint8_t* p = Take(cursor, 1);
    *out = p ? *p : 0;
}
void knmReadU16(KnmReadCursor* cursor, uint16_t* out) {
    const uint8_t* p = Take(cursor, 2);
    *out = p ? LoadLe16(p) : 0;
}
void knmReadU32(KnmReadCursor* cursor, uint32_t* out) {
    const uint8_t* p = Take(cursor, 4);
    *out = p ? LoadLe32(p) : 0;
}
void knmReadU64(KnmReadCursor* cursor, uint64_t* out) {
    const uint8_t* p = Take(cursor, 8);
    *out = p ? LoadLe64(p) : 0;
}
void knmReadU32x3(KnmReadCursor* cursor, uint32_t* out) {
    knmReadU32Array(cursor, out, 3);
}
void knmReadBytes(KnmReadCursor* cursor, void* out, uint32_t count) {
    const uint8_t* p = Take(cursor, count);
    if (p && count != 0)
        std::memcpy(out, p, count);
    else if (count != 0)
        std::memset(out, 0, count);
}
void knmReadU16Array(KnmReadCursor* cursor, uint16_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmReadU16(cursor, &out[i]);
}
void knmReadU32Array(KnmReadCursor* cursor, uint32_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmReadU32(cursor, &out[i]);
}
void knmReadU64Array(KnmReadCursor* cursor, uint64_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmReadU64(cursor, &out[i]);
}
