/*
 * Checks the Hermite ease functions in two stages: first the solver that finds the parameter u for
 * a given x, then the eases that build on it. Solver results are fed back through the curve, so no
 * table of expected u values is needed. The forms are compared with FormC, which takes the
 * tangents of both curves directly. Range and timed blend are compared with the record's own
 * values at 0 and 1.
 */
#include "core/math/hermite_ease.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The x-curve the solver inverts.
float XCurve(float u, float b, float c) {
    return HermiteEase_Curve(u, b, c);
}

TEST(HermiteEaseTest, TheSolverInvertsLinearQuadraticAndCubicCurves) {
    struct Case {
        float b, c;
    };
    // linear (d = q = 0), quadratic (d = 0), one real root, three real roots, a flat start
    const Case cases[] = {{1.0f, 1.0f}, {0.5f, 1.5f}, {0.2f, 0.3f}, {2.5f, 2.5f}, {0.0f, 0.0f}, {1.8f, 0.1f}};
    for (const Case& k : cases) {
        // The step 0.125 is exact in binary, so the loop visits nine values and reaches 1.0
        // itself.
        for (float x = 0.0f; x <= 1.0f; x += 0.125f) {
            const float u = HermiteEase_SolveX(x, k.b, k.c);
            EXPECT_GE(u, 0.0f);
            EXPECT_LE(u, 1.0f);
            // The error is measured in x, not u: where the curve is flat, a tiny change in x moves
            // u a lot.
            EXPECT_NEAR(XCurve(u, k.b, k.c), x, 2e-3f) << "b " << k.b << " c " << k.c << " x " << x;
        }
    }
    // Out of range inputs clamp to the ends.
    EXPECT_EQ(HermiteEase_SolveX(-0.5f, 1.0f, 1.0f), 0.0f);
    EXPECT_EQ(HermiteEase_SolveX(1.5f, 1.0f, 1.0f), 1.0f);
}

TEST(HermiteEaseTest, TheSolverStaysInsideZeroToOneForDegenerateTangents) {
    // Tangents from data: the corners of the {0, 1} grid, negative and huge ones, NaN.
    const float nan = std::nanf("");
    const float tangents[] = {0.0f, 1.0f, -1.0f, 3.0f, 1e6f, -1e6f, nan};
    for (float b : tangents)
        for (float c : tangents)
            for (float x : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f}) {
                const float u = HermiteEase_SolveX(x, b, c);
                // A NaN u fails both comparisons, so this one condition also rejects NaN results.
                EXPECT_TRUE(u >= 0.0f && u <= 1.0f) << "b " << b << " c " << c << " x " << x << " u " << u;
            }
    EXPECT_EQ(HermiteEase_SolveX(0.3f, nan, 1.0f), 0.3f) << "a NaN curve reads as the straight line";
}

TEST(HermiteEaseTest, UnitTangentsAndZeroWeightsGiveAStraightLine) {
    const HermiteEaseRecord line{1.0f, 0.0f, 0.0f, 1.0f, 1.0f};
    for (float x : {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f}) {
        EXPECT_NEAR(HermiteEase_Record(x, line), x, 1e-4f);
        EXPECT_NEAR(HermiteEase_FormA(x, 0, 0, 1, 1), x, 1e-4f);
        EXPECT_NEAR(HermiteEase_FormB(x, 0, 0, 1, 1), x, 1e-4f);
        EXPECT_NEAR(HermiteEase_FormC(x, 1, 1, 1, 1), x, 1e-4f);
        EXPECT_NEAR(HermiteEase_Parameter(x, 0, 0), x, 1e-4f);
    }
    // The first value scales the result: 3 times the straight line's 0.5 gives 1.5.
    EXPECT_NEAR(HermiteEase_Record(0.5f, {3.0f, 0.0f, 0.0f, 1.0f, 1.0f}), 1.5f, 1e-4f);
}

TEST(HermiteEaseTest, FormsAAndBPutTheWeightedTangentsOnDifferentCurves) {
    const float x = 0.3f;
    const float a = HermiteEase_FormA(x, 0.5f, 0.2f, 2.0f, 0.5f);
    const float b = HermiteEase_FormB(x, 0.5f, 0.2f, 2.0f, 0.5f);
    // The 1.0 and 0.4 match each tangent times one minus its weight: 2·(1 − 0.5) = 1 and 0.5·(1 −
    // 0.2) = 0.4. FormB passes the same two pairs the other way round.
    EXPECT_NEAR(a, HermiteEase_FormC(x, 2.0f, 0.5f, 1.0f, 0.4f), 1e-5f);
    EXPECT_NEAR(b, HermiteEase_FormC(x, 1.0f, 0.4f, 2.0f, 0.5f), 1e-5f);
    EXPECT_GT(std::abs(a - b), 1e-3f);
}

TEST(HermiteEaseTest, RangeAndTimedBlendLimits) {
    const HermiteEaseRecord ease{1.0f, 0.3f, 0.6f, 1.5f, 0.5f};
    const float at0 = HermiteEase_Record(0.0f, ease);
    const float at1 = HermiteEase_Record(1.0f, ease);
    // 5 lies below the range and 25 above it, so both must land exactly on the end values, without
    // extrapolating.
    EXPECT_EQ(HermiteEase_Range(10.0f, 20.0f, 5.0f, ease), at0);
    EXPECT_EQ(HermiteEase_Range(10.0f, 20.0f, 25.0f, ease), at1);
    // A zero-width range is a step rather than a division by zero.
    EXPECT_EQ(HermiteEase_Range(10.0f, 10.0f, 9.0f, ease), at0);
    // A value equal to the edge already counts as past the step.
    EXPECT_EQ(HermiteEase_Range(10.0f, 10.0f, 10.0f, ease), at1);

    HermiteEaseRecord blend = ease;
    blend.factor = 0.0f;
    // With a zero factor the blend is finished at time 0, so the target 8 comes back exactly.
    EXPECT_EQ(HermiteEase_TimedBlend(2.0f, 8.0f, 0.0f, blend), 8.0f);
    blend.factor = 2.0f;
    // The factor acts as the duration here: time 5 is past 2 and holds the target, while time 0
    // gives the start value.
    EXPECT_NEAR(HermiteEase_TimedBlend(2.0f, 8.0f, 5.0f, blend), 8.0f, 1e-5f);
    EXPECT_NEAR(HermiteEase_TimedBlend(2.0f, 8.0f, 0.0f, blend), 2.0f, 1e-5f);
    const float mid = HermiteEase_TimedBlend(2.0f, 8.0f, 1.0f, blend);
    EXPECT_GT(mid, 2.0f);
    EXPECT_LT(mid, 8.0f);
}

} // namespace
