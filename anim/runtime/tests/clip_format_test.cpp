/*
 * Checks the clip and hierarchy queries against blobs made by the build tools, so a layout change
 * on one side alone shows up as a failure. The plain tests compare counts, offsets and masks with
 * values worked out by hand, among them indices past the end. ExpectKeysMatchCurves goes deeper:
 * it finds the key commands in a batch's command block, reads from their operands where the packed
 * keys lie, decodes the keys and compares them with the builder's analytic curves. It does this
 * without running the interpreter, so it tests the stored data apart from the sampling.
 */
#include "anim/runtime/clip_format.h"

#include "anim/runtime/tests/anim_test_blobs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

using namespace CorvelAnim;
using namespace anim_test;
namespace build = tools::anim;

TEST(ClipFormat, KeyFrameSetLayout) {
    // 33 frames: 8 bytes of bits, one 6-byte summary, the block offsets from byte 16.
    EXPECT_EQ(KeyFrameBitsBytes(33), 8u);
    // One summary covers 128 frames, so 129 frames need two. The table start is rounded up to a
    // multiple of four: for 33 frames 8 + 6 = 14 becomes 16.
    EXPECT_EQ(KeyFrameSummaryCount(33), 1u);
    EXPECT_EQ(KeyFrameOffsetTableStart(33), 16u);
    // Bits are stored in whole 32-bit words: 32 frames fill one word, and a 33rd adds a second.
    EXPECT_EQ(KeyFrameBitsBytes(32), 4u);
    EXPECT_EQ(KeyFrameSummaryCount(129), 2u);
    EXPECT_EQ(KeyFrameOffsetTableStart(129), 32u); // 20 + 12

    // Frame f is bit 7 - f % 8 of byte f / 8, highest bit first: 0x01 in byte 1 is frame 15, and
    // 0x40 in byte 3 is frame 24 + 1 = 25.
    const uint8_t bits[] = {0x80, 0x01, 0x00, 0x40};
    EXPECT_TRUE(KeyFrameBit(bits, 0));
    EXPECT_FALSE(KeyFrameBit(bits, 1));
    EXPECT_TRUE(KeyFrameBit(bits, 15));
    EXPECT_TRUE(KeyFrameBit(bits, 25));

    // Channel c sits at bit 63 - c % 64 of word c / 64, so 64 is the top bit of the second word
    // and 127 its lowest.
    ValidMask mask{};
    ValidMaskSet(&mask, 0);
    ValidMaskSet(&mask, 64);
    ValidMaskSet(&mask, 127);
    EXPECT_EQ(mask.words[0], uint64_t(1) << 63);
    EXPECT_EQ(mask.words[1], (uint64_t(1) << 63) | 1);
    EXPECT_TRUE(ValidMaskBit(&mask, 127));
    EXPECT_FALSE(ValidMaskBit(&mask, 1));
    EXPECT_FALSE(ValidMaskBit(&mask, 200));
}

TEST(ClipFormat, HierarchyQueries) {
    const build::HierarchyDesc desc = build::WalkerHierarchy(0x5A17);
    const std::vector<uint8_t> blob = build::BuildHierarchy(desc);
    const Hierarchy* h = AsHierarchy(blob.data());
    EXPECT_EQ(CorvelAnim_HierarchyId(h), 0x5A17u);
    EXPECT_EQ(CorvelAnim_HierarchyJointCount(h), 11u);
    EXPECT_EQ(CorvelAnim_HierarchyAnimatedJointCount(h), 10u);
    EXPECT_EQ(CorvelAnim_HierarchyFloatCount(h), 3u);
    EXPECT_EQ(CorvelAnim_HierarchySegmentCount(h), 2u);
    EXPECT_EQ(CorvelAnim_HierarchyBatchTotal(h), 2u);
    EXPECT_EQ(CorvelAnim_HierarchyBlockTotal(h), 2u);
    // Out-of-range indices get an answer: null from pointer queries, 0 from count queries. With
    // two segments, index 2 is the first one past the end.
    EXPECT_EQ(CorvelAnim_HierarchySegment(h, 2), nullptr);
    EXPECT_EQ(CorvelAnim_HierarchySegmentBatchCount(h, 7), 0u);
    EXPECT_EQ(CorvelAnim_HierarchyBatch(h, 2), nullptr);
    EXPECT_EQ(CorvelAnim_HierarchyBatch(h, 1)->kinds, 2);
    EXPECT_EQ(CorvelAnim_HierarchyDefaultJointParams(h)[3].translation[0], -0.1f);
    EXPECT_EQ(CorvelAnim_HierarchySkinningTable(h)[5], 1.0f);
    // The next check reads a word through this pointer, so a null has to stop the test here.
    ASSERT_NE(CorvelAnim_HierarchyBlock(h, 1), nullptr);
    EXPECT_EQ(CommandOpcode(CorvelAnim_HierarchyBlock(h, 1)[0]), kOpParenting);

    struct Case {
        uint32_t index, clipJoint, packed, ofJoint, ofAnimated, ofBatch, ofBlock;
    } cases[] = {
        {0, 0, 0, 0, 0, 0, 0},
        {8, 8, 8, 0, 0, kNone, kNone},
        {9, 9, 9, 1, 1, kNone, kNone},
        {10, kNone, kNone, 1, kNone, kNone, kNone}, // the prop's tip: in range, not animated
        {11, kNone, kNone, kNone, kNone, kNone, kNone},
    };
    // Joints 8 and 9 lie on either side of the segment border. Index 10 is within the 11 joints
    // but past the 10 animated ones, so only the lookup by plain joint finds a segment for it.
    for (const Case& c : cases) {
        EXPECT_EQ(CorvelAnim_ClipJointIndex(c.index, h), c.clipJoint) << c.index;
        EXPECT_EQ(CorvelAnim_AnimatedToPackedJoint(c.index, h), c.packed) << c.index;
        EXPECT_EQ(CorvelAnim_HierarchySegmentOfJoint(h, c.index), c.ofJoint) << c.index;
        EXPECT_EQ(CorvelAnim_HierarchySegmentOfAnimatedJoint(h, c.index), c.ofAnimated) << c.index;
    }
    EXPECT_EQ(CorvelAnim_HierarchySegmentOfBatch(h, 1), 1u);
    EXPECT_EQ(CorvelAnim_HierarchySegmentOfBlock(h, 2), kNone);
    EXPECT_EQ(CorvelAnim_HierarchyFirstAnimatedJoint(h, 1), 9u);
    // An out-of-range segment gives 0 here, not kNone, so the result alone does not tell a caller
    // that the index was bad.
    EXPECT_EQ(CorvelAnim_HierarchyFirstAnimatedJoint(h, 5), 0u);

    // Slot term (largest batch, 2 slots) plus the largest key cache: 2 x 576 + 3088.
    EXPECT_EQ(CorvelAnim_WorkBufferBytesNeeded(h, 2), 1152u + 3088u);
    EXPECT_EQ(CorvelAnim_WorkBufferBytesNeeded(h, 0), 3088u + 0u);

    // 300 joints cut into batches of 128, joints only: kinds 1, one mask each.
    const std::vector<uint8_t> chain = build::BuildHierarchy(build::ChainHierarchy(7, 300, 0));
    const Hierarchy* c = AsHierarchy(chain.data());
    // 300 = 128 + 128 + 44, so the third batch is the short one, and its mask comes after the two
    // of the earlier batches.
    EXPECT_EQ(CorvelAnim_HierarchyBatchTotal(c), 3u);
    EXPECT_EQ(CorvelAnim_HierarchyBatch(c, 2)->jointCount, 44u);
    EXPECT_EQ(CorvelAnim_HierarchyBatch(c, 2)->kinds, 1);
    EXPECT_EQ(CorvelAnim_HierarchyBatch(c, 2)->maskOffset, 2);
    EXPECT_EQ(CorvelAnim_HierarchyDefaultFloats(c), nullptr); // offset 0: no defaults
}

// Decodes every key of a clip from its blob and compares it with the curve it was sampled
// from, in double: each within one quantisation step of its encoding.
void ExpectKeysMatchCurves(const build::HierarchyDesc& desc, const build::ClipDesc& clipDesc) {
    const std::vector<uint8_t> blob = build::BuildClip(desc, clipDesc);
    const Clip* c = AsClip(blob.data());
    const std::vector<build::BatchLayout> layout = build::Batches(desc);
    const double duration = clipDesc.frames - 1.0;
    // Apart from its largest component, a unit quaternion's components stay within 1/sqrt(2) of
    // zero. That range of sqrt(2), divided by 2 to the field width, is one step.
    const double rotationStep = std::sqrt(2.0) / (1 << build::kRotationFieldBits);
    // Channels are numbered from 0 in each batch, while the clip description lists joints and
    // floats for the whole clip. These bases bridge the two and grow at the end of each batch.
    uint32_t jointBase = 0, floatBase = 0, keysChecked = 0;
    for (uint32_t b = 0; b < layout.size(); ++b) {
        const uint64_t block =
            reinterpret_cast<const uint8_t*>(CorvelAnim_ClipBatchBlock(c, b)) - blob.data();
        // Each key command names its widths, its cache entries and where its keys start.
        const bool blocks = CorvelAnim_ClipScheme(c) == 2;
        // Entry 0 serves both rotations and translations, entry 1 the floats. Key blocks use
        // different opcodes from the two schemes that store whole records.
        const uint8_t ops[2] = {
            blocks ? uint8_t(kOpFindKeyAndFillKeyCache) : uint8_t(kOpCopyUniformDataToKeyCache),
            blocks ? uint8_t(kOpFindKeyAndFillKeyCacheFloats) : uint8_t(kOpCopyUniformDataToKeyCacheFloats)};
        const std::vector<uint32_t> keyFrames = build::KeyFrames(clipDesc);
        // Kind is 0 for a rotation, 1 for a translation and 2 for a float. The value holds the raw
        // bits as read, decoded only in the comparison below.
        struct Key {
            uint32_t kind, channel, frame;
            uint64_t value;
        };
        std::vector<Key> keys;
        for (uint32_t g = 0; g < 3; ++g) {
            // Rotations and translations share an opcode and differ in the last argument, 1 for
            // translations. A result of 0 means the batch has no such group, which is skipped.
            const uint64_t cmd = FindCommand(blob, block, ops[g == 2], g == 1 ? 1 : 0);
            if (cmd == 0) continue;
            const uint32_t count = OperandAt(blob, cmd, 0) & 0x7FF;
            // The low two bits of a location name its base and the rest is a byte offset, here
            // from the block itself. One byte per channel gives that channel's width in bits.
            const uint8_t* widths = &blob[block + (OperandAt(blob, cmd, 2) & ~3u)];
            if (!blocks) {
                for (uint32_t k = 0; k < keyFrames.size(); ++k) {
                    // Operand 5 is the record size and operand 4 the group's start within a
                    // record. Record k belongs to frame keyFrames[k], which equals k only when
                    // every frame is keyed.
                    const uint8_t* record = CorvelAnim_ClipKeyData(c, b) + k * OperandAt(blob, cmd, 5);
                    BitReader r{record + OperandAt(blob, cmd, 4)};
                    for (uint32_t ch = 0; ch < count; ++ch)
                        keys.push_back({g, ch, keyFrames[k], r.Get(widths[ch])});
                }
                continue;
            }
            // Key blocks are numbered through the whole clip, batch after batch, so the blocks of
            // earlier batches are counted first.
            uint32_t first = 0;
            for (uint32_t i = 0; i < b; ++i) first += CorvelAnim_ClipKeyBlockCount(c, i);
            const uint8_t* set = CorvelAnim_ClipBatchKeyFrameSet(c, b);
            for (uint32_t n = 0; n < CorvelAnim_ClipKeyBlockCount(c, b); ++n) {
                const uint8_t* kb = CorvelAnim_ClipKeyData(c, first + n);
                EXPECT_GT(CorvelAnim_ClipKeyDataSize(c, first + n), 0u);
                uint32_t start = 0; // the block's first frame: the n-th set bit
                for (uint32_t f = 0, seen = 0; f < clipDesc.frames; ++f) {
                    // The && keeps seen from advancing on clear bits. With bits at 0 and 16, n = 1
                    // skips frame 0 and stops at 16.
                    if (KeyFrameBit(set, f) && seen++ == n) start = f;
                }
                // The low two bits hold the mask size less one, the others the offset of the masks
                // in the key block: 0x0021 would mean two-byte masks starting at byte 0x20. The
                // next 16-bit word is the distance from the masks to the values.
                const uint16_t info = LoadLe16(kb + OperandAt(blob, cmd, 4));
                const uint32_t maskBytes = (info & 3) + 1;
                const uint8_t* masks = kb + (info & ~3u);
                BitReader r{masks + LoadLe16(kb + OperandAt(blob, cmd, 4) + 2)};
                for (uint32_t ch = 0; ch < count; ++ch) {
                    // The mask's first bit ends up at bit 31 whatever its size, and stands for the
                    // frame after the start. Two bytes 0x40 0x01 give 0x40010000, that is keys at
                    // start + 2 and start + 16.
                    const uint32_t mask = LoadBigEndianTop(masks + maskBytes * ch, maskBytes);
                    // The start key has no mask bit and is read unconditionally. Values are packed
                    // channel by channel in frame order, so the reader must consume them in this
                    // order or each later value is misread.
                    keys.push_back({g, ch, start, r.Get(widths[ch])});
                    for (uint32_t j = 0; j < 32; ++j) {
                        if (mask >> (31 - j) & 1) keys.push_back({g, ch, start + j + 1, r.Get(widths[ch])});
                    }
                }
            }
        }
        for (const Key& k : keys) {
            const double f = k.frame;
            if (k.kind == 0) {
                const auto expected =
                    build::EvaluateRotation(clipDesc.joints[jointBase + k.channel].rotation, f, duration);
                const auto got = build::DecodeRotation(k.value);
                // A quaternion and its negative are the same rotation, so the decoded one is
                // flipped when the dot product is negative.
                const double sign = expected[0] * got[0] + expected[1] * got[1] + expected[2] * got[2] +
                                                expected[3] * got[3] <
                                            0
                                        ? -1
                                        : 1;
                for (int i = 0; i < 4; ++i) EXPECT_NEAR(sign * got[i], expected[i], rotationStep) << k.frame;
            } else if (k.kind == 1) {
                const auto expected =
                    build::EvaluateVector(clipDesc.joints[jointBase + k.channel].translation, f, duration);
                for (int i = 0; i < 3; ++i) {
                    const float got = build::HalfToFloat(static_cast<uint16_t>(k.value >> (16 * i)));
                    // A half float has 10 fraction bits, so its spacing near 0.3, with exponent
                    // -2, is 2^-12, and never less than 2^-24. The 1e-9 floor keeps ilogb away
                    // from zero, where it gives no usable exponent.
                    const double step = std::ldexp(
                        1.0, std::max(-24, std::ilogb(std::max(std::fabs(expected[i]), 1e-9)) - 10));
                    EXPECT_NEAR(got, expected[i], step) << k.frame;
                }
            } else {
                const double expected =
                    build::EvaluateVector(clipDesc.floats[floatBase + k.channel], f, duration)[0];
                float got;
                const uint32_t bits = static_cast<uint32_t>(k.value);
                std::memcpy(&got, &bits, 4);
                // Floats are stored as full 32-bit patterns, so they must match exactly, without a
                // tolerance.
                EXPECT_EQ(got, static_cast<float>(expected)) << k.frame;
            }
            ++keysChecked;
        }
        jointBase += layout[b].jointCount;
        floatBase += layout[b].floatCount;
    }
    // Without this, a blob in which no key command was found would pass with nothing compared.
    EXPECT_GT(keysChecked, 0u);
}

TEST(ClipFormat, KeysDecodeWithinOneStepOfTheCurves) {
    const build::HierarchyDesc walker = build::WalkerHierarchy(0x5A17);
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        SCOPED_TRACE(scheme);
        ExpectKeysMatchCurves(walker, build::WalkCycleClip(walker, scheme));
    }
    // The second batch makes the channel bases and the first key block index nonzero, and 61
    // frames leave a short last block, from 48 to 60.
    const build::HierarchyDesc chain = build::ChainHierarchy(3, 140, 5); // two batches
    ExpectKeysMatchCurves(chain, build::SineClip(chain, 2, 61));
}

TEST(ClipFormat, ClipQueriesOverEachScheme) {
    const build::HierarchyDesc desc = build::WalkerHierarchy(0x5A17);
    for (uint32_t scheme = 0; scheme < 3; ++scheme) {
        SCOPED_TRACE(scheme);
        const build::ClipDesc clipDesc = build::WalkCycleClip(desc, scheme);
        const std::vector<uint8_t> blob = build::BuildClip(desc, clipDesc);
        const Clip* c = AsClip(blob.data());
        EXPECT_EQ(CorvelAnim_ClipScheme(c), scheme);
        EXPECT_EQ(CorvelAnim_ClipHierarchyId(c), 0x5A17u);
        EXPECT_EQ(CorvelAnim_ClipBatchCount(c), 2u);
        EXPECT_EQ(CorvelAnim_ClipFrameCount(c), 33u);
        EXPECT_EQ(CorvelAnim_ClipDurationFrames(c), 32.0f);
        EXPECT_TRUE(CorvelAnim_ClipFlags(c) & kClipFlagLooping);
        EXPECT_EQ(CorvelAnim_ClipBatch(c, 2), nullptr);
        EXPECT_EQ(CorvelAnim_ClipBatchBlock(c, 2), nullptr);
        EXPECT_EQ(CorvelAnim_ClipKeyBlockCount(c, 2), 0u);
        // Masks: joints then floats per batch, channel c at bit 63 - c.
        EXPECT_EQ(CorvelAnim_ClipMaskCount(c, 0), 2u);
        EXPECT_EQ(CorvelAnim_ClipMaskTotal(c), 4u);
        EXPECT_EQ(CorvelAnim_ClipFirstMaskIndex(c, 1), 2u);
        EXPECT_EQ(CorvelAnim_ClipFirstMaskIndex(c, 2), kNone);
        const ValidMask* masks = CorvelAnim_ClipFirstMask(c, 0);
        // Nine channels from bit 63 downwards leave the low 64 - 9 = 55 bits clear.
        EXPECT_EQ(masks[0].words[0], ~uint64_t(0) << 55); // nine joints
        EXPECT_EQ(masks[1].words[0], uint64_t(3) << 62);  // two floats
        // Key frames are kept once per clip in scheme 1 and once per batch in scheme 2; scheme 0
        // needs no set.
        EXPECT_EQ(CorvelAnim_ClipSharedKeyFrameSet(c) != nullptr, scheme == 1);
        EXPECT_EQ(CorvelAnim_ClipBatchKeyFrameSet(c, 0) != nullptr, scheme == 2);
        const uint32_t keys = static_cast<uint32_t>(build::KeyFrames(clipDesc).size());
        if (scheme != 2) {
            EXPECT_EQ(CorvelAnim_ClipStoredKeyCount(c), keys);
            EXPECT_EQ(CorvelAnim_ClipKeyDataSize(c, 0), CorvelAnim_ClipBytesPerKey(c, 0) * keys);
            EXPECT_EQ(CorvelAnim_ClipKeyBlockCount(c, 0), 1u);
        } else {
            // Key blocks vary in size, so there is no fixed size per key to report.
            EXPECT_EQ(CorvelAnim_ClipBytesPerKey(c, 0), 0u);
            EXPECT_EQ(CorvelAnim_ClipKeyBlockCount(c, 0), 2u); // blocks at frames 0 and 16
            // In this scheme the count is of key blocks, two for each of the two batches, which
            // makes index 4 the first one out of range.
            EXPECT_EQ(CorvelAnim_ClipStoredKeyCount(c), 4u);
            EXPECT_EQ(CorvelAnim_ClipKeyData(c, 4), nullptr);
            // The second batch's first block follows the offsets table at byte 16 of its set.
            const uint8_t* set = CorvelAnim_ClipBatchKeyFrameSet(c, 1);
            EXPECT_EQ(CorvelAnim_ClipKeyData(c, 2), blob.data() + LoadLe32(set + 16));
        }
    }
}

} // namespace
