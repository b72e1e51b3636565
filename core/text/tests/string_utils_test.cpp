#include "core/text/string_utils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// The reference: * matches any run of characters; everything else matches itself ignoring case.
bool ReferenceMatch(const std::string& text, const std::string& pattern) {
    std::vector<std::vector<int>> memo(text.size() + 1, std::vector<int>(pattern.size() + 1, -1));
    std::function<bool(size_t, size_t)> match = [&](size_t i, size_t j) -> bool {
        int& known = memo[i][j];
        if (known >= 0) return known != 0;
        bool result;
        if (j == pattern.size())
            result = i == text.size();
        else if (pattern[j] == '*')
            result = match(i, j + 1) || (i < text.size() && match(i + 1, j));
        else
            result =
                i < text.size() && std::tolower(text[i]) == std::tolower(pattern[j]) && match(i + 1, j + 1);
        known = result ? 1 : 0;
        return result;
    };
    return match(0, 0);
}

TEST(Wildcard, KnownCases) {
    struct Case {
        const char* text;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"Door_01", "door*", true},
        {"Door_01", "*01", true},
        {"Door_01", "d*r_0?", false},
        {"anything", "*", true},
        {"", "", true},
        {"", "***", true},
        {"", "a", false},
        {"a", "", false},
        {"aab", "*ab", true},
        {"mississippi", "*sip*", true},
        {"mississippi", "*sip", false},
        {"b*aA", "b*", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WildcardMatchNoCase(c.text, c.pattern), c.match) << c.text << " " << c.pattern;
}

TEST(Wildcard, AgreesWithAFullWildcardMatch) {
    std::mt19937 random(5);
    auto make = [&](const char* alphabet, int maximum) {
        std::string s(random() % (maximum + 1), ' ');
        for (char& c : s) c = alphabet[random() % std::strlen(alphabet)];
        return s;
    };
    for (int i = 0; i < 20000; ++i) {
        std::string text = make("abA*", 8);
        std::string pattern = make("aB*", 6);
        ASSERT_EQ(WildcardMatchNoCase(text.c_str(), pattern.c_str()), ReferenceMatch(text, pattern))
            << '"' << text << "\" \"" << pattern << '"';
    }
}

TEST(StringUtils, CaseHelpers) {
    char buffer[8];
    StrCopyLower(buffer, 4, "ABCDEF");
    EXPECT_STREQ(buffer, "abc");
    StrCopyLower(buffer, 1, "ABC");
    EXPECT_STREQ(buffer, "");
    StrCopyLower(buffer, sizeof buffer, nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_TRUE(StrIsLowerCase("abc_1\xC9"));
    EXPECT_FALSE(StrIsLowerCase("abC"));
    char text[] = "MiXeD\xC9";
    EXPECT_STREQ(StrLower(text), "mixed\xC9");
    EXPECT_STREQ(StrUpper(text), "MIXED\xC9");
}

TEST(StringUtils, SubsequenceAndFuzzyScore) {
    EXPECT_TRUE(StrMatchSubsequenceNoCase("gop", "GameObjectPlayer"));
    EXPECT_FALSE(StrMatchSubsequenceNoCase("pog", "GameObjectPlayer"));

    int score = 0;
    EXPECT_TRUE(FuzzyMatchScore("abc", "abc", &score));
    EXPECT_EQ(score, 10); // two adjacent matches
    EXPECT_TRUE(FuzzyMatchScore("abc", "xabc", &score));
    EXPECT_EQ(score, 6); // one leading character: -3 and -1 unmatched
    EXPECT_TRUE(FuzzyMatchScore("abc", "a_b_c", &score));
    EXPECT_EQ(score, 18); // two matches after separators, two unmatched
    EXPECT_TRUE(FuzzyMatchScore("b", "xxxxxxb", &score));
    EXPECT_EQ(score, -9 - 6); // the leading penalty stops at -9
    int camel = 0;
    int plain = 0;
    EXPECT_TRUE(FuzzyMatchScore("gp", "gamePlayer", &camel));
    EXPECT_TRUE(FuzzyMatchScore("gp", "gameplayer", &plain));
    EXPECT_EQ(camel, plain + 10);
    EXPECT_FALSE(FuzzyMatchScore("zz", "abc", &score));
}

TEST(StringUtils, SplitLinesCountsLines) {
    char text[] = "one\r\ntwo\nthree";
    EXPECT_EQ(SplitLines(text, sizeof text), 3);
    EXPECT_STREQ(text, "one ");
    EXPECT_STREQ(text + 5, "two");
    EXPECT_STREQ(text + 9, "three");
    char trailing[] = "a\n";
    EXPECT_EQ(SplitLines(trailing, sizeof trailing), 1);
    char empty[] = "\0x";
    EXPECT_EQ(SplitLines(empty, sizeof empty), 0);
    EXPECT_EQ(SplitLines(text, 1), 0);
}

TEST(StringUtils, BoundedCopiesStayInTheirBuffers) {
    char buffer[8];
    std::memset(buffer, '#', sizeof buffer);
    char* end = StrCopyUntil(buffer, buffer + 5, "abcdefgh");
    EXPECT_EQ(end, buffer + 4);
    EXPECT_STREQ(buffer, "abcd");
    EXPECT_EQ(buffer[5], '#');

    StrCopyBounded(buffer, "abcdefghij", sizeof buffer);
    EXPECT_STREQ(buffer, "abcdefg");
    char joined[8] = "abcde";
    StrAppendBounded(joined, "xyz", sizeof joined);
    EXPECT_STREQ(joined, "abcdexy");
    StrAppendBounded(joined, "more", sizeof joined);
    EXPECT_STREQ(joined, "abcdexy");
}

TEST(StringUtils, WideConversionIsBoundedInUtf16Units) {
    char16_t wide[4];
    std::memset(wide, 0x55, sizeof wide);
    // 8 bytes hold 4 units: 3 characters and the NUL.
    EXPECT_EQ(ToWide(wide, sizeof wide, "abcdef"), 3u);
    EXPECT_EQ(std::u16string(wide), u"abc");

    // U+1F600 needs a surrogate pair; it is left out whole when only one unit is free.
    EXPECT_EQ(ToWide(wide, sizeof wide, "ab\xF0\x9F\x98\x80"), 2u);
    EXPECT_EQ(std::u16string(wide), u"ab");
    char16_t roomy[8];
    EXPECT_EQ(ToWide(roomy, sizeof roomy, "\xC3\xA9\xF0\x9F\x98\x80\xFF"), 4u);
    EXPECT_EQ(std::u16string(roomy), u"\u00E9\U0001F600\uFFFD");
    EXPECT_EQ(ToWide(roomy, 1, "abc"), 0u); // no room even for the NUL: nothing written

    char narrow[6];
    EXPECT_EQ(ToNarrow(narrow, sizeof narrow, u"\u00E9\U0001F600"), 2u); // the 4-byte character does not fit
    EXPECT_STREQ(narrow, "\xC3\xA9");
    char wideEnough[16];
    const char16_t lone[] = {u'a', 0xD800, u'b', 0};
    EXPECT_EQ(ToNarrow(wideEnough, sizeof wideEnough, lone), 5u);
    EXPECT_STREQ(wideEnough, "a\xEF\xBF\xBD"
                             "b");
    EXPECT_EQ(ToNarrow(wideEnough, sizeof wideEnough, u"\U0001F600"), 4u);
    EXPECT_STREQ(wideEnough, "\xF0\x9F\x98\x80");
}

// Overlong forms, surrogates and values past U+10FFFF are never decoded as characters: each
// becomes replacement characters and the text after it is read as before. The limits of each
// length decode.
TEST(StringUtils, MalformedUtf8BecomesReplacementCharacters) {
    const struct {
        const char* bytes;
        char32_t decoded; // 0: replacement characters only
    } cases[] = {
        {"\xC0\xAF", 0},             // '/' in two bytes
        {"\xC1\xBF", 0},             // U+007F in two bytes
        {"\xE0\x80\x80", 0},         // NUL in three bytes
        {"\xE0\x80\xAF", 0},         // '/' in three bytes
        {"\xE0\x9F\xBF", 0},         // U+07FF in three bytes
        {"\xF0\x80\x80\xAF", 0},     // '/' in four bytes
        {"\xF0\x8F\xBF\xBF", 0},     // U+FFFF in four bytes
        {"\xED\xA0\x80", 0},         // U+D800, a high surrogate
        {"\xED\xBF\xBF", 0},         // U+DFFF, a low surrogate
        {"\xED\xA0\xBD\xED\xB8\x80", 0}, // a surrogate pair written as two characters
        {"\xF4\x90\x80\x80", 0},     // U+110000
        {"\xF5\x80\x80\x80", 0},     // no such lead byte
        {"\xF8\x88\x80\x80\x80", 0}, // five bytes
        {"\x80", 0},                 // a continuation byte alone
        {"\xC2", 0},                 // cut short by the next character
        {"\xE2\x82", 0},             // cut short by the next character
        {"\xC2\x80", 0x80},
        {"\xDF\xBF", 0x7FF},
        {"\xE0\xA0\x80", 0x800},
        {"\xED\x9F\xBF", 0xD7FF},
        {"\xEE\x80\x80", 0xE000},
        {"\xEF\xBF\xBF", 0xFFFF},
        {"\xF0\x90\x80\x80", 0x10000},
        {"\xF4\x8F\xBF\xBF", 0x10FFFF},
    };
    for (const auto& c : cases) {
        char16_t wide[16];
        const std::string text = std::string(c.bytes) + "x";
        const size_t units = ToWide(wide, sizeof wide, text.c_str());
        ASSERT_GE(units, 2u) << c.bytes;
        EXPECT_EQ(wide[units - 1], u'x') << "the text after " << c.bytes << " is read";
        std::u16string expected;
        if (c.decoded == 0) {
            expected.assign(units - 1, u'\uFFFD');
        } else if (c.decoded >= 0x10000) {
            expected = {static_cast<char16_t>(0xD800 + ((c.decoded - 0x10000) >> 10)),
                        static_cast<char16_t>(0xDC00 + ((c.decoded - 0x10000) & 0x3FF))};
        } else {
            expected = {static_cast<char16_t>(c.decoded)};
        }
        EXPECT_EQ(std::u16string(wide, units - 1), expected) << c.bytes;
    }
    // The cut forms stop at the text's end: nothing past the NUL is read.
    char16_t wide[4];
    const char cut[] = {'\xE2', '\x82', '\0', '\x82'};
    EXPECT_EQ(ToWide(wide, sizeof wide, cut), 1u);
    EXPECT_EQ(wide[0], u'\uFFFD');
}

} // namespace
