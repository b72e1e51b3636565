#include "anim/runtime/constraints.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Transforms through base 1 (slot k at 64 k), floats and accumulators through base 2.
struct Rig {
    alignas(16) float transforms[4][16] = {};
    alignas(16) float floats[16] = {};
    uint8_t* bases[4] = {nullptr, reinterpret_cast<uint8_t*>(transforms), reinterpret_cast<uint8_t*>(floats),
                         nullptr};
    void Place(int slot, float x, float y, float z, std::array<float, 3> scale = {1, 1, 1}) {
        const float t[16] = {1, 0, 0, x, 0, 1, 0, y, 0, 0, 1, z, scale[0], scale[1], scale[2], 1};
        std::memcpy(transforms[slot], t, sizeof(t));
    }
};
constexpr uint16_t Transform(int slot, bool first = false) {
    return static_cast<uint16_t>(64 * slot | 1 | (first ? 8 : 0));
}
constexpr uint16_t Float(int index) {
    return static_cast<uint16_t>(4 * index | 2);
}

// Weights 1 and 3 at 4 and 8 along x: 7, then offset, then into a parent moved by 1 and scaled
// by 2 in x, offset again.
TEST(Constraints, PointWeightsAndParentSpace) {
    for (bool zeroWeights : {false, true}) {
        Rig r;
        r.Place(1, 4, 0, 0);
        r.Place(2, 8, 0, 0);
        r.Place(3, 1, 0, 0, {2, 1, 1});
        r.floats[0] = zeroWeights ? 0 : 1;
        r.floats[1] = zeroWeights ? 0 : 3;
        r.floats[3] = 1; // o.y
        r.floats[4] = 5; // o2.z
        std::vector<uint8_t> block(80, 0);
        const uint16_t pairs[8] = {Transform(1, true), Float(12), Transform(2), Float(12), 0, 0, 0, 0};
        const uint16_t weights[8] = {Float(0), Float(1)};
        const uint32_t header[4] = {1, 24, 1, 0};
        const uint16_t averaged[4] = {Float(12), Float(2), Float(3), Float(2)};
        const uint16_t parents[5] = {Transform(3), Float(12), Float(2), Float(2), Float(4)};
        std::memcpy(&block[0], pairs, 16);
        std::memcpy(&block[16], weights, 16);
        std::memcpy(&block[32], header, 16);
        std::memcpy(&block[48], averaged, 8);
        std::memcpy(&block[56], parents, 10);
        CorvelAnim_ConstraintPoint(4, r.bases, block.data());
        const float* acc = &r.floats[12];
        if (zeroWeights) {
            // Nothing to divide by: the position stays, taken into the parent's space as it is.
            for (int c = 0; c < 4; ++c) EXPECT_FALSE(std::isnan(acc[c]));
            EXPECT_FLOAT_EQ(acc[0], -0.5f);
            continue;
        }
        EXPECT_FLOAT_EQ(acc[0], 3.0f); // (7 − 1) / 2
        EXPECT_FLOAT_EQ(acc[1], 1.0f);
        EXPECT_FLOAT_EQ(acc[2], 5.0f);
        EXPECT_EQ(acc[3], 1.0f);
    }
}

// A point (1, 0, 0) in a target turned 90° about z, scaled (2, 1, 1), at (1, 1, 1) lies at
// (1, 3, 1); one target of weight 0.5 averages to it.
TEST(Constraints, ParentPositionOfAnOffsetPoint) {
    Rig r;
    const float t[16] = {0, -1, 0, 1, 1, 0, 0, 1, 0, 0, 1, 1, 2, 1, 1, 1};
    std::memcpy(r.transforms[1], t, sizeof(t));
    r.Place(2, 0, 0, 0);
    r.floats[0] = 1;
    r.floats[1] = 0.5f;
    std::vector<uint8_t> block(96, 0);
    const uint16_t pairs[8] = {Transform(1, true), Float(12)};
    const uint16_t records[16] = {Float(0), Float(2), Float(2), Float(1)};
    const uint32_t header[4] = {1, 20, 1, 0};
    const uint16_t averaged[2] = {Float(12)};
    const uint16_t parents[2] = {Transform(2), Float(12)};
    std::memcpy(&block[0], pairs, 16);
    std::memcpy(&block[16], records, 32);
    std::memcpy(&block[48], header, 16);
    std::memcpy(&block[64], averaged, 4);
    std::memcpy(&block[68], parents, 4);
    CorvelAnim_ConstraintParentPos(4, r.bases, block.data());
    const float expected[4] = {1, 3, 1, 1};
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(r.floats[12 + c], expected[c], 1e-6) << c;
}

} // namespace
