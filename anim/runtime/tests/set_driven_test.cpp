#include "anim/runtime/set_driven.h"

#include "anim/runtime/decompress.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace CorvelAnim;

// One Euler item over a buffer of floats (base 0): rotation at byte 0, angles at 16, 20, 24;
// constants P and Q after the four item slots.
struct EulerFixture {
    alignas(16) float buffer[8] = {};
    alignas(16) uint8_t items[16 * 4 + 32] = {};
    uint8_t* bases[4] = {reinterpret_cast<uint8_t*>(buffer), nullptr, nullptr, nullptr};
    EulerFixture(uint16_t order, const float p[4], const float q[4], uint16_t yLocation = 20) {
        const uint16_t words[8] = {order, 0, 0, 16, 0, 16, yLocation, 24};
        std::memcpy(items, words, sizeof(words));
        std::memcpy(items + 64, p, 16);
        std::memcpy(items + 80, q, 16);
    }
    float Angle(int c) const { return buffer[4 + c]; }
};

double Dot(const float* a, const float* b) {
    return double(a[0]) * b[0] + double(a[1]) * b[1] + double(a[2]) * b[2] + double(a[3]) * b[3];
}

// Driven then drivers then driven again restores the rotation (up to sign) in every order, with
// and without constant rotations around it, in the gimbal too.
TEST(SetDriven, EulerRoundTrips) {
    const float identity[4] = {0, 0, 0, 1};
    const float p[4] = {0.1f, 0.2f, -0.3f, 0.9273618f}, q[4] = {-0.5f, 0.5f, 0.5f, 0.5f};
    const float cases[][3] = {{10, 20, 30}, {-170, 45, 100}, {33, -89, -7},
                              {0, 90, 0},   {25, 90, 40},    {25, -90, 40}};
    for (uint16_t order = 0; order < 6; ++order) {
        for (bool constants : {false, true}) {
            for (const auto& angles : cases) {
                EulerFixture f(order, constants ? p : identity, constants ? q : identity);
                // The middle factor's axis carries the ±90° of the gimbal cases.
                static constexpr int kMiddle[6] = {0, 1, 0, 2, 1, 2};
                float in[3] = {angles[0], angles[2], angles[1]};
                in[kMiddle[order]] = angles[1];
                in[(kMiddle[order] + 1) % 3] = angles[0];
                in[(kMiddle[order] + 2) % 3] = angles[2];
                std::memcpy(&f.buffer[4], in, 12);
                CorvelAnim_SdkDrivenRot(1, f.bases, f.items);
                float original[4];
                std::memcpy(original, f.buffer, 16);
                CorvelAnim_SdkDriversRot(1, f.bases, f.items);
                for (int c = 0; c < 3; ++c) EXPECT_LE(std::fabs(f.Angle(c)), 180.0f);
                CorvelAnim_SdkDrivenRot(1, f.bases, f.items);
                EXPECT_NEAR(std::fabs(Dot(original, f.buffer)), 1.0, 2e-6)
                    << order << " " << constants << " " << angles[0] << " " << angles[1] << " " << angles[2];
            }
        }
    }
}

// Order 4 (z ⊗ y ⊗ x) at y = 90°: x, the rightmost factor, comes back 0; order 1 (x ⊗ y ⊗ z)
// gives (x + z, 90, 0). A y location of 0xFFFF is left alone.
TEST(SetDriven, GimbalAndAbsentAngles) {
    const float identity[4] = {0, 0, 0, 1};
    EulerFixture z(4, identity, identity);
    const float zyx[3] = {30, 90, 15};
    std::memcpy(&z.buffer[4], zyx, 12);
    CorvelAnim_SdkDrivenRot(1, z.bases, z.items);
    CorvelAnim_SdkDriversRot(1, z.bases, z.items);
    EXPECT_EQ(z.Angle(0), 0.0f);
    EXPECT_NEAR(z.Angle(1), 90.0f, 0.05f);

    EulerFixture x(1, identity, identity);
    const float xyz[3] = {20, 90, 35};
    std::memcpy(&x.buffer[4], xyz, 12);
    CorvelAnim_SdkDrivenRot(1, x.bases, x.items);
    CorvelAnim_SdkDriversRot(1, x.bases, x.items);
    EXPECT_NEAR(x.Angle(0), 55.0f, 0.05f);
    EXPECT_NEAR(x.Angle(1), 90.0f, 0.05f);
    EXPECT_EQ(x.Angle(2), 0.0f);

    EulerFixture absent(1, identity, identity, 0xFFFF);
    absent.buffer[5] = 77;
    const float rotation[4] = {0, 0, 0.258819f, 0.9659258f}; // 30° about z
    std::memcpy(absent.buffer, rotation, 16);
    CorvelAnim_SdkDriversRot(1, absent.bases, absent.items);
    EXPECT_EQ(absent.buffer[5], 77.0f);
    EXPECT_NEAR(absent.Angle(2), 30.0f, 1e-3);
}

// Four curves of two segments (knot at 1 between [0, 3]): below the range, on the knot, in each
// segment, above it; curves 2 and 3 add into one output.
TEST(SetDriven, CurvesClampSearchAndAdd) {
    constexpr uint32_t b = 2;
    struct Block {
        uint16_t locations[8];
        float mins[4], maxs[4], knots[4];
        float c[b][4], d[b][4], e[b][4], f[b][4];
    } block{};
    const float inputs[4] = {-5, 1, 2, 10};
    alignas(16) float buffer[8] = {inputs[0], inputs[1], inputs[2], inputs[3], 100, 200, 300, 0};
    for (uint16_t l = 0; l < 4; ++l) {
        block.locations[2 * l] = static_cast<uint16_t>(4 * l);
        block.locations[2 * l + 1] =
            static_cast<uint16_t>(16 + 4 * Min<uint16_t>(l, 2)); // curves 2, 3 → one output
        block.mins[l] = 0;
        block.maxs[l] = 3;
        block.knots[l] = 1;
        // Segment 0: y = x² + 1 (from 0); segment 1: y = 2x + 10 (from the knot).
        block.d[0][l] = 1;
        block.f[0][l] = 1;
        block.e[1][l] = 2;
        block.f[1][l] = 10;
    }
    uint8_t* bases[4] = {reinterpret_cast<uint8_t*>(buffer), nullptr, nullptr, nullptr};
    CorvelAnim_SdkRunSegs(4, bases, reinterpret_cast<const uint8_t*>(&block), b);
    EXPECT_EQ(buffer[4], 100 + 1.0f);                // −5 clamps to 0: segment 0 at x = 0
    EXPECT_EQ(buffer[5], 200 + 2.0f);                // 1 is the knot: still segment 0, x = 1
    EXPECT_EQ(buffer[6], 300 + 12.0f + (10 + 4.0f)); // 2 → 2·1 + 10; 10 clamps to 3 → 2·2 + 10
}

// Two pieces over [0, 3]: y = x on [0, 1], then y = 1.5 + x² from the knot at 1 (a jump, so
// the knot's side shows). Outside the range each infinity mode on both sides.
TEST(SetDriven, SegmentCurvesWithInfinityModes) {
    SdkCurveSegment segs[2] = {};
    segs[0] = {0, 1, 0, 1, 1, 1, 0, 0, 1, 0, {}};
    segs[1] = {1, 3, 1.5f, 5.5f, 0, 4, 0, 1, 0, 1.5f, {}};
    const struct {
        int32_t mode;
        float u, expected;
    } cases[] = {
        {kInfinityConstant, 0.5f, 0.5f},     {kInfinityConstant, 1.0f, 1.0f},
        {kInfinityConstant, 2.0f, 2.5f},     {kInfinityConstant, -2.0f, 0.0f},
        {kInfinityConstant, 4.0f, 5.5f},     {kInfinityLinear, -2.0f, -2.0f},
        {kInfinityLinear, 4.0f, 9.5f},       {kInfinityCycle, -1.0f, 2.5f},
        {kInfinityCycle, 3.5f, 0.5f},        {kInfinityCycle, 7.0f, 1.0f},
        {kInfinityCycleOffset, 3.5f, 6.0f},  {kInfinityCycleOffset, -1.0f, -3.0f},
        {kInfinityCycleOffset, 6.5f, 11.5f}, {kInfinityOscillate, 3.5f, 3.75f},
        {kInfinityOscillate, 7.0f, 1.0f},    {kInfinityOscillate, -0.5f, 0.5f},
        {kInfinityOscillate, -3.5f, 3.75f},  {9, 4.0f, 5.5f},
    };
    for (const auto& c : cases) {
        EXPECT_FLOAT_EQ(CorvelAnim_SdkEvaluateCurve(segs, 2, c.mode, c.mode, c.u), c.expected)
            << c.mode << " at " << c.u;
    }
    EXPECT_EQ(CorvelAnim_SdkEvaluateCurve(segs, 0, 0, 0, 1.0f), 0.0f);
    // Through locations: the second curve's records follow the first's; outputs are written.
    const SdkCurve curves[2] = {{0, 8, 2, kInfinityLinear, kInfinityLinear}, {4, 12, 1, 0, 0}};
    alignas(16) float buffer[4] = {4.0f, 0.5f, 100, 100};
    uint8_t* bases[4] = {reinterpret_cast<uint8_t*>(buffer), nullptr, nullptr, nullptr};
    const SdkCurveSegment all[3] = {segs[0], segs[1], segs[1]};
    CorvelAnim_SdkEvaluateCurves(2, bases, curves, all);
    EXPECT_FLOAT_EQ(buffer[2], 9.5f);
    EXPECT_FLOAT_EQ(buffer[3], 1.5f); // below the lone segment's start: its start value
}

} // namespace
