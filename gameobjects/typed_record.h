// Packed typed records: a block of schema-typed data as packages store it, with the offsets of
// its pointer fields, unpacked into a fresh block whose pointer fields point into it. Layout
// (little-endian): the 20-byte header {type id, payload size, fix-up count, head words,
// alignment}, the fix-up offsets (u32 each), then from byte 4 × head words the payload; a
// fix-up names an 8-byte slot of the payload that holds an offset into the payload. Every
// count and offset is checked against the record before anything is copied. Any thread.
#pragma once

#include <cstdint>

constexpr uint32_t kTypedRecordHeader = 20;
constexpr uint32_t kTypedRecordMaxAlign = 4096;

struct TypedRecordInfo {
    int32_t type;
    uint32_t size;
    uint32_t alignment; // a power of two, at least 8
};

/// Checks the record of `length` bytes; false (with a reason, static text) when it does not
/// hold what it announces.
bool TypedRecord_Check(const void* record, uint64_t length, TypedRecordInfo* info, const char** reason);
/// A fresh block of the calling thread's current heap with the payload and its pointers
/// relocated; null (logged) for a refused record or when no block can be had. Free it with
/// Mem_GlobalFree. For a schema type, every pointer field (references included) that no fix-up
/// made, and every text that runs past the payload, is set to null (logged).
void* TypedRecord_Unpack(const void* record, uint64_t length, TypedRecordInfo* info);
