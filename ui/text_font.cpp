/*
 * Copies up to eight distance-field fonts out of package assets into heap blocks and answers slot,
 * glyph and line-height queries from them. TextFonts_Load finds an asset and its byte bound,
 * checks it, looks up the texture named after the font and the text language, and passes both to
 * TextFonts_LoadSlot, which copies the records and derives the quad and texture-coordinate tables.
 * Textures stay in package data and are only pointed at. The slots, filled count, loaded flag and
 * generation are file-level state that has to change together.
 */
#include "ui/text_font.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "platform/language/language_list.h"
#include "resources/wad_context.h"
#include "resources/wad_package.h"
#include "ui/text_object.h"
#include "ui/text_render.h"
#include "ui/text_seams.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>

namespace {

TextFontSlot g_slots[kTextFontSlotCount] = {};
int g_slotsFilled = 0;
bool g_fontsLoaded = false;
uint32_t g_generation = 0;

// Assembles a little-endian value byte by byte, so the address needs no alignment: bytes 0x34 0x12
// give 0x1234.
uint16_t ReadU16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

// The glyph and pair blocks go first because their pointers live in the font block. The texture is
// not owned and is left alone. g_slotsFilled is not touched here, so the caller has to correct it.
void EmptySlot(TextFontSlot& slot) {
    if (slot.font != nullptr) {
        TextHeap_Free(slot.font->glyphs);
        TextHeap_Free(slot.font->pairs);
        TextHeap_Free(slot.font);
    }
    TextHeap_Free(slot.quads);
    TextHeap_Free(slot.uvs);
    slot = TextFontSlot{};
}

void BuildTables(TextFontSlot& slot) {
    const TextFont& font = *slot.font;
    const float pad = font.margin;
    // A zero texture size is replaced by 1 so that the divisions below stay finite.
    const float w = font.textureWidth > 0 ? font.textureWidth : 1.0f;
    const float h = font.textureHeight > 0 ? font.textureHeight : 1.0f;
    for (uint32_t i = 0; i < font.glyphCount; ++i) {
        const TextFontGlyph& g = font.glyphs[i];
        // Extents are stored as distances from the pen in eighths, hence the negated left and
        // bottom: left 40 with margin 8 gives -(40 + 8) / 8 = -6. The margin widens the quad and
        // the texture box by the same amount, so texels keep their size on the quad.
        const float left = -(g.left + pad) / 8, right = (g.right + pad) / 8;
        const float bottom = -(g.bottom + pad) / 8, top = (g.top + pad) / 8;
        const float u0 = (g.texX - pad) / 8 / w, u1 = (g.texX + g.left + g.right + pad) / 8 / w;
        const float vt = (g.texY - pad) / 8 / h, vb = (g.texY + g.top + g.bottom + pad) / 8 / h;
        // Both arrays use the same corner order. The bottom corners take vb, the larger
        // coordinate, because y grows downward in the texture.
        const float quad[8] = {left, bottom, right, top, right, bottom, left, top};
        const float uv[8] = {u0, vb, u1, vt, u1, vb, u0, vt};
        std::memcpy(slot.quads + i * 8, quad, sizeof quad);
        std::memcpy(slot.uvs + i * 8, uv, sizeof uv);
    }
}

// The package chain's registries, then the permanent one; then the assets of the data packages
// of the package and its dependencies.
const void* LookupAsset(wadContext* package, const char* name, wadContext** owner) {
    const uint64_t hash = StringHash64NoCase(name);
    wadContext* found = nullptr;
    const void* asset =
        wadContext::LookupInTree(package, hash, &found, kWadLookupDependencies | kWadLookupPermanent);
    // This fallback does not report an owner, so *owner stays null and TextAsset_Find measures the
    // asset against the requested package instead.
    if (asset == nullptr) asset = Wad_FindAsset(hash, package, -1);
    if (owner != nullptr) *owner = found;
    return asset;
}

// The asset's bytes: up to the next asset of its data package (the table gives no sizes), or the
// end of the data; 0 when no package of the chain holds it.
size_t AssetBytes(const WadPackage* p, const uint8_t* asset) {
    const auto at = static_cast<uint64_t>(asset - p->data);
    uint64_t end = p->dataSize;
    // The whole table is scanned because no order of offsets is assumed. With offsets 100, 400 and
    // 250, the asset at 100 gets 150 bytes. The result is an upper bound, since padding before the
    // next asset counts too.
    for (uint32_t i = 0; p->assetTable != nullptr && i < p->assetCount; ++i) {
        int32_t stored;
        std::memcpy(&stored, p->assetTable + kWadAssetTableHeader + i * sizeof(WadAssetEntry), sizeof stored);
        const auto offset = static_cast<uint64_t>(static_cast<uint32_t>(stored));
        if (offset > at && offset < end) end = offset;
    }
    return static_cast<size_t>(end - at);
}

// Searches depth first through the dependencies. The depth limit ends the recursion if packages
// depend on each other in a circle, and the dependency list is taken to end at its first null.
size_t BytesOf(wadContext* wad, const void* asset, int depth = 0) {
    if (wad == nullptr || depth > 8) return 0;
    for (WadPackage* p = wad->FirstPackage(); p != nullptr; p = p->nextInWad)
        if (p->HoldsAddress(asset)) return AssetBytes(p, static_cast<const uint8_t*>(asset));
    for (int32_t i = 0; i < kWadDependencyCount && wad->dependencies[i] != nullptr; ++i)
        if (const size_t bytes = BytesOf(wad->dependencies[i], asset, depth + 1)) return bytes;
    return 0;
}

} // namespace

bool TextFont_Check(const void* asset, size_t bytes, const char* label) {
    const auto* p = static_cast<const uint8_t*>(asset);
    if (p == nullptr || bytes < kTextFontHeaderBytes) {
        tb::DebugPrintf("text: font %s is shorter than its header; its slot stays empty\n", label);
        return false;
    }
    const uint32_t count = ReadU16(p + 80);
    // 100 glyphs put the end of the table at 90 + 100 * 24 = 2490. The sum is 64-bit and is
    // compared before a glyph record is read.
    const uint64_t tableEnd = kTextFontHeaderBytes + uint64_t(count) * kTextFontGlyphBytes;
    if (tableEnd > bytes) {
        tb::DebugPrintf("text: font %s: %u glyphs do not fit its %zu bytes; its slot stays empty\n", label,
                        count, bytes);
        return false;
    }
    // Whatever follows the glyph table counts as kerning pairs of 4 bytes, and a remainder of 1 to
    // 3 bytes is not a pair.
    const uint64_t pairs = (bytes - tableEnd) / 4;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* g = p + kTextFontHeaderBytes + i * kTextFontGlyphBytes;
        // First pair plus pair count is added in 64 bits so that it cannot wrap. A glyph without
        // pairs must still name a first index no greater than the pair total.
        if (uint64_t(ReadU16(g + 22)) + ReadU16(g + 20) > pairs) {
            tb::DebugPrintf(
                "text: font %s: the kerning pairs of glyph %u lie outside the asset; its slot stays "
                "empty\n",
                label, i);
            return false;
        }
    }
    return true;
}

bool TextGlyphTexture_Check(const void* asset, size_t bytes, const char* label) {
    const auto* p = static_cast<const uint8_t*>(asset);
    uint32_t header[5] = {};
    // The header is copied rather than cast because the asset may be unaligned.
    if (p != nullptr && bytes >= sizeof header) std::memcpy(header, p, sizeof header);
    if (p == nullptr || bytes < sizeof header || std::memcmp(p, "WTEX", 4) != 0 || header[1] != 1) {
        tb::DebugPrintf("text: the texture \"%s\" is not a glyph texture\n", label);
        return false;
    }
    const uint32_t width = header[2], height = header[3], mips = header[4];
    // The header size was checked above, so the subtraction cannot wrap. Only the first mip is
    // measured: 512 x 256 needs 524,288 bytes after the 20-byte header.
    if (width == 0 || height == 0 || width > 4096 || height > 4096 || mips == 0 ||
        uint64_t(width) * height * 4 > bytes - sizeof header) {
        tb::DebugPrintf("text: the texture \"%s\" (%u x %u, %u mips) does not fit its %zu bytes\n", label,
                        width, height, mips, bytes);
        return false;
    }
    return true;
}

bool TextFonts_LoadSlot(int index, const void* asset, size_t bytes, const void* texture) {
    if (index < 0 || index >= kTextFontSlotCount) return false;
    TextFontSlot& slot = g_slots[index];
    // The old font goes before the new asset is checked, so a failed reload leaves the slot empty
    // instead of keeping the previous font.
    if (slot.font != nullptr) {
        EmptySlot(slot);
        --g_slotsFilled;
    }
    char label[16];
    std::snprintf(label, sizeof label, "TBF_%d", index);
    if (!TextFont_Check(asset, bytes, label)) return false;
    const auto* p = static_cast<const uint8_t*>(asset);
    const uint32_t count = ReadU16(p + 80);
    const size_t tableEnd = kTextFontHeaderBytes + size_t(count) * kTextFontGlyphBytes;
    // Only the pairs that glyphs name: the asset's size may be a bound (the package's end).
    uint32_t pairCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* g = p + kTextFontHeaderBytes + i * kTextFontGlyphBytes;
        // The highest end of a glyph's range sets the count: a first pair of 10 with 4 pairs
        // requires 14.
        pairCount = std::max<uint32_t>(pairCount, uint32_t(ReadU16(g + 22)) + ReadU16(g + 20));
    }

    auto* font = static_cast<TextFont*>(TextHeap_Alloc(sizeof(TextFont), 8));
    // The extra byte keeps the request above zero for a font without glyphs or pairs. The two
    // float tables take 32 bytes a glyph, which is 8 floats.
    auto* glyphs = static_cast<TextFontGlyph*>(TextHeap_Alloc(count * kTextFontGlyphBytes + 1, 8));
    auto* pairs = static_cast<TextKernPair*>(TextHeap_Alloc(pairCount * 4 + 1, 8));
    auto* quads = static_cast<float*>(TextHeap_Alloc(count * 32 + 1, 128));
    auto* uvs = static_cast<float*>(TextHeap_Alloc(count * 32 + 1, 128));
    if (font == nullptr || glyphs == nullptr || pairs == nullptr || quads == nullptr || uvs == nullptr) {
        // The slot is filled only when the five blocks exist; otherwise those obtained are given
        // back and the slot stays empty.
        for (void* block : {static_cast<void*>(font), static_cast<void*>(glyphs), static_cast<void*>(pairs),
                            static_cast<void*>(quads), static_cast<void*>(uvs)})
            TextHeap_Free(block);
        tb::DebugPrintf("text: no room in the text heap for font %s\n", label);
        return false;
    }
    slot = TextFontSlot{font, 0, quads, uvs, texture};
    *font = TextFont{};
    // The name field may lack a terminator, so at most 63 bytes are taken and the zero is added
    // below.
    const size_t nameBytes = strnlen(reinterpret_cast<const char*>(p + 4), 63);
    std::memcpy(font->name, p + 4, nameBytes);
    font->name[nameBytes] = '\0';
    font->textureWidth = ReadU16(p + 72);
    font->textureHeight = ReadU16(p + 74);
    font->ascent = ReadU16(p + 76);
    font->descent = ReadU16(p + 78);
    font->glyphCount = static_cast<uint16_t>(count);
    font->margin = ReadU16(p + 86);
    font->pairCount = pairCount;
    // The record layout matches TextFontGlyph byte for byte, which its static_assert on the size
    // guards. The order of the records is kept, and TextFont_FindGlyph depends on it.
    std::memcpy(glyphs, p + kTextFontHeaderBytes, count * kTextFontGlyphBytes);
    std::memcpy(pairs, p + tableEnd, pairCount * 4);
    font->glyphs = glyphs;
    font->pairs = pairs;
    slot.nameHash = font->name[0] != '\0' ? StringHash64NoCase(font->name) : 0;
    BuildTables(slot);
    ++g_slotsFilled;
    // Raised by a slot that fills, so a load in which none fills leaves it false.
    g_fontsLoaded = true;
    return true;
}

// Called once after the last slot, so a load of eight fonts moves the counter by one.
void TextFonts_FinishLoad() {
    ++g_generation;
}

void* TextAsset_Find(wadContext* package, const char* name, size_t* bytes) {
    wadContext* owner = nullptr;
    const void* asset = LookupAsset(package, name, &owner);
    *bytes = 0;
    // Null means absent, while a non-null result with *bytes at 0 means the asset exists but has
    // no known bound. TextFonts_Load refuses the second case.
    if (asset == nullptr) return nullptr;
    *bytes = BytesOf(owner != nullptr ? owner : package, asset);
    if (*bytes == 0 && owner != package) *bytes = BytesOf(package, asset);
    return const_cast<void*>(asset);
}

void TextFonts_Load(wadContext* package) {
    TextRender_ReleaseGlyphTextures(); // made from the previous package's assets
    for (TextFontSlot& slot : g_slots) EmptySlot(slot);
    g_slotsFilled = 0;
    g_fontsLoaded = false;
    for (int i = 0; i < kTextFontSlotCount; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "TBF_%d", i);
        size_t bytes = 0;
        const void* asset = TextAsset_Find(package, name, &bytes);
        if (asset == nullptr) continue;
        if (bytes == 0) {
            // A permanent asset outside the package chain: no bound to check it against.
            TextSeam(eTextSeam::kFontAssetBytes);
            tb::DebugPrintf("text: font %s lies outside the language package's data; its slot stays empty\n",
                            name);
            continue;
        }
        const auto* p = static_cast<const uint8_t*>(asset);
        char textureName[160];
        std::snprintf(textureName, sizeof textureName, "%.63s_%s", reinterpret_cast<const char*>(p + 4),
                      Language_GetTextCode());
        // The lookup name is cut to 63 characters: a 60-character font name and the underscore
        // leave two for the language code.
        textureName[63] = '\0';
        // Checking here as well as in TextFonts_LoadSlot skips the texture lookup for a bad font
        // and logs the failure once.
        if (!TextFont_Check(asset, bytes, name)) continue;
        size_t textureBytes = 0;
        const void* texture = TextAsset_Find(package, textureName, &textureBytes);
        // Only a texture checked whole reaches the device.
        if (texture != nullptr && !TextGlyphTexture_Check(texture, textureBytes, textureName))
            texture = nullptr;
        // A font without a usable texture still fills its slot, with a null texture.
        if (TextFonts_LoadSlot(i, asset, bytes, texture) && texture == nullptr)
            tb::DebugPrintf("text: font %s has no texture \"%s\"\n", name, textureName);
    }
    TextFonts_FinishLoad();
}

void TextFonts_Unload() {
    TextRender_ReleaseGlyphTextures();
    for (TextFontSlot& slot : g_slots) EmptySlot(slot);
    ++g_generation;
    g_fontsLoaded = false;
    g_slotsFilled = 0;
}

bool TextFonts_AreLoaded() {
    return g_fontsLoaded;
}

int TextFonts_Count() {
    return g_slotsFilled;
}

uint32_t TextFonts_Generation() {
    return g_generation;
}

// An empty slot comes back as a valid pointer whose font is null, so callers have to test both.
// The pointer refers to the static array, and its contents change at the next load.
const TextFontSlot* TextFonts_Slot(int index) {
    return index >= 0 && index < kTextFontSlotCount ? &g_slots[index] : nullptr;
}

// Slot 0 is also the answer for an unknown hash, and it may itself be empty.
int TextFonts_SlotOfHash(uint64_t hash) {
    for (int i = 0; i < kTextFontSlotCount; ++i)
        if (g_slots[i].font != nullptr && g_slots[i].nameHash == hash) return i;
    return 0;
}

float TextFont_LineHeight(const TextFont* font) {
    if (font == nullptr) return 1;
    // Ascent 200 and descent 56 give 256 / 8 = 32. The result is never zero or negative.
    const float h = (float(font->ascent) + float(font->descent)) / 8;
    return h > 0 ? h : 1;
}

int TextFont_FindGlyph(const TextFont* font, uint16_t code) {
    if (font == nullptr) return -1;
    // The bisection needs the records in ascending code order. With no glyphs high starts at -1
    // and the loop does not run.
    int low = 0, high = int(font->glyphCount) - 1;
    while (low <= high) {
        const int mid = (low + high) / 2;
        const uint16_t c = font->glyphs[mid].code;
        if (c == code) return mid;
        if (c < code)
            low = mid + 1;
        else
            high = mid - 1;
    }
    return -1;
}

float TextGlyph_DrawScale(uint16_t code, bool small, float normalisation) {
    const float d = (code >= 0x01EA && code <= 0x01ED) ? 0.9f : 1.0f;
    // A small glyph ignores the normalisation: U+01EA drawn small gives 0.9 * 0.8 = 0.72.
    return d * (small ? 0.8f : normalisation);
}
