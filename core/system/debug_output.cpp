#include "core/system/debug_output.h"

#include <atomic>
#include <cstdint>
#include <cstdio>

namespace tb {
namespace {

void WriteToStandardError(const char* text) {
    WriteToTerminal(stderr, text);
}

std::atomic<DebugSink> g_sink{&WriteToStandardError};

} // namespace

void DebugVPrintf(const char* format, va_list args) {
    char buffer[4096];
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    g_sink.load(std::memory_order_acquire)(buffer);
}

void DebugPrintf(const char* format, ...) {
    va_list args;
    va_start(args, format);
    DebugVPrintf(format, args);
    va_end(args);
}

namespace {

// The length of the valid UTF-8 sequence at `c` (shortest form, no surrogates), 0 when none.
size_t Utf8Length(const unsigned char* c, uint32_t* codePoint) {
    size_t length = 0;
    uint32_t value = 0;
    if (c[0] >= 0xC2 && c[0] <= 0xDF) {
        length = 2;
        value = c[0] & 0x1Fu;
    } else if (c[0] >= 0xE0 && c[0] <= 0xEF) {
        length = 3;
        value = c[0] & 0x0Fu;
    } else if (c[0] >= 0xF0 && c[0] <= 0xF4) {
        length = 4;
        value = c[0] & 0x07u;
    } else {
        return 0;
    }
    for (size_t i = 1; i < length; ++i) {
        if ((c[i] & 0xC0u) != 0x80u) return 0; // the terminator ends a cut sequence here too
        value = (value << 6) | (c[i] & 0x3Fu);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (value < least[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *codePoint = value;
    return length;
}

// C1 controls (an 8-bit CSI among them) and the marks that reorder what follows on the line.
bool IsHiddenControl(uint32_t c) {
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

} // namespace

void WriteToTerminal(std::FILE* stream, const char* text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const auto* run = reinterpret_cast<const unsigned char*>(text);
    const auto* c = run;
    auto escape = [&](size_t count) {
        std::fwrite(run, 1, static_cast<size_t>(c - run), stream);
        for (size_t i = 0; i < count; ++i) {
            const char escaped[4] = {'\\', 'x', kDigits[c[i] >> 4], kDigits[c[i] & 15]};
            std::fwrite(escaped, 1, sizeof escaped, stream);
        }
        c += count;
        run = c;
    };
    while (*c != 0) {
        if (*c == '\t' || (*c == '\n' && c[1] == 0) || (*c >= 0x20 && *c < 0x7F)) {
            ++c; // only the text's last line feed ends a line: one inside it would forge another
            continue;
        }
        uint32_t codePoint = 0;
        const size_t length = *c >= 0x80 ? Utf8Length(c, &codePoint) : 0;
        if (length == 0)
            escape(1);
        else if (IsHiddenControl(codePoint))
            escape(length);
        else
            c += length;
    }
    std::fwrite(run, 1, static_cast<size_t>(c - run), stream);
    std::fflush(stream);
}

DebugSink SetDebugSink(DebugSink sink) {
    return g_sink.exchange(sink != nullptr ? sink : &WriteToStandardError, std::memory_order_acq_rel);
}

} // namespace tb
