// Primitive masses and tensors by their closed forms (the capsule against a numeric integral),
// and the rotate and shift operations against double-precision references.
#include "external/kinemotion2.0/include/kine_motion/knm_mass_properties.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Tensors are held by columns, so an element is reached by storing column `col` and picking lane
// `row`. _mm_store_ps needs a 16-byte aligned target, hence the alignas.
float At(const KnmMatrix3& m, int row, int col) {
    alignas(16) float c[4];
    _mm_store_ps(c, m.col[col]);
    return c[row];
}

float FourthLane(const KnmMatrix3& m, int col) {
    alignas(16) float c[4];
    _mm_store_ps(c, m.col[col]);
    return c[3];
}

// Turns row-major doubles into float columns: _mm_setr_ps puts its first argument in the lowest
// lane, so a[0][c] becomes row 0. The fourth lane is zero, as the tests demand of results.
KnmMatrix3 FromRows(const double (&a)[3][3]) {
    KnmMatrix3 m;
    for (int c = 0; c < 3; ++c) m.col[c] = _mm_setr_ps(float(a[0][c]), float(a[1][c]), float(a[2][c]), 0.0f);
    return m;
}

// Compares for exact equality, so callers must pass expected values that round to the very same
// float.
void ExpectDiagonal(const KnmMatrix3& m, float a, float b, float c) {
    const float d[3] = {a, b, c};
    for (int col = 0; col < 3; ++col) {
        EXPECT_EQ(FourthLane(m, col), 0.0f);
        for (int row = 0; row < 3; ++row)
            EXPECT_EQ(At(m, row, col), row == col ? d[row] : 0.0f) << row << col;
    }
}

TEST(KnmMassProperties, PrimitivesFollowTheirClosedFormsInSinglePrecision) {
    KnmMatrix3 m;
    // The box takes half extents: {1, 1, 1} has edges of 2 and volume 8, and each moment is 8 · (4
    // + 4) / 12 = 5.333.
    const float cube = KnmCalcMassBox(1.0f, {1, 1, 1});
    EXPECT_EQ(cube, 8.0f);
    ExpectDiagonal(*KnmCalcInertiaBox(&m, {1, 1, 1}, cube), 5.3333335f, 5.3333335f, 5.3333335f);
    // k is mass / 12 = 0.5. The squared edges are 4, 16 and 36, and each axis takes the other two,
    // which gives 26, 20 and 10.
    const float k = 6.0f * 0.083333336f;
    ExpectDiagonal(*KnmCalcInertiaBox(&m, {1, 2, 3}, 6.0f), k * (16 + 36), k * (4 + 36), k * (4 + 16));

    // Density 2 and radius 1 give 2 · 4π/3. The inertia call takes radius 2 and mass 5: 0.4 · 5 ·
    // 2² = 8.
    EXPECT_EQ(KnmCalcMassSphere(2.0f, 1.0f), 2.0f * 4.1887903f);
    ExpectDiagonal(*KnmCalcInertiaSphere(&m, 2.0f, 5.0f), 8.0f, 8.0f, 8.0f);

    EXPECT_EQ(KnmCalcMassCylinder(1.0f, 1.0f, 1.0f), 3.1415927f * 2.0f);
    // Half length 2, radius 1, mass 3: (4² + 3 · 1²) · 3/12 = 4.75 across the axis and 3 · 1² / 2
    // = 1.5 along it.
    const float across = (4.0f * 4.0f + 3.0f * 1.0f) * (3.0f * 0.083333336f), along = 1.5f;
    ExpectDiagonal(*KnmCalcInertiaCylinderZ(&m, 2.0f, 1.0f, 3.0f), across, across, along);
    ExpectDiagonal(*KnmCalcInertiaCylinderX(&m, 2.0f, 1.0f, 3.0f), along, across, across);
    // A capsule without length is a sphere.
    ExpectDiagonal(*KnmCalcInertiaCapsuleY(&m, 0.0f, 1.0f, 5.0f), 2.0f, 2.0f, 2.0f);
}

// A grid over the capsule's box, density 1, axis z: volume and the two distinct moments.
TEST(KnmMassProperties, TheCapsuleMatchesANumericIntegral) {
    const double h = 0.75, r = 0.5;
    const int n = 160;
    const double sx = 2 * r / n, sz = 2 * (h + r) / n, cell = sx * sx * sz;
    double volume = 0, alongSum = 0, acrossSum = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double x = -r + (i + 0.5) * sx, y = -r + (j + 0.5) * sx;
            for (int k = 0; k < n; ++k) {
                const double z = -(h + r) + (k + 0.5) * sz;
                // dz is how far z lies beyond the straight part, zero within it, so one test
                // covers cylinder and caps. At z = 1.0, dz is 0.25 and x² + y² may reach 0.1875.
                const double dz = std::fabs(z) > h ? std::fabs(z) - h : 0.0;
                if (x * x + y * y + dz * dz > r * r) continue;
                volume += cell;
                alongSum += (x * x + y * y) * cell;
                acrossSum += (y * y + z * z) * cell;
            }
        }
    // The grid has density 1, so the mass must equal the volume, and the moments computed from
    // that mass compare directly with the sums. The stepped surface of the grid is why the
    // tolerances are relative.
    const float mass = KnmCalcMassCapsule(1.0f, float(h), float(r));
    EXPECT_NEAR(mass, volume, 0.01 * volume);
    KnmMatrix3 m;
    KnmCalcInertiaCapsuleZ(&m, float(h), float(r), mass);
    EXPECT_NEAR(At(m, 2, 2), alongSum, 0.015 * alongSum);
    EXPECT_NEAR(At(m, 0, 0), acrossSum, 0.015 * acrossSum);
    EXPECT_EQ(At(m, 0, 0), At(m, 1, 1));
    EXPECT_EQ(At(m, 0, 1), 0.0f);
}

TEST(KnmMassProperties, RotationIsRIRTransposedAndShiftAddsTheParallelAxisTerm) {
    // A general tensor and a rotation that is not symmetric: swapped operands give another answer.
    const double inertia[3][3] = {{4.0, 0.5, -0.25}, {0.5, 3.0, 0.75}, {-0.25, 0.75, 2.0}};
    const double ax = 0.3, ay = -0.7, az = 1.1;
    const double cx = std::cos(ax), sx = std::sin(ax), cy = std::cos(ay), sy = std::sin(ay),
                 cz = std::cos(az), sz = std::sin(az);
    const double rz[3][3] = {{cz, -sz, 0}, {sz, cz, 0}, {0, 0, 1}};
    const double ry[3][3] = {{cy, 0, sy}, {0, 1, 0}, {-sy, 0, cy}};
    const double rx[3][3] = {{1, 0, 0}, {0, cx, -sx}, {0, sx, cx}};
    // `out` must be neither operand, because its elements are cleared and summed while `a` and `b`
    // are still being read.
    const auto mul = [](const double(&a)[3][3], const double(&b)[3][3], double(&out)[3][3]) {
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                out[i][j] = 0;
                for (int k = 0; k < 3; ++k) out[i][j] += a[i][k] * b[k][j];
            }
    };
    double t[3][3], rot[3][3], ri[3][3], expected[3][3], rt[3][3];
    mul(rz, ry, t);
    mul(t, rx, rot);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) rt[i][j] = rot[j][i];
    mul(rot, inertia, ri);
    mul(ri, rt, expected);
    KnmMatrix3 out;
    const KnmMatrix3 I = FromRows(inertia), R = FromRows(rot);
    KnmRotateInertia(&out, I, R);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(FourthLane(out, i), 0.0f);
        for (int j = 0; j < 3; ++j) EXPECT_NEAR(At(out, i, j), expected[i][j], 1e-5) << i << j;
    }

    // A quarter turn about z swaps the first two elements of a diagonal tensor.
    KnmMatrix3 diag;
    KnmCalcInertiaBox(&diag, {1, 2, 3}, 6.0f);
    // Entries of 0 and ±1 bring in no rounding, so the checks can be exact: the diagonal 26, 20,
    // 10 becomes 20, 26, 10.
    const double quarter[3][3] = {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}};
    KnmRotateInertia(&out, diag, FromRows(quarter));
    EXPECT_EQ(At(out, 0, 0), At(diag, 1, 1));
    EXPECT_EQ(At(out, 1, 1), At(diag, 0, 0));
    EXPECT_EQ(At(out, 2, 2), At(diag, 2, 2));

    // Shifting: the zero offset changes nothing; (d, 0, 0) adds m·d² across x only; a general
    // offset adds m((r·r)E − r rᵀ).
    KnmShiftInertia(&out, 2.0f, I, {0, 0, 0});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) EXPECT_EQ(At(out, i, j), At(I, i, j));
    KnmShiftInertia(&out, 2.0f, diag, {3, 0, 0});
    ExpectDiagonal(out, At(diag, 0, 0), At(diag, 1, 1) + 18.0f, At(diag, 2, 2) + 18.0f);
    // For element (0, 0) this gives 4 + 3 · (6.5 − 0.25) = 22.75, and for (0, 1) it gives 0.5 + 3
    // · 0.75 = 2.75.
    const double r[3] = {0.5, -1.5, 2.0}, rr = 0.25 + 2.25 + 4.0, mass = 3.0;
    KnmShiftInertia(&out, float(mass), I, {float(r[0]), float(r[1]), float(r[2])});
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(At(out, i, j), inertia[i][j] + mass * ((i == j ? rr : 0.0) - r[i] * r[j]), 1e-5)
                << i << j;
}

} // namespace
