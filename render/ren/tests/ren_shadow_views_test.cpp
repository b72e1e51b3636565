// Cascade splits and the light basis, the straight-down light included.
#include "render/ren/ren_shadow_views.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(RenShadowViews, CascadeSplitsBlendLogAndLinearOrTakeTheViewsParameters) {
    const float one[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float view[4] = {10.0f, 20.0f, 30.0f, 40.0f};
    float s[4];
    // near 0.5, far 128, 4 cascades: lin + 0.9 (log - lin) by hand.
    renComputeCascadeSplits(s, 4, 128.0f, 0.5f, view, one);
    const float expected[4] = {
        32.375f + 0.9f * (0.5f * std::pow(256.0f, 0.25f) - 32.375f),
        64.25f + 0.9f * (0.5f * std::pow(256.0f, 0.5f) - 64.25f),
        96.125f + 0.9f * (0.5f * std::pow(256.0f, 0.75f) - 96.125f),
        128.0f,
    };
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(s[i], expected[i], 1e-3f) << i;
    EXPECT_LT(s[0], s[1]);

    // Six cascades count as four; two leave the last splits 0; quality scales each.
    const float quality[4] = {1.0f, 2.0f, 1.0f, 0.5f};
    renComputeCascadeSplits(s, 2, 32.0f, 0.5f, view, quality);
    EXPECT_NEAR(s[1], 2.0f * 32.0f, 1e-3f);
    EXPECT_EQ(s[2], 0.0f);
    EXPECT_EQ(s[3], 0.0f);
    float six[4];
    renComputeCascadeSplits(six, 6, 128.0f, 0.5f, view, one);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(six[i], expected[i], 1e-3f);

    // 31.9 is below the automatic minimum: the view's parameters.
    renComputeCascadeSplits(s, 4, 31.9f, 0.5f, view, quality);
    EXPECT_EQ(s[0], 10.0f);
    EXPECT_EQ(s[1], 40.0f);
    EXPECT_EQ(s[3], 20.0f);
}

TEST(RenShadowViews, LightBasisOrthonormalForEveryDirection) {
    const float origin[3] = {1.0f, 2.0f, 3.0f};
    const float directions[][3] = {
        {0.0f, 1.0f, 0.0f},      // travelling straight down
        {0.0f, -1.0f, 0.0f},     // straight up
        {0.0f, 0.995f, 0.0998f}, // nearly down
        {0.3f, 0.5f, -0.8f},     {0.0f, 0.0f, 1.0f},
    };
    for (const auto& d : directions) {
        float b[16];
        renBuildLightBasis(b, d, origin);
        for (int r = 0; r < 3; ++r) {
            for (int c = 0; c < 3; ++c) {
                ASSERT_TRUE(std::isfinite(b[r * 4 + c]));
                float dot = 0.0f;
                for (int k = 0; k < 3; ++k) dot += b[r * 4 + k] * b[c * 4 + k];
                EXPECT_NEAR(dot, r == c ? 1.0f : 0.0f, 1e-5f) << d[0] << "," << d[1] << "," << d[2];
            }
        }
        float l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(b[8 + k], d[k] / l, 1e-5f);
        EXPECT_EQ(b[12], 1.0f);
        EXPECT_EQ(b[15], 1.0f);
    }
}

} // namespace
