// Our coder of the FastLZ block format, levels 1 and 2, and the tile caches' compressor over
// it. A block is a run of instructions: a literal run 000LLLLL (L + 1 bytes follow), a match
// MMMRRRRR RRRRRRRR of M + 2 bytes (M 1-6) from R + 1 bytes back, or with M = 7 a longer match
// whose extra length follows the first byte (level 1: one byte, level 2: bytes summed while they
// are 255). Level 1 reaches 8192 bytes back; level 2 reaches 8191 near and, with R = 8191, a
// 16-bit distance after the match (8192 more). The first byte's top three bits give the level
// minus one. Pure functions, any thread.
//
//   uint8_t packed[FastLZ_MaxCompressedSize(n)];
//   const int32_t bytes = FastLZ_Compress(FastLZ_LevelFor(n), grids, n, packed, sizeof packed);
//   const int32_t size = FastLZ_Decompress(packed, bytes, grids, n);  // -1: corrupt
#pragma once

#include <recastnavigation/DetourTileCacheBuilder.h>

#include <cstdint>

/// Level 2 above 65,535 input bytes, else level 1.
constexpr int32_t FastLZ_LevelFor(int32_t bytes) {
    return bytes > 65535 ? 2 : 1;
}
/// Room a compressed block of `bytes` input bytes may need: max(66, n + n/20 + 1).
constexpr int32_t FastLZ_MaxCompressedSize(int32_t bytes) {
    const int32_t room = bytes + bytes / 20 + 1;
    return room > 66 ? room : 66;
}
/// The block of `bytes` input bytes at the level (1 or 2); its size, or -1 when `capacity`
/// bytes would not hold it (or the level is neither).
int32_t FastLZ_Compress(int32_t level, const uint8_t* input, int32_t bytes, uint8_t* output,
                        int32_t capacity);
/// The decoded size; 0 when the first byte names no level (nor for an empty block); -1 when the
/// block is corrupt: it ends inside an instruction, reaches before the output's start or would
/// pass `capacity`.
int32_t FastLZ_Decompress(const uint8_t* input, int32_t bytes, uint8_t* output, int32_t capacity);

/// The compressor every tile cache uses (no state: workers share it). `decompress` succeeds only
/// with the whole grids: three quarters of a buffer whose size is a multiple of 4 (a tile
/// cache's grid buffer holds a fourth grid, the regions, after the three it decodes), else the
/// whole buffer; a short or corrupt block is refused, never built into an empty layer. Failure
/// is 0x80000000, success 0x40000000.
class FastLZCompressor : public dtTileCacheCompressor {
public:
    int maxCompressedSize(const int bufferSize) override;
    /// Level 2 above 65,535 bytes, else 1; failure when `maxCompressedSize` bytes would not do.
    dtStatus compress(const unsigned char* buffer, const int bufferSize, unsigned char* compressed,
                      const int maxCompressedSize, int* compressedSize) override;
    dtStatus decompress(const unsigned char* compressed, const int compressedSize, unsigned char* buffer,
                        const int maxBufferSize, int* bufferSize) override;
};
/// The grid bytes a decompression into a buffer of `bufferSize` bytes must give (the rule above).
int32_t FastLZ_ExpectedGridBytes(int32_t bufferSize);
