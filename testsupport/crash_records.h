// Decodes a crash structured-data stream with msgpack-c, a reader independent of our writer:
// the header {0: 0, 1: "KDXFD"}, value records {0: 2, 2: key, 3: value} and the close {0: 1}.
// Tests link msgpack-c (pkg-config "msgpack").
#pragma once

#include "core/system/structured_data.h"

#include <msgpack.h>

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

// FillValue sets the fields that match type; the others keep their defaults.
struct CrashRecord {
    int64_t kind = -1; // 0 header, 1 close, 2 value
    std::string key;   // value records; the tag for the header
    // Also stays nil for a record that has no value field, such as the header.
    msgpack_object_type type = MSGPACK_OBJECT_NIL;
    bool boolean = false;
    int64_t integer = 0; // signed and unsigned integers (as stored)
    uint64_t unsignedInteger = 0;
    double real = 0;
    std::string text;                 // strings, bins and ext payloads
    std::vector<std::string> strings; // arrays of strings
    std::vector<uint64_t> numbers;    // arrays of non-negative integers
    // Counts every element, so it exceeds strings and numbers together when the array holds other
    // kinds.
    size_t arraySize = 0;
};

struct CrashStream {
    std::vector<CrashRecord> records;
    bool wellFormed = true; // every record decoded and had the expected shape
    // Keeps stream order and repeats a key that was written twice.
    std::vector<std::string> Keys() const {
        std::vector<std::string> keys;
        for (const CrashRecord& record : records)
            if (record.kind == 2) keys.push_back(record.key);
        return keys;
    }
    // Returns the first match. The pointer leads into records, so it lasts no longer than the
    // stream.
    const CrashRecord* Find(const std::string& key) const {
        for (const CrashRecord& record : records)
            if (record.kind == 2 && record.key == key) return &record;
        return nullptr;
    }
};

// msgpack strings carry a length and no NUL, so the sized constructor is needed; it also keeps
// zero bytes inside the payload.
inline std::string ObjectText(const msgpack_object& o) {
    switch (o.type) {
    case MSGPACK_OBJECT_STR:
        return std::string(o.via.str.ptr, o.via.str.size);
    case MSGPACK_OBJECT_BIN:
        return std::string(o.via.bin.ptr, o.via.bin.size);
    case MSGPACK_OBJECT_EXT:
        return std::string(o.via.ext.ptr, o.via.ext.size);
    default:
        return std::string();
    }
}

inline void FillValue(const msgpack_object& o, CrashRecord* record) {
    record->type = o.type;
    switch (o.type) {
    case MSGPACK_OBJECT_BOOLEAN:
        record->boolean = o.via.boolean;
        break;
    case MSGPACK_OBJECT_POSITIVE_INTEGER:
        record->unsignedInteger = o.via.u64;
        // A value above INT64_MAX turns negative here: 2^64 - 1 reads as -1, while unsignedInteger
        // keeps it whole.
        record->integer = static_cast<int64_t>(o.via.u64);
        break;
    case MSGPACK_OBJECT_NEGATIVE_INTEGER:
        record->integer = o.via.i64;
        break;
    case MSGPACK_OBJECT_FLOAT32:
    case MSGPACK_OBJECT_FLOAT64:
        // msgpack-c widens a 32-bit float to double, so both kinds are read from f64.
        record->real = o.via.f64;
        break;
    case MSGPACK_OBJECT_ARRAY:
        record->arraySize = o.via.array.size;
        for (uint32_t i = 0; i < o.via.array.size; ++i) {
            const msgpack_object& element = o.via.array.ptr[i];
            // Strings and numbers go to separate lists, so a mixed array loses the order between
            // them.
            if (element.type == MSGPACK_OBJECT_STR) record->strings.push_back(ObjectText(element));
            if (element.type == MSGPACK_OBJECT_POSITIVE_INTEGER) record->numbers.push_back(element.via.u64);
        }
        break;
    default:
        record->text = ObjectText(o);
        break;
    }
}

// Stops at the first object that does not decode or is not a map; the records before it are kept.
inline CrashStream DecodeCrashStream(const void* data, size_t length) {
    CrashStream stream;
    msgpack_unpacked unpacked;
    msgpack_unpacked_init(&unpacked);
    size_t offset = 0;
    while (offset < length) {
        // Moves offset past the object it read. An object cut off at the end is not a success
        // either, so it also clears wellFormed. The next call frees the previous object, which is
        // why the record holds copies.
        if (msgpack_unpack_next(&unpacked, static_cast<const char*>(data), length, &offset) !=
            MSGPACK_UNPACK_SUCCESS) {
            stream.wellFormed = false;
            break;
        }
        const msgpack_object& map = unpacked.data;
        if (map.type != MSGPACK_OBJECT_MAP) {
            stream.wellFormed = false;
            break;
        }
        CrashRecord record;
        for (uint32_t i = 0; i < map.via.map.size; ++i) {
            const msgpack_object_kv& kv = map.via.map.ptr[i];
            if (kv.key.type != MSGPACK_OBJECT_POSITIVE_INTEGER) stream.wellFormed = false;
            const uint64_t field = kv.key.via.u64;
            if (field == 0) record.kind = static_cast<int64_t>(kv.val.via.u64);
            // The header's tag (field 1) and a value's key (field 2) share one member; kind tells
            // them apart.
            if (field == 1 || field == 2) record.key = ObjectText(kv.val);
            if (field == 3) FillValue(kv.val, &record);
        }
        stream.records.push_back(record);
    }
    msgpack_unpacked_destroy(&unpacked);
    return stream;
}

/// Runs a document over a 64 KiB crash area through `write` and decodes what was handed over.
template <class Write> CrashStream CaptureCrashStream(Write write) {
    // Static, so calls with the same callable type reuse one area and must not overlap. The
    // returned stream owns copies and outlives the next run.
    alignas(16) static uint8_t area[65536];
    kdx::StructuredData::CrashWriterContext context;
    kdx::StructuredData::CrashWriterContext_Init(&context, area, sizeof area);
    {
        kdx::StructuredData::StructuredWindowsData data(&context);
        write(data);
    }
    // Read after the block above has closed, when the writer has been destroyed.
    return DecodeCrashStream(context.handedData.load(), context.handedLength.load());
}

} // namespace testsupport
