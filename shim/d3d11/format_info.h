// What the layer knows of each DXGI format: element (or 4x4 block) size, typeless family, the
// bit layout of its channels, and the conversions clears, copies of views and PNG output need.
#pragma once

#include "shim/d3d11/dxgi_format.h"

#include <cstdint>

namespace d3d11 {

enum class NumberType : uint8_t { kNone, kUnorm, kSnorm, kUint, kSint, kFloat, kSrgb };

/// Component numbers: 0..3 red, green, blue, alpha; depth and stencil of depth formats.
constexpr uint8_t kComponentDepth = 4;
constexpr uint8_t kComponentStencil = 5;

struct FormatChannel {
    uint8_t component;
    uint8_t offset; // bit offset in the element, little-endian
    uint8_t bits;
    NumberType type;
};

enum FormatFlags : uint16_t {
    kFormatSupported = 1, // resources of this format can be made
    kFormatTypeless = 2,
    kFormatDepth = 4, // a depth-stencil view format
    kFormatStencil = 8,
    kFormatBlock = 16, // 4x4 compressed blocks
    kFormatRenderTarget = 32,
};

struct FormatInfo {
    uint8_t bytes;            // per element, or per 4x4 block
    uint8_t blockSize;        // 1, or 4 for block-compressed formats
    dxgi::DXGI_FORMAT family; // the typeless member of its family, or the format itself
    uint16_t flags;
    uint8_t channelCount;
    FormatChannel channels[4];
};

/// The entry of a format; values the layer does not know give an entry of zeros.
const FormatInfo& GetFormatInfo(dxgi::DXGI_FORMAT format);
inline bool HasFormatFlag(dxgi::DXGI_FORMAT format, uint16_t flag) {
    return (GetFormatInfo(format).flags & flag) != 0;
}
/// Two formats whose resources may be viewed or copied as each other.
bool SameFormatFamily(dxgi::DXGI_FORMAT a, dxgi::DXGI_FORMAT b);

/// Bytes of one row of elements (or of blocks) `width` texels wide, and rows (of blocks) in
/// `height` texels.
uint32_t FormatRowBytes(dxgi::DXGI_FORMAT format, uint32_t width);
uint32_t FormatRowCount(dxgi::DXGI_FORMAT format, uint32_t height);

/// Writes the element that stands for an RGBA colour (RTV clears, float UAV clears). False for
/// formats without colour channels.
bool EncodeColor(dxgi::DXGI_FORMAT format, const float rgba[4], uint8_t* element);
/// The lower bits of each value into its channel (UINT UAV clears).
bool EncodeBits(dxgi::DXGI_FORMAT format, const uint32_t values[4], uint8_t* element);
/// The colour an element stands for; missing channels read 0 (alpha 1).
bool DecodeColor(dxgi::DXGI_FORMAT format, const uint8_t* element, float rgba[4]);
/// Like EncodeColor, but only the components set in `mask` (bit 0 red .. bit 3 alpha) change.
bool EncodeColorMasked(dxgi::DXGI_FORMAT format, const float rgba[4], uint32_t mask, uint8_t* element);
/// The table-driven forms of EncodeColor and DecodeColor, which the per-format fast paths match.
bool EncodeColorGeneric(dxgi::DXGI_FORMAT format, const float rgba[4], uint8_t* element);
bool DecodeColorGeneric(dxgi::DXGI_FORMAT format, const uint8_t* element, float rgba[4]);
/// The 256 values of an 8-bit UNORM channel (i / 255, rounded once), shared by every decoder.
const float* Unorm8Values();
/// The raw channel values of an element (SINT sign-extended); missing channels read 0 (alpha 1).
void DecodeBits(dxgi::DXGI_FORMAT format, const uint8_t* element, uint32_t values[4]);
/// The depth (0..1) and stencil of a depth-format element; absent parts read 0.
void DecodeDepthStencil(dxgi::DXGI_FORMAT format, const uint8_t* element, float* depth, uint8_t* stencil);
/// Writes depth and/or stencil into a depth-format element, leaving the other part.
void EncodeDepthStencil(dxgi::DXGI_FORMAT format, bool writeDepth, float depth, bool writeStencil,
                        uint8_t stencil, uint8_t* element);

float HalfToFloat(uint16_t half);
uint16_t FloatToHalf(float value);

} // namespace d3d11
