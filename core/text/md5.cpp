/*
 * Computes MD5 digests incrementally. Md5_Init sets the starting state, Md5_Update feeds bytes
 * through the shared block buffering, which calls TransformBlocks for full 64-byte blocks, and
 * Md5_Final pads, writes the digest and zeroes the context. A context therefore needs Md5_Init
 * before its first use and again after each Md5_Final.
 */
#include "core/text/md5.h"

#include "core/system/byte_order.h"
#include "core/text/detail/block_digest.h"

#include <cstring>

namespace {

// s must be 1 to 31, since a shift by 32 is undefined; the rounds use 4 to 23.
inline uint32_t Md5Rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

// The four round functions, in forms with short dependency chains.
inline void StepF(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    // Picks the bit of c where b is 1 and of d where b is 0: with b = 1, d ^ (c ^ d) gives c.
    a += (d ^ (b & (c ^ d))) + x + t;
    a = Md5Rotl(a, s) + b;
}
inline void StepG(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    // This part does not need b, the word the previous step has just produced, so it can be worked
    // out while that step finishes.
    a += x + t + (~d & c);
    a += d & b; // the two parts share no bits, so adding them is the same as or-ing
    a = Md5Rotl(a, s) + b;
}
inline void StepH(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    a += (b ^ c ^ d) + x + t;
    a = Md5Rotl(a, s) + b;
}
inline void StepI(uint32_t& a, uint32_t b, uint32_t c, uint32_t d, uint32_t x, uint32_t t, int s) {
    a += (c ^ (b | ~d)) + x + t;
    a = Md5Rotl(a, s) + b;
}

// Folds whole blocks into the state; each block starts from the result of the one before, so order
// matters. Zero blocks leave the state unchanged.
void TransformBlocks(uint32_t state[4], const uint8_t* data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t x[16];
        for (int i = 0; i < 16; ++i) x[i] = LoadLe32(data + 4 * i);
        const uint32_t aa = a, bb = b, cc = c, dd = d;

        // The arguments rotate from step to step instead of the values: the word just updated is
        // passed as b to the next step.
        StepF(a, b, c, d, x[0], 0xd76aa478, 7);
        StepF(d, a, b, c, x[1], 0xe8c7b756, 12);
        StepF(c, d, a, b, x[2], 0x242070db, 17);
        StepF(b, c, d, a, x[3], 0xc1bdceee, 22);
        StepF(a, b, c, d, x[4], 0xf57c0faf, 7);
        StepF(d, a, b, c, x[5], 0x4787c62a, 12);
        StepF(c, d, a, b, x[6], 0xa8304613, 17);
        StepF(b, c, d, a, x[7], 0xfd469501, 22);
        StepF(a, b, c, d, x[8], 0x698098d8, 7);
        StepF(d, a, b, c, x[9], 0x8b44f7af, 12);
        StepF(c, d, a, b, x[10], 0xffff5bb1, 17);
        StepF(b, c, d, a, x[11], 0x895cd7be, 22);
        StepF(a, b, c, d, x[12], 0x6b901122, 7);
        StepF(d, a, b, c, x[13], 0xfd987193, 12);
        StepF(c, d, a, b, x[14], 0xa679438e, 17);
        StepF(b, c, d, a, x[15], 0x49b40821, 22);

        // The second round visits the message words in steps of 5 modulo 16, starting at 1: 1, 6,
        // 11, 0 and so on.
        StepG(a, b, c, d, x[1], 0xf61e2562, 5);
        StepG(d, a, b, c, x[6], 0xc040b340, 9);
        StepG(c, d, a, b, x[11], 0x265e5a51, 14);
        StepG(b, c, d, a, x[0], 0xe9b6c7aa, 20);
        StepG(a, b, c, d, x[5], 0xd62f105d, 5);
        StepG(d, a, b, c, x[10], 0x02441453, 9);
        StepG(c, d, a, b, x[15], 0xd8a1e681, 14);
        StepG(b, c, d, a, x[4], 0xe7d3fbc8, 20);
        StepG(a, b, c, d, x[9], 0x21e1cde6, 5);
        StepG(d, a, b, c, x[14], 0xc33707d6, 9);
        StepG(c, d, a, b, x[3], 0xf4d50d87, 14);
        StepG(b, c, d, a, x[8], 0x455a14ed, 20);
        StepG(a, b, c, d, x[13], 0xa9e3e905, 5);
        StepG(d, a, b, c, x[2], 0xfcefa3f8, 9);
        StepG(c, d, a, b, x[7], 0x676f02d9, 14);
        StepG(b, c, d, a, x[12], 0x8d2a4c8a, 20);

        // Here the steps are 3, starting at 5: 5, 8, 11, 14, 1.
        StepH(a, b, c, d, x[5], 0xfffa3942, 4);
        StepH(d, a, b, c, x[8], 0x8771f681, 11);
        StepH(c, d, a, b, x[11], 0x6d9d6122, 16);
        StepH(b, c, d, a, x[14], 0xfde5380c, 23);
        StepH(a, b, c, d, x[1], 0xa4beea44, 4);
        StepH(d, a, b, c, x[4], 0x4bdecfa9, 11);
        StepH(c, d, a, b, x[7], 0xf6bb4b60, 16);
        StepH(b, c, d, a, x[10], 0xbebfbc70, 23);
        StepH(a, b, c, d, x[13], 0x289b7ec6, 4);
        StepH(d, a, b, c, x[0], 0xeaa127fa, 11);
        StepH(c, d, a, b, x[3], 0xd4ef3085, 16);
        StepH(b, c, d, a, x[6], 0x04881d05, 23);
        StepH(a, b, c, d, x[9], 0xd9d4d039, 4);
        StepH(d, a, b, c, x[12], 0xe6db99e5, 11);
        StepH(c, d, a, b, x[15], 0x1fa27cf8, 16);
        StepH(b, c, d, a, x[2], 0xc4ac5665, 23);

        // And here 7, starting at 0: 0, 7, 14, 5.
        StepI(a, b, c, d, x[0], 0xf4292244, 6);
        StepI(d, a, b, c, x[7], 0x432aff97, 10);
        StepI(c, d, a, b, x[14], 0xab9423a7, 15);
        StepI(b, c, d, a, x[5], 0xfc93a039, 21);
        StepI(a, b, c, d, x[12], 0x655b59c3, 6);
        StepI(d, a, b, c, x[3], 0x8f0ccc92, 10);
        StepI(c, d, a, b, x[10], 0xffeff47d, 15);
        StepI(b, c, d, a, x[1], 0x85845dd1, 21);
        StepI(a, b, c, d, x[8], 0x6fa87e4f, 6);
        StepI(d, a, b, c, x[15], 0xfe2ce6e0, 10);
        StepI(c, d, a, b, x[6], 0xa3014314, 15);
        StepI(b, c, d, a, x[13], 0x4e0811a1, 21);
        StepI(a, b, c, d, x[4], 0xf7537e82, 6);
        StepI(d, a, b, c, x[11], 0xbd3af235, 10);
        StepI(c, d, a, b, x[2], 0x2ad7d2bb, 15);
        StepI(b, c, d, a, x[9], 0xeb86d391, 21);

        // Adding the values from before the block makes the transform hard to run backwards and
        // forms the start for the next block.
        a += aa;
        b += bb;
        c += cc;
        d += dd;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

} // namespace

void Md5_Init(Md5Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
    context->count[0] = context->count[1] = 0;
}

void Md5_Update(Md5Context* context, const void* data, size_t length) {
    digest_detail::AppendBytes(context, data, length, TransformBlocks);
}

void Md5_Final(Md5Context* context, uint8_t digest[16]) {
    uint8_t bits[8];
    // The bit length is saved before the padding goes through Md5_Update, as it must describe the
    // message alone. Plain copies here and for the digest give MD5's little-endian byte order on a
    // little-endian machine.
    std::memcpy(bits, &context->count[0], 4);
    std::memcpy(bits + 4, &context->count[1], 4);
    size_t used = (context->count[0] >> 3) & 63;
    static constexpr uint8_t kPadding[64] = {0x80};
    // Fills up to 56 bytes modulo 64, leaving room for the 8 length bytes, and always adds at
    // least the 0x80 byte. With 3 bytes used it adds 53; with 60 used it adds 60 and spills into
    // another block. The most is 64, at 56 used, which is exactly the size of kPadding.
    Md5_Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    Md5_Update(context, bits, 8);
    std::memcpy(digest, context->state, 16);
    std::memset(context, 0, sizeof *context);
}

// Works on a bare state: no length is counted and no padding added.
void Md5_Transform(uint32_t state[4], const uint8_t block[64]) {
    TransformBlocks(state, block, 1);
}

// Writes exactly 32 lower-case characters, high half of each byte first, so 0xAF becomes "af". No
// NUL is added; a caller that wants a C string must terminate it.
void Md5_ToHex(const uint8_t digest[16], char* text) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        text[2 * i] = kDigits[digest[i] >> 4];
        text[2 * i + 1] = kDigits[digest[i] & 15];
    }
}
