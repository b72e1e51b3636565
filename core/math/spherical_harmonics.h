// Lighting as first-order spherical harmonics (ShL1): a Vec4 with band 0 in lane x and the
// band-1 coefficients of the direction components y, z and x in lanes y, z and w. Pure
// functions, any thread.
#pragma once

#include "core/math/vec4.h"

/// (s, a, a, a): band 1 scaled by s keeps the function at or above margin times the band-0
/// value in every direction.
Vec4 ShL1_DeringScale(Vec4 sh, float margin);
/// sh with band 1 multiplied by the scale of ShL1_DeringScale.
Vec4 ShL1_Dering(Vec4 sh, float margin);
/// The three colour channels with band 1 scaled by the smallest of their scales (margin 0.15).
void ShL1_DeringRgb(Vec4* shR, Vec4* shG, Vec4* shB);
/// (0.2820948, k·y, k·z, k·x) with k = 0.2820948·1.7320508.
Vec4 ShL1_EvalBasis(Vec4 direction);
/// (3.5449078·x, 0, 0, 0).
Vec4 ShL1_FromConstant(float x);
/// (3.5449078·sh.x, 2.0466535·sh.y, 2.0466535·sh.z, 2.0466535·sh.w).
Vec4 ShL1_ScaleBands(Vec4 sh);
/// Non-linear reconstruction of irradiance in the direction of the unit normal.
float ShL1_EvalNonLinear(Vec4 sh, Vec4 normal);
