// Committed ranges of a reservation and the processor count.
#include "shim/win32/system_info.h"
#include "shim/win32/virtual_memory.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using namespace win32;

TEST(Win32VirtualMemory, CommittedRangesAreExactlyWhatWasCommitted) {
    const size_t page = GetPageSize();
    auto* base = static_cast<uint8_t*>(VirtualAlloc(nullptr, 16 * page, MEM_RESERVE, PAGE_READWRITE));
    ASSERT_NE(base, nullptr);
    ASSERT_NE(VirtualAlloc(base + 2 * page, 2 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    ASSERT_NE(VirtualAlloc(base + 6 * page, page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    // Pages 2, 3 and 6 were committed; taking page 3 back leaves two separate single pages, 2 and
    // 6.
    ASSERT_TRUE(VirtualFree(base + 3 * page, page, MEM_DECOMMIT));
    MemoryRange ranges[4] = {};
    ASSERT_EQ(GetCommittedRanges(base, 16 * page, ranges, 4), 2u);
    EXPECT_EQ(ranges[0].base, base + 2 * page);
    EXPECT_EQ(ranges[0].size, page);
    EXPECT_EQ(ranges[1].base, base + 6 * page);
    EXPECT_EQ(ranges[1].size, page);
    // Pages committed next to each other read as one range; a short array still counts all.
    ASSERT_NE(VirtualAlloc(base + 3 * page, 3 * page, MEM_COMMIT, PAGE_READWRITE), nullptr);
    // A capacity of 0 writes nothing and still returns the count. The new pages 3 to 5 close the
    // gap, so pages 2 to 6 form one range of 5.
    ASSERT_EQ(GetCommittedRanges(base, 16 * page, ranges, 0), 1u);
    ASSERT_EQ(GetCommittedRanges(base, 16 * page, ranges, 4), 1u);
    EXPECT_EQ(ranges[0].size, 5 * page);
    // MEM_RELEASE takes size 0 and the base of the reservation, and frees all 16 pages at once.
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
}

TEST(Win32SystemInfo, TheProcessorCountCanBeSetForTests) {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    OverrideProcessorCount(16);
    GetSystemInfo(&info);
    EXPECT_EQ(info.dwNumberOfProcessors, 16u);
    // The mask has one bit per processor, so 16 processors fill the low 16 bits.
    EXPECT_EQ(info.dwActiveProcessorMask, 0xFFFFu);
    // The override outlasts the test unless it is cleared, and later tests would still see 16.
    OverrideProcessorCount(0);
}

} // namespace
