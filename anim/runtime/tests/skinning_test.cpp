#include "anim/runtime/skinning.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// A joint turned 90° about z, scale (2, 1, 1), at (1, 2, 3): the x axis (scaled by 2) maps to
// (0, 2, 0), y to (-1, 0, 0).
constexpr float kTransform[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 2, 1, 1, 1};
// An inverse bind moving by (-1, 0, 0) and a root moving by (0, 0, 10).
constexpr float kBind[12] = {1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0};
constexpr float kRoot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10};

// p · M for a row-vector Mat44.
void Apply(const float* m, const float p[3], float out[3]) {
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

TEST(Skinning, OutputsAreTheTransposedFullTransform) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(kTransform);
    const uint8_t* bind = reinterpret_cast<const uint8_t*>(kBind);
    float world[16], skin[16], prepared[16], compact[12];
    CorvelAnim_Finalize4x4(1, t, nullptr, nullptr, reinterpret_cast<uint8_t*>(world));
    const float expected[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(world[k], expected[k]) << k;
    // Skinning: the bind first, then the joint, then the root.
    CorvelAnim_Finalize4x4(1, t, kRoot, bind, reinterpret_cast<uint8_t*>(skin));
    CorvelAnim_FinalizeForSkinning3x4(1, t, kRoot, bind, reinterpret_cast<uint8_t*>(compact));
    CorvelAnim_PrepareForSkinning4x4(1, reinterpret_cast<const uint8_t*>(world), bind,
                                     reinterpret_cast<uint8_t*>(prepared));
    const float p[3] = {2, 0, 0};
    float s[3], q[3];
    Apply(skin, p, s);
    Apply(prepared, p, q);
    // (2, 0, 0) - (1, 0, 0) = (1, 0, 0) → (0, 2, 0) + (1, 2, 3) → root (1, 4, 13); without the root (1, 4,
    // 3).
    const float viaSkin[3] = {1, 4, 13}, viaPrepared[3] = {1, 4, 3};
    for (int c = 0; c < 3; ++c) {
        EXPECT_FLOAT_EQ(s[c], viaSkin[c]);
        EXPECT_FLOAT_EQ(q[c], viaPrepared[c]);
        EXPECT_FLOAT_EQ(compact[4 * c] * p[0] + compact[4 * c + 3], viaSkin[c]); // rows [B | u] applied to p
    }
    for (const float* m : {world, skin, prepared}) {
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[7], 0.0f);
        EXPECT_EQ(m[11], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
}

} // namespace
