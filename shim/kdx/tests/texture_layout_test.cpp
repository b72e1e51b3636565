// The texture descriptor's bit fields and the linear layout behind the offset query, the size
// and the tiling.
#include "shim/kdx/gpu_address.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using namespace kdx;
using namespace kdx::Tlx;

DataFormat Rgba8() {
    return DataFormat::build(kSurfaceFormat8_8_8_8, kTextureChannelTypeUNorm, kTextureChannelX, kTextureChannelY,
                             kTextureChannelZ, kTextureChannelW);
}

TEST(KdxTexture, PackedFormatsAndDescriptorFieldsSitWhereTheRendererReadsThem) {
    EXPECT_EQ(Rgba8().m_asInt, 0xFAC00Au);
    const DataFormat bgra = DataFormat::build(kSurfaceFormat8_8_8_8, kTextureChannelTypeUNorm, kTextureChannelZ,
                                              kTextureChannelY, kTextureChannelX, kTextureChannelW);
    EXPECT_EQ(bgra.m_asInt, 0xF2E00Au);
    EXPECT_EQ(bgra.getChannel(0), kTextureChannelZ);
    const DataFormat bc5 = DataFormat::build(kSurfaceFormatBc5, kTextureChannelTypeUNorm, kTextureChannelX,
                                             kTextureChannelY, kTextureChannelConstant0, kTextureChannelConstant1);
    EXPECT_EQ(bc5.m_asInt, 0x22C027u);
    EXPECT_EQ(bc5.getBitsPerElement(), 8u);

    Texture texture;
    ASSERT_EQ(texture.initAs2dArray(13, 7, 3, 3, Rgba8(), kTileModeThin_1dThin, kNumFragments1, false), kStatusSuccess);
    EXPECT_EQ(texture.m_regs[2] & 0x3FFF, 12u);
    EXPECT_EQ((texture.m_regs[2] >> 14) & 0x3FFF, 6u);
    EXPECT_EQ((texture.m_regs[3] >> 20) & 0x1F, 13u);
    EXPECT_EQ(texture.m_regs[3] >> 28, static_cast<uint32_t>(kTextureType2dArray));
    EXPECT_EQ(texture.m_regs[4] & 0x1FFF, 2u);
    EXPECT_EQ((texture.m_regs[5] >> 13) & 0x1FFF, 2u);
    EXPECT_EQ(texture.getLastMipLevel(), 2u);
    EXPECT_EQ(texture.getTotalArraySliceCount(), 3u);
    EXPECT_EQ(texture.getDataFormat().m_asInt, 0xFAC00Au);

    // A cube counts one slice but has six surfaces per mip.
    ASSERT_EQ(texture.initAsCubemap(8, 8, 1, Rgba8(), kTileModeThin_1dThin), kStatusSuccess);
    EXPECT_EQ(texture.getTotalArraySliceCount(), 1u);
    uint64_t offset = 0;
    uint64_t size = 0;
    EXPECT_EQ(GpuAddress::computeTextureSurfaceOffsetAndSize(&offset, &size, &texture, 0, 5), kStatusSuccess);
    EXPECT_EQ(offset, 5u * 256);
    EXPECT_NE(GpuAddress::computeTextureSurfaceOffsetAndSize(&offset, &size, &texture, 0, 6), kStatusSuccess);

    EXPECT_NE(texture.initAs2d(4, 4, 4, Rgba8(), kTileModeThin_1dThin, kNumFragments1), kStatusSuccess); // 3 at most
}

TEST(KdxTexture, SmallerMipsFollowLargerOnesAndOffsetsAgreeWithTheSize) {
    struct Case {
        const char* what;
        TextureType type;
        uint32_t width, height, depthOrSlices, mips;
        DataFormat format;
        std::vector<std::pair<uint64_t, uint64_t>> surfaces; // (offset, size) in mip-major order
        uint64_t total;
    };
    const DataFormat bc1 = DataFormat::build(kSurfaceFormatBc1, kTextureChannelTypeUNorm, kTextureChannelX,
                                             kTextureChannelY, kTextureChannelZ, kTextureChannelW);
    const Case cases[] = {
        {"2D", kTextureType2d, 16, 16, 1, 3, Rgba8(), {{0, 1024}, {1024, 256}, {1280, 64}}, 1536},
        {"2D array", kTextureType2dArray, 8, 8, 2, 2, Rgba8(), {{0, 256}, {256, 256}, {512, 64}, {768, 64}}, 1024},
        {"3D", kTextureType3d, 4, 4, 4, 2, Rgba8(), {{0, 256}, {256, 32}}, 512},
        {"BC1", kTextureType2d, 8, 8, 1, 2, bc1, {{0, 32}, {256, 8}}, 512},
    };
    for (const Case& c : cases) {
        TextureSpec spec;
        spec.init();
        spec.m_textureType = c.type;
        spec.m_width = c.width;
        spec.m_height = c.height;
        spec.m_depth = c.type == kTextureType3d ? c.depthOrSlices : 1;
        spec.m_numSlices = c.type == kTextureType3d ? 1 : c.depthOrSlices;
        spec.m_numMipLevels = c.mips;
        spec.m_format = c.format;
        spec.m_tileModeHint = kTileModeThin_1dThin;
        Texture texture;
        ASSERT_EQ(texture.init(&spec), kStatusSuccess) << c.what;
        const uint32_t perMip = c.type == kTextureType3d ? 1 : c.depthOrSlices;
        size_t index = 0;
        for (uint32_t mip = 0; mip < c.mips; ++mip)
            for (uint32_t slice = 0; slice < perMip; ++slice, ++index) {
                uint64_t offset = 0;
                uint64_t size = 0;
                ASSERT_EQ(GpuAddress::computeTextureSurfaceOffsetAndSize(&offset, &size, &texture, mip, slice),
                          kStatusSuccess)
                    << c.what;
                EXPECT_EQ(offset, c.surfaces[index].first) << c.what << " mip " << mip << " slice " << slice;
                EXPECT_EQ(size, c.surfaces[index].second) << c.what << " mip " << mip << " slice " << slice;
            }
        EXPECT_EQ(texture.getSizeAlign().m_size, c.total) << c.what;
        EXPECT_EQ(texture.getSizeAlign().m_align, 256u) << c.what;
    }
}

TEST(KdxTexture, TilingAndDetilingASurfaceGiveItsBytesBack) {
    Texture texture;
    ASSERT_EQ(texture.initAs2d(8, 4, 2, Rgba8(), kTileModeThin_1dThin, kNumFragments1), kStatusSuccess);
    GpuAddress::TilingParameters parameters{};
    ASSERT_EQ(parameters.initFromTexture(&texture, 1, 0), kStatusSuccess);
    EXPECT_EQ(parameters.m_surfaceOffset, 256u);
    EXPECT_EQ(parameters.m_surfaceSize, 4u * 2 * 4);
    std::vector<uint8_t> linear(parameters.m_surfaceSize);
    for (size_t i = 0; i < linear.size(); ++i) linear[i] = static_cast<uint8_t>(i * 3 + 1);
    std::vector<uint8_t> tiled(linear.size());
    std::vector<uint8_t> back(linear.size());
    ASSERT_EQ(GpuAddress::tileSurface(tiled.data(), linear.data(), &parameters), kStatusSuccess);
    ASSERT_EQ(GpuAddress::detileSurface(back.data(), tiled.data(), &parameters), kStatusSuccess);
    EXPECT_EQ(back, linear);

    TileMode mode{};
    GpuAddress::ArrayMode arrayMode{};
    GpuAddress::MicroTileMode micro{};
    ASSERT_EQ(GpuAddress::getArrayModeForSurfaceType(kGpuModeBase, &arrayMode, GpuAddress::kSurfaceTypeTextureFlat, 1),
              kStatusSuccess);
    ASSERT_EQ(GpuAddress::getMicroTileModeForSurfaceType(&micro, GpuAddress::kSurfaceTypeTextureFlat), kStatusSuccess);
    ASSERT_EQ(GpuAddress::computeSurfaceTileMode(kGpuModeBase, &mode, arrayMode,
                                                GpuAddress::getFlagsForSurfaceType(kGpuModeBase,
                                                                                   GpuAddress::kSurfaceTypeTextureFlat,
                                                                                   GpuAddress::kSurfaceMipmapEnable),
                                                Rgba8(), 1, micro),
              kStatusSuccess);
    EXPECT_EQ(mode, kTileModeThin_1dThin);
}

} // namespace
