// The engine's assertion: a failed check reports its site, expression and a formatted
// message through a replaceable handler. When the handler answers true the program stops;
// the test environment installs a handler that fails the test and answers false.
#pragma once

#include <cstdint>

namespace tb {

/// One static record per assertion site.
struct AssertSite {
    const char* file;
    int32_t line;
    const char* context; // may be null
    const char* expression;
    uint32_t hash; // 0 until computed
};

/// One failure, built on the reporting thread's stack.
struct AssertionReport {
    const AssertSite* site;
    void* returnAddress;
    const char* format;
    char message[4096];
};

using AssertHandler = bool (*)(const AssertionReport& report);

/// Installs a handler (null restores the default) and returns the previous one.
AssertHandler SetAssertHandler(AssertHandler handler);

/// Prints "%s(%d): ASSERT  \"%s\" failed - %s\n" on standard error and answers true.
bool DefaultAssertHandler(const AssertionReport& report);

/// The site's stable hash: its path from the second-to-last separator on ('/' read as '\\',
/// letters upper-cased, 255 characters at most), a newline, the context, a newline and the
/// expression, hashed with the engine's name-hash step. Cached in the site once non-zero.
uint32_t AssertSiteHash(AssertSite& site);

/// Records the failure (process and thread flags), formats the message into 4096 bytes,
/// stores the site's hash, calls the handler and returns its answer. Any thread.
bool AssertReport(AssertSite& site, const char* format, ...) __attribute__((format(printf, 2, 3)));

/// True once any assertion has failed in this process.
bool AssertRaised();

/// Stops the program after a failed assertion.
[[noreturn]] void AssertStop();

} // namespace tb

/// Checks an invariant of our own code: TB_ASSERT(count > 0, "count %d", count).
#define TB_ASSERT(condition, ...)                                                                            \
    do {                                                                                                     \
        if (__builtin_expect(!(condition), 0)) {                                                             \
            static ::tb::AssertSite tbAssertSite_{__FILE__, __LINE__, nullptr, #condition, 0};               \
            if (::tb::AssertReport(tbAssertSite_, "" __VA_ARGS__)) ::tb::AssertStop();                       \
        }                                                                                                    \
    } while (0)

/// Like TB_ASSERT, for checks whose expression has effects that must happen in every build.
#define TB_VERIFY(condition, ...) TB_ASSERT(condition, __VA_ARGS__)
