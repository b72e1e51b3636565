/*
 * Formats text into bounded buffers with vsnprintf, and writes grouped numbers, hex and printable
 * dumps. Most printf-style functions end in BoundedFormat, which settles termination, failure and
 * the answered length in one place; FormatString64 calls vsnprintf itself because it answers the
 * uncut length. TextBuffer appends pass the remaining room to the same helper and then advance the
 * length. A scratch TextBuffer points into storage of the calling thread, so its text lasts until
 * the next TextBuffer_InitScratch there or the thread's end.
 */
#include "core/text/format.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

thread_local char t_scratch[kTextScratchSize];

// vsnprintf into `size` bytes (size >= 1) with the engine's rules: NUL at size - 1, the
// written length or size - 1 when cut, and an empty text for a format that fails (the
// run-time library leaves the buffer undefined then).
int BoundedFormat(char* buffer, size_t size, const char* format, va_list arguments) {
    if (format == nullptr) {
        buffer[0] = '\0';
        return 0;
    }
    int n = vsnprintf(buffer, size, format, arguments);
    buffer[size - 1] = '\0';
    if (n < 0) {
        buffer[0] = '\0';
        return 0;
    }
    // The result is an int, so the limit is also held to INT_MAX. With size 8 and a text of 10
    // characters, n is 10, the limit 7, and 7 is answered.
    size_t limit = std::min<size_t>(size - 1, INT_MAX);
    return static_cast<size_t>(n) <= limit ? n : static_cast<int>(limit);
}

bool IsPrintable(unsigned char c) {
    return c >= 0x20 && c < 0x7F; // isprint in the "C" locale
}

} // namespace

int SafeVsnprintf(char* buffer, size_t size, const char* format, va_list arguments) {
    if (buffer == nullptr || size == 0) return 0;
    return BoundedFormat(buffer, size, format, arguments);
}

int FormatString64(char (&buffer)[64], const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    // A null format takes the same path as a failed one. The answer may exceed the buffer: a text
    // of 80 characters answers 80 with 63 stored, so it can't serve as an index unchecked.
    const int n = format != nullptr ? vsnprintf(buffer, sizeof buffer, format, arguments) : -1;
    va_end(arguments);
    buffer[63] = '\0';
    if (n < 0) {
        buffer[0] = '\0';
        return 63;
    }
    return n;
}

int SafeSnprintf(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int n = SafeVsnprintf(buffer, size, format, arguments);
    va_end(arguments);
    return n;
}

size_t FormattedLength(const char* format, va_list arguments) {
    if (format == nullptr) return 0;
    // vsnprintf uses up the list it is given. Measuring with a copy leaves the caller's
    // `arguments` fit for the formatting call that follows.
    va_list copy;
    va_copy(copy, arguments);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    return n < 0 ? 0 : static_cast<size_t>(n) + 1;
}

NameBuffer& NameBuffer::Format(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    BoundedFormat(text, sizeof text, format, arguments);
    va_end(arguments);
    return *this;
}

// The size is assumed, not passed: `buffer` must have room for kNameBufferSize bytes.
void NameBuffer_Printf(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    BoundedFormat(buffer, kNameBufferSize, format, arguments);
    va_end(arguments);
}

namespace {

// Answers whether room is left, not whether the text fitted. With capacity 16 and length 10, the
// room is 6; "abcdefgh" is cut to 5 characters, the length becomes 15 and the answer is false. A
// 5-character text fits whole and answers false too.
bool TextBuffer_VAppend(TextBuffer* text, const char* format, va_list arguments) {
    if (text->data == nullptr || text->capacity < 1) return false;
    if (text->length < text->capacity - 1) {
        size_t room = static_cast<size_t>(text->capacity - text->length);
        int n = BoundedFormat(text->data + text->length, room, format, arguments);
        text->data[text->capacity - 1] = '\0';
        if (n > 0) text->length = std::min(text->capacity - 1, text->length + n);
    }
    return text->length < text->capacity - 1;
}

bool TextBuffer_AppendText(TextBuffer* text, const char* fixed) {
    // Passing the text through "%s" keeps a percent sign in it from being read as a conversion.
    return text->Appendf("%s", fixed);
}

} // namespace

bool TextBuffer::Appendf(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    bool open = TextBuffer_VAppend(this, format, arguments);
    va_end(arguments);
    return open;
}

bool TextBuffer::AppendTableLengths() {
    return TextBuffer_AppendText(this, "|table lengths=");
}

bool TextBuffer::AppendComma() {
    return TextBuffer_AppendText(this, ",");
}

TextBuffer* TextBuffer_InitScratch(TextBuffer* buffer) {
    buffer->data = t_scratch;
    buffer->capacity = kTextScratchSize;
    buffer->length = 0;
    t_scratch[0] = '\0';
    return buffer;
}

char* FormatIntGrouped(char* buffer, int64_t value) {
    size_t at = 0;
    uint64_t magnitude = static_cast<uint64_t>(value);
    if (value < 0) {
        buffer[at++] = '-';
        // Negating the unsigned value also works for INT64_MIN, whose magnitude does not fit in an
        // int64_t.
        magnitude = 0 - magnitude;
    }
    // Finds the power of 1000 of the leading group. For 1234567 it ends at 1000000, so "1," is
    // written here and the loop below adds "234," and "567".
    uint64_t group = 1;
    while (magnitude / group >= 1000) group *= 1000;
    at += static_cast<size_t>(snprintf(buffer + at, kGroupedNumberSize - at, "%llu%s",
                                       static_cast<unsigned long long>(magnitude / group),
                                       group > 1 ? "," : ""));
    // Later groups are padded to three digits, or 1005 would come out as "1,5". The longest
    // result, for INT64_MIN, has 26 characters.
    for (group /= 1000; group >= 1; group /= 1000) {
        at += static_cast<size_t>(snprintf(buffer + at, kGroupedNumberSize - at, "%03llu%s",
                                           static_cast<unsigned long long>(magnitude / group % 1000),
                                           group > 1 ? "," : ""));
    }
    return buffer;
}

char* FormatFloatGrouped(char* buffer, float value, int decimals) {
    decimals = std::clamp(decimals, 0, 9);
    // Infinities and NaN leave here because converting them to an integer below would be
    // undefined.
    if (!std::isfinite(value)) {
        snprintf(buffer, kGroupedNumberSize, "%s", std::isnan(value) ? "nan" : value < 0 ? "-inf" : "inf");
        return buffer;
    }
    // Beyond the range of a 64-bit integer the integer part saturates.
    constexpr float kLimit = 9.2e18f;
    float whole = std::trunc(value);
    int64_t integer = whole >= kLimit    ? INT64_MAX
                      : whole <= -kLimit ? INT64_MIN
                                         : static_cast<int64_t>(whole);
    float scale = 1.0f;
    int remaining = decimals;
    for (; remaining >= 8; remaining -= 8) scale *= 1e8f;
    for (; remaining > 0; --remaining) scale *= 10.0f;
    // For 2.0625 with 3 decimals this is 0.0625 * 1000 = 62.5, cut to 62 and padded by the width
    // to "062", which gives "2.062".
    float fraction = (std::fabs(value) - std::fabs(whole)) * scale;
    int digits = static_cast<int>(std::clamp(fraction, 0.0f, 999999999.0f));

    char grouped[kGroupedNumberSize];
    FormatIntGrouped(grouped, integer);
    // Values between -1 and 0 keep their sign although the integer part is 0.
    const char* sign = value < 0 && integer == 0 ? "-" : "";
    SafeSnprintf(buffer, kGroupedNumberSize, "%s%s.%0*d", sign, grouped, decimals, digits);
    return buffer;
}

bool FormatHexBytes(char* buffer, size_t size, const void* bytes, size_t count, bool spaced) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    size_t per = spaced ? 3 : 2;
    // Dividing SIZE_MAX keeps count * per + 1 from wrapping and passing the size test. Four spaced
    // bytes need 4 * 3 + 1 = 13.
    if (buffer == nullptr || count > (SIZE_MAX - 1) / per || size < count * per + 1) return false;
    const auto* in = static_cast<const unsigned char*>(bytes);
    char* out = buffer;
    for (size_t i = 0; i < count; ++i) {
        *out++ = kDigits[in[i] >> 4];
        *out++ = kDigits[in[i] & 15];
        if (spaced) *out++ = ' ';
    }
    *out = '\0';
    return true;
}

size_t FormatPrintable(char* buffer, size_t size, const void* bytes, size_t count) {
    if (buffer == nullptr || count == SIZE_MAX || size < count + 1) return count + 1;
    const auto* in = static_cast<const unsigned char*>(bytes);
    for (size_t i = 0; i < count; ++i) buffer[i] = IsPrintable(in[i]) ? static_cast<char>(in[i]) : '.';
    buffer[count] = '\0';
    return 0;
}

int FormatFixed80(char* buffer, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    int n = BoundedFormat(buffer, 80, format, arguments);
    va_end(arguments);
    return n;
}

PrintableText Text_Printable(const char* text, size_t length) {
    PrintableText out;
    static constexpr char kDigits[] = "0123456789ABCDEF";
    // The text stops at 1020 characters at the latest, so "..." ends at 1023 and the NUL takes the
    // last byte.
    constexpr size_t kRoom = kPrintableTextSize - 4; // room for "..." and the NUL
    size_t n = 0;
    size_t i = 0;
    // The length is tested before the byte is read, so text without a NUL is fine when `length`
    // bounds it.
    for (; text != nullptr && i < length && text[i] != '\0'; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        const bool plain = c >= 0x20 && c < 0x7F;
        // An escape is written whole or not at all: at n = 1018 a newline would need four
        // characters and ends the loop, while a plain character still fits.
        if (n + (plain ? 1 : 4) > kRoom) break;
        if (plain) {
            out.text[n++] = static_cast<char>(c);
        } else {
            // A backslash in the input counts as plain and is not doubled, so the output can't be
            // turned back into the input with certainty.
            out.text[n++] = '\\';
            out.text[n++] = 'x';
            out.text[n++] = kDigits[c >> 4];
            out.text[n++] = kDigits[c & 15];
        }
    }
    // These are the loop's own conditions; they still hold only after the break, which means text
    // was left over.
    if (text != nullptr && i < length && text[i] != '\0') {
        std::memcpy(out.text + n, "...", 3);
        n += 3;
    }
    out.text[n] = '\0';
    return out;
}
