#include "core/math/dense_matrix.h"
#include "core/math/ranmar.h"
#include "core/math/rbf_interpolator.h"
#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

std::string g_log;
void CaptureLog(const char* text) {
    g_log += text;
}

Matrix16 RandomMatrix(RanmarState* random, int n) {
    Matrix16 m{};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m.m[i][j] = Ranmar_RandomFloatRange(random, -1, 1);
    }
    return m;
}

RbfInterpolator MakeInterpolator(int count, int kernel, float radius) {
    RbfInterpolator interp{};
    interp.Reset(1);
    for (int i = 0; i < count; ++i) {
        interp.samples[i][0] = static_cast<float>(i);
        interp.radius[i] = radius;
        interp.kernel[i] = kernel;
    }
    interp.count = static_cast<uint32_t>(count);
    interp.dirty = true;
    return interp;
}

TEST(DenseMatrix, CholeskySolveInvertsSymmetricPositiveDefinite) {
    RanmarState random;
    Ranmar_Init(&random, 3, 4);
    for (int n : {1, 2, 5, 16}) {
        Matrix16 b = RandomMatrix(&random, n), bt, a, identity, inverse, product;
        Matrix16_Transpose(&bt, b, n);
        Matrix16_Multiply(&a, b, bt, n);
        for (int i = 0; i < n; ++i) a.m[i][i] += 0.5f; // well away from singular
        Cholesky16 factor;
        Cholesky16_Decompose(&factor, a, n);
        EXPECT_EQ(factor.n, n);
        for (int i = 0; i < n; ++i) {
            for (int j = i + 1; j < n; ++j) EXPECT_EQ(factor.factor.m[i][j], 0.0f);
        }
        Matrix16_Identity(&identity);
        Cholesky16_Solve(factor, &inverse, identity, n);
        Matrix16_Multiply(&product, a, inverse, n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 2e-4f) << n;
        }
        // Entries outside the factor's order are copied from b untouched.
        if (n < 16) {
            EXPECT_EQ(inverse.m[15][15], 1.0f);
        }
    }
}

TEST(DenseMatrix, ElementHelpers) {
    Matrix16 a{}, b{}, out{};
    a.m[0][0] = 1, a.m[0][1] = 2, a.m[1][0] = 3, a.m[1][1] = 4;
    b.m[0][0] = 10, b.m[1][1] = 20;
    Matrix16_Add(&out, a, b, 2);
    EXPECT_EQ(out.m[1][1], 24.0f);
    Matrix16_AddScalar(&out, a, 1.5f, 2);
    EXPECT_EQ(out.m[0][1], 3.5f);
    EXPECT_EQ(Matrix16_Mean(a, 2), 2.5f);
    Matrix16_Copy(&out, a);
    EXPECT_EQ(out.m[1][0], 3.0f);
    Matrix16_Transpose(&out, a, 2);
    EXPECT_EQ(out.m[0][1], 3.0f);
    float v[3] = {1, 2, 3};
    const float w[3] = {1, 1, 2};
    Vector_AddScaled(v, 2.0f, w, 3);
    EXPECT_EQ(v[2], 7.0f);
}

TEST(DenseMatrix, SvdReconstructsAndRanks) {
    RanmarState random;
    Ranmar_Init(&random, 8, 9);
    for (int n : {2, 7, 16}) {
        Matrix16 a = RandomMatrix(&random, n);
        Svd16 svd;
        Svd16_Decompose(&svd, a, n, n);
        EXPECT_EQ(Svd16_Rank(svd), n);
        for (int j = 1; j < n; ++j) EXPECT_GE(svd.s[j - 1], svd.s[j]);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                float sum = 0;
                for (int k = 0; k < n; ++k) sum += svd.u.m[i][k] * svd.s[k] * svd.v.m[j][k];
                EXPECT_NEAR(sum, a.m[i][j], 2e-5f * n);
            }
        }
        // The pseudo-inverse of a regular matrix is its inverse.
        Matrix16 pinv, product;
        RbfWeights_PseudoInverseSvd(&pinv, a, n);
        Matrix16_Multiply(&product, a, pinv, n);
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) EXPECT_NEAR(product.m[i][j], i == j ? 1.0f : 0.0f, 2e-3f) << n;
        }
    }

    // Rank 1 in single precision: the noise singular values fall below the float tolerance
    // (a double-precision epsilon would keep them and blow up their reciprocals).
    Matrix16 rank1{};
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) rank1.m[i][j] = (i + 1.0f) * (0.1f * j + 0.3f);
    }
    Svd16 svd;
    Svd16_Decompose(&svd, rank1, 6, 6);
    EXPECT_EQ(Svd16_Rank(svd), 1);
    Matrix16 diagonal;
    Svd16_PseudoInverseDiagonal(svd, &diagonal);
    EXPECT_NEAR(diagonal.m[0][0], 1.0f / svd.s[0], 1e-6f);
    for (int j = 1; j < 6; ++j) EXPECT_EQ(diagonal.m[j][j], 0.0f);
}

TEST(RbfInterpolator, WeightsAtSamplesAndBetween) {
    RbfInterpolator interp = MakeInterpolator(2, 0, 1.0f);
    float out[16];
    float x = 0.0f;
    interp.Evaluate(out, &x);
    EXPECT_FALSE(interp.dirty);
    EXPECT_NEAR(out[0], 1.0f, 1e-3f);
    EXPECT_NEAR(out[1], 0.0f, 1e-3f);
    for (int k = 2; k < 16; ++k) EXPECT_EQ(out[k], 0.0f);
    x = 1.0f;
    interp.Evaluate(out, &x);
    EXPECT_NEAR(out[0], 0.0f, 1e-3f);
    EXPECT_NEAR(out[1], 1.0f, 1e-3f);
    x = 0.5f;
    interp.Evaluate(out, &x);
    EXPECT_NEAR(out[0], out[1], 1e-5f); // symmetric between the two

    // Sixteen samples in two dimensions, each kernel type: unit vectors at the samples.
    for (int kernel = 0; kernel < 4; ++kernel) {
        RbfInterpolator grid{};
        grid.Reset(2);
        for (int i = 0; i < 16; ++i) {
            grid.samples[i][0] = static_cast<float>(i % 4);
            grid.samples[i][1] = static_cast<float>(i / 4);
            grid.radius[i] = 1.5f;
            grid.kernel[i] = kernel;
        }
        grid.count = 16;
        grid.dirty = true;
        for (int j = 0; j < 16; ++j) {
            grid.Evaluate(out, grid.samples[j]);
            for (int k = 0; k < 16; ++k)
                EXPECT_NEAR(out[k], j == k ? 1.0f : 0.0f, 0.02f) << kernel << "/" << j;
        }
    }
}

TEST(RbfInterpolator, OneSampleNoSampleAndStaleWeights) {
    RbfInterpolator one = MakeInterpolator(1, 0, 2.0f);
    float out[16];
    float x = 1.0f;
    one.Evaluate(out, &x);
    EXPECT_NEAR(out[0], std::exp(-5.0f / 4.0f), 1e-6f); // φ(d2)/φ(0) with φ(0) = 1
    x = 0.0f;
    one.Evaluate(out, &x);
    EXPECT_FLOAT_EQ(out[0], 1.0f);

    RbfInterpolator none = MakeInterpolator(0, 0, 1.0f);
    for (float& v : out) v = 7;
    none.Evaluate(out, &x);
    for (float v : out) EXPECT_EQ(v, 0.0f);

    // A radius changed without setting dirty leaves the old weight matrix in use.
    RbfInterpolator two = MakeInterpolator(2, 2, 1.0f);
    two.Evaluate(out, &x);
    float solved[16][16];
    std::memcpy(solved, two.weights, sizeof(solved));
    two.radius[0] = two.radius[1] = 5.0f;
    two.Evaluate(out, &x);
    EXPECT_EQ(std::memcmp(solved, two.weights, sizeof(solved)), 0);
    two.dirty = true;
    two.Evaluate(out, &x);
    EXPECT_NE(std::memcmp(solved, two.weights, sizeof(solved)), 0);
}

TEST(RbfInterpolator, KernelTableAndInvalidTypes) {
    EXPECT_FLOAT_EQ(RbfKernel_Get(2)(0.0f, 2.0f), 1.0f - std::sqrt(1e-5f / 4.0f));
    EXPECT_EQ(RbfKernel_Get(2)(4.01f, 2.0f), 0.0f); // beyond the radius: exactly 0
    EXPECT_EQ(RbfKernel_Get(3)(4.01f, 2.0f), 0.0f);
    EXPECT_FLOAT_EQ(RbfKernel_Get(3)(3.0f, 2.0f), 0.5f);
    EXPECT_FLOAT_EQ(RbfKernel_Get(1)(4.0f, 2.0f), std::exp(-5.0f));
    EXPECT_EQ(RbfKernel_Get(4)(0.0f, 3.0f), 9.0f);
    EXPECT_FLOAT_EQ(RbfKernel_Get(4)(2.0f, 3.0f), -0.2f * 9.0f * std::log(2.0f));
    EXPECT_FLOAT_EQ(RbfKernel_Get(5)(2.0f, 3.0f), -0.2f * 9.0f * std::log(2.0f));
    EXPECT_FLOAT_EQ(RbfKernel_Get(6)(3.0f, 2.0f), 16.0f - 1e-5f);
    EXPECT_FLOAT_EQ(RbfKernel_Get(7)(0.5f, 2.0f), 3.0f);
    EXPECT_EQ(RbfKernel_Select(3), RbfKernel_Get(3));
    EXPECT_EQ(RbfKernel_Select(6), RbfKernel_Get(0));
    EXPECT_EQ(RbfKernel_SelectAlt(1), RbfKernel_Get(5));
    EXPECT_EQ(RbfKernel_SelectAlt(-1), RbfKernel_Get(4));
    // The batch gives each value's selected kernel exactly, in place too.
    const int32_t types[] = {-1, 0, 1, 2, 2, 3, 3, 4, 9};
    float d2[] = {0.5f, 1.5f, 4.0f, 0.0f, 4.01f, 3.0f, 4.01f, 2.0f, 0.25f};
    const float sigma[] = {1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 3.0f, 0.5f};
    float selected[9];
    for (int i = 0; i < 9; ++i) selected[i] = RbfKernel_Select(types[i])(d2[i], sigma[i]);
    RbfKernel_SelectEach(9, types, d2, sigma, d2);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(d2[i], selected[i]) << "type " << types[i];

    // A type out of the table (as read from data) is reported and treated as type 0.
    g_log.clear();
    tb::DebugSink previous = tb::SetDebugSink(&CaptureLog);
    RbfInterpolator bad = MakeInterpolator(2, 0, 1.0f);
    bad.kernel[1] = 200;
    float out[16], x = 1.0f;
    bad.Evaluate(out, &x);
    tb::SetDebugSink(previous);
    EXPECT_NE(g_log.find("RBF kernel type 200"), std::string::npos);
    RbfInterpolator good = MakeInterpolator(2, 0, 1.0f);
    float expected[16];
    good.Evaluate(expected, &x);
    EXPECT_EQ(out[0], expected[0]);
    EXPECT_EQ(out[1], expected[1]);
}

} // namespace
