// Console codes to Direct3D 11 / DXGI values: pixel formats (both ways), vertex elements,
// sampler address modes and filters, sample counts and buffer bind flags, plus the back end's
// small arithmetic helpers. Codes outside a table give that table's default. Any thread.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kDxPixelCodeCount = 40; // kPixelNone 0 .. kPixelR16A16f 39
constexpr uint32_t kDxInvalidElementSize = 0xFFFFFFFFu;

/// DXGI format of a pixel code; 0 (unknown) for codes >= 40.
uint32_t DxPixelToDxgi(uint32_t code);
/// The typeless family of a pixel code's format; 0 for codes >= 40.
uint32_t DxPixelToTypeless(uint32_t code);
/// Bytes per element (a 4x4 block's bytes / 4 for the compressed codes); 0xFFFFFFFF for >= 40.
uint32_t DxPixelBytesPerElement(uint32_t code);
/// Bits per element (per pixel for the compressed codes); 0xFFFFFFFF for >= 40.
uint32_t DxPixelBitsPerElement(uint32_t code);
/// The pixel code that names a DXGI format; 0 for formats without one.
uint32_t DxDxgiToPixel(uint32_t format);

/// DXGI format of a vertex element (element format code 0..11, 1..4 components); 0 otherwise.
uint32_t DxVertexElementFormat(uint32_t elementFormat, uint32_t components);

/// D3D11_TEXTURE_ADDRESS_MODE of a console wrap mode (WRAP for unknown codes).
uint32_t DxSamplerAddressMode(uint32_t wrapMode);
/// D3D11_FILTER from minification, magnification (2, 3 anisotropic; 1 linear), mip (2 linear)
/// and the comparison flag.
uint32_t DxSamplerFilter(uint32_t minification, uint32_t magnification, uint32_t mip, bool comparison);
/// 1, 2, 4, 8, 16 for codes 0..4; 0 otherwise.
uint32_t DxSampleCount(uint32_t code);
/// D3D11_BIND_* of a buffer kind (vertex buffer for unknown kinds).
uint32_t DxBufferBindFlags(uint32_t kind);

/// The next multiple of 16 at or above `value`.
constexpr uint32_t DxAlignUp16(uint32_t value) {
    return (value + 15u) & ~15u;
}
constexpr uint32_t DxMax(uint32_t a, uint32_t b) {
    return a > b ? a : b;
}
/// At least one: values below 2 give 1.
constexpr uint32_t DxAtLeastOne(uint32_t value) {
    return value < 2 ? 1 : value;
}
/// Copies in 64-byte, then 16-byte, then single-byte steps. The ranges must not overlap.
void DxCopyMemory(void* destination, const void* source, size_t bytes);
