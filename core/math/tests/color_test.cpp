/*
 * Pins colour temperature, white balance, sRGB transfer, packed colours and first-order spherical
 * harmonics to hand-worked values. Expected numbers are mostly spelled out as the formula itself,
 * so a changed constant or a branch taken on the wrong side shows up as a mismatch. Inputs sit on
 * or beside branch points and range limits, and inverse pairs are run as round trips. The tests
 * share no state and can run in any order.
 */
#include "core/math/color.h"
#include "core/math/math_constants.h"
#include "core/math/spherical_harmonics.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Compares lane by lane; a tolerance of 0 demands exact equality, which the clamping and unpacking
// checks use.
void ExpectVec(Vec4 v, float x, float y, float z, float w, float tolerance = 1e-5f) {
    EXPECT_NEAR(Vec4_GetX(v), x, tolerance);
    EXPECT_NEAR(Vec4_GetY(v), y, tolerance);
    EXPECT_NEAR(Vec4_GetZ(v), z, tolerance);
    EXPECT_NEAR(Vec4_GetW(v), w, tolerance);
}

TEST(Color, TemperatureBranchesAndLimits) {
    Vec4 c = ColorTemperatureToRgb(6600); // t = 66: red by t <= 66, blue by t >= 66
    EXPECT_EQ(Vec4_GetX(c), 1.0f);
    EXPECT_EQ(Vec4_GetZ(c), 1.0f);
    EXPECT_EQ(Vec4_GetY(c), 1.0f); // the logarithm branch, limited to 1
    // Below 66 green follows the logarithm: t = 60 gives about 0.965, under the limit of 1, so the
    // formula itself is visible.
    EXPECT_FLOAT_EQ(Vec4_GetY(ColorTemperatureToRgb(6000)),
                    0.3900815787690196 * std::log(60.0) - 0.6318414437886275);
    // Above 66 red falls as a power of t - 60: 67 gives 7 to the -0.133, about 0.998 after
    // scaling.
    EXPECT_FLOAT_EQ(Vec4_GetX(ColorTemperatureToRgb(6700)), 1.292936186062745 * std::pow(7.0, -0.1332047592));
    EXPECT_EQ(Vec4_GetZ(ColorTemperatureToRgb(1900)), 0.0f);
    // Temperatures are limited to 1000..40000, so 500 must equal 1000 exactly, and 50000 must
    // equal 40000.
    ExpectVec(ColorTemperatureToRgb(500), Vec4_GetX(ColorTemperatureToRgb(1000)),
              Vec4_GetY(ColorTemperatureToRgb(1000)), Vec4_GetZ(ColorTemperatureToRgb(1000)), 1, 0);
    ExpectVec(ColorTemperatureToRgb(50000), Vec4_GetX(ColorTemperatureToRgb(40000)),
              Vec4_GetY(ColorTemperatureToRgb(40000)), Vec4_GetZ(ColorTemperatureToRgb(40000)), 1, 0);
    Vec4 hot = ColorTemperatureToRgb(10000);
    EXPECT_LT(Vec4_GetX(hot), Vec4_GetZ(hot)); // blue-white
    Vec4 encoded = ColorTemperatureToSrgb(3000);
    EXPECT_FLOAT_EQ(Vec4_GetY(encoded), Srgb_Encode(Vec4_GetY(ColorTemperatureToRgb(3000))));
}

TEST(Color, WhiteBalanceAndChromaticity) {
    Mat44 neutral = WhiteBalanceMatrixFromColor(Vec4_Set(1, 1, 1, 1));
    EXPECT_TRUE(Mat44_AlmostEqual(neutral, Mat44_Identity(), 5e-4f, 0));
    // The light's own colour comes out grey.
    Vec4 light = Vec4_Set(1, 0.7f, 0.4f, 0);
    Vec4 grey = Mat44_Transform(light, WhiteBalanceMatrixFromColor(light));
    // The grey level is the light's own luminance: 0.2127·1 + 0.7152·0.7 + 0.0722·0.4 is about
    // 0.742, so balancing removes the tint but keeps the brightness.
    ExpectVec(grey, 0.742f, 0.742f, 0.742f, 0, 2e-3f);

    Vec4 xy = XyzToChromaticity(WhiteD65());
    EXPECT_NEAR(Vec4_GetX(xy), 0.3127f, 1e-4f);
    EXPECT_NEAR(Vec4_GetY(xy), 0.3290f, 1e-4f);
    // The way back fixes Y at 100, since chromaticity holds only ratios: x = 95.04 / 303.92 =
    // 0.3127.
    ExpectVec(ChromaticityToXyz(Vec4_GetX(xy), Vec4_GetY(xy)), 95.04f, 100, 108.88f, 0, 1e-3f);
    Float3 xyz = RgbToXyzWith(RgbToXyz(), Float3{1, 0, 0});
    EXPECT_FLOAT_EQ(xyz.x, 0.4124564f);
    EXPECT_FLOAT_EQ(xyz.y, 0.2126729f);
    // Adapting a white to itself changes nothing.
    EXPECT_TRUE(
        Mat44_AlmostEqual(ChromaticAdaptationMatrix(WhiteD65(), WhiteD65()), Mat44_Identity(), 1e-5f, 0));
}

TEST(Color, SrgbTransfer) {
    EXPECT_FLOAT_EQ(Srgb_Encode(0.001f), 0.01292f);
    // The threshold itself takes the power branch (which meets the line there).
    EXPECT_FLOAT_EQ(Srgb_Encode(0.0031308f), 1.055f * std::pow(0.0031308f, 0.41666666f) - 0.055f);
    EXPECT_FLOAT_EQ(Srgb_Decode(0.04045f), std::pow(0.04045f * 0.9478673f + 0.0521327f, 2.4f));
    // Below the threshold decoding is a plain division by 12.92, written as a multiplication.
    EXPECT_FLOAT_EQ(Srgb_Decode(0.02f), 0.02f * 0.07739938f);
    for (float c : {0.0f, 0.01f, 0.2f, 0.5f, 1.0f}) EXPECT_NEAR(Srgb_Decode(Srgb_Encode(c)), c, 1e-5f);
    // Only the colour lanes are encoded; w passes through as 0.25.
    ExpectVec(Srgb_Encode(Vec4_Set(1, 0, 1, 0.25f)), 1, 0, 1, 0.25f);
}

TEST(Color, PackingAndHues) {
    ExpectVec(Color_Unpack(0xFF000000u), 1, 0, 0, 0, 0);
    ExpectVec(Color_Unpack(0x00FF8000u), 0, 1, 128 * 0.003921569f, 0, 0);
    // Lanes are limited to 0..1 and then truncated: 0.5·255 = 127.5 becomes 0x7F. Lane x lands in
    // the top byte.
    EXPECT_EQ(Color_Pack(Vec4_Set(2, -1, 0.5f, 1)), 0xFF007FFFu);
    EXPECT_EQ(Color_FloatToByte(2.0f), 255);
    EXPECT_EQ(Color_FloatToByte(0.5f), 127);
    EXPECT_EQ(Color_LerpPacked(0x00000000u, 0xFF804000u, 1, 2), 0x7F402000u);
    EXPECT_EQ(Color_LerpPacked(0x10203040u, 0x00000000u, 5, 4), 0x00000000u); // step limited
    // Zero steps returns the second colour instead of dividing by the count.
    EXPECT_EQ(Color_LerpPacked(0x10203040u, 0x55667788u, 3, 0), 0x55667788u);
    // Each byte moves on its own, up or down: 255 - 85 = 0xAA and 0 + 85 = 0x55.
    EXPECT_EQ(Color_LerpPacked(0xFF00FF00u, 0x00FF00FFu, 1, 3), 0xAA55AA55u);

    EXPECT_EQ(Hue_ToColor32(0.0f), 0xFFFF0000u);     // red
    EXPECT_EQ(Hue_ToColor32(1.0f / 3), 0xFF00FF00u); // green
    EXPECT_EQ(Hue_ToColor32(0.5f), 0xFF00FFFFu);     // cyan
    EXPECT_EQ(Hue_ToColor32(1.0f), 0xFF000000u);     // 6h >= 6: black
    EXPECT_EQ(DebugColorFromIndex(0), 0xFFFF0000u);
    EXPECT_EQ(DebugColorFromIndex(1), 0xFF00FFFFu);           // reversed: 2^31 → h6 = 3
    EXPECT_EQ(DebugColorFromIndex(0xFFFFFFFFu), 0xFF000000u); // reversed values near 2^32 are black
}

TEST(SphericalHarmonics, DeringAndEvaluation) {
    // Band 1 zero: s = min(a / 1e-4, 1).
    ExpectVec(ShL1_DeringScale(Vec4_Set(2, 0, 0, 0), 0.15f), 1, 2 * 0.2820948f * 0.85f,
              2 * 0.2820948f * 0.85f, 2 * 0.2820948f * 0.85f);
    EXPECT_EQ(Vec4_GetX(ShL1_DeringScale(Vec4_Set(-1, 0, 0, 0), 0.15f)), 0.0f);
    // A strong band 1 is scaled so that the minimum of the reconstruction is margin·band 0.
    Vec4 sh = Vec4_Set(1, 2, 0, 0);
    // Band 1 reaches 2·0.4886 = 0.977 while 0.9·0.2821 = 0.254 is allowed, so the scale is about
    // 0.26.
    Vec4 deringed = ShL1_Dering(sh, 0.1f);
    EXPECT_EQ(Vec4_GetX(deringed), 1.0f);
    Vec4 basis = ShL1_EvalBasis(Vec4_Set(0, -1, 0, 0)); // the direction against band 1's y
    EXPECT_NEAR(Vec4_GetX(Vec4_Dot4(deringed, basis)), 0.1f * 0.2820948f, 1e-5f);
    ExpectVec(ShL1_EvalBasis(Vec4_Set(1, 2, 3, 0)), 0.2820948f, 0.48860252f * 2, 0.48860252f * 3,
              0.48860252f);

    Vec4 r = Vec4_Set(1, 1, 0, 0), g = Vec4_Set(1, 0.1f, 0, 0), b = Vec4_Set(1, 0.5f, 0, 0);
    // Taken before the call, which overwrites r. Red has the strongest band 1, so its scale is the
    // smallest, about 0.49.
    float scale = Vec4_GetX(ShL1_DeringScale(r, 0.15f));
    ShL1_DeringRgb(&r, &g, &b);
    EXPECT_FLOAT_EQ(Vec4_GetY(r), scale);
    EXPECT_FLOAT_EQ(Vec4_GetY(g), 0.1f * scale); // all three scaled by the smallest scale
    EXPECT_FLOAT_EQ(Vec4_GetY(b), 0.5f * scale);

    ExpectVec(ShL1_FromConstant(2), 7.0898156f, 0, 0, 0);
    ExpectVec(ShL1_ScaleBands(Vec4_Set(1, 1, 1, 1)), 3.5449078f, 2.0466535f, 2.0466535f, 2.0466535f);
    // A constant function: irradiance band0·(1/4π)·... reduces to band0·0.0796 when band 1 is 0.
    EXPECT_NEAR(ShL1_EvalNonLinear(Vec4_Set(1, 0, 0, 0), Vec4_UnitY()), 0.07957747f, 2e-3f);
    // Brighter toward band 1's direction than away from it.
    Vec4 lobe = Vec4_Set(1, 0.5f, 0, 0);
    EXPECT_GT(ShL1_EvalNonLinear(lobe, Vec4_UnitY()), ShL1_EvalNonLinear(lobe, Vec4_Set(0, -1, 0, 0)));
}

} // namespace
