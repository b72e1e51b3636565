/*
 * Compression walks the input once, finds earlier copies through a hash of three bytes, and writes
 * literal runs and matches through Writer, which stops at the capacity. Decompression replays
 * those instructions against its own output, so a match can only refer to bytes already decoded.
 * FastLZCompressor chooses the level by size when packing, but unpacking reads it from the block's
 * first byte. The class turns the coder's sizes into Detour statuses and also demands the expected
 * grid size. Buffers belong to the caller, and after a failure the output may hold part of the
 * data.
 */
#include "nav/tiles/fastlz.h"

#include <recastnavigation/DetourStatus.h>

#include <cstring>

namespace {

constexpr int32_t kMaxLiteralRun = 32;
constexpr int32_t kMinMatch = 3;
constexpr int32_t kLevel1MaxMatch = 264; // 7 + 2 + 255
constexpr int32_t kLevel1MaxDistance = 8192;
// Thirteen bits could express 8192, but their all-ones value, offset 8191, is level 2's escape, so
// near distances end one sooner.
constexpr int32_t kLevel2NearDistance = 8191;
constexpr int32_t kLevel2MaxDistance = 8191 + 65536;
constexpr int32_t kHashBits = 13;

// Needs three readable bytes. The product's top 13 bits index the table; different triples can
// share a slot, so the caller compares the bytes as well.
uint32_t Hash3(const uint8_t* p) {
    const uint32_t v = uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
    return (v * 2654435761u) >> (32 - kHashBits);
}

// Appends to the block while there is room; `ok` falls at the first byte that does not fit.
struct Writer {
    uint8_t* out;
    int32_t capacity;
    int32_t at = 0;
    bool ok = true;

    void Byte(uint32_t b) {
        if (at >= capacity) {
            ok = false;
            return;
        }
        out[at++] = static_cast<uint8_t>(b);
    }
    // Seventy bytes become runs of 32, 32 and 6 with headers 31, 31 and 5. A run is checked whole,
    // header included, before any of it is written.
    void Literals(const uint8_t* from, int32_t count) {
        while (ok && count > 0) {
            const int32_t run = count < kMaxLiteralRun ? count : kMaxLiteralRun;
            if (at + 1 + run > capacity) {
                ok = false;
                return;
            }
            out[at++] = static_cast<uint8_t>(run - 1);
            std::memcpy(out + at, from, size_t(run));
            at += run;
            from += run;
            count -= run;
        }
    }
};

// One match instruction of `length` bytes (at least 3; level 1 at most 264) from `distance` back.
void Match(Writer* w, int32_t level, int32_t length, int32_t distance) {
    const int32_t code = length - 2;
    const uint32_t m = code < 7 ? uint32_t(code) : 7u;
    if (level == 1 || distance <= kLevel2NearDistance) {
        // The offset's high five bits share the first byte. At level 1, 10 bytes from 300 back
        // give code 8 and offset 299, written as 225, 1, 43.
        const uint32_t ofs = uint32_t(distance - 1);
        w->Byte(m << 5 | ofs >> 8);
        if (m == 7) {
            if (level == 1) {
                w->Byte(uint32_t(code - 7));
            } else {
                // The last byte must be under 255, even if it is 0: a rest of 255 is written as
                // 255, 0, or the decoder would read on.
                for (int32_t rest = code - 7;; rest -= 255) {
                    w->Byte(rest >= 255 ? 255u : uint32_t(rest));
                    if (rest < 255) break;
                }
            }
        }
        w->Byte(ofs & 255);
        return;
    }
    // Level 2, far: the escape offset 8191, then the distance beyond it in 16 bits.
    const uint32_t far = uint32_t(distance - kLevel2NearDistance - 1);
    w->Byte(m << 5 | 31);
    if (m == 7)
        for (int32_t rest = code - 7;; rest -= 255) {
            w->Byte(rest >= 255 ? 255u : uint32_t(rest));
            if (rest < 255) break;
        }
    w->Byte(255);
    w->Byte(far >> 8);
    w->Byte(far & 255);
}

} // namespace

int32_t FastLZ_Compress(int32_t level, const uint8_t* input, int32_t bytes, uint8_t* output,
                        int32_t capacity) {
    if ((level != 1 && level != 2) || bytes < 0 || capacity < 0) return -1;
    if (bytes == 0) return 0;
    Writer w{output, capacity};
    int32_t table[1 << kHashBits];
    for (int32_t& slot : table) slot = -1;
    const int32_t maxDistance = level == 1 ? kLevel1MaxDistance : kLevel2MaxDistance;
    // The last bytes stay literals: a match needs three bytes to hash.
    const int32_t matchLimit = bytes - kMinMatch;
    int32_t anchor = 0; // first byte not yet written
    int32_t i = 1;      // the first byte is always a literal (the level sits in its run)
    while (i <= matchLimit && w.ok) {
        const uint32_t h = Hash3(input + i);
        const int32_t candidate = table[h];
        // The newest position replaces the older one even when no match follows, so later
        // distances stay short.
        table[h] = i;
        const int32_t distance = i - candidate;
        if (candidate < 0 || distance > maxDistance || std::memcmp(input + candidate, input + i, 3) != 0) {
            ++i;
            continue;
        }
        // The copy may run into the bytes being matched: eight equal bytes give two literals, then
        // a match of 6 at distance 1.
        int32_t length = kMinMatch;
        while (i + length < bytes && input[candidate + length] == input[i + length]) ++length;
        // A far match pays for its two extra bytes only from five bytes on.
        if (level == 2 && distance > kLevel2NearDistance && length < 5) {
            ++i;
            continue;
        }
        w.Literals(input + anchor, i - anchor);
        for (int32_t left = length; left > 0 && w.ok;) {
            // Level 1 splits a length of 265 into 262 and 3, since 264 would leave a single byte
            // that no match can express. Both pieces keep the same distance, as source and target
            // advance together.
            int32_t piece = level == 1 && left > kLevel1MaxMatch ? kLevel1MaxMatch : left;
            // Never leave a tail shorter than a match: take it one piece earlier.
            if (left - piece > 0 && left - piece < kMinMatch) piece = left - kMinMatch;
            Match(&w, level, piece, distance);
            left -= piece;
        }
        // The match's own positions join the table, so the next repeat finds the nearest copy.
        const int32_t end = i + length;
        for (int32_t k = i + 1; k < end && k <= matchLimit; ++k) table[Hash3(input + k)] = k;
        i = end;
        anchor = end;
    }
    w.Literals(input + anchor, bytes - anchor);
    if (!w.ok) return -1;
    // The first instruction is a literal run, whose top three bits are zero, so the level fits
    // there; level 1 is stored as 0 and needs no mark.
    if (level == 2) output[0] |= 1u << 5;
    return w.at;
}

int32_t FastLZ_Decompress(const uint8_t* input, int32_t bytes, uint8_t* output, int32_t capacity) {
    if (bytes <= 0 || input == nullptr) return 0;
    const uint32_t level = (uint32_t{input[0]} >> 5) + 1;
    if (level != 1 && level != 2) return 0;
    int64_t ip = 0, op = 0;
    uint32_t ctrl = input[ip++] & 31u;
    for (;;) {
        if (ctrl < 32) {
            const int64_t run = int64_t{ctrl} + 1;
            if (ip + run > bytes || op + run > capacity) return -1;
            std::memcpy(output + op, input + ip, size_t(run));
            ip += run;
            op += run;
        } else {
            const uint32_t m = ctrl >> 5;
            int64_t length = int64_t{m} + 2;
            if (m == 7) {
                if (level == 1) {
                    if (ip >= bytes) return -1;
                    length += input[ip++];
                } else {
                    uint32_t extra;
                    // Summing stops once the length exceeds the capacity; the check before the
                    // copy then refuses the block.
                    do {
                        if (ip >= bytes) return -1;
                        extra = input[ip++];
                        length += extra;
                    } while (extra == 255 && length <= capacity);
                }
            }
            if (ip >= bytes) return -1;
            const uint32_t low = input[ip++];
            int64_t distance = int64_t{(ctrl & 31u) << 8 | low} + 1;
            if (level == 2 && (ctrl & 31u) == 31 && low == 255) {
                if (ip + 2 > bytes) return -1;
                // Bytes 7 and 16 give 1808 + 8192 = 10000, the inverse of `far` in Match.
                distance = (int64_t{input[ip]} << 8 | input[ip + 1]) + kLevel2NearDistance + 1;
                ip += 2;
            }
            // Has to precede the pointer arithmetic: `from` lies inside the output only when the
            // distance is at most `op`.
            if (distance > op || op + length > capacity) return -1;
            uint8_t* to = output + op;
            const uint8_t* from = to - distance;
            if (distance >= length) {
                std::memcpy(to, from, size_t(length));
            } else if (distance == 1) {
                std::memset(to, *from, size_t(length)); // a run: the grids' commonest match
            } else {
                // Overlapping: the pattern repeats. Steps of the distance (at most 8 bytes) never
                // read what the same step writes.
                const int64_t step = distance < 8 ? distance : 8;
                int64_t k = 0;
                for (; k + step <= length; k += step) std::memcpy(to + k, from + k, size_t(step));
                for (; k < length; ++k) to[k] = from[k];
            }
            op += length;
        }
        if (ip >= bytes) break;
        ctrl = input[ip++];
    }
    return static_cast<int32_t>(op);
}

// FastLZCompressor

int32_t FastLZ_ExpectedGridBytes(int32_t bufferSize) {
    return bufferSize % 4 == 0 ? bufferSize / 4 * 3 : bufferSize;
}

int FastLZCompressor::maxCompressedSize(const int bufferSize) {
    return FastLZ_MaxCompressedSize(bufferSize);
}

dtStatus FastLZCompressor::compress(const unsigned char* buffer, const int bufferSize,
                                    unsigned char* compressed, const int maxCompressedSize,
                                    int* compressedSize) {
    const int32_t size =
        FastLZ_Compress(FastLZ_LevelFor(bufferSize), buffer, bufferSize, compressed, maxCompressedSize);
    if (compressedSize != nullptr) *compressedSize = size < 0 ? 0 : size;
    return size < 0 ? DT_FAILURE : DT_SUCCESS;
}

dtStatus FastLZCompressor::decompress(const unsigned char* compressed, const int compressedSize,
                                      unsigned char* buffer, const int maxBufferSize, int* bufferSize) {
    const int32_t size = FastLZ_Decompress(compressed, compressedSize, buffer, maxBufferSize);
    if (bufferSize != nullptr) *bufferSize = size < 0 ? 0 : size;
    // A 9216-byte buffer must yield exactly 6912 bytes. The test for size > 0 also fails a buffer
    // of 0 bytes, where expected and decoded size could both be 0.
    return size == FastLZ_ExpectedGridBytes(maxBufferSize) && size > 0 ? DT_SUCCESS : DT_FAILURE;
}
