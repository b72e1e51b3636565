// The console texture library's descriptors (kdx::Tlx): the packed data format, the creation
// record `TextureSpec` and the 32-byte texture descriptor with the bit fields the renderer reads:
//   word 2: bits 0-13 width - 1, bits 14-27 height - 1
//   word 3: bits 0-3 base mip, bits 4-7 last mip, bits 20-24 tile mode, bits 28-31 texture type
//   word 4: bits 0-12 depth - 1 (slices - 1 for arrays), bits 13-26 pitch - 1
//   word 5: bits 0-12 base slice, bits 13-25 last slice
//   word 6: bits 0-23 the data format; words 0-1 the base address; word 7 GPU mode and fragments.
// The layout behind it is linear (gpu_address.h).
#pragma once

#include <cstdint>

namespace kdx::Tlx {

enum TextureType : uint32_t {
    kTextureType1d = 8,
    kTextureType2d = 9,
    kTextureType3d = 10,
    kTextureTypeCubemap = 11,
    kTextureType1dArray = 12,
    kTextureType2dArray = 13,
    kTextureType2dMsaa = 14,
    kTextureType2dArrayMsaa = 15,
};

enum SurfaceFormat : uint32_t {
    kSurfaceFormatInvalid = 0,
    kSurfaceFormat8 = 1,
    kSurfaceFormat16 = 2,
    kSurfaceFormat8_8 = 3,
    kSurfaceFormat32 = 4,
    kSurfaceFormat16_16 = 5,
    kSurfaceFormat10_11_11 = 6,
    kSurfaceFormat11_11_10 = 7,
    kSurfaceFormat10_10_10_2 = 8,
    kSurfaceFormat2_10_10_10 = 9,
    kSurfaceFormat8_8_8_8 = 10,
    kSurfaceFormat32_32 = 11,
    kSurfaceFormat16_16_16_16 = 12,
    kSurfaceFormat32_32_32 = 13,
    kSurfaceFormat32_32_32_32 = 14,
    kSurfaceFormatBc1 = 35,
    kSurfaceFormatBc2 = 36,
    kSurfaceFormatBc3 = 37,
    kSurfaceFormatBc4 = 38,
    kSurfaceFormatBc5 = 39,
    kSurfaceFormatBc6 = 40,
    kSurfaceFormatBc7 = 41,
};

enum TextureChannelType : uint32_t {
    kTextureChannelTypeUNorm = 0,
    kTextureChannelTypeSNorm = 1,
    kTextureChannelTypeUScaled = 2,
    kTextureChannelTypeSScaled = 3,
    kTextureChannelTypeUInt = 4,
    kTextureChannelTypeSInt = 5,
    kTextureChannelTypeSNormNoZero = 6,
    kTextureChannelTypeFloat = 7,
    kTextureChannelTypeSrgb = 9,
};

enum TextureChannel : uint32_t {
    kTextureChannelConstant0 = 0,
    kTextureChannelConstant1 = 1,
    kTextureChannelX = 4,
    kTextureChannelY = 5,
    kTextureChannelZ = 6,
    kTextureChannelW = 7,
};

enum TileMode : uint32_t {
    kTileModeDisplay_LinearAligned = 8,
    kTileModeThin_1dThin = 13,
};

enum GpuMode : uint32_t { kGpuModeBase = 0, kGpuModeNeo = 1 };

enum NumFragments : uint32_t { kNumFragments1 = 0, kNumFragments2 = 1, kNumFragments4 = 2, kNumFragments8 = 3 };

/// Status codes of the library's calls.
constexpr int32_t kStatusSuccess = 0;
constexpr int32_t kStatusInvalidArgument = -1;

/// The packed format word: surface format bits 0-7, channel type bits 8-11, the X, Y, Z, W
/// selects in bits 12-14, 15-17, 18-20, 21-23.
struct DataFormat {
    uint32_t m_asInt;

    static DataFormat build(SurfaceFormat surface, TextureChannelType type, TextureChannel x, TextureChannel y,
                            TextureChannel z, TextureChannel w);
    SurfaceFormat getSurfaceFormat() const { return static_cast<SurfaceFormat>(m_asInt & 0xFF); }
    TextureChannelType getTextureChannelType() const { return static_cast<TextureChannelType>((m_asInt >> 8) & 0xF); }
    /// Select `index` (0 X .. 3 W).
    TextureChannel getChannel(uint32_t index) const;
    /// Bits of one element; block-compressed formats give bits per texel (4 or 8).
    uint32_t getBitsPerElement() const;
    bool isBlockCompressedFormat() const;
};

struct SizeAlign {
    uint64_t m_size;
    uint32_t m_align;
};

struct TextureSpec {
    TextureType m_textureType;
    uint32_t m_width;
    uint32_t m_height;
    uint32_t m_depth;
    uint32_t m_pitch; // 0: the width
    uint32_t m_numMipLevels;
    uint32_t m_numSlices;
    DataFormat m_format;
    TileMode m_tileModeHint;
    GpuMode m_minGpuMode;
    NumFragments m_numFragments;

    /// A 1 x 1 2D texture of one mip and slice, no format, linear.
    void init();
};

class Texture {
public:
    int32_t init(const TextureSpec* spec);
    int32_t initAs1d(uint32_t width, uint32_t numMips, DataFormat format, TileMode tileMode);
    int32_t initAs2d(uint32_t width, uint32_t height, uint32_t numMips, DataFormat format, TileMode tileMode,
                     NumFragments fragments);
    int32_t initAs2dArray(uint32_t width, uint32_t height, uint32_t numSlices, uint32_t numMips, DataFormat format,
                          TileMode tileMode, NumFragments fragments, bool isCubemap);
    int32_t initAs3d(uint32_t width, uint32_t height, uint32_t depth, uint32_t numMips, DataFormat format,
                     TileMode tileMode);
    int32_t initAsCubemap(uint32_t width, uint32_t height, uint32_t numMips, DataFormat format, TileMode tileMode);

    /// The bytes of the whole texture in the library's layout, and their alignment.
    SizeAlign getSizeAlign() const;
    DataFormat getDataFormat() const { return {m_regs[6] & 0xFFFFFF}; }
    TextureType getTextureType() const { return static_cast<TextureType>(m_regs[3] >> 28); }
    TileMode getTileMode() const { return static_cast<TileMode>((m_regs[3] >> 20) & 0x1F); }
    uint32_t getWidth() const { return (m_regs[2] & 0x3FFF) + 1; }
    uint32_t getHeight() const { return ((m_regs[2] >> 14) & 0x3FFF) + 1; }
    /// The depth of a 3D texture (1 for the other types).
    uint32_t getDepth() const;
    uint32_t getPitch() const { return ((m_regs[4] >> 13) & 0x3FFF) + 1; }
    uint32_t getBaseMipLevel() const { return m_regs[3] & 0xF; }
    /// Mip count minus one.
    uint32_t getLastMipLevel() const { return (m_regs[3] >> 4) & 0xF; }
    uint32_t getLastArraySliceIndex() const { return (m_regs[5] >> 13) & 0x1FFF; }
    /// Array slices; a cube counts as one.
    uint32_t getTotalArraySliceCount() const;
    void* getBaseAddress() const;
    void setBaseAddress(void* address);

    uint32_t m_regs[8];
};
static_assert(sizeof(Texture) == 32);

} // namespace kdx::Tlx
