/*
 * Reads header fields by copying them out through At, so a field that runs past the given length
 * comes back as zero or null. Once Check has passed, a zero from a fixed field is one the header
 * holds. Surface lookups work on the platform area and the data block instead, and leave the
 * layout to the descriptor and the library.
 */
#include "render/textures/texture_header.h"

#include "render/dx11/dx_pixel_format.h"
#include "shim/kdx/gpu_address.h"
#include "shim/kdx/tlx.h"

#include <cstring>

namespace tlx = kdx::Tlx;

uint16_t TextureHeader::U16(uint64_t at) const {
    uint16_t value = 0;
    // The bytes carry no promise of alignment, so the value is copied instead of being read
    // through a cast pointer.
    if (const uint8_t* p = At(at, sizeof value)) std::memcpy(&value, p, sizeof value);
    return value;
}

uint32_t TextureHeader::U32(uint64_t at) const {
    uint32_t value = 0;
    if (const uint8_t* p = At(at, sizeof value)) std::memcpy(&value, p, sizeof value);
    return value;
}

uint64_t TextureHeader::U64(uint64_t at) const {
    uint64_t value = 0;
    if (const uint8_t* p = At(at, sizeof value)) std::memcpy(&value, p, sizeof value);
    return value;
}

const uint8_t* TextureHeader::ExtraA() const {
    const uint32_t offset = U32(kTexHdrExtraOffset);
    if (offset == 0 || !HasExtraA()) return nullptr;
    return At(offset, kTexExtraABytes);
}

// With both flags set and an offset of 356, block A takes bytes 356 to 4471 and block B starts at
// 4472. Without A, B starts at the offset itself.
const uint8_t* TextureHeader::ExtraB() const {
    const uint32_t offset = U32(kTexHdrExtraOffset);
    if (offset == 0 || !HasExtraB()) return nullptr;
    return At(uint64_t{offset} + (HasExtraA() ? kTexExtraABytes : 0), kTexExtraBBytes);
}

TexturePlatformPrefix TextureHeader::Prefix() const {
    TexturePlatformPrefix prefix{};
    if (const uint8_t* p = At(kTexHdrPlatform, sizeof prefix)) std::memcpy(&prefix, p, sizeof prefix);
    return prefix;
}

bool TextureHeader::Check(const char** why) const {
    const auto refuse = [why](const char* reason) {
        if (why != nullptr) *why = reason;
        return false;
    };
    if (At(0, kTexHdrSize) == nullptr) return refuse("shorter than a texture header");
    // An offset of 0 means no extra area: flags set without one pass here, and ExtraA and ExtraB
    // then answer null.
    const uint32_t offset = U32(kTexHdrExtraOffset);
    if (offset != 0 && HasExtraA() && ExtraA() == nullptr) return refuse("extra block A lies outside the header");
    if (offset != 0 && HasExtraB() && ExtraB() == nullptr) return refuse("extra block B lies outside the header");
    return true;
}

void TextureHeader::Descriptor(tlx::Texture* out) const {
    std::memset(out, 0, sizeof *out);
    if (const uint8_t* p = At(kTexHdrDescriptor, sizeof *out)) std::memcpy(out, p, sizeof *out);
}

const uint8_t* TextureHeader::SurfaceAddress(const uint8_t* platform, const uint8_t* data, uint64_t dataLength,
                                             uint32_t mip, uint32_t slice) {
    if (platform == nullptr || data == nullptr) return nullptr;
    TexturePlatformPrefix prefix;
    std::memcpy(&prefix, platform, sizeof prefix);
    tlx::Texture descriptor;
    std::memcpy(&descriptor, platform + sizeof prefix, sizeof descriptor);
    uint64_t offset = 0;
    uint64_t size = 0;
    if (kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&offset, &size, &descriptor, mip, slice) !=
        tlx::kStatusSuccess)
        return nullptr;
    // Summed in 64 bits so that two large 32-bit offsets cannot wrap. Offsets A = 0, B = 256 and a
    // surface at 4096 give 8 + 0 + 256 + 4096 = 4360.
    const uint64_t start = 8 + uint64_t{prefix.baseOffsetA} + prefix.baseOffsetB + offset;
    // The start is compared first, which keeps the subtraction from going below zero.
    if (start > dataLength || size > dataLength - start) return nullptr;
    return data + start;
}

uint8_t renEnginePixelFormat(const tlx::Texture& descriptor) {
    return DxPixelFromDataFormat(descriptor.getDataFormat().m_asInt);
}
