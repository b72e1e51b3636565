/*
 * Checks the matrix builders, four-lane vector helpers, transform blending and a bit count against
 * hand-worked values or a second way of building the same result. Small integer cases compare
 * exactly, while those that pass through trigonometry or a square root mostly get a tolerance.
 * Matrices follow the row-vector convention, with translation in row 3 and the left factor of a
 * product applied first. Tests reuse their output matrix, so each check belongs directly after the
 * call that fills it.
 */
#include "core/math/mat44_build.h"
#include "core/math/transform_key_pair.h"
#include "core/math/vec4_ops.h"
#include "core/system/bit_ops.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The default tolerance of 0 demands equal values, yet 0 and -0 still compare equal. A test that
// cares about the sign of a zero has to check it separately.
void ExpectRow(Vec4 row, float x, float y, float z, float w, float tolerance = 0) {
    EXPECT_NEAR(Vec4_GetX(row), x, tolerance);
    EXPECT_NEAR(Vec4_GetY(row), y, tolerance);
    EXPECT_NEAR(Vec4_GetZ(row), z, tolerance);
    EXPECT_NEAR(Vec4_GetW(row), w, tolerance);
}

void ExpectMatrixNear(const Mat44& a, const Mat44& b, float tolerance) {
    for (int i = 0; i < 4; ++i) {
        ExpectRow(a.r[i], Vec4_GetX(b.r[i]), Vec4_GetY(b.r[i]), Vec4_GetZ(b.r[i]), Vec4_GetW(b.r[i]),
                  tolerance);
    }
}

TEST(Mat44Build, FromQuatPosUsesTheQuaternionAsGiven) {
    // (1, 2, 3, 4) is far from unit length: the rows are the formulas' values, scaled and sheared.
    Mat44 m;
    Mat44_FromQuatPos(&m, Quat_Set(1, 2, 3, 4), Vec4_Set(5, 6, 7, 99));
    // With (x, y, z, w) = (1, 2, 3, 4) the row is 1 - 2y² - 2z² = -25, 2xy + 2zw = 28 and 2xz -
    // 2yw = -10. Normalising the quaternion first would change all three.
    ExpectRow(m.r[0], 1 - 8 - 18, 4 + 24, 6 - 16, 0);
    ExpectRow(m.r[1], 4 - 24, 1 - 2 - 18, 12 + 8, 0);
    ExpectRow(m.r[2], 6 + 16, 12 - 8, 1 - 2 - 8, 0);
    // The position's fourth lane, 99, is ignored and replaced by 1.
    ExpectRow(m.r[3], 5, 6, 7, 1);
}

TEST(Mat44Build, FromAxisAngleMatchesTheQuaternionRotation) {
    Mat44 m;
    Mat44_FromAxisAngle(&m, Vec4_UnitZ(), 1.5707964f);
    // A quarter turn about Z takes X to Y (row-vector form: row 0 is the turned x axis).
    ExpectRow(Mat44_Transform(Vec4_UnitX(), m), 0, 1, 0, 0, 1e-6f);
    ExpectRow(m.r[3], 0, 0, 0, 1);

    // The axis has to be unit length here, because the quaternion built from it below is used
    // without being normalised.
    const Vec4 axis = Vec4_Normalize3(Vec4_Set(1, -2, 0.5f, 0));
    const float angle = 0.73f;
    // A quaternion stores the half angle, so a turn of 0.73 uses the sine and cosine of 0.365.
    const float s = std::sin(angle / 2);
    Mat44 fromQuat;
    Mat44_FromQuatPos(
        &fromQuat,
        Quat_Set(Vec4_GetX(axis) * s, Vec4_GetY(axis) * s, Vec4_GetZ(axis) * s, std::cos(angle / 2)),
        Vec4_Zero());
    Mat44_FromAxisAngle(&m, axis, angle);
    ExpectMatrixNear(m, fromQuat, 2e-6f);
}

TEST(Mat44Build, RowWiseSumScaleAndStore) {
    const Mat44 a = Mat44_FromRows(Vec4_Set(1, 2, 3, 4), Vec4_Set(5, 6, 7, 8), Vec4_Set(9, 10, 11, 12),
                                   Vec4_Set(13, 14, 15, 16));
    Mat44 m;
    Mat44_Add(&m, a, Mat44_Identity());
    ExpectRow(m.r[0], 2, 2, 3, 4);
    ExpectRow(m.r[3], 13, 14, 15, 17);
    // The factors apply to lanes, not rows: (5, 6, 7, 8) times (1, 0, -1, 2) gives (5, 0, -7, 16).
    Mat44_Scale(&m, a, Vec4_Set(1, 0, -1, 2));
    ExpectRow(m.r[1], 5, 0, -7, 16);
    Mat44_SetRow(m.r, 2, Vec4_UnitW());
    ExpectRow(m.r[2], 0, 0, 0, 1);
    ExpectRow(m.r[1], 5, 0, -7, 16);
}

TEST(Vec4Ops, CrossLengthAndLaneHelpers) {
    // The w lane is exactly 0 even when the inputs' w would poison a·w - a·w.
    const Vec4 c = Vec3_Cross(Vec4_Set(1, 0, 0, kInf), Vec4_Set(0, 1, 0, kNaN));
    ExpectRow(c, 0, 0, 1, 0);
    EXPECT_FALSE(std::signbit(Vec4_GetW(c)));

    for (const Vec4 v :
         {Vec4_Set(1, 2, 2, 7), Vec4_Set(0.3f, -1.7f, 2.9f, kNaN), Vec4_Set(1e-20f, 0, 0, 0)}) {
        const float x = Vec4_GetX(v), y = Vec4_GetY(v), z = Vec4_GetZ(v);
        // Exact equality relies on adding the squares in the same order as the function, since
        // float addition is not associative. The NaN in w shows that this lane takes no part.
        EXPECT_EQ(Vec3_Length(v), std::sqrt(x * x + y * y + z * z));
    }
    EXPECT_EQ(Vec3_Length(Vec4_Set(1, 2, 2, 0)), 3.0f);

    // The comparison is strict and looks at x alone: 2 is not greater than 2, the nines in the
    // other lanes do not matter, and NaN answers false.
    EXPECT_TRUE(Vec4_GreaterThanX(Vec4_Set(1, 9, 9, 9), 2));
    EXPECT_FALSE(Vec4_GreaterThanX(Vec4_Set(2, 0, 0, 0), 2));
    EXPECT_FALSE(Vec4_GreaterThanX(Vec4_Set(kNaN, 0, 0, 0), 2));

    Vec4 a = Vec4_Set(1, 2, 3, 4), out, b;
    Vec4_AddInPlace(&a, &out, Vec4_Splat(1));
    ExpectRow(a, 2, 3, 4, 5);
    ExpectRow(out, 2, 3, 4, 5);
    Vec4_Copy2(&out, &b, Vec4_UnitY());
    ExpectRow(out, 0, 1, 0, 0);
    ExpectRow(b, 0, 1, 0, 0);
    const Vec4 global = Vec4_Set(2, 3, 4, 5);
    Vec4_ScaleByGlobal(&out, Vec4_Splat(2), global);
    ExpectRow(out, 4, 6, 8, 10);
}

TEST(Vec4Ops, LinearFalloffAndTrailingZeros) {
    // Between start and end the result falls in a straight line from 1 to floor: x = 2 on the
    // range 1 to 3 with floor 0.5 is halfway, so 1 - 0.5·0.5 = 0.75. Where start and end coincide,
    // floor wins over 1.
    struct Case {
        float x, start, end, floor, expected;
    } cases[] = {
        {5, 5, 5, 0.25f, 0.25f}, // end is tested first
        {0, 1, 3, 0.5f, 1.0f},   {1, 1, 3, 0.5f, 1.0f}, {2, 1, 3, 0.5f, 0.75f},
        {3, 1, 3, 0.5f, 0.5f},   {9, 1, 3, 0.0f, 0.0f}, {1.5f, 1, 3, 0.0f, 0.75f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(LinearFalloff(c.x, c.start, c.end, c.floor), c.expected) << c.x;

    // These run at compile time, so the function must stay constexpr. Zero has a defined answer,
    // the full width of 32.
    static_assert(CountTrailingZeros32(0) == 32);
    static_assert(CountTrailingZeros32(1) == 0);
    static_assert(CountTrailingZeros32(12) == 2);
    static_assert(CountTrailingZeros32(0x80000000u) == 31);
}

TEST(Mat44Build, PitchYawAndInterpolation) {
    Mat44 m;
    ExpectMatrixNear(*Mat44_FromPitchYaw(&m, 0, 0), Mat44_Identity(), 0);
    // Rx(p) × Ry(y): a point on +z goes up by the pitch, then turns by the yaw.
    const float p = 0.3f, y = -1.1f;
    Mat44_FromPitchYaw(&m, p, y);
    Mat44 rx, ry, product;
    Mat44_FromAxisAngle(&rx, Vec4_UnitX(), p);
    Mat44_FromAxisAngle(&ry, Vec4_UnitY(), y);
    // The middle argument of Mul receives the product, so it may start uninitialised; the factors
    // are the first and third.
    ExpectMatrixNear(m, Mat44::Mul(rx, product, ry), 1e-6f);
    ExpectRow(m.r[1], std::sin(p) * std::sin(y), std::cos(p), std::sin(p) * std::cos(y), 0, 1e-6f);

    // Rotation by slerp, translation by lerp; the ends give the inputs back.
    Mat44 a, b;
    Mat44_FromAxisAngle(&a, Vec4_UnitY(), 0.2f);
    a.r[3] = Vec4_Set(1, 2, 3, 1);
    Mat44_FromAxisAngle(&b, Vec4_UnitY(), 1.4f);
    b.r[3] = Vec4_Set(-3, 2, 7, 1);
    ExpectMatrixNear(*Mat44_Interpolate(&m, a, b, 0), a, 1e-6f);
    ExpectMatrixNear(*Mat44_Interpolate(&m, a, b, 1), b, 1e-6f);
    Mat44 half;
    // Halfway between the angles 0.2 and 1.4 is 0.8, and the translations average to (-1, 2, 5).
    Mat44_FromAxisAngle(&half, Vec4_UnitY(), 0.8f);
    half.r[3] = Vec4_Set(-1, 2, 5, 1);
    ExpectMatrixNear(*Mat44_Interpolate(&m, a, b, 0.5f), half, 1e-6f);
    // The shorter arc: a quarter turn each way from the same start meets in the middle.
    Mat44_FromAxisAngle(&b, Vec4_UnitY(), 0.2f - 3.0f);
    Mat44_FromAxisAngle(&half, Vec4_UnitY(), 0.2f - 1.5f);
    b.r[3] = a.r[3];
    half.r[3] = a.r[3];
    ExpectMatrixNear(*Mat44_Interpolate(&m, a, b, 0.5f), half, 1e-5f);
}

TEST(Vec4Ops, SignsOutsideTheDeadZoneAndScalarBlends) {
    struct Case {
        Vec4 v;
        float s[4];
    } cases[] = {
        {Vec4_Set(0.5f, 0, 0, 0), {1, 1, 1, 1}},
        {Vec4_Set(1e-7f, 0, 0, -1e-7f), {0, 0, 0, 0}},            // every lane inside 10 FLT_EPSILON
        {Vec4_Set(-0.0f, 2, 0, 0), {1, 1, 1, 1}},                 // -0 is not negative
        {Vec4_Set(-1.1920929e-6f, 0, -1e-9f, 0), {-1, 1, -1, 1}}, // the threshold lane counts
        {Vec4_Set(-3, 4, -1e-9f, 5), {-1, 1, -1, 1}},
    };
    // Lanes are not judged singly: if all lie inside the threshold the answer is all 0, but one
    // lane at or beyond it gives every lane a sign. In the last case -1e-9 therefore yields -1,
    // and zeros count as positive.
    for (const Case& c : cases) ExpectRow(Vec4_SignOutsideEpsilon(c.v), c.s[0], c.s[1], c.s[2], c.s[3]);

    const Vec4 a = Vec4_Set(1, 2, 3, 4), b = Vec4_Set(3, 6, -1, 8);
    // The three-lane form clears w, while the four-lane form blends it too: 4 + 0.25·(8 - 4) = 5.
    ExpectRow(Vec3_Lerp(a, b, 0.25f), 1.5f, 3, 2, 0);
    ExpectRow(Vec4_Lerp(a, b, 0.25f), 1.5f, 3, 2, 5);
    ExpectRow(Vec3_MulAdd(a, b, 0.5f), 2.5f, 5, 2.5f, 0);
    ExpectRow(Vec3_LengthSplat(Vec4_Set(3, 4, 12, 9)), 13, 13, 13, 13);
    // Vec3_Length, by contrast, is held to std::sqrt for this same tiny x, so the two are not
    // interchangeable near zero.
    ExpectRow(Vec3_LengthSplat(Vec4_Set(1e-20f, 0, 0, 1)), 0, 0, 0, 0); // squared below the smallest normal
}

TEST(TransformKeyPair, ResetTargetsAndEvaluation) {
    TransformKeyPair keys;
    keys.Reset();
    // The flag word climbs from -2 to 0 over two SetTarget calls, the second of which also moves
    // the first target into the previous key.
    EXPECT_EQ(keys.flags, -2);
    ExpectRow(keys.previousPosition, 0, 0, 0, 1);
    ExpectRow(keys.currentScale, 1, 1, 1, 1);
    ExpectRow(keys.currentRotation.v, 0, 0, 0, 1);

    Mat44 first, second;
    Mat44_FromAxisAngle(&first, Vec4_UnitY(), 0.4f);
    first.r[3] = Vec4_Set(1, 2, 3, 1);
    Mat44_FromAxisAngle(&second, Vec4_UnitY(), 1.2f);
    // Scaling works on lanes, so only equal x, y and z factors give rows of length 2 without
    // shear. The translation is set afterwards so that it is not doubled.
    second = *Mat44_Scale(&second, second, Vec4_Set(2, 2, 2, 1)); // rows of length 2
    second.r[3] = Vec4_Set(5, 2, -3, 1);
    keys.SetTarget(first);
    keys.SetTarget(second);
    EXPECT_EQ(keys.flags, 0);
    ExpectRow(keys.currentScale, 2, 2, 2, 2, 1e-6f);
    ExpectRow(keys.previousScale, 1, 1, 1, 1, 1e-6f);

    Mat44 m;
    ExpectMatrixNear(*keys.Evaluate(&m, 0), first, 1e-5f);
    ExpectMatrixNear(*keys.Evaluate(&m, 1), second, 1e-5f);
    Mat44 half;
    // Midway values: angle (0.4 + 1.2) / 2 = 0.8, scale (1 + 2) / 2 = 1.5 and position (3, 2, 0).
    Mat44_FromAxisAngle(&half, Vec4_UnitY(), 0.8f);
    half = *Mat44_Scale(&half, half, Vec4_Set(1.5f, 1.5f, 1.5f, 1));
    half.r[3] = Vec4_Set(3, 2, 0, 1);
    ExpectMatrixNear(*keys.Evaluate(&m, 0.5f), half, 1e-5f);

    // A non-zero flag word answers the inverse: it undoes the forward transform.
    keys.flags = 1;
    Mat44 inverse, product;
    keys.Evaluate(&inverse, 0.5f);
    ExpectMatrixNear(Mat44::Mul(half, product, inverse), Mat44_Identity(), 1e-5f);
    // The second form multiplies by a given matrix.
    keys.flags = 0;
    keys.Evaluate(&m, 0.5f, inverse);
    ExpectMatrixNear(m, Mat44_Identity(), 1e-5f);

    // Both keys now hold the second target, so any blend factor returns it; 0.3 is an arbitrary
    // choice.
    keys.ShiftToPrevious();
    ExpectMatrixNear(*keys.Evaluate(&m, 0.3f), second, 1e-5f);
}

} // namespace
