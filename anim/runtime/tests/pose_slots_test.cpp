/*
 * Exercises the pose slots of a blend context on a hierarchy built in memory: growing the row of
 * slots, filling, copying, flipping and blending them, then releasing them. Each test builds its
 * own fixture, which wires work buffer, segment context and blend context together and selects the
 * batch, then allocates slots before touching any. Data goes in from plain joint and float arrays
 * with a pair of valid masks, and results are read from the slots' raw bytes, from the masks held
 * in the context, or from arrays copied out.
 */
#include "anim/runtime/blend.h"
#include "anim/runtime/decompress.h"
#include "anim/runtime/pose_slots.h"
#include "tools/anim_builder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using namespace CorvelAnim;

// One batch of 8 joints and 6 floats.
struct Slots {
    // The setup calls hand the addresses of these members to one another, so a fixture has to stay
    // where it was built. The tests hold it through a unique_ptr, which also keeps the large
    // arrays off the stack.
    alignas(16) uint8_t memory[kWorkBufferBytes];
    alignas(8) uint8_t records[kWorkBufferRecordAreaBytes];
    WorkBuffer wb;
    // A default initialiser runs before the constructor body, so the hierarchy bytes exist by the
    // time AsHierarchy reads them. They must outlive the contexts that refer to them.
    std::vector<uint8_t> blob = tools::anim::BuildHierarchy(tools::anim::ChainHierarchy(1, 8, 6));
    SegmentContext sc;
    // Sized with the same 8 that is passed to CorvelAnim_InitBlendContext; the two numbers have to
    // change together.
    alignas(16) uint8_t contextMemory[CorvelAnim_BlendContextBytes(8)];
    BlendContext* bc;
    Slots() {
        CorvelAnim_WorkBufferInit(&wb, memory, records);
        CorvelAnim_InitSegmentContext(&sc, &wb, AsHierarchy(blob.data()), nullptr, 0);
        bc = CorvelAnim_InitBlendContext(&sc, 8, contextMemory);
        // The slot stride is worked out from the selected batch, so a batch has to be set before
        // slots are allocated.
        CorvelAnim_SetBlendContextBatch(bc, &sc, 0);
    }
};

// An empty list gives an empty mask, as the flip test uses for its floats.
ValidMask Mask(std::initializer_list<uint32_t> channels) {
    ValidMask m{};
    for (uint32_t c : channels) ValidMaskSet(&m, c);
    return m;
}

TEST(PoseSlots, SlotsStayContiguous) {
    auto s = std::make_unique<Slots>();
    const uint64_t stride = PoseSlotStride(*s->bc->batch);
    // 8 joints of 48 bytes and 64 bytes behind them, then 6 floats rounded up to 8 (32 bytes) and
    // another 64: 544 in all.
    EXPECT_EQ(stride, 8u * 48 + 64 + 32 + 64);
    ASSERT_EQ(CorvelAnim_AllocatePoseSlots(s->bc, 2), kStatusOk);
    // The argument is the total wanted, not an increment: going from 2 to 3 adds one slot, which
    // must start exactly one stride after slot 1.
    ASSERT_EQ(CorvelAnim_AllocatePoseSlots(s->bc, 3), kStatusOk);
    EXPECT_EQ(s->bc->buffers[4], s->bc->buffers[2] + stride);
    EXPECT_EQ(s->bc->buffers[5], s->bc->buffers[4] + 8 * 48 + 64);
    // Something in the way: the fourth slot cannot follow, the three stay.
    ASSERT_NE(CorvelAnim_WorkBufferAllocLow(&s->wb, 16, kKindScalar, 0, 1), nullptr);
    // A refused request must leave the accounting as it was, so the total is taken after the
    // blocking allocation and compared after the failure.
    const uint64_t before = CorvelAnim_WorkBufferTotalBytes(&s->wb);
    EXPECT_EQ(CorvelAnim_AllocatePoseSlots(s->bc, 4), kStatusOutOfWorkBuffer);
    EXPECT_EQ(s->bc->allocated, 3);
    EXPECT_EQ(CorvelAnim_WorkBufferTotalBytes(&s->wb), before);
    // Shrinking frees the top slots; copying moves the whole slot and its masks.
    const ValidMask masks[2] = {Mask({2}), Mask({5})};
    std::vector<JointParams> joints(8);
    joints[2].translation[0] = 7;
    float floats[8] = {0, 0, 0, 0, 0, 9, 0, 0};
    CorvelAnim_SetPoseSlot(s->bc, 0, reinterpret_cast<uint8_t*>(joints.data()),
                           reinterpret_cast<uint8_t*>(floats), masks);
    CorvelAnim_CopyPoseSlot(s->bc, 0, 2);
    // Slot n has its joints in buffers[2n] and its floats in buffers[2n + 1], with masks numbered
    // alike. Joint 2's translation is thus at 2 · 48 + 32 in buffers[4], and float 5 at 5 · 4 = 20
    // in buffers[5].
    EXPECT_EQ(LoadFloat(s->bc->buffers[4] + 2 * 48 + 32), 7.0f);
    EXPECT_EQ(LoadFloat(s->bc->buffers[5] + 20), 9.0f);
    EXPECT_EQ(s->bc->masks[5].words[0], masks[1].words[0]);
    // The mask is kept twice, in the context and in the slot's own bytes behind the floats; a copy
    // has to carry both.
    EXPECT_EQ(LoadLe64(s->bc->buffers[5] + FloatValidOffset(6)), masks[1].words[0]);
}

// Only the span between the first and last valid channel is copied (floats in groups of four);
// masks are cut to the batch's channels.
TEST(PoseSlots, SetAndCopyOutTheValidSpan) {
    auto s = std::make_unique<Slots>();
    ASSERT_EQ(CorvelAnim_AllocatePoseSlots(s->bc, 1), kStatusOk);
    // The fill pattern shows which bytes a later write reached. It works because the small whole
    // numbers stored below have a zero lowest byte, never 0xEE.
    std::memset(s->bc->buffers[0], 0xEE, PoseSlotStride(*s->bc->batch));
    std::vector<JointParams> joints(8);
    for (uint32_t j = 0; j < 8; ++j) joints[j].scale[0] = float(j);
    float floats[8] = {10, 11, 12, 13, 14, 15, 16, 17};
    const ValidMask masks[2] = {Mask({3, 7, 9}), Mask({5})};
    CorvelAnim_SetPoseSlot(s->bc, 0, reinterpret_cast<uint8_t*>(joints.data()),
                           reinterpret_cast<uint8_t*>(floats), masks);
    EXPECT_EQ(s->bc->masks[0].words[0], Mask({3, 7}).words[0]); // joint 9 is past the batch
    for (uint32_t j = 0; j < 8; ++j) {
        const bool copied = j >= 3 && j <= 7;
        // Joints 4 to 6 are not valid but lie between 3 and 7, so they are copied as well.
        EXPECT_EQ(s->bc->buffers[0][48 * j] == 0xEE, !copied) << j;
    }
    EXPECT_EQ(s->bc->buffers[1][0], 0xEE);               // floats 0-3 untouched
    EXPECT_EQ(LoadFloat(s->bc->buffers[1] + 16), 14.0f); // group 4-7 copied
    std::vector<JointParams> outJoints(8);
    float outFloats[8] = {};
    // Starting with a bit set proves that copying out a cleared slot overwrites the caller's masks
    // instead of leaving them alone.
    ValidMask outMasks[2] = {Mask({0}), Mask({0})};
    CorvelAnim_ClearPoseSlot(s->bc, 0);
    CorvelAnim_CopyPoseSlotOut(s->bc, 0, reinterpret_cast<uint8_t*>(outJoints.data()),
                               reinterpret_cast<uint8_t*>(outFloats), outMasks);
    EXPECT_EQ(outMasks[0].words[0] | outMasks[1].words[0], 0u);
    CorvelAnim_SetPoseSlot(s->bc, 0, reinterpret_cast<uint8_t*>(joints.data()),
                           reinterpret_cast<uint8_t*>(floats), masks);
    CorvelAnim_CopyPoseSlotOut(s->bc, 0, reinterpret_cast<uint8_t*>(outJoints.data()),
                               reinterpret_cast<uint8_t*>(outFloats), outMasks);
    EXPECT_EQ(outJoints[7].scale[0], 7.0f);
    // The source value is 2, but joint 2 lies before the span, so the output keeps its initial
    // zero.
    EXPECT_EQ(outJoints[2].scale[0], 0.0f);
    EXPECT_EQ(outFloats[5], 15.0f);
    EXPECT_EQ(outMasks[0].words[0], Mask({3, 7}).words[0]);
}

// A mirrored pair through tables the builders made: values swap, a one-sided valid bit moves.
TEST(PoseSlots, FlipThroughBuiltTables) {
    auto s = std::make_unique<Slots>();
    ASSERT_EQ(CorvelAnim_AllocatePoseSlots(s->bc, 1), kStatusOk);
    std::vector<JointParams> joints(8);
    joints[4].translation[0] = 4;
    joints[5].translation[0] = 5;
    float floats[8] = {};
    const ValidMask masks[2] = {Mask({4}), Mask({})};
    CorvelAnim_SetPoseSlot(s->bc, 0, reinterpret_cast<uint8_t*>(joints.data()),
                           reinterpret_cast<uint8_t*>(floats), masks);
    // Only joint 4 is valid, so setting the slot copied nothing for joint 5. Its value is written
    // straight into the slot to give the swap something on both sides.
    std::memcpy(s->bc->buffers[0] + 5 * 48, &joints[5], 48);
    const uint16_t pair[2] = {4, 5};
    const uint32_t keep = 0x33221100; // every component from its own place
    uint16_t counts[2];
    // The order is fixed: the counts size the layout, the layout gives the pointers, and the fill
    // writes the entries that the flip then reads.
    ASSERT_TRUE(
        CorvelAnim_FlipTableCounts(counts, 2, s->sc.hierarchy, 0, 1, nullptr, 0, pair, 1, nullptr, 0));
    alignas(16) uint8_t storage[64];
    uint8_t* index[2];
    uint8_t* code[2];
    ASSERT_TRUE(CorvelAnim_FlipTablePointers(index, code, sizeof(storage), counts, storage, s->bc->batch, 1));
    ASSERT_TRUE(CorvelAnim_FillFlipTables(storage, sizeof(storage), counts, s->sc.hierarchy, 0, 1, nullptr,
                                          nullptr, 0, pair, &keep, 1, nullptr, 0));
    CorvelAnim_FlipPoseSlot(s->bc, 0, counts, index, code);
    EXPECT_EQ(LoadFloat(s->bc->buffers[0] + 4 * 48 + 32), 5.0f);
    EXPECT_EQ(LoadFloat(s->bc->buffers[0] + 5 * 48 + 32), 4.0f);
    EXPECT_EQ(s->bc->masks[0].words[0], Mask({5}).words[0]);
}

// Additive into B keeps A's channels; factor tables count only when 16-byte aligned.
TEST(PoseSlots, BlendMasksAndFactorTables) {
    auto s = std::make_unique<Slots>();
    ASSERT_EQ(CorvelAnim_AllocatePoseSlots(s->bc, 2), kStatusOk);
    std::vector<JointParams> joints(8);
    for (JointParams& j : joints) {
        j = {{1, 1, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0}};
    }
    float floats[8] = {};
    const ValidMask a[2] = {Mask({0, 1}), Mask({0})}, b[2] = {Mask({1, 2}), Mask({0, 1})};
    std::vector<JointParams> jb = joints;
    jb[1].translation[0] = 4;
    CorvelAnim_SetPoseSlot(s->bc, 0, reinterpret_cast<uint8_t*>(joints.data()),
                           reinterpret_cast<uint8_t*>(floats), a);
    CorvelAnim_SetPoseSlot(s->bc, 1, reinterpret_cast<uint8_t*>(jb.data()),
                           reinterpret_cast<uint8_t*>(floats), b);
    // The target is slot 1, which is also the second input. Joint 1 becomes 0 + 0.5 · 4 = 2, and
    // the result takes the masks of slot 0, so joint 2 is no longer valid.
    CorvelAnim_BlendPoseSlots(s->bc, 0, 1, 1, kBlendAdditive, 0.5f, nullptr, nullptr);
    EXPECT_EQ(s->bc->masks[2].words[0], a[0].words[0]);
    EXPECT_EQ(s->bc->masks[3].words[0], a[1].words[0]);
    EXPECT_EQ(LoadLe64(s->bc->buffers[2] + JointValidOffset(8)), a[0].words[0]);
    EXPECT_FLOAT_EQ(LoadFloat(s->bc->buffers[2] + 48 + 32), 2.0f);

    // Joint 1 from 0 towards 4: factor 0.5, or 1 through an aligned table entry.
    alignas(16) uint8_t table[32];
    const BlendFactorEntry entries[2] = {{1, 1.0f}, {1, 1.0f}};
    for (bool aligned : {true, false}) {
        // Two 8-byte entries for the same joint fill one 16-byte block. Offset 8 breaks the
        // alignment while still fitting the 32 bytes.
        std::memcpy(table + (aligned ? 0 : 8), entries, sizeof(entries));
        const uint8_t* tables[2] = {table + (aligned ? 0 : 8), nullptr};
        const uint32_t counts[2] = {2, 0};
        // Both slots are set again on each pass because the blends write over their inputs: the
        // additive one over slot 1, this one over slot 0.
        CorvelAnim_SetPoseSlot(s->bc, 0, reinterpret_cast<uint8_t*>(joints.data()),
                               reinterpret_cast<uint8_t*>(floats), a);
        CorvelAnim_SetPoseSlot(s->bc, 1, reinterpret_cast<uint8_t*>(jb.data()),
                               reinterpret_cast<uint8_t*>(floats), b);
        CorvelAnim_BlendPoseSlots(s->bc, 0, 1, 0, kBlendNlerp, 0.5f, counts, tables);
        EXPECT_FLOAT_EQ(LoadFloat(s->bc->buffers[0] + 48 + 32), aligned ? 4.0f : 2.0f) << aligned;
        // Unlike the additive blend, this one joins the masks: {0, 1} with {1, 2} gives {0, 1, 2},
        // whether or not the table counted.
        EXPECT_EQ(s->bc->masks[0].words[0], Mask({0, 1, 2}).words[0]);
    }
    CorvelAnim_ReleasePoseSlots(s->bc);
    EXPECT_EQ(CorvelAnim_WorkBufferTotalBytes(&s->wb), 0u);
}

} // namespace
