// The B-spline segment basis on polynomial coefficients.
#include "render/fx/curves/fx_nurbs_basis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// With four equal knots at each end the single segment is a Bezier curve, so the expected
// coefficients are known exactly.
TEST(NurbsBasis, ClampedKnotsGiveTheBernsteinBasis) {
    const float knots[8] = {0, 0, 0, 0, 1, 1, 1, 1};
    float basis[4][4];
    NurbsSegment_Basis(knots, basis);
    // Rows run from the cubic term down to the constant, columns are the control points. Column 1
    // reads 3u^3 - 6u^2 + 3u, which is 3u(1 - u)^2.
    const float bernstein[4][4] = {{-1, 3, -3, 1}, {3, -6, 3, 0}, {-3, 3, 0, 0}, {1, 0, 0, 0}};
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 4; ++m) EXPECT_FLOAT_EQ(basis[k][m], bernstein[k][m]) << k << ", " << m;

    // The rows reproduce the curve: at u = 0.5 the point is (P0 + 3 P1 + 3 P2 + P3) / 8.
    const Vec4 points[4] = {Vec4_Set(0, 0, 0, 1), Vec4_Set(1, 2, 0, 1), Vec4_Set(2, 2, 0, 1),
                            Vec4_Set(3, 0, 0, 1)};
    Vec4 rows[4];
    NurbsSegment_Rows(basis, points, rows);
    const float u = 0.5f;
    // Evaluates one lane by Horner's rule. For x this gives (0 + 3 + 6 + 3) / 8 = 1.5, and for y
    // (0 + 6 + 6 + 0) / 8 = 1.5.
    auto at = [&](int lane) {
        return ((Vec4_GetLane(rows[0], lane) * u + Vec4_GetLane(rows[1], lane)) * u +
                Vec4_GetLane(rows[2], lane)) *
                   u +
               Vec4_GetLane(rows[3], lane);
    };
    EXPECT_FLOAT_EQ(at(0), 1.5f);
    EXPECT_FLOAT_EQ(at(1), 1.5f);
    EXPECT_FLOAT_EQ(at(3), 1.0f) << "w stays 1";
}

TEST(NurbsBasis, UniformKnotsSumToOneInTheLocalParameter) {
    // Six control points of a cubic need 6 + 4 = 10 knots and give 6 - 3 = 3 segments.
    const float knots[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    float bases[3][4][4]; // n − 3 segments
    ASSERT_TRUE(NurbsCurve_Bases(knots, 6, bases));
    for (const auto& basis : bases) {
        // u runs from 0 to 1 within each segment, whatever knots the segment lies between.
        for (float u : {0.0f, 0.3f, 1.0f}) {
            float sum = 0;
            for (int m = 0; m < 4; ++m)
                sum += ((basis[0][m] * u + basis[1][m]) * u + basis[2][m]) * u + basis[3][m];
            EXPECT_NEAR(sum, 1.0f, 1e-5f) << u;
        }
        // Row 3 holds the constant terms, so it is the basis at u = 0.
        EXPECT_NEAR(basis[3][0], 1.0f / 6.0f, 1e-6f) << "uniform cubic: N0(0) = 1/6";
    }
    float unused[1][4][4];
    EXPECT_FALSE(NurbsCurve_Bases(knots, 3, unused)) << "fewer than four control points";
    const float falling[8] = {0, 0, 0, 0, 1, 0.5f, 1, 1};
    EXPECT_FALSE(NurbsCurve_Bases(falling, 4, unused));
    // NaN fails every ordered comparison, so a check that merely looks for a falling pair would
    // let this one through.
    const float nan[8] = {0, 0, 0, 0, std::numeric_limits<float>::quiet_NaN(), 1, 1, 1};
    EXPECT_FALSE(NurbsCurve_Bases(nan, 4, unused));
}

} // namespace
