// Formatting into fixed buffers: printf-style wrappers that never write more than size - 1
// characters, always terminate, and answer a usable length; the 56-byte name text, a growing
// text in a bounded area (with a 4 KiB scratch area per thread), grouped numbers and hex
// dumps. Nothing here allocates.
//
//   char line[64];
//   int n = SafeSnprintf(line, sizeof line, "%s=%d", key, value); // n <= 63
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#define TB_PRINTF_FORMAT(formatIndex, firstArgument)                                                         \
    __attribute__((format(printf, formatIndex, firstArgument)))

/// Formats into `buffer` of `size` bytes and always stores a NUL at buffer[size - 1]. Answers
/// the characters written when the text fits, size - 1 when it was cut. A format the run-time
/// library cannot carry out gives the empty text and 0; a size of 0 writes nothing.
int SafeSnprintf(char* buffer, size_t size, const char* format, ...) TB_PRINTF_FORMAT(3, 4);
int SafeVsnprintf(char* buffer, size_t size, const char* format, va_list arguments);

/// The size the formatted text needs including its NUL; 0 when formatting fails.
size_t FormattedLength(const char* format, va_list arguments);

/// Formats into a 64-character buffer: at most 63 characters and always a NUL. Answers the
/// length the whole text has (above 63 when it was cut), 63 when formatting fails (the buffer
/// then holds the empty text). Any thread.
int FormatString64(char (&buffer)[64], const char* format, ...) TB_PRINTF_FORMAT(2, 3);

constexpr size_t kNameBufferSize = 56;

/// A 56-byte name text: at most 55 characters and a NUL.
struct NameBuffer {
    char text[kNameBufferSize];

    /// Formats into the text, cut at 55 characters; a null format gives the empty text.
    NameBuffer& Format(const char* format, ...) TB_PRINTF_FORMAT(2, 3);
};
static_assert(sizeof(NameBuffer) == 56);

/// Formats into a 56-byte text, cut at 55 characters and terminated ("MAT_%s" names).
void NameBuffer_Printf(char* buffer, const char* format, ...) TB_PRINTF_FORMAT(2, 3);

constexpr size_t kPrintableTextSize = 1024;

/// Text from data (package and chunk names, ids) made safe to print: every byte outside
/// printable ASCII becomes \xHH, so no control byte reaches a terminal; a text that does not
/// fit ends in "...". At most `length` bytes are read (a NUL ends the text earlier).
struct PrintableText {
    char text[kPrintableTextSize];
};
PrintableText Text_Printable(const char* text, size_t length = SIZE_MAX);

/// A growing, always terminated text in a bounded area. Once `length` reaches
/// capacity - 1 the buffer is full and appends write nothing. Owned by one thread.
struct TextBuffer {
    char* data;
    int32_t capacity; // bytes of the area [Limit: >= 1]
    int32_t length;   // characters written, always below capacity

    /// Appends formatted text, cut to what fits; true while the buffer is not full.
    bool Appendf(const char* format, ...) TB_PRINTF_FORMAT(2, 3);
    /// Appends "|table lengths=" the same way.
    bool AppendTableLengths();
    /// Appends "," the same way.
    bool AppendComma();
};

constexpr int32_t kTextScratchSize = 4096;

/// Sets `buffer` over the calling thread's 4096-byte scratch area, empty. One such buffer per
/// thread is in use at a time; initialising it again starts over.
TextBuffer* TextBuffer_InitScratch(TextBuffer* buffer);

constexpr size_t kGroupedNumberSize = 64;

/// Writes `value` with its digits grouped by three ("-1,234,567") into a 64-byte buffer.
char* FormatIntGrouped(char* buffer, int64_t value);
/// The integer part grouped, ".", then `decimals` fraction digits [Limit: 0..9], truncated.
char* FormatFloatGrouped(char* buffer, float value, int decimals);

/// Two upper-case hex digits per byte, a space after each when `spaced`, then a NUL. Writes
/// nothing and answers false unless size >= count * (2 + spaced) + 1.
bool FormatHexBytes(char* buffer, size_t size, const void* bytes, size_t count, bool spaced);
/// Each byte as itself when printable, else ".", then a NUL. Answers 0 when written; when
/// size < count + 1 writes nothing and answers count + 1.
size_t FormatPrintable(char* buffer, size_t size, const void* bytes, size_t count);

/// Formats into an 80-byte buffer, NUL at index 79; answers the length, 79 when cut. A format
/// the run-time library cannot carry out gives the empty text and 0.
int FormatFixed80(char* buffer, const char* format, ...) TB_PRINTF_FORMAT(2, 3);
