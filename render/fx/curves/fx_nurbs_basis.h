// The per-segment polynomial form of a cubic B-spline: for segment i of a NURBS curve the four
// basis functions that are non-zero on [t(i+3), t(i+4)], as cubics in the local parameter
// u = t − t(i+3), by the Cox-de Boor recursion carried out on polynomial coefficients. A
// segment's coefficient rows are then the basis applied to its four control points.
//
//   float basis[4][4];
//   NurbsSegment_Basis(knots + i, basis);             // knots t(i) .. t(i+7)
//   NurbsSegment_Rows(basis, points + i, rows);       // row k: the coefficient of u^(3-k)
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

/// Row k holds the coefficient of u^(3−k) of each function (column m: N(i+m),3). A term whose
/// knot difference is not positive is 0, so repeated knots give no division.
void NurbsSegment_Basis(const float knots[8], float basis[4][4]);
/// rows[k] = Σm basis[k][m] · points[m] (four-float points, w included).
void NurbsSegment_Rows(const float basis[4][4], const Vec4 points[4], Vec4 rows[4]);
/// The bases of all n − 3 segments from n + 4 knots; false (nothing written) for n < 4 or a
/// non-finite or falling knot.
bool NurbsCurve_Bases(const float* knots, int32_t n, float (*bases)[4][4]);
