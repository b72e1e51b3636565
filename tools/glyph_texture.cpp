/*
 * Draws a row of built-in character bitmaps into a four-byte-per-texel image and puts a short
 * texture header before it. The size and cell checks come first, so the drawing loop can index the
 * image without bounds tests. Character i of the description goes to the top left of cell i.
 */
#include "tools/glyph_texture.h"

#include "tools/mesh_builder.h"

#include <cstring>

namespace tools::glyphs {
namespace {

// The drawing loop reads kGlyphColumns characters from each of the kGlyphRows rows untested, so
// every row must be given and be at least that long.
struct Bitmap {
    char character;
    const char* rows[kGlyphRows];
};

// 'X' is an opaque texel.
constexpr Bitmap kBitmaps[] = {
    {' ',
     {".......", ".......", ".......", ".......", ".......", ".......", ".......", ".......", ".......",
      ".......", ".......", "......."}},
    {'W',
     {".......", "X.....X", "X.....X", "X.....X", "X..X..X", "X..X..X", "X.X.X.X", "X.X.X.X", "XX...XX",
      "X.....X", ".......", "......."}},
    {'a',
     {".......", ".......", ".......", ".......", ".XXXX..", ".....X.", ".XXXXX.", "X....X.", "X...XX.",
      ".XXX.X.", ".......", "......."}},
    {'f',
     {".......", "...XXX.", "..X....", "..X....", "XXXXX..", "..X....", "..X....", "..X....", "..X....",
      "..X....", ".......", "......."}},
    {'l',
     {".......", "..XX...", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...", "...X...",
      "..XXX..", ".......", "......."}},
    {'m',
     {".......", ".......", ".......", ".......", "XXX.XX.", "X..X..X", "X..X..X", "X..X..X", "X..X..X",
      "X..X..X", ".......", "......."}},
    {'r',
     {".......", ".......", ".......", ".......", "X.XXX..", "XX...X.", "X......", "X......", "X......",
      "X......", ".......", "......."}},
    {'y',
     {".......", ".......", ".......", ".......", "X.....X", "X.....X", ".X...X.", ".X...X.", "..X.X..",
      "...X...", "..X....", "XX....."}},
};

// Null for a character without a bitmap. The space has a blank one, so it is drawn as an empty
// cell and not refused.
const Bitmap* Find(char c) {
    for (const Bitmap& b : kBitmaps)
        if (b.character == c) return &b;
    return nullptr;
}

// Lowest byte first on any host: 1 becomes 1, 0, 0, 0.
void Put32(std::vector<uint8_t>* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

} // namespace

bool BuildGlyphTexture(const GlyphTextureDesc& desc, std::vector<uint8_t>* out, std::string* error) {
    if (desc.width == 0 || desc.height < kGlyphRows || desc.width > 4096 || desc.height > 4096) {
        *error = "a glyph texture is 1 to 4,096 texels wide and 12 to 4,096 high";
        return false;
    }
    // The product is taken in 64 bits so that it cannot wrap. With a width of 64 and cells of 8,
    // eight characters fit and a ninth would need 72.
    if (desc.cellWidth < kGlyphColumns || uint64_t(desc.cellWidth) * desc.characters.size() > desc.width) {
        *error = "the glyph cells do not fit the texture's width";
        return false;
    }
    // Texels no glyph covers stay 0 in all four bytes.
    std::vector<uint8_t> texels(size_t(desc.width) * desc.height * 4, 0);
    for (size_t i = 0; i < desc.characters.size(); ++i) {
        const Bitmap* bitmap = Find(desc.characters[i]);
        if (bitmap == nullptr) {
            *error = std::string("no glyph bitmap for '") + desc.characters[i] + "'";
            // *out is filled only after the loop, so a refusal leaves it unchanged.
            return false;
        }
        for (uint32_t y = 0; y < kGlyphRows; ++y)
            for (uint32_t x = 0; x < kGlyphColumns; ++x) {
                if (bitmap->rows[y][x] != 'X') continue;
                // With a width of 64 and cells of 8, x = 2, y = 3 of the second character is texel
                // 3 * 64 + 8 + 2 = 202, at byte 808.
                uint8_t* texel = &texels[(size_t(y) * desc.width + i * desc.cellWidth + x) * 4];
                std::memset(texel, 255, 4);
            }
    }
    *out = {'W', 'T', 'E', 'X'};
    // The four letters and four words make 20 bytes, after which the texels follow row by row.
    Put32(out, mesh::kTextureVersion);
    Put32(out, desc.width);
    Put32(out, desc.height);
    Put32(out, 1);
    out->insert(out->end(), texels.begin(), texels.end());
    return true;
}

} // namespace tools::glyphs
