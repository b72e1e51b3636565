/*
 * Checks memory from the page level up: split ranges whose low half grows from the base and whose
 * high half grows down from the end, the choice of video memory from the adapters, the heaps that
 * start-up builds, and the texture page pool. The halves commit pages on demand and, once no page
 * is left, share one movable boundary. Page counts, adapter settings and the started heaps are
 * process-wide, so tests compare with an earlier count, put settings back or run in a child
 * process.
 */
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/memory/split_range.h"
#include "core/memory/tests/memory_test_support.h"
#include "core/memory/texture_page_pool.h"
#include "shim/d3d11/adapter_settings.h"
#include "shim/win32/exception.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// 2 MiB, as the counts below show: 8 MiB makes four pages and 3 MiB rounds up to two.
constexpr uint64_t kPage = kMemPageSize;

class SplitTest : public testing::Test {
protected:
    void SetUp() override { Mem_InitTagTables(); }
    static uint64_t Base(SplitRange* r) { return SplitRange_Base(r); }
};

TEST_F(SplitTest, PagesAreCommittedFromBothEndsAsTheHalvesNeedThem) {
    const int32_t pagesBefore = Mem_GetPagesTaken();
    SplitRange* range = Mem_PreAllocVirtualAddrRange(8 << 20, "Eight");
    ASSERT_NE(range, nullptr);
    // All four pages are charged when the range is made, although only page 0 is committed by
    // then.
    EXPECT_EQ(Mem_GetPagesTaken(), pagesBefore + 4);
    EXPECT_EQ(range->totalPages, 4);
    EXPECT_EQ(Base(range), reinterpret_cast<uint64_t>(range)); // the record lives at the bottom
    EXPECT_EQ(range->lowPages, 1);                             // its own block took page 0
    EXPECT_STREQ(range->lowHalf->name, "Eight_cpu");
    EXPECT_STREQ(range->highHalf->name, "Eight_gpu");

    void* low = Mem_HeapAlloc(range, 1024, 16);
    ASSERT_NE(low, nullptr);
    EXPECT_LT(reinterpret_cast<uint64_t>(low), Base(range) + kPage);
    EXPECT_EQ(range->lowPages, 1);
    std::memset(low, 0xAB, 1024); // committed memory

    void* high = SplitRange_AllocHigh(range, 1024, 16);
    ASSERT_NE(high, nullptr);
    EXPECT_EQ(range->highPages, 1);
    // The table holds a page's address once it is committed and 0 before: the high half starts
    // with the last page, index 3, and page 1 is still untouched.
    EXPECT_EQ(SplitRange_Pages(range)[3], Base(range) + 3 * kPage);
    EXPECT_EQ(SplitRange_Pages(range)[1], 0u);
    EXPECT_GE(reinterpret_cast<uint64_t>(high), Base(range) + 3 * kPage);
    std::memset(high, 0xCD, 1024);
    EXPECT_EQ(Mem_FindHeap(high), range);
    EXPECT_EQ(Mem_GetAllocSize(high), 1024u);

    // The low half takes the next page, then the last uncommitted one goes to the low half even
    // when the high half asks: the high half then moves the boundary in 16 KB steps.
    void* big = Mem_HeapAlloc(range, kPage + 4096, 16);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(range->lowPages, 2);
    // The high half has at most 2047 KiB left in page 3 and is asked for 2304, so it lacks at
    // least 257 KiB. That takes 17 or more steps of 16 KiB, which come out of page 2 after the low
    // half has it.
    void* squeezed = SplitRange_AllocHigh(range, kPage + (256 << 10), 16);
    ASSERT_NE(squeezed, nullptr);
    EXPECT_EQ(range->lowPages, 3); // page 2 went to the low half
    EXPECT_EQ(range->highPages, 1);
    EXPECT_EQ(range->highMark % 0x4000, 0u);
    EXPECT_LT(range->highMark, Base(range) + 3 * kPage);
    EXPECT_EQ(range->lowMark, range->highMark);
    std::memset(squeezed, 1, kPage + (256 << 10));

    Mem_Free(low);
    Mem_Free(high);
    Mem_Free(big);
    Mem_Free(squeezed);
    // Kind 2 counts the high half. The low half, kind 1, would not reach zero here, because the
    // range's own record stays allocated in it.
    EXPECT_EQ(Mem_GetHeapUsed(range, 2), 0u);
    Mem_DestroyHeap(range);
    EXPECT_EQ(Mem_GetPagesTaken(), pagesBefore);
    EXPECT_EQ(Mem_FindHeap(low), nullptr);
}

TEST_F(SplitTest, ContainsReachesTheLastWholePage) {
    SplitRange* range = Mem_PreAllocVirtualAddrRange(3 << 20, "Odd");
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->totalPages, 2);
    const uint8_t* base = reinterpret_cast<const uint8_t*>(Base(range));
    // Pages are whole: 3 MiB + 100 lies below the 4 MiB at which page 1 ends.
    EXPECT_TRUE(SplitRange_Contains(range, base + (3 << 20) + 100)); // beyond the size
    EXPECT_FALSE(SplitRange_Contains(range, base + 2 * kPage));
    EXPECT_FALSE(SplitRange_Contains(range, base - 1));
    Mem_DestroyHeap(range);
}

TEST_F(SplitTest, AResetRangeKeepsItsRecordAndPages) {
    SplitRange* range = Mem_PreAllocVirtualAddrRange(4 << 20, "Reset");
    ASSERT_NE(range, nullptr);
    void* a = Mem_HeapAlloc(range, 100000, 16);
    void* b = SplitRange_AllocHigh(range, 5000, 16);
    ASSERT_TRUE(a && b);
    Mem_ResetHeap(range);
    EXPECT_EQ(Mem_GetAllocSize(a), 0u);
    // The record is followed by 8 bytes per page, here two pages for 4 MiB. The reset has to keep
    // this block, since the range would otherwise hand out its own bookkeeping.
    EXPECT_EQ(Mem_GetAllocSize(range), sizeof(SplitRange) + 8 * 2); // the record's own block
    EXPECT_EQ(Mem_HeapAlloc(range, 100000, 16), a);
    Mem_DestroyHeap(range);
}

// Once the halves meet, the high half's lowest block starts exactly at the boundary: it belongs
// to the high half, and the byte below it to the low half.
TEST_F(SplitTest, ABlockStartingAtTheBoundaryIsFreedIntoTheHighHalf) {
    SplitRange* range = Mem_PreAllocVirtualAddrRange(4 << 20, "Meet");
    ASSERT_NE(range, nullptr);
    const uint64_t lowUsed = Mem_GetHeapUsed(range, 1);
    // The last free page goes to the low half; the high half then takes the boundary down by
    // exactly what it needs.
    constexpr uint32_t kSize = 64 << 10;
    // Page 0 holds the record and page 1 goes to the low half, so the boundary moves down from 4
    // MiB to 4 MiB - 64 KiB. The size has to be a multiple of 16 KiB: 70 KiB would move the
    // boundary by 80, and the block would not start on it.
    void* atBoundary = SplitRange_AllocHigh(range, kSize, 16);
    ASSERT_NE(atBoundary, nullptr);
    ASSERT_EQ(range->lowMark, range->highMark);
    ASSERT_EQ(reinterpret_cast<uint64_t>(atBoundary), range->lowMark);
    EXPECT_EQ(SplitRange_HalfOf(range, atBoundary), range->highHalf);
    EXPECT_EQ(SplitRange_HalfOf(range, static_cast<uint8_t*>(atBoundary) - 1), range->lowHalf);
    EXPECT_EQ(Mem_GetHeapUsed(range, 2), kSize);

    // A block of the low half, which the free must leave alone.
    void* below = Mem_HeapAlloc(range, kSize, 16);
    ASSERT_NE(below, nullptr);
    EXPECT_EQ(SplitRange_HalfOf(range, below), range->lowHalf);

    Mem_Free(atBoundary);
    EXPECT_EQ(Mem_GetHeapUsed(range, 2), 0u) << "freed in the high half";
    EXPECT_EQ(Mem_GetHeapUsed(range, 1), lowUsed + kSize) << "the low half is untouched";
    Mem_Free(below);
    EXPECT_EQ(Mem_GetHeapUsed(range, 1), lowUsed);
    // The freed block is taken again where it was.
    EXPECT_EQ(SplitRange_AllocHigh(range, kSize, 16), atBoundary);
    Mem_DestroyHeap(range);
}

TEST_F(SplitTest, AZeroSizedRangeIsRefused) {
    EXPECT_EQ(Mem_PreAllocVirtualAddrRange(0, "Nothing"), nullptr);
}

TEST(VideoMemory, MegabytesFromTheAdapterFollowTheRoundingRules) {
    struct Case {
        uint64_t megabytes;
        uint32_t expected;
    };
    // The cases from 1499 up lose 511 (8191 - 511 = 7680, 1499 - 511 = 988); those from 1498 down
    // come back unchanged.
    for (Case c : {Case{8191, 7680}, Case{1499, 988}, Case{1498, 1498}, Case{0, 0}, Case{512, 512}}) {
        EXPECT_EQ(Mem_VideoMemoryMB(c.megabytes << 20), c.expected) << c.megabytes;
    }
}

TEST(VideoMemory, TheAdapterRulesPickTheScannedMemory) {
    constexpr uint64_t MB = 1 << 20;
    struct Case {
        const char* what;
        std::vector<d3d11::AdapterConfig> adapters;
        uint8_t force;
        int32_t setting;
        uint64_t expected;
    };
    const d3d11::AdapterConfig intel{"integrated", 0x8086, 128 * MB, 4096 * MB};
    const d3d11::AdapterConfig nvidia{"green", 0x10DE, 8192 * MB, 16384 * MB};
    const d3d11::AdapterConfig amd{"red", 0x1002, 6144 * MB, 16384 * MB};
    const d3d11::AdapterConfig other{"other", 0x1414, 3072 * MB, 8192 * MB};
    // The last three values of a case are the force flag, the adapter setting and the expected
    // bytes. In the second case the scan stops at 8192 MB and the third adapter does not count; in
    // the fourth the later 6144 MB does not replace 3072.
    const Case cases[] = {
        {"small dedicated memory falls back to shared memory", {intel}, 0, 3, 4096 * MB},
        {"a class-0 adapter ends the scan", {intel, nvidia, amd}, 0, 3, 8192 * MB},
        {"with S = 0 a class-1 adapter decides", {intel, amd}, 0, 0, 6144 * MB},
        {"forced with S = 1 the general rule keeps the first", {other, amd}, 1, 1, 3072 * MB},
        {"no adapter keeps the 2 MB start", {}, 0, 3, 2 * MB},
    };
    DxAdapterSettings saved = *Dx_GetAdapterSettings();
    for (const Case& c : cases) {
        d3d11::SetAdapters(c.adapters.data(), static_cast<int>(c.adapters.size()));
        Dx_GetAdapterSettings()->forceNvidia = c.force;
        Dx_GetAdapterSettings()->adapterSetting = c.setting;
        EXPECT_EQ(Mem_ScanAdapters(), c.expected) << c.what;
    }
    // The last case left the force flag at 0 and the setting at 3. Index 1 now names the second
    // adapter of the second case, whose 8192 MB must be recorded; the result is read from the
    // settings, not from the return value.
    Dx_GetAdapterSettings()->explicitAdapter = 1;
    Dx_GetAdapterSettings()->adapterIndex = 1;
    d3d11::SetAdapters(&cases[1].adapters[0], 3);
    Mem_ScanAdapters();
    EXPECT_EQ(Dx_GetAdapterSettings()->chosenDedicatedVideoMemory, 8192 * MB);
    *Dx_GetAdapterSettings() = saved;
    d3d11::ResetAdapters();
    // Each scan must release the adapter objects it asked for, or the count stays above zero.
    EXPECT_EQ(dxgi::GetLiveObjectCount(), 0u);
}

TEST(MemStartup, BuildsTheTopLevelHeaps) {
    memtest::StartSmallMemory();
    HeapZone* root = Mem_GetRootHeap();
    ASSERT_NE(root, nullptr);
    EXPECT_STREQ(root->name, "Root");
    EXPECT_EQ(root->ownerHigh - root->ownerLow, 96u << 20);
    EXPECT_STREQ(Mem_GetSurfacesHeap()->name, "Surfaces");
    ASSERT_NE(Mem_GetStreamingHeap(), nullptr);
    ASSERT_NE(Mem_GetTextureHeap(), nullptr);
    EXPECT_STREQ(Mem_GetTextureHeap()->name, "Texture");
    ASSERT_NE(Mem_GetTextureHeap()->lock, nullptr);
    EXPECT_STREQ(Mem_GetTextureHeap()->lock->label, "TextureStreamingHeap");
    EXPECT_EQ(Mem_FindHeap(Mem_GetTextureHeap()->lock), Mem_GetTextureHeap());
    EXPECT_EQ(Mem_GetHeapStackDepth() >= 1 && Mem_GetCurrentHeap() == root, true);

    MemPool* chunks = Mem_GetDynamicPoolChunks();
    ASSERT_NE(chunks, nullptr);
    EXPECT_EQ(chunks->blockSize, 65536u);
    EXPECT_EQ(chunks->alignment, 1024);
    EXPECT_EQ(Mem_FindHeap(chunks), root);

    TexturePagePool* pages = Mem_GetTexturePagePool();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->capacity, (16u << 20) / kTexturePageBytes);
    // Start-up leaves the pool full: count is the number of pages that can still be popped.
    EXPECT_EQ(pages->count, pages->capacity);
    EXPECT_EQ(TexturePage_Offset(pages->entries[5]), 5u * kTexturePageBytes);
    EXPECT_EQ(Mem_TexturePageKindSizes()[2], kTexturePageBytes);
    EXPECT_EQ(Mem_GetRemainingPages(), kMemPageBudget - Mem_GetPagesTaken());
    EXPECT_NE(Mem_GetGlobalListNodePool(), nullptr);
}

// Runs start-up with an adapter that reports no memory; exits 0 when start-up answered as it must.
void StartWithoutVideoMemory() {
    const d3d11::AdapterConfig software{"software", 0x1414, 0, 0};
    d3d11::SetAdapters(&software, 1);
    MemConfig* config = Mem_GetConfig();
    *config = MemConfig{64, 4, 8, 4096, 8};
    Mem_Startup();
    win32::MessageBoxRecord box = win32::GetLastMessageBox();
    bool ok = std::strcmp(box.text, "No video memory detected.") == 0 &&
              std::strcmp(box.caption, "Video Memory Error") == 0 && config->texture == kMinTextureMB &&
              Mem_GetTextureHeap() != nullptr && Mem_GetTextureHeap()->totalPages == 1;
    // The parent sees only this exit code, so the checks are folded into one flag; _Exit ends the
    // child without running static destructors.
    std::_Exit(ok ? 0 : 1);
}

TEST(MemStartup, NoVideoMemoryShowsTheBoxAndKeepsOnePage) {
    // Start-up runs once per process: this case runs in a fresh child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The threadsafe style starts the test binary anew for the child, so memory that earlier tests
    // started in this process does not exist there.
    EXPECT_EXIT(StartWithoutVideoMemory(), testing::ExitedWithCode(0), "");
}

TEST(MemStartup, ARefusedReservationIsFatal) {
    // The injected failures stay in the children and do not disturb the parent. The pattern is
    // searched for in what the child writes to stderr.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            Mem_InitTagTables();
            win32::InjectVirtualAllocFailure(win32::MEM_RESERVE, 1);
            Mem_PreAllocVirtualAddrRange(4 << 20, "Refused");
        },
        "0xE000BEEF: Mem_PreAllocVirtualAddrRange");
    EXPECT_DEATH(
        {
            win32::InjectVirtualAllocFailure(win32::MEM_COMMIT, 1);
            Mem_AllocPhysicalMem(4 << 20);
        },
        "0xE000BEEF: Mem_AllocPhysicalMem");
}

TEST(TexturePages, PushesStayWithinTheEntries) {
    uint32_t entries[4];
    TexturePagePool pool;
    TexturePagePool_Init(&pool, entries, 4);
    // Four pages of two units each have offsets up to 6, and the pop takes the last entry.
    EXPECT_EQ(TexturePagePool_Pop(&pool), TexturePage_Make(6, 2));
    EXPECT_TRUE(TexturePagePool_Push(&pool, TexturePage_Make(6, 2)));
    EXPECT_FALSE(TexturePagePool_Push(&pool, TexturePage_Make(0, 2))); // full
    uint32_t first = TexturePagePool_Pop(&pool);
    // The pop above makes room, so this refusal comes from the offset alone: 8 is the end of four
    // pages of two units.
    EXPECT_FALSE(TexturePagePool_PushChecked(&pool, TexturePage_Make(8, 2))); // offset at the end
    EXPECT_TRUE(TexturePagePool_PushChecked(&pool, first));
    EXPECT_TRUE(TexturePagePool_Exceeds(&pool, 1, 1, 1));
    EXPECT_FALSE(TexturePagePool_Exceeds(&pool, 2, 1, 1));
    // All four entries are back by now, so four pops empty the pool and a fifth returns the
    // all-ones value.
    for (int i = 0; i < 4; ++i) TexturePagePool_Pop(&pool);
    EXPECT_EQ(TexturePagePool_Pop(&pool), 0xFFFFFFFFu);
}

} // namespace
