#include "core/reflection/half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace {

static_assert(HalfFromFloat(1.0f) == 0x3C00);
static_assert(HalfToFloat(0x3C00) == 1.0f);

TEST(HalfFloat, WritesTruncateNormalValuesAndRoundOnlyWhereTheMultiplyRounds) {
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {1.0f, 0x3C00},
        {-2.0f, 0xC000},
        {1.0009765625f, 0x3C01},  // 1 + 2^-10
        {1.00048828125f, 0x3C00}, // 1 + 2^-11 is cut, not rounded
        {0.0f, 0x0000},
        {-0.0f, 0x8000},
        {65504.0f, 0x7BFF},            // largest half
        {65535.0f, 0x7BFF},            // still below 2^16: truncated to the largest half
        {0x1p-14f, 0x0400},            // smallest normal
        {0x1p-24f, 0x0001},            // smallest subnormal
        {0x1p-15f + 0x1p-24f, 0x0201}, // subnormal with a low bit
        {0x1p-26f, 0x0000},            // below the subnormals
        {0x1.fffffep-1f, 0x3BFF},      // just below 1: cut to the step below
        // In the subnormal range the multiplication itself rounds to the nearest float: a value
        // a hair below a half step lands on it.
        {0x1.fffffep-25f, 0x0001}, // 2^-24 - 2^-48
        {0x1.fffffep-16f, 0x0200}, // 2^-15 - 2^-39
        {0x1.8p-24f, 0x0001},      // half way between two steps: exact, so cut
    };
    for (const Case& c : cases) EXPECT_EQ(HalfFromFloat(c.value), c.half) << c.value;
}

TEST(HalfFloat, OutOfRangeSaturatesAndNaNStaysNaN) {
    EXPECT_EQ(HalfFromFloat(65536.0f), 0x7C00);
    EXPECT_EQ(HalfFromFloat(1.0e6f), 0x7C00);
    EXPECT_EQ(HalfFromFloat(-3.0e38f), 0xFC00);
    EXPECT_EQ(HalfFromFloat(std::numeric_limits<float>::infinity()), 0x7C00);
    EXPECT_EQ(HalfFromFloat(-std::numeric_limits<float>::infinity()), 0xFC00);

    const uint16_t nan = HalfFromFloat(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan & 0x7C00, 0x7C00);
    EXPECT_NE(nan & 0x03FF, 0);
    // A signalling NaN whose payload sits below the kept bits still comes out a NaN.
    EXPECT_NE(HalfFromFloat(std::bit_cast<float>(0x7F800001u)) & 0x03FF, 0);

    EXPECT_TRUE(std::isinf(HalfToFloat(0x7C00)) && HalfToFloat(0x7C00) > 0);
    EXPECT_TRUE(std::isinf(HalfToFloat(0xFC00)) && HalfToFloat(0xFC00) < 0);
    EXPECT_TRUE(std::isnan(HalfToFloat(0x7E00)));
    EXPECT_TRUE(std::isnan(HalfToFloat(nan)));
}

TEST(HalfFloat, EveryHalfSurvivesARoundTrip) {
    for (uint32_t h = 0; h <= 0xFFFF; ++h) {
        const float f = HalfToFloat(static_cast<uint16_t>(h));
        if (std::isnan(f)) {
            EXPECT_TRUE(std::isnan(HalfToFloat(HalfFromFloat(f)))) << h;
            continue;
        }
        EXPECT_EQ(HalfFromFloat(f), h) << h;
    }
}

TEST(HalfFloat, FastWideningHasNoSpecialValues) {
    struct Case {
        uint16_t half;
        float value;
    };
    const Case cases[] = {
        {0x3C00, 1.0f},     {0xC000, -2.0f},    {0x0001, 0x1p-24f},  // a subnormal comes out exact
        {0x7BFF, 65504.0f}, {0x7C00, 65536.0f}, {0xFC00, -65536.0f}, // "infinity" is finite
        {0x7E00, 98304.0f}, {0x0000, 0.0f},
    };
    for (const Case& c : cases) EXPECT_EQ(HalfToFloatFast(c.half), c.value) << std::hex << c.half;
    EXPECT_TRUE(std::signbit(HalfToFloatFast(0x8000)));
    for (uint32_t h = 0; h <= 0xFFFF; ++h)
        if ((h & 0x7C00) != 0x7C00) ASSERT_EQ(HalfToFloatFast(uint16_t(h)), HalfToFloat(uint16_t(h))) << h;

    // The four-lane form gives the same bits for every half, from an unaligned address.
    std::vector<uint16_t> all(65536 + 1);
    for (uint32_t h = 0; h <= 0xFFFF; ++h) all[h + 1] = uint16_t(h);
    for (uint32_t h = 0; h <= 0xFFFF; h += 4) {
        alignas(16) float lanes[4];
        _mm_store_ps(lanes, HalfToFloatFast4(&all[h + 1]));
        for (uint32_t i = 0; i < 4; ++i)
            ASSERT_EQ(std::bit_cast<uint32_t>(lanes[i]),
                      std::bit_cast<uint32_t>(HalfToFloatFast(uint16_t(h + i))))
                << h + i;
    }
}

TEST(HalfFloat, SaturatingFormKeepsTheNormalRangeAndTheTruncatedBitsInside) {
    struct Case {
        float value;
        uint16_t half;
    };
    const Case cases[] = {
        {70000.0f, 0x7BFF},  {-1e30f, 0xFBFF},   {INFINITY, 0x7BFF}, {-INFINITY, 0xFBFF},
        {NAN, 0x0000},       {65504.0f, 0x7BFF}, {65535.0f, 0x7BFF}, {0x1p-15f, 0x0000},
        {-0x1p-20f, 0x8000}, {0x1p-14f, 0x0400}, // the smallest normal stays
    };
    for (const Case& c : cases) EXPECT_EQ(HalfFromFloatSaturating(c.value), c.half) << c.value;
    // Inside the normal range every float gives the truncating form's bits.
    for (uint32_t bits = 0x38800000; bits < 0x477FE000; bits += 0x1F3) {
        const float f = std::bit_cast<float>(bits);
        ASSERT_EQ(HalfFromFloatSaturating(f), HalfFromFloat(f)) << f;
        ASSERT_EQ(HalfFromFloatSaturating(-f), HalfFromFloat(-f)) << -f;
    }
}

} // namespace
