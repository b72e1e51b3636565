// The console side of textures: descriptions read from console descriptors, the console
// layout's sizes and tile modes, and whole-texture tiling.
#include "render/dx11/dx_texture.h"

#include "core/system/debug_output.h"
#include "shim/kdx/gpu_address.h"
#include "shim/kdx/tlx.h"

#include <cstring>

namespace {

namespace ga = kdx::GpuAddress;
namespace tlx = kdx::Tlx;

// Limits of what a description read from package data may ask for: the device's own limits,
// and a byte ceiling so that no caller sizes a block from a corrupt descriptor.
constexpr uint32_t kDxPlatMaxExtent = 16384;
constexpr uint32_t kDxPlatMaxVolumeExtent = 2048;
constexpr uint32_t kDxPlatMaxArraySize = 2048;
constexpr uint64_t kDxPlatMaxBytes = 1ull << 30;
constexpr uint64_t kDxPlatDescriptorOffset = 16;

// Counts the halvings down to 1, rounding down: 5 goes 5, 2, 1 and gives 3, while 16384 gives 15.
uint32_t DxPlatChainLength(uint32_t largest) {
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

// Returns false in every case, so a check can refuse in one statement. The cleared record has
// dimension 0, which also means 1D, so callers must go by the result.
bool DxPlatRefuse(DxTexture* texture, const char* reason) {
    std::memset(texture, 0, sizeof(*texture));
    tb::DebugPrintf("texture description refused: %s\n", reason);
    return false;
}

void DxPlatTileOrDetile(bool tile, void* destination, const void* const* surfaces, const tlx::Texture* descriptor,
                        int firstMip, int lastMip) {
    if (destination == nullptr || surfaces == nullptr || descriptor == nullptr) return;
    // The full mip count is also the stride of the surfaces array, so it stays the descriptor's
    // even when only some mips are asked for. With 10 mips, mip 3 of surface 2 is entry 3 + 2 x 10
    // = 23.
    const int mips = static_cast<int>(descriptor->getLastMipLevel()) + 1;
    if (lastMip < 0 || lastMip >= mips) lastMip = mips - 1;
    if (firstMip < 0) firstMip = 0;
    const uint32_t type = descriptor->getTextureType();
    // A volume's mip is handled as one surface with all its depth, a cube's as six faces. Where
    // DxPlatformSliceCount gives 0, no surface is visited.
    const uint32_t perMip =
        type == tlx::kTextureTypeCubemap ? 6 : type == tlx::kTextureType3d ? 1 : DxPlatformSliceCount(descriptor);
    for (int mip = firstMip; mip <= lastMip; ++mip) {
        for (uint32_t surface = 0; surface < perMip; ++surface) {
            const void* input = surfaces[static_cast<uint32_t>(mip) + surface * static_cast<uint32_t>(mips)];
            uint64_t offset = 0;
            uint64_t size = 0;
            ga::TilingParameters parameters{};
            // A null entry or a surface the library rejects is skipped alone, and its bytes in the
            // destination keep what they held.
            if (input == nullptr ||
                ga::computeTextureSurfaceOffsetAndSize(&offset, &size, descriptor, static_cast<uint32_t>(mip),
                                                       surface) != tlx::kStatusSuccess ||
                parameters.initFromTexture(descriptor, static_cast<uint32_t>(mip), surface) != tlx::kStatusSuccess)
                continue;
            // The offset counts from the start of the whole texture, so a partial mip range still
            // needs a destination that reaches to the end of its last surface.
            void* output = static_cast<uint8_t*>(destination) + offset;
            if (tile)
                ga::tileSurface(output, input, &parameters);
            else
                ga::detileSurface(output, input, &parameters);
        }
    }
}

} // namespace

// The limits are checked on the 32-bit values before these are narrowed into the description, and
// the layout size comes last because it is computed from the finished description.
bool DxTexture::InitFromPlatformTexture(DxTexture* texture, const void* resource, uint64_t length) {
    if (texture == nullptr) return false;
    if (resource == nullptr || length < kDxPlatDescriptorOffset + sizeof(tlx::Texture))
        return DxPlatRefuse(texture, "no console descriptor");
    tlx::Texture descriptor;
    // Copied out because the bytes at that place need not be aligned for the descriptor's type.
    std::memcpy(&descriptor, static_cast<const uint8_t*>(resource) + kDxPlatDescriptorOffset, sizeof(descriptor));
    // Result pointers are zeroed too, without being released, so the record must not hold live
    // objects here.
    std::memset(texture, 0, sizeof(*texture));

    const uint32_t type = descriptor.getTextureType();
    switch (type) {
    case tlx::kTextureType2d:
    case tlx::kTextureType2dArray:
        texture->dimension = 1;
        break;
    case tlx::kTextureTypeCubemap:
        texture->dimension = 1;
        texture->flags = kDxTexCube;
        break;
    case tlx::kTextureType3d:
        texture->dimension = 2;
        break;
    case tlx::kTextureType1d:
    case tlx::kTextureType1dArray:
        texture->dimension = 0;
        break;
    default:
        return DxPlatRefuse(texture, "unknown texture type");
    }
    // Sizes are stored less one. Word 2 holds the width in bits 0-13 and the height in bits 14-27:
    // 0x3FC1FF gives 511 + 1 = 512 by 255 + 1 = 256.
    const uint32_t words[3] = {descriptor.m_regs[2], descriptor.m_regs[4], descriptor.m_regs[5]};
    const uint32_t width = (words[0] & 0x3FFF) + 1;
    const uint32_t height = ((words[0] >> 14) & 0x3FFF) + 1;
    const uint32_t depth = (words[1] & 0x1FFF) + 1;
    const uint32_t arraySize = ((words[2] >> 13) & 0x1FFF) + 1;
    const uint32_t mips = descriptor.getLastMipLevel() + 1;
    texture->format = DxPixelFromDataFormat(descriptor.getDataFormat().m_asInt);
    if (texture->format == kPixelNone) return DxPlatRefuse(texture, "unknown pixel format");

    const bool volume = texture->dimension == 2;
    if (width > kDxPlatMaxExtent || height > kDxPlatMaxExtent) return DxPlatRefuse(texture, "size too large");
    if (texture->dimension == 0 && height != 1) return DxPlatRefuse(texture, "one-dimensional texture with rows");
    if (volume && (width > kDxPlatMaxVolumeExtent || height > kDxPlatMaxVolumeExtent || depth > kDxPlatMaxVolumeExtent))
        return DxPlatRefuse(texture, "volume too large");
    // For flat textures DxPlatformSliceCount reads the depth field as the slice count, so both
    // fields are held to the array limit.
    if (!volume && (depth > kDxPlatMaxArraySize || arraySize > kDxPlatMaxArraySize))
        return DxPlatRefuse(texture, "too many slices");
    const uint32_t largest = width > height ? width : height;
    // Depth lengthens the chain for volumes only: 64 x 64 x 256 allows 9 mips, a flat 64 x 64
    // texture 7.
    if (mips > DxPlatChainLength(volume && depth > largest ? depth : largest))
        return DxPlatRefuse(texture, "more mips than the size allows");

    texture->width = static_cast<uint16_t>(width);
    texture->height = static_cast<uint16_t>(height);
    texture->depth = static_cast<uint16_t>(depth);
    texture->arraySize = static_cast<uint16_t>(arraySize);
    texture->mipCount = static_cast<uint8_t>(mips);
    texture->usage = kDxTexUsageGpu;
    // Of the tile mode in bits 20-24, only linear or not is kept. For other modes ComputeTileMode
    // picks one again from the description.
    texture->linear = ((descriptor.m_regs[3] >> 20) & 0x1F) == tlx::kTileModeDisplay_LinearAligned ? 1 : 0;
    texture->firstResidentMip = 0;
    texture->lastMip = static_cast<uint8_t>(mips - 1);

    const uint64_t bytes = GetPlatformSizeAlign(texture).first;
    if (bytes == 0) return DxPlatRefuse(texture, "no console layout");
    if (bytes > kDxPlatMaxBytes) return DxPlatRefuse(texture, "texture too large");
    return true;
}

// The cube flag is tested first because cubes share dimension 1 with flat textures. An array size
// of 0 counts as a single texture.
uint32_t DxTexture::TextureType(const DxTexture* texture) {
    if ((texture->flags & kDxTexCube) != 0) return tlx::kTextureTypeCubemap;
    switch (texture->dimension) {
    case 0:
        return texture->arraySize >= 2 ? tlx::kTextureType1dArray : tlx::kTextureType1d;
    case 1:
        return texture->arraySize >= 2 ? tlx::kTextureType2dArray : tlx::kTextureType2d;
    case 2:
        return tlx::kTextureType3d;
    default:
        return 0;
    }
}

uint32_t DxTexture::SurfaceType(const DxTexture* texture) {
    uint32_t type = 0;
    if ((texture->flags & kDxTexCube) != 0)
        type = ga::kSurfaceTypeTextureCubemap;
    else if (texture->dimension <= 1)
        type = ga::kSurfaceTypeTextureFlat;
    else if (texture->dimension == 2)
        type = ga::kSurfaceTypeTextureVolume;
    // Unordered access takes the value three further on in the library's enum, so this depends on
    // its order. An unknown dimension stays 0 and is not shifted.
    if (type != 0 && (texture->flags & kDxTexUnorderedAccess) != 0) type += 3;
    return type;
}

uint32_t DxTexture::SurfaceFlags(const DxTexture* texture, uint32_t gpuMode) {
    return ga::getFlagsForSurfaceType(static_cast<tlx::GpuMode>(gpuMode),
                                      static_cast<ga::SurfaceType>(SurfaceType(texture)), ga::kSurfaceMipmapEnable);
}

uint32_t DxTexture::MicroTileMode(const DxTexture* texture, uint32_t) {
    ga::MicroTileMode mode = ga::kMicroTileModeThin;
    ga::getMicroTileModeForSurfaceType(&mode, static_cast<ga::SurfaceType>(SurfaceType(texture)));
    return mode;
}

uint32_t DxTexture::ArrayMode(const DxTexture* texture, uint32_t gpuMode) {
    ga::ArrayMode mode = ga::kArrayModeLinearAligned;
    ga::getArrayModeForSurfaceType(static_cast<tlx::GpuMode>(gpuMode), &mode,
                                   static_cast<ga::SurfaceType>(SurfaceType(texture)), 1);
    return mode;
}

// The linear flag wins before the library is asked. Otherwise the surface type drives the choice:
// array mode, flags and micro tile mode are each derived from it, then joined with the pixel
// format.
uint32_t DxTexture::ComputeTileMode(const DxTexture* texture, uint32_t gpuMode) {
    if (texture->linear != 0) return tlx::kTileModeDisplay_LinearAligned;
    const auto mode = static_cast<tlx::GpuMode>(gpuMode);
    tlx::TileMode tile = tlx::kTileModeDisplay_LinearAligned;
    // A surface the library has no mode for stays linear, which its tiling reads as well.
    if (ga::computeSurfaceTileMode(mode, &tile, static_cast<ga::ArrayMode>(ArrayMode(texture, gpuMode)),
                                   SurfaceFlags(texture, gpuMode), tlx::DataFormat{DxPixelDataFormat(texture->format)}, 1,
                                   static_cast<ga::MicroTileMode>(MicroTileMode(texture, gpuMode))) !=
        tlx::kStatusSuccess)
        return tlx::kTileModeDisplay_LinearAligned;
    return tile;
}

std::pair<uint64_t, uint32_t> DxTexture::InitPlatformTexture(tlx::Texture* out, const DxTexture* texture,
                                                             uint32_t gpuMode) {
    tlx::TextureSpec spec;
    spec.init();
    spec.m_textureType = static_cast<tlx::TextureType>(TextureType(texture));
    spec.m_width = texture->width;
    spec.m_height = texture->height;
    // Depth counts for volumes only, so whatever a flat texture's description holds there cannot
    // enlarge its layout.
    spec.m_depth = texture->dimension == 2 ? texture->depth : 1;
    spec.m_numMipLevels = texture->mipCount;
    // A cube is given as one slice whatever its array size; the cubemap type stands for its six
    // faces.
    spec.m_numSlices = (texture->flags & kDxTexCube) != 0 ? 1 : texture->arraySize;
    spec.m_format = tlx::DataFormat{DxPixelDataFormat(texture->format)};
    spec.m_tileModeHint = static_cast<tlx::TileMode>(ComputeTileMode(texture, gpuMode));
    spec.m_minGpuMode = static_cast<tlx::GpuMode>(gpuMode);
    out->init(&spec);
    const tlx::SizeAlign sizeAlign = out->getSizeAlign();
    return {sizeAlign.m_size, sizeAlign.m_align};
}

// Builds a descriptor only to measure it. InitFromPlatformTexture relies on this size, so a change
// to the spec above can also change which descriptors are accepted.
std::pair<uint64_t, uint32_t> DxTexture::GetPlatformSizeAlign(const DxTexture* texture) {
    tlx::Texture descriptor;
    return InitPlatformTexture(&descriptor, texture, 0);
}

// With the top bit of word 3 clear the answer is 0. Otherwise the field holds the count less one:
// 5 gives 6 slices.
uint32_t DxPlatformSliceCount(const tlx::Texture* descriptor) {
    if ((descriptor->m_regs[3] & 0x80000000u) == 0) return 0;
    if (descriptor->getTextureType() == tlx::kTextureType3d) return 1;
    return (descriptor->m_regs[4] & 0x1FFF) + 1;
}

uint64_t DxPlatformSurfaceOffset(const tlx::Texture* descriptor, uint32_t mip, uint32_t slice) {
    uint64_t offset = 0;
    uint64_t size = 0;
    // A failure gives 0 as well, the same value as a surface at the very start, so the result
    // alone does not show success.
    if (ga::computeTextureSurfaceOffsetAndSize(&offset, &size, descriptor, mip, slice) != tlx::kStatusSuccess) return 0;
    return offset;
}

void DxTileTexture(void* destination, const void* const* surfaces, const tlx::Texture* descriptor, int firstMip,
                   int lastMip) {
    DxPlatTileOrDetile(true, destination, surfaces, descriptor, firstMip, lastMip);
}

void DxDetileTexture(void* destination, const void* const* surfaces, const tlx::Texture* descriptor, int firstMip,
                     int lastMip) {
    DxPlatTileOrDetile(false, destination, surfaces, descriptor, firstMip, lastMip);
}
