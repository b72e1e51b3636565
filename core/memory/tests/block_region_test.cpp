#include "core/memory/block_region.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "core/memory/mem_pool.h"
#include "core/memory/tests/memory_test_support.h"

#include <gtest/gtest.h>

namespace {

class RegionTest : public testing::Test {
protected:
    void SetUp() override {
        Mem_InitTagTables();
        zone_ = Mem_CreateHeap(space_.At(0), 1 << 20, "effects", nullptr);
        ASSERT_NE(zone_, nullptr);
        ASSERT_TRUE(BlockRegion_Create(&region_, zone_, 1024, 4, 0.75f, "Effect Heap"));
    }
    void TearDown() override {
        BlockRegion_Destroy(&region_);
        Mem_DestroyHeap(zone_);
    }
    uint64_t Header(int block) const { return region_.headers[block]; }

    memtest::Reservation space_{1 << 20, true};
    HeapZone* zone_ = nullptr;
    BlockRegion region_{};
};

TEST_F(RegionTest, AScopePlacesEveryAllocationOfTheThreadInItsBlock) {
    void* block = BlockRegion_TakeBlock(&region_);
    ASSERT_EQ(block, region_.base);
    BlockRegionScope scope;
    BlockRegionScope_Begin(&scope, &region_, block);
    void* a = Mem_HeapAlloc(zone_, 100, 16);
    void* b = Mem_Alloc(50, 8); // no heap needed while a scope is active
    MemPool* pool = nullptr;
    {
        // A zone with flag 0x10 is never redirected.
        zone_->flags |= kZF_NoRegionRedirect;
        pool = Mem_CreatePool(zone_, 32, 1, 0, 8, 0, 0);
        zone_->flags &= ~kZF_NoRegionRedirect;
    }
    void* c = Mem_PoolAlloc(pool); // redirected: the pool's zone lacks flag 0x10
    BlockRegionScope_End(&scope);
    for (void* p : {a, b, c}) {
        EXPECT_GE(static_cast<uint8_t*>(p), region_.base);
        EXPECT_LT(static_cast<uint8_t*>(p), region_.base + 1024);
    }
    EXPECT_EQ(Header(0) >> 48, 0x8003u); // taken, three live allocations
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % 16, 0u);
    EXPECT_EQ(BlockRegionAllocator::Alloc(&scope, 0, 8), nullptr);
    EXPECT_EQ(BlockRegionAllocator::Alloc(&scope, 2000, 8), nullptr); // larger than a block

    // Frees find the region first; the block returns with its last allocation.
    Mem_Free(a);
    Mem_PoolFree(pool, c);
    EXPECT_EQ(region_.blocksInUse, 1u);
    Mem_Free(b);
    EXPECT_EQ(region_.blocksInUse, 0u);
    EXPECT_EQ(region_.freeHead, 0);
    Mem_DestroyPool(pool);
}

TEST_F(RegionTest, FreeingTheLastAllocationWhileTheScopeIsOpenStartsANewBlock) {
    BlockRegionScope scope;
    BlockRegionScope_Begin(&scope, &region_, nullptr);
    void* a = Mem_Alloc(64, 8);
    EXPECT_EQ(scope.currentBlock, region_.base);
    Mem_Free(a);
    EXPECT_EQ(scope.currentBlock, nullptr);
    void* b = Mem_Alloc(64, 8);
    EXPECT_EQ(b, region_.base); // the freed block is taken again from the free list
    Mem_Free(b);
    BlockRegionScope_End(&scope);
    EXPECT_EQ(region_.blocksInUse, 0u);
}

TEST_F(RegionTest, AnUntouchedBlockGoesBackWhenItsScopeEnds) {
    BlockRegionScope scope;
    BlockRegionScope_Begin(&scope, &region_, BlockRegion_TakeBlock(&region_));
    EXPECT_EQ(region_.blocksInUse, 1u);
    BlockRegionScope_End(&scope);
    EXPECT_EQ(region_.blocksInUse, 0u);
    EXPECT_EQ(BlockRegion_ActiveScope(), nullptr);
}

TEST_F(RegionTest, ThresholdsAndTheRegistrationLimit) {
    EXPECT_TRUE(BlockRegion_IsBelowThreshold(&region_));
    void* blocks[4];
    for (void*& b : blocks) b = BlockRegion_TakeBlock(&region_);
    EXPECT_FALSE(BlockRegion_IsBelowThreshold(&region_));
    EXPECT_EQ(BlockRegion_TakeBlock(&region_), nullptr);
    EXPECT_FALSE(Mem_BlockRegionFree(region_.base + 4 * 1024)); // past the blocks
    EXPECT_FALSE(Mem_BlockRegionFree(&region_));

    // Registering more than 8 regions leaves the extra ones out of the table.
    BlockRegion more[8];
    int count = 0;
    for (BlockRegion& r : more) ASSERT_TRUE(BlockRegion_Create(&r, zone_, 64, 2, 1.0f, "more"));
    Mem_BlockRegions(&count);
    EXPECT_EQ(count, kMaxBlockRegions);
    BlockRegionScope scope;
    BlockRegionScope_Begin(&scope, &more[7], BlockRegion_TakeBlock(&more[7]));
    void* p = Mem_Alloc(16, 8);
    BlockRegionScope_End(&scope);
    EXPECT_FALSE(Mem_BlockRegionFree(p)); // the ninth region is not registered
    for (BlockRegion& r : more) BlockRegion_Destroy(&r);
}

} // namespace
