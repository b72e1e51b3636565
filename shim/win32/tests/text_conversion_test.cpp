/*
 * Checks conversion between UTF-8 and UTF-16 in both directions, including malformed text, strict
 * flags, buffer limits and refused arguments. The tables of cases go through two helpers that
 * first ask for the needed size and then convert into a buffer of exactly that size. The remaining
 * tests call the conversion functions directly, because they check return values and error codes
 * that the helpers would hide.
 */
#include "shim/win32/text_conversion.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace win32;

// The explicit length keeps a terminator out of the count. A refused conversion reports 0 units,
// so the helper returns an empty string, as it does for empty text, whose length of 0 is itself
// refused.
std::u16string ToWide(const std::string& text, DWORD flags = 0) {
    int needed = MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(needed), u'\0');
    if (needed > 0) {
        // The converting call must report the same count as the size query, or callers that
        // allocate from the query would get a wrong length.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(),
                                      needed),
                  needed);
    }
    return out;
}

std::string ToUtf8(const std::u16string& text, DWORD flags = 0) {
    int needed = WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                     nullptr, nullptr);
    std::string out(static_cast<size_t>(needed), '\0');
    if (needed > 0) {
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, flags, text.data(), static_cast<int>(text.size()), out.data(),
                                      needed, nullptr, nullptr),
                  needed);
    }
    return out;
}

TEST(TextConversion, Utf8ToUtf16Cases) {
    struct Case {
        const char* name;
        std::string utf8;
        std::u16string utf16;
    };
    // Each byte that cannot belong to a valid sequence gets its own U+FFFD, while a valid
    // beginning that is cut short gets one for the whole piece. After E0 the next byte must be A0
    // to BF, so E0 80 AF gives three marks, but E2 82 gives one. Some literals are split because a
    // hex escape would swallow a following letter such as a.
    const Case cases[] = {
        {"ascii", "abc", u"abc"},
        {"two-byte", "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
        {"three-byte", "\xE2\x82\xAC", u"\u20AC"},
        {"four-byte makes a surrogate pair", "\xF0\x9F\x98\x80", u"\U0001F600"},
        {"highest code point", "\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"lone continuation byte", "a\x80z", u"a\uFFFDz"},
        {"overlong slash", "\xC0\xAF", u"\uFFFD\uFFFD"},
        {"overlong three-byte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"above U+10FFFF", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"invalid lead byte",
         "\xFF"
         "a",
         u"\uFFFDa"},
        {"truncated at the end", "ab\xE2\x82", u"ab\uFFFD"},
        {"truncated in the middle",
         "\xF0\x9F"
         "x",
         u"\uFFFDx"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToWide(c.utf8), c.utf16) << c.name;
}

TEST(TextConversion, Utf16ToUtf8Cases) {
    struct Case {
        const char* name;
        std::u16string utf16;
        std::string utf8;
    };
    const Case cases[] = {
        {"ascii", u"abc", "abc"},
        {"bmp", u"\u00E9\u20AC", "\xC3\xA9\xE2\x82\xAC"},
        {"pair", u"\U0001F600", "\xF0\x9F\x98\x80"},
        {"lone high surrogate", std::u16string{u'a', char16_t(0xD800), u'b'},
         "a\xEF\xBF\xBD"
         "b"},
        {"lone low surrogate", std::u16string{char16_t(0xDC00)}, "\xEF\xBF\xBD"},
        {"high surrogate at the end", std::u16string{u'x', char16_t(0xDBFF)}, "x\xEF\xBF\xBD"},
        {"reversed pair", std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case& c : cases) EXPECT_EQ(ToUtf8(c.utf16), c.utf8) << c.name;
}

TEST(TextConversion, StrictFlagsRefuseMalformedInput) {
    SetLastError(0);
    // The size query validates too, so strict mode fails before any buffer is involved.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\x80", 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    // Length 1 passes the surrogate alone, without the terminator after it.
    const char16_t lone[] = {0xD800, 0};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 1, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "ok", 2, nullptr, 0), 2);
}

TEST(TextConversion, TerminatedInputCountsTheNulAndSmallBuffersFail) {
    char16_t out[4];
    // A length of -1 reads up to and including the terminator, so "abc" fills all 4 units. "abcd"
    // needs 5 and fails below.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, out, 4), 4);
    EXPECT_EQ(std::u16string(out), u"abc");
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abcd", -1, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    // A surrogate pair needs both units: no half pair at the end of a buffer.
    char16_t two[2];
    // The five bytes make three units, one for the letter and two for the pair.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, two, 2), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    char bytes[3];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 3, nullptr, nullptr), 3);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u20AC", 1, bytes, 2, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(TextConversion, BadArgumentsAreRefused) {
    char16_t out[8];
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "a", 1, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // A zero length is an error here, not an empty conversion.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a", 0, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // An unaccepted flag has its own error code, apart from the one for bad parameters.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0x1, "a", 1, out, 8), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_FLAGS);
    char used = '?';
    BOOL usedDefault = FALSE;
    // For UTF-8, Win32 requires both the default character and the used-default pointer to be
    // null.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a", 1, &used, 1, &used, &usedDefault), 0);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

} // namespace
