// The byte cursor of the mesh blobs: least significant byte first, no alignment, floats as the
// u32 of their bits (−0.0 and NaN payloads kept). Writers advance a plain pointer into a buffer
// sized beforehand; readers carry the end of their data, and a read past it moves nothing,
// yields zeros and marks the cursor failed for good, so a loader checks once at the end.
#pragma once

#include "core/system/byte_order.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

struct KnmReadCursor {
    const uint8_t* m_p;
    const uint8_t* m_end;
    bool m_failed;

    size_t Remaining() const { return static_cast<size_t>(m_end - m_p); }
};
inline KnmReadCursor KnmReadCursor_Make(const uint8_t* data, size_t size) {
    return {data, data + size, false};
}

void knmWriteU8(uint8_t** cursor, uint8_t value);
void knmWriteU16(uint8_t** cursor, uint16_t value);
void knmWriteU32(uint8_t** cursor, uint32_t value);
void knmWriteFloat(uint8_t** cursor, float value);
void knmWriteU64(uint8_t** cursor, uint64_t value);
void knmWriteU32x3(uint8_t** cursor, const uint32_t* values);
void knmWriteBytes(uint8_t** cursor, const void* bytes, uint32_t count);
void knmWriteU16Array(uint8_t** cursor, const uint16_t* values, uint32_t count);
void knmWriteU32Array(uint8_t** cursor, const uint32_t* values, uint32_t count);
void knmWriteU64Array(uint8_t** cursor, const uint64_t* values, uint32_t count);

// Readers, inline: loaders call them once per field.

/// Claims `bytes` at the cursor, or fails it for good and gives null.
inline const uint8_t* knmReadTake(KnmReadCursor* cursor, size_t bytes) {
    if (__builtin_expect(cursor->m_failed || cursor->Remaining() < bytes, 0)) {
        cursor->m_failed = true;
        return nullptr;
    }
    const uint8_t* p = cursor->m_p;
    cursor->m_p += bytes;
    return p;
}
inline void knmReadU8(KnmReadCursor* cursor, uint8_t* out) {
    const uint8_t* p = knmReadTake(cursor, 1);
    *out = p ? *p : 0;
}
inline void knmReadU16(KnmReadCursor* cursor, uint16_t* out) {
    const uint8_t* p = knmReadTake(cursor, 2);
    *out = p ? LoadLe16(p) : 0;
}
inline void knmReadU32(KnmReadCursor* cursor, uint32_t* out) {
    const uint8_t* p = knmReadTake(cursor, 4);
    *out = p ? LoadLe32(p) : 0;
}
inline void knmReadU64(KnmReadCursor* cursor, uint64_t* out) {
    const uint8_t* p = knmReadTake(cursor, 8);
    *out = p ? LoadLe64(p) : 0;
}
inline void knmReadBytes(KnmReadCursor* cursor, void* out, uint32_t count) {
    const uint8_t* p = knmReadTake(cursor, count);
    if (count == 0) return;
    if (p)
        std::memcpy(out, p, count);
    else
        std::memset(out, 0, count);
}
inline void knmReadU16Array(KnmReadCursor* cursor, uint16_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmReadU16(cursor, &out[i]);
}
inline void knmReadU32Array(KnmReadCursor* cursor, uint32_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmReadU32(cursor, &out[i]);
}
inline void knmReadU64Array(KnmReadCursor* cursor, uint64_t* out, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) knmReadU64(cursor, &out[i]);
}
inline void knmReadU32x3(KnmReadCursor* cursor, uint32_t* out) {
    knmReadU32Array(cursor, out, 3);
}
