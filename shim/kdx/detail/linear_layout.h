// Where each surface of a texture lies in the library's linear layout: mip-major (every surface
// of mip 0, then of mip 1, ...), so the smallest mips end the chain; each surface starts on a
// 256-byte boundary and holds its rows of elements (of 4x4 blocks for compressed formats) with no
// padding. Layout-internal.
#pragma once

#include "shim/kdx/tlx.h"

namespace kdx::detail {

constexpr uint32_t kSurfaceAlignment = 256;

struct Surface {
    uint64_t offset;
    uint64_t size;
    uint32_t width;
    uint32_t height;
    uint32_t depth;
    uint32_t rowBytes;
    uint32_t rows;
};

/// Surfaces of one mip: six per cube, one for a volume, the slices of an array, else one.
uint32_t SurfacesPerMip(const Tlx::Texture& texture);
/// False for a mip or surface the texture does not have.
bool FindSurface(const Tlx::Texture& texture, uint32_t mip, uint32_t surface, Surface* out);
/// The bytes of every surface of every mip.
uint64_t TotalSize(const Tlx::Texture& texture);

} // namespace kdx::detail
