// The console GPU-address library (kdx::GpuAddress): surface offsets and sizes, tile modes and
// the tiling of one surface. The layout is linear (detail/linear_layout.h): tiling and de-tiling
// copy the surface, and every tile mode the library hands out reads the same way.
#pragma once

#include "shim/kdx/tlx.h"

namespace kdx::GpuAddress {

enum SurfaceType : uint32_t {
    kSurfaceTypeTextureFlat = 7,
    kSurfaceTypeTextureVolume = 8,
    kSurfaceTypeTextureCubemap = 9,
    kSurfaceTypeRwTextureFlat = 10,
    kSurfaceTypeRwTextureVolume = 11,
    kSurfaceTypeRwTextureCubemap = 12,
};

enum SurfaceMipmapMode : uint32_t { kSurfaceMipmapDisable = 0, kSurfaceMipmapEnable = 1 };

enum ArrayMode : uint32_t { kArrayModeLinearAligned = 1, kArrayMode1dTiledThin = 2, kArrayMode1dTiledThick = 3 };

enum MicroTileMode : uint32_t { kMicroTileModeDisplay = 0, kMicroTileModeThin = 1, kMicroTileModeThick = 3 };

/// Flag bits of a surface type: 1 written by shaders, 2 a volume, 4 a cube, 8 mipmapped.
using SurfaceFlags = uint32_t;

SurfaceFlags getFlagsForSurfaceType(Tlx::GpuMode mode, SurfaceType type, SurfaceMipmapMode mipmaps);
int32_t getMicroTileModeForSurfaceType(MicroTileMode* out, SurfaceType type);
int32_t getArrayModeForSurfaceType(Tlx::GpuMode mode, ArrayMode* out, SurfaceType type, uint32_t numFragments);
/// The tile mode of a surface: kTileModeThin_1dThin for every tiled surface.
int32_t computeSurfaceTileMode(Tlx::GpuMode mode, Tlx::TileMode* out, ArrayMode arrayMode, SurfaceFlags flags,
                               Tlx::DataFormat format, uint32_t numFragmentsPerPixel, MicroTileMode microTileMode);

/// Byte offset from the texture's start and size of surface `slice` (a cube face, an array
/// slice) of mip `mip`. Smaller mips lie after larger ones.
int32_t computeTextureSurfaceOffsetAndSize(uint64_t* offset, uint64_t* size, const Tlx::Texture* texture,
                                           uint32_t mip, uint32_t slice);

/// What tiling one surface needs.
struct TilingParameters {
    uint64_t m_surfaceOffset;
    uint64_t m_surfaceSize;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_depth;
    uint32_t m_rowBytes;
    Tlx::TileMode m_tileMode;

    int32_t initFromTexture(const Tlx::Texture* texture, uint32_t mip, uint32_t slice);
};

/// One surface between linear rows (input of tileSurface) and the tiled order.
int32_t tileSurface(void* out, const void* in, const TilingParameters* parameters);
int32_t detileSurface(void* out, const void* in, const TilingParameters* parameters);

} // namespace kdx::GpuAddress
