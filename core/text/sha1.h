// SHA-1 (FIPS 180-4), for name-based GUIDs, and HMAC-SHA1 (RFC 2104), which signs telemetry
// requests. A context is a plain value on the caller's stack; nothing allocates. One thread
// per context. Blocks are compressed with the processor's SHA instructions where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

struct Sha1Context {
    uint32_t state[5];
    uint32_t count[2]; // bits, low word first
    uint8_t buffer[64];
};

void Sha1_Init(Sha1Context* context);
/// Adds `length` bytes; the digest equals that of all input concatenated.
void Sha1_Update(Sha1Context* context, const void* data, size_t length);
/// Pads, writes the 20-byte digest and then zeroes the context.
void Sha1_Final(Sha1Context* context, uint8_t digest[20]);
/// The compression of one 64-byte block (80 rounds).
void Sha1_Transform(uint32_t state[5], const uint8_t block[64]);

/// HMAC-SHA1 of the message under the key, as 40 lower-case hex characters and a NUL (41
/// bytes). Keys longer than 64 bytes are hashed first.
void HmacSha1_Hex(const void* key, size_t keyLength, const void* message, size_t messageLength, char* text);

namespace detail {
/// The block functions behind Sha1_Update, for tests that compare them.
void Sha1_BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks);
void Sha1_BlocksShaNi(uint32_t state[5], const uint8_t* data, size_t blocks);
bool Sha1_HasShaNi();
} // namespace detail
