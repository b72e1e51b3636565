/*
 * Checks the dense matrix routines, the SVD and the RBF weight interpolator against answers
 * reached another way: algebraic identities, an explicit inverse and a double-precision solve. The
 * helpers build interpolators and reference weights from the same samples, radii and kernels, so a
 * disagreement points at the solve. Weights are solved lazily: a test fills the fields, sets
 * dirty, and the next Evaluate solves before it answers. Tests that expect a message clear the
 * shared log string and install the capturing sink before Evaluate, then put the previous sink
 * back.
 */
#include "core/math/dense_matrix.h"
#include "core/math/ranmar.h"
#include "core/math/rbf_interpolator.h"
#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

// Text piles up here across calls, so a test clears it before capturing; otherwise a message left
// by an earlier test could satisfy its search.
std::string g_log;
void CaptureLog(const char* text) {
    g_log += text;
}

// Fills just the leading n×n block and leaves the rest 0. Each entry advances the generator, so a
// matrix depends on the sizes drawn before it as well as on the seed.
Matrix16 RandomMatrix(RanmarState* random, int n) {
    Matrix16 m{};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) m.m[i][j] = Ranmar_RandomFloatRange(random, -1, 1);
    }
    return m;
}

// The weights of W = Φᵀ·(Φ·Φᵀ + 1e-4·I)⁻¹ through an explicit inverse (A⁻¹ from the factor and
// the identity, then Φᵀ·A⁻¹): the route the interpolator took before it solved against Φ.
void InverseRouteWeights(const RbfInterpolator& r, float out[16][16]) {
    const int n = static_cast<int>(r.count);
    Matrix16 phi{}, t{}, a{}, identity, inverse, w;
    for (int i = 0; i < n; ++i) {
        // Column j uses the kernel and radius of sample j, so Φ is not symmetric once radii
        // differ. DoubleWeights has to follow the same convention or the two references would
        // describe different systems.
        for (int j = 0; j < n; ++j)
            phi.m[i][j] = RbfKernel_Get(r.kernel[j])(r.SampleDistanceSq(i, j), r.radius[j]);
    }
    Matrix16_Transpose(&t, phi, n);
    Matrix16_Multiply(&a, phi, t, n);
    // Two equal samples give Φ two equal rows, which makes Φ·Φᵀ singular. The small diagonal term
    // keeps the pivots above 0, as long as the entries are not so large that float addition drops
    // it.
    for (int i = 0; i < n; ++i) a.m[i][i] += 1e-4f;
    Cholesky16 factor;
    Cholesky16_Decompose(&factor, a, n);
    Matrix16_Identity(&identity);
    Cholesky16_Solve(factor, &inverse, identity, n);
    Matrix16_Multiply(&w, t, inverse, n);
    for (int i = 0; i < n; ++i) std::memcpy(out[i], w.m[i], sizeof(float) * n);
}

// Double-precision counterpart of the kernel table, taking a squared distance and a radius. Its
// cases must stay in step with the table's types, or the reference answers stop being comparable.
double KernelInDouble(int type, double d2, double sigma) {
    const double s2 = sigma * sigma;
    switch (type) {
    case 0:
        return std::exp(-(5.0 / s2) * d2);
    case 1:
        return std::exp(-5.0 * std::sqrt(d2 / s2));
    case 2:
        // The 1e-5 under the root keeps the value just short of 1 at distance 0: with sigma 2 it
        // is 1 - sqrt(1e-5 / 4), about 0.9984.
        return d2 > s2 ? 0.0 : 1.0 - std::sqrt((d2 + 1e-5) / s2);
    case 3:
        return d2 > s2 ? 0.0 : std::sqrt(std::fmax(1.0 - d2 / s2, 0.0));
    case 4:
    case 5:
        // The logarithm has no finite value at 0, so a coincident point gets s2 instead. For sigma
        // 3, d2 = 0 gives 9, d2 = 1 gives 0 and d2 = 2 gives about -1.25.
        return d2 <= 0 ? s2 : -0.2 * s2 * std::log(d2);
    case 6:
        return d2 <= 0 ? s2 : (d2 - 1.0) * (d2 - 1.0) * s2 - 1e-5;
    default:
        // Serves type 7 and also any number outside 0 to 6, so callers should pass table types
        // only. The value turns negative past d2 = 1: sigma 2 gives 3 at d2 = 0.5 and -12 at d2 =
        // 2.
        return d2 <= 0 ? s2 : s2 * (1.0 - d2 * d2);
    }
}

// The same W in double precision (Cholesky of Φ·Φᵀ + 1e-4·I, solved against Φ).
void DoubleWeights(const RbfInterpolator& r, double out[16][16]) {
    const int n = static_cast<int>(r.count);
    double phi[16][16], a[16][16], l[16][16] = {};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double d2 = 0;
            for (uint32_t d = 0; d < r.dimension; ++d) {
                // Widening before the subtraction keeps float rounding of the difference out of
                // the reference.
                const double diff = double(r.samples[i][d]) - r.samples[j][d];
                d2 += diff * diff;
            }
            phi[i][j] = KernelInDouble(r.kernel[j], d2, r.radius[j]);
        }
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            double sum = i == j ? 1e-4 : 0.0;
            for (int k = 0; k < n; ++k) sum += phi[i][k] * phi[j][k];
            a[i][j] = sum;
        }
    }
    // Row i divides by the diagonals of earlier rows and takes its own square root last, so the
    // rows must run in order. For {{4, 2}, {2, 5}} the factor is 2, then 1 and sqrt(5 - 1) = 2.
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j <= i; ++j) {
            double sum = a[i][j];
            for (int k = 0; k < j; ++k) sum -= l[i][k] * l[j][k];
            l[i][j] = i == j ? std::sqrt(sum) : sum / l[j][j];
        }
    }
    // Solves A·z = column c of Φ by forward and then back substitution. A is symmetric, so Φᵀ·A⁻¹
    // is the transpose of A⁻¹·Φ, and the solved column is stored as row c.
    for (int c = 0; c < n; ++c) {
        double v[16];
        for (int j = 0; j < n; ++j) {
            double sum = phi[j][c];
            for (int e = 0; e < j; ++e) sum -= l[j][e] * v[e];
            v[j] = sum / l[j][j];
        }
        // Runs backwards in place: entries above j already hold the final solution, while v[j]
        // still holds the forward result. Indexing l[e][j] reads the factor as its transpose.
        for (int j = n - 1; j >= 0; --j) {
            double sum = v[j];
            for (int e = j + 1; e < n; ++e) sum -= l[e][j] * v[e];
            v[j] = sum / l[j][j];
        }
        for (int j = 0; j < n; ++j) out[c][j] = v[j]; // W = Zᵀ
    }
}

// Places the samples at 0, 1, 2 and so on along one dimension, which is why callers pass the
// address of a single float. Nothing is solved here; dirty leaves that to the first Evaluate. A
// count of 0 is valid, and 16 is the most the arrays hold.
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
        // A matrix times its own transpose is symmetric with no negative eigenvalue. Adding 0.5 to
        // the diagonal then keeps every eigenvalue at 0.5 or more, so the factor exists for
        // whatever b was drawn.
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
            // Rebuilds a as U·S·Vᵀ. The index order v.m[j][k] means that the decomposition stores
            // V itself, not its transpose.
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
    // Every row is a multiple of the first, so only one singular value is real and the rest come
    // from rounding.
    for (int i = 0; i < 6; ++i) {
        for (int j = 0; j < 6; ++j) rank1.m[i][j] = (i + 1.0f) * (0.1f * j + 0.3f);
    }
    Svd16 svd;
    Svd16_Decompose(&svd, rank1, 6, 6);
    EXPECT_EQ(Svd16_Rank(svd), 1);
    Matrix16 diagonal;
    Svd16_PseudoInverseDiagonal(svd, &diagonal);
    EXPECT_NEAR(diagonal.m[0][0], 1.0f / svd.s[0], 1e-6f);
    // A dropped singular value must give 0 here and not its huge reciprocal, which would swamp the
    // pseudo-inverse with noise.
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
        // A 4×4 grid with spacing 1; sample 6, for instance, sits at (2, 1). With radius 1.5 the
        // cut-off kernels 2 and 3 reach d2 = 2.25, so they still see diagonal neighbours at d2 =
        // 2.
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
    // The tolerance also rules out the 1e-4 diagonal term for a single sample: dividing by 1.0001
    // would move 0.2865 by about 2.9e-5, far more than 1e-6.
    EXPECT_NEAR(out[0], std::exp(-5.0f / 4.0f), 1e-6f); // φ(d2)/φ(0) with φ(0) = 1
    x = 0.0f;
    one.Evaluate(out, &x);
    EXPECT_FLOAT_EQ(out[0], 1.0f);

    RbfInterpolator none = MakeInterpolator(0, 0, 1.0f);
    // The filler value shows that Evaluate writes the zeros itself instead of leaving the output
    // alone.
    for (float& v : out) v = 7;
    none.Evaluate(out, &x);
    for (float v : out) EXPECT_EQ(v, 0.0f);

    // A radius changed without setting dirty leaves the old weight matrix in use.
    RbfInterpolator two = MakeInterpolator(2, 2, 1.0f);
    two.Evaluate(out, &x);
    float solved[16][16];
    std::memcpy(solved, two.weights, sizeof(solved));
    // Kernel 2 at distance 1 is about 0 with radius 1 and about 0.8 with radius 5, so a fresh
    // solve cannot reproduce the old bytes. That makes both memory comparisons below meaningful.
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
    // Selector numbers are not table types: selector 6 yields kernel 0 although the table has its
    // own type 6, and the alternative selector answers -1 with type 4 and 1 with type 5.
    EXPECT_EQ(RbfKernel_Select(3), RbfKernel_Get(3));
    EXPECT_EQ(RbfKernel_Select(6), RbfKernel_Get(0));
    EXPECT_EQ(RbfKernel_SelectAlt(1), RbfKernel_Get(5));
    EXPECT_EQ(RbfKernel_SelectAlt(-1), RbfKernel_Get(4));
    // The batch gives each value's selected kernel exactly, in place too.
    const int32_t types[] = {-1, 0, 1, 2, 2, 3, 3, 4, 9};
    float d2[] = {0.5f, 1.5f, 4.0f, 0.0f, 4.01f, 3.0f, 4.01f, 2.0f, 0.25f};
    const float sigma[] = {1.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 2.0f, 3.0f, 0.5f};
    float selected[9];
    // The expected values must be taken first, because the batch call then overwrites d2 with its
    // results.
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
    // Differs from the bad interpolator in kernel[1] alone, so exact equality means that type 200
    // ran the same arithmetic as type 0.
    RbfInterpolator good = MakeInterpolator(2, 0, 1.0f);
    float expected[16];
    good.Evaluate(expected, &x);
    EXPECT_EQ(out[0], expected[0]);
    EXPECT_EQ(out[1], expected[1]);
}

// The solve against Φ rounds differently from the inverse route, by at most what that route
// itself is off the double-precision answer: both differences stay within 3 times the inverse
// route's own error plus 1e-5, over every kernel and near-singular layouts (where the solve is
// the closer of the two).
TEST(RbfInterpolator, SolvedWeightsMatchTheInverseRouteAndDoublePrecision) {
    enum Layout { kSpread, kClustered, kDuplicate, kCoincident };
    struct Case {
        const char* name;
        int kernel, count, dims;
        float radius;
        Layout layout;
    };
    // The radius sets the conditioning: 1e-3 makes the gaussian vanish between distinct samples,
    // leaving Φ near the identity, while 100 puts about 1e4 on the log kernel's diagonal, where
    // the 1e-4 term hardly counts.
    const Case cases[] = {
        {"gaussian 2x1", 0, 2, 1, 1.5f, kSpread},
        {"gaussian 5x3", 0, 5, 3, 1.5f, kSpread},
        {"gaussian 16x32", 0, 16, 32, 2.5f, kSpread},
        {"exponential 16x3", 1, 16, 3, 1.5f, kSpread},
        {"cone 16x3", 2, 16, 3, 1.5f, kSpread},
        {"cap 16x3", 3, 16, 3, 1.5f, kSpread},
        {"log 16x3", 4, 16, 3, 1.5f, kSpread},
        {"log, wide 16x3", 4, 16, 3, 100.0f, kSpread},
        {"log alt 8x3", 5, 8, 3, 1.5f, kSpread},
        {"gaussian, narrow 16x3", 0, 16, 3, 1e-3f, kSpread},
        // Near singular: samples within 0.01 of each other, two equal, all equal.
        {"gaussian clustered", 0, 16, 3, 2.0f, kClustered},
        {"cap clustered", 3, 16, 3, 2.0f, kClustered},
        {"gaussian duplicate", 0, 6, 3, 1.5f, kDuplicate},
        {"cone duplicate", 2, 6, 3, 1.5f, kDuplicate},
        {"gaussian coincident", 0, 16, 3, 1.5f, kCoincident},
    };
    for (int seed = 0; seed < 4; ++seed) {
        RanmarState random;
        Ranmar_Init(&random, 12 + seed, 34);
        // The cases share one generator per seed, so inserting or reordering entries changes the
        // samples of those that follow. The coincident layout draws no samples but still draws its
        // eight query points.
        for (const Case& c : cases) {
            const float spread = c.layout == kClustered ? 0.01f : 1.0f;
            RbfInterpolator r{};
            r.Reset(uint32_t(c.dims));
            for (int i = 0; i < c.count; ++i) {
                for (int d = 0; d < 32; ++d)
                    r.samples[i][d] = d >= c.dims ? 0.0f
                                      : c.layout == kCoincident
                                          ? 0.25f
                                          : spread * Ranmar_RandomFloatRange(&random, -1, 1);
                r.radius[i] = c.radius * (1.0f + 0.25f * float(i % 3)); // Φ not symmetric
                r.kernel[i] = c.kernel;
            }
            if (c.layout == kDuplicate) std::memcpy(r.samples[1], r.samples[0], sizeof r.samples[0]);
            r.count = uint32_t(c.count);
            r.dirty = true;
            float inverse[16][16];
            double exact[16][16];
            // Both references read the samples, radii and kernels but not r.weights, so they stay
            // independent of the solve under test.
            InverseRouteWeights(r, inverse);
            DoubleWeights(r, exact);
            double worstInverse = 0, worstSolved = 0, vsInverse = 0;
            // At every sample and at eight points between them.
            for (int p = 0; p < c.count + 8; ++p) {
                float x[32] = {};
                for (int d = 0; d < c.dims; ++d)
                    x[d] = p < c.count ? r.samples[p][d]
                                       : 0.5f * spread * Ranmar_RandomFloatRange(&random, -1, 1);
                float solved[16];
                r.Evaluate(solved, x);
                float phi[16];
                double phiExact[16];
                for (int i = 0; i < c.count; ++i) {
                    // The two sums stay apart so that the float route carries its own rounding and
                    // the double route none of it.
                    float d2 = 0;
                    double e2 = 0;
                    for (int d = 0; d < c.dims; ++d) {
                        d2 += (x[d] - r.samples[i][d]) * (x[d] - r.samples[i][d]);
                        e2 += (double(x[d]) - r.samples[i][d]) * (double(x[d]) - r.samples[i][d]);
                    }
                    phi[i] = RbfKernel_Get(c.kernel)(d2, r.radius[i]);
                    phiExact[i] = KernelInDouble(c.kernel, e2, r.radius[i]);
                }
                for (int k = 0; k < c.count; ++k) {
                    float viaInverse = 0;
                    double viaExact = 0;
                    for (int i = 0; i < c.count; ++i) {
                        viaInverse += phi[i] * inverse[i][k];
                        viaExact += phiExact[i] * exact[i][k];
                    }
                    // This must be an assertion ahead of the maxima: fmax returns the other
                    // operand when one is NaN, so a NaN weight would otherwise pass unseen.
                    ASSERT_TRUE(std::isfinite(solved[k])) << c.name;
                    vsInverse = std::fmax(vsInverse, std::fabs(double(solved[k]) - viaInverse));
                    worstInverse = std::fmax(worstInverse, std::fabs(viaInverse - viaExact));
                    worstSolved = std::fmax(worstSolved, std::fabs(solved[k] - viaExact));
                }
            }
            // The bound scales with how hard the case is: an inverse-route error of 2e-4 allows
            // 6.1e-4. The constant keeps it usable when that route is almost exact.
            const double tolerance = 3.0 * worstInverse + 1e-5;
            EXPECT_LE(vsInverse, tolerance) << c.name << " seed " << seed;
            EXPECT_LE(worstSolved, tolerance) << c.name << " seed " << seed;
        }
    }
}

// Type 7 with squared distances up to 12 makes Φ·Φᵀ so large that 1e-4 is lost in single
// precision: the factor breaks down (NaN through the old inverse route as well). The
// interpolator reports it and answers zero weights; lanes past the count stay 0 even when a
// kernel value is infinite.
TEST(RbfInterpolator, BrokenDownSolveGivesZeroWeights) {
    RanmarState random;
    Ranmar_Init(&random, 5, 6);
    RbfInterpolator r{};
    r.Reset(3);
    for (int i = 0; i < 16; ++i) {
        for (int d = 0; d < 3; ++d) r.samples[i][d] = Ranmar_RandomFloatRange(&random, -1, 1);
        // At d2 = 12 and sigma 1.5 the kernel is 2.25·(1 - 144), about -322, whose square is near
        // 1e5. Neighbouring floats there are about 0.008 apart, so adding 1e-4 changes nothing.
        r.radius[i] = 1.5f;
        r.kernel[i] = 7;
    }
    r.count = 16;
    r.dirty = true;
    float inverse[16][16];
    // Confirms first that this layout really breaks a single-precision factor; without that, the
    // zero weights below would prove nothing.
    InverseRouteWeights(r, inverse);
    bool inverseFinite = true;
    for (auto& row : inverse)
        for (float v : row) inverseFinite = inverseFinite && std::isfinite(v);
    EXPECT_FALSE(inverseFinite);

    g_log.clear();
    tb::DebugSink previous = tb::SetDebugSink(&CaptureLog);
    float out[16];
    // The query is sample 3 itself, where a working solve would put about 1 in lane 3, so all
    // zeros can only be the fallback. The solve runs inside this call, hence the sink is already
    // in place.
    r.Evaluate(out, r.samples[3]);
    tb::SetDebugSink(previous);
    EXPECT_NE(g_log.find("not finite"), std::string::npos);
    for (float v : out) EXPECT_EQ(v, 0.0f);

    RbfInterpolator two = MakeInterpolator(2, 6, 1.0f);
    // The square, 1e40, is past the float maximum of about 3.4e38, so d2 itself becomes infinite.
    // Infinity times a zero weight is NaN, so the unused lanes cannot simply come from that
    // product.
    const float far = 1e20f; // (d2 - 1)²·σ² overflows
    two.Evaluate(out, &far);
    for (int k = 2; k < 16; ++k) EXPECT_EQ(out[k], 0.0f) << k;
}

} // namespace
