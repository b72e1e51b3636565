/*
 * Checks the scalar helpers, mainly where they differ from the standard library or where input is
 * NaN, out of range or exactly on a limit. Callers may rely on these results, so most are compared
 * exactly. The packer tests fix the bit layouts, and the exception mask test reads the SSE control
 * register directly to see what each push and pop did.
 */
#include "core/math/scalar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(Scalar, MinMaxClampRules) {
    // A comparison with NaN is false and the second operand is then returned, so the argument
    // order decides whether NaN survives.
    EXPECT_EQ(Float_Max(kNaN, 2.0f), 2.0f);
    EXPECT_TRUE(std::isnan(Float_Max(2.0f, kNaN)));
    EXPECT_EQ(Float_Min(kNaN, 2.0f), 2.0f);
    EXPECT_EQ(Double_Max(std::nan(""), 2.0), 2.0);
    EXPECT_EQ(Int_Min(-3, 2), -3);
    EXPECT_EQ(Int_Max(-3, 2), 2);
    // Reversed bounds: Float_Clamp gives hi, Double_ClampHiLo gives lo.
    EXPECT_EQ(Float_Clamp(5, 3, 1), 1.0f);
    EXPECT_EQ(Double_ClampHiLo(5, 3, 1), 3.0);
    EXPECT_EQ(Float_Clamp(2, 0, 4), 2.0f);
    // NaN clamps to the upper end here, not to 0.
    EXPECT_EQ(Float_Clamp01(kNaN), 1.0f);
    EXPECT_EQ(Double_Clamp01(std::nan("")), 1.0);
    EXPECT_EQ(Float_Clamp01(-3), 0.0f);

    EXPECT_EQ(Float_Sign(3), 1.0f);
    EXPECT_EQ(Float_Sign(-0.0f), 0.0f);
    EXPECT_EQ(Float_Sign(-2), -1.0f);
    // NaN is neither above nor equal to zero and so ends up as −1.
    EXPECT_EQ(Float_Sign(kNaN), -1.0f);
}

TEST(Scalar, IntegersClassificationAndAngles) {
    EXPECT_EQ(RoundUpToMultiple(10, 4), 12u);
    EXPECT_EQ(RoundUpToMultiple(12, 4), 12u);
    EXPECT_EQ(RoundUpToMultiple(0, 16), 0u);
    EXPECT_EQ(ByteSwap32(0x11223344u), 0x44332211u);
    EXPECT_TRUE(Float_IsInfinite(-kInf));
    EXPECT_FALSE(Float_IsInfinite(kNaN));
    EXPECT_TRUE(Float_IsNaN(kNaN));
    EXPECT_FALSE(Float_IsNaN(kInf));
    EXPECT_FLOAT_EQ(DegToRad(180), 3.1415927f);
    EXPECT_FLOAT_EQ(Float_Hypot(3, 4), 5.0f);
    EXPECT_EQ(Float_Hypot(0, -4), 4.0f);
    EXPECT_EQ(Float_TruncToInt(-2.7f), -2);
    // Values an int32 can't hold, NaN included, give INT32_MIN, the result of the x86 truncating
    // conversion. A plain C++ cast would be undefined for them.
    EXPECT_EQ(Float_TruncToInt(3e9f), INT32_MIN);
    EXPECT_EQ(Float_TruncToInt(kNaN), INT32_MIN);

    const float pi = 3.1415927f;
    struct Case {
        float y, x, expected;
    } cases[] = {{0, 0, 0},
                 {-0.0f, 0, 0},
                 {2, 0, 1.5707964f},
                 {-2, -0.0f, -1.5707964f},
                 {1, 1, pi / 4},
                 {0, -1, pi},
                 {-0.0f, -1, pi},
                 {1, -1, 3 * pi / 4},
                 {-1, -1, -3 * pi / 4},
                 {3, kNaN, 1.5707964f},
                 {-3, kNaN, -1.5707964f},
                 {0, kNaN, 0}};
    // Two differences from std::atan2: a y of −0 counts as 0, so (−0, −1) gives +pi, and a NaN x
    // gives a quarter turn with the sign of y, or 0 when y is 0.
    for (const Case& c : cases) EXPECT_FLOAT_EQ(Math_Atan2(c.y, c.x), c.expected) << c.y << "," << c.x;
}

TEST(Scalar, DampingRoundingAndSmallClamps) {
    struct Case {
        float a, t, factor;
    } cases[] = {
        {0.1f, 1.0f / 60.0f, 0.1f}, {0.1f, 1.0f / 30.0f, 0.19f}, {1.0f, 0.5f, 1.0f},
        {1.0f, 0.0f, 1.0f},         {0.0f, 0.25f, 0.0f},         {kNaN, 0.1f, 1.0f},
    };
    // The factor is 1 − (1 − a)^(60t): a = 0.1 over 1/30 s gives 1 − 0.9² = 0.19. With a = 1 the
    // result is 1 even for t = 0, where the power alone would give 0.
    for (const Case& c : cases) EXPECT_NEAR(Math_DampFactor(c.a, c.t), c.factor, 1e-6f) << c.a << " " << c.t;
    // The same curve at any frame rate: two steps of a 30 Hz frame equal four of 60 Hz.
    const float at30 = Math_DampFactor(0.2f, 1.0f / 30.0f), at60 = Math_DampFactor(0.2f, 1.0f / 60.0f);
    // Both sides equal 1 − 0.8^4 = 0.5904.
    EXPECT_NEAR(1 - (1 - at30) * (1 - at30), 1 - std::pow(1 - at60, 4.0f), 1e-6f);
    // The first argument is the fraction kept per 1/60 s, so 0.5 over two such steps leaves 0.25.
    // NaN leaves 0, which matches the factor of 1 above: the value goes straight to its target.
    EXPECT_NEAR(Math_DampRemainder(0.5f, 1.0f / 30.0f), 0.25f, 1e-7f);
    EXPECT_EQ(Math_DampRemainder(0.0f, 1.0f), 0.0f);
    EXPECT_EQ(Math_DampRemainder(kNaN, 1.0f), 0.0f);

    EXPECT_EQ(Math_RoundUpToMultiple(16384, 16384), 16384);
    EXPECT_EQ(Math_RoundUpToMultiple(16385, 16384), 32768);
    // 262145 is one more than 16 · 16384, so it moves up to 17 · 16384; exact multiples stay as
    // they are.
    EXPECT_EQ(Math_RoundUpToMultiple(262145, 16384), 278528);
    EXPECT_EQ(Math_RoundUpToMultiple(0, 16), 0);

    EXPECT_NEAR(Math_Tan(0.5f), std::tan(0.5f), 1e-6f);
    EXPECT_FLOAT_EQ(Math_AsinClamped(1.5f), 1.5707964f);
    EXPECT_FLOAT_EQ(Math_AsinClamped(-7.0f), -1.5707964f);
    float p = 3.0f;
    const float q = 2.0f, r = 5.0f;
    Math_MinAssign(&p, &r);
    EXPECT_EQ(p, 3.0f);
    Math_MinAssign(&p, &q);
    EXPECT_EQ(p, 2.0f);
    EXPECT_EQ(Math_Clamp01(1.5f), 1.0f);
    EXPECT_EQ(Math_Max0(-2.0f), 0.0f);
    EXPECT_EQ(Math_Min1(3.0f), 1.0f);
    // The second argument is the upper limit; the lower one is fixed at 0.
    EXPECT_EQ(Math_ClampInt(7, 3), 3);
    EXPECT_EQ(Math_ClampInt(-4, 3), 0);
    // The low 32 bits of 2^40 are zero, so a helper that narrowed its arguments would return 0.
    EXPECT_EQ(Math_MaxI64(-5, int64_t{1} << 40), int64_t{1} << 40);
}

TEST(Scalar, Packers) {
    EXPECT_EQ(PackSnorm16(1.0f), 32767);
    EXPECT_EQ(PackSnorm16(-1.0f), -32768);
    // The results fit v · 32767.5 − 0.5, cut toward zero: −0.5 gives −16384.25 and so −16384.
    EXPECT_EQ(PackSnorm16(-0.5f), -16384);
    EXPECT_EQ(PackSnorm16(5.0f), 32767);
    EXPECT_EQ(PackSnorm16(kNaN), -32768);

    // 1 → 1023, -1 → -1024 (0x400), z: 1 → 511, -1 → -512.
    EXPECT_EQ(PackSnorm11_11_10(1, 0, 0), 1023u);
    // x takes bits 0 to 10, y bits 11 to 21 and z the top 10 bits.
    uint32_t packed = PackSnorm11_11_10(1.0f, -1.0f, 1.0f);
    EXPECT_EQ(packed & 0x7FFu, 1023u);
    EXPECT_EQ((packed >> 11) & 0x7FFu, 0x400u);
    EXPECT_EQ(packed >> 22, 511u);
    // Components outside −1 to 1 are clamped first; otherwise they would spill into neighbouring
    // fields.
    packed = PackSnorm11_11_10(5.0f, 0.0f, -5.0f);
    EXPECT_EQ(packed & 0x7FFu, 1023u);
    EXPECT_EQ((packed >> 11) & 0x7FFu, 0u); // 0·1023.5 - 0.5 truncates to 0
    EXPECT_EQ(packed >> 22, 0x200u);

    // Largest axis x positive, second and third components at their midpoints.
    EXPECT_EQ(PackUnitVector24(1, 0, 0, 1, 0), (512u << 14) | (512u << 4) | 0u | 1u | 2u);
    // Largest axis y negative, d ignored unless hasW is 4.
    EXPECT_EQ(PackUnitVector24(0, -1, 0, -1, 0) & 0xF, 4u | 2u);
    // Bit 1 is set unless hasW is 4 and d is negative; bit 0 is clear because the largest
    // component is negative.
    EXPECT_EQ(PackUnitVector24(0, -1, 0, -1, 4) & 0xF, 4u);
    // Equal largest magnitudes fall to z; components at ±0.7071 saturate to 0 and 1023.
    uint32_t tie = PackUnitVector24(0.70710677f, -0.70710677f, 0.70710677f, 1, 0);
    // Bits 2 and 3 name the largest axis: 0 for x, 4 for y, 8 for z.
    EXPECT_EQ(tie & 0xC, 8u);
    EXPECT_EQ((tie >> 14) & 0x3FF, 1023u); // second = a
    EXPECT_EQ((tie >> 4) & 0x3FF, 0u);     // third = b
}

uint32_t ExceptionMasks() {
    // Keeps bits 7 to 12, the six exception masks. Rounding mode and sticky flags are left out,
    // since ordinary arithmetic may change the flags.
    return _mm_getcsr() & 0x1F80u;
}

TEST(Scalar, FpuExceptionMaskStackIsPerThreadAndRestores) {
    uint32_t before = ExceptionMasks();
    FpuPushExceptionMask(kFpuTrapInvalid | kFpuTrapDivideByZero);
    // The argument names what should trap, while a set hardware bit suppresses a trap: 0x1F80 less
    // 0x80 and 0x200 is 0x1D00.
    EXPECT_EQ(ExceptionMasks(), 0x1D00u); // invalid and divide unmasked, the rest masked
    FpuPushExceptionMask(0);
    EXPECT_EQ(ExceptionMasks(), 0x1F80u);

    // Another thread's stack and control word are its own.
    std::thread other([] {
        uint32_t own = ExceptionMasks();
        {
            ScopedFpuExceptionMask scope(kFpuTrapDivideByZero);
            // Just the divide bit is cleared: 0x1F80 − 0x200 = 0x1D80.
            EXPECT_EQ(ExceptionMasks(), 0x1D80u);
        }
        EXPECT_EQ(ExceptionMasks(), own);
    });
    // Joining first means the pops below also show that the other thread left this thread's stack
    // alone.
    other.join();

    FpuPopExceptionMask();
    EXPECT_EQ(ExceptionMasks(), 0x1D00u);
    FpuPopExceptionMask();
    // Each push needs its pop, in reverse order; a leftover entry would leave later tests running
    // with a different mask.
    EXPECT_EQ(ExceptionMasks(), before);
}

TEST(Scalar, RemapRangeClampsOnlyWhenAsked) {
    struct Case {
        float v, expected, expectedClamped;
    } cases[] = {{15, 0.5f, 0.5f}, {30, 2.0f, 1.0f}, {0, -1.0f, 0.0f}, {10, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        // 30 lies two range widths above 10 and maps to 2; the clamped version stops at 1.
        EXPECT_FLOAT_EQ(RemapRange(c.v, 10, 20, 0, 1), c.expected) << c.v;
        EXPECT_FLOAT_EQ(RemapRangeClamped(c.v, 10, 20, 0, 1), c.expectedClamped) << c.v;
    }
    // Halfway through the input is 100 + 0.5 · (50 − 100) = 75.
    EXPECT_FLOAT_EQ(RemapRange(15, 10, 20, 100, 50), 75.0f) << "a falling output range";
}

} // namespace
