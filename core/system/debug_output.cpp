#include "core/system/debug_output.h"

#include <atomic>
#include <cstdio>

namespace tb {
namespace {

void WriteToStandardError(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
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

DebugSink SetDebugSink(DebugSink sink) {
    return g_sink.exchange(sink != nullptr ? sink : &WriteToStandardError, std::memory_order_acq_rel);
}

} // namespace tb
