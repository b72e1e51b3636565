/*
 * Copies bytes between callers and one buffer through a single file-wide record, which each Begin
 * call replaces whole, error included. At most one of its two pointers is set, so writing to a
 * read stream fails, and so does the reverse.
 */
#include "platform/save/save_stream.h"

#include <cstring>

namespace {

struct SaveStream {
    uint8_t* writeTo;
    const uint8_t* readFrom;
    uint32_t limit;
    // Never passes limit, so limit - cursor cannot wrap below zero.
    uint32_t cursor;
    int32_t error;
};
constinit SaveStream g_stream{};

} // namespace

void SaveData_BeginWriteStream(void* buffer, uint32_t capacity) {
    g_stream = SaveStream{static_cast<uint8_t*>(buffer), nullptr, buffer != nullptr ? capacity : 0, 0,
                          kSaveStreamOk};
}

void SaveData_BeginReadStream(const void* data, uint32_t length) {
    g_stream = SaveStream{nullptr, static_cast<const uint8_t*>(data), data != nullptr ? length : 0, 0,
                          kSaveStreamOk};
}

void SaveData_EndStream() {
    g_stream = SaveStream{};
}

bool SaveData_WriteBytes(const void* source, uint32_t length) {
    // Compares with the room left because cursor + length could wrap: limit 10 and cursor 8 leave
    // 2, so a length of 3 fails.
    if (g_stream.writeTo == nullptr || length > g_stream.limit - g_stream.cursor) {
        g_stream.error = kSaveStreamOverflow;
        return false;
    }
    // The length test lets a null source pass with 0 bytes.
    if (length != 0) std::memcpy(g_stream.writeTo + g_stream.cursor, source, length);
    g_stream.cursor += length;
    return true;
}

bool SaveData_ReadBytes(void* destination, uint32_t length) {
    if (g_stream.readFrom == nullptr || length > g_stream.limit - g_stream.cursor) {
        g_stream.error = kSaveStreamUnderflow;
        return false;
    }
    if (length != 0) std::memcpy(destination, g_stream.readFrom + g_stream.cursor, length);
    g_stream.cursor += length;
    return true;
}

uint32_t SaveData_StreamUsed() {
    return g_stream.cursor;
}

int32_t SaveData_StreamError() {
    return g_stream.error;
}
