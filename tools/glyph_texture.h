// The sample fonts' glyph textures: each character of a small built-in set drawn as a 7 x 12
// bitmap (rows 0-9 above the baseline, 10-11 below) into its cell of one texture row, white
// texels of alpha 255 on alpha 0. The output is the mesh builder's "WTEX" form with one mip.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tools::glyphs {

constexpr uint32_t kGlyphColumns = 7;
constexpr uint32_t kGlyphRows = 12;

struct GlyphTextureDesc {
    uint32_t width = 256;
    uint32_t height = 16;
    uint32_t cellWidth = 32; // glyph i's box starts at column i * cellWidth, row 0
    std::string characters;  // in the font's glyph order
};

/// The texture, or false (with the reason) for a character outside the set, cells that do not
/// fit the width, or a size of no texels or over 4,096.
bool BuildGlyphTexture(const GlyphTextureDesc& desc, std::vector<uint8_t>* out, std::string* error);

} // namespace tools::glyphs
