#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(DebugOutput, TheTerminalSeesOneLineAndNoControls) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"a\x1b]0;title\x07\r\n\tb\x7f", "a\\x1B]0;title\\x07\\x0D\\x0A\tb\\x7F"},
        // Only the last byte ends the line: a value cannot forge a line of its own.
        {"print: a\nwyrmfall: forged\n", "print: a\\x0Awyrmfall: forged\n"},
        {"\n", "\n"},
        {"a\n\n", "a\\x0A\n"},
        // Readable UTF-8 stays; C1 controls, reordering marks and bytes that are not UTF-8 do not.
        {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x89", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x90\x89"},
        {"x\xC2\x9B"
         "2Jy",
         "x\\xC2\\x9B2Jy"},
        {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
        {"abc\xE2\x80\xAEgpj.exe", "abc\\xE2\\x80\\xAEgpj.exe"},
        {"\xE2\x81\xA6\xE2\x81\xA9\xE2\x80\x8F\xD8\x9C\xE2\x80\xA8",
         "\\xE2\\x81\\xA6\\xE2\\x81\\xA9\\xE2\\x80\\x8F\\xD8\\x9C\\xE2\\x80\\xA8"},
        {"\x9B"
         "31m",
         "\\x9B31m"},
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80", "\\xC0\\xAF \\xED\\xA0\\x80 \\xF4\\x90\\x80\\x80"},
        {"cut \xE2\x82", "cut \\xE2\\x82"},
        {"\xE2\x82x", "\\xE2\\x82x"},
    };
    for (const Case& c : cases) {
        std::FILE* out = std::tmpfile();
        ASSERT_NE(out, nullptr);
        tb::WriteToTerminal(out, c.text);
        std::rewind(out);
        char shown[256] = {};
        const size_t length = std::fread(shown, 1, sizeof shown - 1, out);
        std::fclose(out);
        EXPECT_EQ(std::string(shown, length), c.shown) << c.text;
    }

    // The default sink writes the same way.
    testing::internal::CaptureStderr();
    tb::DebugPrintf("package '%s'\n", "R_\x1b[2JX");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "package 'R_\\x1B[2JX'\n");
}

} // namespace
