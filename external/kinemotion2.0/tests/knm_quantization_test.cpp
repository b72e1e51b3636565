/*
 * Checks the 16-bit encodings of points, boxes, scalars, fractions and directions, the float sort
 * keys, and the plain box tests for overlap, containment and lines. The frame-based checks share
 * one constant frame, off the origin and with three different half extents, so swapped axes or a
 * forgotten centre show up. Values are encoded and compared with exact integers where the rounding
 * direction matters, or decoded again and compared within one step.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/collision/knm_quantization.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

const KnmQuantFrame kFrame = {{10.0f, -4.0f, 2.0f}, {5.0f, 2.0f, 0.5f}};

// A sign of ±1 gives the frame's extreme corners, (15, -2, 2.5) and (5, -6, 1.5). A larger
// magnitude lies outside: 2 gives (20, 0, 3).
KnmFloat3 Corner(float sign) {
    return kFrame.m_center + kFrame.m_halfExtent * sign;
}

// The rounding of each form at the frame's edges and centre.
TEST(KnmQuantizationTest, EdgesOfEveryForm) {
    const KnmQuantPoint16 hi = KnmQuantizePoint(kFrame, Corner(1.0f));
    const KnmQuantPoint16 lo = KnmQuantizePoint(kFrame, Corner(-1.0f));
    EXPECT_EQ(hi.x, 32767);
    EXPECT_EQ(hi.z, 32767);
    EXPECT_EQ(lo.y, -32767) << "the signed point truncates";

    // The same low corner that encodes to -32767 as a point must give -32768 here, so a box's
    // lower bound never rounds inwards.
    const KnmQuantBox16 box = KnmQuantizeBox(kFrame, Corner(-1.0f), Corner(1.0f));
    EXPECT_EQ(box.m_min.x, -32768) << "the signed box floors";
    EXPECT_EQ(box.m_max.x, 32767);
    // A query box outside the frame collapses onto the clamped edge and still meets a stored box
    // there.
    const KnmQuantBox16 outside = KnmQuantizeBox(kFrame, Corner(2.0f), Corner(3.0f));
    EXPECT_EQ(outside.m_min.y, 32767);
    EXPECT_EQ(outside.m_max.y, 32767);
    // The stored box is given as centre and extent: 32000 + 767 just reaches the clamped edge
    // 32767 and counts as touching, while 766 stops one unit short.
    EXPECT_TRUE(KnmQuantBox_Overlaps(outside, {32000, 32000, 32000}, {767, 767, 767}));
    EXPECT_FALSE(KnmQuantBox_Overlaps(outside, {32000, 32000, 32000}, {766, 766, 766}));

    EXPECT_EQ(KnmQuantizePointUnsigned(kFrame, Corner(-1.0f)).x, 0);
    EXPECT_EQ(KnmQuantizePointUnsigned(kFrame, Corner(1.0f)).y, 65535);
    EXPECT_EQ(KnmQuantizePointUnsigned(kFrame, kFrame.m_center).z, 32767);
    KnmVecInt3 qlo, qhi;
    // A box of no size still widens to one unit, its low side rounded down and its high side up,
    // so it covers the real centre that falls between the two codes.
    KnmQuantizeBoxUnsigned(kFrame, kFrame.m_center, kFrame.m_center, &qlo, &qhi);
    EXPECT_EQ(qlo.x, 32767);
    EXPECT_EQ(qhi.x, 32768);
    EXPECT_EQ(qhi.w, 0);

    // A NaN coordinate takes the hardware's truncation result instead of undefined behaviour.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(KnmQuantizePoint(kFrame, {nan, 10.0f, 2.0f}).x, 0);
    EXPECT_EQ(KnmQuantizeUnitFraction(nan), 0);
}

TEST(KnmQuantizationTest, DecodingStaysWithinOneStep) {
    // Steps of 0.125 are exact in binary, so the loop really reaches 1.0. One step is the full
    // width over 65535, about 1.5e-4 on x.
    for (float t = -1.0f; t <= 1.0f; t += 0.125f) {
        const KnmFloat3 p = kFrame.m_center + KnmFloat3_Mul(kFrame.m_halfExtent, {t, -t, t * 0.5f});
        const KnmFloat3 back = KnmDequantizePoint(kFrame, KnmQuantizePoint(kFrame, p));
        EXPECT_NEAR(back.x, p.x, 2 * 5.0f / 65535);
        const KnmFloat3 backU = KnmDequantizePointUnsigned(kFrame, KnmQuantizePointUnsigned(kFrame, p));
        EXPECT_NEAR(backU.y, p.y, 2 * 2.0f / 65535);
    }
    EXPECT_EQ(KnmQuantizeScalar(2.0f, 4.0f), 32767);
    EXPECT_EQ(KnmQuantizeScalar(2.0f, -9.0f), -32767);
    EXPECT_NEAR(KnmDecodeScalar(2.0f, KnmQuantizeScalar(2.0f, 1.0f)), 1.0f, 1e-4f);
    EXPECT_EQ(KnmQuantizeUnitFraction(2.0f), 65535);
    EXPECT_EQ(KnmQuantizeUnitFraction(-1.0f), 0);
    EXPECT_EQ(KnmQuantizeUnitFraction(0.5f), 32767);

    for (const KnmFloat3 n :
         {KnmFloat3{0, 0, 1}, KnmFloat3{0.6f, 0, -0.8f}, KnmFloat3{-0.48f, 0.6f, 0.64f}}) {
        int16_t polar, azimuth;
        KnmEncodeDirection(n, &polar, &azimuth);
        const KnmFloat3 d = KnmDecodeDirection(polar, azimuth);
        EXPECT_NEAR(KnmFloat3_Dot(d, n), 1.0f, 1e-6f);
    }
    // Unbiased, -1 read as unsigned would be the largest of the three. The bias has to make
    // unsigned order agree with signed order.
    KnmVecInt3 a = {-1, 0, 1, 0}, b = a, c = a;
    KnmBiasVecInt3(&a, &b, &c);
    EXPECT_LT(static_cast<uint32_t>(a.x), static_cast<uint32_t>(a.y));
    EXPECT_LT(static_cast<uint32_t>(a.y), static_cast<uint32_t>(a.z));
}

TEST(KnmQuantizationTest, SortKeysOrderFloatsNumerically) {
    const float order[] = {
        -std::numeric_limits<float>::infinity(), -1.0f, -1e-30f, -0.0f, 0.0f, 1e-30f, 1.0f, 3e38f};
    // The comparison is strict, so the key must place -0.0 below 0.0 although the two floats
    // compare equal.
    for (size_t i = 1; i < std::size(order); ++i)
        EXPECT_LT(knmFloatSortKey(order[i - 1]), knmFloatSortKey(order[i]));
    KnmSortEntry entries[2];
    KnmSortEntry_Set(entries, 1, 2.5f, 0x123456789ABCull);
    EXPECT_EQ(KnmSortEntry_Payload(entries, 1), 0x123456789ABCull);
}

TEST(KnmAabbTest, OverlapContainmentAndLines) {
    const KnmAabb a = KnmAabb_Set({0, 0, 0}, {1, 1, 1});
    const KnmAabb touching = KnmAabb_Set({1, 0, 0}, {2, 1, 1});
    const KnmAabb apart = KnmAabb_Set({1.001f, 0, 0}, {2, 1, 1});
    EXPECT_TRUE(KnmAabb_Overlap(a, touching));
    EXPECT_FALSE(KnmAabb_Overlap(a, apart));
    EXPECT_FALSE(KnmAabb_Overlap(a, KnmAabb_Set({std::nanf(""), 0, 0}, {1, 1, 1})));
    EXPECT_TRUE(KnmAabb_Contains(a, a));
    EXPECT_FALSE(KnmAabb_Contains(a, touching));
    // The box around both is 2 by 1 by 1, and the size is the sum of its edges, 2 + 1 + 1, not its
    // volume.
    EXPECT_EQ(KnmAabb_Size(a, touching), 4.0f);

    // Axis-parallel lines: inside the slab they are tested with ±1e−4, outside refused at once.
    EXPECT_TRUE(KnmLineIntersectsBox(a, {0.5f, 0.5f, -5}, {0, 0, 1}));
    EXPECT_FALSE(KnmLineIntersectsBox(a, {1.5f, 0.5f, -5}, {0, 0, 1}));
    EXPECT_TRUE(KnmLineIntersectsBox(a, {-3, -3, -3}, {-1, -1, -1})) << "the whole line counts";
    // x is inside the box for steps 3 to 4 and y for -0.5 to 0.5. The ranges share no step, so the
    // line misses although it meets each slab.
    EXPECT_FALSE(KnmLineIntersectsBox(a, {-3, 0.5f, 0.5f}, {1, 1, 0}));
}

} // namespace
