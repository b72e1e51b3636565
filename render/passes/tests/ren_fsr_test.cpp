// The upscale's constants for a few sizes, worked out by hand from the standard's definitions.
#include "render/passes/ren_fsr.h"

#include <gtest/gtest.h>

#include <bit>

namespace {

// The constants are stored as the bit patterns of floats in uint32_t words, so they are
// reinterpreted here; a numeric conversion would give huge integers instead.
float F(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

TEST(RenFsr, EdgeAdaptiveUpscaleConstants) {
    struct Case {
        float vw, vh, iw, ih, ow, oh;
    };
    const Case cases[] = {
        {1280, 720, 1280, 720, 1920, 1080}, // quality: 2/3
        {960, 540, 1024, 576, 1920, 1080},  // a viewport inside a larger texture
        {1920, 1080, 1920, 1080, 1920, 1080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ow / c.vw);
        uint32_t con[16];
        FsrEasuCon(con, c.vw, c.vh, c.iw, c.ih, c.ow, c.oh);
        EXPECT_FLOAT_EQ(F(con[0]), c.vw / c.ow);
        EXPECT_FLOAT_EQ(F(con[1]), c.vh / c.oh);
        // Maps the centre of output pixel 0 into the input and steps back half a texel; with equal
        // sizes it is 0.
        EXPECT_FLOAT_EQ(F(con[2]), 0.5f * c.vw / c.ow - 0.5f);
        EXPECT_FLOAT_EQ(F(con[3]), 0.5f * c.vh / c.oh - 0.5f);
        // Offsets in x, y pairs, in texels. They are divided by the whole texture's size, not the
        // viewport's: the second case expects 1/1024 in con[4], not 1/960.
        const float expectedTexels[10] = {1, 1, 1, -1, -1, 2, 1, 2, 0, 4};
        for (int i = 0; i < 10; ++i) {
            const float size = i % 2 == 0 ? c.iw : c.ih;
            EXPECT_FLOAT_EQ(F(con[4 + i]), expectedTexels[i] / size) << i;
        }
        EXPECT_EQ(con[14], 0u);
        EXPECT_EQ(con[15], 0u);
    }
    uint32_t con[16];
    FsrEasuCon(con, 1280, 720, 1280, 720, 1920, 1080);
    EXPECT_FLOAT_EQ(F(con[2]), -1.0f / 6.0f);
}

TEST(RenFsr, SharpeningConstantAsFloatAndPackedHalves) {
    uint32_t con[4];
    FsrRcasCon(con, 0.4f);
    EXPECT_FLOAT_EQ(F(con[0]), 0.7578583f); // 2^-0.4
    // 0.75786 = 1.51572 x 2^-1: exponent 14, mantissa round(0.51572 x 1024) = 528.
    EXPECT_EQ(con[1], 0x3A103A10u);
    EXPECT_EQ(con[2], 0u);
    // The sharpness counts halvings, so 0 gives 2^0 = 1, which is 0x3C00 as a half.
    FsrRcasCon(con, 0.0f);
    EXPECT_EQ(F(con[0]), 1.0f);
    EXPECT_EQ(con[1], 0x3C003C00u);
    FsrRcasCon(con, 2.0f);
    // 2^-2 has the biased half exponent 13 and no mantissa: 13 x 1024 = 0x3400, repeated in both
    // halves.
    EXPECT_EQ(con[1], 0x34003400u); // 0.25
}

} // namespace
