/*
 * Checks the skinning kernels in two ways: one joint worked out by hand, and a batch of generated
 * values compared bit by bit with a scalar reference. Inputs are rows [B | u], with a joint's
 * scale in a fourth row. The 4x4 outputs are the transpose, for row vectors, while the 3x4 output
 * keeps the rows. In both tests the product is root · joint · bind, and a null root or bind drops
 * that factor.
 */
#include "anim/runtime/skinning.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A joint turned 90° about z, scale (2, 1, 1), at (1, 2, 3): the x axis (scaled by 2) maps to
// (0, 2, 0), y to (-1, 0, 0).
constexpr float kTransform[16] = {0, -1, 0, 1, 1, 0, 0, 2, 0, 0, 1, 3, 2, 1, 1, 1};
// An inverse bind moving by (-1, 0, 0) and a root moving by (0, 0, 10).
constexpr float kBind[12] = {1, 0, 0, -1, 0, 1, 0, 0, 0, 0, 1, 0};
constexpr float kRoot[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 10};

// p · M for a row-vector Mat44.
void Apply(const float* m, const float p[3], float out[3]) {
    // The point's w counts as 1, so the translation in m[12] to m[14] is added whole.
    for (int c = 0; c < 3; ++c) out[c] = p[0] * m[c] + p[1] * m[4 + c] + p[2] * m[8 + c] + m[12 + c];
}

TEST(Skinning, OutputsAreTheTransposedFullTransform) {
    const uint8_t* t = reinterpret_cast<const uint8_t*>(kTransform);
    const uint8_t* bind = reinterpret_cast<const uint8_t*>(kBind);
    float world[16], skin[16], prepared[16], compact[12];
    CorvelAnim_Finalize4x4(1, t, nullptr, nullptr, reinterpret_cast<uint8_t*>(world));
    // Each row is a column of the transform times its scale: column x (0, 1, 0) times 2 gives (0,
    // 2, 0), and the translation column (1, 2, 3) becomes the last row.
    const float expected[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(world[k], expected[k]) << k;
    // Skinning: the bind first, then the joint, then the root.
    CorvelAnim_Finalize4x4(1, t, kRoot, bind, reinterpret_cast<uint8_t*>(skin));
    CorvelAnim_FinalizeForSkinning3x4(1, t, kRoot, bind, reinterpret_cast<uint8_t*>(compact));
    // Takes the finished world matrix as input, so it must follow the first call; that matrix was
    // built without a root, hence z = 3 below and not 13.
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
        // Only x of p is nonzero, so columns 1 and 2 drop out. For c = 1: 2 · 2 + 0 = 4.
        EXPECT_FLOAT_EQ(compact[4 * c] * p[0] + compact[4 * c + 3], viaSkin[c]); // rows [B | u] applied to p
    }
    for (const float* m : {world, skin, prepared}) {
        EXPECT_EQ(m[3], 0.0f);
        EXPECT_EQ(m[7], 0.0f);
        EXPECT_EQ(m[11], 0.0f);
        EXPECT_EQ(m[15], 1.0f);
    }
}

// c = a · b of rows [B | u], element by element in the kernels' order.
void Mul34Reference(const float* a, const float* b, float* c) {
    for (int i = 0; i < 3; ++i) {
        for (int k = 0; k < 4; ++k) {
            // The zero is still added for the first three columns, since -0 + 0 gives +0 and
            // leaving it out could change the sign bit. The bracketing in the sum matters too, as
            // it fixes the rounding.
            const float tail = k == 3 ? a[4 * i + 3] : 0.0f;
            c[4 * i + k] = (a[4 * i] * b[k] + a[4 * i + 1] * b[4 + k]) + (a[4 * i + 2] * b[8 + k] + tail);
        }
    }
}

// Every form, with and without root and inverse binds, gives the bits of the element-by-element
// products over values with signed zeros, subnormals, infinities (zero times infinity too) and
// wide exponents.
TEST(Skinning, FormsMatchTheElementwiseProductsBitForBit) {
    // Not a multiple of two or four, so batches of those sizes leave a remainder.
    constexpr uint32_t kJoints = 7;
    const float specials[] = {0.0f,      -0.0f, 1e-40f,    -3e-39f, INFINITY,
                              -INFINITY, 1e30f, -2.5e-20f, 1.0f,    -1.0f};
    float transforms[kJoints][16], binds[kJoints][12], root[12];
    uint32_t x = 12345;
    const auto value = [&] {
        // Unsigned wraparound and the fixed seed give the same values on each run. Ordinary draws
        // are multiples of 1/256 from 0 to 7.8125; negative inputs come from the specials.
        x = x * 1103515245u + 12345u;
        return (x >> 16) % 4 == 0 ? specials[(x >> 8) % 10] : float(int32_t(x >> 8) % 2001) / 256.0f;
    };
    for (auto& t : transforms)
        for (float& v : t) v = value();
    for (auto& b : binds)
        for (float& v : b) v = value();
    for (float& v : root) v = value();
    // Compares bit patterns because float equality treats -0 and +0 as equal and a NaN, such as
    // zero times infinity gives, as unequal to itself.
    const auto bits = [](const float* v, size_t n) {
        return std::vector<uint32_t>(reinterpret_cast<const uint32_t*>(v),
                                     reinterpret_cast<const uint32_t*>(v) + n);
    };
    for (const bool withRoot : {false, true}) {
        for (const bool withBinds : {false, true}) {
            float full[kJoints][16], compact[kJoints][12];
            const uint8_t* t = reinterpret_cast<const uint8_t*>(transforms);
            const uint8_t* b = withBinds ? reinterpret_cast<const uint8_t*>(binds) : nullptr;
            CorvelAnim_Finalize4x4(kJoints, t, withRoot ? root : nullptr, b,
                                   reinterpret_cast<uint8_t*>(full));
            CorvelAnim_FinalizeForSkinning3x4(kJoints, t, withRoot ? root : nullptr, b,
                                              reinterpret_cast<uint8_t*>(compact));
            for (uint32_t k = 0; k < kJoints; ++k) {
                const float* tk = transforms[k];
                float scaled[12], rooted[12], p[12], m[16];
                for (int i = 0; i < 3; ++i)
                    for (int c = 0; c < 4; ++c)
                        scaled[4 * i + c] = tk[4 * i + c] * (c < 3 ? tk[12 + c] : 1.0f);
                // A missing factor is skipped, not replaced by an identity, which would turn
                // infinities into NaN through zero times infinity.
                if (withRoot) {
                    Mul34Reference(root, scaled, rooted);
                } else {
                    std::memcpy(rooted, scaled, sizeof(rooted));
                }
                if (withBinds) {
                    // The root goes in before the bind; the other grouping could round
                    // differently.
                    Mul34Reference(rooted, binds[k], p);
                } else {
                    std::memcpy(p, rooted, sizeof(p));
                }
                for (int c = 0; c < 4; ++c) {
                    for (int i = 0; i < 3; ++i) m[4 * c + i] = p[4 * i + c];
                    m[4 * c + 3] = c == 3 ? 1.0f : 0.0f;
                }
                EXPECT_EQ(bits(full[k], 16), bits(m, 16)) << withRoot << withBinds << " joint " << k;
                EXPECT_EQ(bits(compact[k], 12), bits(p, 12)) << withRoot << withBinds << " joint " << k;
            }
        }
    }
}

} // namespace
