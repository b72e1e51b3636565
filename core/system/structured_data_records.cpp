// The value records of a structured-data document: MessagePack maps {0: 2, 2: key, 3: value},
// encoded piece by piece into stack buffers and written straight through the document's
// writer (no allocation, so the crash handler can use them).
#include "core/system/structured_data.h"

#include <cstring>

namespace kdx::StructuredData {

namespace {

// The 0x83 promises three pairs and the array stops right after the key 2, so each user must
// follow it with exactly one key string, kValueKey and exactly one value. Anything more or less
// shifts every record behind it for a reader.
constexpr uint8_t kRecordStart[] = {0x83, 0x00, 0x02, 0x02}; // map of 3, {0: 2, 2: <key>
constexpr uint8_t kValueKey = 0x03;                          // 3: <value>}

// Big-endian bytes of an integer of N bytes, after a type byte.
template <class T> void Typed(const WriteHandler& out, uint8_t type, T value) {
    // Type byte and payload are built together so that they leave in a single write. The code does
    // not check that the type byte suits sizeof(T); a reader takes the payload length from the
    // type byte, so the caller must pair them correctly.
    uint8_t bytes[1 + sizeof(T)];
    bytes[0] = type;
    uint64_t bits = 0;
    // Copying the bytes rather than converting keeps the bit pattern of floats and negative
    // numbers. It relies on a little-endian host, where the value lands in the low bytes of bits:
    // the uint16_t 0x1234 gives bits 0x1234, then the shifts by 8 and 0 emit 0x12, 0x34.
    std::memcpy(&bits, &value, sizeof(T));
    for (size_t i = 0; i < sizeof(T); ++i)
        bytes[1 + i] = static_cast<uint8_t>(bits >> (8 * (sizeof(T) - 1 - i)));
    out.write(out.user, bytes, sizeof bytes);
}

void Byte(const WriteHandler& out, uint8_t value) {
    out.write(out.user, &value, 1);
}

// fixarray, array 16 or array 32.
void ArrayHeader(const WriteHandler& out, uint32_t count) {
    // Picks the shortest header that holds the count: 15 gives 9F, 16 gives DC 00 10, and 70000
    // gives DD 00 01 11 70.
    if (count <= 15) {
        Byte(out, static_cast<uint8_t>(0x90 | count));
    } else if (count <= 0xFFFF) {
        Typed(out, 0xDC, static_cast<uint16_t>(count));
    } else {
        Typed(out, 0xDD, count);
    }
}

// Leaves the record open just after the value key. The caller owes one complete value, even for
// empty or null input, before another record may begin.
void Begin(const WriteHandler& out, const char* key) {
    out.write(out.user, kRecordStart, sizeof kRecordStart);
    StructuredData_WriteString(out, key);
    Byte(out, kValueKey);
}

void WriteGuid(const WriteHandler& out, const Guid& guid, int32_t byteOrder) {
    // 0xD8 is MessagePack's fixext 16, followed by extension type 0 and the 16 GUID bytes, hence
    // 18 bytes in all.
    uint8_t bytes[18] = {0xD8, 0x00};
    std::memcpy(bytes + 2, &guid, 16);
    // Order 1 reverses the leading 4-byte field and the two 2-byte fields and leaves the last
    // eight bytes alone: 33 22 11 00 55 44 77 66 becomes 00 11 22 33 44 55 66 77. Any other order
    // writes the bytes as they lie in memory.
    if (byteOrder == 1) {
        uint8_t* g = bytes + 2;
        // The reordered bytes need their own buffer, because swapping straight into g would
        // overwrite bytes still to be read.
        uint8_t swapped[8] = {g[3], g[2], g[1], g[0], g[5], g[4], g[7], g[6]};
        std::memcpy(g, swapped, sizeof swapped);
    }
    out.write(out.user, bytes, sizeof bytes);
}

template <class T> void TypedArray(const WriteHandler& out, uint8_t type, const T* values, uint32_t count) {
    // A null pointer must zero the count before the header goes out, so that header and elements
    // agree. The record then still gets its value, an empty array (0x90).
    if (values == nullptr) count = 0;
    ArrayHeader(out, count);
    // Elements are not packed: each repeats the type byte, so three int16_t values take 9 bytes
    // after the header.
    for (uint32_t i = 0; i < count; ++i) Typed(out, type, values[i]);
}

// Shared body of the fixed-width setters. As a free function it goes through the document's
// accessors, and it repeats the flush rule of EndRecord: only after the whole record, and only in
// immediate mode.
template <class T> void Scalar(StructuredData& data, const char* key, uint8_t type, T value) {
    const WriteHandler out = data.Handler();
    Begin(out, key);
    Typed(out, type, value);
    if (data.Immediate()) data.Writer()->Flush();
}

template <class T>
void Array(StructuredData& data, const char* key, uint8_t type, const T* values, uint32_t count) {
    const WriteHandler out = data.Handler();
    Begin(out, key);
    TypedArray(out, type, values, count);
    if (data.Immediate()) data.Writer()->Flush();
}

} // namespace

void StructuredData::EndRecord() {
    if (immediate_) writer_->Flush();
}

void StructuredData::SetString(const char* key, const char* text) {
    const WriteHandler out = Handler();
    Begin(out, key);
    StructuredData_WriteString(out, text);
    EndRecord();
}

void StructuredData::SetStringArray(const char* key, const char* const* texts, uint32_t count) {
    const WriteHandler out = Handler();
    Begin(out, key);
    if (texts == nullptr) count = 0;
    ArrayHeader(out, count);
    for (uint32_t i = 0; i < count; ++i) StructuredData_WriteString(out, texts[i]);
    EndRecord();
}

// The width follows the setter, not the size of the number: 5 is written as D2 00 00 00 05 and
// never shortened to a one-byte integer.
void StructuredData::SetInt32(const char* key, int32_t value) {
    Scalar(*this, key, 0xD2, value);
}
void StructuredData::SetUInt32(const char* key, uint32_t value) {
    Scalar(*this, key, 0xCE, value);
}
void StructuredData::SetUInt64(const char* key, uint64_t value) {
    Scalar(*this, key, 0xCF, value);
}
void StructuredData::SetInt64(const char* key, int64_t value) {
    Scalar(*this, key, 0xD3, value);
}
void StructuredData::SetInt16(const char* key, int16_t value) {
    Scalar(*this, key, 0xD1, value);
}
void StructuredData::SetUInt16(const char* key, uint16_t value) {
    Scalar(*this, key, 0xCD, value);
}
void StructuredData::SetSignedByte(const char* key, int8_t value) {
    Scalar(*this, key, 0xD0, value);
}
void StructuredData::SetByte(const char* key, uint8_t value) {
    Scalar(*this, key, 0xCC, value);
}
void StructuredData::SetFloat(const char* key, float value) {
    Scalar(*this, key, 0xCA, value);
}
void StructuredData::SetDouble(const char* key, double value) {
    Scalar(*this, key, 0xCB, value);
}
void StructuredData::SetInt8Array(const char* key, const int8_t* values, uint32_t count) {
    Array(*this, key, 0xD0, values, count);
}
void StructuredData::SetInt16Array(const char* key, const int16_t* values, uint32_t count) {
    Array(*this, key, 0xD1, values, count);
}
void StructuredData::SetInt32Array(const char* key, const int32_t* values, uint32_t count) {
    Array(*this, key, 0xD2, values, count);
}
void StructuredData::SetInt64Array(const char* key, const int64_t* values, uint32_t count) {
    Array(*this, key, 0xD3, values, count);
}
// Writes an array of numbers, unlike SetBinary: the bytes 1, 2, 3 become 93 CC 01 CC 02 CC 03
// here, but C4 03 01 02 03 there.
void StructuredData::SetUInt8Array(const char* key, const uint8_t* values, uint32_t count) {
    Array(*this, key, 0xCC, values, count);
}
void StructuredData::SetUInt16Array(const char* key, const uint16_t* values, uint32_t count) {
    Array(*this, key, 0xCD, values, count);
}
void StructuredData::SetUInt32Array(const char* key, const uint32_t* values, uint32_t count) {
    Array(*this, key, 0xCE, values, count);
}
void StructuredData::SetUInt64Array(const char* key, const uint64_t* values, uint32_t count) {
    Array(*this, key, 0xCF, values, count);
}
void StructuredData::SetFloatArray(const char* key, const float* values, uint32_t count) {
    Array(*this, key, 0xCA, values, count);
}
void StructuredData::SetDoubleArray(const char* key, const double* values, uint32_t count) {
    Array(*this, key, 0xCB, values, count);
}

void StructuredData::SetBool(const char* key, bool value) {
    const WriteHandler out = Handler();
    Begin(out, key);
    // MessagePack booleans are the type byte alone, so Byte is enough and no payload follows.
    Byte(out, value ? 0xC3 : 0xC2);
    EndRecord();
}

void StructuredData::SetBinary(const char* key, const void* bytes, uint32_t length) {
    const WriteHandler out = Handler();
    Begin(out, key);
    if (bytes == nullptr) length = 0;
    // The length field is one, two or four bytes wide: 255 gives C4 FF, 256 gives C5 01 00, and
    // 65536 gives C6 00 01 00 00.
    if (length <= 0xFF) {
        Typed(out, 0xC4, static_cast<uint8_t>(length));
    } else if (length <= 0xFFFF) {
        Typed(out, 0xC5, static_cast<uint16_t>(length));
    } else {
        Typed(out, 0xC6, length);
    }
    // Empty or null input has already been written in full as C4 00, so the handler is not called
    // with a null pointer or a zero length.
    if (length > 0) out.write(out.user, bytes, length);
    EndRecord();
}

void StructuredData::SetGuid(const char* key, const Guid& guid) {
    const WriteHandler out = Handler();
    Begin(out, key);
    WriteGuid(out, guid, guidByteOrder_);
    EndRecord();
}

void StructuredData::SetGuidArray(const char* key, const Guid* guids, uint32_t count) {
    const WriteHandler out = Handler();
    Begin(out, key);
    if (guids == nullptr) count = 0;
    ArrayHeader(out, count);
    for (uint32_t i = 0; i < count; ++i) WriteGuid(out, guids[i], guidByteOrder_);
    EndRecord();
}

void StructuredData::SetBoolArray(const char* key, const uint8_t* values, uint32_t count) {
    const WriteHandler out = Handler();
    Begin(out, key);
    if (values == nullptr) count = 0;
    ArrayHeader(out, count);
    // Any nonzero byte counts as true, so a 2 in the input still becomes C3 and only valid
    // booleans are written.
    for (uint32_t i = 0; i < count; ++i) Byte(out, values[i] != 0 ? 0xC3 : 0xC2);
    EndRecord();
}

void StructuredData::SetAssertionFailure() {
    SetBool("tb_assertion_failure", true);
}

// The array reference fixes the element count at compile time, so a caller cannot pass a shorter
// array or a null pointer.
void StructuredData::SetPassTimestamps(const uint64_t (&timestamps)[kPassTimestampCount]) {
    SetUInt64Array("tb_pass_timestamps", timestamps, kPassTimestampCount);
}

void StructuredData::SetRelookSessionName(const char* text) {
    SetString("QVRRelookSessionName", text);
}

} // namespace kdx::StructuredData
