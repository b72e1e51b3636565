/*
 * Serialises numbers and arrays into a byte buffer through a cursor owned by the caller, which
 * moves forward by the bytes written. Numbers are stored little-endian whatever the host's order.
 * The caller provides enough room beforehand.
 */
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
    // The bit pattern goes out unchanged, so negative zero and NaN payloads survive.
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
    // Returning early keeps a null source legal for a count of 0, which memcpy itself does not
    // allow.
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
