/*
 * Sorts 16-bit characters into the classes that laying out text needs (break points, direction,
 * spaces, word separators) and maps letter case and hex digits. The functions keep no state; the
 * language is a parameter except in Text_IsRightToLeft, which asks for the current one. The case
 * mappings try the Turkish exceptions first, then ranges in ascending order, and return a
 * character without a mapping unchanged.
 */
#include "ui/text_chars.h"

#include "platform/language/language_list.h"

// Ideographs and katakana allow a break after each character, since such text is written without
// spaces between words.
bool Text_CanBreakAfter(uint16_t c) {
    return c == 0x09 || c == 0x20 || c == 0x2D || (c >= 0x3000 && c <= 0x3002) ||
           (c >= 0x30A0 && c <= 0x30FF) || (c >= 0x4E00 && c <= 0x9FCC);
}

// Closing brackets, quotes and sentence punctuation must not begin a line.
bool Text_CanBreakBefore(uint16_t c) {
    switch (c) {
    case 0x2C:
    case 0x2E:
    case 0x3A:
    case 0x3B:
    case 0x3F:
    case 0x21:
    case 0x27:
    case 0x22:
    case 0x29:
    case 0x5D:
    case 0x7D:
    case 0x3001:
    case 0x3002:
    case 0x3009:
    case 0x300B:
    case 0x300D:
        return false;
    default:
        return true;
    }
}

bool Text_IsRightToLeftIn(uint16_t c, int32_t language) {
    // A space has no direction of its own and follows the language.
    if (c == kCharSpace) return language == kTextLanguageRightToLeft;
    return c >= 0x0590 && c <= 0x08FF;
}

bool Text_IsRightToLeft(uint16_t c) {
    return Text_IsRightToLeftIn(c, Text_Language());
}

bool Text_IsSpace(uint16_t c) {
    return c == kCharSpace || c == kCharIdeographicSpace;
}

bool Text_IsSpaceKind(uint16_t c) {
    return c == kCharSpace || c == kCharNoBreakSpace || c == kCharIdeographicSpace;
}

bool Text_IsWordSeparator(uint16_t c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return false;
    // The multiplication and division signs sit among the accented letters and are the two
    // separators there.
    if (c >= 0xC0 && c <= 0xFF) return c == 0xD7 || c == 0xF7;
    return !(c >= 0x100 && c <= 0x17F);
}

namespace {

// The Latin Extended ranges that pair upper and lower case as neighbours; `lowerIsOdd` says
// which parity the lower-case letters of the range have.
struct CasePairRange {
    uint16_t first;
    uint16_t last;
    bool lowerIsOdd;
};
// U+0101 is odd and lower case, so it pairs with U+0100; from U+0139 the parity flips and U+013A
// is the lower-case one.
constexpr CasePairRange kCasePairs[] = {
    {0x0100, 0x0137, true},  {0x0139, 0x0148, false}, {0x014A, 0x0177, true},
    {0x0179, 0x017E, false}, {0x01DE, 0x01EF, true},
};

} // namespace

uint16_t Text_ToUpper(uint16_t c, int32_t language) {
    // Must precede the ASCII range, which would turn the dotted i into a plain I.
    if (language == kTextLanguageTurkish) {
        if (c == 0x69) return 0x130;
        if (c == 0x131) return 0x49;
    }
    if (c >= 'a' && c <= 'z') return c - 32;
    if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;
    for (const CasePairRange& r : kCasePairs)
        if (c >= r.first && c <= r.last && ((c & 1) != 0) == r.lowerIsOdd) return c - 1;
    if (c >= 0x430 && c <= 0x44F) return c - 32;
    // This Cyrillic row lies 80 from its capitals, not 32: U+0451 becomes U+0401.
    if (c >= 0x450 && c <= 0x45F) return c - 80;
    return c;
}

uint16_t Text_ToLower(uint16_t c, int32_t language) {
    if (language == kTextLanguageTurkish) {
        if (c == 0x49) return 0x131;
        if (c == 0x130) return 0x69;
    }
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;
    for (const CasePairRange& r : kCasePairs)
        if (c >= r.first && c <= r.last && ((c & 1) != 0) != r.lowerIsOdd) return c + 1;
    if (c >= 0x400 && c <= 0x40F) return c + 80;
    if (c >= 0x410 && c <= 0x42F) return c + 32;
    return c;
}

bool Text_IsLowerCase(uint16_t c, int32_t language) {
    return Text_ToUpper(c, language) != c;
}

bool Text_IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// A character that is no digit gives 0, just as '0' does, so check with Text_IsHexDigit first
// where that matters.
uint32_t Text_HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return static_cast<uint32_t>(c - '0');
    if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
    return 0;
}

int32_t Text_Language() {
    return Language_GetText();
}
