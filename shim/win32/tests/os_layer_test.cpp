/*
 * Exercises the version checks, library loading, process queries, memory reads and job objects of
 * the win32 layer through their Win32-style calls. A typical case makes one call, checks its
 * result and then reads GetLastError at once, because the next failing call may replace the code.
 * The reported version is shared by the whole process, so the test that changes it does so inside
 * a scope object that puts the old value back.
 */
#include "shim/win32/job_object.h"
#include "shim/win32/module.h"
#include "shim/win32/process.h"
#include "shim/win32/version.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

using namespace win32;

// Restores the reported version after a test changes it.
class ReportedVersionScope {
public:
    // saved_ is initialised before the constructor body runs, so it captures the version in force
    // before SetReportedVersion replaces it.
    explicit ReportedVersionScope(const ReportedVersion& version) : saved_(GetReportedVersion()) {
        SetReportedVersion(version);
    }
    ~ReportedVersionScope() { SetReportedVersion(saved_); }

private:
    ReportedVersion saved_;
};

// Gives each of the three fields a >= condition by passing the mask from one VerSetConditionMask
// call into the next. A false result can mean an older system or a refused request; GetLastError
// tells them apart.
bool AtLeast(DWORD major, DWORD minor, WORD servicePack) {
    OSVERSIONINFOEXW info{};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMajorVersion = major;
    info.dwMinorVersion = minor;
    info.wServicePackMajor = servicePack;
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_MINORVERSION, VER_GREATER_EQUAL);
    mask = VerSetConditionMask(mask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
    return VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR, mask) !=
           FALSE;
}

TEST(Win32Version, ComparesMajorMinorAndServicePackAsOneVersion) {
    EXPECT_TRUE(AtLeast(10, 0, 0)); // the default report
    EXPECT_TRUE(AtLeast(6, 3, 0));
    EXPECT_FALSE(AtLeast(11, 0, 0));
    {
        // The inner braces end the scope, so the check after them sees the default report again.
        ReportedVersionScope scope({6, 3, 9600, 0, 0}); // 8.1
        EXPECT_FALSE(AtLeast(10, 0, 0));
        EXPECT_EQ(GetLastError(), ERROR_OLD_WIN_VERSION);
        // With 6.3 and no service pack reported, minor 3 > 2 settles the answer. Comparing each
        // field alone would fail here on 0 >= 5.
        EXPECT_TRUE(AtLeast(6, 2, 5)); // a higher minor beats any service pack
        // Major and minor tie, so the service pack decides: 0 >= 1 is false.
        EXPECT_FALSE(AtLeast(6, 3, 1));
    }
    EXPECT_TRUE(AtLeast(10, 0, 0));
}

TEST(Win32Version, BadRequestsFailWithInvalidParameter) {
    OSVERSIONINFOEXW info{};
    // 100 is not the size of the structure. It is corrected further down, so the second refusal
    // can come only from the mask.
    info.dwOSVersionInfoSize = 100;
    info.dwMajorVersion = 10;
    ULONGLONG mask = VerSetConditionMask(0, VER_MAJORVERSION, VER_GREATER_EQUAL);
    EXPECT_FALSE(VerifyVersionInfoW(&info, VER_MAJORVERSION, mask));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    info.dwOSVersionInfoSize = sizeof(info);
    EXPECT_FALSE(
        VerifyVersionInfoW(&info, VER_MAJORVERSION | VER_MINORVERSION, mask)); // minor has no condition
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    // The same info and mask pass once only the major version is asked for.
    EXPECT_TRUE(VerifyVersionInfoW(&info, VER_MAJORVERSION, mask));
}

TEST(Win32Module, LibraryPathsMapToSharedObjects) {
    struct Case {
        const char* in;
        const char* out;
    };
    // Every backslash becomes a slash, and a final name ending in .dll, in either case, gains
    // "lib" in front and .so in place of its extension. Other names stay as they are, and a path
    // ending in a separator has no name to change.
    const Case cases[] = {
        {"C:\\dir\\brx-client.dll", "C:/dir/libbrx-client.so"},
        {"/opt/game/./exec\\brx-client.DLL", "/opt/game/./exec/libbrx-client.so"},
        {"plain.so", "plain.so"},
        {"x.dll", "libx.so"},
        {"dir\\", "dir/"},
    };
    char out[64];
    for (const Case& c : cases) {
        ASSERT_TRUE(MapLibraryPath(c.in, out, sizeof(out))) << c.in;
        EXPECT_STREQ(out, c.out) << c.in;
    }
    // The mapped path dir/libbrx.so needs 13 characters and a terminator, which is more than 8, so
    // the call fails instead of cutting the path short.
    char small[8];
    EXPECT_FALSE(MapLibraryPath("dir\\brx.dll", small, sizeof(small)));
}

TEST(Win32Module, LoadingFailsCleanlyAndNeverOpensTheMainProgram) {
    SetLastError(0);
    EXPECT_EQ(LoadLibraryW(u""), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/dir\\brx-client.dll"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    // This path ends in a separator and names a directory, which is reported like a missing
    // module.
    EXPECT_EQ(LoadLibraryW(u"/tmp\\"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(GetProcAddress(nullptr, "x"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(FreeLibrary(nullptr));

    // A system library loads, and its exports resolve.
    HMODULE libm = LoadLibraryW(u"libm.so.6");
    // ASSERT leaves the test on failure, so the lookups below never run with a null module.
    ASSERT_NE(libm, nullptr);
    EXPECT_NE(GetProcAddress(libm, "cos"), nullptr);
    EXPECT_EQ(GetProcAddress(libm, "no_such_export"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
    EXPECT_TRUE(FreeLibrary(libm));
}

TEST(Win32Process, MessagesExitStatusAndImageName) {
    char text[128];
    // The returned length counts the closing CR LF but not the terminator.
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 5, 0, text,
                             sizeof(text), nullptr),
              std::strlen("Access is denied.\r\n"));
    EXPECT_STREQ(text, "Access is denied.\r\n");
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 123456, 0, text, sizeof(text), nullptr),
              0u);
    EXPECT_EQ(GetLastError(), ERROR_MR_MID_NOT_FOUND);
    // The message for code 5 needs 19 characters and a terminator. A short buffer yields 0, not
    // truncated text.
    char tiny[4];
    EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 5, 0, tiny, sizeof(tiny), nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    EXPECT_EQ(ExitStatusFor(0), 0);
    EXPECT_EQ(ExitStatusFor(5), 5);
    // A POSIX parent normally sees just the low eight bits of an exit status. 0x100 would arrive
    // as 0, so it becomes 1, while 0xC0000005 keeps its low byte 5.
    EXPECT_EQ(ExitStatusFor(0x100), 1); // low byte 0 must not read as success
    EXPECT_EQ(ExitStatusFor(0xC0000005u), 5);

    char path[4096];
    // size carries the capacity in and the path length, without the terminator, out.
    DWORD size = sizeof(path);
    ASSERT_TRUE(QueryFullProcessImageNameA(GetCurrentProcess(), 0, path, &size));
    EXPECT_EQ(size, std::strlen(path));
    EXPECT_EQ(path[0], '/');
    // The buffer is really larger, but the function must go by the size it is told.
    DWORD small = 4;
    EXPECT_FALSE(QueryFullProcessImageNameA(GetCurrentProcess(), 0, path, &small));
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    DWORD other = sizeof(path);
    EXPECT_FALSE(QueryFullProcessImageNameA(reinterpret_cast<HANDLE>(intptr_t{1234}), 0, path, &other));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
}

TEST(Win32Process, ReadProcessMemoryReportsUnreadableMemory) {
    uint64_t value = 0x1122334455667788ull, copy = 0;
    size_t read = 0;
    EXPECT_TRUE(ReadProcessMemory(GetCurrentProcess(), &value, &copy, sizeof(copy), &read));
    EXPECT_EQ(copy, value);
    EXPECT_EQ(read, sizeof(copy));
    // The page is mapped but may not be read, so touching it directly would raise SIGSEGV. The
    // call has to report the failure instead.
    void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    iovec local{&copy, sizeof(copy)}, remote{page, sizeof(copy)};
    // A direct call probes whether the kernel permits process_vm_readv at all. EFAULT means it ran
    // and found the page unreadable, so the test can go on. Any other error skips the test, and
    // the page is unmapped first because GTEST_SKIP returns.
    if (process_vm_readv(getpid(), &local, 1, &remote, 1, 0) < 0 && errno != EFAULT) {
        munmap(page, 4096);
        GTEST_SKIP() << "this system forbids process_vm_readv";
    }
    EXPECT_FALSE(ReadProcessMemory(GetCurrentProcess(), page, &copy, sizeof(copy), &read));
    EXPECT_EQ(GetLastError(), ERROR_PARTIAL_COPY);
    munmap(page, 4096);
}

TEST(Win32JobObject, JobsAreNotOffered) {
    EXPECT_EQ(CreateJobObjectA(nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
    // The null job still gives ERROR_NOT_SUPPORTED rather than a complaint about the handle.
    EXPECT_FALSE(AssignProcessToJobObject(nullptr, GetCurrentProcess()));
    EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
}

} // namespace
