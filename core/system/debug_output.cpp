#include "core/system/debug_output.h"

#include <atomic>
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

void WriteToTerminal(std::FILE* stream, const char* text) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const char* run = text;
    for (const char* c = text;; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        const bool control = byte == 0x7F || (byte < 0x20 && byte != '\n' && byte != '\t');
        if (byte != 0 && !control) continue;
        std::fwrite(run, 1, static_cast<size_t>(c - run), stream);
        if (byte == 0) break;
        const char escaped[4] = {'\\', 'x', kDigits[byte >> 4], kDigits[byte & 15]};
        std::fwrite(escaped, 1, sizeof escaped, stream);
        run = c + 1;
    }
    std::fflush(stream);
}

DebugSink SetDebugSink(DebugSink sink) {
    return g_sink.exchange(sink != nullptr ? sink : &WriteToStandardError, std::memory_order_acq_rel);
}

} // namespace tb
