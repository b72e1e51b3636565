/*
 * Checks the MD5, SHA-1, HMAC-SHA1 and MurmurHash3 functions against published results and against
 * each other. Md5Of and Sha1Of run the whole sequence of init, one update and final, and the fixed
 * vectors prove them right. The streaming test then uses them as the reference for input that
 * arrives in pieces. Random data comes from generators with fixed seeds, so a failure repeats in
 * the next run. The tests share no state and can run in any order.
 */
#include "core/text/md5.h"
#include "core/text/murmur_hash3.h"
#include "core/text/sha1.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::string Hex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 15];
    }
    return text;
}

std::string Repeat(const char* text, int times) {
    std::string result;
    for (int i = 0; i < times; ++i) result += text;
    return result;
}

std::string Md5Of(const std::string& text) {
    Md5Context context;
    Md5_Init(&context);
    Md5_Update(&context, text.data(), text.size());
    uint8_t digest[16];
    Md5_Final(&context, digest);
    char hex[33] = {};
    Md5_ToHex(digest, hex);
    return hex;
}

std::string Sha1Of(const std::string& text) {
    Sha1Context context;
    Sha1_Init(&context);
    Sha1_Update(&context, text.data(), text.size());
    uint8_t digest[20];
    Sha1_Final(&context, digest);
    return Hex(digest, 20);
}

TEST(Md5, Rfc1321TestSuite) {
    // With 64-byte blocks, the 62 characters need a second block for padding and length, and the
    // 80 characters span two blocks by themselves.
    const std::pair<std::string, const char*> cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "d174ab98d277d9f5a5611c2c9f419d9f"},
        {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Md5Of(text), digest) << text;
}

TEST(Sha1, Rfc3174TestSuite) {
    // 56 characters is the shortest length whose padding spills into a second block, and the 640
    // bytes end exactly on a block boundary, so the last block holds padding alone.
    const std::pair<std::string, const char*> cases[] = {
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {Repeat("01234567", 80), "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
    };
    for (const auto& [text, digest] : cases) EXPECT_EQ(Sha1Of(text), digest) << text.size() << " bytes";
}

// Pieces of any size give the digest of the whole, across the 64-byte block boundary and the
// extra final block that 56 or more trailing bytes need.
TEST(Digests, StreamingEqualsOneCallEmptyUpdatesChangeNothingAndFinalClearsTheContext) {
    std::mt19937 random(7);
    // A last block takes 55 bytes beside the 0x80 byte and the 8-byte length (55 + 1 + 8 = 64). 55
    // and 56, and one block later 119 and 120, lie on the two sides of that limit.
    for (size_t size : {0u, 1u, 3u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 1000u}) {
        std::string text(size, '\0');
        for (char& c : text) c = static_cast<char>(random());
        Md5Context md5;
        Sha1Context sha1;
        Md5_Init(&md5);
        Sha1_Init(&sha1);
        for (size_t at = 0; at < size;) {
            // Pieces run from 0 to 69 bytes, so one can exceed a block or be empty; an empty one
            // leaves the position unchanged and the loop draws again.
            size_t piece = std::min<size_t>(size - at, random() % 70);
            Md5_Update(&md5, text.data() + at, piece);
            Sha1_Update(&sha1, text.data() + at, piece);
            // An empty update without data changes nothing, whatever the buffer holds.
            Md5_Update(&md5, nullptr, 0);
            Sha1_Update(&sha1, nullptr, 0);
            at += piece;
        }
        uint8_t md5Digest[16];
        uint8_t sha1Digest[20];
        Md5_Final(&md5, md5Digest);
        Sha1_Final(&sha1, sha1Digest);
        char md5Hex[33] = {};
        Md5_ToHex(md5Digest, md5Hex);
        EXPECT_EQ(md5Hex, Md5Of(text)) << size;
        EXPECT_EQ(Hex(sha1Digest, 20), Sha1Of(text)) << size;

        // Reads each context as raw bytes, so padding counts too: the final call must wipe the
        // whole object, not just its members.
        const auto* md5Bytes = reinterpret_cast<const uint8_t*>(&md5);
        const auto* sha1Bytes = reinterpret_cast<const uint8_t*>(&sha1);
        EXPECT_EQ(std::count(md5Bytes, md5Bytes + sizeof md5, 0), static_cast<long>(sizeof md5));
        EXPECT_EQ(std::count(sha1Bytes, sha1Bytes + sizeof sha1, 0), static_cast<long>(sizeof sha1));
    }
}

TEST(Sha1, ProcessorInstructionsAndPortableRoundsAgree) {
    // Must come before the call of Sha1_BlocksShaNi, since a processor without these instructions
    // would fault on them.
    if (!detail::Sha1_HasShaNi()) GTEST_SKIP() << "no SHA instructions on this processor";
    std::mt19937 random(11);
    std::vector<uint8_t> data(64 * 40);
    for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
    for (size_t blocks : {1u, 2u, 40u}) {
        uint32_t a[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        uint32_t b[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};
        detail::Sha1_BlocksPortable(a, data.data(), blocks);
        detail::Sha1_BlocksShaNi(b, data.data(), blocks);
        EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << blocks;
    }
}

TEST(HmacSha1, Rfc2202TestCasesAndKeyLengths) {
    struct Case {
        std::string key, message;
        const char* mac;
    };
    std::string key4;
    for (int i = 1; i <= 25; ++i) key4 += static_cast<char>(i);
    const Case cases[] = {
        {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
        {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {std::string(20, '\xaa'), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key4, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {std::string(20, '\x0c'), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
        // A key of exactly one block is used as it is; one byte more is hashed first.
        {std::string(64, 'k'), "exactly one block of key", "ed5f7b99db69e5371226bca264d95330690a70cb"},
        {std::string(65, 'k'), "exactly one block of key", "57fd7d5767aabc819d23a40d8e5fe9ee4df27ce2"},
    };
    for (const Case& c : cases) {
        // One byte more than the 40 digits and the NUL. The fill below is no hex digit, so a write
        // past the NUL would show in the last byte.
        char text[42];
        std::memset(text, 'x', sizeof text);
        HmacSha1_Hex(c.key.data(), c.key.size(), c.message.data(), c.message.size(), text);
        EXPECT_STREQ(text, c.mac) << c.message;
        EXPECT_EQ(text[41], 'x'); // 40 characters and the NUL, nothing more
    }
}

// The published verification: hash the keys {}, {0}, {0, 1}, ... {0 .. 254} with seed
// 256 - length, then hash the concatenated results with seed 0 and take the first 32 bits.
template <class Hash> uint32_t Verification(size_t hashBytes, Hash hash) {
    uint8_t key[256];
    std::vector<uint8_t> hashes(256 * hashBytes);
    for (int i = 0; i < 256; ++i) {
        // Set before the call but not hashed until the next round, because round i reads key[0] to
        // key[i - 1]. Round 3 hashes {0, 1, 2} with seed 253.
        key[i] = static_cast<uint8_t>(i);
        hash(key, i, 256 - i, &hashes[i * hashBytes]);
    }
    std::vector<uint8_t> final(hashBytes);
    hash(hashes.data(), hashes.size(), 0, final.data());
    // Joins the bytes least significant first on any host. The top byte is cast because it would
    // otherwise be shifted as a signed int, into the sign bit when it is 0x80 or more.
    return final[0] | (final[1] << 8) | (final[2] << 16) | (static_cast<uint32_t>(final[3]) << 24);
}

TEST(MurmurHash3, PublishedVerificationValues) {
    EXPECT_EQ(Verification(4,
                           [](const void* data, size_t length, uint32_t seed, uint8_t* out) {
                               uint32_t h;
                               MurmurHash3_x86_32(data, length, seed, &h);
                               std::memcpy(out, &h, 4);
                           }),
              0xB0F57EE3u);
    EXPECT_EQ(Verification(16,
                           [](const void* data, size_t length, uint32_t seed, uint8_t* out) {
                               // The published value assumes one seed for both lanes.
                               const uint64_t seeds[2] = {seed, seed};
                               uint64_t h[2];
                               MurmurHash3_x64_128(data, length, seeds, h);
                               std::memcpy(out, h, 16);
                           }),
              0x6384BA69u);

    // Starts at 1, so the expected 0 must have been written by the call.
    uint32_t h = 1;
    MurmurHash3_x86_32("", 0, 0, &h);
    EXPECT_EQ(h, 0u);
    // With no data only the seed passes through the final mixing, which keeps 0 at 0 but scatters
    // 1.
    MurmurHash3_x86_32("", 0, 1, &h);
    EXPECT_EQ(h, 0x514E28B7u);

    // The two lanes take their own seeds.
    const uint64_t same[2] = {5, 5};
    const uint64_t split[2] = {5, 6};
    uint64_t a[2];
    uint64_t b[2];
    MurmurHash3_x64_128("shader", 6, same, a);
    MurmurHash3_x64_128("shader", 6, split, b);
    // Only the second lane's seed differs, yet the first output word must change too, because the
    // lanes are added to each other at the end.
    EXPECT_NE(a[0], b[0]);
}

} // namespace
