// Four-lane transcendental functions and structure-of-arrays rotations and transforms: one
// value per lane, so four joints are processed per call. Polynomial approximations to single
// precision (errors of a few ulp); reciprocals are hardware estimates refined by Newton steps.
// Pure functions, any thread.
//
//   Vec4 s, c;
//   Vec4_SinCos(Vec4_Mul(angles, Vec4_Splat(0.5f)), &s, &c);
#pragma once

#include "core/math/vec4.h"

/// Arc cosine per lane: p(|x|)·sqrt(1 − |x|) with a degree-7 polynomial, π − that for x < 0.
Vec4 Vec4_Acos(Vec4 x);
/// Arc sine per lane; the sign of x is kept.
Vec4 Vec4_Asin(Vec4 x);
/// Two-argument arc tangent per lane, quadrant from the signs of y and x; NaN propagates.
Vec4 Vec4_Atan2(Vec4 y, Vec4 x);
/// Sine and cosine per lane after reduction by the nearest multiple of π/2 (halves away from
/// zero); an infinite lane gives NaN in both.
void Vec4_SinCos(Vec4 x, Vec4* outSin, Vec4* outCos);

/// Four quaternions, one per lane.
struct SoaQuat {
    Vec4 x, y, z, w;
};
/// Four 3×3 matrices, one per lane; m[row][column].
struct SoaMat33 {
    Vec4 m[3][3];
};
/// Four 3×4 affine transforms, one per lane: the 3×3 part r[row][column] and translation t.
struct SoaTransform {
    Vec4 r[3][3];
    Vec4 t[3];
};

/// Rotation matrices to unit quaternions, branch-free per lane (trace form or the largest
/// diagonal's form); the reciprocal square root takes two Newton steps.
void SoaMat33_ToQuat(SoaQuat* out, const SoaMat33& m);
/// out = left · right, lane by lane (out may alias either input).
void SoaTransform_Mul(const SoaTransform& left, SoaTransform* out, const SoaTransform& right);
