/*
 * Pins down how an assertion site is hashed and how a failed assertion reaches its handler. The
 * hash covers the last two path parts, upper-cased with backslashes, then the context and the
 * expression; the line number plays no part. The reporting test installs Capture, which stores the
 * report in g_last, and later passes that same report to the default handler.
 */
#include "core/system/assert.h"

#include "core/text/string_hash.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tb::AssertSite;

TEST(Assert, SiteHashIgnoresCheckoutSeparatorsAndCase) {
    const char* const sameSite[] = {
        "/home/builder/wyrm/core/system/foo.cpp",
        "C:\\src\\engine\\core\\System\\FOO.cpp",
        "d:/other/checkout/system\\foo.CPP",
        "\\system\\foo.cpp",
    };
    AssertSite reference{sameSite[0], 10, "ctx", "count > 0", 0};
    const uint32_t hash = tb::AssertSiteHash(reference);
    // The rule spelled out: "\SYSTEM\FOO.CPP", newline, context, newline, expression.
    EXPECT_EQ(hash, StringHash32("\\SYSTEM\\FOO.CPP\nctx\ncount > 0"));
    for (const char* path : sameSite) {
        AssertSite site{path, 99, "ctx", "count > 0", 0};
        EXPECT_EQ(tb::AssertSiteHash(site), hash) << path;
    }

    AssertSite others[] = {
        {"/wyrm/core/other/foo.cpp", 10, "ctx", "count > 0", 0}, // another directory
        {sameSite[0], 10, "CTX", "count > 0", 0},                // the context's case counts
        {sameSite[0], 10, nullptr, "count > 0", 0},              // no context
        {sameSite[0], 10, "ctx", "Count > 0", 0},                // the expression's case counts
    };
    for (AssertSite& other : others) EXPECT_NE(tb::AssertSiteHash(other), hash) << other.file;

    AssertSite shortPath{"foo.cpp", 1, nullptr, "x", 0}; // fewer than two separators: the whole path
    EXPECT_EQ(tb::AssertSiteHash(shortPath), StringHash32("FOO.CPP\n\nx"));
    // A nonzero last field is taken as the hash already worked out and returned without looking at
    // the strings.
    AssertSite cached{"a/b/c.cpp", 1, nullptr, "x", 0x1234};
    EXPECT_EQ(tb::AssertSiteHash(cached), 0x1234u);
}

tb::AssertionReport g_last;
bool Capture(const tb::AssertionReport& report) {
    g_last = report;
    return false;
}

TEST(Assert, ReportFormatsCutsAndHashesThroughTheHandler) {
    // The handler is global state, so the previous one is kept and put back at the end; otherwise
    // later tests would report into Capture.
    tb::AssertHandler previous = tb::SetAssertHandler(&Capture);
    AssertSite site{"x/y/z.cpp", 7, nullptr, "ok", 0};
    const std::string longText(5000, 'm');
    EXPECT_FALSE(tb::AssertReport(site, "%s", longText.c_str())); // the handler's answer
    EXPECT_EQ(std::string(g_last.message), longText.substr(0, 4095));
    EXPECT_EQ(g_last.site, &site);
    EXPECT_STREQ(g_last.format, "%s");
    EXPECT_NE(site.hash, 0u);
    // The report stored the hash in the site itself. A null context still leaves its newline,
    // hence two in a row.
    EXPECT_EQ(site.hash, StringHash32("\\Y\\Z.CPP\n\nok"));
    EXPECT_TRUE(tb::AssertRaised());

    testing::internal::CaptureStderr();
    EXPECT_TRUE(tb::DefaultAssertHandler(g_last));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "x/y/z.cpp(7): ASSERT  \"ok\" failed - " + longText.substr(0, 4095) + "\n");
    tb::SetAssertHandler(previous);
}

} // namespace
