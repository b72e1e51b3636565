#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(DebugOutput, TheTerminalSeesNoControlBytesButNewlinesAndTabs) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    tb::WriteToTerminal(file, "a\x1b]0;title\x07\r\n\tb\x7f");
    std::rewind(file);
    char read[128] = {};
    const size_t n = std::fread(read, 1, sizeof read - 1, file);
    std::fclose(file);
    EXPECT_EQ(std::string(read, n), "a\\x1B]0;title\\x07\\x0D\n\tb\\x7F");

    // The default sink writes the same way.
    testing::internal::CaptureStderr();
    tb::DebugPrintf("package '%s'\n", "R_\x1b[2JX");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "package 'R_\\x1B[2JX'\n");
}

} // namespace
