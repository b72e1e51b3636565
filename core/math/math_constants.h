// Constant SIMD data of the core library: the colour-space matrices and reference white that
// the white-balance builder combines, and the byte-shuffle masks that put the reconstructed
// component of a smallest-three quaternion into its lane. All constexpr; nothing writes them.
#pragma once

#include "core/math/mat44.h"

#include <cstdint>

/// A colour matrix: three colour rows, zero fourth column, row 3 = (0, 0, 0, 1).
struct alignas(16) ColorMatrixData {
    float m[4][4];
};

/// Linear sRGB to CIE XYZ, transposed so that it multiplies a row vector.
inline constexpr ColorMatrixData kRgbToXyzData = {{{0.4124564f, 0.2126729f, 0.0193339f, 0},
                                                   {0.3575761f, 0.7151522f, 0.119192f, 0},
                                                   {0.1804375f, 0.072175f, 0.9503041f, 0},
                                                   {0, 0, 0, 1}}};
/// CIE XYZ to linear sRGB, transposed likewise.
inline constexpr ColorMatrixData kXyzToRgbData = {{{3.240455f, -0.9692664f, 0.05564342f, 0},
                                                   {-1.5371388f, 1.8760109f, -0.20402585f, 0},
                                                   {-0.49853155f, 0.04155608f, 1.0572251f, 0},
                                                   {0, 0, 0, 1}}};
/// Bradford cone responses, stored in the published row order and applied as v·M.
inline constexpr ColorMatrixData kBradfordConeData = {{{0.8951f, 0.2664f, -0.1614f, 0},
                                                       {-0.7502f, 1.7135f, 0.0367f, 0},
                                                       {0.0389f, -0.0685f, 1.0296f, 0},
                                                       {0, 0, 0, 1}}};
inline constexpr ColorMatrixData kBradfordConeInverseData = {{{0.9869929f, -0.1470543f, 0.1599627f, 0},
                                                              {0.4323053f, 0.5183603f, 0.0492912f, 0},
                                                              {-0.0085287f, 0.0400428f, 0.9684867f, 0},
                                                              {0, 0, 0, 1}}};
/// The D65 white in XYZ scaled to Y = 100.
inline constexpr float kWhiteD65Data[4] = {95.04f, 100.0f, 108.88f, 0.0f};

inline Mat44 Mat44_FromData(const ColorMatrixData& d) {
    return Mat44_FromRows(Vec4_Load(d.m[0]), Vec4_Load(d.m[1]), Vec4_Load(d.m[2]), Vec4_Load(d.m[3]));
}
inline Mat44 RgbToXyz() {
    return Mat44_FromData(kRgbToXyzData);
}
inline Mat44 XyzToRgb() {
    return Mat44_FromData(kXyzToRgbData);
}
inline Mat44 BradfordCone() {
    return Mat44_FromData(kBradfordConeData);
}
inline Mat44 BradfordConeInverse() {
    return Mat44_FromData(kBradfordConeInverseData);
}
inline Vec4 WhiteD65() {
    return Vec4_Load(kWhiteD65Data);
}

/// Byte-shuffle controls (x86 PSHUFB): mask k exchanges 32-bit lane k with lane 3; mask 3 is
/// the identity. Selected by a compressed quaternion's 2-bit index of its largest component.
struct alignas(16) QuatShuffleMask {
    uint8_t bytes[16];
};
inline constexpr QuatShuffleMask kQuatShuffleMasks[4] = {
    {{0x0C, 0x0D, 0x0E, 0x0F, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x00, 0x01, 0x02, 0x03}},
    {{0x00, 0x01, 0x02, 0x03, 0x0C, 0x0D, 0x0E, 0x0F, 0x08, 0x09, 0x0A, 0x0B, 0x04, 0x05, 0x06, 0x07}},
    {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x08, 0x09, 0x0A, 0x0B}},
    {{0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}},
};
static_assert(sizeof(kQuatShuffleMasks) == 64);

/// The lane swap of kQuatShuffleMasks[k & 3] with baseline SSE2 (no byte shuffle needed).
inline Vec4 Vec4_SwapLaneWithW(Vec4 v, int k) {
    switch (k & 3) {
    case 0:
        return {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(0, 2, 1, 3))};
    case 1:
        return {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(1, 2, 3, 0))};
    case 2:
        return {_mm_shuffle_ps(v.m, v.m, _MM_SHUFFLE(2, 3, 1, 0))};
    default:
        return v;
    }
}
