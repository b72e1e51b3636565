#include "core/math/mat44.h"
#include "core/math/math_constants.h"
#include "core/math/quat.h"
#include "core/math/ranmar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265f;

void ExpectVec(Vec4 v, float x, float y, float z, float w, float tolerance = 1e-5f) {
    EXPECT_NEAR(Vec4_GetX(v), x, tolerance);
    EXPECT_NEAR(Vec4_GetY(v), y, tolerance);
    EXPECT_NEAR(Vec4_GetZ(v), z, tolerance);
    EXPECT_NEAR(Vec4_GetW(v), w, tolerance);
}

void ExpectMatNear(const Mat44& a, const Mat44& b, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(Mat44_Get(a, r, c), Mat44_Get(b, r, c), tolerance) << r << "," << c;
    }
}

uint32_t Bits(float f) {
    uint32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Random inputs from a fixed seed so that failures reproduce.
struct Random {
    RanmarState state;
    explicit Random(uint32_t seed) { Ranmar_SeedFromInt(&state, seed); }
    float Next(float lo, float hi) { return Ranmar_RandomFloatRange(&state, lo, hi); }
    Vec4 NextVec(float lo, float hi) {
        return Vec4_Set(Next(lo, hi), Next(lo, hi), Next(lo, hi), Next(lo, hi));
    }
    Mat44 NextMatrix() {
        return Mat44_FromRows(NextVec(-2, 2), NextVec(-2, 2), NextVec(-2, 2), NextVec(-2, 2));
    }
    Quat NextQuat() {
        Vec4 v = NextVec(-1, 1);
        return {Vec4_Mul(v, Vec4_ReciprocalSqrt(Vec4_Dot4(v, v)))};
    }
    Mat44 NextAffine() {
        Mat44 m = Mat44_FromQuat(NextQuat());
        for (int i = 0; i < 3; ++i) m.r[i] = Vec4_Scale(m.r[i], Next(0.5f, 2.0f));
        m.r[3] = Vec4_SetW(NextVec(-10, 10), Vec4_Splat(1));
        return m;
    }
};

TEST(Vec4, RecipesAndSummationOrder) {
    // Refined estimates: at least 20 good bits whatever the processor's estimate.
    for (float x : {0.001f, 0.3f, 1.0f, 3.0f, 12345.0f}) {
        EXPECT_NEAR(Vec4_GetX(Vec4_Reciprocal(Vec4_Splat(x))) * x, 1.0f, 2e-6f) << x;
        EXPECT_NEAR(Vec4_GetX(Vec4_ReciprocalSqrt(Vec4_Splat(x))) * std::sqrt(x), 1.0f, 2e-6f) << x;
    }
    // No guard: the refinement of the infinite estimate of 1/0 is not finite (0·inf is NaN).
    EXPECT_FALSE(Vec4_IsFinite(Vec4_Reciprocal(Vec4_Zero())));

    // y + (z + x): with x = 1e8, y = 1, z = -1e8 the sum is exactly 1; (x + y) + z would give 0.
    EXPECT_EQ(Vec4_GetX(Vec4_Dot3(Vec4_Set(1e8f, 1, -1e8f, 99), Vec4_Set(1, 1, 1, 1))), 1.0f);
    // (x + z) + (y + w): x and z cancel first.
    EXPECT_EQ(Vec4_GetX(Vec4_Dot4(Vec4_Set(1e8f, 1, -1e8f, 1), Vec4_Splat(1))), 2.0f);
    Vec4 dot = Vec4_Dot3(Vec4_Set(1, 2, 3, 4), Vec4_Set(5, 6, 7, 8));
    ExpectVec(dot, 38, 38, 38, 38, 0);
}

TEST(Vec4, LengthAndNormalise) {
    ExpectVec(Vec4_Normalize3(Vec4_Set(3, 0, 4, 7)), 0.6f, 0, 0.8f, 7);
    ExpectVec(Vec4_Normalize3(Vec4_Set(0, 0, 0, 5)), 0, 0, 0, 5, 0);
    ExpectVec(Vec4_Normalize3(Vec4_Set(1e-16f, 0, 0, 5), Vec4_Set(9, 8, 7, 6)), 9, 8, 7, 5, 0);
    ExpectVec(Vec4_Normalize3ZeroW(Vec4_Set(0, 2, 0, 5)), 0, 1, 0, 0);
    ExpectVec(Vec4_Normalize3ZeroW(Vec4_Set(1e-16f, 0, 0, 5)), 1e-16f, 0, 0, 0, 0);

    EXPECT_NEAR(Vec4_GetX(Vec4_Length3(Vec4_Set(3, 4, 12, 100))), 13.0f, 1e-5f);
    // Below the smallest normal float the length is exactly 0, not an estimate of it.
    EXPECT_EQ(Bits(Vec4_GetX(Vec4_Length3(Vec4_Set(1e-20f, 0, 0, 0)))), 0u);
    EXPECT_EQ(Vec4_GetX(Vec4_LengthSquared3(Vec4_Set(1, 2, 3, 100))), 14.0f);
    EXPECT_TRUE(Vec4_IsUnit3(Vec4_Set(0.6f, 0, 0.8f, 5)));
    EXPECT_FALSE(Vec4_IsUnit3(Vec4_Set(1.1f, 0, 0, 0)));
}

TEST(Vec4, LanesNegationAndNaNRules) {
    Vec4 v = Vec4_Set(1, 2, 3, 4);
    Vec4 s = Vec4_Set(9, 8, 7, 6);
    ExpectVec(Vec4_SetX(v, s), 9, 2, 3, 4, 0);
    ExpectVec(Vec4_SetY(v, s), 1, 9, 3, 4, 0);
    ExpectVec(Vec4_SetZ(v, s), 1, 2, 9, 4, 0);
    ExpectVec(Vec4_SetW(v, s), 1, 2, 3, 9, 0);
    ExpectVec(Vec4_SplatLane(v, 1), 2, 2, 2, 2, 0);
    ExpectVec(Vec4_SplatLane(v, 7), 4, 4, 4, 4, 0);
    EXPECT_EQ(Bits(Vec4_GetW(Vec4_SetBitsW(0, 0, 0, 0xDEADBEEF))), 0xDEADBEEFu);

    // 0 - v: a zero lane becomes +0.
    EXPECT_EQ(Bits(Vec4_GetX(Vec4_Neg(Vec4_Zero()))), 0u);
    ExpectVec(Vec4_Abs(Vec4_Set(-1, 2, -0.0f, -4)), 1, 2, 0, 4, 0);
    EXPECT_EQ(Bits(Vec4_GetZ(Vec4_Abs(Vec4_Set(-1, 2, -0.0f, -4)))), 0u);

    // SIMD max and min hand back the second operand when a lane is NaN.
    EXPECT_EQ(Vec4_GetX(Vec4_Max(Vec4_Splat(kNaN), Vec4_Splat(2))), 2.0f);
    EXPECT_TRUE(std::isnan(Vec4_GetX(Vec4_Max(Vec4_Splat(2), Vec4_Splat(kNaN)))));
    // Clamp is max(min(v, hi), lo): reversed bounds give lo.
    EXPECT_EQ(Vec4_GetX(Vec4_Clamp(Vec4_Splat(5), Vec4_Splat(3), Vec4_Splat(1))), 3.0f);
    ExpectVec(Vec4_Lerp(Vec4_Splat(2), Vec4_Splat(4), Vec4_Set(0, 0.5f, 1, 2)), 2, 3, 4, 6, 0);
    ExpectVec(Vec4_ScalarDiv(1.0f, Vec4_Set(2, 4, 8, 0.5f)), 0.5f, 0.25f, 0.125f, 2.0f);
    ExpectVec(Vec4_DivScalar(Vec4_Set(2, 4, 8, 1), 4.0f), 0.5f, 1, 2, 0.25f);

    EXPECT_TRUE(Vec4_EqualsScalarX(Vec4_Splat(kNaN), 1.0f));
    EXPECT_FALSE(Vec4_EqualsScalarX(Vec4_Splat(2), 1.0f));
    EXPECT_TRUE(Vec4_GreaterEqualScalarX(Vec4_Splat(1), 1.0f));
    EXPECT_FALSE(Vec4_GreaterEqualScalarX(Vec4_Splat(kNaN), 1.0f));
    EXPECT_FALSE(Vec4_GreaterEqualScalarX(Vec4_Splat(1), kNaN));
}

TEST(Vec4, Classification) {
    EXPECT_TRUE(Vec4_AnySignBit(Vec4_Set(1, 1, 1, -0.0f)));
    EXPECT_FALSE(Vec4_AnySignBit(Vec4_Set(1, 1, 1, 0)));
    EXPECT_TRUE(Vec4_IsFinite(Vec4_Set(FLT_MAX, -FLT_MAX, 0, 1e-45f)));
    EXPECT_FALSE(Vec4_IsFinite(Vec4_Set(0, 0, 0, -kInf)));
    EXPECT_FALSE(Vec4_IsFinite(Vec4_Set(0, kNaN, 0, 0)));
    EXPECT_TRUE(Vec4_HasInfinity(Vec4_Set(0, 0, -kInf, 0)));
    EXPECT_FALSE(Vec4_HasInfinity(Vec4_Set(0, kNaN, 0, 0)));
    EXPECT_TRUE(Vec4_HasNaN(Vec4_Set(0, -kNaN, 0, 0)));
    EXPECT_FALSE(Vec4_HasNaN(Vec4_Set(kInf, 0, 0, 0)));
    EXPECT_TRUE(Vec4_IsZero3(Vec4_Set(0, -0.0f, kNaN, 5)));
    EXPECT_FALSE(Vec4_IsZero3(Vec4_Set(0, 1e-30f, 0, 0)));

    // +0 and -0 differ by 0; opposite signs match only within maxAbs; one ulp apart match.
    EXPECT_TRUE(Vec4_AlmostEqual(Vec4_Splat(0.0f), Vec4_Splat(-0.0f), 0, 0));
    EXPECT_FALSE(Vec4_AlmostEqual(Vec4_Splat(1.0f), Vec4_Splat(-1.0f), 1.9f, INT32_MAX));
    EXPECT_TRUE(Vec4_AlmostEqual(Vec4_Splat(1.0f), Vec4_Splat(std::nextafter(1.0f, 2.0f)), 0, 1));
    EXPECT_FALSE(Vec4_AlmostEqual(Vec4_Splat(1.0f), Vec4_Splat(std::nextafter(1.0f, 2.0f)), 0, 0));
    EXPECT_TRUE(Float_AlmostEqualRelative(100.0f, 101.0f, 0.0f, 0.01f));
    EXPECT_FALSE(Float_AlmostEqualRelative(100.0f, 102.0f, 0.5f, 0.01f));

    Float3 out;
    Vec4_StoreXYZ(Vec4_Set(1, 2, 3, 4), &out);
    EXPECT_EQ(out.x, 1);
    EXPECT_EQ(out.y, 2);
    EXPECT_EQ(out.z, 3);
}

TEST(Mat44, ConventionsRowVectorsAndProductOrder) {
    // A point picks up the translation, a direction does not.
    Mat44 m = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitZ(), Vec4_Set(10, 20, 30, 1));
    ExpectVec(Mat44_Transform(Vec4_Set(1, 2, 3, 1), m), 11, 22, 33, 1, 0);
    ExpectVec(Mat44_Transform(Vec4_Set(1, 2, 3, 0), m), 1, 2, 3, 0, 0);

    // A positive angle about Y turns Z toward X; about X turns Y toward Z; about Z X toward Y.
    ExpectVec(Mat44_Transform(Vec4_UnitZ(), Mat44_RotationY(kPi / 2)), 1, 0, 0, 0);
    ExpectVec(Mat44_Transform(Vec4_UnitY(), Mat44_RotationX(kPi / 2)), 0, 0, 1, 0);
    ExpectVec(Mat44_Transform(Vec4_UnitX(), Mat44_RotationZ(kPi / 2)), 0, 1, 0, 0);

    // v·(A·B) = (v·A)·B, and out may alias an input.
    Random random(7);
    for (int i = 0; i < 50; ++i) {
        Mat44 a = random.NextMatrix(), b = random.NextMatrix();
        Vec4 v = random.NextVec(-3, 3);
        Mat44 ab;
        Mat44::Mul(a, ab, b);
        Vec4 direct = Mat44_Transform(v, ab);
        Vec4 chained = Mat44_Transform(Mat44_Transform(v, a), b);
        EXPECT_TRUE(Vec4_AlmostEqual(direct, chained, 1e-4f, 16));
        Mat44 aliased = a;
        Mat44::Mul(aliased, aliased, b);
        EXPECT_TRUE(Mat44_AlmostEqual(aliased, ab, 0, 0));
    }
}

TEST(Mat44, TransposeDeterminantAndInverseOnRandomInput) {
    Random random(11);
    Mat44 identity = Mat44_Identity();
    EXPECT_TRUE(Mat44_IsIdentity(identity));
    for (int i = 0; i < 200; ++i) {
        Mat44 m = random.NextMatrix();
        Mat44 t = Mat44_Transpose(m);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) EXPECT_EQ(Mat44_Get(t, r, c), Mat44_Get(m, c, r));
        }
        float det = Vec4_GetX(Mat44_Determinant(m));
        EXPECT_NEAR(Vec4_GetX(Mat44_Determinant(t)), det, 1e-4f * (1 + std::fabs(det)));
        if (std::fabs(det) < 0.05f) continue; // poorly conditioned: tolerance would say nothing
        Mat44 inverse = Mat44_Inverse(m), product;
        Mat44::Mul(m, product, inverse);
        ExpectMatNear(product, identity, 2e-3f);
        Mat44::Mul(inverse, product, m);
        ExpectMatNear(product, identity, 2e-3f);
        // adj(m) = det·inverse
        Mat44 adjugate = Mat44_Adjugate(m);
        for (int r = 0; r < 4; ++r) {
            ExpectVec(adjugate.r[r], Mat44_Get(inverse, r, 0) * det, Mat44_Get(inverse, r, 1) * det,
                      Mat44_Get(inverse, r, 2) * det, Mat44_Get(inverse, r, 3) * det,
                      1e-3f * (1 + std::fabs(det)));
        }
    }
    // det(A·B) = det(A)·det(B) on a known case; a singular matrix gives non-finite values.
    Mat44 scale =
        Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0, 3, 0, 0), Vec4_Set(0, 0, 4, 0), Vec4_UnitW());
    EXPECT_FLOAT_EQ(Vec4_GetX(Mat44_Determinant(scale)), 24.0f);
    Mat44 singular = Mat44_FromRows(Vec4_Set(1, 2, 3, 4), Vec4_Set(2, 4, 6, 8), Vec4_UnitZ(), Vec4_UnitW());
    EXPECT_FALSE(Mat44_IsFinite(Mat44_Inverse(singular)));
}

// The inverse of the same float matrix in double precision, by Gauss-Jordan with pivoting.
void InverseInDoubles(const Mat44& m, double (&inverse)[4][4]) {
    double a[4][8];
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 8; ++c) a[r][c] = c < 4 ? Mat44_Get(m, r, c) : (c - 4 == r ? 1.0 : 0.0);
    }
    for (int c = 0; c < 4; ++c) {
        int pivot = c;
        for (int r = c + 1; r < 4; ++r) {
            if (std::fabs(a[r][c]) > std::fabs(a[pivot][c])) pivot = r;
        }
        std::swap(a[c], a[pivot]);
        double scale = 1.0 / a[c][c];
        for (double& x : a[c]) x *= scale;
        for (int r = 0; r < 4; ++r) {
            double f = r == c ? 0.0 : a[r][c];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[c][k];
        }
    }
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) inverse[r][c] = a[r][c + 4];
    }
}

TEST(Mat44, InverseIsCloseToFullPrecisionOnWellConditionedInput) {
    // Diagonally dominant matrices at several scales: every element of the inverse within a
    // few float roundings of the exact inverse, and M·inverse(M) within as much of I.
    Random random(23);
    const float scales[] = {1e-3f, 1.0f, 1e3f};
    for (int i = 0; i < 3000; ++i) {
        float scale = scales[i % 3];
        Mat44 m;
        for (int r = 0; r < 4; ++r) {
            Vec4 row = random.NextVec(-1, 1);
            float diagonal = Vec4_GetLane(row, r) + (random.Next(0, 1) < 0.5f ? 3.0f : -3.0f);
            float lanes[4] = {Vec4_GetX(row), Vec4_GetY(row), Vec4_GetZ(row), Vec4_GetW(row)};
            lanes[r] = diagonal;
            m.r[r] = Vec4_Scale(Vec4_Set(lanes[0], lanes[1], lanes[2], lanes[3]), scale);
        }
        Mat44 inverse = Mat44_Inverse(m);
        double exact[4][4];
        InverseInDoubles(m, exact);
        double largest = 0, error = 0, residual = 0;
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                largest = std::max(largest, std::fabs(exact[r][c]));
                error = std::max(error, std::fabs(Mat44_Get(inverse, r, c) - exact[r][c]));
                double sum = 0;
                for (int k = 0; k < 4; ++k) sum += double{Mat44_Get(m, r, k)} * Mat44_Get(inverse, k, c);
                residual = std::max(residual, std::fabs(sum - (r == c ? 1.0 : 0.0)));
            }
        }
        ASSERT_LT(error / largest, 1.5e-6) << i;
        ASSERT_LT(residual, 1.5e-6) << i;
    }
    // Exactly singular inputs come out non-finite.
    const Mat44 singular[] = {
        Mat44_FromRows(Vec4_Zero(), Vec4_Zero(), Vec4_Zero(), Vec4_Zero()),
        Mat44_FromRows(Vec4_Set(1, 2, 3, 0), Vec4_Set(4, 5, 6, 0), Vec4_Set(7, 8, 9, 0),
                       Vec4_Set(1, 1, 1, 0)),
        Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_UnitX(), Vec4_UnitW()),
    };
    for (const Mat44& m : singular) EXPECT_FALSE(Mat44_IsFinite(Mat44_Inverse(m)));
}

TEST(Mat44, AffineInverseAndOrthonormalize) {
    Random random(5);
    for (int i = 0; i < 100; ++i) {
        Mat44 m = random.NextAffine();
        Mat44 fast;
        Mat44_InverseAffine(&fast, m);
        ExpectMatNear(fast, Mat44_Inverse(m), 2e-4f);
        for (int r = 0; r < 3; ++r) EXPECT_EQ(Vec4_GetW(fast.r[r]), 0.0f);
        EXPECT_EQ(Vec4_GetW(fast.r[3]), 1.0f);
    }
    // A flat 3x3 part is scaled by 1e18 instead of dividing by zero.
    Mat44 flat = Mat44_FromRows(Vec4_UnitX(), Vec4_UnitY(), Vec4_Zero(), Vec4_UnitW());
    Mat44 out;
    Mat44_InverseAffine(&out, flat);
    EXPECT_TRUE(Mat44_IsFinite(out));
    EXPECT_TRUE(
        Mat44_IsZero3x3(Mat44_FromRows(Vec4_Set(0, 0, 0, 5), Vec4_Zero(), Vec4_Zero(), Vec4_Splat(3))));

    Mat44 skewed = Mat44_FromRows(Vec4_Set(2, 0.1f, 0, 7), Vec4_Set(0.3f, 3, 0.2f, 8), Vec4_Set(5, 5, 5, 9),
                                  Vec4_Set(1, 2, 3, 1));
    EXPECT_FALSE(Mat44_IsOrthonormal(skewed));
    Mat44_Orthonormalize(&out, skewed);
    EXPECT_TRUE(Mat44_IsOrthonormal(out));
    EXPECT_NEAR(Vec4_GetX(Mat44_Determinant(Mat44_FromRows(out.r[0], out.r[1], out.r[2], Vec4_UnitW()))),
                1.0f, 1e-4f);
    ExpectVec(Vec4_Normalize3(out.r[0]), 2 / std::sqrt(4.01f), 0.1f / std::sqrt(4.01f), 0, 7, 1e-5f);
    EXPECT_EQ(Vec4_GetW(out.r[1]), 8.0f);
    EXPECT_EQ(Vec4_GetW(out.r[2]), 9.0f);
    ExpectVec(out.r[3], 1, 2, 3, 1, 0);
}

TEST(Mat44, OrthonormalizeRowsKeepsAMirroredBasis) {
    // z points against x × y: the cross-product form flips it, Gram-Schmidt keeps it.
    Mat44 mirrored = Mat44_FromRows(Vec4_Set(2, 0, 0, 0), Vec4_Set(0.5f, 3, 0, 0),
                                    Vec4_Set(0.2f, 0.1f, -4, 0), Vec4_Set(1, 2, 3, 1));
    Mat44 out;
    Mat44_OrthonormalizeRows(&out, mirrored);
    EXPECT_TRUE(Mat44_IsOrthonormal(out));
    ExpectVec(out.r[0], 1, 0, 0, 0, 1e-5f);
    ExpectVec(out.r[1], 0, 1, 0, 0, 1e-5f);
    ExpectVec(out.r[2], 0, 0, -1, 0, 1e-5f);
    ExpectVec(out.r[3], 1, 2, 3, 1, 0);
}

TEST(Quat, FromMatrixCases) {
    ExpectVec(Quat_FromMatrix(Mat44_Identity()).v, 0, 0, 0, 1, 0);
    // 180° about Y takes the largest-diagonal branch with i = 1.
    Mat44 turn = Mat44_FromRows(Vec4_Set(-1, 0, 0, 0), Vec4_UnitY(), Vec4_Set(0, 0, -1, 0), Vec4_UnitW());
    ExpectVec(Quat_FromMatrix(turn).v, 0, 1, 0, 0, 0);
    for (float a : {0.3f, 1.0f, 2.5f, -1.2f}) {
        ExpectVec(Quat_FromMatrix(Mat44_RotationX(a)).v, std::sin(a / 2), 0, 0, std::cos(a / 2));
    }
    // Three radians about each axis: a negative trace, so that axis leads (i = 0, 1, 2) and the
    // other terms come from the off-diagonal sums and differences.
    const float s = std::sin(1.5f), c = std::cos(1.5f);
    ExpectVec(Quat_FromMatrix(Mat44_RotationX(3.0f)).v, s, 0, 0, c, 2e-6f);
    ExpectVec(Quat_FromMatrix(Mat44_RotationY(3.0f)).v, 0, s, 0, c, 2e-6f);
    ExpectVec(Quat_FromMatrix(Mat44_RotationZ(3.0f)).v, 0, 0, s, c, 2e-6f);
}

TEST(Quat, MatrixRoundTripAndRotationOnRandomInput) {
    Random random(3);
    for (int i = 0; i < 200; ++i) {
        Quat q = random.NextQuat();
        Quat back = Quat_FromMatrix(Mat44_FromQuat(q));
        // q and -q are the same rotation.
        float sign = Vec4_GetX(Vec4_Dot4(q.v, back.v)) < 0 ? -1.0f : 1.0f;
        EXPECT_TRUE(Vec4_AlmostEqual(Vec4_Scale(back.v, sign), q.v, 2e-5f, 0));
    }
}

TEST(Quat, SlerpEndsShortArcAndMidpoint) {
    Random random(9);
    for (int i = 0; i < 50; ++i) {
        Quat q0 = random.NextQuat(), q1 = random.NextQuat();
        EXPECT_TRUE(Vec4_AlmostEqual(Quat_Slerp(q0, q1, Vec4_Splat(0)).v, q0.v, 1e-6f, 0));
        Vec4 end = Quat_Slerp(q0, q1, Vec4_Splat(1)).v;
        float sign = Vec4_GetX(Vec4_Dot4(q0.v, q1.v)) < 0 ? -1.0f : 1.0f;
        EXPECT_TRUE(Vec4_AlmostEqual(end, Vec4_Scale(q1.v, sign), 1e-5f, 0));
        // Unit length throughout and equal angles to both ends at t = 0.5.
        Vec4 mid = Quat_Slerp(q0, q1, Vec4_Splat(0.5f)).v;
        EXPECT_NEAR(Vec4_GetX(Vec4_Dot4(mid, mid)), 1.0f, 1e-4f);
        EXPECT_NEAR(std::fabs(Vec4_GetX(Vec4_Dot4(mid, q0.v))), std::fabs(Vec4_GetX(Vec4_Dot4(mid, q1.v))),
                    1e-4f);
    }
    // With q1 = -q0 the arc is empty: q0 for every t.
    Quat q = Quat_Set(0.5f, 0.5f, 0.5f, 0.5f);
    Quat negated = {Vec4_Neg(q.v)};
    for (float t : {0.0f, 0.3f, 1.0f})
        ExpectVec(Quat_Slerp(q, negated, Vec4_Splat(t)).v, 0.5f, 0.5f, 0.5f, 0.5f);
}

TEST(Quat, FromTwoVectors) {
    ExpectVec(Quat_FromTwoVectors(Vec4_Set(0, 0, 2, 0), Vec4_Set(0, 0, 5, 0)).v, 0, 0, 0, 1);
    // Opposite directions: a half turn about an axis perpendicular to a.
    ExpectVec(Quat_FromTwoVectors(Vec4_UnitX(), Vec4_Set(-1, 0, 0, 0)).v, 0, 0, -1, 0);
    Random random(21);
    for (int i = 0; i < 100; ++i) {
        Vec4 a = Vec4_MaskXYZ(random.NextVec(-1, 1));
        Vec4 b = Vec4_MaskXYZ(random.NextVec(-1, 1));
        Quat q = Quat_FromTwoVectors(a, b);
        Vec4 turned = Mat44_Transform(Vec4_Normalize3(a), Mat44_FromQuat(q));
        EXPECT_TRUE(Vec4_AlmostEqual(turned, Vec4_Normalize3(b), 2e-4f, 0));
    }
}

TEST(Quat, EulerRoundTripAndClampedPitch) {
    Random random(13);
    for (int i = 0; i < 200; ++i) {
        float ax = random.Next(-1.5f, 1.5f), ay = random.Next(-3.1f, 3.1f), az = random.Next(-3.1f, 3.1f);
        float pitch, yaw, roll;
        Quat_ToEuler(Quat_FromEuler(ax, ay, az, 2), &pitch, &yaw, &roll);
        EXPECT_NEAR(pitch, ax, 2e-3f);
        EXPECT_NEAR(yaw, ay, 2e-3f);
        EXPECT_NEAR(roll, az, 2e-3f);
    }
    // Order 0 (X then Y then Z) is Rx·Ry·Rz; unknown orders mean 0.
    Mat44 xyz;
    Mat44::Mul(Mat44_RotationX(0.3f), xyz, Mat44_RotationY(0.5f));
    Mat44::Mul(xyz, xyz, Mat44_RotationZ(0.7f));
    EXPECT_TRUE(Vec4_AlmostEqual(Quat_FromEuler(0.3f, 0.5f, 0.7f, 0).v, Quat_FromMatrix(xyz).v, 1e-6f, 0));
    EXPECT_TRUE(Vec4_AlmostEqual(Quat_FromEuler(0.3f, 0.5f, 0.7f, 9).v, Quat_FromMatrix(xyz).v, 0, 0));

    // A quarter turn in pitch whose sine rounds just past 1 still gives ±π/2, not NaN.
    float h = std::sqrt(0.5f);
    Quat over = Quat_Set(h * 1.0000001f, 0, 0, h * 1.0000001f);
    float pitch, yaw, roll;
    Quat_ToEuler(over, &pitch, &yaw, &roll);
    EXPECT_FLOAT_EQ(pitch, kPi / 2);
    Quat under = Quat_Set(-h * 1.0000001f, 0, 0, h * 1.0000001f);
    Quat_ToEuler(under, &pitch, &yaw, &roll);
    EXPECT_FLOAT_EQ(pitch, -kPi / 2);
}

TEST(Quat, EulerXyzRoundTripGimbalLockAndComposition) {
    Random random(17);
    for (int i = 0; i < 200; ++i) {
        const float ax = random.Next(-3.1f, 3.1f), ay = random.Next(-1.5f, 1.5f),
                    az = random.Next(-3.1f, 3.1f);
        float x, y, z;
        Quat_ToEulerXYZ(Quat_FromEuler(ax, ay, az, 0), &x, &y, &z);
        EXPECT_NEAR(x, ax, 2e-3f);
        EXPECT_NEAR(y, ay, 2e-3f);
        EXPECT_NEAR(z, az, 2e-3f);
    }
    // At a quarter turn about Y the X and Z turns share an axis: all of it goes to X.
    float x, y, z;
    const Quat locked = Quat_FromEuler(0.4f, kPi / 2, 0.0f, 0);
    Quat_ToEulerXYZ(locked, &x, &y, &z);
    EXPECT_EQ(z, 0.0f);
    EXPECT_TRUE(Vec4_AlmostEqual(Quat_FromEuler(x, y, z, 0).v, locked.v, 2e-3f, 0));
    // a then b turns a vector as b's matrix after a's.
    const Quat a = Quat_FromEuler(0.3f, 0.0f, 0.0f, 0), b = Quat_FromEuler(0.0f, 0.9f, 0.0f, 0);
    const Vec4 v = Vec4_Set(0.2f, 0.5f, -1.0f, 0.0f);
    const Vec4 twice = Mat44_Transform(Mat44_Transform(v, Mat44_FromQuat(a)), Mat44_FromQuat(b));
    EXPECT_TRUE(Vec4_AlmostEqual(Mat44_Transform(v, Mat44_FromQuat(Quat_Then(a, b))), twice, 1e-5f, 0));
}

TEST(CoreConstants, ColourMatricesAndShuffleMasks) {
    Vec4 white = Mat44_Transform(Vec4_Set(1, 1, 1, 0), RgbToXyz());
    ExpectVec(white, 0.95047f, 1.0f, 1.08883f, 0.0f, 2e-5f);
    EXPECT_EQ(Mat44_Get(XyzToRgb(), 1, 0), -1.5371388f); // the stored constant, to the last bit
    Mat44 product;
    Mat44::Mul(RgbToXyz(), product, XyzToRgb());
    ExpectMatNear(product, Mat44_Identity(), 2e-6f);
    Mat44::Mul(BradfordCone(), product, BradfordConeInverse());
    ExpectMatNear(product, Mat44_Identity(), 2e-6f);
    ExpectVec(WhiteD65(), 95.04f, 100.0f, 108.88f, 0.0f, 0);

    // Each byte mask moves whole lanes: mask k swaps lane k with lane 3, twice restores,
    // mask 3 is the identity; the SSE2 lane swap does the same.
    const float lanes[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    for (int k = 0; k < 4; ++k) {
        unsigned char in[16], once[16], twice[16];
        std::memcpy(in, lanes, 16);
        for (int i = 0; i < 16; ++i) once[i] = in[kQuatShuffleMasks[k].bytes[i]];
        for (int i = 0; i < 16; ++i) twice[i] = once[kQuatShuffleMasks[k].bytes[i]];
        EXPECT_EQ(std::memcmp(twice, in, 16), 0);
        float shuffled[4];
        std::memcpy(shuffled, once, 16);
        Vec4 swapped = Vec4_SwapLaneWithW(Vec4_Load(lanes), k);
        for (int lane = 0; lane < 4; ++lane) {
            int from = lane == k ? 3 : (lane == 3 ? k : lane);
            EXPECT_EQ(shuffled[lane], lanes[from]) << k << "/" << lane;
            EXPECT_EQ(Vec4_GetLane(swapped, lane), lanes[from]) << k << "/" << lane;
        }
    }
}

} // namespace
