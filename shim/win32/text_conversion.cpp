/*
 * Converts between UTF-8 and UTF-16 by decoding one code point at a time and encoding it again.
 * The two public functions check their arguments, settle the input length and pass Convert the
 * decoder, size function and writer for their direction. A decoder does not stop on bad input: it
 * returns U+FFFD and sets a flag, and Convert decides from the strict setting whether that ends
 * the call.
 */
#include "shim/win32/text_conversion.h"

#include <cstddef>

namespace win32 {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

size_t Length8(const char* text) {
    size_t n = 0;
    while (text[n] != '\0') ++n;
    return n;
}

size_t Length16(const char16_t* text) {
    size_t n = 0;
    while (text[n] != 0) ++n;
    return n;
}

// Decodes one code point at text[*i] (of n bytes) and advances *i. A malformed sequence
// gives U+FFFD and consumes its maximal valid prefix (at least one byte), as Unicode
// recommends; `*malformed` is set.
char32_t Decode8(const unsigned char* text, size_t n, size_t* i, bool* malformed) {
    // Example: E2 82 AC starts with 2 from the lead byte, becomes 0x82 after the second byte and
    // 0x20AC after the third.
    unsigned char b = text[*i];
    if (b < 0x80) {
        ++*i;
        return b;
    }
    int extra;
    char32_t cp;
    unsigned char lo = 0x80, hi = 0xBF; // bounds of the second byte
    // C0 and C1 are left out because they could start only overlong forms. Together with stray
    // continuation bytes and F5 to FF they reach the last branch, which consumes one byte.
    if (b >= 0xC2 && b <= 0xDF) {
        extra = 1;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        extra = 2;
        cp = b & 0x0F;
        if (b == 0xE0)
            lo = 0xA0; // no overlongs
        else if (b == 0xED)
            hi = 0x9F; // no surrogates
    } else if (b >= 0xF0 && b <= 0xF4) {
        extra = 3;
        cp = b & 0x07;
        if (b == 0xF0)
            lo = 0x90; // no overlongs
        else if (b == 0xF4)
            hi = 0x8F; // nothing above U+10FFFF
    } else {
        ++*i;
        *malformed = true;
        return kReplacement;
    }
    size_t j = *i + 1;
    for (int k = 0; k < extra; ++k, ++j) {
        // Past the end c is a dummy 0 and `fits` is false, so a truncated sequence takes the same
        // path as a wrong byte.
        unsigned char c = j < n ? text[j] : 0;
        bool fits = j < n && (k == 0 ? (c >= lo && c <= hi) : (c >= 0x80 && c <= 0xBF));
        if (!fits) {
            *i = j;
            *malformed = true;
            // The byte that did not fit is not consumed and is decoded afresh next time: E2 82 41
            // gives one U+FFFD and then 'A'.
            return kReplacement;
        }
        cp = (cp << 6) | (c & 0x3F);
    }
    *i = j;
    return cp;
}

char32_t Decode16(const char16_t* text, size_t n, size_t* i, bool* malformed) {
    char16_t u = text[*i];
    ++*i;
    if (u < 0xD800 || u > 0xDFFF) return u;
    // A low surrogate on its own, or a high one without a low one after it, consumes just itself,
    // so the following unit is still read normally. D83D DE00 gives 0x10000 + 0xF400 + 0x200 =
    // U+1F600.
    if (u <= 0xDBFF && *i < n && text[*i] >= 0xDC00 && text[*i] <= 0xDFFF) {
        char32_t cp = 0x10000 + ((char32_t{u} - 0xD800) << 10) + (char32_t{text[*i]} - 0xDC00);
        ++*i;
        return cp;
    }
    *malformed = true;
    return kReplacement;
}

// Convert reserves room by this count before calling Put16, so the two must agree on where a
// second unit starts.
int Units16(char32_t cp) {
    return cp >= 0x10000 ? 2 : 1;
}

// The limits must match the branches of Put8 for the same reason. U+FFFD takes three bytes, so a
// replaced lone surrogate grows from one unit to three bytes.
int Units8(char32_t cp) {
    return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
}

void Put16(char32_t cp, char16_t* out) {
    if (cp >= 0x10000) {
        // Taking off 0x10000 leaves 20 bits, ten for each surrogate: U+1F600 leaves 0xF600, which
        // splits into 0x3D and 0x200 and gives D83D DE00.
        cp -= 0x10000;
        out[0] = static_cast<char16_t>(0xD800 + (cp >> 10));
        out[1] = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
        out[0] = static_cast<char16_t>(cp);
    }
}

void Put8(char32_t cp, char* out) {
    auto* o = reinterpret_cast<unsigned char*>(out);
    if (cp < 0x80) {
        o[0] = static_cast<unsigned char>(cp);
    } else if (cp < 0x800) {
        o[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
        o[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        o[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    } else {
        o[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
        o[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
        o[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
        o[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    }
}

// Both directions share one shape: decode, measure, and write when there is room.
template <class In, class Out, class DecodeFn, class UnitsFn, class PutFn>
int Convert(const In* text, size_t n, bool strict, Out* out, int capacity, DecodeFn decode, UnitsFn units,
            PutFn put) {
    size_t i = 0;
    // Wider than int, so the count can pass the int limit and be caught below instead of wrapping.
    long long written = 0;
    while (i < n) {
        bool malformed = false;
        char32_t cp = decode(text, n, &i, &malformed);
        if (malformed && strict) {
            SetLastError(ERROR_NO_UNICODE_TRANSLATION);
            return 0;
        }
        int need = units(cp);
        // Capacity 0 just measures and does not touch `out`.
        if (capacity > 0) {
            // Checked for the whole code point, so a pair or a multi-byte sequence is not cut in
            // half. Code points written earlier stay in the buffer when the call fails.
            if (written + need > capacity) {
                SetLastError(ERROR_INSUFFICIENT_BUFFER);
                return 0;
            }
            put(cp, out + written);
        }
        written += need;
        if (written > 0x7FFFFFFF) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return 0;
        }
    }
    return static_cast<int>(written);
}

} // namespace

int MultiByteToWideChar(unsigned codePage, DWORD flags, const char* text, int byteCount, char16_t* out,
                        int unitCount) {
    // An empty input is refused, and any accepted input yields at least one unit, so a result of 0
    // always means failure.
    if (codePage != CP_UTF8 || text == nullptr || byteCount == 0 || byteCount < -1 || unitCount < 0 ||
        (unitCount > 0 && out == nullptr)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~MB_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    // The added 1 sends the terminator through the conversion like any other character. With an
    // explicit count no terminator is added.
    size_t n = byteCount == -1 ? Length8(text) + 1 : static_cast<size_t>(byteCount);
    // Goes through unsigned char so that bytes from 0x80 up compare as positive values where char
    // is signed.
    auto decode = [](const char* t, size_t len, size_t* i, bool* bad) {
        return Decode8(reinterpret_cast<const unsigned char*>(t), len, i, bad);
    };
    return Convert(text, n, (flags & MB_ERR_INVALID_CHARS) != 0, out, unitCount, decode, Units16, Put16);
}

int WideCharToMultiByte(unsigned codePage, DWORD flags, const char16_t* text, int unitCount, char* out,
                        int byteCount, const char* defaultChar, BOOL* usedDefaultChar) {
    if (codePage != CP_UTF8 || text == nullptr || unitCount == 0 || unitCount < -1 || byteCount < 0 ||
        (byteCount > 0 && out == nullptr) || defaultChar != nullptr || usedDefaultChar != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if ((flags & ~WC_ERR_INVALID_CHARS) != 0) {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    size_t n = unitCount == -1 ? Length16(text) + 1 : static_cast<size_t>(unitCount);
    return Convert(text, n, (flags & WC_ERR_INVALID_CHARS) != 0, out, byteCount, Decode16, Units8, Put8);
}

} // namespace win32
