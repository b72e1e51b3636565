/*
 * Converts between light temperatures, linear RGB, sRGB, XYZ, hues and packed 32-bit colours,
 * without shared state. The white-balance path takes a light's RGB to XYZ, reduces it to a
 * chromaticity and builds one RGB-to-RGB matrix from that. Two packed layouts are in use: the hue
 * functions put alpha in the top byte, while Color_Pack and Color_Unpack put lane x there.
 */
#include "core/math/color.h"

#include "core/math/math_constants.h"
#include "core/math/scalar.h"

#include <cmath>

Vec4 ColorTemperatureToRgb(double kelvin) {
    // The limits keep t within 10..400, so the logarithms and powers below get positive arguments.
    // For 6500 K t is 65: red is 1 and green is 0.39008 · ln 65 - 0.63184, about 0.997.
    double t = Double_Min(Double_Max(kelvin, 1000.0), 40000.0) * 0.01;
    double red, green, blue;
    if (t <= 66) {
        red = 1.0;
        green = 0.3900815787690196 * std::log(t) - 0.6318414437886275;
    } else {
        red = Double_Min(Double_Max(1.292936186062745 * std::pow(t - 60, -0.1332047592), 0.0), 1.0);
        green = 1.1298908608952942 * std::pow(t - 60, -0.0755148492);
    }
    green = Double_Min(Double_Max(green, 0.0), 1.0);
    if (t >= 66) {
        blue = 1.0;
    } else if (t <= 19) {
        blue = 0.0;
    } else {
        // At t = 19 this expression is about -0.003, so blue starts from 0 without a visible jump.
        blue = Double_Min(Double_Max(0.543206789110196 * std::log(t - 10) - 1.19625408914, 0.0), 1.0);
    }
    return Vec4_Set(static_cast<float>(red), static_cast<float>(green), static_cast<float>(blue), 1.0f);
}

Vec4 ColorTemperatureToSrgb(double kelvin) {
    return Srgb_Encode(ColorTemperatureToRgb(kelvin));
}

// The sum of the components must not be 0, so black has no chromaticity.
Vec4 XyzToChromaticity(Vec4 xyz) {
    float x = Vec4_GetX(xyz), y = Vec4_GetY(xyz), z = Vec4_GetZ(xyz);
    float sum = x + y + z;
    return Vec4_Set(x / sum, y / sum, 0, 0);
}

// Needs y other than 0. For x = 0.25 and y = 0.5 the result is (50, 100, 50).
Vec4 ChromaticityToXyz(float x, float y) {
    return Vec4_Set(100.0f * x / y, 100.0f, 100.0f * (1.0f - x - y) / y, 0.0f);
}

Float3 RgbToXyzWith(const Mat44& matrix, const Float3& rgb) {
    Float3 out;
    Vec4_StoreXYZ(Mat44_Transform(Vec4_FromFloat3(rgb, 0.0f), matrix), &out);
    return out;
}

Mat44 ChromaticAdaptationMatrix(Vec4 dstWhiteXyz, Vec4 srcWhiteXyz) {
    Mat44 cone = BradfordCone();
    Vec4 ls = Mat44_Transform(Vec4_MaskXYZ(srcWhiteXyz), cone);
    Vec4 ld = Mat44_Transform(Vec4_MaskXYZ(dstWhiteXyz), cone);
    // Source over destination per cone response, so the destination white comes out as the source
    // white.
    Vec4 ratio = Vec4_Mul(ls, Vec4_Reciprocal(ld));
    Mat44 diagonal = Mat44_FromRows(Vec4_Set(Vec4_GetX(ratio), 0, 0, 0), Vec4_Set(0, Vec4_GetY(ratio), 0, 0),
                                    Vec4_Set(0, 0, Vec4_GetZ(ratio), 0), Vec4_UnitW());
    // Row vectors meet the leftmost factor first: RGB to XYZ, to cone space, scaled there, then
    // back the same way.
    Mat44 m = RgbToXyz();
    Mat44::Mul(m, m, cone);
    Mat44::Mul(m, m, diagonal);
    Mat44::Mul(m, m, BradfordConeInverse());
    Mat44::Mul(m, m, XyzToRgb());
    return m;
}

Mat44 WhiteBalanceMatrixFromColor(Vec4 rgb) {
    Vec4 xyz = Mat44_Transform(Vec4_MaskXYZ(rgb), RgbToXyz());
    float bigX = Vec4_GetX(xyz), bigY = Vec4_GetY(xyz), bigZ = Vec4_GetZ(xyz);
    float inv = Vec4_GetX(Vec4_Reciprocal(Vec4_Splat(bigZ + (bigX + bigY))));
    // Only the chromaticity is kept and the luminance becomes 100, so a brighter light of the same
    // colour gives the same matrix. Black would divide by zero.
    Vec4 white = ChromaticityToXyz(bigX * inv, bigY * inv);
    return ChromaticAdaptationMatrix(white, WhiteD65());
}

// Negative input takes the linear branch, which keeps pow away from a negative base.
float Srgb_Encode(float c) {
    return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 0.41666666f) - 0.055f;
}

float Srgb_Decode(float c) {
    return c < 0.04045f ? c * 0.07739938f : std::pow(c * 0.9478673f + 0.0521327f, 2.4f);
}

Vec4 Srgb_Encode(Vec4 c) {
    return Vec4_Set(Srgb_Encode(Vec4_GetX(c)), Srgb_Encode(Vec4_GetY(c)), Srgb_Encode(Vec4_GetZ(c)),
                    Vec4_GetW(c));
}

Vec4 Srgb_Decode(Vec4 c) {
    return Vec4_Set(Srgb_Decode(Vec4_GetX(c)), Srgb_Decode(Vec4_GetY(c)), Srgb_Decode(Vec4_GetZ(c)),
                    Vec4_GetW(c));
}

namespace {

uint32_t HueSextantToColor32(float h6) {
    // A triangle wave, 0 at even h6 and 1 at odd, for the one channel that ramps. At h6 = 0.5 x is
    // 0.5, which gives 0xFFFF7F00.
    float x = 1.0f - std::fabs(std::fmod(h6, 2.0f) - 1.0f);
    float r, g, b;
    if (h6 >= 6.0f) {
        r = g = b = 0;
    } else if (h6 >= 5.0f) {
        r = 1, g = 0, b = x;
    } else if (h6 >= 4.0f) {
        r = x, g = 0, b = 1;
    } else if (h6 >= 3.0f) {
        r = 0, g = x, b = 1;
    } else if (h6 >= 2.0f) {
        r = 0, g = 1, b = x;
    } else if (h6 >= 1.0f) {
        r = x, g = 1, b = 0;
    } else {
        r = 1, g = x, b = 0;
    }
    auto byte = [](float c) { return static_cast<uint32_t>(Color_FloatToByte(c)) & 0xFFu; };
    return 0xFF000000u | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

} // namespace

uint32_t Hue_ToColor32(float h) {
    return HueSextantToColor32(6.0f * h);
}

uint32_t DebugColorFromIndex(uint32_t index) {
    uint32_t reversed = 0;
    for (int k = 0; k < 32; ++k) reversed |= ((index >> k) & 1u) << (31 - k);
    // The factor is 6 / 2^32, which spreads the reversed bits over 0..6. Index 0 gives 0 (red),
    // index 1 about 3 (cyan) and index 2 about 1.5.
    return HueSextantToColor32(static_cast<float>(reversed) * 1.3969839e-9f);
}

Vec4 Color_Unpack(uint32_t packed) {
    __m128i bytes = _mm_setr_epi32(static_cast<int>(packed >> 24), static_cast<int>((packed >> 16) & 0xFF),
                                   static_cast<int>((packed >> 8) & 0xFF), static_cast<int>(packed & 0xFF));
    return {_mm_mul_ps(_mm_cvtepi32_ps(bytes), _mm_set1_ps(0.003921569f))};
}

uint32_t Color_Pack(Vec4 color) {
    // The clamp keeps each lane within 0..255, so the shifts below need no masks.
    Vec4 c = Vec4_Scale(Vec4_Clamp(color, Vec4_Zero(), Vec4_Splat(1.0f)), 255.0f);
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), _mm_cvttps_epi32(c.m));
    return (static_cast<uint32_t>(lanes[0]) << 24) | (static_cast<uint32_t>(lanes[1]) << 16) |
           (static_cast<uint32_t>(lanes[2]) << 8) | static_cast<uint32_t>(lanes[3]);
}

int32_t Color_FloatToByte(float x) {
    return Float_TruncToInt(Float_Min(x, 1.0f) * 255.0f);
}

uint32_t Color_LerpPacked(uint32_t a, uint32_t b, uint32_t step, uint32_t steps) {
    if (steps == 0) return b;
    // Signed 64-bit arithmetic lets a byte fall as well as rise and holds the product for any
    // step. From 200 to 100 at step 1 of 3 the change is -100 / 3 = -33, giving 167.
    int64_t s = step < steps ? step : steps;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int64_t ca = (a >> shift) & 0xFF;
        int64_t cb = (b >> shift) & 0xFF;
        int64_t c = ca + s * (cb - ca) / static_cast<int64_t>(steps);
        out |= (static_cast<uint32_t>(c) & 0xFFu) << shift;
    }
    return out;
}
