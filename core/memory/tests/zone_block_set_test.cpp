#include "core/memory/heap_zone.h"
#include "core/memory/mem_align.h"
#include "core/memory/tests/memory_test_support.h"
#include "core/memory/zone_block_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace {

// A standard zone over reserved address space: the tests read the block set directly.
class BlockSetTest : public testing::Test {
protected:
    static constexpr uint32_t kSize = 4 * 1024 * 1024;

    void SetUp() override {
        Mem_InitTagTables();
        ASSERT_TRUE(space_.ok());
        zone_ = Mem_CreateHeap(space_.At(0), kSize, "blocks", nullptr);
        ASSERT_NE(zone_, nullptr);
        blocks_ = &HeapZone_Record(zone_)->blocks;
        low_ = blocks_->low;
    }
    void TearDown() override { Mem_DestroyHeap(zone_); }

    uint64_t FreeTotal(uint32_t* count = nullptr) const {
        return blocks_->FreeBytesIn(blocks_->low, blocks_->high, count);
    }

    memtest::Reservation space_{8 * 1024 * 1024};
    HeapZone* zone_ = nullptr;
    ZoneBlockSet* blocks_ = nullptr;
    uint64_t low_ = 0;
};

TEST_F(BlockSetTest, SmallRequestsShareTheFirstBlocksSlack) {
    uint64_t a = blocks_->AllocLow(24, 16);
    uint64_t b = blocks_->AllocLow(24, 16);
    EXPECT_EQ(a, low_);
    EXPECT_EQ(b, low_ + 32); // the next 16-byte boundary at or above low + 24
    MemTag* tagA = blocks_->FindTag(a);
    ASSERT_NE(tagA, nullptr);
    EXPECT_EQ(MemTag_Slack(tagA), 8u);
    EXPECT_EQ(blocks_->BlockSize(tagA), 24u);
}

TEST_F(BlockSetTest, RestsBelowTheMinimumSplitBecomeSlack) {
    // A zone of guard + block + rest: the 64-byte guard keeps the free block off the zone's start.
    // Low placement leaves the rest behind the block (split at 64), high placement in front of
    // it (split at 256).
    struct Case {
        bool high;
        uint32_t rest;
        bool slack;
    };
    int index = 0;
    for (Case c :
         {Case{false, 63, true}, Case{false, 64, false}, Case{true, 255, true}, Case{true, 256, false}}) {
        uint8_t* base = space_.At(kSize + 0x10000 * uint64_t(++index));
        HeapZone* zone = Mem_CreateHeap(base, 64 + 1024 + c.rest, "rest", nullptr);
        ASSERT_NE(zone, nullptr);
        ZoneBlockSet& set = HeapZone_Record(zone)->blocks;
        uint64_t guard = set.AllocLow(64, 1);
        ASSERT_EQ(guard, set.low);
        uint64_t p = c.high ? set.AllocHigh(1024, 1) : set.AllocLow(1024, 1);
        EXPECT_EQ(p, c.high ? set.high - 1024 : set.low + 64);
        uint32_t freeBlocks = 0;
        set.FreeBytesIn(set.low, set.high, &freeBlocks);
        EXPECT_EQ(freeBlocks, c.slack ? 0u : 1u) << (c.high ? "high" : "low") << " rest " << c.rest;
        MemTag* holder = set.FindTag(c.high ? guard : p);
        EXPECT_EQ(MemTag_Slack(holder), c.slack ? c.rest : 0u)
            << (c.high ? "high" : "low") << " rest " << c.rest;
        EXPECT_TRUE(set.Free(set.FindTag(p)));
        EXPECT_TRUE(set.Free(set.FindTag(guard)));
        EXPECT_EQ(set.FreeBytesIn(set.low, set.high, &freeBlocks), 64u + 1024 + c.rest);
        EXPECT_EQ(freeBlocks, 1u);
        Mem_DestroyHeap(zone);
    }
}

TEST_F(BlockSetTest, BothEndsPlaceAtTheLowestAndHighestFit) {
    uint64_t high = blocks_->AllocHigh(100, 16);
    EXPECT_EQ(high, Mem_AlignDown(low_ + kSize - 100, 16)); // largest 16-aligned a with a + 100 <= end
    uint64_t low = blocks_->AllocLow(100, 16);
    EXPECT_EQ(low, low_);
    // Free holes at both ends of the used area: a low request takes the lowest hole that fits,
    // a high request the highest.
    std::vector<uint64_t> row;
    for (int i = 0; i < 8; ++i) row.push_back(blocks_->AllocLow(4096, 16));
    EXPECT_TRUE(blocks_->Free(blocks_->FindTag(row[1])));
    EXPECT_TRUE(blocks_->Free(blocks_->FindTag(row[5])));
    EXPECT_EQ(blocks_->AllocLow(2048, 16), row[1]);
    uint64_t highest = blocks_->AllocHigh(kSize / 2, 16);
    EXPECT_GT(highest, row[7]);
}

TEST_F(BlockSetTest, FreeingInAnyOrderLeavesOneFreeBlock) {
    std::mt19937 random(7);
    for (int round = 0; round < 3; ++round) {
        std::vector<uint64_t> blocks;
        for (int i = 0; i < 300; ++i) {
            uint32_t size = 1 + random() % 3000;
            uint32_t alignment = 1u << (random() % 8);
            uint64_t p =
                (random() & 1) ? blocks_->AllocHigh(size, alignment) : blocks_->AllocLow(size, alignment);
            ASSERT_NE(p, 0u);
            EXPECT_EQ(p % alignment, 0u);
            blocks.push_back(p);
        }
        ASSERT_TRUE(blocks_->CheckConsistency());
        std::shuffle(blocks.begin(), blocks.end(), random);
        for (size_t i = 0; i < blocks.size(); ++i) {
            MemTag* tag = blocks_->FindTag(blocks[i]);
            ASSERT_NE(tag, nullptr);
            ASSERT_TRUE(blocks_->Free(tag));
            if (i % 50 == 0) ASSERT_TRUE(blocks_->CheckConsistency()) << "after " << i << " frees";
        }
        ASSERT_TRUE(blocks_->CheckConsistency());
        uint32_t count = 0;
        EXPECT_EQ(FreeTotal(&count), kSize);
        EXPECT_EQ(count, 1u);
    }
}

// Carving that keeps the free block's tag must leave the bins and the free-block index as a
// fresh carve would: every allocation lands where a scan of the bins puts it.
TEST_F(BlockSetTest, EveryAllocationLandsWhereTheBinScanPutsIt) {
    std::mt19937 random(11);
    std::vector<uint64_t> live;
    for (int step = 0; step < 3000; ++step) {
        if (!live.empty() && random() % 3 == 0) {
            const size_t pick = random() % live.size();
            ASSERT_TRUE(blocks_->Free(blocks_->FindTag(live[pick])));
            live.erase(live.begin() + static_cast<long>(pick));
            if (step % 100 == 0) ASSERT_TRUE(blocks_->CheckConsistency()) << "step " << step;
            continue;
        }
        const bool high = random() % 4 == 0;
        const uint64_t size = random() % 8 == 0 ? 1024 + random() % 20000 : 8 + random() % 300;
        const uint32_t alignment = 1u << (random() % 7);
        const MemTag* best = nullptr;
        for (MemTag* sentinel : blocks_->bins) {
            for (MemTag* e = MemTag_Next(sentinel); e != sentinel; e = MemTag_Next(e)) {
                const auto* block = reinterpret_cast<const MemTag*>(e->address);
                if (blocks_->AlignedFree(block, alignment) < size) continue;
                if (best == nullptr ||
                    (high ? block->address > best->address : block->address < best->address))
                    best = block;
            }
        }
        ASSERT_NE(best, nullptr);
        const uint64_t expected = high ? Mem_AlignDown(MemTag_Next(best)->address - size, alignment)
                                       : Mem_AlignUp(best->address, alignment);
        const uint64_t p = high ? blocks_->AllocHigh(size, alignment) : blocks_->AllocLow(size, alignment);
        ASSERT_EQ(p, expected) << "step " << step << (high ? ": high " : ": low ") << size << " by "
                               << alignment;
        live.push_back(p);
    }
    ASSERT_TRUE(blocks_->CheckConsistency());
    for (uint64_t p : live) ASSERT_TRUE(blocks_->Free(blocks_->FindTag(p)));
    uint32_t count = 0;
    EXPECT_EQ(FreeTotal(&count), kSize);
    EXPECT_EQ(count, 1u);
}

TEST_F(BlockSetTest, LookupsFindOnlyTheStartOfAnAllocatedBlock) {
    std::vector<uint64_t> blocks;
    for (int i = 0; i < 64; ++i) blocks.push_back(blocks_->AllocLow(200, 8)); // more than the recent ring
    EXPECT_NE(blocks_->FindTag(blocks[0]), nullptr);                          // through the directory
    EXPECT_EQ(blocks_->FindTag(blocks[0] + 8), nullptr);                      // inside a block
    EXPECT_TRUE(blocks_->Free(blocks_->FindTag(blocks[3])));
    EXPECT_EQ(blocks_->FindTag(blocks[3]), nullptr); // a second free finds nothing
}

TEST_F(BlockSetTest, AZoneOfSizeZeroHasOneEmptyFreeBlock) {
    HeapZone* empty = Mem_CreateHeap(space_.At(kSize + 0x100000), 0, "empty", nullptr);
    ASSERT_NE(empty, nullptr);
    ZoneBlockSet& set = HeapZone_Record(empty)->blocks;
    uint32_t count = 0;
    EXPECT_EQ(set.FreeBytesIn(set.low, set.high + 1, &count), 0u);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(set.AllocLow(1, 1), 0u);
    EXPECT_EQ(set.AllocHigh(1, 1), 0u);
    Mem_DestroyHeap(empty);
}

TEST_F(BlockSetTest, ExhaustedTagsFailTheAllocationCleanly) {
    std::vector<MemTag*> held(kMemTagCount); // made first: it may take tags itself
    const uint32_t before = MemTag_UnusedCount();
    ASSERT_TRUE(MemTag_TakeMany(held.data(), static_cast<int>(before)));
    EXPECT_EQ(MemTag_Take(), nullptr);
    // The zone lives on the few tags it keeps at hand, then its allocations fail.
    std::vector<uint64_t> made;
    for (int i = 0; i < 64; ++i) {
        uint64_t p = blocks_->AllocLow(64, 16);
        if (p == 0) break;
        made.push_back(p);
    }
    EXPECT_LT(made.size(), 64u);
    EXPECT_EQ(blocks_->AllocLow(64, 16), 0u);
    EXPECT_EQ(Mem_CreateHeap(space_.At(kSize + 0x100000), 0x4000, "no tags", nullptr), nullptr);
    MemTag_GiveMany(held.data(), static_cast<int>(before));
    EXPECT_EQ(MemTag_UnusedCount(), before);
    for (uint64_t p : made) EXPECT_TRUE(blocks_->Free(blocks_->FindTag(p)));
    EXPECT_EQ(FreeTotal(), kSize);
    EXPECT_NE(blocks_->AllocLow(64, 16), 0u);
}

TEST(ZoneDirectory, AFullOverflowTableRefusesTheAllocation) {
    Mem_InitTagTables();
    // Two zones 8 GiB apart share every directory chain; the second needs an overflow entry
    // for each megabyte in which it holds a block. The reservation is never touched.
    constexpr uint64_t kAlias = 8ull << 30;
    constexpr uint64_t kZoneBytes = 1100ull << 20;
    memtest::Reservation space(kAlias + kZoneBytes + (4 << 20));
    ASSERT_TRUE(space.ok());
    uint8_t* base = space.At(0, 1 << 20);
    HeapZone* a = Mem_CreateHeap(base, kZoneBytes, "alias a", nullptr);
    HeapZone* b = Mem_CreateHeap(base + kAlias, kZoneBytes, "alias b", nullptr);
    ASSERT_TRUE(a && b);
    const uint32_t inUse = MemDirectory_OverflowInUse();
    const int megabytes = 1050;
    for (int i = 0; i < megabytes; ++i) ASSERT_NE(Mem_HeapAlloc(a, 1 << 20, 16), nullptr);
    int placed = 0;
    void* refused = nullptr;
    for (int i = 0; i < megabytes; ++i) {
        void* p = Mem_HeapAlloc(b, 1 << 20, 16);
        if (p == nullptr) {
            refused = base;
            break;
        }
        ++placed;
    }
    EXPECT_NE(refused, nullptr);
    EXPECT_EQ(placed, int(1023 - inUse));
    // The refused block was given back: the zone's free space adds up.
    EXPECT_EQ(Mem_GetHeapFree(b, 0, nullptr), kZoneBytes - uint64_t(placed) * (1 << 20));
    Mem_DestroyHeap(b);
    Mem_DestroyHeap(a);
    EXPECT_EQ(MemDirectory_OverflowInUse(), inUse);
}

} // namespace
