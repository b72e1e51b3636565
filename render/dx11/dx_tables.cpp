#include "render/dx11/dx_tables.h"

#include "shim/d3d11/d3d11_types.h"

#include <cstring>
#include <iterator>

namespace {

struct DxPixelRow {
    uint32_t dxgi;
    uint32_t typeless;
    uint32_t bytes;
    uint32_t bits;
};

// Indexed by pixel code; code 0 (kPixelNone) is all zero.
constexpr DxPixelRow kDxPixelRows[kDxPixelCodeCount] = {
    {0, 0, 0, 0},    // 0 kPixelNone
    {87, 90, 4, 32}, // 1 kPixelBGRA8
    {28, 27, 4, 32}, // 2 kPixelRGBA8
    {31, 27, 4, 32}, // 3 kPixelRGBA8SNorm
    {26, 26, 4, 32}, // 4 kPixelR11G11B10f
    {45, 46, 4, 32}, // 5 kPixelDepthStencil
    {40, 40, 4, 32}, // 6 kPixelDepth32
    {65, 65, 1, 8},  // 7 kPixelAlpha8
    {56, 53, 2, 16}, // 8 kPixelAlpha16
    {71, 70, 2, 4},  // 9 kPixelDXT1
    {72, 70, 2, 4},  // 10 kPixelDXT1Srgb
    {77, 76, 4, 8},  // 11 kPixelDXT5
    {78, 76, 4, 8},  // 12 kPixelDXT5Srgb
    {80, 79, 2, 4},  // 13 kPixelBC4
    {83, 82, 4, 8},  // 14 kPixelBC5
    {96, 94, 4, 8},  // 15 kPixelBC6S
    {95, 94, 4, 8},  // 16 kPixelBC6U
    {98, 97, 4, 8},  // 17 kPixelBC7
    {99, 97, 4, 8},  // 18 kPixelBC7Srgb
    {91, 90, 4, 32}, // 19 kPixelBGRA8Srgb
    {29, 27, 4, 32}, // 20 kPixelRGBA8Srgb
    {24, 23, 4, 32}, // 21 kPixelR10G10B10A2
    {24, 23, 4, 32}, // 22 kPixelR10G10B10A2 (second code)
    {42, 39, 4, 32}, // 23 kPixelR32
    {43, 39, 4, 32}, // 24 kPixelR32SInt
    {17, 15, 8, 64}, // 25 kPixelR32G32
    {56, 53, 2, 16}, // 26 kPixelR16UNorm
    {54, 53, 2, 16}, // 27 kPixelR16f
    {34, 33, 4, 32}, // 28 kPixelR16G16f
    {10, 9, 8, 64},  // 29 kPixelR16G16B16A16f
    {41, 39, 4, 32}, // 30 kPixelR32f
    {16, 15, 8, 64}, // 31 kPixelR32G32f
    {2, 1, 16, 128}, // 32 kPixelR32G32B32A32f
    {61, 60, 1, 8},  // 33 kPixelR8
    {62, 60, 1, 8},  // 34 kPixelR8Uint
    {63, 60, 1, 8},  // 35 kPixelR8SNorm
    {49, 48, 2, 16}, // 36 kPixelR8G8
    {51, 48, 2, 16}, // 37 kPixelR8G8SNorm
    {35, 33, 4, 32}, // 38 kPixelR16G16
    {10, 9, 8, 64},  // 39 kPixelR16A16f: stored as four 16-bit channels
};

// DXGI format -> pixel code, in the order the reverse table lists them (8, 22, 39 have none).
constexpr uint8_t kDxReverseCodes[] = {1,  2,  3,  4,  5,  6,  7,  9,  10, 11, 12, 13,
                                       14, 15, 16, 17, 18, 19, 20, 21, 23, 24, 25, 26,
                                       27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38};

// [element format code][components - 1]
constexpr uint8_t kDxVertexFormats[12][4] = {
    {41, 16, 6, 2},  // 32-bit float
    {54, 34, 0, 10}, // 16-bit float
    {42, 17, 0, 3},  // 32-bit unsigned integer
    {24, 0, 0, 0},   // 10-10-10-2 packed
    {57, 36, 0, 12}, // 16-bit unsigned integer
    {59, 38, 0, 14}, // 16-bit signed integer
    {56, 35, 0, 11}, // 16-bit unsigned normalised
    {58, 37, 0, 13}, // 16-bit signed normalised
    {62, 50, 0, 30}, // 8-bit unsigned integer
    {64, 52, 0, 32}, // 8-bit signed integer
    {61, 49, 0, 28}, // 8-bit unsigned normalised
    {63, 51, 0, 31}, // 8-bit signed normalised
};

constexpr uint32_t kDxAddressModes[8] = {
    d3d11::D3D11_TEXTURE_ADDRESS_WRAP,   d3d11::D3D11_TEXTURE_ADDRESS_MIRROR,
    d3d11::D3D11_TEXTURE_ADDRESS_CLAMP,  d3d11::D3D11_TEXTURE_ADDRESS_MIRROR_ONCE,
    d3d11::D3D11_TEXTURE_ADDRESS_BORDER, d3d11::D3D11_TEXTURE_ADDRESS_MIRROR_ONCE,
    d3d11::D3D11_TEXTURE_ADDRESS_BORDER, d3d11::D3D11_TEXTURE_ADDRESS_BORDER,
};

constexpr uint32_t kDxBindVertex = d3d11::D3D11_BIND_VERTEX_BUFFER;
constexpr uint32_t kDxBindByKind[10] = {
    d3d11::D3D11_BIND_UNORDERED_ACCESS, // 0: creation adds the shader-resource flag
    kDxBindVertex,
    d3d11::D3D11_BIND_INDEX_BUFFER,
    d3d11::D3D11_BIND_RENDER_TARGET,
    d3d11::D3D11_BIND_DEPTH_STENCIL,
    0, // 5: staging
    d3d11::D3D11_BIND_SHADER_RESOURCE,
    d3d11::D3D11_BIND_SHADER_RESOURCE,
    d3d11::D3D11_BIND_SHADER_RESOURCE | d3d11::D3D11_BIND_UNORDERED_ACCESS,
    kDxBindVertex | d3d11::D3D11_BIND_UNORDERED_ACCESS,
};

} // namespace

uint32_t DxPixelToDxgi(uint32_t code) {
    return code < kDxPixelCodeCount ? kDxPixelRows[code].dxgi : 0;
}

uint32_t DxPixelToTypeless(uint32_t code) {
    return code < kDxPixelCodeCount ? kDxPixelRows[code].typeless : 0;
}

uint32_t DxPixelBytesPerElement(uint32_t code) {
    return code < kDxPixelCodeCount ? kDxPixelRows[code].bytes : kDxInvalidElementSize;
}

uint32_t DxPixelBitsPerElement(uint32_t code) {
    return code < kDxPixelCodeCount ? kDxPixelRows[code].bits : kDxInvalidElementSize;
}

uint32_t DxDxgiToPixel(uint32_t format) {
    if (format == 0) return 0;
    for (uint8_t code : kDxReverseCodes)
        if (kDxPixelRows[code].dxgi == format) return code;
    return 0;
}

uint32_t DxVertexElementFormat(uint32_t elementFormat, uint32_t components) {
    if (elementFormat >= std::size(kDxVertexFormats) || components < 1 || components > 4) return 0;
    return kDxVertexFormats[elementFormat][components - 1];
}

uint32_t DxSamplerAddressMode(uint32_t wrapMode) {
    return wrapMode < std::size(kDxAddressModes) ? kDxAddressModes[wrapMode]
                                                 : d3d11::D3D11_TEXTURE_ADDRESS_WRAP;
}

uint32_t DxSamplerFilter(uint32_t minification, uint32_t magnification, uint32_t mip, bool comparison) {
    const uint32_t compare = comparison ? 0x80u : 0u;
    if (minification == 2 || minification == 3 || magnification == 2 || magnification == 3)
        return d3d11::D3D11_FILTER_ANISOTROPIC + compare;
    return (minification == 1 ? 0x10u : 0u) + (magnification == 1 ? 0x4u : 0u) + (mip == 2 ? 0x1u : 0u) +
           compare;
}

uint32_t DxSampleCount(uint32_t code) {
    return code <= 4 ? 1u << code : 0;
}

uint32_t DxBufferBindFlags(uint32_t kind) {
    return kind < std::size(kDxBindByKind) ? kDxBindByKind[kind] : kDxBindVertex;
}

void DxCopyMemory(void* destination, const void* source, size_t bytes) {
    auto* to = static_cast<unsigned char*>(destination);
    const auto* from = static_cast<const unsigned char*>(source);
    for (; bytes >= 64; bytes -= 64, to += 64, from += 64) std::memcpy(to, from, 64);
    for (; bytes >= 16; bytes -= 16, to += 16, from += 16) std::memcpy(to, from, 16);
    for (; bytes > 0; --bytes) *to++ = *from++;
}
