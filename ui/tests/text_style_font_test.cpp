/*
 * Checks how text styles combine during layout and how font and glyph texture bytes are accepted.
 * The style tests register records by name, name a starting style in the shared text record, lay
 * out a tagged string and read size, tint and stretch back from the run behind each glyph. The
 * font tests skip layout: they load byte blobs, some deliberately damaged, into font slots and
 * read the slot tables. The style stack and the resolution cache live outside the objects under
 * test, so a test that uses them directly resets them itself.
 */
#include "ui/tests/text_fixture.h"
#include "ui/text_render.h"

namespace texttest {
namespace {

using StyleTest = TextTest;

// An unset field can be filled in two ways: an opened style without a template takes it from the
// style around it, and one with a template takes it from there. Here b keeps base's size 2 under
// inner's tint, while c gets size 3 from big although base surrounds it.
TEST_F(StyleTest, TagsInheritFromTheStyleAroundThemOrTheirTemplate) {
    tTextStyle base = TextStyle_Default();
    base.Size = 2;
    AddStyle("base", base);
    tTextStyle inner = UnsetStyle();
    inner.Tint[0] = 0.25f;
    inner.Tint_IsNull = 0;
    AddStyle("inner", inner);
    tTextStyle big = UnsetStyle();
    big.Size = 3;
    big.Size_IsNull = 0;
    AddStyle("big", big);
    tTextStyle templated = UnsetStyle();
    templated.TemplateSymbol = "big";
    AddStyle("templated", templated);
    record.Style = "base";

    TextObject* o = Lay("a<inner>b</inner><templated>c");
    const auto g = Glyphs(o);
    ASSERT_EQ(g.size(), 3u);
    EXPECT_FLOAT_EQ(g[1]->run->size, 2) << "an unset size comes from the style around";
    EXPECT_FLOAT_EQ(g[1]->run->tint[0], 0.25f);
    EXPECT_FLOAT_EQ(g[2]->run->size, 3) << "the template's size";
    EXPECT_FLOAT_EQ(g[2]->run->tint[0], 1) << "the closed style's tint is gone";
}

// The stack starts as half, then grows to half, red, wide. Closing red removes wide with it, since
// wide lies above red. The unnamed close then pops half, which leaves nothing for d and brings in
// the default size of 1.
TEST_F(StyleTest, PopsByNameAndTheEmptiedStackTakesTheDefault) {
    tTextStyle red = UnsetStyle();
    red.Tint[1] = 0;
    red.Tint_IsNull = 0;
    AddStyle("red", red);
    tTextStyle wide = UnsetStyle();
    wide.Stretch = 2;
    wide.Stretch_IsNull = 0;
    AddStyle("wide", wide);
    tTextStyle half = TextStyle_Default();
    half.Size = 0.5f;
    half.Alignment = kAlignRight;
    AddStyle("half", half);
    record.Style = "half";

    TextObject* o = Lay("<red><wide>a</red>b</never>c</></>d");
    const auto g = Glyphs(o);
    ASSERT_EQ(g.size(), 4u);
    EXPECT_FLOAT_EQ(g[0]->run->hscale, 1.0f) << "size 0.5 stretched by 2";
    EXPECT_FLOAT_EQ(g[1]->run->hscale, 0.5f) << "closing red closed wide too";
    EXPECT_FLOAT_EQ(g[2]->run->hscale, 0.5f) << "closing a style never opened pops nothing";
    EXPECT_FLOAT_EQ(g[3]->run->size, 1) << "popped empty: the default style";
    EXPECT_FLOAT_EQ(g[3]->run->tint[1], 1);
    EXPECT_EQ(TextStyle_Depth(), 0) << "the stack is empty after a layout";
}

TEST_F(StyleTest, StackRefusesASeventeenthEntryAndTheCacheKeepsResolutions) {
    AddStyle("s", UnsetStyle());
    TextObject* o = Make();
    // These pushes bypass layout, which would have emptied the stack by itself, so the test resets
    // it before and after.
    TextStyle_ResetStack();
    int pushed = 0;
    // With a capacity of 16, the pushes for i from 16 to 19 are refused and add 0 to the sum.
    for (int i = 0; i < 20; ++i) pushed += TextStyle_PushNamed(o, "s") ? 1 : 0;
    EXPECT_EQ(pushed, kTextStyleStackCapacity);
    EXPECT_FALSE(TextStyle_PushNamed(o, "")) << "an empty name pushes nothing";
    EXPECT_FALSE(TextStyle_PushNamed(o, "missing"));
    TextStyle_ResetStack();
    o->Clear();

    // Entries left by earlier resolutions would upset the counts below, so the cache starts empty.
    TextStyle_ClearCache();
    const tTextStyle* style = Styles().begin()->second;
    // The references are compared by address: the second call with the same arguments must return
    // the stored entry, not an equal copy.
    const tTextStyle& first = TextStyle_Resolve(&TextStyle_Default(), style, nullptr);
    const tTextStyle& again = TextStyle_Resolve(&TextStyle_Default(), style, nullptr);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(TextStyle_CacheCount(), 1);
    // Thirty different parents ask for more resolutions than the cache holds, and the count stops
    // at its size instead of growing.
    tTextStyle parents[30];
    for (tTextStyle& p : parents) TextStyle_Resolve(&p, style, nullptr);
    EXPECT_EQ(TextStyle_CacheCount(), kTextStyleCacheSize);
}

// The natural advance is 8 and the fixed cell is 12, so half way the cell is 10 wide. The second
// glyph then sits at 10 plus (10 - 8) / 2, which is 11; at the end it sits at 12 plus (12 - 8) /
// 2, which is 14.
TEST_F(StyleTest, BlendMovesAdvancesFromNaturalToFixedCells) {
    tTextStyle plain = TextStyle_Default();
    AddStyle("plain", plain);
    tTextStyle fixed = TextStyle_Default();
    fixed.FixedWidth = 1; // a cell of one ascent: 12 units
    fixed.Tint[0] = 0;
    AddStyle("fixed", fixed);
    record.Style = "plain";
    TextObject* o = Make();
    o->SetText("ab", true);
    o->Layout();
    o->BlendToStyle("fixed", 1.0f);
    // The elapsed time is set by hand, half of the one-second duration, so no update has to run
    // between the layouts.
    o->blendElapsed = 0.5f;
    o->Layout();
    const auto g = Glyphs(o);
    EXPECT_FLOAT_EQ(g[1]->x, 10 + 1)
        << "a cell halfway between the natural 8 and 12, the glyph centred in it";
    EXPECT_FLOAT_EQ(g[0]->run->tint[0], 0.5f);
    o->blendElapsed = 1.0f;
    o->Layout();
    EXPECT_FLOAT_EQ(Glyphs(o)[1]->x, 12 + 2);
    EXPECT_EQ(o->blendDuration, 0) << "a finished blend clears its times";
}

using FontTest = TextTest;

TEST_F(FontTest, QuadAndTextureTablesInCornerOrder) {
    const TextFontSlot* slot = TextFonts_Slot(0);
    ASSERT_NE(slot->font, nullptr);
    EXPECT_EQ(slot->nameHash, StringHash64NoCase("Sans"));
    const int a = TextFont_FindGlyph(slot->font, 'A');
    ASSERT_EQ(a, 'A' - 0x20);
    // Each glyph owns eight consecutive floats, an x and y for each of four corners, so the index
    // of A, 33, starts at float 264.
    const float* q = slot->quads + a * 8;
    const float corners[8] = {-2, -4, 9, 12, 9, -4, -2, 12}; // (L,B) (R,T) (R,B) (L,T)
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(q[i], corners[i]) << i;
    // For A this is 264, so u runs from 31 to 42 before the division by 512, and v from 3 to 19
    // before the division by 256. That is 11 by 16, the same extent as the quad above.
    const float texX = 8.0f * a;
    const float u0 = (texX - 16) / 8 / 512, u1 = (texX + 56 + 16) / 8 / 512;
    const float vt = (40 - 16) / 8.0f / 256, vb = (40 + 96 + 16) / 8.0f / 256;
    // The corner order is that of the quad table, so both tables can be read with one index; the
    // bottom corners take the larger v.
    const float uv[8] = {u0, vb, u1, vt, u1, vb, u0, vt};
    for (int i = 0; i < 8; ++i) EXPECT_FLOAT_EQ(slot->uvs[a * 8 + i], uv[i]) << i;
    EXPECT_FLOAT_EQ(TextDraw_SdfRatio(256, 16), 64);
    // A zero second argument gives a large finite ratio, not an infinity.
    EXPECT_FLOAT_EQ(TextDraw_SdfRatio(256, 0), 65536);
    EXPECT_FLOAT_EQ(TextGlyph_DrawScale(0x1EB, true, 2), 0.9f * 0.8f);
}

TEST_F(FontTest, BadAssetsLeaveTheirSlotEmpty) {
    std::vector<uint8_t> good = StandardFont();
    std::vector<uint8_t> countTooBig = good;
    Put16(countTooBig, 80, 200);
    std::vector<uint8_t> pairsOutside = good;
    // Glyph entries are 24 bytes each, start at byte 90 and are indexed from 0x20, so the pair
    // count of A lies at 90 + 24 * 33 + 20 = 902.
    Put16(pairsOutside, 90 + 24 * ('A' - 0x20) + 20, 3); // three pairs where two are stored
    std::vector<uint8_t> firstPairOutside = good;
    Put16(firstPairOutside, 90 + 24 * ('B' - 0x20) + 20, 1);
    // One pair starting at 0xFFFF ends at 65536, which wraps to 0 in 16 bits, so the range check
    // needs a wider sum.
    Put16(firstPairOutside, 90 + 24 * ('B' - 0x20) + 22, 0xFFFF);
    // The second case is 89 bytes, one less than the offset where the glyph entries begin.
    const std::vector<uint8_t> cases[] = {
        {}, std::vector<uint8_t>(89, 0), countTooBig, pairsOutside, firstPairOutside};
    for (const auto& bytes : cases) {
        EXPECT_FALSE(TextFonts_LoadSlot(1, bytes.data(), bytes.size(), &texture)) << bytes.size();
        EXPECT_EQ(TextFonts_Slot(1)->font, nullptr);
    }
    EXPECT_TRUE(TextFonts_LoadSlot(1, good.data(), good.size(), &texture));
    const std::vector<uint8_t> noName = BuildFont("", {{'a', 64, 0, 0}}, {});
    // A null texture does not stop the font from loading.
    EXPECT_TRUE(TextFonts_LoadSlot(2, noName.data(), noName.size(), nullptr));
    EXPECT_EQ(TextFonts_Slot(2)->nameHash, 0u);
    EXPECT_EQ(TextFonts_SlotOfHash(StringHash64NoCase("Unknown")), 0)
        << "an unmatched font draws with slot 0";
}

// A glyph texture reaches the device only when its header and first mip fit the asset.
TEST_F(FontTest, GlyphTexturesAreCheckedWhole) {
    // Builds a 20-byte header, the tag and four little-endian 32-bit values, then four bytes per
    // texel. The texel count is separate from width and height so that a case can make them
    // disagree.
    const auto wtex = [](uint32_t version, uint32_t width, uint32_t height, uint32_t mips, size_t texels) {
        std::vector<uint8_t> bytes = {'W', 'T', 'E', 'X'};
        for (uint32_t v : {version, width, height, mips})
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
        bytes.resize(bytes.size() + texels * 4, 0xFF);
        return bytes;
    };
    std::vector<uint8_t> badTag = wtex(1, 4, 4, 1, 16);
    badTag[0] = 'X';
    // A 4 by 4 texture needs 20 + 16 * 4 = 84 bytes. The three-mip case carries 16 + 4 + 1 texels,
    // and the one that is too high has all 4097 of its texels, so its height alone refuses it.
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
        bool good;
    } cases[] = {
        {"4 x 4", wtex(1, 4, 4, 1, 16), true},
        {"more bytes than one mip", wtex(1, 4, 4, 3, 21), true},
        {"a texel short", wtex(1, 4, 4, 1, 15), false},
        {"version 2", wtex(2, 4, 4, 1, 16), false},
        {"no mips", wtex(1, 4, 4, 0, 16), false},
        {"no width", wtex(1, 0, 4, 1, 16), false},
        {"too high", wtex(1, 1, 4097, 1, 4097), false},
        {"a size that overflows 32 bits", wtex(1, 4096, 4096, 1, 16), false},
        {"another tag", badTag, false},
        {"a cut header", std::vector<uint8_t>(badTag.begin(), badTag.begin() + 19), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TextGlyphTexture_Check(c.bytes.data(), c.bytes.size(), "Sans_en"), c.good) << c.what;
    EXPECT_FALSE(TextGlyphTexture_Check(nullptr, 0, "Sans_en"));
}

} // namespace
} // namespace texttest
