#include "render/passes/programs/ren_cpu_programs.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Directional records as the light list packs them: direction (the light's z axis; it shines
// along -z) at 0-2, colour at 4-6.
void Light(float* r, float dx, float dy, float dz, float red, float green, float blue) {
    for (int i = 0; i < 12; ++i) r[i] = 0.0f;
    r[0] = dx, r[1] = dy, r[2] = dz;
    r[4] = red, r[5] = green, r[6] = blue;
}

TEST(RenCpuPrograms, DeferredLightingSumsTheDirectionalLightsFacingTheSurface) {
    float lights[3][12];
    Light(lights[0], 0.0f, 1.0f, 0.0f, 1.0f, 0.5f, 0.25f); // straight down onto an up-facing normal
    Light(lights[1], 0.0f, -1.0f, 0.0f, 9.0f, 9.0f, 9.0f); // from below: N.L < 0, adds nothing
    Light(lights[2], 0.6f, 0.8f, 0.0f, 2.0f, 2.0f, 2.0f);  // slanted: N.L = 0.8
    const float up[3] = {0.0f, 1.0f, 0.0f};
    const float albedo[3] = {0.5f, 1.0f, 0.0f};
    struct Case {
        int count;
        float expected[3];
    };
    const Case cases[] = {
        {0, {0.0f, 0.0f, 0.0f}},               // no lights: black, whatever the albedo
        {1, {0.5f, 0.5f, 0.0f}},               // albedo x colour x 1
        {2, {0.5f, 0.5f, 0.0f}},               // the back-facing light is clamped to 0
        {3, {0.5f * 2.6f, 0.5f + 1.6f, 0.0f}}, // + 0.8 x 2 per channel
    };
    for (const Case& c : cases) {
        float out[3] = {-1.0f, -1.0f, -1.0f};
        renDeferredLightPixel(albedo, up, &lights[0][0], c.count, out);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(out[k], c.expected[k], 1e-5f) << c.count << " lights, channel " << k;
    }
    // A light carrying a NaN colour must not poison the pixel.
    Light(lights[0], 0.0f, 1.0f, 0.0f, kNaN, kInf, 1.0f);
    float out[3];
    renDeferredLightPixel(albedo, up, &lights[0][0], 1, out);
    EXPECT_EQ(out[0], 0.0f);
    EXPECT_EQ(out[1], 0.0f);
    EXPECT_EQ(out[2], 0.0f);
}

TEST(RenCpuPrograms, FacetNormalsFaceTheEyeFromTheirScreenDerivatives) {
    struct Case {
        float dx[3], dy[3], expected[3];
    };
    // Screen x right, y down; the camera looks along +z with y up, so in the right-handed world
    // screen x runs along -x (and, seen from above with +z up the screen, along -x too).
    const Case cases[] = {
        {{-1, 0, 0}, {0, -1, 0}, {0, 0, -1}},        // a wall facing the camera
        {{-0.01f, 0, 0}, {0, 0, -0.02f}, {0, 1, 0}}, // the floor seen from above, any scale
        {{-1, 0, 0}, {0, -1, -1}, {0, 0.7071068f, -0.7071068f}},
        {{1, 0, 0}, {2, 0, 0}, {0, 0, 0}}, // degenerate: no normal
        {{kNaN, 0, 0}, {0, -1, 0}, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        float n[3] = {9.0f, 9.0f, 9.0f};
        renFacetNormal(c.dx, c.dy, n);
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(n[k], c.expected[k], 1e-6f) << &c - cases << " axis " << k;
    }
}

TEST(RenCpuPrograms, ToneCurveByMode) {
    struct Case {
        float value, mode, expected;
    };
    const Case cases[] = {
        {0.25f, 0.0f, 0.25f}, {4.0f, 0.0f, 1.0f}, {-1.0f, 0.0f, 0.0f}, {kNaN, 0.0f, 0.0f},
        {kInf, 0.0f, 0.0f},   {1.0f, 1.0f, 0.5f}, {3.0f, 2.0f, 0.75f}, {-2.0f, 1.0f, 0.0f},
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(renPostToneCurve(c.value, c.mode), c.expected) << c.value << " in mode " << c.mode;
}

TEST(RenCpuPrograms, TemporalResolveHoldsTheHistoryToTheNeighbourhood) {
    struct Case {
        float current, history, lo, hi, feedback, expected;
    };
    const Case cases[] = {
        {0.5f, 0.7f, 0.4f, 0.8f, 0.5f, 0.6f},  // history inside the box: halfway
        {0.5f, 1.0f, 0.4f, 0.6f, 0.5f, 0.55f}, // a ghost brighter than the box is held to 0.6
        {0.5f, 0.0f, 0.4f, 0.6f, 0.5f, 0.45f}, // and a darker one to 0.4
        {0.5f, 0.9f, 0.4f, 0.8f, 0.0f, 0.5f},  // no feedback: the current frame
        {0.5f, 0.9f, 0.4f, 0.8f, 1.0f, 0.5f},  // feedback 1 would never let the frame in
        {0.5f, 0.9f, 0.4f, 0.8f, kNaN, 0.5f},  // nor does a NaN feedback
        {0.5f, kNaN, 0.4f, 0.8f, 0.5f, 0.5f},  // a NaN history (first frame's target) is ignored
    };
    for (const Case& c : cases)
        EXPECT_FLOAT_EQ(renTemporalResolve(c.current, c.history, c.lo, c.hi, c.feedback), c.expected)
            << c.current << " " << c.history << " [" << c.lo << ", " << c.hi << "] " << c.feedback;
}

} // namespace

namespace {

TEST(RenCpuPrograms, VignetteWeightGrowsFromTheCentreToTheCorners) {
    EXPECT_FLOAT_EQ(renVignetteWeight(0.5f, 0.5f, 0.1f, 16.0f), 0.0f);
    EXPECT_FLOAT_EQ(renVignetteWeight(0.0f, 0.0f, 0.1f, 16.0f), 1.0f);
    EXPECT_FLOAT_EQ(renVignetteWeight(1.0f, 1.0f, 0.1f, 16.0f), 1.0f);
    EXPECT_NEAR(renVignetteWeight(1.0f, 0.5f, 0.1f, 16.0f), std::pow(std::sqrt(0.5f), 1.6f), 1e-6f);
    EXPECT_FLOAT_EQ(renVignetteWeight(0.0f, 0.0f, 0.0f, 16.0f), 0.0f) << "no exponent: no vignette";
    EXPECT_FLOAT_EQ(renVignetteWeight(0.0f, 0.0f, kNaN, 16.0f), 0.0f);
}

} // namespace
