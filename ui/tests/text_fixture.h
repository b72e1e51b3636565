// The text tests' fixture: memory, the text system, a test font in slot 0 and styles by name.
// Font: ascent 96, descent 32 (line height 16); every glyph advances 64 (8 units), is 56 wide
// (7 units); the space advances 32 (4 units). A frame 16 high with record Size 16 makes one
// text unit one model unit.
#pragma once

#include "core/text/string_hash.h"
#include "platform/language/language_list.h"
#include "testsupport/small_memory.h"
#include "ui/text_chars.h"
#include "ui/text_font.h"
#include "ui/text_glyphs.h"
#include "ui/text_layout.h"
#include "ui/text_object.h"
#include "ui/text_style.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace texttest {

inline void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

struct GlyphSpec {
    uint16_t code;
    int16_t advance;
    uint16_t pairCount;
    uint16_t firstPair;
};

/// A font asset of the given glyphs (sorted by code) and kerning pairs {second, amount}.
inline std::vector<uint8_t> BuildFont(const char* name, const std::vector<GlyphSpec>& glyphs,
                                      const std::vector<std::pair<uint16_t, int16_t>>& pairs,
                                      uint16_t margin = 16) {
    std::vector<uint8_t> bytes(90 + 24 * glyphs.size() + 4 * pairs.size(), 0);
    std::memcpy(bytes.data() + 4, name, std::strlen(name));
    Put16(bytes, 72, 512);
    Put16(bytes, 74, 256);
    Put16(bytes, 76, 96);
    Put16(bytes, 78, 32);
    Put16(bytes, 80, static_cast<uint16_t>(glyphs.size()));
    Put16(bytes, 86, margin);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const size_t g = 90 + 24 * i;
        Put16(bytes, g + 0, static_cast<uint16_t>(8 * i));
        Put16(bytes, g + 2, 40);
        Put16(bytes, g + 4, 80);
        Put16(bytes, g + 6, 16);
        Put16(bytes, g + 8, 0);
        Put16(bytes, g + 10, 56);
        Put16(bytes, g + 12, static_cast<uint16_t>(glyphs[i].advance));
        Put16(bytes, g + 16, glyphs[i].code);
        Put16(bytes, g + 20, glyphs[i].pairCount);
        Put16(bytes, g + 22, glyphs[i].firstPair);
    }
    const size_t p = 90 + 24 * glyphs.size();
    for (size_t k = 0; k < pairs.size(); ++k) {
        Put16(bytes, p + 4 * k, pairs[k].first);
        Put16(bytes, p + 4 * k + 2, static_cast<uint16_t>(pairs[k].second));
    }
    return bytes;
}

/// ASCII 0x20-0x7E (no U+00A0), the Turkish i pair, U+01EA, two Hebrew letters and one CJK
/// ideograph; 'A' kerns -16 against 'V' and -8 against 'W'.
inline std::vector<uint8_t> StandardFont(const char* name = "Sans") {
    std::vector<GlyphSpec> glyphs;
    for (uint16_t c = 0x20; c <= 0x7E; ++c) glyphs.push_back({c, int16_t(c == 0x20 ? 32 : 64), 0, 0});
    glyphs[size_t('A' - 0x20)].pairCount = 2;
    for (uint16_t c : {0x130, 0x131, 0x1EA, 0x5D0, 0x5D1, 0x4E00}) glyphs.push_back({c, 64, 0, 0});
    return BuildFont(name, glyphs, {{'V', -16}, {'W', -8}});
}

inline std::map<uint64_t, const tTextStyle*>& Styles() {
    static std::map<uint64_t, const tTextStyle*> styles;
    return styles;
}

inline const tTextStyle* FindStyle(wadContext*, uint64_t hash) {
    auto it = Styles().find(hash);
    return it != Styles().end() ? it->second : nullptr;
}

/// A style with every value unset (inheriting).
inline tTextStyle UnsetStyle() {
    tTextStyle s{};
    s.Font_IsNull = s.Tint_IsNull = s.Size_IsNull = s.CharSpacing_IsNull = s.WordSpacing_IsNull = 1;
    s.LineSpacing_IsNull = s.FixedWidth_IsNull = s.Stretch_IsNull = s.Slant_IsNull = s.Alignment_IsNull = 1;
    s.VertAlignment_IsNull = s.CaseTransform_IsNull = s.SmallCaps_IsNull = s.Kerning_IsNull = 1;
    s.ShadowTint_IsNull = s.ShadowX_IsNull = s.ShadowY_IsNull = s.Curvature_IsNull = s.TabWidth_IsNull = 1;
    return s;
}

class TextTest : public testing::Test {
protected:
    void SetUp() override {
        testsupport::StartSmallMemory();
        ASSERT_TRUE(TextSystem_Init());
        LanguageList_Reset();
        font = StandardFont();
        ASSERT_TRUE(TextFonts_LoadSlot(0, font.data(), font.size(), &texture));
        TextFonts_FinishLoad();
        TextStyle_SetFinder(&FindStyle);
        TextGlyphs_SetInputs({});
        record = tTextObject{};
        record.Size = 16;
    }
    void TearDown() override {
        for (TextObject* o : objects) TextObject_Destroy(o);
        Styles().clear();
        TextStyle_SetFinder(nullptr);
        TextGlyphs_SetInputs({});
        TextSystem_Shutdown();
        LanguageList_Reset();
    }
    void AddStyle(const char* name, const tTextStyle& style) {
        stored.push_back(std::make_unique<tTextStyle>(style));
        Styles()[StringHash64NoCase(name)] = stored.back().get();
    }
    /// A text object over a frame `width` wide and 16 high.
    TextObject* Make(float width = 1000) {
        const float frame[4][3] = {{0, 0, 0}, {width, 0, 0}, {0, 16, 0}, {width, 16, 0}};
        TextObject* o = TextObject_Create(&record, nullptr, frame, 1);
        objects.push_back(o);
        return o;
    }
    /// Lays the text out at once.
    TextObject* Lay(const char* text, float width = 1000) {
        TextObject* o = Make(width);
        o->SetText(text, true);
        o->Layout();
        return o;
    }
    static std::u16string Codes(const TextObject* o) {
        std::u16string out;
        for (const TextGlyph* g = o->glyphs.first; g != nullptr; g = g->next) out += char16_t(g->code);
        return out;
    }
    static std::vector<const TextGlyph*> Glyphs(const TextObject* o) {
        std::vector<const TextGlyph*> out;
        for (const TextGlyph* g = o->glyphs.first; g != nullptr; g = g->next) out.push_back(g);
        return out;
    }

    std::vector<uint8_t> font;
    int texture = 0;
    tTextObject record{};
    std::vector<TextObject*> objects;
    std::vector<std::unique_ptr<tTextStyle>> stored;
};

} // namespace texttest
