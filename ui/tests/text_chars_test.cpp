/*
 * Checks the character helpers against small tables: decoding UTF-8 one character at a time, the
 * break, direction and separator classes, and case mapping. Many of the values sit on the edges of
 * ranges. Language flags are passed with each call, so the tests share no state.
 */
#include "ui/text_chars.h"

#include <gtest/gtest.h>

namespace {

// A full sequence joins its payload bits: E4 B8 80 gives 0x4000 + 0xE00 + 0 = 0x4E00. A cut one
// yields its lead byte and leaves the index on the NUL, so a loop over the text still ends there.
TEST(TextChars, DecodesUtf8AndStopsAtTheTerminatorOfACutSequence) {
    struct Case {
        const char* text;
        uint16_t c;
        size_t next;
    } cases[] = {
        {"A", 0x41, 1},
        {"\xC3\xA9", 0xE9, 2},         // é
        {"\xD7\x90", 0x5D0, 2},        // Hebrew alef
        {"\xE4\xB8\x80", 0x4E00, 3},   // CJK one
        {"\xE2\x82", 0xE2, 2},         // cut: the lead byte, the index on the NUL
        {"\xC3", 0xC3, 1},             // cut after the lead
        {"\x80x", 0x80, 1},            // a lone continuation byte is itself
        {"\xF0\x9F\x98\x80", 0xF0, 1}, // four-byte lead: itself
    };
    for (const Case& c : cases) {
        size_t i = 0;
        EXPECT_EQ(Text_DecodeUtf8(c.text, &i), c.c) << c.text;
        EXPECT_EQ(i, c.next) << c.text;
    }
}

TEST(TextChars, BreakAndDirectionClasses) {
    for (uint16_t c : {0x09, 0x20, 0x2D, 0x3001, 0x30A0, 0x4E00, 0x9FCC})
        EXPECT_TRUE(Text_CanBreakAfter(c)) << c;
    for (uint16_t c : {0x41, 0x2E, 0x9FCD, 0xA0}) EXPECT_FALSE(Text_CanBreakAfter(c)) << c;
    for (uint16_t c : {0x2C, 0x2E, 0x3A, 0x3B, 0x3F, 0x21, 0x27, 0x22, 0x29, 0x5D, 0x7D, 0x3001, 0x3002,
                       0x3009, 0x300B, 0x300D})
        EXPECT_FALSE(Text_CanBreakBefore(c)) << c;
    EXPECT_TRUE(Text_CanBreakBefore('('));
    EXPECT_TRUE(Text_IsRightToLeftIn(0x5D0, 0));
    EXPECT_FALSE(Text_IsRightToLeftIn(0x900, 0));
    EXPECT_FALSE(Text_IsRightToLeftIn(' ', 0));
    EXPECT_TRUE(Text_IsRightToLeftIn(' ', kTextLanguageRightToLeft));
    // 0xD7 and 0xF7, the multiplication and division signs, lie among Latin letters but separate
    // words. 0x17F still belongs to a word, 0x180 no longer does.
    for (uint16_t c : {0x41, 0x7A, 0x30, 0xC0, 0xFF, 0x17F}) EXPECT_FALSE(Text_IsWordSeparator(c)) << c;
    for (uint16_t c : {0x20, 0x27, 0xD7, 0xF7, 0x180, 0x5D0}) EXPECT_TRUE(Text_IsWordSeparator(c)) << c;
}

TEST(TextChars, CaseTablesWithTurkishI) {
    // The pairs cover different distances between cases: 0x20 for 'a' and 0x430, 0x50 for 0x450,
    // and 1 from 0x101 to 0x1EB, where the capital is even at 0x100 but odd at 0x139 and 0x179.
    struct Case {
        uint16_t lower;
        uint16_t upper;
    } pairs[] = {{'a', 'A'},     {0xE9, 0xC9},   {0xFE, 0xDE},   {0x101, 0x100}, {0x13A, 0x139},
                 {0x14B, 0x14A}, {0x17A, 0x179}, {0x1EB, 0x1EA}, {0x430, 0x410}, {0x450, 0x400}};
    for (const Case& c : pairs) {
        EXPECT_EQ(Text_ToUpper(c.lower, 0), c.upper) << c.lower;
        EXPECT_EQ(Text_ToLower(c.upper, 0), c.lower) << c.upper;
        EXPECT_TRUE(Text_IsLowerCase(c.lower, 0));
        EXPECT_FALSE(Text_IsLowerCase(c.upper, 0));
    }
    // 0xF7 - 0x20 is 0xD7, so a plain shift over the whole range would turn one sign into the
    // other.
    EXPECT_EQ(Text_ToUpper(0xF7, 0), 0xF7) << "the division sign has no case";
    EXPECT_EQ(Text_ToLower(0xD7, 0), 0xD7);
    EXPECT_EQ(Text_ToUpper('i', 0), 'I');
    EXPECT_EQ(Text_ToUpper('i', kTextLanguageTurkish), 0x130);
    EXPECT_EQ(Text_ToUpper(0x131, kTextLanguageTurkish), 'I');
    EXPECT_EQ(Text_ToLower('I', kTextLanguageTurkish), 0x131);
    EXPECT_EQ(Text_ToLower(0x130, kTextLanguageTurkish), 'i');
    EXPECT_EQ(Text_HexDigitValue('f'), 15u);
    EXPECT_FALSE(Text_IsHexDigit('g'));
}

} // namespace
