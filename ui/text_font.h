// The text fonts: eight slots filled from the language package ("TBF_0" to "TBF_7"), each a
// distance-field font with its quad and texture-coordinate tables and its language texture. A
// generation counter grows at every load and unload so that text objects lay out again.
// Main thread.
//
//   TextFonts_Load(languagePackage);          // after the localised text loaded
//   const TextFontSlot* slot = TextFonts_Slot(0);
#pragma once

#include <cstddef>
#include <cstdint>

class wadContext;

constexpr int kTextFontSlotCount = 8;
constexpr uint32_t kTextFontHeaderBytes = 90;
constexpr uint32_t kTextFontGlyphBytes = 24;

/// A glyph record of the font asset (lengths in eighths of a texel).
struct TextFontGlyph {
    uint16_t texX;
    uint16_t texY; // top of the box; y grows downward in the texture
    int16_t top;
    int16_t bottom;
    int16_t left;
    int16_t right;
    int16_t advance;
    uint16_t unused14;
    uint16_t code;
    uint16_t unused18;
    uint16_t pairCount;
    uint16_t firstPair;
};
static_assert(sizeof(TextFontGlyph) == kTextFontGlyphBytes);

struct TextKernPair {
    uint16_t second;
    int16_t amount;
};
static_assert(sizeof(TextKernPair) == 4);

/// A font checked and copied out of its asset (so unaligned package bytes are never read as
/// records).
struct TextFont {
    char name[64];
    uint16_t textureWidth;
    uint16_t textureHeight;
    uint16_t ascent;
    uint16_t descent;
    uint16_t margin;
    uint16_t glyphCount;
    uint32_t pairCount;
    TextFontGlyph* glyphs;
    TextKernPair* pairs;
};

struct TextFontSlot {
    TextFont* font;      // null for an empty slot
    uint64_t nameHash;   // case-insensitive hash of the font name, 0 for none
    float* quads;        // 8 floats a glyph: corners (L,B) (R,T) (R,B) (L,T)
    float* uvs;          // the matching texture coordinates
    const void* texture; // the language texture, or null
};

/// Checks an asset: the header, 90 + 24n bytes of glyphs and every glyph's kerning range
/// inside the bytes after the table. False (logged with `label`) for a bad font.
[[nodiscard]] bool TextFont_Check(const void* asset, size_t bytes, const char* label);
/// Checks a glyph texture asset: "WTEX", version 1, a width and height of 1 to 4,096, at least
/// one mip, and the first mip's RGBA8 texels inside the bytes. False (logged with `label`)
/// otherwise.
[[nodiscard]] bool TextGlyphTexture_Check(const void* asset, size_t bytes, const char* label);
/// Fills a slot from an asset (checked first; a bad asset leaves the slot empty, logged) with
/// the texture given. False when the slot stays empty.
bool TextFonts_LoadSlot(int slot, const void* asset, size_t bytes, const void* texture);
/// A text asset by name in the package, its dependencies or the permanent registry, with its
/// byte bound (up to the next asset of its data package; 0 when no package of the chain holds
/// it). Null when absent.
void* TextAsset_Find(wadContext* package, const char* name, size_t* bytes);
/// Fills the slots from the package, its dependencies and the permanent registry, then
/// advances the generation; the text system is ready from then on.
void TextFonts_Load(wadContext* package);
/// Marks the end of a load made slot by slot: advances the generation, fonts count as loaded.
void TextFonts_FinishLoad();
void TextFonts_Unload();
bool TextFonts_AreLoaded();
/// Slots filled.
int TextFonts_Count();
uint32_t TextFonts_Generation();
const TextFontSlot* TextFonts_Slot(int slot);
/// The slot whose name hash is `hash`, slot 0 when none matches.
int TextFonts_SlotOfHash(uint64_t hash);

/// (ascent + descent) / 8, or 1 when that is not positive or there is no font.
float TextFont_LineHeight(const TextFont* font);
/// The glyph index of a code (bisection over the sorted records), -1 when absent.
int TextFont_FindGlyph(const TextFont* font, uint16_t code);
/// 0.9 for U+01EA-U+01ED else 1, times 0.8 for a small glyph, else times `normalisation`.
float TextGlyph_DrawScale(uint16_t code, bool small, float normalisation);
