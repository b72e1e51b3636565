// The texture resource header (a texture's record in its package) and the console descriptor
// in its platform area, read through checked accessors. A header is outside data: every read
// stays inside the length it was given, and blocks it names are answered only when they fit.
// Any thread.
//
//   TextureHeader header{bytes, length};
//   if (!header.Check(&why)) ...                        // refuse the texture
//   uint32_t w = header.Width(), mips = header.MipCount();
//   const uint8_t* extraB = header.ExtraB();            // null when absent or out of bounds
#pragma once

#include <cstddef>
#include <cstdint>

namespace kdx::Tlx {
class Texture;
}

/// Offsets of the header's fields.
enum : uint32_t {
    kTexHdrWord = 0x00,
    kTexHdrFlags = 0x44,     // u16; the low byte's bits below
    kTexHdrStreamByte = 0x46,
    kTexHdrMipCount = 0x47,
    kTexHdrWidth = 0x48,
    kTexHdrHeight = 0x4A,
    kTexHdrPageTable = 0x4C, // 16 bytes
    kTexHdrDataSize = 0x5C,
    kTexHdrExtraOffset = 0x60,
    kTexHdrPlatform = 0x64,  // 256 bytes: a 16-byte prefix, then the console descriptor
    kTexHdrDescriptor = 0x74,
    kTexHdrKindCMark = 0x94, // two u32; either non-zero: the kind C block at 0x9C
    kTexHdrContentKey = 0x9C,
    kTexHdrKindCFloats = 0xA4,
    kTexHdrSize = kTexHdrPlatform + 256,
};

/// Bits of the header's flags.
enum : uint16_t {
    kTexHdrFlagRecordBit = 0x01, // copied to the record
    kTexHdrFlagExtraA = 0x02,
    kTexHdrFlagExtraB = 0x04,
    kTexHdrFlagLoaderData = 0x08, // the data lies in the loader's current data buffer
    kTexHdrFlagPoolable = 0x40,
};

constexpr uint32_t kTexExtraABytes = 4116;
constexpr uint32_t kTexExtraBBytes = 864;
constexpr uint32_t kTexExtraCBytes = 32;
constexpr uint32_t kTexPlatformAreaBytes = 256;

/// The 16 bytes in front of the descriptor: where the texture's surfaces start in its data
/// (behind the data's 8-byte prefix) and the two sizes the texture statistics count.
struct TexturePlatformPrefix {
    uint32_t baseOffsetA;
    uint32_t sizeA; // header 0x68
    uint32_t baseOffsetB;
    uint32_t sizeB; // header 0x70
};
static_assert(sizeof(TexturePlatformPrefix) == 16);

struct TextureHeader {
    const uint8_t* bytes;
    uint64_t length;

    /// Whether the header holds every field read here and the extra blocks its flags name.
    /// False with the reason in `why`.
    bool Check(const char** why) const;

    uint32_t Word() const { return U32(kTexHdrWord); }
    uint16_t Flags() const { return U16(kTexHdrFlags); }
    bool Poolable() const { return (Flags() & kTexHdrFlagPoolable) != 0; }
    bool HasExtraA() const { return (Flags() & kTexHdrFlagExtraA) != 0; }
    bool HasExtraB() const { return (Flags() & kTexHdrFlagExtraB) != 0; }
    uint16_t SecondSizeWord() const { return U16(kTexHdrHeight); }
    const uint8_t* PageTable() const { return At(kTexHdrPageTable, 16); }
    uint32_t DataSize() const { return U32(kTexHdrDataSize); }
    /// The extra area (header + its offset), or null when it lies outside the header.
    const uint8_t* ExtraArea() const { return At(U32(kTexHdrExtraOffset), 1); }
    /// Block A (4,116 bytes) when the offset is set and the flag asks for it; else null.
    const uint8_t* ExtraA() const;
    /// Block B (864 bytes), behind block A when both are present; else null.
    const uint8_t* ExtraB() const;
    const uint8_t* Platform() const { return At(kTexHdrPlatform, kTexPlatformAreaBytes); }
    TexturePlatformPrefix Prefix() const;
    /// Bytes the texture statistics count: the two sizes and 8.
    uint64_t DescriptorByteSize() const { return uint64_t{U32(0x68)} + U32(0x70) + 8; }
    bool HasKindC() const { return U32(kTexHdrKindCMark) != 0 || U32(kTexHdrKindCMark + 4) != 0; }
    /// The content key, 0 without a kind C block.
    uint64_t ContentKey() const { return HasKindC() ? U64(kTexHdrContentKey) : 0; }
    /// The eight floats of the kind C block, or null without one.
    const uint8_t* KindCFloats() const { return HasKindC() ? At(kTexHdrKindCFloats, kTexExtraCBytes) : nullptr; }

    // The console descriptor (its words counted from 0x74).
    uint32_t DescriptorWord(uint32_t n) const { return n < 8 ? U32(kTexHdrDescriptor + 4 * n) : 0; }
    uint32_t Width() const { return (DescriptorWord(2) & 0x3FFF) + 1; }
    uint32_t Height() const { return ((DescriptorWord(2) >> 14) & 0x3FFF) + 1; }
    uint32_t Depth() const { return (DescriptorWord(4) & 0x1FFF) + 1; }
    uint32_t TextureType() const { return DescriptorWord(3) >> 28; }
    uint32_t MipCount() const { return ((DescriptorWord(3) >> 4) & 0xF) + 1; }
    void Descriptor(kdx::Tlx::Texture* out) const;
    /// Where a surface lies in a data block laid out as the descriptor says: `data` + 8 + the
    /// two base offsets + the surface's offset; null when it would not fit in `dataLength`.
    static const uint8_t* SurfaceAddress(const uint8_t* platform, const uint8_t* data, uint64_t dataLength,
                                         uint32_t mip, uint32_t slice);

    uint16_t U16(uint64_t at) const;
    uint32_t U32(uint64_t at) const;
    uint64_t U64(uint64_t at) const;
    /// header + at when `size` bytes from there lie inside the header; else null.
    const uint8_t* At(uint64_t at, uint64_t size) const {
        return bytes != nullptr && at <= length && size <= length - at ? bytes + at : nullptr;
    }
};

/// The renderer's pixel format of a console descriptor's data format (the back end's table);
/// kPixelNone when it has none.
uint8_t renEnginePixelFormat(const kdx::Tlx::Texture& descriptor);
