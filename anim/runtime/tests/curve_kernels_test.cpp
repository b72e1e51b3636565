/*
 * Checks the driven-curve evaluators for one to four segments, the copies that skip masked
 * entries, and the bit-mask helpers. The curve tests build a packed byte block with CurveBlock,
 * run a kernel on it against up to four float tables, and compare what was added to the
 * destinations. The copy tests run the same masks over joint entries and over single floats,
 * expecting the same entries to move. Masks number their entries from the most significant bit of
 * word 0, so entry 64 is the top bit of word 1.
 */
#include "anim/runtime/curve_kernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace CorvelAnim;

// A block of n entries with k segments; entry e reads table 0 element e and adds into table 1
// element e. Segment j of every entry has coefficients (c3, c2, c1, c0) = (0, 0, 1, 10 j): the
// value is 10 j + u, so a result names both the segment and u.
struct CurveBlock {
    // The block is addressed in 4-byte units: n reference pairs, n lower bounds, n upper bounds,
    // then n starts for each segment after the first, then the coefficients. With n = 4 and k = 2
    // the starts begin at unit 12 and the coefficients at unit 16.
    uint32_t n, k;
    std::vector<uint8_t> bytes;
    // Pass n as a multiple of 4, because the coefficient loop fills whole groups of four lanes,
    // and at least k - 1 starts; extra ones are ignored.
    CurveBlock(uint32_t n_, uint32_t k_, float lower, float upper, const std::vector<float>& starts)
        : n(n_), k(k_), bytes(DrivenCurveBlockBytes(n_, k_)) {
        for (uint32_t e = 0; e < n; ++e) {
            // A reference holds the table in its low two bits and the element above them, so
            // element 5 of table 1 is 21.
            const uint16_t pair[2] = {uint16_t(e << 2 | 0), uint16_t(e << 2 | 1)};
            std::memcpy(&bytes[4 * e], pair, 4);
            Put(n + e, lower);
            Put(2 * n + e, upper);
            // Segment 0 has no stored start, since its u is measured from the lower bound; hence j
            // begins at 1 and reads starts[j - 1].
            for (uint32_t j = 1; j < k; ++j) Put((2 + j) * n + e, starts[j - 1]);
        }
        const uint32_t coefBase = (2 + k) * n;
        for (uint32_t g = 0; g * 4 < n; ++g)
            for (uint32_t seg = 0; seg < k; ++seg)
                for (uint32_t lane = 0; lane < 4; ++lane) {
                    // A group takes 16 k floats: k rows of four lanes for c3, then as many for c2,
                    // c1 and c0. Only c1 and c0 are written; the zero-filled bytes already give c3
                    // = c2 = 0.
                    const uint32_t at = coefBase + g * 16 * k;
                    Put(at + (2 * k + seg) * 4 + lane, 1.0f);
                    Put(at + (3 * k + seg) * 4 + lane, 10.0f * float(seg));
                }
    }
    void Put(uint32_t floatIndex, float v) { std::memcpy(&bytes[4 * floatIndex], &v, 4); }
};

void Evaluate(uint32_t k, uint16_t n, float* const tables[4], const uint8_t* block) {
    using Fn = void (*)(uint16_t, float* const[4], const uint8_t*);
    const Fn fns[4] = {CorvelAnim_DrivenCurves1, CorvelAnim_DrivenCurves2, CorvelAnim_DrivenCurves3,
                       CorvelAnim_DrivenCurves4};
    // k must be 1 to 4, as it indexes the table directly.
    fns[k - 1](n, tables, block);
}

TEST(DrivenCurves, SegmentChoiceAndClampTable) {
    struct Case {
        uint32_t k;
        float input;
        float expected; // 10 × segment + u
    };
    // Bounds [1, 9]; segment starts 3, 5, 7 as far as k needs.
    const Case cases[] = {
        {1, 4.0f, 3.0f},  {1, -5.0f, 0.0f}, {1, 20.0f, 8.0f},  // below: u = 0; above: at the upper bound
        {2, 3.0f, 2.0f},  {2, 3.5f, 10.5f}, {2, 20.0f, 16.0f}, // equal to a start stays in the earlier one
        {3, 5.0f, 12.0f}, {3, 6.0f, 21.0f}, {3, 0.0f, 0.0f},
        {4, 7.0f, 22.0f}, {4, 8.0f, 31.0f}, {4, 9.0f, 32.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "k " << c.k << " input " << c.input);
        // All three starts are passed for every k, and the block keeps the first k - 1. For k = 2
        // and input 20, the clamp gives 9, the segment starting at 3 is chosen, u is 6 and the
        // value is 16.
        CurveBlock block(4, c.k, 1.0f, 9.0f, {3.0f, 5.0f, 7.0f});
        float in[4] = {c.input, c.input, c.input, c.input};
        // Different starting values per lane tell adding apart from overwriting.
        float out[4] = {100.0f, 0.0f, -1.0f, 0.5f};
        float* tables[4] = {in, out, nullptr, nullptr};
        Evaluate(c.k, 4, tables, block.bytes.data());
        EXPECT_FLOAT_EQ(out[0], 100.0f + c.expected); // adds to what is there
        EXPECT_FLOAT_EQ(out[1], c.expected);
        EXPECT_FLOAT_EQ(out[2], -1.0f + c.expected);
        EXPECT_FLOAT_EQ(out[3], 0.5f + c.expected);
    }
}

TEST(DrivenCurves, LanesUseTheirOwnCoefficientsAndReferences) {
    // Eight entries, two groups: a cubic per lane from coefficients (c3, c2, c1, c0) = (1, 2, 3, e).
    CurveBlock block(8, 1, 0.0f, 100.0f, {});
    for (uint32_t g = 0; g < 2; ++g)
        for (uint32_t lane = 0; lane < 4; ++lane) {
            // The coefficients follow 3 n floats here, because one segment stores no starts. These
            // rows replace the constructor's c1 and c0.
            const uint32_t at = 3 * 8 + g * 16;
            block.Put(at + 0 + lane, 1.0f);
            block.Put(at + 4 + lane, 2.0f);
            block.Put(at + 8 + lane, 3.0f);
            block.Put(at + 12 + lane, float(g * 4 + lane));
        }
    // Entry 5 reads from table 2 element 1 and writes to table 3 element 0.
    const uint16_t pair[2] = {uint16_t(1 << 2 | 2), uint16_t(0 << 2 | 3)};
    std::memcpy(&block.bytes[4 * 5], pair, 4);
    float in[8] = {0, 1, 2, 3, 4, 5, 6, 7}, out[8] = {}, other[2] = {0.0f, 2.0f}, last[1] = {0.0f};
    float* tables[4] = {in, out, other, last};
    CorvelAnim_DrivenCurves1(8, tables, block.bytes.data());
    for (uint32_t e = 0; e < 8; ++e) {
        // The lower bound is 0, so u equals the input. Entry 5 reads 2 from its redirected source
        // and expects ((2 + 2) * 2 + 3) * 2 + 5 = 27.
        const float u = e == 5 ? 2.0f : float(e);
        const float expected = ((u + 2) * u + 3) * u + float(e);
        EXPECT_FLOAT_EQ(e == 5 ? last[0] : out[e], expected) << e;
    }
    // The redirected entry must leave its former destination alone.
    EXPECT_EQ(out[5], 0.0f);
}

TEST(DrivenCurves, GroupReadsInputsBeforeWritingAndCountZeroDoesNothing) {
    // Entry 0 writes to the input of entry 1: entry 1 still sees the old value.
    CurveBlock block(4, 1, -100.0f, 100.0f, {});
    const uint16_t pair[2] = {uint16_t(0 << 2), uint16_t(1 << 2)};
    std::memcpy(&block.bytes[0], pair, 4);
    float in[4] = {150.0f, 5.0f, 0.0f, 0.0f}, out[4] = {};
    float* tables[4] = {in, out, nullptr, nullptr};
    CorvelAnim_DrivenCurves1(0, tables, block.bytes.data());
    EXPECT_EQ(in[1], 5.0f);
    CorvelAnim_DrivenCurves1(4, tables, block.bytes.data());
    EXPECT_FLOAT_EQ(in[1], 5.0f + 200.0f); // 150 clamped to 100, u = 200
    // Had entry 1 read the updated 205, it would have clamped to 100 and given 200 instead of 105.
    EXPECT_FLOAT_EQ(out[1], 105.0f);
}

TEST(MaskedCopy, ClearBitsCopyMostSignificantFirstTable) {
    struct Case {
        uint16_t n;
        // A set bit holds an entry back. In the fifth case 0x82 starts 1000001, so entry 64 is
        // skipped, 65 to 69 are copied, and the seventh bit lies past the count.
        uint64_t words[2];
        std::vector<uint32_t> copied;
    };
    const Case cases[] = {
        {0, {0, 0}, {}},
        {3, {~uint64_t(0), 0}, {}},
        {3, {0, 0}, {0, 1, 2}},
        {4, {uint64_t(0x5) << 60, 0}, {0, 2}},                            // bits 1, 3 set
        {70, {~uint64_t(0), uint64_t(0x82) << 56}, {65, 66, 67, 68, 69}}, // only the top 6 bits of word 1
        {70, {~(uint64_t(1) << 63), ~uint64_t(0) << 58}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n);
        // Both buffers hold 70 entries whatever n is, so a copy running past the count shows up in
        // the list.
        std::vector<uint8_t> src(70 * kJointEntryBytes), dst(src.size(), 0);
        // Numbering from 1 keeps every source byte nonzero, so a zero in dst means the entry was
        // not touched.
        for (size_t i = 0; i < src.size(); ++i) src[i] = uint8_t(i / kJointEntryBytes + 1);
        CorvelAnim_CopyUnmaskedJoints(c.n, c.words, src.data(), dst.data());
        std::vector<uint32_t> got;
        for (uint32_t e = 0; e < 70; ++e)
            if (dst[e * kJointEntryBytes] != 0) {
                got.push_back(e);
                EXPECT_EQ(
                    0, std::memcmp(&dst[e * kJointEntryBytes], &src[e * kJointEntryBytes], kJointEntryBytes));
            }
        EXPECT_EQ(got, c.copied);

        std::vector<float> fsrc(70), fdst(70, 0.0f);
        for (uint32_t e = 0; e < 70; ++e) fsrc[e] = float(e + 1);
        CorvelAnim_CopyUnmaskedChannels(c.n, c.words, reinterpret_cast<const uint8_t*>(fsrc.data()),
                                        reinterpret_cast<uint8_t*>(fdst.data()));
        got.clear();
        for (uint32_t e = 0; e < 70; ++e)
            if (fdst[e] != 0.0f) got.push_back(e);
        EXPECT_EQ(got, c.copied);
    }
}

TEST(JointMask, BitsFieldsAndLayouts) {
    uint64_t mask[2] = {0, 0};
    MaskToggle(mask, 0);
    MaskToggle(mask, 65);
    EXPECT_EQ(mask[0], uint64_t(1) << 63);
    EXPECT_EQ(mask[1], uint64_t(1) << 62);
    EXPECT_TRUE(MaskTest(mask, 65));
    EXPECT_FALSE(MaskTest(mask, 64));
    EXPECT_EQ(MaskPopCount(mask, 2), 2u);
    // Toggling the same entry again clears it, leaving just entry 65 set.
    MaskToggle(mask, 0);
    EXPECT_EQ(MaskPopCount(mask, 2), 1u);

    // Four-bit fields also count from the top: field 15 is the lowest digit of word 0, and field
    // 17 the second digit of word 1.
    const uint64_t fields[2] = {0xA000'0000'0000'0003ull, 0x0700'0000'0000'0000ull};
    EXPECT_EQ(MaskField4(fields, 0), 0xAu);
    EXPECT_EQ(MaskField4(fields, 15), 0x3u);
    EXPECT_EQ(MaskField4(fields, 17), 0x7u);

    const uint64_t a[2] = {0xF0, 0x0F}, b[2] = {0x3C, 0xFF};
    uint64_t r[2];
    MaskAnd(r, a, b, 2);
    EXPECT_EQ(r[0], 0x30u);
    EXPECT_EQ(r[1], 0x0Fu);
    MaskOr(r, a, b, 2);
    EXPECT_EQ(r[0], 0xFCu);
    MaskAndInPlace(r, a, 2);
    EXPECT_EQ(r[0], 0xF0u);
    MaskCopy(r, b, 2);
    EXPECT_EQ(r[1], 0xFFu);
    EXPECT_EQ(MaskBits(3), 192u);

    int x = 0;
    const void* some[2] = {&x, nullptr};
    EXPECT_TRUE(AllPresent(some, 0));
    // The count stops the check before the null second pointer; a count of 0 holds trivially.
    EXPECT_TRUE(AllPresent(some, 1));
    EXPECT_FALSE(AllPresent(some, 2));

    // 65 joints need a second mask word, hence the 16 bytes after the entries.
    alignas(16) static uint8_t base[48 + 48 * 65 + 16];
    const MaskSpan joints = JointBlockMask(base, 65);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(joints.words), base + 48 + 48 * 65);
    EXPECT_EQ(joints.count, 2u);
    const MaskSpan channels = ChannelBlockMask(base, 5);
    // Five floats take 20 bytes, rounded up to 32 so that the mask starts on a 16-byte boundary.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(channels.words), base + 48 + 32);
    EXPECT_EQ(channels.count, 1u);
    EXPECT_EQ(AlignUp(17, 16), 32u);
    EXPECT_EQ(AlignUp(32, 16), 32u);
    EXPECT_TRUE(IsAligned16(base));
    EXPECT_FALSE(IsAligned16(base + 4));
}

} // namespace
