/*
 * Tests the memory helpers from the bottom up: a red-black tree that keeps equal keys, a pool of
 * fixed-size nodes, a list of free page ranges, and two virtual memory pools. The tree is compared
 * with a std::multimap, and the range list with hand-worked ranges. The pool tests follow blocks
 * through allocation, mapping and freeing, and read the counters of the win32 shim to see which
 * reservations were really made. Both pools fall back to the heap when they cannot serve a
 * request, and the tests tell the two kinds of block apart with Contains or Find.
 */
#include "render/dx11/dx_check.h"
#include "render/dx11/dx_memory_pools.h"
#include "render/dx11/dx_rb_tree.h"
#include "render/dx11/tests/dx_test_support.h"
#include "shim/win32/virtual_memory.h"
#include "testsupport/log_capture.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

namespace {

// The node must stay the first member: PoolTreeContents casts a node pointer straight back to its
// record.
struct PoolRecord {
    DxRbNode node;
    int id;
};

// Walks the tree in key order. The header doubles as the end marker, so an empty tree yields an
// empty vector. Records with equal keys come out in the order of their insertion.
std::vector<std::pair<uint64_t, int>> PoolTreeContents(DxRbNode* header) {
    std::vector<std::pair<uint64_t, int>> out;
    for (DxRbNode* n = DxRbTree::First(header); n != header; n = DxRbTree::Next(n))
        out.emplace_back(n->key, reinterpret_cast<PoolRecord*>(n)->id);
    return out;
}

} // namespace

TEST(DxRbTree, EqualKeysHangOnTheRingAndThePromotedRecordTakesTheNodesPlace) {
    DxRbNode header;
    DxRbTree::Init(&header);
    PoolRecord records[5] = {};
    const uint64_t keys[5] = {7, 3, 7, 9, 7};
    for (int i = 0; i < 5; ++i) {
        records[i].node.key = keys[i];
        records[i].id = i;
        DxRbTree::InsertMulti(&header, &records[i].node);
    }
    EXPECT_EQ(DxRbTree::Check(&header), 5);
    // Record 2 has the same key as record 0, so it sits on that node's ring and not in the tree
    // itself. A parentWord of 1 is the mark the test expects on such a record.
    EXPECT_EQ(records[2].node.parentWord, 1u);
    EXPECT_EQ(records[4].node.left, nullptr);
    // Of the records 0, 2 and 4 with key 7, the one inserted first is the tree node, and Find
    // returns it.
    EXPECT_EQ(DxRbTree::Find(&header, 7), &records[0].node);
    const std::vector<std::pair<uint64_t, int>> order = {{3, 1}, {7, 0}, {7, 2}, {7, 4}, {9, 3}};
    EXPECT_EQ(PoolTreeContents(&header), order);
    // Erasing the tree node while its ring still has members must not lose them: record 2, the
    // next in line, takes over its place, and the key stays findable.
    DxRbTree::Erase(&header, &records[0].node);
    EXPECT_EQ(DxRbTree::Find(&header, 7), &records[2].node);
    EXPECT_EQ(DxRbTree::Check(&header), 4);
    // No record has key 8, so the bound is the next larger key, 9. For 10 nothing is left and the
    // header comes back as the end.
    EXPECT_EQ(DxRbTree::LowerBound(&header, 8), &records[3].node);
    EXPECT_EQ(DxRbTree::LowerBound(&header, 10), &header);
    DxRbTree::Clear(&header);
    EXPECT_TRUE(DxRbTree::Empty(&header));
    EXPECT_EQ(DxRbTree::First(&header), &header);
}

TEST(DxRbTree, RandomOperationsMatchAMultimap) {
    // The fixed seed makes each run perform the same operations, so a failing step number can be
    // reproduced.
    std::mt19937 random(1234);
    DxRbNode header;
    DxRbTree::Init(&header);
    std::vector<std::unique_ptr<PoolRecord>> live;
    std::multimap<uint64_t, int> reference;
    int nextId = 0;
    for (int step = 0; step < 6000; ++step) {
        // The empty check comes first because the erase branch takes a remainder by live.size().
        // With 55 inserts in 100 the tree grows slowly, to roughly 600 records after 6000 steps.
        const bool insert = live.empty() || random() % 100 < 55;
        if (insert) {
            auto record = std::make_unique<PoolRecord>();
            record->node.key = random() % 200; // plenty of equal keys
            record->id = nextId++;
            DxRbTree::InsertMulti(&header, &record->node);
            reference.emplace(record->node.key, record->id);
            live.push_back(std::move(record));
        } else {
            const size_t index = random() % live.size();
            PoolRecord* record = live[index].get();
            // Erasing by key would remove every record with that key from the multimap. The search
            // by id removes just the one the tree loses, and the break is needed because erase
            // invalidates the iterator.
            auto range = reference.equal_range(record->node.key);
            for (auto it = range.first; it != range.second; ++it)
                if (it->second == record->id) {
                    reference.erase(it);
                    break;
                }
            // The record has to leave the tree before live drops it, since dropping it destroys
            // the node that other nodes still link to.
            DxRbTree::Erase(&header, &record->node);
            live.erase(live.begin() + static_cast<ptrdiff_t>(index));
        }
        // The full comparison walks the whole tree, so it runs on each 97th step and on each of
        // the last 99.
        if (step % 97 == 0 || step > 5900) {
            ASSERT_EQ(DxRbTree::Check(&header), static_cast<int64_t>(reference.size())) << "step " << step;
            // A multimap keeps equal keys in insertion order, so comparing the ids as well proves
            // that promotions on the ring preserve that order too.
            ASSERT_EQ(PoolTreeContents(&header),
                      (std::vector<std::pair<uint64_t, int>>(reference.begin(), reference.end())))
                << "step " << step;
            // Keys end at 199 but probes reach 209, so the case with no key at or above the probe
            // also occurs.
            const uint64_t probe = random() % 210;
            const auto lower = reference.lower_bound(probe);
            DxRbNode* found = DxRbTree::LowerBound(&header, probe);
            if (lower == reference.end()) {
                EXPECT_EQ(found, &header);
            } else {
                ASSERT_NE(found, &header);
                EXPECT_EQ(reinterpret_cast<PoolRecord*>(found)->id, lower->second);
            }
        }
    }
}

TEST(DxNodePool, NodesComeBackLastInFirstOutAndRunOut) {
    // The pool works inside storage owned by the caller, here room for four nodes of 128 bytes, so
    // the vector has to outlive it.
    std::vector<uint8_t> storage(4 * 128);
    DxNodePool pool{};
    DxNodePool::Init(&pool, storage.data(), 128, 4);
    void* a = DxNodePool::Alloc(&pool);
    EXPECT_EQ(a, storage.data());
    for (int i = 0; i < 3; ++i) EXPECT_NE(DxNodePool::Alloc(&pool), nullptr);
    // With all four nodes handed out, the next request gets null and the used count stays at 4.
    EXPECT_EQ(DxNodePool::Alloc(&pool), nullptr);
    EXPECT_EQ(pool.used, 4u);
    DxNodePool::Free(&pool, a);
    EXPECT_EQ(pool.freeCount, 1u);
    EXPECT_EQ(DxNodePool::Alloc(&pool), a);
}

TEST(DxPageRangeList, FirstFitCoalescingAndDoubleReleases) {
    DxPageRangeList list;
    // Both bounds are inclusive: this makes one free range of 100 pages.
    list.Reset(0, 99);
    uint32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(list.Allocate(&a, 10));
    ASSERT_TRUE(list.Allocate(&b, 10));
    ASSERT_TRUE(list.Allocate(&c, 10));
    EXPECT_EQ(b, 10u);
    EXPECT_FALSE(list.Release(25, 10)); // 30..34 are free already: refused whole
    EXPECT_TRUE(list.Release(b, 10));
    EXPECT_FALSE(list.Release(b + 5, 1)); // already free: refused, nothing changes
    // Pages 10 to 19 are free again, and 30 to 99 were never taken. Pages 20 to 29 still belong to
    // c and keep the two ranges apart.
    EXPECT_EQ(list.Count(), 2u);
    uint32_t d = 0;
    ASSERT_TRUE(list.Allocate(&d, 4)); // first fit: the hole at 10
    EXPECT_EQ(d, 10u);
    EXPECT_TRUE(list.Release(d, 4));
    EXPECT_TRUE(list.Release(a, 10)); // joins the hole
    EXPECT_TRUE(list.Release(c, 10)); // joins both sides: one range again
    ASSERT_EQ(list.Count(), 1u);
    EXPECT_EQ(list.Ranges()[0].first, 0u);
    EXPECT_EQ(list.Ranges()[0].last, 99u);
    // All 100 pages are free in one range, so a request for 101 is the smallest that must fail.
    EXPECT_FALSE(list.Allocate(&d, 101));
}

// A release that touches a free range joins it; one that reaches into it by a single page is a
// double free and changes nothing. Free ranges: [10, 19] and [30, 39].
TEST(DxPageRangeList, AReleaseUpToAFreeRangeIsTakenAndOnePageIntoItIsRefused) {
    struct Case {
        const char* what;
        uint32_t first;
        uint32_t pages;
        bool taken;
        uint32_t rangesAfter;
    };
    const Case cases[] = {
        {"ends on the lower range's last page", 19, 1, false, 2},
        {"starts right after the lower range", 20, 1, true, 2},
        {"starts on the lower range's first page", 10, 1, false, 2},
        {"ends right before the upper range", 25, 5, true, 2},
        {"ends on the upper range's first page", 25, 6, false, 2},
        {"fills the gap exactly", 20, 10, true, 1},
        {"lies inside the gap", 22, 3, true, 3},
        {"the last page there is", UINT32_MAX, 1, true, 3},
        {"one page past the last", UINT32_MAX, 2, false, 2},
        {"no pages", 22, 0, false, 2},
    };
    // Copies the ranges out, so that the state before a release can be compared with the state
    // after it.
    const auto rangesOf = [](const DxPageRangeList& list) {
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
        for (uint32_t i = 0; i < list.Count(); ++i)
            ranges.emplace_back(list.Ranges()[i].first, list.Ranges()[i].last);
        return ranges;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DxPageRangeList list;
        // Reset leaves one free range, and the release of pages 30 to 39 adds the second, with
        // pages 20 to 29 as the gap between them.
        list.Reset(10, 19);
        ASSERT_TRUE(list.Release(30, 10));
        const std::vector<std::pair<uint32_t, uint32_t>> before = rangesOf(list);
        EXPECT_EQ(list.Release(c.first, c.pages), c.taken);
        EXPECT_EQ(list.Count(), c.rangesAfter);
        uint64_t freePages = 0;
        // Bounds are inclusive, hence the + 1, and the sum is done in 64 bits so that it cannot
        // wrap. When the gap is filled, the single range 10 to 39 gives 30 pages, the 20 from
        // before plus the 10 released.
        for (const auto& [first, last] : rangesOf(list)) freePages += uint64_t(last) - first + 1;
        EXPECT_EQ(freePages, 20u + (c.taken ? c.pages : 0u));
        if (!c.taken) EXPECT_EQ(rangesOf(list), before) << "a refused release changes nothing";
    }
}

TEST(DxVirtualMemoryPool, BlocksFromOneReservationAndTheHeapBeyondIt) {
    DxVirtualMemoryPool pool(64 * 4096, 8 * 4096);
    EXPECT_EQ(pool.Allocate(0), nullptr);
    // One byte still costs a whole page, which is why b starts 4096 bytes further on.
    auto* a = static_cast<uint8_t*>(pool.Allocate(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, pool.Base() + 4096); // page 0 is never handed out
    auto* b = static_cast<uint8_t*>(pool.Allocate(10 * 4096));
    EXPECT_EQ(b, a + 4096);
    // Block b covers pages 2 to 11, so the mark stands at page 12 of the reservation.
    EXPECT_EQ(pool.CommitMark(), b + 10 * 4096); // committed up to the block's end
    b[10 * 4096 - 1] = 1;
    void* big = pool.Allocate(100 * 4096); // does not fit: heap
    EXPECT_FALSE(pool.Contains(big));
    EXPECT_EQ(pool.HeapBlocks(), 1u);
    // Free takes the size again, so each call passes the same number of bytes as the matching
    // Allocate.
    pool.Free(big, 100 * 4096);
    pool.Free(a, 1);
    pool.Free(b, 10 * 4096);
    // Blocks a and b lie side by side at the start of the remaining free pages, so everything
    // joins into one range from page 1, and the next allocation gets a's address again.
    ASSERT_EQ(pool.FreeRanges().size(), 1u);
    EXPECT_EQ(pool.FreeRanges()[0].first, 1u);
    EXPECT_EQ(pool.Allocate(4096), a);
}

// Gives each test a new pool of eight slots. Its free list does not exist until a test calls
// InitFreeList.
class DxTextureVmPoolTest : public testing::Test {
protected:
    DxTextureVirtualMemoryPool pool_{8};
};

TEST_F(DxTextureVmPoolTest, BeforeTheFreeListEveryBlockComesFromTheHeap) {
    // The shim's counters are shared by the whole process, so the test compares them with an
    // earlier reading and not with zero.
    const uint64_t reserves = win32::GetVirtualMemoryStats().reserves;
    void* block = pool_.Allocate(1000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(pool_.Find(block), nullptr);
    EXPECT_EQ(pool_.GetStats().heapBlocks, 1u);
    // The 1000 bytes asked for are rounded up to 262144, and the write to the last byte below
    // relies on that.
    EXPECT_EQ(pool_.GetStats().heapBytes, 262144u);
    pool_.Map(block, 4096); // a heap block: nothing to commit
    static_cast<uint8_t*>(block)[262143] = 1;
    pool_.Free(block);
    EXPECT_EQ(pool_.GetStats().heapBlocks, 0u);
    EXPECT_EQ(win32::GetVirtualMemoryStats().reserves, reserves);
}

TEST_F(DxTextureVmPoolTest, ReservationsAreSizedInQuarterMebibytesAndReused) {
    pool_.InitFreeList();
    // Sizes round up to the next multiple of 262144: one byte more than that gives 524288, and a
    // request for 0 gets the minimum.
    const std::pair<uint64_t, uint64_t> sizes[] = {{1, 262144}, {262144, 262144}, {262145, 524288}, {0, 262144}};
    for (const auto& [asked, reserved] : sizes) {
        void* base = pool_.Allocate(asked);
        EXPECT_EQ(win32::GetVirtualMemoryStats().lastReserveSize, reserved) << asked;
        ASSERT_NE(pool_.Find(base), nullptr);
        EXPECT_EQ(pool_.Find(base)->size, reserved);
    }
    void* region = pool_.Allocate(1 << 20);
    // Map takes an address inside the region and commits only the pages named, so the region shows
    // a single committed range of 8192 bytes starting at 65536.
    pool_.Map(static_cast<uint8_t*>(region) + 65536, 8192);
    win32::MemoryRange ranges[4];
    ASSERT_EQ(win32::GetCommittedRanges(region, 1 << 20, ranges, 4), 1u);
    EXPECT_EQ(ranges[0].base, static_cast<uint8_t*>(region) + 65536);
    EXPECT_EQ(ranges[0].size, 8192u);
    pool_.Free(region);
    // Free gives back the committed pages but keeps the reservation with its slot, which makes the
    // reuse below possible.
    EXPECT_EQ(win32::GetCommittedRanges(region, 1 << 20, ranges, 4), 0u);

    // The slot freed last comes first: a smaller request reuses its reservation ...
    const uint64_t reserves = win32::GetVirtualMemoryStats().reserves;
    EXPECT_EQ(pool_.Allocate(512 * 1024), region);
    EXPECT_EQ(win32::GetVirtualMemoryStats().reserves, reserves);
    pool_.Free(region);
    // ... a larger one releases it and reserves anew.
    const uint64_t releases = win32::GetVirtualMemoryStats().releases;
    void* larger = pool_.Allocate(2 << 20);
    EXPECT_EQ(win32::GetVirtualMemoryStats().releases, releases + 1);
    EXPECT_EQ(win32::GetVirtualMemoryStats().reserves, reserves + 1);
    EXPECT_EQ(pool_.Find(larger)->size, 2u << 20);
    // The four regions from the loop were not freed, and the larger one is the fifth.
    EXPECT_EQ(pool_.GetStats().slotsInUse, 5u);
    pool_.ReleaseAll();
    EXPECT_EQ(pool_.GetStats().reservedBytes, 0u);
}

TEST_F(DxTextureVmPoolTest, ExhaustedSlotsAndRefusedReservationsFallBackToTheHeap) {
    pool_.InitFreeList();
    std::vector<void*> blocks;
    for (int i = 0; i < 8; ++i) blocks.push_back(pool_.Allocate(4096));
    // The eight slots are taken, so the ninth request is served by the heap, and Find does not
    // know the block.
    void* extra = pool_.Allocate(4096);
    EXPECT_EQ(pool_.Find(extra), nullptr);
    EXPECT_EQ(pool_.GetStats().heapBlocks, 1u);
    pool_.Free(extra);
    pool_.Free(blocks[0]);
    // Were the second free accepted, the slot would be on the stack twice and two later requests
    // could share one region. The count of 7 below shows that one slot came back.
    pool_.Free(blocks[0]); // twice: refused, the stack stays sound
    // A refused reservation keeps the slot free for the next request.
    win32::InjectVirtualAllocFailure(win32::MEM_RESERVE, 1);
    // The free slot still holds a reservation of 262144 bytes, too small for this request, so a
    // new one is needed and meets the injected failure.
    void* refused = pool_.Allocate(1 << 20);
    EXPECT_EQ(pool_.Find(refused), nullptr);
    pool_.Free(refused);
    EXPECT_EQ(pool_.GetStats().slotsInUse, 7u);
    void* again = pool_.Allocate(1 << 20);
    EXPECT_NE(pool_.Find(again), nullptr);
    EXPECT_EQ(pool_.GetStats().slotsInUse, 8u);
    pool_.ReleaseAll();
}

TEST_F(DxTextureVmPoolTest, AFailedCommitIsFatal) {
    // The handler throws, which lets the test catch a fatal error and go on. It is global, so it
    // is reset below before the next test runs.
    DxSetFatalHandler(&dxtest::ThrowFatal);
    pool_.InitFreeList();
    void* region = pool_.Allocate(4096);
    win32::InjectVirtualAllocFailure(win32::MEM_COMMIT, 1);
    try {
        pool_.Map(region, 4096);
        ADD_FAILURE() << "the commit failure was not fatal";
    } catch (const dxtest::FatalThrown& thrown) {
        // The name tells which operation reported the failure, so another fatal error would not
        // pass for this one.
        EXPECT_EQ(thrown.name, "DxTextureVirtualMemoryPool::map");
    }
    DxSetFatalHandler(nullptr);
    pool_.ReleaseAll();
}

TEST_F(DxTextureVmPoolTest, AfterReleaseAllARegionStillInUseIsRefusedAndTheNextFreeListHasEverySlot) {
    pool_.InitFreeList();
    std::vector<void*> regions;
    // None of these regions is freed before ReleaseAll, so the pointers left here refer to address
    // space that the pool has given up.
    for (int i = 0; i < 8; ++i) regions.push_back(pool_.Allocate(4096));
    void* early = pool_.Allocate(4096); // the slots are all taken: a heap block
    ASSERT_EQ(pool_.Find(early), nullptr);
    pool_.ReleaseAll();
    EXPECT_EQ(pool_.GetStats().slotsInUse, 0u);
    EXPECT_EQ(pool_.GetStats().reservedBytes, 0u);
    {
        testsupport::LogCapture log;
        pool_.Free(regions[0]); // its mapping is gone: nothing near it may be read
        // An address inside a released region must be refused just like its base.
        pool_.Free(static_cast<uint8_t*>(regions[1]) + 4096);
        EXPECT_TRUE(log.Contains("no block of the pool")) << log.All();
    }
    // The one heap block still counted is early. Had a stale region been mistaken for a heap
    // block, this count would have changed.
    EXPECT_EQ(pool_.GetStats().heapBlocks, 1u) << "nothing was taken for a heap block";
    pool_.Free(early); // heap blocks outlive the release
    EXPECT_EQ(pool_.GetStats().heapBlocks, 0u);
    EXPECT_EQ(pool_.GetStats().heapBytes, 0u);

    // Until the next device builds the free list, blocks come from the heap, as before the first.
    void* interim = pool_.Allocate(4096);
    EXPECT_EQ(pool_.Find(interim), nullptr);
    pool_.Free(interim);
    pool_.InitFreeList();
    // All eight slots must be back, even though the regions of the first round were never freed
    // one by one.
    for (int i = 0; i < 8; ++i) EXPECT_NE(pool_.Find(pool_.Allocate(4096)), nullptr) << "slot " << i;
    EXPECT_EQ(pool_.GetStats().slotsInUse, 8u);
    EXPECT_EQ(pool_.GetStats().heapBlocks, 0u);
    pool_.ReleaseAll();
}
