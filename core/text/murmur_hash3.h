// MurmurHash3, its x64 128-bit and x86 32-bit forms: the non-cryptographic hash that keys
// the render back end's shader cache. Pure functions of their input; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

/// The published x64 128-bit hash, except that the two 64-bit lanes start from the two seed
/// words given. With both words equal to a 32-bit seed it equals the published form.
void MurmurHash3_x64_128(const void* data, size_t length, const uint64_t seed[2], uint64_t out[2]);
/// The published x86 32-bit hash.
void MurmurHash3_x86_32(const void* data, size_t length, uint32_t seed, uint32_t* out);
