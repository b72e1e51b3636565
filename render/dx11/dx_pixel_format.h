// The renderer's pixel-format codes, their names and the console data format that stands for
// each; console texture descriptors read into texture descriptions live in dx_texture.h. Any
// thread.
#pragma once

#include <cstdint>

enum eDxPixelFormat : uint8_t {
    kPixelNone = 0,
    kPixelBGRA8 = 1,
    kPixelRGBA8 = 2,
    kPixelRGBA8SNorm = 3,
    kPixelR11G11B10f = 4,
    kPixelDepthStencil = 5,
    kPixelDepth32 = 6,
    kPixelAlpha8 = 7,
    kPixelAlpha16 = 8,
    kPixelDXT1 = 9,
    kPixelDXT1Srgb = 10,
    kPixelDXT5 = 11,
    kPixelDXT5Srgb = 12,
    kPixelBC4 = 13,
    kPixelBC5 = 14,
    kPixelBC6S = 15,
    kPixelBC6U = 16,
    kPixelBC7 = 17,
    kPixelBC7Srgb = 18,
    kPixelBGRA8Srgb = 19,
    kPixelRGBA8Srgb = 20,
    kPixelR10G10B10A2 = 21,
    kPixelR10G10B10A2Display = 22, // the same format with the first and third channels exchanged
    kPixelR32 = 23,
    kPixelR32SInt = 24,
    kPixelR32G32 = 25,
    kPixelR16UNorm = 26,
    kPixelR16f = 27,
    kPixelR16G16f = 28,
    kPixelR16G16B16A16f = 29,
    kPixelR32f = 30,
    kPixelR32G32f = 31,
    kPixelR32G32B32A32f = 32,
    kPixelR8 = 33,
    kPixelR8Uint = 34,
    kPixelR8SNorm = 35,
    kPixelR8G8 = 36,
    kPixelR8G8SNorm = 37,
    kPixelR16G16 = 38,
    kPixelR16A16f = 39,
    kPixelFormatCount = 40,
};

/// The code's name ("kPixelBGRA8" ...); "unknown" from 40 on. 21 and 22 share a name.
const char* DxPixelFormatName(uint32_t code);
/// The console data-format word of a code; 0 from 40 on.
uint32_t DxPixelDataFormat(uint32_t code);
/// Codes 9-18: 4 x 4 blocks.
constexpr bool DxPixelIsBlockCompressed(uint32_t code) {
    return code >= kPixelDXT1 && code <= kPixelBC7Srgb;
}
/// The pixel code of a console data format (surface format, channel type, X select); 0 when
/// the renderer has none.
uint8_t DxPixelFromDataFormat(uint32_t dataFormat);
