/*
 * Computes where a texture's surfaces lie in memory and answers tile-mode queries. FindSurface is
 * the centre: it validates the mip and surface, walks the mip chain and yields the offset and
 * extents that TotalSize, computeTextureSurfaceOffsetAndSize and initFromTexture build on. A
 * caller fills TilingParameters first, then gives them to tileSurface or detileSurface, which both
 * copy m_surfaceSize bytes. The functions keep no state between calls.
 */
#include "shim/kdx/gpu_address.h"

#include "shim/kdx/detail/linear_layout.h"

#include <cstring>

namespace kdx {
namespace detail {

uint32_t SurfacesPerMip(const Tlx::Texture& texture) {
    switch (texture.getTextureType()) {
    case Tlx::kTextureTypeCubemap:
        return 6 * texture.getTotalArraySliceCount();
    case Tlx::kTextureType3d:
        // The depth slices of a volume are part of its one surface: FindSurface multiplies them
        // into the size.
        return 1;
    default:
        return texture.getTotalArraySliceCount();
    }
}

bool FindSurface(const Tlx::Texture& texture, uint32_t mip, uint32_t surface, Surface* out) {
    const uint32_t mips = texture.getLastMipLevel() + 1;
    const uint32_t surfaces = SurfacesPerMip(texture);
    if (mip >= mips || surface >= surfaces) return false;
    const Tlx::DataFormat format = texture.getDataFormat();
    const uint32_t bits = format.getBitsPerElement();
    if (bits == 0) return false;
    const bool blocks = format.isBlockCompressedFormat();
    uint64_t offset = 0;
    // Larger mips are walked first because their total size is the offset. For a 64x64 cube at 32
    // bits, mip 0 takes 6 * 16384 = 98304 bytes, so face 2 of mip 1 starts at 98304 + 2 * 4096 =
    // 106496.
    for (uint32_t level = 0; level <= mip; ++level) {
        Surface current{};
        // Extents halve per level but stop at 1: 16 texels at level 5 would shift to 0.
        current.width = texture.getWidth() >> level > 0 ? texture.getWidth() >> level : 1;
        current.height = texture.getHeight() >> level > 0 ? texture.getHeight() >> level : 1;
        current.depth = texture.getDepth() >> level > 0 ? texture.getDepth() >> level : 1;
        // For block formats the bits count one texel, so a 4x4 block takes bits * 16 / 8 = bits *
        // 2 bytes. At 4 bits and width 10 that is 3 blocks of 8 bytes, 24 a row.
        current.rowBytes = blocks ? (current.width + 3) / 4 * bits * 2 : current.width * (bits / 8);
        current.rows = blocks ? (current.height + 3) / 4 : current.height;
        current.size = static_cast<uint64_t>(current.rowBytes) * current.rows * current.depth;
        // Rounds up to the next 256 bytes, so 300 becomes 512; `size` itself stays unpadded.
        const uint64_t stride = (current.size + kSurfaceAlignment - 1) / kSurfaceAlignment * kSurfaceAlignment;
        if (level == mip) {
            current.offset = offset + stride * surface;
            *out = current;
            return true;
        }
        offset += stride * surfaces;
    }
    return false;
}

uint64_t TotalSize(const Tlx::Texture& texture) {
    Surface last{};
    const uint32_t lastMip = texture.getLastMipLevel();
    const uint32_t surfaces = SurfacesPerMip(texture);
    // With no surfaces the subtraction wraps to a huge index, which FindSurface rejects, giving 0.
    if (!FindSurface(texture, lastMip, surfaces - 1, &last)) return 0;
    return (last.offset + last.size + kSurfaceAlignment - 1) / kSurfaceAlignment * kSurfaceAlignment;
}

} // namespace detail

namespace GpuAddress {

SurfaceFlags getFlagsForSurfaceType(Tlx::GpuMode, SurfaceType type, SurfaceMipmapMode mipmaps) {
    SurfaceFlags flags = mipmaps == kSurfaceMipmapEnable ? 8u : 0u;
    // Relies on the Rw types having the highest enum values. A mipmapped Rw volume gives 8 + 1 + 2
    // = 11.
    if (type >= kSurfaceTypeRwTextureFlat) flags |= 1;
    if (type == kSurfaceTypeTextureVolume || type == kSurfaceTypeRwTextureVolume) flags |= 2;
    if (type == kSurfaceTypeTextureCubemap || type == kSurfaceTypeRwTextureCubemap) flags |= 4;
    return flags;
}

int32_t getMicroTileModeForSurfaceType(MicroTileMode* out, SurfaceType type) {
    if (out == nullptr || type < kSurfaceTypeTextureFlat || type > kSurfaceTypeRwTextureCubemap)
        return Tlx::kStatusInvalidArgument;
    *out = type == kSurfaceTypeTextureVolume || type == kSurfaceTypeRwTextureVolume ? kMicroTileModeThick
                                                                                    : kMicroTileModeThin;
    return Tlx::kStatusSuccess;
}

int32_t getArrayModeForSurfaceType(Tlx::GpuMode, ArrayMode* out, SurfaceType type, uint32_t numFragments) {
    if (out == nullptr || numFragments != 1 || type < kSurfaceTypeTextureFlat || type > kSurfaceTypeRwTextureCubemap)
        return Tlx::kStatusInvalidArgument;
    *out = type == kSurfaceTypeTextureVolume || type == kSurfaceTypeRwTextureVolume ? kArrayMode1dTiledThick
                                                                                    : kArrayMode1dTiledThin;
    return Tlx::kStatusSuccess;
}

int32_t computeSurfaceTileMode(Tlx::GpuMode, Tlx::TileMode* out, ArrayMode, SurfaceFlags, Tlx::DataFormat format,
                               uint32_t numFragmentsPerPixel, MicroTileMode) {
    // The unnamed parameters do not affect the result; the format matters just for having a size.
    if (out == nullptr || numFragmentsPerPixel != 1 || format.getBitsPerElement() == 0)
        return Tlx::kStatusInvalidArgument;
    *out = Tlx::kTileModeThin_1dThin;
    return Tlx::kStatusSuccess;
}

int32_t computeTextureSurfaceOffsetAndSize(uint64_t* offset, uint64_t* size, const Tlx::Texture* texture, uint32_t mip,
                                           uint32_t slice) {
    detail::Surface surface{};
    if (offset == nullptr || size == nullptr || texture == nullptr || !detail::FindSurface(*texture, mip, slice, &surface))
        return Tlx::kStatusInvalidArgument;
    *offset = surface.offset;
    *size = surface.size;
    return Tlx::kStatusSuccess;
}

int32_t TilingParameters::initFromTexture(const Tlx::Texture* texture, uint32_t mip, uint32_t slice) {
    detail::Surface surface{};
    if (texture == nullptr || !detail::FindSurface(*texture, mip, slice, &surface)) return Tlx::kStatusInvalidArgument;
    // Written after the check, so a failed call leaves the old parameters in place.
    m_surfaceOffset = surface.offset;
    m_surfaceSize = surface.size;
    m_width = surface.width;
    m_height = surface.height;
    m_depth = surface.depth;
    m_rowBytes = surface.rowBytes;
    m_tileMode = texture->getTileMode();
    return Tlx::kStatusSuccess;
}

int32_t tileSurface(void* out, const void* in, const TilingParameters* parameters) {
    if (out == nullptr || in == nullptr || parameters == nullptr) return Tlx::kStatusInvalidArgument;
    // Both pointers are to the surface itself, as m_surfaceOffset is not added here. memmove
    // allows the buffers to overlap, so in-place use works.
    std::memmove(out, in, parameters->m_surfaceSize);
    return Tlx::kStatusSuccess;
}

int32_t detileSurface(void* out, const void* in, const TilingParameters* parameters) {
    return tileSurface(out, in, parameters);
}

} // namespace GpuAddress
} // namespace kdx
