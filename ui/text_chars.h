// Characters of displayed text: the UTF-8 walk of the markup, the break and direction classes
// and the case tables (with the Turkish dotted and dotless i). Characters are 16-bit values.
// Any thread; the language-dependent forms read the current text language.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int32_t kTextLanguageTurkish = 19;
constexpr int32_t kTextLanguageRightToLeft = 21;

constexpr uint16_t kCharTab = 0x0009;
constexpr uint16_t kCharSpace = 0x0020;
constexpr uint16_t kCharNoBreakSpace = 0x00A0;
constexpr uint16_t kCharIdeographicSpace = 0x3000;

/// Decodes the character at text[*index] and moves *index past it. A sequence cut by the
/// terminator gives its lead byte and leaves *index on the terminator. Never reads past the NUL.
inline uint16_t Text_DecodeUtf8(const char* text, size_t* index) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text) + *index;
    const uint32_t lead = bytes[0];
    if (lead < 0xC0 || lead > 0xEF) { // ASCII, continuation bytes and four-byte leads: themselves
        *index += 1;
        return static_cast<uint16_t>(lead);
    }
    const uint32_t b1 = bytes[1];
    if (b1 == 0) {
        *index += 1;
        return static_cast<uint16_t>(lead);
    }
    if (lead <= 0xDF) {
        *index += 2;
        return static_cast<uint16_t>(((lead & 0x1F) << 6) | (b1 & 0x3F));
    }
    const uint32_t b2 = bytes[2];
    if (b2 == 0) {
        *index += 2;
        return static_cast<uint16_t>(lead);
    }
    *index += 3;
    return static_cast<uint16_t>((lead << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
}

bool Text_CanBreakAfter(uint16_t c);
bool Text_CanBreakBefore(uint16_t c);
/// U+0590-U+08FF; the space too while the text language is right to left.
bool Text_IsRightToLeft(uint16_t c);
bool Text_IsRightToLeftIn(uint16_t c, int32_t language);
bool Text_IsSpace(uint16_t c);
/// The space kinds of the layout: U+0020, U+00A0, U+3000.
bool Text_IsSpaceKind(uint16_t c);
bool Text_IsWordSeparator(uint16_t c);
uint16_t Text_ToUpper(uint16_t c, int32_t language);
uint16_t Text_ToLower(uint16_t c, int32_t language);
bool Text_IsLowerCase(uint16_t c, int32_t language);
bool Text_IsHexDigit(char c);
uint32_t Text_HexDigitValue(char c);

/// The current text language id (platform language list).
int32_t Text_Language();
