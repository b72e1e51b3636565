#include "core/system/assert.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

namespace tb {
namespace {

std::atomic<AssertHandler> g_handler{&DefaultAssertHandler};
std::atomic<int> g_raised{0};
thread_local bool t_raised = false;

} // namespace

AssertHandler SetAssertHandler(AssertHandler handler) {
    return g_handler.exchange(handler != nullptr ? handler : &DefaultAssertHandler,
                              std::memory_order_acq_rel);
}

bool DefaultAssertHandler(const AssertionReport& report) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::fprintf(stderr, "%s(%d): ASSERT  \"%s\" failed - %s\n", report.site->file, report.site->line,
                 report.site->expression, report.message);
    std::fflush(stderr);
    return true;
}

bool AssertReport(AssertSite& site, const char* format, ...) {
    g_raised.exchange(1, std::memory_order_acq_rel);
    t_raised = true;
    AssertionReport report;
    report.site = &site;
    report.returnAddress = __builtin_return_address(0);
    report.format = format;
    va_list args;
    va_start(args, format);
    std::vsnprintf(report.message, sizeof(report.message), format, args);
    va_end(args);
    report.message[sizeof(report.message) - 1] = '\0';
    return g_handler.load(std::memory_order_acquire)(report);
}

bool AssertRaised() {
    return g_raised.load(std::memory_order_acquire) != 0;
}

void AssertStop() {
    std::fflush(nullptr);
    std::abort();
}

} // namespace tb
