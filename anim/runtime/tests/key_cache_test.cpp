#include "anim/runtime/key_cache.h"

#include "anim/runtime/decompress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace CorvelAnim;

// n bytes from the C allocator, whose end the address checker knows to the byte (the global
// operators round up).
struct ExactBytes {
    uint8_t* p;
    explicit ExactBytes(size_t n) : p(static_cast<uint8_t*>(std::malloc(n == 0 ? 1 : n))) {}
    ~ExactBytes() { std::free(p); }
    ExactBytes(const ExactBytes&) = delete;
    ExactBytes& operator=(const ExactBytes&) = delete;
};

uint32_t KeyCacheBits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof(b));
    return b;
}

// Bit i of a big-endian stream.
int StreamBit(const uint8_t* s, uint64_t i) {
    return s[i / 8] >> (7 - i % 8) & 1;
}

TEST(KeyCache, CopyKeyBitsReversesByWidth) {
    uint8_t stream[40];
    for (int i = 0; i < 40; ++i) stream[i] = static_cast<uint8_t>(0x9D * i + 0x37);
    const struct {
        uint64_t bit;
        uint32_t width, bytes;
    } cases[] = {{3, 48, 8},  {0, 8, 8},    {5, 70, 8},   {7, 95, 8},
                 {1, 96, 12}, {6, 127, 12}, {2, 128, 16}, {0, 1, 8}};
    for (const auto& c : cases) {
        uint8_t dst[16];
        std::memset(dst, 0xEE, sizeof(dst));
        CorvelAnim_CopyKeyBits(stream, c.bit, c.width, dst);
        // Byte bytes−1−i holds stream bits bit + 8i .. bit + 8i + 7, kept only inside the key.
        const uint32_t kept = std::min(c.width, 8 * c.bytes);
        for (uint32_t i = 0; i < 16; ++i) {
            uint32_t expected = 0;
            if (i < c.bytes) {
                for (uint32_t k = 0; k < 8; ++k) {
                    const uint32_t pos = 8 * i + k;
                    if (pos < kept) expected |= uint32_t(StreamBit(stream, c.bit + pos)) << (7 - k);
                }
                EXPECT_EQ(dst[c.bytes - 1 - i], expected) << c.width << " byte " << i;
            } else {
                EXPECT_EQ(dst[i], 0) << c.width << " byte " << i;
            }
        }
    }
}

// Every start bit and width up to 131 against the bit-by-bit copy, with the key's last byte
// the last byte of its allocation (a read past the key's own bytes is an overflow).
TEST(KeyCache, CopyKeyBitsReadsOnlyTheKeysBytes) {
    for (uint32_t width = 0; width <= 131; ++width) {
        for (uint32_t bit = 0; bit < 16; ++bit) {
            const uint32_t bytes = (bit + width + 7) / 8;
            ExactBytes stream(bytes);
            for (uint32_t i = 0; i < bytes; ++i) stream.p[i] = static_cast<uint8_t>(0xB5 * (i + width) + bit);
            uint8_t dst[16];
            std::memset(dst, 0xEE, sizeof(dst));
            CorvelAnim_CopyKeyBits(stream.p, bit, width, dst);
            const uint32_t n = width < 96 ? 8 : width < 128 ? 12 : 16;
            const uint32_t kept = std::min(width, 8 * n);
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t expected = 0;
                for (uint32_t k = 0; i < n && k < 8; ++k) {
                    const uint32_t pos = 8 * i + k;
                    if (pos < kept) expected |= uint32_t(StreamBit(stream.p, bit + pos)) << (7 - k);
                }
                ASSERT_EQ(dst[i < n ? n - 1 - i : i], expected) << width << " at " << bit << " byte " << i;
            }
        }
    }
}

// Uniform fills take whole 8-byte loads inside their keys (one width for all: no ninth byte
// looked at) and the key-by-key copy near the end: all give the bytes of CorvelAnim_CopyKeyBits,
// for shared, per-channel and equal per-channel widths, either column alone, with record B
// ending its allocation.
TEST(KeyCache, UniformFillsMatchTheKeyByKeyCopy) {
    const std::vector<std::vector<uint8_t>> widthLists = {
        {47},
        {48},
        {1},
        {8},
        {57},
        {63},
        {64},
        {65},
        {71},
        {95},
        {96},
        {127},
        {128},
        {47, 48, 48, 0, 47, 64, 3, 95, 96, 130, 5, 47, 48, 1, 0, 71},
        std::vector<uint8_t>(9, 47),
        std::vector<uint8_t>(6, 57),
        std::vector<uint8_t>(9, 59)};
    for (const auto& widths : widthLists) {
        const bool perChannel = widths.size() > 1;
        const uint32_t count = perChannel ? uint32_t(widths.size()) : 13;
        uint64_t bits = 0;
        for (uint32_t i = 0; i < count; ++i) bits += widths[perChannel ? i : 0];
        const uint32_t bytes = uint32_t((bits + 7) / 8);
        ExactBytes keys(2 * bytes);
        for (uint32_t i = 0; i < 2 * bytes; ++i) keys.p[i] = static_cast<uint8_t>(0x3B * i + 0x91);
        uint8_t header[kKeyEntriesOffset] = {};
        const uint8_t* keyData = keys.p;
        std::memcpy(header + kHeaderKeyData, &keyData, sizeof(keyData));
        const uint16_t operands[6] = {static_cast<uint16_t>(count | (perChannel ? 0x8000 : 0)),
                                      3,
                                      0,
                                      0,
                                      0,
                                      static_cast<uint16_t>(bytes)};
        for (uint32_t which = 1; which <= 3; ++which) {
            std::vector<uint8_t> a(16 * count, 0xEE), b(16 * count, 0xEE);
            CorvelAnim_FillKeyColumns(operands, kOpCopyUniformDataToKeyCache, header, widths.data(),
                                      (which & 1) != 0 ? a.data() : nullptr,
                                      (which & 2) != 0 ? b.data() : nullptr, 16, nullptr);
            uint64_t p = 0;
            for (uint32_t i = 0; i < count; ++i) {
                const uint32_t w = widths[perChannel ? i : 0];
                uint8_t ea[16], eb[16];
                std::memset(ea, 0xEE, 16);
                std::memset(eb, 0xEE, 16);
                if (w > 0 && (which & 1) != 0) CorvelAnim_CopyKeyBits(keys.p, p, w, ea);
                if (w > 0 && (which & 2) != 0) CorvelAnim_CopyKeyBits(keys.p + bytes, p, w, eb);
                EXPECT_EQ(std::memcmp(a.data() + 16 * i, ea, 16), 0) << int(widths[0]) << " key " << i;
                EXPECT_EQ(std::memcmp(b.data() + 16 * i, eb, 16), 0) << int(widths[0]) << " key " << i;
                p += w;
            }
        }
    }
}

struct alignas(16) KeyCacheCache {
    uint8_t header[kKeyEntriesOffset + 32 * 12] = {};
    alignas(16) uint8_t joints[48 * 9] = {};
    alignas(16) uint8_t floats[64] = {};
    KeyCacheCache(const uint8_t* keyData) {
        uint8_t* j = joints;
        uint8_t* f = floats;
        std::memcpy(header + kHeaderKeyData, &keyData, sizeof(keyData));
        std::memcpy(header + kHeaderJointBuffer, &j, sizeof(j));
        std::memcpy(header + kHeaderFloatBuffer, &f, sizeof(f));
    }
    uint8_t* Entry(uint32_t i, uint32_t column) { return header + kKeyEntriesOffset + 32 * i + 16 * column; }
    float Factor(uint32_t i) { return LoadFloat(header + kHeaderFactorArray + 4 * i); }
};

// One command (operands, a table at byte 64 of the block) then End.
std::vector<uint16_t> Block(uint8_t op, std::vector<uint16_t> operands, const std::vector<uint8_t>& table) {
    std::vector<uint16_t> block(32 + (table.size() + 1) / 2, 0);
    block[0] = CommandWord(op, static_cast<uint32_t>(operands.size()));
    operands[2] = 64;
    std::copy(operands.begin(), operands.end(), block.begin() + 1);
    std::memcpy(block.data() + 32, table.data(), table.size());
    return block;
}

TEST(KeyCache, UniformCopySkipsZeroWidthChannels) {
    // Records of 4 bytes; key A at record 0, key B at record 1.
    const uint8_t keys[8] = {0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC};
    KeyCacheCache cache(keys);
    std::memset(cache.Entry(1, 0), 0x77, 32);
    const std::vector<uint8_t> widths = {12, 0, 16};
    std::vector<uint16_t> block = Block(kOpCopyUniformDataToKeyCache, {0x8003, 3, 0, 0, 0, 4}, widths);
    CorvelAnim_ExecuteCommands(block.data(), cache.header, nullptr, nullptr);
    const uint8_t e0[8] = {0, 0, 0, 0, 0, 0, 0xC0, 0xAB}; // 0xABC, first bit on top
    EXPECT_EQ(std::memcmp(cache.Entry(0, 0), e0, 8), 0);
    EXPECT_EQ(cache.Entry(1, 0)[0], 0x77); // untouched, but the entry is used up
    EXPECT_EQ(cache.Entry(1, 1)[15], 0x77);
    const uint8_t e2a[8] = {0, 0, 0, 0, 0, 0, 0x23, 0xD1}; // bits 12..27: 0xD123
    const uint8_t e2b[8] = {0, 0, 0, 0, 0, 0, 0xAB, 0x89};
    EXPECT_EQ(std::memcmp(cache.Entry(2, 0), e2a, 8), 0);
    EXPECT_EQ(std::memcmp(cache.Entry(2, 1), e2b, 8), 0);
}

TEST(KeyCache, BlockMasksPickKeysAndFactors) {
    // Block header at 0: one mask byte (info 0 → masks at 0... placed at 4), data 4 bytes on.
    std::vector<uint8_t> block(64, 0);
    const uint16_t info = 4 | 0, dataOffset = 4;
    std::memcpy(block.data(), &info, 2);
    std::memcpy(block.data() + 2, &dataOffset, 2);
    block[4] = 0x00; // channel 0: no stored keys
    block[5] = 0x80; // channel 1: a key at block frame 1
    // Data: channel 0 has key 0 only (8 bits), channel 1 keys 0 and 1.
    block[8] = 0x11;
    block[9] = 0x22;
    block[10] = 0x33;
    const struct {
        float time;
        float factor0, factor1;
        uint8_t b1;
    } cases[] = {{2.5f, 2.5f / 33.0f, 0.0f, 0x33}, {0.5f, 0.5f / 33.0f, 0.5f, 0x33}};
    for (const auto& c : cases) {
        KeyCacheCache cache(block.data());
        StoreFloat(cache.header + kHeaderFactor, c.time);
        std::vector<uint16_t> cmd = Block(kOpFindKeyAndFillKeyCache, {2, 3, 0, 0, 0}, {8});
        CorvelAnim_ExecuteCommands(cmd.data(), cache.header, nullptr, nullptr);
        EXPECT_FLOAT_EQ(cache.Factor(0), c.factor0) << c.time;
        EXPECT_EQ(cache.Entry(0, 0)[7], 0x11);
        EXPECT_EQ(cache.Entry(0, 1)[7], 0x11);
        EXPECT_EQ(cache.Entry(1, 0)[7], c.time < 1 ? 0x22 : 0x33);
        EXPECT_EQ(cache.Entry(1, 1)[7], c.b1);
        if (c.time < 1) EXPECT_FLOAT_EQ(cache.Factor(1), c.factor1);
    }
}

std::array<double, 4> SlerpRef(const float* a, const float* b, double f) {
    double d = 0;
    for (int i = 0; i < 4; ++i) d += double(a[i]) * b[i];
    const double k = d < 0 ? -1 : 1, c = std::fabs(d);
    double wa = 1 - f, wb = f;
    if (c < 0.999) {
        const double t = std::acos(c);
        wa = std::sin((1 - f) * t) / std::sin(t);
        wb = std::sin(f * t) / std::sin(t);
    }
    return {k * wa * a[0] + wb * b[0], k * wa * a[1] + wb * b[1], k * wa * a[2] + wb * b[2],
            k * wa * a[3] + wb * b[3]};
}

// Five channels write eight outputs; slerp flips towards the nearer sign and falls back to
// linear weights near equal rotations; lerp and the float rows use the same factor.
TEST(KeyCache, InterpolationOperations) {
    KeyCacheCache cache(nullptr);
    StoreFloat(cache.header + kHeaderFactor, 0.3f);
    const float pairs[5][2][4] = {
        {{0, 0, 0, 1}, {0, 0, 0.70710677f, 0.70710677f}},
        {{0, 0, 0, 1}, {0.8660254f, 0, 0, -0.5f}},              // dot −0.5
        {{0, 0, 0.0316183f, 0.9995f}, {0, 0, 0, 1}},            // dot 0.9995
        {{0.5f, 0.5f, 0.5f, 0.5f}, {-0.5f, 0.5f, -0.5f, 0.5f}}, // dot 0
        {{0, 1, 0, 0}, {0, 0.6f, 0.8f, 0}},
    };
    for (int i = 0; i < 5; ++i)
        for (int c = 0; c < 2; ++c) std::memcpy(cache.Entry(i, c), pairs[i][c], 16);
    std::vector<uint8_t> offsets(16);
    for (uint16_t k = 0; k < 8; ++k) {
        const uint16_t o = static_cast<uint16_t>(48 * k + 16);
        std::memcpy(offsets.data() + 2 * k, &o, 2);
    }
    std::vector<uint16_t> block = Block(kOpKeyCacheUniformSlerp, {5, 3, 0, 0}, offsets);
    std::memset(cache.joints, 0x7F, sizeof(cache.joints));
    CorvelAnim_ExecuteCommands(block.data(), cache.header, nullptr, nullptr);
    for (int i = 0; i < 5; ++i) {
        const auto ref = SlerpRef(pairs[i][0], pairs[i][1], 0.3);
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(LoadFloat(cache.joints + 48 * i + 16 + 4 * c), ref[c], 2e-6) << i;
    }
    // Linear fallback: exactly 0.7·A + 0.3·B per lane.
    EXPECT_EQ(LoadFloat(cache.joints + 48 * 2 + 16 + 12), 0.7f * 0.9995f + 0.3f * 1.0f);
    // The padded entries 5..7 were written too (from their zeroed cache entries).
    for (int i = 5; i < 8; ++i) EXPECT_EQ(LoadFloat(cache.joints + 48 * i + 16), 0.0f) << i;

    // Non-uniform lerp of floats: a factor per channel.
    KeyCacheCache fc(nullptr);
    const float a[4] = {0, 1, 2, 3}, b[4] = {4, 5, 6, 7}, fs[4] = {0, 0.5f, 1, 0.25f};
    std::memcpy(fc.Entry(0, 0), a, 16);
    std::memcpy(fc.Entry(0, 1), b, 16);
    std::memcpy(fc.header + kHeaderFactorArray, fs, 16);
    std::vector<uint8_t> floatOffsets = {12, 0, 8, 0, 4, 0, 0, 0}; // reversed order
    std::vector<uint16_t> fb = Block(kOpKeyCacheNonUniformLerpFloats, {4, 3, 0, 0}, floatOffsets);
    CorvelAnim_ExecuteCommands(fb.data(), fc.header, nullptr, nullptr);
    const float expect[4] = {4.0f, 6.0f, 3.0f, 0.0f}; // values 0, 3, 6, 4 at offsets 12, 8, 4, 0
    for (int k = 0; k < 4; ++k) EXPECT_EQ(LoadFloat(fc.floats + 4 * k), expect[k]) << k;
}

// Slerp of many entries (fours taken two at a time, then one) gives, entry by entry, the bits
// of the four-lane weights applied to its pair: dots of both signs, −0, at and past the linear
// threshold, equal rotations, a factor per entry.
TEST(KeyCache, SlerpOfManyEntriesMatchesTheFourLaneWeights) {
    constexpr uint32_t kEntries = 21;
    alignas(16) uint8_t header[kKeyEntriesOffset + 32 * 24] = {};
    alignas(16) uint8_t joints[48 * 24] = {};
    uint8_t* j = joints;
    std::memcpy(header + kHeaderJointBuffer, &j, sizeof(j));
    uint32_t x = 7;
    const auto next = [&x] {
        x = x * 1664525u + 1013904223u;
        return float(int32_t(x >> 8) % 2001) / 1000.0f;
    };
    float a[24][4], b[24][4], f[24];
    for (uint32_t i = 0; i < 24; ++i) {
        for (int c = 0; c < 4; ++c) a[i][c] = next();
        const float len =
            std::sqrt(a[i][0] * a[i][0] + a[i][1] * a[i][1] + a[i][2] * a[i][2] + a[i][3] * a[i][3]);
        for (int c = 0; c < 4; ++c) a[i][c] /= len;
        for (int c = 0; c < 4; ++c)
            b[i][c] = i % 5 == 0 ? a[i][c] : i % 5 == 1 ? -a[i][c] : next() / 2 + a[i][c] / 2;
        f[i] = (next() + 1.0f) / 2.0f;
    }
    const float orthogonal[2][4] = {{1, 0, 0, 0}, {0, -0.0f, 0, 0}}; // dot −0
    std::memcpy(a[7], orthogonal[0], 16);
    std::memcpy(b[7], orthogonal[1], 16);
    const float close[2][4] = {{0, 0, 0.0447101f, 0.9990000f}, {0, 0, 0, 1}}; // dot at the threshold
    std::memcpy(a[9], close[0], 16);
    std::memcpy(b[9], close[1], 16);
    for (uint32_t i = 0; i < 24; ++i) {
        std::memcpy(header + kKeyEntriesOffset + 32 * i, a[i], 16);
        std::memcpy(header + kKeyEntriesOffset + 32 * i + 16, b[i], 16);
    }
    std::memcpy(header + kHeaderFactorArray, f, sizeof(f));
    uint16_t offsets[24];
    for (uint16_t i = 0; i < 24; ++i) offsets[i] = static_cast<uint16_t>(48 * i + 16);
    const uint16_t operands[4] = {kEntries, 3, 0, 0};
    CorvelAnim_InterpolateKeyColumns(operands, kOpKeyCacheNonUniformSlerp, header,
                                     reinterpret_cast<const uint8_t*>(offsets), header + kKeyEntriesOffset,
                                     header + kKeyEntriesOffset + 16, 32,
                                     reinterpret_cast<const float*>(header + kHeaderFactorArray));
    for (uint32_t g = 0; g < 24 / 4; ++g) {
        float dots[4], fs[4], wa[4], wb[4];
        for (uint32_t l = 0; l < 4; ++l) {
            const float* p = a[4 * g + l];
            const float* q = b[4 * g + l];
            float d = p[0] * q[0];
            d = d + p[1] * q[1];
            d = d + p[2] * q[2];
            d = d + p[3] * q[3];
            dots[l] = d;
            fs[l] = f[4 * g + l];
        }
        Vec4 vwa, vwb;
        CorvelAnim_SlerpWeights(Vec4_Load(dots), Vec4_Load(fs), &vwa, &vwb);
        Vec4_Store(vwa, wa);
        Vec4_Store(vwb, wb);
        for (uint32_t l = 0; l < 4 && 4 * g + l < kEntries; ++l) {
            const uint32_t i = 4 * g + l;
            for (int c = 0; c < 4; ++c) {
                const float wantA = wa[l] * a[i][c], wantB = wb[l] * b[i][c];
                const float want = wantA + wantB;
                EXPECT_EQ(KeyCacheBits(LoadFloat(joints + 48 * i + 16 + 4 * c)), KeyCacheBits(want))
                    << i << " " << c;
            }
        }
    }
}

} // namespace
