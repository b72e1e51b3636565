// Colour math for the renderer: black-body colour of a temperature, the white-balance matrix
// that makes such a light neutral, sRGB transfer, RGB/XYZ, hue colours and 32-bit packing.
// Colours are linear RGB in Vec4 (r, g, b, a); matrices multiply row vectors. Pure, any thread.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

/// Linear (r, g, b, 1) of a light of the given temperature, limited to 1000..40000 K.
Vec4 ColorTemperatureToRgb(double kelvin);
/// Srgb_Encode of ColorTemperatureToRgb.
Vec4 ColorTemperatureToSrgb(double kelvin);
/// The matrix that maps linear RGB colours lit by `rgb`'s white to the D65 white.
Mat44 WhiteBalanceMatrixFromColor(Vec4 rgb);
/// Bradford adaptation of linear RGB from the white dstWhiteXyz to srcWhiteXyz.
Mat44 ChromaticAdaptationMatrix(Vec4 dstWhiteXyz, Vec4 srcWhiteXyz);
/// (X, Y)/(X + Y + Z) in lanes x and y.
Vec4 XyzToChromaticity(Vec4 xyz);
/// (100·x/y, 100, 100·(1 - x - y)/y, 0).
Vec4 ChromaticityToXyz(float x, float y);
/// rgb·matrix as three floats.
Float3 RgbToXyzWith(const Mat44& matrix, const Float3& rgb);

float Srgb_Encode(float linear);
float Srgb_Decode(float encoded);
/// Per component r, g, b; alpha is kept.
Vec4 Srgb_Encode(Vec4 linear);
Vec4 Srgb_Decode(Vec4 encoded);

/// A fully saturated hue h in [0, 1) as a little-endian 0xAARRGGBB value (alpha 255);
/// 6h at or above 6 gives black.
uint32_t Hue_ToColor32(float h);
/// Well-separated hues for consecutive indices (bit-reversed index as the hue).
uint32_t DebugColorFromIndex(uint32_t index);
/// Each byte times 1/255, the most significant byte to lane x.
Vec4 Color_Unpack(uint32_t packed);
/// Each lane clamped to [0, 1], times 255, truncated; lane x to the most significant byte.
uint32_t Color_Pack(Vec4 color);
/// Truncation of min(x, 1)·255 (negative input gives a negative result).
int32_t Color_FloatToByte(float x);
/// Per byte a + min(step, steps)·(b - a)/steps in integers; steps = 0 gives b.
uint32_t Color_LerpPacked(uint32_t a, uint32_t b, uint32_t step, uint32_t steps);
