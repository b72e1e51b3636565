/*
 * Computes SHA-1 digests and hex HMAC-SHA1 tags. Input enters through Sha1_Update, which hands
 * whole 64-byte blocks to Blocks, and that calls either the portable or the SHA-instruction
 * routine, picked once from the CPU's feature bits. Both routines must turn the same state and
 * data into the same new state, so the choice affects speed alone. A digest needs Sha1_Init, any
 * number of updates, then Sha1_Final; the HMAC runs that sequence twice, feeding the first digest
 * into the second.
 */
#include "core/text/sha1.h"

#include "core/system/byte_order.h"
#include "core/text/detail/block_digest.h"

#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

// The count must lie in 1 to 31, since a count of 0 would shift right by 32, which is undefined.
// The callers use 1, 5 and 30.
inline uint32_t Sha1Rotl(uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

using BlockFunction = void (*)(uint32_t state[5], const uint8_t* data, size_t blocks);

BlockFunction ChooseBlocks() {
    return detail::Sha1_HasShaNi() ? &detail::Sha1_BlocksShaNi : &detail::Sha1_BlocksPortable;
}

// Chosen once; every thread that fills it picks the same function.
inline void Blocks(uint32_t state[5], const uint8_t* data, size_t blocks) {
    static const BlockFunction function = ChooseBlocks();
    function(state, data, blocks);
}

} // namespace

namespace detail {

// Leaf 7 reports the SHA extensions in EBX bit 29; leaf 1 reports SSSE3 and SSE4.1 in ECX bits 9
// and 19. All three are required because the block routine also uses the SSSE3 byte shuffle and
// the SSE4.1 lane extract. A CPU that lacks either leaf counts as having no support.
bool Sha1_HasShaNi() {
#if defined(__x86_64__)
    unsigned a, b, c, d;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    const bool sha = (b & (1u << 29)) != 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
    const bool ssse3 = (c & (1u << 9)) != 0;
    const bool sse41 = (c & (1u << 19)) != 0;
    return sha && ssse3 && sse41;
#else
    return false;
#endif
}

// The 80 rounds unrolled, with the message schedule kept in a rolling window of 16 words.
void Sha1_BlocksPortable(uint32_t state[5], const uint8_t* data, size_t blocks) {
    uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = LoadBe32(data + 4 * i);
        // The state before the block, added back after round 80; the next block starts from that
        // sum.
        const uint32_t aa = a, bb = b, cc = c, dd = d, ee = e;

        auto schedule = [&w](int i) {
            // Slot i & 15 still holds word i-16 and is overwritten with word i. The other slots
            // are words i-3, i-8 and i-14 modulo 16: for i = 16 they are w[13], w[8] and w[2],
            // mixed with w[0]. Each index must therefore be scheduled exactly once, in ascending
            // order.
            w[i & 15] = Sha1Rotl(w[(i + 13) & 15] ^ w[(i + 8) & 15] ^ w[(i + 2) & 15] ^ w[i & 15], 1);
            return w[i & 15];
        };
        // The argument f is computed from the unrotated x before the body runs, so rotating x here
        // affects later rounds only.
        auto round = [](uint32_t v, uint32_t& wOut, uint32_t& x, uint32_t f, uint32_t k, uint32_t word) {
            wOut += Sha1Rotl(v, 5) + f + k + word;
            x = Sha1Rotl(x, 30);
        };
        // Each round: e += rotl(a, 5) + f(b, c, d) + k + w; b = rotl(b, 30); then the roles
        // rotate (a, b, c, d, e) -> (e, a, b, c, d), done here by renaming arguments.
#define TB_SHA1_ROUNDS(first, F, K, W)                                                                       \
    round(a, e, b, F(b, c, d), K, W(first + 0));                                                             \
    round(e, d, a, F(a, b, c), K, W(first + 1));                                                             \
    round(d, c, e, F(e, a, b), K, W(first + 2));                                                             \
    round(c, b, d, F(d, e, a), K, W(first + 3));                                                             \
    round(b, a, c, F(c, d, e), K, W(first + 4));
        // Takes the bit of y where x has a 1 and the bit of z where it has a 0, without needing
        // the complement of x.
        auto ch = [](uint32_t x, uint32_t y, uint32_t z) { return z ^ (x & (y ^ z)); };
        auto parity = [](uint32_t x, uint32_t y, uint32_t z) { return x ^ y ^ z; };
        // The two terms cannot both have a 1 in the same position, because x & y and x ^ y exclude
        // each other. The addition thus produces no carries and equals an OR.
        auto majority = [](uint32_t x, uint32_t y, uint32_t z) { return (x & y) + (z & (x ^ y)); };
        auto direct = [&w](int i) { return w[i]; };

        // Five rounds bring the renamed variables back to their starting roles, so each group can
        // be written with the same names, and after 16 groups a to e line up with aa to ee.
        TB_SHA1_ROUNDS(0, ch, 0x5A827999u, direct)
        TB_SHA1_ROUNDS(5, ch, 0x5A827999u, direct)
        TB_SHA1_ROUNDS(10, ch, 0x5A827999u, direct)
        round(a, e, b, ch(b, c, d), 0x5A827999u, w[15]);
        // Rounds 15 to 19 are written out because the group straddles the end of the loaded words:
        // round 15 reads w[15] directly, while rounds 16 onward need the schedule.
        round(e, d, a, ch(a, b, c), 0x5A827999u, schedule(16));
        round(d, c, e, ch(e, a, b), 0x5A827999u, schedule(17));
        round(c, b, d, ch(d, e, a), 0x5A827999u, schedule(18));
        round(b, a, c, ch(c, d, e), 0x5A827999u, schedule(19));
        TB_SHA1_ROUNDS(20, parity, 0x6ED9EBA1u, schedule)
        TB_SHA1_ROUNDS(25, parity, 0x6ED9EBA1u, schedule)
        TB_SHA1_ROUNDS(30, parity, 0x6ED9EBA1u, schedule)
        TB_SHA1_ROUNDS(35, parity, 0x6ED9EBA1u, schedule)
        TB_SHA1_ROUNDS(40, majority, 0x8F1BBCDCu, schedule)
        TB_SHA1_ROUNDS(45, majority, 0x8F1BBCDCu, schedule)
        TB_SHA1_ROUNDS(50, majority, 0x8F1BBCDCu, schedule)
        TB_SHA1_ROUNDS(55, majority, 0x8F1BBCDCu, schedule)
        TB_SHA1_ROUNDS(60, parity, 0xCA62C1D6u, schedule)
        TB_SHA1_ROUNDS(65, parity, 0xCA62C1D6u, schedule)
        TB_SHA1_ROUNDS(70, parity, 0xCA62C1D6u, schedule)
        TB_SHA1_ROUNDS(75, parity, 0xCA62C1D6u, schedule)
#undef TB_SHA1_ROUNDS

        a += aa;
        b += bb;
        c += cc;
        d += dd;
        e += ee;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
    state[4] = e;
}

#if defined(__x86_64__)
// Four rounds per SHA1RNDS4, the schedule four words at a time with SHA1MSG1/SHA1MSG2, and E
// carried by SHA1NEXTE. Words are held most significant lane first (W0 in lane 3).
__attribute__((target("sha,sse4.1,ssse3"))) void Sha1_BlocksShaNi(uint32_t state[5], const uint8_t* data,
                                                                  size_t blocks) {
    // Reverses all 16 bytes, which both converts the big-endian words and puts the first word in
    // the top lane.
    const __m128i byteSwap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // Shuffle 0x1B reverses the four lanes, so a moves from lane 0 to lane 3, where the SHA
    // instructions expect it. The same shuffle restores memory order at the end.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // E sits in the top lane above zeros, so adding it to a message group changes only that
    // group's first word.
    __m128i e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcdSaved = abcd;
        const __m128i eSaved = e;
        __m128i m[4];
        for (int i = 0; i < 4; ++i)
            m[i] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byteSwap);

        // SHA1NEXTE derives the next E from the A of four rounds earlier, rotated by 30, so each
        // group needs the state from before the preceding group.
        __m128i previous = abcd;
        // Group 0 adds E as it stands, because the incoming E has already had its rotation; later
        // groups go through SHA1NEXTE.
        abcd = _mm_sha1rnds4_epu32(abcd, _mm_add_epi32(e, m[0]), 0);
        // Groups 1-19: W(k) for k >= 4 is msg2(msg1(W(k-4), W(k-3)) ^ W(k-2), W(k-1)).
#define TB_SHA1_GROUP(k, function)                                                                           \
    {                                                                                                        \
        if ((k) >= 4)                                                                                        \
            m[(k)&3] = _mm_sha1msg2_epu32(                                                                   \
                _mm_xor_si128(_mm_sha1msg1_epu32(m[(k)&3], m[((k) + 1) & 3]), m[((k) + 2) & 3]),             \
                m[((k) + 3) & 3]);                                                                           \
        __m128i next = _mm_sha1nexte_epu32(previous, m[(k)&3]);                                              \
        previous = abcd;                                                                                     \
        abcd = _mm_sha1rnds4_epu32(abcd, next, function);                                                    \
    }
        // The last argument selects the round function and constant, changing every 20 rounds:
        // groups 0-4 use 0, 5-9 use 1, 10-14 use 2 and 15-19 use 3. From group 4 on, each one
        // overwrites the oldest entry of m, so the order is fixed: group 4 replaces m[0] using
        // m[1], m[2] and m[3].
        TB_SHA1_GROUP(1, 0)
        TB_SHA1_GROUP(2, 0)
        TB_SHA1_GROUP(3, 0)
        TB_SHA1_GROUP(4, 0)
        TB_SHA1_GROUP(5, 1)
        TB_SHA1_GROUP(6, 1)
        TB_SHA1_GROUP(7, 1)
        TB_SHA1_GROUP(8, 1)
        TB_SHA1_GROUP(9, 1)
        TB_SHA1_GROUP(10, 2)
        TB_SHA1_GROUP(11, 2)
        TB_SHA1_GROUP(12, 2)
        TB_SHA1_GROUP(13, 2)
        TB_SHA1_GROUP(14, 2)
        TB_SHA1_GROUP(15, 3)
        TB_SHA1_GROUP(16, 3)
        TB_SHA1_GROUP(17, 3)
        TB_SHA1_GROUP(18, 3)
        TB_SHA1_GROUP(19, 3)
#undef TB_SHA1_GROUP

        e = _mm_sha1nexte_epu32(previous, eSaved);
        abcd = _mm_add_epi32(abcd, abcdSaved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e, 3));
}
#else
// Keeps the name defined on other processors. ChooseBlocks does not select it there, since
// Sha1_HasShaNi returns false.
void Sha1_BlocksShaNi(uint32_t state[5], const uint8_t* data, size_t blocks) {
    Sha1_BlocksPortable(state, data, blocks);
}
#endif

} // namespace detail

// Needed before the first update and again before a finished context is reused, since Sha1_Final
// leaves the state zeroed.
void Sha1_Init(Sha1Context* context) {
    context->state[0] = 0x67452301;
    context->state[1] = 0xEFCDAB89;
    context->state[2] = 0x98BADCFE;
    context->state[3] = 0x10325476;
    context->state[4] = 0xC3D2E1F0;
    context->count[0] = context->count[1] = 0;
}

void Sha1_Update(Sha1Context* context, const void* data, size_t length) {
    digest_detail::AppendBytes(context, data, length, Blocks);
}

void Sha1_Final(Sha1Context* context, uint8_t digest[20]) {
    // The message length must be stored before padding, because the padding passes through
    // Sha1_Update as well. The high word goes first, as SHA-1 wants a big-endian 64-bit bit count.
    uint8_t bits[8];
    StoreBe32(bits, context->count[1]);
    StoreBe32(bits + 4, context->count[0]);
    size_t used = (context->count[0] >> 3) & 63;
    static constexpr uint8_t kPadding[64] = {0x80};
    // Pads to 56 bytes modulo 64, leaving room for the 8 length bytes. With 3 bytes used it adds
    // 53, ending at 64 after the length; with 60 used it adds 60 and ends at 128. The longest
    // case, 56 used, takes all 64 bytes of kPadding.
    Sha1_Update(context, kPadding, used < 56 ? 56 - used : 120 - used);
    Sha1_Update(context, bits, 8);
    for (int i = 0; i < 5; ++i) StoreBe32(digest + 4 * i, context->state[i]);
    std::memset(context, 0, sizeof *context);
}

// Updates the state in place, with no padding or length count.
void Sha1_Transform(uint32_t state[5], const uint8_t block[64]) {
    Blocks(state, block, 1);
}

void HmacSha1_Hex(const void* key, size_t keyLength, const void* message, size_t messageLength, char* text) {
    constexpr size_t kBlock = 64;
    uint8_t keyBlock[kBlock] = {};
    // A key of exactly 64 bytes is used as it is. A longer one becomes its 20-byte digest, and the
    // remaining 44 bytes stay zero from the initialiser.
    if (keyLength > kBlock) {
        Sha1Context context;
        Sha1_Init(&context);
        Sha1_Update(&context, key, keyLength);
        Sha1_Final(&context, keyBlock);
    } else if (keyLength > 0) {
        std::memcpy(keyBlock, key, keyLength);
    }

    uint8_t pad[kBlock];
    uint8_t inner[20];
    Sha1Context context;
    for (size_t i = 0; i < kBlock; ++i) pad[i] = keyBlock[i] ^ 0x36;
    Sha1_Init(&context);
    Sha1_Update(&context, pad, kBlock);
    Sha1_Update(&context, message, messageLength);
    Sha1_Final(&context, inner);

    uint8_t result[20];
    for (size_t i = 0; i < kBlock; ++i) pad[i] = keyBlock[i] ^ 0x5C;
    // The inner Sha1_Final zeroed the context, so the outer hash has to start from Sha1_Init.
    Sha1_Init(&context);
    Sha1_Update(&context, pad, kBlock);
    Sha1_Update(&context, inner, sizeof inner);
    Sha1_Final(&context, result);

    static constexpr char kDigits[] = "0123456789abcdef";
    // The high half of each byte comes first: 0xA9 becomes "a9".
    for (int i = 0; i < 20; ++i) {
        text[2 * i] = kDigits[result[i] >> 4];
        text[2 * i + 1] = kDigits[result[i] & 15];
    }
    text[40] = '\0';
    std::memset(keyBlock, 0, sizeof keyBlock); // the key does not linger on the stack
    std::memset(pad, 0, sizeof pad);
}
