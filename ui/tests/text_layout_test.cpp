#include "ui/tests/text_fixture.h"

namespace texttest {
namespace {

using LayoutTest = TextTest;

TEST_F(LayoutTest, EscapesTagsAndCutTextsGiveTheseGlyphs) {
    struct Case {
        const char* text;
        // The codes of the glyphs made, so spaces, tabs and line breaks do not appear in them.
        std::u16string codes;
        uint16_t lines;
    } cases[] = {
        {"", u"", 0},
        {"\\x{41}\\x41", u"AA", 1},
        {"\\q", u"q", 1},
        {"a\\", u"a\\", 1}, // a final backslash is itself
        {"a\\nb", u"ab", 2},
        {"a\nb", u"ab", 2},
        {"<nope>x<>y</>z", u"xyz", 1},      // unknown and empty tags do nothing
        {"a[never closed", u"a", 1},        // an open bracket swallows the rest
        {"a<b]c", u"ac", 1},                // one nesting counter: "]" closes "<" as a substitution
        {"\xD7\x90\xE2\x82", u"\u05D0", 1}, // a sequence cut by the end stops the walk there
        {"a\\x{130}", u"a\u0130", 1},
    };
    for (const Case& c : cases) {
        TextObject* o = Lay(c.text);
        EXPECT_EQ(Codes(o), c.codes) << c.text;
        EXPECT_EQ(o->lineCount, c.lines) << c.text;
    }
    // The record is changed before Lay, and its id then overrides the string that is passed in.
    record.MsgID = -1;
    EXPECT_EQ(Lay("ignored")->glyphs.count, 0u) << "MsgID -1 is the empty text";
    record.MsgID = 77;
    EXPECT_EQ(Codes(Lay(nullptr)), u"Msg77") << "an id without a localised text";
}

TEST_F(LayoutTest, TabFlagsThePreviousAndNextGlyphAndAddsNoWidth) {
    const auto g = Glyphs(Lay("a\tb"));
    ASSERT_EQ(g.size(), 2u);
    EXPECT_EQ(g[0]->flags & (kGlyphTabFollows | kGlyphAfterTab), kGlyphTabFollows);
    EXPECT_EQ(g[1]->flags & (kGlyphTabFollows | kGlyphAfterTab), kGlyphAfterTab);
    EXPECT_FLOAT_EQ(g[1]->x, 8);
}

TEST_F(LayoutTest, CaseTransformsSmallCapsAndFallbacks) {
    // One style is rewritten and registered under four names, so each name must keep the values it
    // had when added. The case transform is put back to none before small caps, or the last style
    // would also lower its letters.
    tTextStyle style = TextStyle_Default();
    style.CaseTransform = kCaseCapitalize;
    AddStyle("cap", style);
    style.CaseTransform = kCaseUpper;
    AddStyle("upper", style);
    style.CaseTransform = kCaseLower;
    AddStyle("lower", style);
    style.CaseTransform = kCaseNone;
    style.SmallCaps = 1;
    AddStyle("small", style);

    EXPECT_EQ(Codes(Lay("<cap>don't stop 'tis")), u"Don'tStop'Tis") << "no capital after an inner apostrophe";
    Language_SetText(kTextLanguageTurkish);
    EXPECT_EQ(Codes(Lay("<upper>i</><lower>I")), u"\u0130\u0131");
    LanguageList_Reset();
    EXPECT_EQ(Codes(Lay("<upper>i")), u"I");

    const auto small = Glyphs(Lay("<small>aB"));
    ASSERT_EQ(small.size(), 2u);
    EXPECT_EQ(small[0]->code, 'A');
    EXPECT_NE(small[0]->flags & kGlyphSmall, 0);
    EXPECT_FLOAT_EQ(small[1]->x, 8 * 0.8f) << "a small capital advances at 0.8";
    EXPECT_EQ(small[1]->flags & kGlyphSmall, 0);

    // The literal is split because the "b" is a hexadecimal digit and would otherwise be read as
    // part of the escape.
    const auto nbsp = Glyphs(Lay("a\xC2\xA0"
                                 "b"));
    ASSERT_EQ(nbsp.size(), 2u) << "a no-break space makes no glyph";
    EXPECT_FLOAT_EQ(nbsp[1]->x, 12) << "but advances by the space";
}

TEST_F(LayoutTest, KerningStopsAtTheFirstGreaterPairAndScaleOfTheWideLetters) {
    struct Case {
        const char* text;
        // The plain advance is 8, so 6 means that the pair is drawn together by 2, and 8 that no
        // kerning applies.
        float secondX;
    } cases[] = {{"AV", 6}, {"AW", 7}, {"AX", 8}, {"AA", 8}, {"BV", 8}};
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Glyphs(Lay(c.text))[1]->x, c.secondX) << c.text;
    EXPECT_FLOAT_EQ(Glyphs(Lay("\\x{1EA}a"))[1]->x, 64 * 0.1125f);
}

TEST_F(LayoutTest, WordWrapBreaksBeforeAllowedGlyphsOnly) {
    record.Wrap = 1;
    TextObject* word = Lay("aaaaaaaaaa", 30);
    EXPECT_EQ(word->lineCount, 1) << "a word wider than the box overflows one line";

    // "aaa" and the space take 28, and the first "b" would reach 36 in a box of 30, so the break
    // falls before it. The space yields no glyph, which leaves six.
    const auto two = Glyphs(Lay("aaa bbb", 30));
    ASSERT_EQ(two.size(), 6u);
    EXPECT_FLOAT_EQ(two[3]->x, 0) << "the second word starts the second line";
    // Line positions fall as the text goes down, so the earlier line has the greater value.
    EXPECT_FLOAT_EQ(two[0]->line - two[3]->line, 16);
    EXPECT_EQ(objects.back()->lineCount, 2);

    // "aaa a" takes 36 of the 40, and the full stop no longer fits. It may not begin a line, so
    // the break moves back to before the last "a".
    const auto stop = Glyphs(Lay("aaa a.", 40));
    ASSERT_EQ(stop.size(), 5u);
    EXPECT_FLOAT_EQ(stop[3]->x, 0) << "the full stop goes down with its word";
    EXPECT_FLOAT_EQ(stop[4]->line, stop[3]->line);

    const auto cjk = Glyphs(Lay("\xE4\xB8\x80\xE4\xB8\x80\xE4\xB8\x80.", 20));
    ASSERT_EQ(cjk.size(), 4u);
    EXPECT_FLOAT_EQ(cjk[2]->x, 0) << "a break is allowed after an ideograph";
    EXPECT_FLOAT_EQ(cjk[3]->line, cjk[2]->line) << "but not before a closing mark";
}

TEST_F(LayoutTest, FirstVisibleLineSkipsOrMovesDown) {
    TextObject* skip = Make();
    skip->SetText("a\nb\nc\nd", true);
    // Line index 2 becomes the first one shown; the two before it make no glyphs.
    skip->SetScroll(2, 0, 0);
    skip->Layout();
    ASSERT_EQ(Codes(skip), u"cd");
    EXPECT_FLOAT_EQ(skip->glyphs.first->line, -12) << "the third line is visible line 0";

    TextObject* down = Make();
    down->SetText("a\nb\nc\nd", true);
    // A first line of -1 leaves one empty line at the top, which uses up one of the three allowed,
    // so only "a" and "b" remain.
    down->SetScroll(-1, 3, 0);
    down->Layout();
    EXPECT_EQ(Codes(down), u"ab") << "the maximum line count is one smaller";
    EXPECT_FLOAT_EQ(down->glyphs.first->line, -12 - 16) << "moved down one line advance";
}

TEST_F(LayoutTest, CreditsLinesAlignOnTheTabAnchor) {
    tTextStyle credits = TextStyle_Default();
    credits.Alignment = kAlignCredits;
    AddStyle("credits", credits);
    record.Style = "credits";

    const auto one = Glyphs(Lay("Role\tName"));
    EXPECT_FLOAT_EQ(one[4]->x, 0) << "the name starts at the anchor";
    // Four letters of 8 end at the anchor, so the role starts 32 to its left.
    EXPECT_FLOAT_EQ(one[0]->x, -32);

    const auto bar = Glyphs(Lay("Role\t|"));
    // The bar stays in the glyph list and counts as the fifth; only its flag keeps it from being
    // drawn.
    ASSERT_EQ(bar.size(), 5u);
    EXPECT_NE(bar[4]->flags & kGlyphHidden, 0) << "the bar is not drawn";
    EXPECT_EQ(bar[0]->flags & kGlyphHidden, 0);

    const auto stops = Glyphs(Lay("a\tb\tc")); // tab stops of 8 ascents (96) over a 288-wide line
    ASSERT_EQ(stops.size(), 3u);
    // Three columns of 96 make 288; centred on the anchor they start at -144, -48 and 48.
    EXPECT_FLOAT_EQ(stops[0]->x, -144);
    EXPECT_FLOAT_EQ(stops[1]->x, -48);
    EXPECT_FLOAT_EQ(stops[2]->x, 48);
}

TEST_F(LayoutTest, LatinRunInsideRightToLeftTextKeepsItsOrder) {
    Language_SetText(kTextLanguageRightToLeft);
    const auto g = Glyphs(Lay("\xD7\x90\xD7\x91 AB"));
    // Glyphs are listed in text order whatever the direction, so the indexes follow the string and
    // only the x values show the reordering.
    ASSERT_EQ(g.size(), 4u);
    const float alef = g[0]->x, bet = g[1]->x, a = g[2]->x, b = g[3]->x;
    EXPECT_LT(bet, alef) << "right to left";
    EXPECT_LT(a, b) << "the Latin run reads left to right";
    // Adding the advance of 8 gives a glyph's right edge, which must not pass the left edge of its
    // neighbour.
    EXPECT_LE(b + 8, bet) << "and sits left of the Hebrew";
    EXPECT_LE(alef + 8, 0.001f) << "a kLeft style is laid out from the right edge";
}

TEST_F(LayoutTest, LineArraysStopAtTwoHundredFiftySixLines) {
    std::string text;
    for (int i = 0; i < 300; ++i) text += "a\n";
    TextObject* o = Lay(text.c_str());
    EXPECT_EQ(o->lineCount, kTextMaxLines);
    // Each line holds one letter, so lines past the limit would show up as extra glyphs.
    EXPECT_EQ(o->glyphs.count, uint32_t(kTextMaxLines));

    record.Wrap = 1;
    std::string words;
    for (int i = 0; i < 300; ++i) words += "aa ";
    EXPECT_LE(Lay(words.c_str(), 20)->lineCount, kTextMaxLines) << "wrap never makes line 256";
}

TEST_F(LayoutTest, SubstitutedValuesNestAtMostEightDeep) {
    TextGlyphInputs inputs{};
    inputs.lookupValue = [](const char* name, char* out, size_t room) {
        // The value contains its own name, so expansion would not end without a depth limit. Each
        // level leaves one "x", and eight of them remain.
        if (std::strcmp(name, "self") == 0) return std::snprintf(out, room, "x[self]") > 0;
        if (std::strcmp(name, "score") == 0) return std::snprintf(out, room, "%zd", size_t(42)) > 0;
        return false;
    };
    TextGlyphs_SetInputs(inputs);
    EXPECT_EQ(Codes(Lay("S[score]")), u"S42");
    EXPECT_EQ(Codes(Lay("[self]")), u"xxxxxxxx");
    // A bracket without a star is expanded once and does not make the text dynamic.
    EXPECT_NE(objects.back()->flags & kTextDynamic, kTextDynamic);
    EXPECT_NE(Lay("[*score]")->flags & kTextDynamic, 0) << "a star marks dynamic text";
}

TEST_F(LayoutTest, AlignmentScaleAndTextBlock) {
    tTextStyle centre = TextStyle_Default();
    centre.Alignment = kAlignCenter;
    centre.VertAlignment = kVAlignCenter;
    AddStyle("centre", centre);
    record.Style = "centre";
    TextObject* o = Lay("ab", 100);
    const auto g = Glyphs(o);
    // "ab" is 16 wide, so its line starts 8 left of the origin, and the origin is the middle of
    // the 100-wide frame. The same 16 over 100 gives the 0.16 below.
    EXPECT_FLOAT_EQ(g[0]->x, -8) << "the line (two advances) centred on the origin";
    EXPECT_FLOAT_EQ(o->origin[0], 50);
    EXPECT_FLOAT_EQ(o->origin[1], 8) << "vertically centred in the frame";
    EXPECT_FLOAT_EQ(o->blockMatrix[0], 0.16f) << "the block's width relative to the frame";
    EXPECT_FLOAT_EQ(o->blockMatrix[5], 1) << "one line as high as the frame";
}

} // namespace
} // namespace texttest
