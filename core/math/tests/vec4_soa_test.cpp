/*
 * Compares lane-wise trigonometry and four-wide rotation and transform code with scalar references
 * worked out in plain C++. The lanes of one call carry separate cases, so one call checks four
 * inputs. Inputs are packed lane by lane, run through the function, then read back with
 * Vec4_GetLane and compared with the reference of the same lane index.
 */
#include "core/math/vec4_soa.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Every function over a sweep of its domain against the double-precision library.
TEST(Vec4Soa, TranscendentalsMatchLibraryAcrossDomain) {
    // The step of 4 matches the lane count, so the sweep has no gaps. At i = 1000 the lanes would
    // run from 1.0 to 1.003, and fmin cuts them to 1.0 to stay in the domain of acos and asin.
    for (int i = -1000; i <= 1000; i += 4) {
        const float a[4] = {i / 1000.0f, (i + 1) / 1000.0f, (i + 2) / 1000.0f, (i + 3) / 1000.0f};
        const Vec4 v = Vec4_Set(std::fmin(a[0], 1.0f), std::fmin(a[1], 1.0f), std::fmin(a[2], 1.0f),
                                std::fmin(a[3], 1.0f));
        const Vec4 ac = Vec4_Acos(v), as = Vec4_Asin(v);
        for (int k = 0; k < 4; ++k) {
            // Reading the lane back gives the library the exact float under test, not the decimal
            // it was built from.
            const double x = Vec4_GetLane(v, k);
            EXPECT_NEAR(Vec4_GetLane(ac, k), std::acos(x), 2e-6) << x;
            EXPECT_NEAR(Vec4_GetLane(as, k), std::asin(x), 2e-6) << x;
        }
    }
    for (int i = -400; i <= 400; i += 4) {
        // The lanes step at different rates and reach 200 radians, about 32 turns. At i = 0 lanes
        // x and w also feed atan2(0, 0), where the library answers 0.
        const Vec4 x = Vec4_Set(i * 0.05f, i * 0.05f + 0.01f, -i * 0.03f, i * 0.5f);
        Vec4 s, c;
        Vec4_SinCos(x, &s, &c);
        const Vec4 y = Vec4_Set(std::sin(i * 0.1f), -1.0f + i / 400.0f, std::cos(i * 0.07f), i * 0.01f);
        const Vec4 at = Vec4_Atan2(y, x);
        for (int k = 0; k < 4; ++k) {
            const double xs = Vec4_GetLane(x, k);
            // The float reduction loses about an ulp of x·2/π·(π/2) per call.
            const double tolerance = 3e-6 + std::fabs(xs) * 6e-8;
            // At xs = 200 the tolerance is 1.5e-5, against 3e-6 at zero.
            EXPECT_NEAR(Vec4_GetLane(s, k), std::sin(xs), tolerance) << xs;
            EXPECT_NEAR(Vec4_GetLane(c, k), std::cos(xs), tolerance) << xs;
            EXPECT_NEAR(Vec4_GetLane(at, k), std::atan2(double(Vec4_GetLane(y, k)), xs), 3e-6);
        }
    }
}

TEST(Vec4Soa, SpecialInputs) {
    Vec4 s, c;
    Vec4_SinCos(Vec4_Set(0.0f, kInf, -kInf, -0.0f), &s, &c);
    EXPECT_EQ(Vec4_GetX(s), 0.0f);
    EXPECT_EQ(Vec4_GetX(c), 1.0f);
    EXPECT_TRUE(std::isnan(Vec4_GetY(s)) && std::isnan(Vec4_GetY(c)));
    EXPECT_TRUE(std::isnan(Vec4_GetZ(s)) && std::isnan(Vec4_GetZ(c)));
    // Halves round away from zero: π/4·(2/π) = 0.5 → quadrant 1.
    Vec4_SinCos(Vec4_Splat(0.785398185f), &s, &c);
    EXPECT_NEAR(Vec4_GetX(s), 0.70710677f, 1e-6f);

    // The first two lanes put a NaN in y alone and in x alone. The last two lie on the negative x
    // axis, where only the sign of the zero in y chooses between -π and π.
    const Vec4 at = Vec4_Atan2(Vec4_Set(kNaN, 1.0f, -0.0f, 0.0f), Vec4_Set(1.0f, kNaN, -1.0f, -1.0f));
    EXPECT_TRUE(std::isnan(Vec4_GetX(at)));
    EXPECT_TRUE(std::isnan(Vec4_GetY(at)));
    EXPECT_FLOAT_EQ(Vec4_GetZ(at), -3.14159265f); // the sign of y
    EXPECT_FLOAT_EQ(Vec4_GetW(at), 3.14159265f);
    const Vec4 ac = Vec4_Acos(Vec4_Set(1.0f, -1.0f, 0.0f, 0.5f));
    EXPECT_EQ(Vec4_GetX(ac), 0.0f);
    EXPECT_NEAR(Vec4_GetY(ac), 3.14159265f, 1e-6f);
    EXPECT_EQ(Vec4_GetX(Vec4_Asin(Vec4_Splat(-0.0f))), 0.0f);
    // -0.0f compares equal to 0.0f, so the comparison above cannot see a lost sign; signbit can.
    EXPECT_TRUE(std::signbit(Vec4_GetX(Vec4_Asin(Vec4_Splat(-0.0f)))));
}

// Four rotations that each pick a different branch (trace, x, y, z largest) round-trip.
TEST(Vec4Soa, MatrixToQuatCoversEveryBranch) {
    // Rows are x, y, z, w. For the second, w = 0.2 gives a trace of about 4·0.04 - 1 = -0.84, so
    // the trace branch does not apply and x leads.
    const double q[4][4] = {
        {0.1, 0.2, 0.3, 0.927}, {0.95, 0.1, -0.2, 0.2}, {0.1, -0.97, 0.1, 0.19}, {-0.2, 0.1, 0.96, 0.15}};
    SoaMat33 m;
    double n[4][4];
    for (int k = 0; k < 4; ++k) {
        const double len =
            std::sqrt(q[k][0] * q[k][0] + q[k][1] * q[k][1] + q[k][2] * q[k][2] + q[k][3] * q[k][3]);
        for (int c = 0; c < 4; ++c) n[k][c] = q[k][c] / len;
    }
    float e[3][3][4];
    for (int k = 0; k < 4; ++k) {
        const double x = n[k][0], y = n[k][1], z = n[k][2], w = n[k][3];
        // Column-vector layout, the transpose of what Mat44_FromQuat builds: z = w = √½ gives
        // r[0][1] = -1 and r[1][0] = 1.
        const double r[3][3] = {{1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)},
                                {2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)},
                                {2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)}};
        // Regroups by element: e[i][j] gathers element (i, j) of all four matrices, ready to load
        // as one register.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) e[i][j][k] = float(r[i][j]);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m.m[i][j] = Vec4_Load(e[i][j]);
    SoaQuat out;
    SoaMat33_ToQuat(&out, m);
    for (int k = 0; k < 4; ++k) {
        const double got[4] = {Vec4_GetLane(out.x, k), Vec4_GetLane(out.y, k), Vec4_GetLane(out.z, k),
                               Vec4_GetLane(out.w, k)};
        // A negative dot product means the result came back as -q, which is equally valid, so the
        // expected value is flipped.
        const double sign =
            got[0] * n[k][0] + got[1] * n[k][1] + got[2] * n[k][2] + got[3] * n[k][3] < 0 ? -1 : 1;
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], sign * n[k][c], 2e-6) << k << c;
    }
}

TEST(Vec4Soa, TransformProductMatchesScalarAndAliases) {
    SoaTransform a, b;
    float ref[4][3][4];
    for (int k = 0; k < 4; ++k) {
        float la[3][4], lb[3][4];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 4; ++j) {
                la[i][j] = float(1 + i * 4 + j + k) * 0.25f;
                lb[i][j] = float((i + 2) * (j + 1) - k) * 0.5f;
            }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 4; ++j) {
                // The implied bottom row (0, 0, 0, 1) adds a's translation to column 3 only. For k
                // = 0, i = 0, j = 3: 1 + 0.25·4 + 0.5·6 + 0.75·8 = 11.
                float s = j == 3 ? la[i][3] : 0.0f;
                for (int t = 0; t < 3; ++t) s += la[i][t] * lb[t][j];
                ref[k][i][j] = s;
            }
        }
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Pass k writes only lane k of each register, so all four passes must finish
                // before the product reads a and b.
                float* pa = reinterpret_cast<float*>(&a.r[i][j]);
                float* pb = reinterpret_cast<float*>(&b.r[i][j]);
                pa[k] = la[i][j];
                pb[k] = lb[i][j];
            }
            reinterpret_cast<float*>(&a.t[i])[k] = la[i][3];
            reinterpret_cast<float*>(&b.t[i])[k] = lb[i][3];
        }
    }
    // The output is also the left operand; the reference was built from la and lb beforehand
    // because a's input is overwritten here.
    SoaTransform_Mul(a, &a, b);
    for (int k = 0; k < 4; ++k)
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(Vec4_GetLane(a.r[i][j], k), ref[k][i][j]);
            EXPECT_FLOAT_EQ(Vec4_GetLane(a.t[i], k), ref[k][i][3]);
        }
}

} // namespace
