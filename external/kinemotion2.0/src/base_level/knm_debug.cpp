#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_debug.h"

#include "core/system/debug_output.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace {

std::atomic<KnmAssertHook> g_assertHook{nullptr};

} // namespace

void Knm_DebugPrintf(const char* format, ...) {
    char buffer[1024] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    // The formatted text is data from here on, never a format.
    tb::DebugPrintf("%s", buffer);
}

KnmAssertHook Knm_SetAssertHook(KnmAssertHook hook) {
    return g_assertHook.exchange(hook);
}

void Knm_AssertFailed(const char* prefix, const char* path, int line, const char* condition) {
    char text[1024] = {};
    std::snprintf(text, sizeof(text), "%s%s:%d (%s)\n", prefix, path, line, condition);
    Knm_DebugPrintf("%s", text);
    if (KnmAssertHook hook = g_assertHook.load()) hook(text);
    std::raise(SIGTRAP);
    std::abort(); // a trap that is ignored or handled still stops
}
