/*
 * Turns a knot vector into one 4x4 matrix of cubic coefficients per segment, then blends control
 * points through it. NurbsCurve_Bases checks the knots and runs NurbsSegment_Basis on each
 * segment. The matrices depend on the knots alone, so NurbsSegment_Rows can reuse them when points
 * move.
 */
#include "render/fx/curves/fx_nurbs_basis.h"

#include <cmath>

namespace {

// Coefficients of u^0 .. u^3.
struct Poly {
    double c[4];
};

// (a + b u) · p, dropping what passes u³ (nothing does for the degrees used).
Poly MulLinear(double a, double b, const Poly& p) {
    Poly r{};
    for (int k = 0; k < 4; ++k) r.c[k] = a * p.c[k] + (k > 0 ? b * p.c[k - 1] : 0.0);
    return r;
}

Poly Add(const Poly& x, const Poly& y) {
    Poly r{};
    for (int k = 0; k < 4; ++k) r.c[k] = x.c[k] + y.c[k];
    return r;
}

} // namespace

void NurbsSegment_Basis(const float knots[8], float basis[4][4]) {
    double tau[8];
    for (int j = 0; j < 8; ++j) tau[j] = double(knots[j]) - knots[3];
    Poly n[7] = {};
    // If tau3 equals tau4, both degree 1 terms fed by this 1 are dropped and the whole basis comes
    // out zero.
    n[3].c[0] = 1.0; // degree 0: 1 on the segment's own span [tau3, tau4]
    for (int p = 1; p <= 3; ++p) {
        Poly next[7] = {};
        for (int j = 0; j + p < 7; ++j) {
            Poly term{};
            const double left = tau[j + p] - tau[j];
            if (left > 0.0) term = MulLinear(-tau[j] / left, 1.0 / left, n[j]);
            const double right = tau[j + p + 1] - tau[j + 1];
            if (right > 0.0) term = Add(term, MulLinear(tau[j + p + 1] / right, -1.0 / right, n[j + 1]));
            next[j] = term;
        }
        for (int j = 0; j < 7; ++j) n[j] = next[j];
    }
    // Uniform knots 0 to 7 give 1/6, 4/6, 1/6, 0 in the constant row, k = 3.
    for (int k = 0; k < 4; ++k)
        for (int m = 0; m < 4; ++m) basis[k][m] = float(n[m].c[3 - k]);
}

void NurbsSegment_Rows(const float basis[4][4], const Vec4 points[4], Vec4 rows[4]) {
    for (int k = 0; k < 4; ++k) {
        Vec4 sum = Vec4_Zero();
        for (int m = 0; m < 4; ++m) sum = Vec4_Add(sum, Vec4_Scale(points[m], basis[k][m]));
        rows[k] = sum;
    }
}

bool NurbsCurve_Bases(const float* knots, int32_t n, float (*bases)[4][4]) {
    if (knots == nullptr || n < 4) return false;
    // Equal neighbours pass; the full check runs before any basis is written.
    for (int32_t i = 0; i < n + 4; ++i) {
        if (!std::isfinite(knots[i])) return false;
        if (i > 0 && knots[i] < knots[i - 1]) return false;
    }
    // The last segment, i = n - 4, reads up to knot n + 3, the final one.
    for (int32_t i = 0; i + 3 < n; ++i) NurbsSegment_Basis(knots + i, bases[i]);
    return true;
}
