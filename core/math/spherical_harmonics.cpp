/*
 * Handles two-band spherical harmonics held in one Vec4 as (constant, y, z, x). The dering
 * functions derive a scale from the ratio of the bands and shrink only the linear one, while the
 * evaluators rely on the same lane order.
 */
#include "core/math/spherical_harmonics.h"

#include "core/math/scalar.h"

#include <cmath>

namespace {

constexpr float kBand0 = 0.2820948f;
constexpr float kSqrt3 = 1.7320508f;

// Band 1 (lanes y, z, w) moved to x, y, z.
Vec4 Band1(Vec4 sh) {
    return {_mm_shuffle_ps(sh.m, sh.m, _MM_SHUFFLE(0, 3, 2, 1))};
}

Vec4 ScaleBand1(Vec4 sh, float s) {
    return Vec4_SetX(Vec4_Scale(sh, s), sh);
}

} // namespace

Vec4 ShL1_DeringScale(Vec4 sh, float margin) {
    // Here a is the largest linear amplitude allowed and l the actual one. Coefficients (1, 0, 1,
    // 0) with margin 0.15 give 0.2398 / 0.4886, so s is about 0.49; a negative band 0 gives 0.
    float a = Float_Max(0.0f, Vec4_GetX(sh) * kBand0 * (1.0f - margin));
    float l = Vec4_GetX(Vec4_Length3(Vec4_MaskXYZ(Band1(sh)))) * kBand0 * kSqrt3;
    float s = Float_Min(a / Float_Max(l, 1e-4f), 1.0f);
    return Vec4_Set(s, a, a, a);
}

Vec4 ShL1_Dering(Vec4 sh, float margin) {
    return ScaleBand1(sh, Vec4_GetX(ShL1_DeringScale(sh, margin)));
}

void ShL1_DeringRgb(Vec4* shR, Vec4* shG, Vec4* shB) {
    // Sharing the smallest scale keeps the ratios between the channels' linear bands.
    float s = Float_Min(
        Vec4_GetX(ShL1_DeringScale(*shR, 0.15f)),
        Float_Min(Vec4_GetX(ShL1_DeringScale(*shG, 0.15f)), Vec4_GetX(ShL1_DeringScale(*shB, 0.15f))));
    *shR = ScaleBand1(*shR, s);
    *shG = ScaleBand1(*shG, s);
    *shB = ScaleBand1(*shB, s);
}

Vec4 ShL1_EvalBasis(Vec4 direction) {
    constexpr float k = kBand0 * kSqrt3;
    return Vec4_Set(kBand0, k * Vec4_GetY(direction), k * Vec4_GetZ(direction), k * Vec4_GetX(direction));
}

Vec4 ShL1_FromConstant(float x) {
    // The factor is 1 / kBand0, so evaluating against the basis returns x.
    return Vec4_Set(3.5449078f * x, 0, 0, 0);
}

Vec4 ShL1_ScaleBands(Vec4 sh) {
    return Vec4_Mul(sh, Vec4_Set(3.5449078f, 2.0466535f, 2.0466535f, 2.0466535f));
}

float ShL1_EvalNonLinear(Vec4 sh, Vec4 normal) {
    float band0 = Vec4_GetX(sh);
    Vec4 r = Vec4_MaskXYZ({_mm_shuffle_ps(sh.m, sh.m, _MM_SHUFFLE(0, 2, 1, 3))}); // (w, y, z)
    // The small offset avoids dividing by zero when the linear band is empty.
    float length = Vec4_GetX(Vec4_Length3(r)) + 0.001f;
    float h = length * Vec4_GetX(Vec4_Reciprocal(Vec4_Splat(band0 + 0.001f)));
    float q = (Vec4_GetX(Vec4_Dot3(Vec4_Scale(r, 1.0f / length), normal)) + 1.0f) * 0.5f;
    float p = 2.0f * h + 1.0f;
    float a = (1.0f - h) / (h + 1.0f);
    return (std::pow(q, p) * (1.0f - a) * (p + 1.0f) + a) * band0 * 0.07957747f;
}
