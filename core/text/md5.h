// MD5 (RFC 1321), for the hex digest of telemetry request bodies and name-based GUIDs. A
// context is a plain value on the caller's stack; nothing allocates. One thread per context.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5Context {
    uint32_t state[4];
    uint32_t count[2]; // bits, low word first
    uint8_t buffer[64];
};

void Md5_Init(Md5Context* context);
/// Adds `length` bytes; the digest equals that of all input concatenated.
void Md5_Update(Md5Context* context, const void* data, size_t length);
/// Pads, writes the 16-byte digest and then overwrites the whole context with zeros.
void Md5_Final(Md5Context* context, uint8_t digest[16]);
/// The compression of one 64-byte block.
void Md5_Transform(uint32_t state[4], const uint8_t block[64]);
/// 32 lower-case hex characters and no terminator (callers pass a cleared 33-byte buffer).
void Md5_ToHex(const uint8_t digest[16], char* text);
