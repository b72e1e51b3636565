// Block decoding against blocks worked out by hand from the format descriptions, and the
// consistency of the partition, anchor and endpoint-layout tables the decoders rely on.
#include "shim/d3d11/bc_decode.h"

#include "shim/d3d11/format_info.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace d3d11 {
namespace {

using namespace dxgi;

// Writes values into a block from its first bit upwards, as the decoders read them.
class BitWriter {
public:
    explicit BitWriter(size_t bytes = 16) : block_(bytes, 0) {}
    BitWriter& Put(uint32_t value, unsigned bits) {
        for (unsigned i = 0; i < bits; ++i, ++position_)
            if ((value >> i) & 1) block_[position_ / 8] |= static_cast<uint8_t>(1u << (position_ % 8));
        return *this;
    }
    BitWriter& At(unsigned position) {
        position_ = position;
        return *this;
    }
    unsigned Position() const { return position_; }
    const uint8_t* Data() const { return block_.data(); }

private:
    std::vector<uint8_t> block_;
    unsigned position_ = 0;
};

TEST(BcTablesTest, PartitionsAndAnchorsAgree) {
    using namespace bc_tables;
    for (int p = 0; p < 64; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(kPartition2[p][0], 0);
        EXPECT_EQ(kPartition3[p][0], 0);
        EXPECT_EQ(kPartition2[p][kAnchor2[p]], 1);
        EXPECT_EQ(kPartition3[p][kAnchor3Second[p]], 1);
        EXPECT_EQ(kPartition3[p][kAnchor3Third[p]], 2);
        for (int q = 0; q < p; ++q) {
            EXPECT_NE(0, std::memcmp(kPartition2[p], kPartition2[q], 16)) << "same as " << q;
            EXPECT_NE(0, std::memcmp(kPartition3[p], kPartition3[q], 16)) << "same as " << q;
        }
    }
}

// Every endpoint bit of a BC6H mode is stored exactly once, and the endpoints fill the block up
// to the partition number (two regions) or the indices (one region).
TEST(BcTablesTest, Bc6ModeLayoutsCoverEveryEndpointBitOnce) {
    for (const bc_tables::Bc6Mode& mode : bc_tables::kBc6Modes) {
        SCOPED_TRACE(mode.modeValue);
        int seen[12][16] = {};
        unsigned total = mode.modeBits;
        for (unsigned r = 0; r < mode.runCount; ++r) {
            const bc_tables::Bc6Run& run = mode.runs[r];
            const int count = std::abs(run.count);
            for (int i = 0; i < count; ++i) ++seen[run.field][run.count < 0 ? run.first - i : run.first + i];
            total += static_cast<unsigned>(count);
        }
        EXPECT_EQ(total, mode.regions == 2 ? 77u : 65u);
        for (int field = 0; field < mode.regions * 6; ++field) {
            const int bits = field < 3 ? mode.endpointBits : mode.deltaBits[field % 3];
            for (int bit = 0; bit < 16; ++bit)
                EXPECT_EQ(seen[field][bit], bit < bits ? 1 : 0) << field << ":" << bit;
        }
    }
}

TEST(BcDecodeTest, Bc1ColourModes) {
    uint8_t rgba[16][4];
    // c0 == c1 == pure red, indices 0: a constant colour.
    const uint8_t red[8] = {0x00, 0xF8, 0x00, 0xF8, 0, 0, 0, 0};
    DecodeBc1(red, rgba);
    for (auto& texel : rgba)
        EXPECT_EQ((std::vector<int>{texel[0], texel[1], texel[2], texel[3]}),
                  (std::vector<int>{255, 0, 0, 255}));

    // Indices 0, 1, 2, 3 along each row (0xE4 per row byte).
    struct Case {
        uint16_t c0, c1;
        bool punchThrough;
        int expected[4][4];
    } cases[] = {
        // c0 > c1: four colours, thirds rounded to nearest.
        {0xFFFF,
         0x0000,
         true,
         {{255, 255, 255, 255}, {0, 0, 0, 255}, {170, 170, 170, 255}, {85, 85, 85, 255}}},
        // c0 <= c1: three colours and transparent black.
        {0x0000, 0xFFFF, true, {{0, 0, 0, 255}, {255, 255, 255, 255}, {128, 128, 128, 255}, {0, 0, 0, 0}}},
        // The colour part of BC2/BC3 ignores the order.
        {0x0000,
         0xFFFF,
         false,
         {{0, 0, 0, 255}, {255, 255, 255, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}}},
        // 5:6:5 expansion repeats the high bits: 16 -> 132 (5 bits), 32 -> 130 (6 bits).
        {0x8410,
         0x8410,
         true,
         {{132, 130, 132, 255}, {132, 130, 132, 255}, {132, 130, 132, 255}, {0, 0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const uint8_t block[8] = {static_cast<uint8_t>(c.c0),
                                  static_cast<uint8_t>(c.c0 >> 8),
                                  static_cast<uint8_t>(c.c1),
                                  static_cast<uint8_t>(c.c1 >> 8),
                                  0xE4,
                                  0xE4,
                                  0xE4,
                                  0xE4};
        DecodeBc1(block, rgba, c.punchThrough);
        for (int i = 0; i < 16; ++i)
            for (int ch = 0; ch < 4; ++ch)
                EXPECT_EQ(rgba[i][ch], c.expected[i % 4][ch]) << c.c0 << " texel " << i;
    }
}

TEST(BcDecodeTest, Bc2AndBc3Alpha) {
    uint8_t rgba[16][4];
    uint8_t bc2[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0};
    DecodeBc2(bc2, rgba);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(rgba[i][3], i * 17);
        EXPECT_EQ(rgba[i][0], 255);
    }

    // Interpolated alpha: texel i takes code i % 8.
    BitWriter alpha(16);
    alpha.Put(255, 8).Put(0, 8);
    for (int i = 0; i < 16; ++i) alpha.Put(static_cast<uint32_t>(i % 8), 3);
    DecodeBc3(alpha.Data(), rgba);
    const int sixSteps[8] = {255, 0, 219, 182, 146, 109, 73, 36};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(rgba[i][3], sixSteps[i % 8]) << i;

    BitWriter fourSteps(8);
    fourSteps.Put(0, 8).Put(255, 8);
    for (int i = 0; i < 16; ++i) fourSteps.Put(static_cast<uint32_t>(i % 8), 3);
    uint8_t red[16];
    DecodeBc4Unorm(fourSteps.Data(), red);
    const int expected[8] = {0, 255, 51, 102, 153, 204, 0, 255};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(red[i], expected[i % 8]) << i;
}

TEST(BcDecodeTest, Bc4And5Signed) {
    int8_t values[16];
    BitWriter ramp(8);
    ramp.Put(0x7F, 8).Put(0x81, 8); // 127 > -127: six interpolated values
    for (int i = 0; i < 16; ++i) ramp.Put(static_cast<uint32_t>(i % 8), 3);
    DecodeBc4Snorm(ramp.Data(), values);
    const int sixSteps[8] = {127, -127, 91, 54, 18, -18, -54, -91};
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], sixSteps[i % 8]) << i;

    BitWriter lowest(8);
    lowest.Put(0x80, 8).Put(0x80, 8); // -128 reads as -127; equal ends give the two extremes
    for (int i = 0; i < 16; ++i) lowest.Put(i < 8 ? 0u : 7u, 3);
    DecodeBc4Snorm(lowest.Data(), values);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(values[i], i < 8 ? -127 : 127) << i;

    // BC5 SNORM: red from the first half, green from the second, blue 0, alpha 1.
    uint8_t bc5[16] = {};
    std::memcpy(bc5, lowest.Data(), 8);
    std::memcpy(bc5 + 8, ramp.Data(), 8);
    float texels[16][4];
    ASSERT_TRUE(DecodeBlock(DXGI_FORMAT_BC5_SNORM, bc5, texels));
    EXPECT_FLOAT_EQ(texels[0][0], -1.0f);
    EXPECT_FLOAT_EQ(texels[15][0], 1.0f);
    EXPECT_FLOAT_EQ(texels[2][1], 91.0f / 127.0f);
    EXPECT_EQ(texels[2][2], 0.0f);
    EXPECT_EQ(texels[2][3], 1.0f);
}

// BC7 blocks: mode bit, then fields in the order of the format description.
TEST(BcDecodeTest, Bc7Modes) {
    uint8_t rgba[16][4];
    // Mode 6: one subset, 7-bit RGBA endpoints with a p-bit each, 4-bit indices.
    {
        BitWriter block;
        block.Put(1u << 6, 7);
        const uint32_t endpoints[4][2] = {{0, 127}, {64, 64}, {0, 0}, {127, 127}};
        for (const auto& channel : endpoints) block.Put(channel[0], 7).Put(channel[1], 7);
        block.Put(0, 1).Put(1, 1); // p-bits
        for (unsigned i = 0; i < 16; ++i) block.Put(i == 0 ? 0 : i, i == 0 ? 3 : 4);
        ASSERT_EQ(block.Position(), 128u);
        DecodeBc7(block.Data(), rgba);
        // Red from 0 (p 0) to 255 (127 << 1 | 1) over the 4-bit weights; green 128 and 129.
        const int weights[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};
        for (int i = 0; i < 16; ++i) {
            EXPECT_EQ(rgba[i][0], (weights[i] * 255 + 32) >> 6) << i;
            EXPECT_EQ(rgba[i][1], ((64 - weights[i]) * 128 + weights[i] * 129 + 32) >> 6) << i;
            EXPECT_EQ(rgba[i][2], (weights[i] * 1 + 32) >> 6) << i;
            EXPECT_EQ(rgba[i][3], 254 + ((weights[i] + 32) >> 6)) << i;
        }
    }
    // Mode 1, partition 17 (second anchor at texel 2), every index at its largest: each texel
    // takes the second endpoint of its subset, the anchors (one bit less) weight 27 of 64. A
    // wrong anchor shifts the indices after it.
    {
        BitWriter block;
        block.Put(1u << 1, 2).Put(17, 6);
        const uint32_t red[4] = {0, 63, 0, 0}, blue[4] = {0, 0, 0, 63};
        for (uint32_t v : red) block.Put(v, 6);
        for (int i = 0; i < 4; ++i) block.Put(0, 6);
        for (uint32_t v : blue) block.Put(v, 6);
        block.Put(1, 1).Put(1, 1); // shared p-bits
        for (unsigned i = 0; i < 16; ++i) {
            const bool anchor = i == 0 || i == 2;
            block.Put(anchor ? 3 : 7, anchor ? 2 : 3);
        }
        ASSERT_EQ(block.Position(), 128u);
        DecodeBc7(block.Data(), rgba);
        for (int i = 0; i < 16; ++i) {
            const bool second = bc_tables::kPartition2[17][i] == 1;
            // 6 bits and p-bit 1: 0 -> 1 -> 2, 63 -> 255.
            const int high = i == 0 || i == 2 ? (37 * 2 + 27 * 255 + 32) >> 6 : 255;
            EXPECT_EQ(rgba[i][0], second ? 2 : high) << i;
            EXPECT_EQ(rgba[i][2], second ? high : 2) << i;
            EXPECT_EQ(rgba[i][3], 255) << i;
        }
    }
    // Mode 5 with rotation 1 (alpha and red exchange), colour and alpha with their own indices.
    {
        BitWriter block;
        block.Put(1u << 5, 6).Put(1, 2);
        block.Put(10, 7).Put(10, 7).Put(127, 7).Put(127, 7).Put(0, 7).Put(0, 7); // r g b
        block.Put(200, 8).Put(200, 8);                                           // a
        for (unsigned i = 0; i < 16; ++i) block.Put(0, i == 0 ? 1 : 2);
        for (unsigned i = 0; i < 16; ++i) block.Put(0, i == 0 ? 1 : 2);
        ASSERT_EQ(block.Position(), 128u);
        DecodeBc7(block.Data(), rgba);
        EXPECT_EQ(rgba[5][0], 200);
        EXPECT_EQ(rgba[5][1], 255);
        EXPECT_EQ(rgba[5][3], 20); // 10 in 7 bits -> 20
    }
    // No mode bit: reserved, zeros.
    const uint8_t reserved[16] = {0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                  0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    DecodeBc7(reserved, rgba);
    for (auto& texel : rgba) EXPECT_EQ(texel[0] | texel[1] | texel[2] | texel[3], 0);
}

TEST(BcDecodeTest, Bc6hModes) {
    uint16_t rgb[16][3];
    // Mode 11 (one region, 10-bit endpoints, no deltas): a constant block.
    {
        BitWriter block;
        block.Put(0x03, 5).Put(0x3FF, 10).Put(0, 10).Put(512, 10).Put(0x3FF, 10).Put(0, 10).Put(512, 10);
        DecodeBc6h(block.Data(), false, rgb);
        for (auto& texel : rgb) {
            EXPECT_EQ(texel[0], 0x7BFF); // the largest endpoint is the largest finite half
            EXPECT_EQ(texel[1], 0x0000);
            EXPECT_EQ(texel[2], 0x3E0F); // ((512 << 16) + 0x8000) >> 10 = 32800, x 31 / 64
        }
        BitWriter signedBlock;
        signedBlock.Put(0x03, 5).Put(0x200, 10).Put(1, 10).Put(0x1FF, 10).Put(0x200, 10).Put(1, 10).Put(0x1FF,
                                                                                                        10);
        DecodeBc6h(signedBlock.Data(), true, rgb);
        EXPECT_EQ(rgb[7][0], 0xFBFF); // -512 of 10 bits: the most negative
        EXPECT_EQ(rgb[7][1], 0x005D); // ((1 << 15) + 0x4000) >> 9 = 96, x 31 / 32 = 93
        EXPECT_EQ(rgb[7][2], 0x7BFF);
    }
    // Mode 14 (16-bit base, 4-bit deltas): the base's top six bits are stored highest first.
    {
        BitWriter block;
        block.Put(0x0F, 5).Put(0, 10).Put(0, 10).Put(0, 10);
        block.Put(0xF, 4).Put(0b100000, 6); // r1 delta -1; r0 bits 15, 14, .. 10 stored as 0 0 0 0 0 1
        block.Put(0, 4).Put(0, 6).Put(0, 4).Put(0, 6);
        ASSERT_EQ(block.Position(), 65u);
        for (unsigned i = 0; i < 16; ++i) block.Put(i == 0 ? 0 : 15, i == 0 ? 3 : 4);
        DecodeBc6h(block.Data(), false, rgb);
        EXPECT_EQ(rgb[0][0], (0x400 * 31) >> 6);
        EXPECT_EQ(rgb[1][0], (0x3FF * 31) >> 6);
        EXPECT_EQ(rgb[1][1], 0);
    }
    // Mode 1 (two regions, 10-bit base, 5-bit deltas), partition 0: columns 2 and 3 are region 1.
    // Bit positions worked out by hand: r0 5..14, r2 65..69, r3 71..75, partition 77..81.
    {
        BitWriter block;
        block.Put(0x00, 2);
        block.At(5).Put(100, 10);
        block.At(65).Put(5, 5);
        block.At(71).Put(5, 5);
        block.At(77).Put(0, 5);
        DecodeBc6h(block.Data(), false, rgb);
        for (int i = 0; i < 16; ++i) EXPECT_EQ(rgb[i][0], i % 4 < 2 ? 0x0C2B : 0x0CC6) << i;
    }
    // Reserved mode 10011: zeros.
    BitWriter reserved;
    reserved.Put(0x13, 5).Put(0xFFFFFFFF, 32);
    DecodeBc6h(reserved.Data(), false, rgb);
    for (auto& texel : rgb) EXPECT_EQ(texel[0] | texel[1] | texel[2], 0);
}

TEST(BcDecodeTest, DecodeBlockConvertsPerFormat) {
    float texels[16][4];
    const uint8_t grey[8] = {0x10, 0x84, 0x10, 0x84, 0, 0, 0, 0};
    ASSERT_TRUE(DecodeBlock(DXGI_FORMAT_BC1_UNORM, grey, texels));
    EXPECT_FLOAT_EQ(texels[3][0], 132.0f / 255.0f);
    ASSERT_TRUE(DecodeBlock(DXGI_FORMAT_BC1_UNORM_SRGB, grey, texels));
    EXPECT_NEAR(texels[3][0], std::pow((132.0 / 255.0 + 0.055) / 1.055, 2.4), 1e-6);
    EXPECT_FLOAT_EQ(texels[3][3], 1.0f);

    BitWriter bc6;
    bc6.Put(0x03, 5).Put(0x3FF, 10).Put(0, 10).Put(0, 10).Put(0x3FF, 10).Put(0, 10).Put(0, 10);
    ASSERT_TRUE(DecodeBlock(DXGI_FORMAT_BC6H_UF16, bc6.Data(), texels));
    EXPECT_EQ(texels[9][0], 65504.0f);
    EXPECT_EQ(texels[9][3], 1.0f);

    EXPECT_FALSE(DecodeBlock(DXGI_FORMAT_BC7_TYPELESS, grey, texels));
    EXPECT_FALSE(DecodeBlock(DXGI_FORMAT_R8G8B8A8_UNORM, grey, texels));
}

} // namespace
} // namespace d3d11
