// The byte cursor of the mesh blobs: least significant byte first, no alignment, floats as the
// u32 of their bits (−0.0 and NaN payloads kept). Writers advance a plain pointer into a buffer
// sized beforehand; readers carry the end of their data, and a read past it moves nothing,
// yields zeros and marks the cursor failed for good, so a loader checks once at the end.
#pragma once

#include <cstddef>
#include <cstdint>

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

void knmReadU8(KnmReadCursor* cursor, uint8_t* out);
void knmReadU16(KnmReadCursor* cursor, uint16_t* out);
void knmReadU32(KnmReadCursor* cursor, uint32_t* out);
void knmReadU64(KnmReadCursor* cursor, uint64_t* out);
void knmReadU32x3(KnmReadCursor* cursor, uint32_t* out);
void knmReadBytes(KnmReadCursor* cursor, void* out, uint32_t count);
void knmReadU16Array(KnmReadCursor* cursor, uint16_t* out, uint32_t count);
void knmReadU32Array(KnmReadCursor* cursor, uint32_t* out, uint32_t count);
void knmReadU64Array(KnmReadCursor* cursor, uint64_t* out, uint32_t count);
