/*
 * Checks the 3×3 matrix product and the conversion from matrix to quaternion. Small hand-computed
 * matrices pin down the operand order and the choice of branch, and a sweep of Euler angles then
 * compares the conversion with the one for 4×4 matrices.
 */
#include "core/math/matrix33.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The arguments read row by row; the fourth lane of each row is zero.
Matrix33 Rows(float a, float b, float c, float d, float e, float f, float g, float h, float i) {
    return {{Vec4_Set(a, b, c, 0), Vec4_Set(d, e, f, 0), Vec4_Set(g, h, i, 0)}};
}

TEST(Matrix33Test, MulLeftTakesTheArgumentFirst) {
    const Matrix33 m = Rows(1, 2, 0, 0, 1, 3, 4, 0, 1);
    const Matrix33 p = Rows(0, 1, 0, 1, 0, 0, 0, 0, 2);
    Matrix33 out;
    m.MulLeft(p, &out);
    // Row i of out is row i of p times m.
    const float expected[3][3] = {{0, 1, 3}, {1, 2, 0}, {8, 0, 2}};
    // Row 2 of p is (0, 0, 2), so row 2 of out is twice m's last row: (8, 0, 2). The opposite
    // order would start with (2, 1, 0) instead of (0, 1, 3).
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_EQ(Vec4_GetLane(out.r[r], c), expected[r][c]) << r << c;
    m.MulLeft(m, &out);
    Matrix33 aliased = m;
    // Both operands and the output are one object, so no row may be overwritten while it is still
    // needed.
    aliased.MulLeft(aliased, &aliased);
    for (int r = 0; r < 3; ++r) EXPECT_TRUE(Vec4_AlmostEqual(aliased.r[r], out.r[r], 0, 0));
}

TEST(Matrix33Test, QuaternionFromMatrixBranches) {
    struct Row {
        Matrix33 m;
        float q[4];
    } rows[] = {
        {Rows(1, 0, 0, 0, 1, 0, 0, 0, 1), {0, 0, 0, 1}},
        {Rows(-1, 0, 0, 0, -1, 0, 0, 0, 1), {0, 0, 1, 0}},                  // half turn about z
        {Rows(-1, 0, 0, 0, 1, 0, 0, 0, -1), {0, 1, 0, 0}},                  // about y
        {Rows(1, 0, 0, 0, -1, 0, 0, 0, -1), {1, 0, 0, 0}},                  // about x
        {Rows(-0.0f, 0, 0, 0, -0.0f, 0, 0, 0, -0.0f), {0, 0, 0, 0.5f}},     // trace −0 is not negative
        {Rows(-1, 0, 0, 0, 0.25f, 0, 0, 0, 0.25f), {0, 0.70710677f, 0, 0}}, // y wins a tie with z
    };
    // Lanes run x, y, z, w. In the tie row the trace is −0.5, and y = 0.5·sqrt(1 + 0.25 + 1 −
    // 0.25) = 0.7071.
    for (const Row& row : rows) {
        const Quat q = Quat_FromMatrix33(row.m);
        for (int i = 0; i < 4; ++i) EXPECT_NEAR(Vec4_GetLane(q.v, i), row.q[i], 1e-6f);
    }
    // Rotations agree with the engine's matrix conversion.
    for (float a = -3.0f; a <= 3.0f; a += 0.5f) {
        const Mat44 m = Mat44_FromQuat(Quat_FromEuler(a, 0.5f * a, 0.25f - a, 0));
        const Quat q = Quat_FromMatrix33(Matrix33_FromMat44(m));
        const Quat ref = Quat_FromMatrix(m);
        // q and −q are the same rotation, so the dot product may be 1 or −1.
        const float dot = Vec4_GetX(Vec4_Dot4(q.v, ref.v));
        EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-5f) << a;
    }
}

} // namespace
