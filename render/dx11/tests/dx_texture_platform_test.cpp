/*
 * Checks the conversion between the renderer's pixel formats and console data formats, the reading
 * of console texture descriptors into DxTexture, and the tiling of their surfaces. Descriptors are
 * built with the tlx library, wrapped in a platform area and read back, and the resulting fields
 * are compared with what went in. The tiling test hands its descriptor straight to the tile and
 * de-tile functions and compares bytes. Everything works on plain memory, with no device.
 */
#include "render/dx11/dx_pixel_format.h"
#include "render/dx11/dx_texture.h"
#include "shim/kdx/gpu_address.h"
#include "shim/kdx/tlx.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

namespace tlx = kdx::Tlx;

// A texture resource's platform area: 16 bytes, then the console descriptor.
std::vector<uint8_t> PlatArea(const tlx::Texture& descriptor) {
    // The area is larger than needed and zeroed. The reader accepts 48 bytes and refuses 47, which
    // leaves 32 for the descriptor after the first 16.
    std::vector<uint8_t> area(256, 0);
    std::memcpy(area.data() + 16, &descriptor, sizeof(descriptor));
    return area;
}

// The area is gone when this returns, so callers may use only the plain description values in out.
bool PlatRead(const tlx::Texture& descriptor, DxTexture* out) {
    const std::vector<uint8_t> area = PlatArea(descriptor);
    return DxTexture::InitFromPlatformTexture(out, area.data(), area.size());
}

tlx::DataFormat PlatFormat(uint32_t code) {
    return tlx::DataFormat{DxPixelDataFormat(code)};
}

} // namespace

TEST(DxPixelFormat, NamesAndDataFormatsReadBackAsTheRenderersCodes) {
    // What each code's data format reads back as: BGRA orders read as RGBA, the formats the
    // console reader has no code for (packed floats, depth, 64-bit integer pairs ...) as none
    // or as the code that shares their word.
    const uint8_t back[kPixelFormatCount] = {0,  2,  2,  2,  0,  30, 30, 7,  26, 9,  10, 11, 12, 13,
                                             14, 15, 16, 17, 18, 20, 20, 21, 21, 23, 0,  0,  26, 26,
                                             28, 29, 30, 0,  0,  33, 33, 35, 0,  0,  28, 28};
    for (uint32_t code = 0; code < kPixelFormatCount; ++code) {
        // The conversion loses detail: code 22 comes back as 21 and 39 as 28. A second pass
        // changes nothing more, since each value in the table maps to itself.
        EXPECT_EQ(DxPixelFromDataFormat(DxPixelDataFormat(code)), back[code]) << DxPixelFormatName(code);
        // Surface format, channel type and selects as the word packs them.
        const tlx::DataFormat format = PlatFormat(code);
        // Rebuilding the word from its fields must give the same word, which shows that no bits
        // lie outside those fields.
        EXPECT_EQ(tlx::DataFormat::build(format.getSurfaceFormat(), format.getTextureChannelType(),
                                         format.getChannel(0), format.getChannel(1), format.getChannel(2),
                                         format.getChannel(3))
                      .m_asInt,
                  format.m_asInt);
    }
    EXPECT_STREQ(DxPixelFormatName(0), "kPixelNone");
    EXPECT_STREQ(DxPixelFormatName(22), "kPixelR10G10B10A2");
    EXPECT_STREQ(DxPixelFormatName(39), "kPixelR16A16f");
    // 40 is the first code past the table. It must give a fixed name and a zero word rather than
    // read beyond the end.
    EXPECT_STREQ(DxPixelFormatName(40), "unknown");
    EXPECT_STREQ(DxPixelFormatName(255), "unknown");
    EXPECT_EQ(DxPixelDataFormat(40), 0u);
    // Code 1 reads back as 2, so the loop cannot tell its word from that of code 2; the exact word
    // is fixed here.
    EXPECT_EQ(DxPixelDataFormat(1), 0xF2E00Au);
    // Surface format 40 with float channels has no code.
    EXPECT_EQ(DxPixelFromDataFormat(0x3AC728), kPixelNone);
}

TEST(DxTexturePlatform, DescriptorsReadIntoDescriptions) {
    // One descriptor and one texture serve all three reads, so each read must overwrite what the
    // one before left.
    tlx::Texture descriptor;
    DxTexture texture{};

    // A side of 64 halves to 1 in 7 levels, so the last mip is 6. A cube reads as dimension 1,
    // like a 2D texture, and is told apart by its flag.
    ASSERT_EQ(descriptor.initAsCubemap(64, 64, 7, PlatFormat(kPixelDXT5), tlx::kTileModeThin_1dThin), 0);
    ASSERT_TRUE(PlatRead(descriptor, &texture));
    EXPECT_EQ(texture.dimension, 1);
    EXPECT_EQ(texture.flags, kDxTexCube);
    EXPECT_EQ(texture.format, kPixelDXT5);
    EXPECT_EQ(texture.mipCount, 7);
    EXPECT_EQ(texture.lastMip, 6);
    EXPECT_EQ(texture.linear, 0);
    EXPECT_EQ(texture.width, 64);

    tlx::TextureSpec spec;
    // Sets the defaults before single fields are changed. No tile mode is chosen below, and the
    // result is expected to read as linear.
    spec.init();
    spec.m_textureType = tlx::kTextureType1dArray;
    spec.m_width = 32;
    spec.m_numSlices = 5;
    spec.m_numMipLevels = 2;
    spec.m_format = PlatFormat(kPixelR16G16B16A16f);
    ASSERT_EQ(descriptor.init(&spec), 0);
    ASSERT_TRUE(PlatRead(descriptor, &texture));
    EXPECT_EQ(texture.dimension, 0);
    EXPECT_EQ(texture.arraySize, 5);
    EXPECT_EQ(texture.linear, 1);
    EXPECT_EQ(texture.format, kPixelR16G16B16A16f);

    // BGRA with sRGB channels reads as RGBA sRGB.
    ASSERT_EQ(descriptor.initAs3d(16, 8, 4, 3, PlatFormat(kPixelBGRA8Srgb), tlx::kTileModeThin_1dThin), 0);
    ASSERT_TRUE(PlatRead(descriptor, &texture));
    EXPECT_EQ(texture.dimension, 2);
    EXPECT_EQ(texture.depth, 4);
    EXPECT_EQ(texture.format, kPixelRGBA8Srgb);
    // The description gives back the descriptor's size.
    EXPECT_EQ(DxTexture::GetPlatformSizeAlign(&texture).first, descriptor.getSizeAlign().m_size);
}

TEST(DxTexturePlatform, TileModesAndSurfaceTypes) {
    DxTexture texture{};
    texture.dimension = 1;
    texture.format = kPixelRGBA8;
    texture.width = texture.height = 16;
    texture.mipCount = 1;
    texture.arraySize = 1;
    texture.linear = 1;
    // The linear flag alone switches the tile mode here, between 8 and 13.
    EXPECT_EQ(DxTexture::ComputeTileMode(&texture, 0), 8u);
    texture.linear = 0;
    EXPECT_EQ(DxTexture::ComputeTileMode(&texture, 0), 13u);
    EXPECT_EQ(DxTexture::SurfaceType(&texture), 7u);
    texture.flags = kDxTexCube | kDxTexUnorderedAccess;
    EXPECT_EQ(DxTexture::SurfaceType(&texture), 12u);
    // Surface type and texture type are separate numberings: the same cube gives 12 for one and 11
    // for the other.
    EXPECT_EQ(DxTexture::TextureType(&texture), 11u);
    texture.flags = 0;
    texture.dimension = 2;
    EXPECT_EQ(DxTexture::SurfaceType(&texture), 8u);
    texture.dimension = 5;
    // A dimension outside 0 to 2 falls back to surface type 0.
    EXPECT_EQ(DxTexture::SurfaceType(&texture), 0u);
}

TEST(DxTexturePlatform, TilingAndDetilingRoundTripEverySurface) {
    tlx::Texture cube;
    ASSERT_EQ(cube.initAsCubemap(16, 16, 5, PlatFormat(kPixelRGBA8), tlx::kTileModeThin_1dThin), 0);
    EXPECT_EQ(DxPlatformSliceCount(&cube), 1u); // six surfaces per mip all the same
    const uint32_t mips = 5;
    // Surfaces are indexed by mip + face * mips, so face 2, mip 3 is entry 13 of 30. Tile and
    // de-tile calls take their pointers in this order.
    std::vector<std::vector<uint8_t>> linear(mips * 6);
    std::vector<const void*> pointers(mips * 6);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t mip = 0; mip < mips; ++mip) {
            uint64_t offset = 0;
            uint64_t size = 0;
            ASSERT_EQ(kdx::GpuAddress::computeTextureSurfaceOffsetAndSize(&offset, &size, &cube, mip, face), 0);
            EXPECT_EQ(DxPlatformSurfaceOffset(&cube, mip, face), offset);
            std::vector<uint8_t>& surface = linear[mip + face * mips];
            surface.resize(size);
            // The first bytes, face * 31 + mip, run from 0 to 159 without a repeat over the 30
            // surfaces, so a surface written to the wrong place shows up.
            for (size_t i = 0; i < size; ++i) surface[i] = static_cast<uint8_t>(i * 7 + face * 31 + mip);
            // Stays valid because the outer vector has its full size from the start and each
            // surface is resized just once.
            pointers[mip + face * mips] = surface.data();
        }
    std::vector<uint8_t> tiled(cube.getSizeAlign().m_size, 0xEE);
    // The range 0 to -1 covers every mip; the comparison below would fail if any were left out.
    DxTileTexture(tiled.data(), pointers.data(), &cube, 0, -1);
    // De-tiling reads the platform copy's surfaces back.
    std::vector<const void*> tiledSurfaces(mips * 6);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t mip = 0; mip < mips; ++mip)
            tiledSurfaces[mip + face * mips] = tiled.data() + DxPlatformSurfaceOffset(&cube, mip, face);
    std::vector<uint8_t> back(tiled.size(), 0);
    // Linear surfaces are written at the same offsets the tiled ones had, so one offset function
    // serves both sides.
    DxDetileTexture(back.data(), tiledSurfaces.data(), &cube, 0, -1);
    for (uint32_t face = 0; face < 6; ++face)
        for (uint32_t mip = 0; mip < mips; ++mip) {
            const std::vector<uint8_t>& surface = linear[mip + face * mips];
            EXPECT_EQ(std::memcmp(back.data() + DxPlatformSurfaceOffset(&cube, mip, face), surface.data(),
                                  surface.size()),
                      0)
                << "face " << face << " mip " << mip;
        }

    // A mip range touches only its own surfaces.
    std::vector<uint8_t> partial(tiled.size(), 0);
    // Mips 2 and 3 only. The zero fill shows stray writes: mip 1 of face 0 would start with 1, and
    // byte 1 of mip 4 would be 11. Byte 1 of mip 2, face 5 is 164.
    DxTileTexture(partial.data(), pointers.data(), &cube, 2, 3);
    EXPECT_EQ(partial[DxPlatformSurfaceOffset(&cube, 1, 0)], 0);
    EXPECT_EQ(partial[DxPlatformSurfaceOffset(&cube, 2, 5) + 1], linear[2 + 5 * mips][1]);
    EXPECT_EQ(partial[DxPlatformSurfaceOffset(&cube, 4, 0) + 1], 0);
}

TEST(DxTexturePlatform, DescriptionsThatNoTextureCanHaveAreRefused) {
    struct Case {
        const char* what;
        uint32_t word; // register to change
        // The masked bits are cleared and value is put in their place, so value must stay inside
        // the mask.
        uint32_t mask;
        uint32_t value;
    };
    tlx::Texture good;
    ASSERT_EQ(good.initAs2d(64, 32, 7, PlatFormat(kPixelRGBA8), tlx::kTileModeThin_1dThin, tlx::kNumFragments1), 0);
    // The top four bits of word 3 hold the type and bits 4 to 7 the last mip. A last mip of 7
    // means 8 levels, one more than a 64-wide texture has.
    const Case cases[] = {
        {"type 0", 3, 0xF0000000u, 0u},
        {"multisampled type", 3, 0xF0000000u, 14u << 28},
        {"unknown surface format", 6, 0xFFu, 60u},
        {"BC6 with float channels", 6, 0xFFFu, 0x728u},
        {"mips beyond the size", 3, 0xF0u, 7u << 4},
        {"volume of 4096", 3, 0xF0000000u, 10u << 28},
        {"too many slices", 3, 0xF0000000u, 13u << 28},
    };
    for (const Case& entry : cases) {
        // Starts from the good descriptor each time, so that one case's change does not reach the
        // next.
        tlx::Texture bad = good;
        bad.m_regs[entry.word] = (bad.m_regs[entry.word] & ~entry.mask) | entry.value;
        // These two limits depend on type and size together, so a second register is set. The case
        // is found by its text, so renaming it means changing the text here as well.
        if (std::string(entry.what) == "volume of 4096") bad.m_regs[2] = 4095u | (31u << 14);
        if (std::string(entry.what) == "too many slices") bad.m_regs[5] = 4000u << 13;
        DxTexture texture{};
        // A value the reader must clear: a refused description leaves width 0 and no format, not
        // the old contents.
        texture.width = 99;
        EXPECT_FALSE(PlatRead(bad, &texture)) << entry.what;
        EXPECT_EQ(texture.width, 0) << entry.what;
        EXPECT_EQ(texture.format, kPixelNone) << entry.what;
    }
    DxTexture texture{};
    const std::vector<uint8_t> area = PlatArea(good);
    EXPECT_FALSE(DxTexture::InitFromPlatformTexture(&texture, area.data(), 47));
    EXPECT_FALSE(DxTexture::InitFromPlatformTexture(&texture, nullptr, 256));
    EXPECT_TRUE(DxTexture::InitFromPlatformTexture(&texture, area.data(), 48));
    // Largest size with one too many mips.
    tlx::Texture big = good;
    // Width and height are stored minus one, in fields from bit 0 and bit 14, so both are 16384
    // here. That side halves to 1 in 15 levels, and a last mip of 15 asks for 16.
    big.m_regs[2] = 16383u | (16383u << 14);
    big.m_regs[3] = (big.m_regs[3] & ~0xF0u) | (15u << 4);
    EXPECT_FALSE(PlatRead(big, &texture)); // 4 GiB at 16 bytes ... too large, and 16 mips > 15
}
