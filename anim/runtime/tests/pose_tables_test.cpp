/*
 * Checks the tables that flips and per-channel blend factors are read from, over a hierarchy of
 * two segments. Callers list channels by hierarchy-wide number; the builders sort them by batch,
 * joints before floats, and store them as batch-local indices. Each table is made in steps: count
 * the entries, size or lay out the storage from those counts, then fill it, so the counts array is
 * shared by all steps. Expected values are worked out by hand, including the refusals for short
 * storage, short count arrays and pairs across segments.
 */
#include "anim/runtime/pose_tables.h"
#include "tools/anim_builder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace CorvelAnim;

// Two segments of one batch each: joints 0-9 with floats 0-3, then joints 10-19 with floats
// 4-5. The second batch's record counts from 0, the lists from the hierarchy's start.
struct TwoSegments {
    // The two pointers below lead into this vector's bytes, so they are valid only while it is
    // neither resized nor destroyed.
    std::vector<uint8_t> blob;
    const Hierarchy* h;
    const HierarchyBatch* batches;
    TwoSegments() {
        tools::anim::HierarchyDesc d = tools::anim::ChainHierarchy(1, 10, 4);
        // Only the segment is taken from the second description, which makes one hierarchy with
        // two segments, not two hierarchies.
        d.segments.push_back(tools::anim::ChainHierarchy(1, 10, 2).segments[0]);
        blob = tools::anim::BuildHierarchy(d);
        h = AsHierarchy(blob.data());
        batches = CorvelAnim_HierarchyBatch(h, 0);
    }
};

TEST(PoseTables, SizesAndFlipCounts) {
    const TwoSegments t;
    EXPECT_EQ(CorvelAnim_BlendContextBytes(1), 16u + 64u);
    EXPECT_EQ(CorvelAnim_BlendContextBytes(4), 64u + 80u);
    ASSERT_EQ(CorvelAnim_HierarchyBatchTotal(t.h), 2u);
    EXPECT_EQ(t.batches[1].firstJoint, 0u);
    // Two batches with two kinds each, joints and floats; this is the length the count and pointer
    // arrays need.
    EXPECT_EQ(CorvelAnim_CountBatchKinds(t.batches, 2), 4u);
    uint16_t counts[4];
    const uint16_t singles[4] = {1, 2, 3, 12};
    const uint16_t pairs[4] = {4, 5, 11, 13};
    const uint16_t floatPairs[4] = {0, 3, 5, 4};
    ASSERT_TRUE(CorvelAnim_FlipTableCounts(counts, 4, t.h, 0, 2, singles, 4, pairs, 2, floatPairs, 2));
    // Joint counts pack the singles into the high byte and the pairs into the low byte. The
    // singles are rounded up to an even number, so the lone joint 12 of the second batch counts as
    // 2.
    EXPECT_EQ(counts[0], 4 << 8 | 1); // three singles round up to four
    EXPECT_EQ(counts[1], 1);          // floats
    EXPECT_EQ(counts[2], 2 << 8 | 1);
    EXPECT_EQ(counts[3], 1);
    // The second segment alone.
    ASSERT_TRUE(CorvelAnim_FlipTableCounts(counts, 2, t.h, 1, 1, singles, 4, pairs, 2, floatPairs, 2));
    EXPECT_EQ(counts[0], 2 << 8 | 1);
    EXPECT_EQ(counts[1], 1);
    // Each pair has one end in either segment: joints split at 10 and floats at 4. No single batch
    // could swap them.
    const uint16_t straddling[2] = {9, 10}, floatStraddling[2] = {3, 4};
    EXPECT_FALSE(CorvelAnim_FlipTableCounts(counts, 4, t.h, 0, 2, singles, 4, straddling, 1, floatPairs, 2));
    EXPECT_FALSE(CorvelAnim_FlipTableCounts(counts, 4, t.h, 0, 2, singles, 4, pairs, 2, floatStraddling, 1));
    // Too few counts for two batches, then a range that runs one segment past the end.
    EXPECT_FALSE(CorvelAnim_FlipTableCounts(counts, 3, t.h, 0, 2, singles, 4, pairs, 2, floatPairs, 2));
    EXPECT_FALSE(CorvelAnim_FlipTableCounts(counts, 4, t.h, 1, 2, singles, 4, pairs, 2, floatPairs, 2));
}

TEST(PoseTables, FlipTablesLaidOutKindAfterKind) {
    const TwoSegments t;
    const uint16_t singles[4] = {1, 2, 3, 12};
    const uint32_t singleCodes[4] = {0x11, 0x22, 0x33, 0x44};
    const uint16_t pairs[4] = {4, 5, 11, 13};
    const uint32_t pairCodes[2] = {0x55, 0x66};
    const uint16_t floatPairs[4] = {0, 3, 5, 4};
    uint16_t counts[4];
    ASSERT_TRUE(CorvelAnim_FlipTableCounts(counts, 4, t.h, 0, 2, singles, 4, pairs, 2, floatPairs, 2));
    // Every array is rounded up to 16 bytes. Batch 0 has 4 + 2 index bytes (16) and 5 codes of 4
    // bytes (32), its floats 2 index bytes (16). Batch 1 has 4 index bytes and 3 codes (16 + 16),
    // then its floats (16): 112 in all.
    EXPECT_EQ(CorvelAnim_FlipTableBytes(counts, t.batches, 2), 48u + 16u + 32u + 16u);
    alignas(16) uint8_t storage[112] = {};
    uint8_t* index[4];
    uint8_t* code[4];
    EXPECT_FALSE(CorvelAnim_FlipTablePointers(index, code, 96, counts, storage, t.batches, 2));
    ASSERT_TRUE(CorvelAnim_FlipTablePointers(index, code, 112, counts, storage, t.batches, 2));
    EXPECT_EQ(index[0], storage);
    EXPECT_EQ(code[0], storage + 16);
    EXPECT_EQ(index[1], storage + 48);
    // Float pairs are swapped without a component code, so they get an index array alone.
    EXPECT_EQ(code[1], nullptr);
    EXPECT_EQ(index[2], storage + 64);
    EXPECT_EQ(code[2], storage + 80);
    EXPECT_EQ(index[3], storage + 96);
    EXPECT_EQ(code[3], nullptr);
    ASSERT_TRUE(CorvelAnim_FillFlipTables(storage, 112, counts, t.h, 0, 2, singles, singleCodes, 4, pairs,
                                          pairCodes, 2, floatPairs, 2));
    // Batch 0: three singles, the last repeated, then the pair; batch 1: one single repeated.
    const uint8_t indexes0[6] = {1, 2, 3, 3, 4, 5}, indexes2[4] = {2, 2, 1, 3};
    EXPECT_EQ(std::memcmp(index[0], indexes0, 6), 0);
    EXPECT_EQ(std::memcmp(index[2], indexes2, 4), 0);
    uint32_t codes0[5], codes2[3];
    std::memcpy(codes0, code[0], sizeof(codes0));
    std::memcpy(codes2, code[2], sizeof(codes2));
    // There is one code per single, padding included, and one per pair: slot 3 repeats the code of
    // joint 3, and slot 4 belongs to the pair 4, 5.
    EXPECT_EQ(codes0[3], 0x33u);
    EXPECT_EQ(codes0[4], 0x55u);
    EXPECT_EQ(codes2[1], 0x44u);
    EXPECT_EQ(codes2[2], 0x66u);
    EXPECT_EQ(index[1][0], 0);
    EXPECT_EQ(index[1][1], 3);
    EXPECT_EQ(index[3][0], 1); // floats 5 and 4 of the second segment
    EXPECT_EQ(index[3][1], 0);
    // Counts that disagree with the lists are refused.
    uint16_t wrong[4] = {counts[0], counts[1], 1, counts[3]};
    EXPECT_FALSE(CorvelAnim_FillFlipTables(storage, 112, wrong, t.h, 0, 2, singles, singleCodes, 4, pairs,
                                           pairCodes, 2, floatPairs, 2));
}

TEST(PoseTables, ChannelFactorsRepeatTheLastEntryInAlignedBlocks) {
    const TwoSegments t;
    // The list need not be grouped by batch: joint 7 comes after joint 11 but still lands behind
    // joint 2 in batch 0.
    const BlendFactorEntry joints[3] = {{2, 0.5f}, {11, 1.0f}, {7, 0.25f}};
    const BlendFactorEntry floats[2] = {{3, 2.0f}, {5, 1.5f}};
    uint32_t counts[4];
    ASSERT_TRUE(CorvelAnim_ChannelFactorCounts(counts, 4, t.h, 0, 2, joints, 3, floats, 2));
    EXPECT_EQ(counts[0], 2u);
    EXPECT_EQ(counts[1], 1u);
    EXPECT_EQ(counts[2], 1u);
    EXPECT_EQ(counts[3], 1u);
    EXPECT_FALSE(CorvelAnim_ChannelFactorCounts(counts, 3, t.h, 0, 2, joints, 3, floats, 2));
    // Entries take 8 bytes and each kind is rounded up to 16, so counts of 2, 1, 1 and 1 need four
    // blocks, or 64 bytes.
    EXPECT_EQ(CorvelAnim_ChannelFactorBytes(counts, 4), 64u);
    alignas(16) uint8_t storage[64] = {};
    uint8_t* pointers[4];
    EXPECT_FALSE(
        CorvelAnim_FillChannelFactors(storage, 48, counts, pointers, t.h, 0, 2, joints, 3, floats, 2, 2));
    // The last argument scales every factor: 0.5 becomes 1, 2 becomes 4 and 1.5 becomes 3.
    ASSERT_TRUE(
        CorvelAnim_FillChannelFactors(storage, 64, counts, pointers, t.h, 0, 2, joints, 3, floats, 2, 2));
    BlendFactorEntry e[8];
    std::memcpy(e, storage, sizeof(e));
    EXPECT_EQ(e[0].index, 2u);
    EXPECT_EQ(e[0].factor, 1.0f);
    EXPECT_EQ(e[1].index, 7u);
    EXPECT_EQ(e[2].index, 3u); // floats: local index 3, ×2
    EXPECT_EQ(e[2].factor, 4.0f);
    EXPECT_EQ(e[3].index, 3u); // repeated to the block's end
    EXPECT_EQ(e[4].index, 1u); // batch 1: joint 11 → local 1
    EXPECT_EQ(e[5].index, 1u);
    EXPECT_EQ(e[6].index, 1u); // float 5 → local 1 of the second segment
    EXPECT_EQ(e[6].factor, 3.0f);
    EXPECT_EQ(pointers[1], storage + 16);
    EXPECT_EQ(pointers[2], storage + 32);
    EXPECT_EQ(pointers[3], storage + 48);
    // The unscaled form carries the second field's bits.
    ASSERT_TRUE(CorvelAnim_FillChannelWords(storage, 64, counts, pointers, t.h, 0, 2, joints, 3, floats, 2));
    std::memcpy(e, storage, sizeof(e));
    EXPECT_EQ(e[4].index, 1u);
    EXPECT_EQ(e[4].factor, 1.0f);
    EXPECT_EQ(e[6].factor, 1.5f);
}

} // namespace
