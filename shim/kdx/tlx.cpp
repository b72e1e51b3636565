#include "shim/kdx/tlx.h"

#include "shim/kdx/detail/linear_layout.h"

#include <cstring>

namespace kdx::Tlx {
namespace {

constexpr uint32_t kMaxExtent = 16384;
constexpr uint32_t kMaxSlices = 8192;
constexpr uint32_t kMaxMips = 16;

uint32_t ChainLength(uint32_t largest) {
    uint32_t levels = 1;
    while (largest > 1) {
        largest >>= 1;
        ++levels;
    }
    return levels;
}

} // namespace

DataFormat DataFormat::build(SurfaceFormat surface, TextureChannelType type, TextureChannel x, TextureChannel y,
                             TextureChannel z, TextureChannel w) {
    return {(surface & 0xFF) | (type & 0xF) << 8 | (x & 7) << 12 | (y & 7) << 15 | (z & 7) << 18 | (w & 7) << 21};
}

TextureChannel DataFormat::getChannel(uint32_t index) const {
    return index < 4 ? static_cast<TextureChannel>((m_asInt >> (12 + 3 * index)) & 7) : kTextureChannelConstant0;
}

uint32_t DataFormat::getBitsPerElement() const {
    switch (getSurfaceFormat()) {
    case kSurfaceFormat8:
        return 8;
    case kSurfaceFormat16:
    case kSurfaceFormat8_8:
        return 16;
    case kSurfaceFormat32:
    case kSurfaceFormat16_16:
    case kSurfaceFormat10_11_11:
    case kSurfaceFormat11_11_10:
    case kSurfaceFormat10_10_10_2:
    case kSurfaceFormat2_10_10_10:
    case kSurfaceFormat8_8_8_8:
        return 32;
    case kSurfaceFormat32_32:
    case kSurfaceFormat16_16_16_16:
        return 64;
    case kSurfaceFormat32_32_32:
        return 96;
    case kSurfaceFormat32_32_32_32:
        return 128;
    case kSurfaceFormatBc1:
    case kSurfaceFormatBc4:
        return 4;
    case kSurfaceFormatBc2:
    case kSurfaceFormatBc3:
    case kSurfaceFormatBc5:
    case kSurfaceFormatBc6:
    case kSurfaceFormatBc7:
        return 8;
    default:
        return 0;
    }
}

bool DataFormat::isBlockCompressedFormat() const {
    const SurfaceFormat surface = getSurfaceFormat();
    return surface >= kSurfaceFormatBc1 && surface <= kSurfaceFormatBc7;
}

void TextureSpec::init() {
    std::memset(this, 0, sizeof(*this));
    m_textureType = kTextureType2d;
    m_width = m_height = m_depth = 1;
    m_numMipLevels = m_numSlices = 1;
    m_tileModeHint = kTileModeDisplay_LinearAligned;
}

int32_t Texture::init(const TextureSpec* spec) {
    std::memset(m_regs, 0, sizeof(m_regs));
    if (spec == nullptr) return kStatusInvalidArgument;
    const TextureType type = spec->m_textureType;
    if (type < kTextureType1d || type > kTextureType2dArray) return kStatusInvalidArgument;
    const bool volume = type == kTextureType3d;
    const bool oneD = type == kTextureType1d || type == kTextureType1dArray;
    const uint32_t height = oneD ? 1 : spec->m_height;
    const uint32_t depth = volume ? spec->m_depth : 1;
    const uint32_t slices = volume ? 1 : spec->m_numSlices;
    if (spec->m_width < 1 || spec->m_width > kMaxExtent || height < 1 || height > kMaxExtent || depth < 1 ||
        depth > kMaxSlices || slices < 1 || slices > kMaxSlices)
        return kStatusInvalidArgument;
    const uint32_t chain = ChainLength(spec->m_width > height ? (spec->m_width > depth ? spec->m_width : depth)
                                                              : (height > depth ? height : depth));
    if (spec->m_numMipLevels < 1 || spec->m_numMipLevels > kMaxMips || spec->m_numMipLevels > chain)
        return kStatusInvalidArgument;
    if (spec->m_format.getBitsPerElement() == 0 || spec->m_numFragments != kNumFragments1) return kStatusInvalidArgument;
    if ((type == kTextureType1d || type == kTextureType2d) && slices != 1) return kStatusInvalidArgument;
    const uint32_t pitch = spec->m_pitch != 0 ? spec->m_pitch : spec->m_width;
    if (pitch < spec->m_width || pitch > kMaxExtent) return kStatusInvalidArgument;
    const TileMode tile = spec->m_tileModeHint == kTileModeDisplay_LinearAligned ? kTileModeDisplay_LinearAligned
                                                                                  : kTileModeThin_1dThin;
    m_regs[2] = (spec->m_width - 1) | (height - 1) << 14;
    m_regs[3] = (spec->m_numMipLevels - 1) << 4 | static_cast<uint32_t>(tile) << 20 | static_cast<uint32_t>(type) << 28;
    m_regs[4] = ((volume ? depth : slices) - 1) | (pitch - 1) << 13;
    m_regs[5] = (volume ? 0 : slices - 1) << 13;
    m_regs[6] = spec->m_format.m_asInt & 0xFFFFFF;
    m_regs[7] = spec->m_minGpuMode & 3;
    return kStatusSuccess;
}

namespace {

TextureSpec Spec(TextureType type, uint32_t width, uint32_t height, uint32_t depth, uint32_t slices, uint32_t mips,
                 DataFormat format, TileMode tileMode) {
    TextureSpec spec;
    spec.init();
    spec.m_textureType = type;
    spec.m_width = width;
    spec.m_height = height;
    spec.m_depth = depth;
    spec.m_numSlices = slices;
    spec.m_numMipLevels = mips;
    spec.m_format = format;
    spec.m_tileModeHint = tileMode;
    return spec;
}

} // namespace

int32_t Texture::initAs1d(uint32_t width, uint32_t numMips, DataFormat format, TileMode tileMode) {
    const TextureSpec spec = Spec(kTextureType1d, width, 1, 1, 1, numMips, format, tileMode);
    return init(&spec);
}

int32_t Texture::initAs2d(uint32_t width, uint32_t height, uint32_t numMips, DataFormat format, TileMode tileMode,
                          NumFragments fragments) {
    TextureSpec spec = Spec(kTextureType2d, width, height, 1, 1, numMips, format, tileMode);
    spec.m_numFragments = fragments;
    return init(&spec);
}

int32_t Texture::initAs2dArray(uint32_t width, uint32_t height, uint32_t numSlices, uint32_t numMips,
                               DataFormat format, TileMode tileMode, NumFragments fragments, bool isCubemap) {
    TextureSpec spec = Spec(isCubemap ? kTextureTypeCubemap : kTextureType2dArray, width, height, 1, numSlices,
                            numMips, format, tileMode);
    spec.m_numFragments = fragments;
    return init(&spec);
}

int32_t Texture::initAs3d(uint32_t width, uint32_t height, uint32_t depth, uint32_t numMips, DataFormat format,
                          TileMode tileMode) {
    const TextureSpec spec = Spec(kTextureType3d, width, height, depth, 1, numMips, format, tileMode);
    return init(&spec);
}

int32_t Texture::initAsCubemap(uint32_t width, uint32_t height, uint32_t numMips, DataFormat format,
                               TileMode tileMode) {
    const TextureSpec spec = Spec(kTextureTypeCubemap, width, height, 1, 1, numMips, format, tileMode);
    return init(&spec);
}

SizeAlign Texture::getSizeAlign() const {
    return {detail::TotalSize(*this), detail::kSurfaceAlignment};
}

uint32_t Texture::getDepth() const {
    return getTextureType() == kTextureType3d ? (m_regs[4] & 0x1FFF) + 1 : 1;
}

uint32_t Texture::getTotalArraySliceCount() const {
    return getTextureType() == kTextureType3d ? 1 : getLastArraySliceIndex() + 1;
}

void* Texture::getBaseAddress() const {
    return reinterpret_cast<void*>(static_cast<uintptr_t>(m_regs[0]) | static_cast<uintptr_t>(m_regs[1]) << 32);
}

void Texture::setBaseAddress(void* address) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(address);
    m_regs[0] = static_cast<uint32_t>(value);
    m_regs[1] = static_cast<uint32_t>(value >> 32);
}

} // namespace kdx::Tlx
