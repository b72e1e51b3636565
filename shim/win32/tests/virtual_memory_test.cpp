/*
 * Checks the reserve, commit, decommit and release cycle of virtual memory, injected allocation
 * failures, recorded message boxes and the path from a raised exception to the installed filter.
 */
#include "shim/win32/exception.h"
#include "shim/win32/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace win32;

TEST(Win32VirtualMemory, ReserveCommitDecommitRelease) {
    const size_t size = 8 << 20;
    auto* base =
        static_cast<uint8_t*>(VirtualAlloc(nullptr, size, MEM_RESERVE | MEM_TOP_DOWN, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    EXPECT_EQ(GetVirtualMemoryStats().lastReserveSize, size);
    // The request covers bytes 100 to 4195 from the page start, so with 4096-byte pages it touches
    // two pages. That is why 8192 bytes can be written below.
    void* page = VirtualAlloc(base + (2 << 20) + 100, 4096, MEM_COMMIT, PAGE_READWRITE);
    EXPECT_EQ(page, base + (2 << 20)); // rounded down to the page
    std::memset(page, 7, 8192);        // the pages holding [address, address + size)
    EXPECT_TRUE(VirtualFree(page, 8192, MEM_DECOMMIT));
    // This address lies 1 MiB past the end of the reservation.
    EXPECT_EQ(VirtualAlloc(base + size + (1 << 20), 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_ADDRESS);
    EXPECT_FALSE(VirtualFree(base + 4096, 0, MEM_RELEASE)); // not the base
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    // The first release ended the reservation, so its base is no longer valid to release.
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(Win32VirtualMemory, InjectedFailuresLookLikeTheSystemRefusing) {
    // Arms one commit failure. The identical second request succeeds, which shows that the failure
    // is used up.
    InjectVirtualAllocFailure(MEM_COMMIT, 1);
    EXPECT_EQ(VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    void* p = VirtualAlloc(nullptr, 1 << 20, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    ASSERT_NE(p, nullptr);
    static_cast<uint8_t*>(p)[100] = 1;
    EXPECT_TRUE(VirtualFree(p, 0, MEM_RELEASE));
    EXPECT_EQ(GetPageSize() & (GetPageSize() - 1), 0u);
}

TEST(Win32Exception, MessageBoxesAreKeptForTests) {
    EXPECT_EQ(MessageBoxA(nullptr, "No video memory detected.", "Video Memory Error", MB_OK), IDOK);
    MessageBoxRecord box = GetLastMessageBox();
    EXPECT_STREQ(box.caption, "Video Memory Error");
    EXPECT_STREQ(box.text, "No video memory detected.");
}

// Writes to stderr because EXPECT_DEATH matches its pattern against the stderr of the child
// process.
LONG Filter(const EXCEPTION_RECORD* record) {
    std::fprintf(stderr, "filter saw 0x%08X with %u argument(s)\n", record->ExceptionCode,
                 record->NumberParameters);
    return 0;
}

TEST(Win32Exception, ARaisedExceptionReachesTheFilterAndEndsTheProcess) {
    // The threadsafe style runs the test binary afresh for the child instead of continuing from a
    // bare fork, which matters once a process has threads. The block below runs in that child, so
    // the filter is not installed in the parent.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            SetUnhandledExceptionFilter(&Filter);
            uintptr_t argument = 42;
            RaiseException(0xE000BEEF, EXCEPTION_NONCONTINUABLE, 1, &argument);
        },
        "filter saw 0xE000BEEF with 1 argument");
}

} // namespace
