#include "core/system/page_protect.h"

#include "shim/win32/page_protection.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

namespace {

TEST(PageProtect, ProtectionFromAccessTable) {
    const uint32_t expected[] = {
        win32::PAGE_NOACCESS,          win32::PAGE_READONLY,          win32::PAGE_READWRITE,
        win32::PAGE_READWRITE,         win32::PAGE_EXECUTE,           win32::PAGE_EXECUTE_READ,
        win32::PAGE_EXECUTE_READWRITE, win32::PAGE_EXECUTE_READWRITE, win32::PAGE_NOACCESS,
    };
    for (uint32_t access = 0; access < 9; ++access) {
        EXPECT_EQ(Page_ProtectionFromAccess(access), expected[access]) << access;
    }
}

TEST(PageProtect, AccessFromProtectionTable) {
    struct Case {
        uint32_t protection, access;
    };
    const Case cases[] = {
        {win32::PAGE_NOACCESS, 0},
        {win32::PAGE_READONLY, 1},
        {win32::PAGE_READWRITE, 3},
        {win32::PAGE_WRITECOPY, 3},
        {win32::PAGE_EXECUTE, 4},
        {win32::PAGE_EXECUTE_READ, 5},
        {win32::PAGE_EXECUTE_READWRITE, 7},
        {win32::PAGE_EXECUTE_WRITECOPY, 7},
        {win32::PAGE_READWRITE | win32::PAGE_GUARD, 3},
        {win32::PAGE_EXECUTE_READ | win32::PAGE_NOCACHE, 5},
        {0, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Page_AccessFromProtection(c.protection), c.access) << c.protection;
}

TEST(PageProtect, QueryAndProtect) {
    const size_t page = win32::PageSize();
    auto* block = static_cast<char*>(
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(block, MAP_FAILED);
    PageRegionInfo info = Page_Query(block + 5);
    EXPECT_EQ(info.base, block);
    EXPECT_GE(info.size, 2 * page);
    EXPECT_EQ(info.access, 3u);
    EXPECT_EQ(info.reserved, 0u);

    Page_Protect(block + page - 1, 2, kPageAccessRead); // touches both pages
    EXPECT_EQ(Page_Query(block).access, 1u);
    EXPECT_EQ(Page_Query(block + page).access, 1u);
    Page_Protect(block, page, kPageAccessWrite); // write brings read
    EXPECT_EQ(Page_Query(block).access, 3u);
    block[0] = 1;
    Page_Protect(block, 0, 0); // refused: nothing changes
    EXPECT_EQ(Page_Query(block).access, 3u);
    munmap(block, 2 * page);
}

} // namespace
