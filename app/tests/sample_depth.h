// Reading the headless layer's depth targets in the sample's checks.
#pragma once

#include "shim/d3d11/resources.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace apptest {

/// The depth of texel (x, y): the 24-bit UNORM part of a depth-stencil element, or a float.
inline float DepthAt(const d3d11::ID3D11Resource* texture, uint32_t x, uint32_t y) {
    const d3d11::SubresourceLayout* layout = texture->Layout(0);
    const uint32_t element = layout->rowPitch / layout->width;
    const uint8_t* at = texture->Bytes() + layout->offset + size_t{y} * layout->rowPitch + size_t{x} * element;
    uint32_t bits;
    std::memcpy(&bits, at, 4);
    const d3d11::DXGI_FORMAT format = texture->Shape().format;
    if (format == d3d11::DXGI_FORMAT_R32_FLOAT || format == d3d11::DXGI_FORMAT_R32_TYPELESS ||
        format == d3d11::DXGI_FORMAT_D32_FLOAT) {
        float value;
        std::memcpy(&value, &bits, 4);
        return value;
    }
    return static_cast<float>(bits & 0xFFFFFFu) / 16777215.0f;
}

} // namespace apptest
