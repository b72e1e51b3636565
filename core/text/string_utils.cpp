/*
 * Matches, scores, cuts and converts NUL-terminated text, in place or into buffers that the caller
 * owns. The matching functions compare through LowerAscii, so they agree on which characters are
 * equal. The functions that fill a sized buffer deal with a zero size first, because they later
 * subtract one from it to keep room for the NUL. The two encoding converters take one whole
 * character at a time and check its room before writing any of it. No state survives a call.
 */
#include "core/text/string_utils.h"

#include "core/system/assert.h"

#include <cstdint>
#include <cstring>

namespace {

// Bytes outside "A" to "Z" pass unchanged whatever the locale, so multi-byte UTF-8 characters stay
// whole.
inline char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 0x20) : c;
}
inline char UpperAscii(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 0x20) : c;
}
inline bool EqualNoCase(char a, char b) {
    return LowerAscii(a) == LowerAscii(b);
}

} // namespace

bool WildcardMatchNoCase(const char* text, const char* pattern) {
    // Greedy matching with one remembered star: on a mismatch the text position after the
    // last star moves on to the next character that can begin the rest of the pattern, and the
    // pattern resumes behind that star.
    const char* t = text;
    const char* p = pattern;
    const char* starText = nullptr;
    const char* starPattern = nullptr;
    // The rest after a star begins with a literal: only text positions holding it can match.
    auto seek = [&](const char* from) {
        // Read through starPattern at each call, so it follows the latest star. The star branch
        // has already passed over "*" and returned on NUL.
        const char first = LowerAscii(*starPattern);
        while (*from != '\0' && LowerAscii(*from) != first) ++from;
        return from;
    };
    for (;;) {
        if (*p == '*') {
            while (*p == '*') ++p;
            if (*p == '\0') return true;
            // Only the latest star is remembered: the parts before it matched as early as
            // possible, which leaves the most text for the rest, so going back to an earlier star
            // could not help.
            starPattern = p;
            starText = seek(t);
            if (*starText == '\0') return false;
            t = starText;
            continue;
        }
        if (*t == '\0') {
            if (*p == '\0') return true;
        } else if (EqualNoCase(*t, *p)) {
            ++t;
            ++p;
            continue;
        }
        // Reached on a mismatch, and when either the text or the pattern ends before the other.
        // For "abcabd" and "*abd" the first try fails at "c" against "d"; seek then moves starText
        // from 0 to 3, and "abd" matches to the end.
        if (starPattern == nullptr || *starText == '\0') return false;
        starText = seek(starText + 1);
        if (*starText == '\0') return false;
        t = starText;
        p = starPattern;
    }
}

void StrCopyLower(char* destination, size_t size, const char* source) {
    if (size == 0) return;
    size_t i = 0;
    for (; source != nullptr && i + 1 < size && source[i] != '\0'; ++i)
        destination[i] = LowerAscii(source[i]);
    destination[i] = '\0';
}

bool StrIsLowerCase(const char* text) {
    for (; *text != '\0'; ++text)
        if (*text >= 'A' && *text <= 'Z') return false;
    return true;
}

char* StrLower(char* text) {
    for (char* c = text; *c != '\0'; ++c) *c = LowerAscii(*c);
    return text;
}

char* StrUpper(char* text) {
    for (char* c = text; *c != '\0'; ++c) *c = UpperAscii(*c);
    return text;
}

bool StrMatchSubsequenceNoCase(const char* pattern, const char* text) {
    for (; *pattern != '\0' && *text != '\0'; ++text)
        if (EqualNoCase(*pattern, *text)) ++pattern;
    return *pattern == '\0';
}

bool FuzzyMatchScore(const char* pattern, const char* text, int* score) {
    constexpr int kAdjacencyBonus = 5;
    constexpr int kSeparatorBonus = 10;
    constexpr int kCamelBonus = 10;
    constexpr int kLeadingPenalty = -3;
    constexpr int kMaxLeadingPenalty = -9;
    constexpr int kUnmatchedPenalty = -1;

    int total = 0;
    const char* p = pattern;
    bool previousMatched = false;
    bool previousLower = false;
    bool previousSeparator = false;
    // The best text character for the pattern character last matched; its bonus is counted
    // once the next pattern character matches or the text ends.
    bool haveBest = false;
    char bestLower = 0;
    int bestBonus = 0;

    for (const char* t = text; *t != '\0'; ++t) {
        char c = *t;
        char lower = LowerAscii(c);
        bool nextMatch = *p != '\0' && LowerAscii(*p) == lower;
        bool rematch = haveBest && bestLower == lower;
        bool advanced = nextMatch && haveBest;
        bool patternRepeat = haveBest && *p != '\0' && bestLower == LowerAscii(*p);
        // Once the pattern moves past the held letter, that letter's place is final. Its bonus
        // goes into the total and the slot is freed before the current character is weighed as a
        // new candidate.
        if (advanced || patternRepeat) {
            total += bestBonus;
            haveBest = false;
            bestBonus = 0;
        }
        if (nextMatch || rematch) {
            int bonus = 0;
            if (nextMatch && p == pattern) {
                // The distance is capped at 4 before the cast, which keeps the product small for
                // long texts; from 3 characters on the penalty is -9. These leading characters
                // have also cost -1 each as unmatched ones.
                int leading = kLeadingPenalty * static_cast<int>(t - text < 4 ? t - text : 4);
                total += leading < kMaxLeadingPenalty ? kMaxLeadingPenalty : leading;
            }
            if (previousMatched) bonus += kAdjacencyBonus;
            if (previousSeparator) bonus += kSeparatorBonus;
            if (previousLower && c >= 'A' && c <= 'Z') bonus += kCamelBonus;
            if (nextMatch) ++p;
            // A later occurrence of the letter last matched may replace it. For "b" in "ab_b" the
            // total is -4 after the first "b", -5 after "_", then the second "b" replaces the
            // first for -1 and brings +10, giving 4. A tie goes to the later place.
            if (!haveBest || bonus >= bestBonus) {
                if (haveBest) total += kUnmatchedPenalty; // the earlier candidate goes unmatched
                haveBest = true;
                bestLower = lower;
                bestBonus = bonus;
            } else {
                total += kUnmatchedPenalty;
            }
            previousMatched = true;
        } else {
            total += kUnmatchedPenalty;
            previousMatched = false;
        }
        previousLower = c >= 'a' && c <= 'z';
        previousSeparator = c == '_' || c == ' ';
    }
    if (haveBest) total += bestBonus;
    if (score != nullptr) *score = total;
    return *p == '\0';
}

int SplitLines(char* buffer, size_t length) {
    if (length < 2 || buffer[0] == '\0') return 0;
    int lines = 0;
    // The scan does not stop at a NUL, and a last line without a newline counts only if its NUL
    // lies within length. A NUL after a newline adds no line, because that newline has already
    // become a NUL: "a\nb" with length 4 gives 2, and so does "a\nb\n" with length 5.
    for (size_t i = 0; i < length; ++i) {
        if (buffer[i] == '\n') {
            buffer[i] = '\0';
            ++lines;
        } else if (buffer[i] == '\r') {
            buffer[i] = ' ';
        } else if (buffer[i] == '\0' && i > 0 && buffer[i - 1] != '\0') {
            ++lines; // a last line without a newline
        }
    }
    return lines;
}

char* StrCopyUntil(char* destination, const char* destinationEnd, const char* source) {
    TB_ASSERT(destination < destinationEnd, "no room for the terminator");
    // Nothing is written when there is no room even for the NUL. Otherwise the returned address
    // can be the next call's destination, so pieces join without measuring again.
    if (destination >= destinationEnd) return destination;
    while (destination + 1 < destinationEnd && *source != '\0') *destination++ = *source++;
    *destination = '\0';
    return destination;
}

void StrCopyBounded(char* destination, const char* source, size_t size) {
    if (size == 0) return;
    strncpy(destination, source, size);
    destination[size - 1] = '\0';
}

void StrAppendBounded(char* destination, const char* source, size_t size) {
    if (size == 0) return;
    size_t used = strnlen(destination, size);
    // strncat adds its own NUL behind the characters, hence the one byte held back: with size 8
    // and "abcde" present, 2 more fit. A destination without a NUL gives used == size and is only
    // cut.
    if (used < size - 1) strncat(destination, source, size - 1 - used);
    destination[size - 1] = '\0';
}

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at `text`; advances it past the bytes taken. An invalid or
// cut sequence gives U+FFFD and takes its valid leading part (at least one byte).
char32_t DecodeUtf8(const unsigned char*& text) {
    unsigned char lead = *text++;
    if (lead < 0x80) return lead;
    int extra;
    char32_t value;
    char32_t minimum;
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int i = 0; i < extra; ++i) {
        // A NUL is not a continuation byte either, so a sequence cut by the end of the text stops
        // there. The byte that fails is not consumed and is decoded next as a lead byte.
        if ((*text & 0xC0) != 0x80) return kReplacement;
        value = (value << 6) | (*text++ & 0x3F);
    }
    // Catches what the lead byte cannot show: overlong forms such as E0 80 80, surrogates such as
    // ED A0 80 and values above U+10FFFF such as F4 90 80 80.
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return kReplacement;
    return value;
}

} // namespace

size_t ToWide(char16_t* destination, size_t byteSize, const char* text) {
    size_t capacity = byteSize / 2;
    if (capacity == 0) return 0;
    size_t at = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(text != nullptr ? text : "");
    while (*in != '\0') {
        const unsigned char* next = in;
        char32_t c = DecodeUtf8(next);
        size_t units = c >= 0x10000 ? 2 : 1;
        if (at + units > capacity - 1) break;
        if (units == 2) {
            // U+1F600 less 0x10000 is 0xF600: the upper ten bits give 0xD83D, the lower ten
            // 0xDE00.
            destination[at++] = static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            destination[at++] = static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            destination[at++] = static_cast<char16_t>(c);
        }
        in = next;
    }
    destination[at] = u'\0';
    return at;
}

size_t ToNarrow(char* destination, size_t size, const char16_t* wide) {
    if (size == 0) return 0;
    size_t at = 0;
    const char16_t* in = wide != nullptr ? wide : u"";
    while (*in != u'\0') {
        char32_t c = *in;
        size_t taken = 1;
        // Reading in[1] stays within the text, since *in is not NUL and in[1] is at worst the
        // terminator. A lone surrogate takes one unit, so the unit after it is examined in its own
        // right.
        if (c >= 0xD800 && c <= 0xDBFF && in[1] >= 0xDC00 && in[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[1] - 0xDC00);
            taken = 2;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = kReplacement;
        }
        unsigned char bytes[4];
        size_t count;
        if (c < 0x80) {
            bytes[0] = static_cast<unsigned char>(c), count = 1;
        } else if (c < 0x800) {
            bytes[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
            bytes[1] = static_cast<unsigned char>(0x80 | (c & 0x3F)), count = 2;
        } else if (c < 0x10000) {
            bytes[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | (c & 0x3F)), count = 3;
        } else {
            bytes[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
            bytes[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
            bytes[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
            bytes[3] = static_cast<unsigned char>(0x80 | (c & 0x3F)), count = 4;
        }
        if (at + count > size - 1) break;
        std::memcpy(destination + at, bytes, count);
        at += count;
        in += taken;
    }
    destination[at] = '\0';
    return at;
}
