#include "core/system/process.h"

#include "shim/win32/version.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

namespace {

TEST(Process, WindowsVersionGate) {
    EXPECT_TRUE(Os_IsWindows10OrGreater());
    const win32::ReportedVersion saved = win32::GetReportedVersion();
    win32::SetReportedVersion({6, 3, 9600, 0, 0});
    EXPECT_FALSE(Os_IsWindows10OrGreater());
    win32::SetReportedVersion({10, 0, 22631, 0, 0});
    EXPECT_TRUE(Os_IsWindows10OrGreater());
    win32::SetReportedVersion(saved);
}

TEST(Process, Utf8ToUtf16IsBoundedAndNeverCut) {
    char16_t out[kUtf16TextUnits];
    EXPECT_EQ(std::u16string(Utf8ToUtf16("gr\xC3\xBC\xC3\x9F", out)), u"gr\u00FC\u00DF");
    EXPECT_EQ(std::u16string(Utf8ToUtf16("a\xC3", out)), u"a\uFFFD"); // truncated sequence
    EXPECT_EQ(std::u16string(Utf8ToUtf16(nullptr, out)), u"");
    const std::string fits(kUtf16TextUnits - 1, 'x');
    EXPECT_EQ(std::u16string(Utf8ToUtf16(fits.c_str(), out)).size(), fits.size());
    const std::string tooLong(kUtf16TextUnits, 'x');
    EXPECT_EQ(std::u16string(Utf8ToUtf16(tooLong.c_str(), out)), u"");
}

TEST(Process, Utf16ToUtf8IsBoundedAndNeverCut) {
    char out[kUtf8TextBytes];
    EXPECT_STREQ(Utf16ToUtf8(u"en-US", out), "en-US");
    const std::u16string fits(kUtf8TextBytes - 1, u'a'); // 84 bytes
    EXPECT_EQ(std::string(Utf16ToUtf8(fits.c_str(), out)).size(), 84u);
    const std::u16string tooLong(kUtf8TextBytes, u'a'); // needs 85 bytes
    EXPECT_STREQ(Utf16ToUtf8(tooLong.c_str(), out), "");
    // 42 two-byte characters fit (84 bytes); one three-byte character more does not.
    std::u16string wide(42, u'\u00E9');
    EXPECT_EQ(std::string(Utf16ToUtf8(wide.c_str(), out)).size(), 84u);
    wide += u'\u20AC';
    EXPECT_STREQ(Utf16ToUtf8(wide.c_str(), out), "");
    const char16_t lone[] = {u'x', char16_t(0xD800), 0};
    EXPECT_STREQ(Utf16ToUtf8(lone, out), "x\xEF\xBF\xBD");
}

TEST(Process, LibraryDirectoryLimits) {
    const std::string accepted = "/" + std::string(1007, 'd'); // 1008 characters
    BrxLibrary holder;
    BrxResult result = holder.LoadFromDirectory(accepted.c_str());
    EXPECT_FALSE(result.ok);
    EXPECT_STREQ(result.message, "LoadLibrary() failed to load 'brx-client.dll'");
    EXPECT_TRUE(holder.KeepLoaded());
    EXPECT_FALSE(holder.IsLoaded());

    const std::string refused = accepted + "d"; // 1009 characters
    BrxLibrary untouched;
    result = untouched.LoadFromDirectory(refused.c_str());
    EXPECT_FALSE(result.ok);
    EXPECT_STREQ(result.message, "Invalid 'libraryPath' parameter");
    EXPECT_FALSE(untouched.KeepLoaded());
    result = untouched.LoadFromDirectory("");
    EXPECT_STREQ(result.message, "Invalid 'libraryPath' parameter");
    EXPECT_FALSE(untouched.KeepLoaded());
    // Relative directories are taken from the executable's folder, which can make them too
    // long even when the text alone would fit.
    result = untouched.LoadFromDirectory(std::string(1000, 'r').c_str());
    EXPECT_STREQ(result.message, "Invalid 'libraryPath' parameter");

    BrxLibrary missing;
    result = missing.LoadFromDirectory("no-such-folder");
    EXPECT_STREQ(result.message, "LoadLibrary() failed to load 'brx-client.dll'");
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(missing.GetProcAddress("brx_start_handler"), nullptr);
    EXPECT_FALSE(missing.Load("no-such-folder/libbrx-client.so"));
    missing.Release(); // nothing to free
    EXPECT_FALSE(missing.IsLoaded());
    EXPECT_EQ(&BrxLibrary::Get(), &BrxLibrary::Get());
}

TEST(Process, ProcessErrorExitNeverReportsSuccess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            win32::SetLastError(5);
            ProcessErrorExit("SetPrivilege SE_DEBUG_NAME");
        },
        testing::ExitedWithCode(5),
        "ProcessErrorExit\\(SetPrivilege SE_DEBUG_NAME\\): error 0x5: Access is denied\\.");
    EXPECT_EXIT(
        {
            win32::SetLastError(0);
            ProcessErrorExit("ImpersonateSelf");
        },
        testing::ExitedWithCode(1), "ProcessErrorExit\\(ImpersonateSelf\\): error 0x0: ");
}

TEST(Process, ImagePathNameAndId) {
    char expected[4096];
    ssize_t length = readlink("/proc/self/exe", expected, sizeof(expected) - 1);
    ASSERT_GT(length, 0);
    expected[length] = '\0';
    // Asking about another process answers nothing and does not fill the cache.
    EXPECT_EQ(Process_GetImagePath(reinterpret_cast<win32::HANDLE>(intptr_t{4242})), nullptr);
    EXPECT_STREQ(Process_GetImagePath(nullptr), expected);
    EXPECT_STREQ(Process_GetImagePath(win32::GetCurrentProcess()), expected);
    EXPECT_EQ(Process_GetImagePath(reinterpret_cast<win32::HANDLE>(intptr_t{4242})), nullptr);

    std::string name = std::string(expected).substr(std::string(expected).rfind('/') + 1);
    name = name.substr(0, name.rfind('.') == std::string::npos ? name.size() : name.rfind('.'));
    EXPECT_EQ(Process_GetImageName(nullptr), name);
    EXPECT_EQ(Process_GetId(), getpid());
}

TEST(Process, MonitorListStopsAtSixteen) {
    DisplayMonitorList& list = Display_GetMonitorList();
    list.count = 0;
    int accepted = 0;
    for (intptr_t i = 1; i <= 20; ++i) {
        if (Display_EnumMonitorProc(reinterpret_cast<win32::HMONITOR>(i), nullptr, nullptr, 0)) ++accepted;
    }
    EXPECT_EQ(accepted, 16);
    EXPECT_EQ(list.count, 16u);
    EXPECT_EQ(list.monitors[0], reinterpret_cast<win32::HMONITOR>(intptr_t{1}));
    EXPECT_EQ(list.monitors[15], reinterpret_cast<win32::HMONITOR>(intptr_t{16}));
}

TEST(Process, JobObjectsFailAsTheSystemReportsIt) {
    EXPECT_EQ(Process_CreateJob(nullptr, 0x2000), nullptr);
    EXPECT_FALSE(Process_AssignToJob(nullptr, win32::GetCurrentProcess()));
}

} // namespace
