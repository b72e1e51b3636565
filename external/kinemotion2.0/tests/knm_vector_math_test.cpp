/*
 * Checks the vector maths in layers: lane-wise approximations, then vectors, quaternions, matrices
 * and transforms built on them, and last the scaled affine records and SoA conversions. Expected
 * values come from the C library, from hand-worked cases, or from a second route through the same
 * library, such as single forms against SoA forms or composed against step-by-step application.
 * Bit or exact comparison is used where a result is pinned, including signed zeros and branch
 * choices, and a small tolerance where rounding may differ.
 */
#include "external/kinemotion2.0/include/kine_motion/base_level/base/knm_vector_soa.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <thread>
#include <vector>

namespace {

using namespace knm;

constexpr float kInf = std::numeric_limits<float>::infinity();

// Lets a test tell -0 from +0, which compare equal as floats, and compare NaN patterns, which
// never compare equal.
uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

// Exact points of the approximations: the bits must match.
TEST(KnmVectorLanesTest, ApproximationsAreExactAtTheirSpecialPoints) {
    struct Row {
        const char* what;
        float value;
        float expected;
    };
    const Row rows[] = {
        {"acos(1)", X(Acos(Splat(1.0f))), 0.0f},
        {"acos(-1)", X(Acos(Splat(-1.0f))), 3.1415927f},
        {"exp2(-127)", X(Exp2(Splat(-127.0f))), 0.0f},
        {"exp2(129)", X(Exp2(Splat(129.0f))), kInf},
        {"exp2(0)", X(Exp2(Splat(0.0f))), 1.0f},
        {"atan(+inf)", X(Atan(Splat(kInf))), 1.5707964f},
        {"atan(-inf)", X(Atan(Splat(-kInf))), -1.5707964f},
        {"atan(-0)", X(Atan(Splat(-0.0f))), -0.0f},
        {"atan2(0, -1)", X(Atan2(Splat(0.0f), Splat(-1.0f))), 3.1415927f},
        {"atan2(-0, -1)", X(Atan2(Splat(-0.0f), Splat(-1.0f))), -3.1415927f},
        {"atan2(1, 0)", X(Atan2(Splat(1.0f), Splat(0.0f))), 1.5707964f},
        {"atan2(inf, inf)", X(Atan2(Splat(kInf), Splat(kInf))), 0.78539819f},
        {"atan2(inf, -inf)", X(Atan2(Splat(kInf), Splat(-kInf))), 2.3561945f},
        {"sin(-0)", X(Sin(Splat(-0.0f))), -0.0f},
        {"sqrt(0)", X(Sqrt(Splat(0.0f))), 0.0f},
    };
    for (const Row& row : rows) EXPECT_EQ(Bits(row.value), Bits(row.expected)) << row.what;
    // An infinite angle gives the NaN with all bits set. The bit pattern is pinned here, whereas
    // the atan2 cases below only ask for some NaN.
    EXPECT_EQ(Bits(X(Sin(Splat(kInf)))), 0xFFFFFFFFu);
    EXPECT_EQ(Bits(X(Cos(Splat(kInf)))), 0xFFFFFFFFu);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(std::isnan(X(Atan2(Splat(nan), Splat(1.0f)))));
    EXPECT_TRUE(std::isnan(X(Atan2(Splat(1.0f), Splat(nan)))));
}

// Elsewhere they follow the library functions to the approximations' accuracy, on all lanes.
TEST(KnmVectorLanesTest, ApproximationsFollowTheLibraryFunctions) {
    // The step is a power of two, so the sweep reaches -1, 0 and 1 exactly and never leaves the
    // domain of acos and asin through rounding.
    for (float x = -1.0f; x <= 1.0f; x += 0.0625f) {
        EXPECT_NEAR(X(Acos(Splat(x))), std::acos(x), 2e-6f) << x;
        EXPECT_NEAR(X(Asin(Splat(x))), std::asin(x), 2e-6f) << x;
    }
    for (float x = -20.0f; x <= 20.0f; x += 0.37f) {
        EXPECT_NEAR(X(Atan(Splat(x))), std::atan(x), 2e-6f) << x;
        EXPECT_NEAR(X(Sin(Splat(x))), std::sin(x), 3e-6f) << x;
        EXPECT_NEAR(X(Cos(Splat(x))), std::cos(x), 3e-6f) << x;
        // The second argument changes sign at x = 3, so the sweep also passes through angles
        // beyond a quarter turn.
        EXPECT_NEAR(X(Atan2(Splat(x), Splat(3.0f - x))), std::atan2(x, 3.0f - x), 3e-6f) << x;
    }
    // Compared as a ratio, because the results run from about 1e-6 to 1e6 and one absolute
    // tolerance could not suit both ends.
    for (float x = -20.0f; x <= 20.0f; x += 0.37f)
        EXPECT_NEAR(X(Exp2(Splat(x))) / std::exp2(x), 1.0f, 2e-6f) << x;
    // Lanes are independent.
    const V a = Acos(Set(1.0f, -1.0f, 0.5f, 0.0f));
    // Four different inputs in one register: a branch chosen for the whole register instead of per
    // lane would spoil at least one of these results.
    EXPECT_EQ(Lane(a, 0), 0.0f);
    EXPECT_EQ(Lane(a, 1), 3.1415927f);
    EXPECT_NEAR(Lane(a, 2), std::acos(0.5f), 2e-6f);
    EXPECT_NEAR(Lane(a, 3), 1.5707963f, 2e-6f);
}

// 0.5 takes the small branch, the next float the large one: both agree with asin.
TEST(KnmVectorLanesTest, AsinBranchesMeetAtOneHalf) {
    const float small = X(Asin(Splat(0.5f)));
    const float large = X(Asin(Splat(0.50000006f)));
    EXPECT_NEAR(small, std::asin(0.5f), 1e-6f);
    EXPECT_NEAR(large, std::asin(0.50000006f), 1e-6f);
    // Exact, not near: a negative input must give the mirrored result down to the last bit.
    EXPECT_EQ(X(Asin(Splat(-0.5f))), -small);
}

TEST(KnmVectorMathTest, LoadedFloat3RepeatsZInW) {
    const KnmVector3 v = KnmVector3_Load({1, 2, 3});
    EXPECT_EQ(Lane(v.m, 0), 1.0f);
    // Because w is not zero, an operation that sums all four lanes of a loaded vector counts z
    // twice: {1, 2, 3} would give 9 instead of 6.
    EXPECT_EQ(Lane(v.m, 3), 3.0f);
}

TEST(KnmVectorMathTest, SafeNormalizeFallsBackAtTheThreshold) {
    // Along y, so the fall-back (1, 0, 0) cannot pass for a normalised result. 0.001f squares
    // to 1.00000011e-06 in float, just above the threshold, so 0.0009 stands below it.
    const KnmFloat3 fallback = KnmFloat3_SafeNormalize({0, 0.0009f, 0});
    EXPECT_EQ(fallback.x, 1.0f);
    EXPECT_EQ(fallback.y, 0.0f);
    // Passes the threshold and is really normalized: y becomes 1, where the fall-back would leave
    // it at 0.
    EXPECT_EQ(KnmFloat3_SafeNormalize({0, 0.001f, 0}).y, 1.0f);
    const KnmFloat3 tiny = KnmFloat3_SafeNormalize({0, 0.0011f, 0});
    EXPECT_EQ(tiny.y, 1.0f);
    EXPECT_EQ(tiny.x, 0.0f);
    // A zero vector has no direction, so it takes the fall-back instead of dividing by a zero
    // length.
    const KnmFloat3 zero = KnmFloat3_SafeNormalize({0, 0, 0});
    EXPECT_EQ(zero.x, 1.0f);
}

// Puts the same diagonal matrix in all four lanes. With the other elements zero, just one
// quaternion component of the result is non-zero, which shows the branch taken.
KnmMatrix3Soa DiagonalSoa(float a, float b, float c) {
    KnmMatrix3Soa m{};
    m.col[0] = {Splat(a), Zero(), Zero()};
    m.col[1] = {Zero(), Splat(b), Zero()};
    m.col[2] = {Zero(), Zero(), Splat(c)};
    return m;
}

// The branch comes from the trace's sign bit and the diagonal's order, ties to x, y, z.
TEST(KnmVectorMathTest, QuaternionFromMatrixBranches) {
    // {1, 1, -3} is not a rotation. It is there because its trace is -1 while x and y tie for the
    // largest element, and the tie must go to x.
    struct Row {
        float d[3];
        float q[4];
    } rows[] = {
        {{1, 1, 1}, {0, 0, 0, 1}},   {{-1, -1, 1}, {0, 0, 1, 0}}, {{1, 1, -3}, {1, 0, 0, 0}},
        {{-1, 1, -1}, {0, 1, 0, 0}}, {{1, -1, -1}, {1, 0, 0, 0}},
    };
    for (const Row& row : rows) {
        const KnmQuatSoa q = KnmQuatSoa_FromMatrix3(DiagonalSoa(row.d[0], row.d[1], row.d[2]));
        const V lanes[4] = {q.x, q.y, q.z, q.w};
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(X(lanes[i]), row.q[i], 1e-6f) << row.d[0] << row.d[1] << row.d[2];
    }
    // Trace +0 takes w (its value 0.5·√1); trace −0 (−0.5 + −0.5 + 1 gives +0, so build it from
    // −0 terms) does not.
    const KnmQuatSoa plus = KnmQuatSoa_FromMatrix3(DiagonalSoa(0.5f, -0.5f, 0.0f));
    EXPECT_NEAR(X(plus.w), 0.5f, 1e-6f);
    // A comparison with zero could not tell this trace from the previous one. The sign bit sends
    // it past the w branch, and the three-way tie then goes to x, again 0.5·√1.
    const KnmQuatSoa minus = KnmQuatSoa_FromMatrix3(DiagonalSoa(-0.0f, -0.0f, -0.0f));
    EXPECT_NEAR(X(minus.x), 0.5f, 1e-6f);
    EXPECT_EQ(X(minus.w), 0.0f);
}

// Four random rotations: the SoA conversion back and forth and the products agree with the
// one-at-a-time forms.
TEST(KnmVectorMathTest, SoaFormsAgreeWithSingleForms) {
    // Axes and angles are formulas of i, so the inputs repeat from run to run while the four lanes
    // still hold different rotations.
    KnmQuat qa[4], qb[4];
    for (int i = 0; i < 4; ++i) {
        qa[i] = KnmQuat_FromAxisAngle(KnmFloat3_Normalize({1.0f + i, 2.0f, -0.5f * i}), 0.3f + i);
        qb[i] = KnmQuat_FromAxisAngle(KnmFloat3_Normalize({-1.0f, 0.5f * i, 1.0f}), 2.9f - i);
    }
    // Before the transpose, each of the four registers holds a whole quaternion, whatever its
    // variable is called. Afterwards x holds the four x components, with quaternion i in lane i,
    // and likewise for the others.
    auto soa = [](const KnmQuat(&q)[4]) {
        V x = q[0].m, y = q[1].m, z = q[2].m, w = q[3].m;
        Transpose(x, y, z, w);
        return KnmQuatSoa{x, y, z, w};
    };
    const KnmQuatSoa a = soa(qa), b = soa(qb);
    const KnmQuatSoa product = KnmQuatSoa_Mul(a, b);
    const KnmQuatSoa back = KnmQuatSoa_FromMatrix3(KnmMatrix3Soa_FromQuat(a));
    for (int i = 0; i < 4; ++i) {
        const KnmQuat single = KnmQuat_Mul(qa[i], qb[i]);
        // Exact equality: the SoA product must round like the single product, so reordering the
        // sums in one form alone can break this.
        EXPECT_EQ(Lane(product.x, i), Lane(single.m, 0));
        EXPECT_EQ(Lane(product.w, i), Lane(single.m, 3));
        // The same rotation, possibly the other sign.
        const float dot = Lane(back.x, i) * Lane(qa[i].m, 0) + Lane(back.y, i) * Lane(qa[i].m, 1) +
                          Lane(back.z, i) * Lane(qa[i].m, 2) + Lane(back.w, i) * Lane(qa[i].m, 3);
        // A rotation matrix does not keep the quaternion's sign, so the absolute value of the dot
        // product is tested. For unit quaternions it is 1 only when both stand for the same
        // rotation.
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << i;
    }

    // Transforms: product and inverse against the single forms.
    KnmTransform3 ta[4], tb[4];
    KnmTransform3Soa sa, sb;
    const KnmMatrix3Soa ra = KnmMatrix3Soa_FromQuat(a), rb = KnmMatrix3Soa_FromQuat(b);
    for (int c = 0; c < 3; ++c) {
        sa.col[c] = ra.col[c];
        sb.col[c] = rb.col[c];
    }
    // Each Set runs across the four transforms, not along a vector: transform 0 of sa is moved by
    // (1, -1, 5) and transform 3 by (4, 2, 8).
    sa.col[3] = {Set(1, 2, 3, 4), Set(-1, 0, 1, 2), Set(5, 6, 7, 8)};
    sb.col[3] = {Set(0.5f, 0, 0, 1), Set(1, 1, 1, 1), Set(-2, 2, -2, 2)};
    for (int i = 0; i < 4; ++i) {
        // Gathers lane i of the SoA translation back into one vector, so both forms start from the
        // same numbers.
        ta[i] = KnmTransform3_FromQuat(
            qa[i], {Set(Lane(sa.col[3].x, i), Lane(sa.col[3].y, i), Lane(sa.col[3].z, i), 0)});
        tb[i] = KnmTransform3_FromQuat(
            qb[i], {Set(Lane(sb.col[3].x, i), Lane(sb.col[3].y, i), Lane(sb.col[3].z, i), 0)});
    }
    const KnmTransform3Soa prod = KnmTransform3Soa_Mul(sa, sb);
    const KnmTransform3Soa inv = KnmTransform3Soa_Inverse(sa);
    for (int i = 0; i < 4; ++i) {
        const KnmTransform3 single = KnmTransform3_Mul(ta[i], tb[i]);
        // The rigid form is a valid reference because ta holds only a rotation and a translation,
        // without scale.
        const KnmTransform3 rigid = KnmTransform3_RigidInverse(ta[i]);
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(Lane(prod.col[c].x, i), Lane(single.col[c], 0), 1e-5f);
            EXPECT_NEAR(Lane(prod.col[c].z, i), Lane(single.col[c], 2), 1e-5f);
            EXPECT_NEAR(Lane(inv.col[c].y, i), Lane(rigid.col[c], 1), 1e-5f);
        }
    }
}

TEST(KnmVectorMathTest, RotationBy120DegreesTurnsThreeTimesToTheStart) {
    const KnmFloat3 axis = KnmFloat3_Normalize({1, 2, 3});
    const KnmMatrix3 r = KnmMatrix3_Rotation120(axis);
    // Three turns of 120 degrees make a full turn, so the product must be the identity.
    const KnmMatrix3 r3 = KnmMatrix3_Mul(r, KnmMatrix3_Mul(r, r));
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 3; ++e) EXPECT_NEAR(Lane(r3.col[c], e), c == e ? 1.0f : 0.0f, 1e-5f);
    // The axis stays put; the constant is the float above 0.5.
    EXPECT_NEAR(Lane(KnmMatrix3_MulVector(r, KnmVector3_Load(axis)).m, 2), axis.z, 1e-6f);
    // With a zero axis, the axis terms of the rotation formula vanish and the diagonal shows the
    // bare cosine constant.
    EXPECT_EQ(Lane(KnmMatrix3_Rotation120({0, 0, 0}).col[0], 0), -0.50000006f);
}

TEST(KnmVectorMathTest, SlerpTakesTheShorterPathLinearlyWhenClose) {
    // Dot −0.9995: the first is negated, then the weights are linear, and the result is not
    // renormalised.
    const float c = 0.9995f, s = std::sqrt(1.0f - c * c);
    // The identity, at t = 0.5 from q2, whose w is negative: the dot product is -0.9995, so the
    // direct path would be the long way round.
    const KnmQuat q1 = {Set(0, 0, 0, 1)};
    const KnmQuat q2 = {Set(s, 0, 0, -c)};
    const KnmQuat r = KnmQuat_Slerp(q1, q2, 0.5f);
    // The sign of q1 is flipped, not that of q2, so w is -0.5 - 0.49975 = -0.99975. Flipping q2
    // would give the same rotation with the opposite signs and fail here.
    EXPECT_FLOAT_EQ(Lane(r.m, 3), 0.5f * -1.0f + 0.5f * -c);
    EXPECT_FLOAT_EQ(Lane(r.m, 0), 0.5f * s);
    // The midpoint of a chord lies inside the unit sphere: the squared length is (2 + 2·0.9995) /
    // 4 = 0.99975. Normalizing the result would break this check.
    EXPECT_LT(X(Dot4(r.m, r.m)), 1.0f);
}

TEST(KnmVectorMathTest, MatrixInverseAndIntegration) {
    // Determinant 25 and not symmetric, so an inverse with rows and columns swapped would not give
    // the identity.
    const KnmMatrix3 m = {{Set(2, 0, 1, 0), Set(1, 3, 0, 0), Set(0, 1, 4, 0)}};
    const KnmMatrix3 p = KnmMatrix3_Mul(m, KnmMatrix3_Inverse(m));
    for (int c = 0; c < 3; ++c)
        for (int e = 0; e < 3; ++e) EXPECT_NEAR(Lane(p.col[c], e), c == e ? 1.0f : 0.0f, 1e-6f);
    // One step adds half the rotation vector to the identity, giving (0.1, 0, 0, 1), and then
    // divides by its length √1.01.
    const KnmQuat q = KnmQuat_Integrate(KnmQuat_Identity(), {0.2f, 0, 0});
    EXPECT_NEAR(X(Dot4(q.m, q.m)), 1.0f, 1e-6f);
    EXPECT_NEAR(Lane(q.m, 0), 0.1f / std::sqrt(1.01f), 1e-6f);
    const KnmQuat arc = KnmQuat_ShortestArc({1, 0, 0}, {0, 1, 0});
    const KnmVector3 turned = KnmQuat_Rotate(arc, KnmVector3_Load({1, 0, 0}));
    EXPECT_NEAR(Lane(turned.m, 1), 1.0f, 1e-6f);
    // Truncation towards zero would give -1 here.
    EXPECT_EQ(Knm_Floor(-1.5f), -2.0f);
    // Too large for a 32-bit integer, so a floor that goes through such a conversion has to let
    // values of this size through unchanged.
    EXPECT_EQ(Knm_Floor(3e10f), 3e10f);
    const KnmVec2 mid = KnmVec2_Hermite({0, 0}, {1, 2}, {0, 0}, {0, 0}, 0.5f);
    EXPECT_FLOAT_EQ(mid.y, 1.0f);
    // A zero x gives slope 0 instead of a division by zero.
    EXPECT_EQ(KnmVec2_Slope({0.0f, 5.0f}), 0.0f);
}

// The scaled affine record: points scaled, then the rows; composing with a transform applies
// the record first.
TEST(KnmVectorMathTest, ScaledAffineRecordAppliesScaleThenRows) {
    KnmScaledAffine a = KnmScaledAffine_Identity();
    a.row[0] = Set(0, -1, 0, 5); // x' = −y + 5
    a.row[1] = Set(1, 0, 0, 6);  // y' = x + 6
    a.row[2] = Set(0, 0, 1, 7);
    a.scale = Set(2, 3, 4, 1);
    // The scale makes (2, 3, 4) of the point first. The rows then give -3 + 5 = 2, 2 + 6 = 8 and 4
    // + 7 = 11.
    const KnmPoint3 p = KnmScaledAffine_ApplyPoint(a, KnmPoint3_Load({1, 1, 1}));
    EXPECT_EQ(Lane(p.m, 0), 2.0f);
    EXPECT_EQ(Lane(p.m, 1), 8.0f);
    EXPECT_EQ(Lane(p.m, 2), 11.0f);
    EXPECT_EQ(Lane(p.m, 3), 1.0f);
    // A direction gets the scale and the rotation but not the row translations, so x is -3 rather
    // than 2, and w comes out as 0.
    const KnmVector3 d = KnmScaledAffine_ApplyDirection(a, KnmVector3_Load({1, 1, 1}));
    EXPECT_EQ(Lane(d.m, 0), -3.0f);
    EXPECT_EQ(Lane(d.m, 3), 0.0f);

    const KnmTransform3 t =
        KnmTransform3_FromQuat(KnmQuat_FromAxisAngle({0, 0, 1}, 0.7f), KnmVector3_Load({1, -2, 3}));
    const KnmTransform3 c = KnmScaledAffine_Compose(t, a);
    const KnmPoint3 viaCompose = KnmTransform3_ApplyPoint(c, KnmPoint3_Load({0.5f, -1, 2}));
    // Worked through the record, (0.5, -1, 2) scales to (1, -3, 8) and the rows turn it into (8,
    // 7, 15), which t then moves. The composed transform has to land on the same point.
    const KnmPoint3 viaSteps =
        KnmTransform3_ApplyPoint(t, KnmScaledAffine_ApplyPoint(a, KnmPoint3_Load({0.5f, -1, 2})));
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Lane(viaCompose.m, i), Lane(viaSteps.m, i), 1e-5f);
    EXPECT_EQ(Lane(c.col[3], 3), 1.0f);

    // Three-register operands: a rotation only, so the record's translation is just rotated.
    const KnmMatrix3 r = {{t.col[0], t.col[1], t.col[2]}};
    // The rows keep the record's translation in their fourth lane, so this matrix carries more
    // than a rotation.
    const KnmMatrix3 rows = {{a.row[0], a.row[1], a.row[2]}};
    const KnmTransform3 c3 = KnmScaledAffine_Compose(r, rows, a.scale);
    const KnmPoint3 via3 = KnmTransform3_ApplyPoint(c3, KnmPoint3_Load({0.5f, -1, 2}));
    // Without t's translation the result is the earlier one less t.col[3]. The record's own
    // translation is still in it, rotated by r.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(Lane(via3.m, i), Lane(viaSteps.m, i) - Lane(t.col[3], i), 1e-5f);
    EXPECT_EQ(Lane(c3.col[3], 3), 1.0f);
}

// Element-wise 3-vector helpers ignore w (loads repeat z there, so a w that took part would
// show up), and a NaN element never passes the ordering test.
TEST(KnmVectorMathTest, ElementHelpersUseXyzOnly) {
    const KnmVector3 v = {Set(-2.0f, 5.0f, -0.0f, 100.0f)};
    const KnmVector3 signs = {Set(1.0f, -0.0f, -3.0f, -1.0f)};
    const KnmVector3 c = KnmVector3_CopySign(v, signs);
    EXPECT_EQ(Bits(Lane(c.m, 0)), Bits(2.0f));
    // The sign comes from -0, so the sign bit itself is copied. A test for less than zero would
    // leave 5 positive.
    EXPECT_EQ(Bits(Lane(c.m, 1)), Bits(-5.0f));
    EXPECT_EQ(Bits(Lane(c.m, 2)), Bits(-0.0f));
    EXPECT_EQ(Bits(Lane(c.m, 3)), 0u);
    // -2 + 5 - 0 = 3. Had w taken part, the sum would be 103.
    EXPECT_EQ(KnmVector3_Sum(v), 3.0f);
    EXPECT_EQ(KnmVector3_MaxElement(v), 5.0f);
    // All three elements are negative and w is 0, so a maximum that included w, or that started
    // from zero, would return 0.
    EXPECT_EQ(KnmVector3_MaxElement({Set(-7.0f, -9.0f, -8.0f, 0.0f)}), -7.0f);

    struct Row {
        __m128 a, b;
        bool expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Row rows[] = {
        {Set(1, 2, 3, 9), Set(1, 2, 3, 0), true}, // equal counts, w ignored
        {Set(1, 2, 3, 0), Set(5, 5, 2.5f, 0), false},
        {Set(-kInf, 0, 0, 0), Set(-1, -0.0f, 0, 0), true},
        {Set(0, 0, 0, 0), Set(0, nan, 0, 0), false},
    };
    // The second operand is the one that must be at least as large: {5, 5, 2.5} fails against {1,
    // 2, 3} because 2.5 < 3, and -1 passes against minus infinity.
    for (const Row& row : rows) EXPECT_EQ(KnmVector3_AllGreaterEqual({row.a}, {row.b}), row.expected);
}

// Transform arithmetic covers all four columns; the 3-column transpose completes with
// (0, 0, 0, 1).
TEST(KnmVectorMathTest, TransformColumnArithmeticAndPartialTranspose) {
    const KnmTransform3 a = {{Set(1, 2, 3, 0), Set(4, 5, 6, 0), Set(7, 8, 9, 0), Set(10, 11, 12, 1)}};
    const KnmTransform3 b = KnmTransform3_Scale(a, 2.0f);
    const KnmTransform3 sum = KnmTransform3_Add(a, b), diff = KnmTransform3_Sub(a, b);
    for (int c = 0; c < 4; ++c)
        for (int e = 0; e < 4; ++e) {
            // Includes the w lane, so the translation column's 1 becomes 2 and the scaled value is
            // no longer a plain transform. All the numbers are small whole numbers, which makes
            // exact comparison valid.
            EXPECT_EQ(Lane(b.col[c], e), 2.0f * Lane(a.col[c], e));
            EXPECT_EQ(Lane(sum.col[c], e), 3.0f * Lane(a.col[c], e));
            EXPECT_EQ(Lane(diff.col[c], e), -Lane(a.col[c], e));
        }

    // The three inputs become the rows of the result, so its first column collects their first
    // elements, (1, 5, 9), and the last row is (0, 0, 0, 1).
    const KnmMatrix4 m = KnmMatrix4_TransposeOf3Columns(Set(1, 2, 3, 4), Set(5, 6, 7, 8), Set(9, 10, 11, 12));
    const float expected[4][4] = {{1, 5, 9, 0}, {2, 6, 10, 0}, {3, 7, 11, 0}, {4, 8, 12, 1}};
    for (int c = 0; c < 4; ++c)
        for (int e = 0; e < 4; ++e) EXPECT_EQ(Lane(m.col[c], e), expected[c][e]) << c << "," << e;
}

// The same inputs give the same bits on another thread (no per-thread state leaks in), and
// the four-matrix form round-trips.
TEST(KnmVectorMathTest, ResultsAreTheSameBitsOnAnyThread) {
    auto compute = [] {
        std::vector<float> out;
        for (float x = -3.0f; x <= 3.0f; x += 0.01f) {
            // The last lane is subnormal for the whole sweep. Flushing such values to zero is a
            // per-thread processor setting, so a difference between threads would show up here.
            const V v = Set(x, x * 0.3f, -x, 1e-39f * x);
            V s, c;
            SinCos(v, &s, &c);
            // The factors keep the inputs in range: 0.3 holds acos and asin within ±0.9, and
            // adding 7 keeps the divisor at about 4 or more.
            for (V r : {Acos(Mul(v, Splat(0.3f))), Asin(Mul(v, Splat(0.3f))), Atan2(v, Splat(0.5f)), Exp2(v),
                        s, c, Sqrt(Abs(v)), Div(Splat(1.0f), Add(v, Splat(7.0f)))})
                for (int i = 0; i < 4; ++i) out.push_back(Lane(r, i));
        }
        return out;
    };
    const std::vector<float> here = compute();
    std::vector<float> there;
    std::thread worker([&] { there = compute(); });
    // The worker writes to a vector captured by reference, so it must have ended before the
    // results are compared.
    worker.join();
    ASSERT_EQ(here.size(), there.size());
    // Compares bytes rather than floats, so that equal NaNs pass and zeros of different sign do
    // not.
    EXPECT_EQ(std::memcmp(here.data(), there.data(), here.size() * sizeof(float)), 0);

    KnmMatrix4 m[4], back[4];
    for (int k = 0; k < 4; ++k)
        for (int c = 0; c < 4; ++c) m[k].col[c] = Set(k, c, k * c, 1.0f + k + c);
    const KnmMatrix4Soa soa = KnmMatrix4Soa_FromMatrix4(m);
    // Element 2 was set to k·c, so matrix 3, column 2 gives 6. This pins the layout itself, which
    // the round trip below could not do if both conversions swapped the same indices.
    EXPECT_EQ(Lane(soa.col[2][2], 3), 6.0f) << "matrix 3, column 2, element 2";
    KnmMatrix4Soa_ToMatrix4(soa, back);
    EXPECT_EQ(std::memcmp(m, back, sizeof(m)), 0);
}

} // namespace
