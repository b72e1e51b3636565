#include "anim/runtime/pose_tables.h"

#include <gtest/gtest.h>

namespace {

using namespace CorvelAnim;

// Batch 0: joints 0-9 and floats 0-3; batch 1: joints 10-19 only.
constexpr HierarchyBatch kBatches[2] = {{10, 4, 2, 0, 0, 0}, {10, 0, 1, 2, 10, 4}};

TEST(PoseTables, SizesAndFlipCounts) {
    EXPECT_EQ(CorvelAnim_BlendContextBytes(1), 16u + 64u);
    EXPECT_EQ(CorvelAnim_BlendContextBytes(4), 64u + 80u);
    EXPECT_EQ(CorvelAnim_CountBatchKinds(kBatches, 2), 3u);
    uint16_t counts[3];
    const uint16_t singles[4] = {1, 2, 3, 12};
    const uint16_t pairs[4] = {4, 5, 11, 13};
    const uint16_t floatPairs[2] = {0, 3};
    ASSERT_TRUE(CorvelAnim_FlipTableCounts(counts, 3, kBatches, 2, singles, 4, pairs, 2, floatPairs, 1));
    EXPECT_EQ(counts[0], 4 << 8 | 1); // three singles round up to four
    EXPECT_EQ(counts[1], 1);          // floats
    EXPECT_EQ(counts[2], 2 << 8 | 1);
    const uint16_t straddling[2] = {9, 10};
    EXPECT_FALSE(
        CorvelAnim_FlipTableCounts(counts, 3, kBatches, 2, singles, 4, straddling, 1, floatPairs, 1));
    EXPECT_FALSE(CorvelAnim_FlipTableCounts(counts, 2, kBatches, 2, singles, 4, pairs, 2, floatPairs, 1));
}

TEST(PoseTables, FlipTablesLaidOutKindAfterKind) {
    const uint16_t singles[4] = {1, 2, 3, 12};
    const uint32_t singleSpecs[4] = {0x11, 0x22, 0x33, 0x44};
    const uint16_t pairs[4] = {4, 5, 11, 13};
    const uint32_t pairSpecs[2] = {0x55, 0x66};
    const uint16_t floatPairs[2] = {0, 3};
    uint16_t counts[3];
    ASSERT_TRUE(CorvelAnim_FlipTableCounts(counts, 3, kBatches, 2, singles, 4, pairs, 2, floatPairs, 1));
    EXPECT_EQ(CorvelAnim_FlipTableBytes(counts, kBatches, 2), 48u + 16u + 32u);
    alignas(16) uint8_t storage[96] = {};
    uint8_t* index[3];
    uint8_t* spec[3];
    EXPECT_FALSE(CorvelAnim_FlipTablePointers(index, spec, 80, counts, storage, kBatches, 2));
    ASSERT_TRUE(CorvelAnim_FlipTablePointers(index, spec, 96, counts, storage, kBatches, 2));
    EXPECT_EQ(index[0], storage);
    EXPECT_EQ(spec[0], storage + 16);
    EXPECT_EQ(index[1], storage + 48);
    EXPECT_EQ(spec[1], nullptr);
    EXPECT_EQ(index[2], storage + 64);
    EXPECT_EQ(spec[2], storage + 80);
    ASSERT_TRUE(CorvelAnim_FillFlipTables(storage, 96, counts, kBatches, 2, singles, singleSpecs, 4, pairs,
                                          pairSpecs, 2, floatPairs, 1));
    // Batch 0: three singles, the last repeated, then the pair; batch 1: one single repeated.
    const uint8_t indexes0[6] = {1, 2, 3, 3, 4, 5}, indexes2[4] = {2, 2, 1, 3};
    EXPECT_EQ(std::memcmp(index[0], indexes0, 6), 0);
    EXPECT_EQ(std::memcmp(index[2], indexes2, 4), 0);
    uint32_t specs0[5], specs2[3];
    std::memcpy(specs0, spec[0], sizeof(specs0));
    std::memcpy(specs2, spec[2], sizeof(specs2));
    EXPECT_EQ(specs0[3], 0x33u);
    EXPECT_EQ(specs0[4], 0x55u);
    EXPECT_EQ(specs2[1], 0x44u);
    EXPECT_EQ(specs2[2], 0x66u);
    EXPECT_EQ(index[1][0], 0);
    EXPECT_EQ(index[1][1], 3);
    // Counts that disagree with the lists are refused.
    uint16_t wrong[3] = {counts[0], counts[1], 1};
    EXPECT_FALSE(CorvelAnim_FillFlipTables(storage, 96, wrong, kBatches, 2, singles, singleSpecs, 4, pairs,
                                           pairSpecs, 2, floatPairs, 1));
}

TEST(PoseTables, ChannelFactorsRepeatTheLastEntryInAlignedBlocks) {
    const BlendFactorEntry joints[3] = {{2, 0.5f}, {11, 1.0f}, {7, 0.25f}};
    const BlendFactorEntry floats[1] = {{3, 2.0f}};
    uint32_t counts[3];
    ASSERT_TRUE(CorvelAnim_ChannelFactorCounts(counts, 3, kBatches, 2, joints, 3, floats, 1));
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(counts[2], 1u);
    EXPECT_EQ(CorvelAnim_ChannelFactorBytes(counts, 3), 48u);
    alignas(16) uint8_t storage[48] = {};
    uint8_t* pointers[3];
    EXPECT_FALSE(
        CorvelAnim_FillChannelFactors(storage, 32, counts, pointers, kBatches, 2, joints, 3, floats, 1, 2));
    ASSERT_TRUE(
        CorvelAnim_FillChannelFactors(storage, 48, counts, pointers, kBatches, 2, joints, 3, floats, 1, 2));
    BlendFactorEntry e[6];
    std::memcpy(e, storage, sizeof(e));
    EXPECT_EQ(e[0].index, 2u);
    EXPECT_EQ(e[0].factor, 1.0f);
    EXPECT_EQ(e[1].index, 7u);
    EXPECT_EQ(e[2].index, 3u); // floats: local index 3, ×2
    EXPECT_EQ(e[2].factor, 4.0f);
    EXPECT_EQ(e[3].index, 3u); // repeated to the block's end
    EXPECT_EQ(e[4].index, 1u); // batch 1: joint 11 → local 1
    EXPECT_EQ(e[5].index, 1u);
    EXPECT_EQ(pointers[1], storage + 16);
    EXPECT_EQ(pointers[2], storage + 32);
}

} // namespace
