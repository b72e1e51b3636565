/*
 * Tests the glyph texture builder through the bytes it returns. The first test checks the 20-byte
 * header and then scans the alpha of every texel, counting opaque ones per cell; the second checks
 * that descriptions which cannot be drawn fail with an exact message.
 */
#include "tools/glyph_texture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using tools::glyphs::BuildGlyphTexture;
using tools::glyphs::GlyphTextureDesc;

// Copies the bytes out rather than casting the pointer, so `at` needs no alignment. The four bytes
// must lie inside the vector.
uint32_t Le32(const std::vector<uint8_t>& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, &bytes[at], 4);
    return value;
}

// The sample font's texture: each glyph's texels lie in its own cell, on the rows its box spans.
TEST(GlyphTexture, GlyphsFillTheirCellsAndNothingElse) {
    GlyphTextureDesc desc;
    desc.characters = " Waflmry";
    std::vector<uint8_t> out;
    std::string error;
    ASSERT_TRUE(BuildGlyphTexture(desc, &out, &error)) << error;
    ASSERT_EQ(out.size(), 20u + 256u * 16u * 4u);
    EXPECT_EQ(std::memcmp(out.data(), "WTEX", 4), 0);
    EXPECT_EQ(Le32(out, 4), 1u);
    EXPECT_EQ(Le32(out, 8), 256u);
    EXPECT_EQ(Le32(out, 12), 16u);
    EXPECT_EQ(Le32(out, 16), 1u) << "one mip";
    // Alpha is the last of a texel's four bytes: texel (32, 1) has its alpha at 20 + (256 + 32) *
    // 4 + 3 = 1175.
    const auto alpha = [&](uint32_t x, uint32_t y) { return out[20 + (y * 256 + x) * 4 + 3]; };
    uint32_t opaque[8] = {};
    for (uint32_t y = 0; y < 16; ++y)
        for (uint32_t x = 0; x < 256; ++x) {
            if (alpha(x, y) == 0) continue;
            ASSERT_EQ(alpha(x, y), 255u);
            // Eight characters in 32-texel cells fill the 256 columns exactly, so x / 32 is the
            // character's index and x % 32 the column inside its cell.
            ASSERT_LT(x % 32, tools::glyphs::kGlyphColumns) << x << ", " << y << ": outside a glyph box";
            ASSERT_LT(y, tools::glyphs::kGlyphRows);
            ++opaque[x / 32];
        }
    EXPECT_EQ(opaque[0], 0u) << "the space is empty";
    for (int i = 1; i < 8; ++i) EXPECT_GT(opaque[i], 8u) << desc.characters[i];
    EXPECT_EQ(alpha(32 + 0, 1), 255u) << "the W's cap row";
    // 'y' is character 7, so its cell starts at column 224.
    EXPECT_EQ(alpha(7 * 32 + 0, 11), 255u) << "the y's descender";
}

TEST(GlyphTexture, DescriptionsThatCannotBeDrawnAreRefused) {
    struct Case {
        uint32_t width, height, cell;
        const char* characters;
        const char* error;
    } cases[] = {
        {256, 16, 32, "Wz", "no glyph bitmap for 'z'"},
        {64, 16, 32, "Waf", "the glyph cells do not fit the texture's width"},
        {256, 16, 6, "W", "the glyph cells do not fit the texture's width"},
        {256, 8, 32, "W", "a glyph texture is 1 to 4,096 texels wide and 12 to 4,096 high"},
        {8192, 16, 32, "W", "a glyph texture is 1 to 4,096 texels wide and 12 to 4,096 high"},
    };
    // The 6-texel cell gets the width message although one such cell would fit in 256 texels: the
    // message covers cells that are too narrow as well as rows of cells that are too long.
    for (const Case& c : cases) {
        GlyphTextureDesc desc;
        desc.width = c.width;
        desc.height = c.height;
        desc.cellWidth = c.cell;
        desc.characters = c.characters;
        std::vector<uint8_t> out;
        std::string error;
        EXPECT_FALSE(BuildGlyphTexture(desc, &out, &error)) << c.characters;
        EXPECT_EQ(error, c.error);
    }
}

} // namespace
