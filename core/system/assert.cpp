/*
 * Turns a failed check into a report for the current handler and passes back its answer on whether
 * to stop. AssertReport sets the raised flags, formats the message and fills in the site's hash
 * before it calls the handler, which therefore sees a finished report. The handler pointer is
 * shared by all threads and is never null, because installing null puts the default back.
 */
#include "core/system/assert.h"

#include "core/text/string_hash.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

uint32_t AssertSiteHash(AssertSite& site) {
    if (site.hash != 0) return site.hash;
    // Only the last directory and the file name count, so checkouts and drives hash alike.
    const char* path = site.file != nullptr ? site.file : "";
    const char* from = path;
    int separators = 0;
    // Walks back from the end: "/src/core/system/assert.cpp" leaves "/system/assert.cpp". A path
    // with fewer than two separators is used whole.
    for (const char* p = path + std::strlen(path); p > path;) {
        --p;
        if ((*p == '/' || *p == '\\') && ++separators == 2) {
            from = p;
            break;
        }
    }
    char tail[256];
    size_t length = 0;
    for (; from[length] != '\0' && length < sizeof(tail) - 1; ++length)
        tail[length] = from[length] == '/' ? '\\' : from[length];
    tail[length] = '\0';

    uint32_t hash = 0;
    HashString32NoCase(&hash, tail);
    // The newlines keep the parts apart, also when the context is null, so moving text from one
    // part to the next changes the hashed bytes.
    HashString32(&hash, "\n");
    if (site.context != nullptr) HashString32(&hash, site.context);
    HashString32(&hash, "\n");
    if (site.expression != nullptr) HashString32(&hash, site.expression);
    site.hash = hash;
    return hash;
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
    AssertSiteHash(site);
    return g_handler.load(std::memory_order_acquire)(report);
}

bool AssertRaised() {
    return g_raised.load(std::memory_order_acquire) != 0;
}

void AssertStop() {
    // abort does not promise to flush open streams, so buffered output is written out first.
    std::fflush(nullptr);
    std::abort();
}

} // namespace tb
