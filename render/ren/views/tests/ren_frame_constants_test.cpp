// The main view's frame constants against hand-worked values.
#include "render/ren/views/ren_frame_constants.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <numeric>

namespace {

TEST(RenFrameConstants, CameraMotionDrivesTheTemporalValues) {
    // The values run in a straight line between rest and a movement of 0.0001, then stay put. Half
    // way gives feedback (0.021 + 0.07) / 2 = 0.0455, samples (64 + 128) / 2 = 96 and sharpening
    // (24576 + 6144) / 2 = 15360. Without the adaptive switch the feedback is 0.07 even at rest,
    // while the other two still follow the motion.
    struct Case {
        const char* name;
        float moved;
        bool adaptive;
        float feedback, samples, sharpening;
    };
    const Case cases[] = {
        {"unmoved", 0.0f, true, 0.021f, 64.0f, 24576.0f},
        {"unmoved, not adaptive", 0.0f, false, 0.07f, 64.0f, 24576.0f},
        {"moved 0.0001", 0.0001f, true, 0.07f, 128.0f, 6144.0f},
        {"moved far", 3.0f, true, 0.07f, 128.0f, 6144.0f},
        {"half way", 0.00005f, true, 0.0455f, 96.0f, 15360.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const float previous[3] = {0.0f, 0.0f, 0.0f};
        const float position[3] = {0.0f, c.moved, 0.0f};
        const renMotionValues v = renCameraMotionValues(renCameraMotion(position, previous), c.adaptive);
        EXPECT_NEAR(v.feedback, c.feedback, 1e-4f);
        EXPECT_NEAR(v.samples, c.samples, 0.01f);
        EXPECT_NEAR(v.sharpening, c.sharpening, 0.5f);
    }
}

TEST(RenFrameConstants, ThinLensLimitsAndBlur) {
    // A forced 90-degree lens: f = 12.7 mm; N 2, c 0.03 mm, frame height 24, 1080 lines.
    renLensInputs lens{0.3f, true, 1.0f, 2.0f, 2.0f, 0.03f, 24.0f, 1080.0f, true};
    // The forced lens ignores the 0.3 field of view. The hyperfocal distance is f² / (N c) + f =
    // 161.29 / 0.06 + 12.7 = 2700.867 mm, published in metres.
    renDepthOfField dof = renThinLens(lens);
    EXPECT_FLOAT_EQ(dof.focalLength, 12.7f);
    EXPECT_NEAR(dof.hyperfocal, 2.700867f, 1e-4f);
    // With focus s = 2000 mm and H the hyperfocal distance, the near limit is s (H - f) / (H + s -
    // 2f) = 1149.9 mm and the far limit s (H - f) / (H - s) = 7671 mm.
    EXPECT_NEAR(dof.nearLimit, 1.149903f, 1e-4f);
    EXPECT_NEAR(dof.farLimit, 7.670979f, 1e-3f);
    // The blur scale is f² / (N (s - f)) = 0.04058, times the pixel scale below, halved. That
    // pixel scale is 1080 / 24 / 25.4 = 1.771654.
    EXPECT_NEAR(dof.blurScale, 0.035947f, 1e-5f);
    EXPECT_NEAR(dof.pixelsPerMillimetre, 1.771654f, 1e-5f);

    // Here H - s is negative (2.70 - 5), so the far formula would give a distance behind the
    // camera; the fixed limit of 10000 replaces it.
    lens.focusMetres = 5.0f; // past the hyperfocal distance
    dof = renThinLens(lens);
    EXPECT_EQ(dof.farLimit, 10000.0f);
    lens.active = false;
    EXPECT_EQ(renThinLens(lens).blurScale, 0.0f);
    EXPECT_NEAR(renThinLens(lens).pixelsPerMillimetre, 1.771654f, 1e-5f) << "published either way";

    // The camera's own field of view: 12.7 / tan(fov / 2) x the sensor scale.
    lens = {2.0f * std::atan(0.5f), false, 2.0f, 2.8f, 10.0f, 0.03f, 24.0f, 1080.0f, true};
    // tan(fov / 2) is 0.5 and the sensor scale 2, so f = 12.7 / 0.5 x 2 = 50.8.
    EXPECT_NEAR(renThinLens(lens).focalLength, 50.8f, 1e-3f);
    // The f-number is a divisor in both the hyperfocal distance and the blur scale, so zero would
    // turn the results infinite or NaN and spread into the limits.
    lens.fNumber = 0.0f; // a lens record of zeros divides by nothing
    dof = renThinLens(lens);
    EXPECT_TRUE(std::isfinite(dof.nearLimit));
    EXPECT_TRUE(std::isfinite(dof.farLimit));
    EXPECT_TRUE(std::isfinite(dof.blurScale));
}

TEST(RenFrameConstants, ToneCurvePassesMidGreyAndItsMaximum) {
    struct Case {
        const char* name;
        float a, d;
        bool hdr;
        float brightness, contrast;
        float peak, maxInput;
    };
    // The HDR peak is (brightness / 100) ^ 1.9435 x 1000 + 40: brightness 100 gives 1040 and
    // brightness 50 about 300. Contrast 10 goes with a largest input of 4, contrast 0 with 1. The
    // SDR rows keep 300 and 16 whatever the curve's shape.
    const Case cases[] = {
        {"SDR", 1.2f, 0.97f, false, 0.0f, 0.0f, 300.0f, 16.0f},
        {"SDR steep", 1.6f, 0.9f, false, 0.0f, 0.0f, 300.0f, 16.0f},
        {"HDR", 1.2f, 0.97f, true, 100.0f, 10.0f, 1040.0f, 4.0f},
        {"HDR dim", 1.3f, 0.95f, true, 50.0f, 0.0f, std::pow(0.5f, 1.9435f) * 1000.0f + 40.0f, 1.0f + 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const renToneCurve curve = renBuildToneCurve(c.a, c.d, c.hdr, c.brightness, c.contrast);
        EXPECT_NEAR(curve.peakNits, c.peak, 1e-3f);
        EXPECT_FLOAT_EQ(curve.maxInput, c.maxInput);
        // Whatever the slope or peak, 0.18 must map to itself, so changing the settings does not
        // shift mid-grey.
        EXPECT_NEAR(renToneCurve_Apply(curve, 0.18f), 0.18f, 1e-5f);
        // The largest input lands on full output. The row whose largest input is 1 is left out of
        // this check.
        if (c.maxInput > 1.0f) EXPECT_NEAR(renToneCurve_Apply(curve, curve.maxInput), 1.0f, 1e-5f);
        EXPECT_LT(renToneCurve_Apply(curve, 0.1f), renToneCurve_Apply(curve, 0.5f)) << "rising";
    }
    EXPECT_EQ(renToneMode(3), 2);
    EXPECT_EQ(renToneMode(1), 1);
}

TEST(RenFrameConstants, WhiteBalanceIsTheIdentityOnlyNearDaylight) {
    // Compares all 16 elements with a small tolerance, so a matrix that is merely close to the
    // identity, as at 6400, still counts as different.
    auto isIdentity = [](const Mat44& m) {
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                if (std::fabs(Mat44_Get(m, r, c) - (r == c ? 1.0f : 0.0f)) > 1e-6f) return false;
        return true;
    };
    EXPECT_TRUE(isIdentity(renWhiteBalance(6450.0f)));
    EXPECT_TRUE(isIdentity(renWhiteBalance(6599.0f)));
    EXPECT_FALSE(isIdentity(renWhiteBalance(6000.0f)));
    EXPECT_FALSE(isIdentity(renWhiteBalance(6400.0f))) << "the window is open at both ends";
    const renExposureValues e = renExposure(1.5f);
    // The scale is a power of two of the exposure: 2 ^ 1.5 is about 2.83.
    EXPECT_FLOAT_EQ(e.scale, std::exp2(1.5f));
    EXPECT_FLOAT_EQ(e.low, -1.5f);
    EXPECT_FLOAT_EQ(e.high, 4.5f);
}

TEST(RenFrameConstants, GrainScaleSignsJitterAndIntensity) {
    renGrainInputs in{0.25f, 0, false, 1920.0f, 1080.0f, 512.0f, 50.0f, 0.5f, false, false, 0.0f};
    // Bit 0 of the counter makes the x scale positive and bit 1 the y scale. The jitter entry is
    // the counter divided by 4, modulo 16: 7 gives 1, 63 gives 15, and 67 gives 16, which wraps to
    // 0. The size is twice the picture over the 512 texture: 1920 / 512 x 2 = 7.5.
    const struct {
        uint32_t counter;
        float sx, sy;
        int jitter;
    } cases[] = {
        {0, -7.5f, -4.21875f, 0}, {1, 7.5f, -4.21875f, 0}, {2, -7.5f, 4.21875f, 0},
        {7, 7.5f, 4.21875f, 1},   {67, 7.5f, 4.21875f, 0}, {63, 7.5f, 4.21875f, 15},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.counter);
        in.frameCounter = c.counter;
        const renGrainValues g = renFilmGrain(in);
        // The first input times the pixel count: 0.25 x 1920 x 1080 = 518400.
        EXPECT_FLOAT_EQ(g.offset, 518400.0f);
        EXPECT_FLOAT_EQ(g.scaleX, c.sx);
        EXPECT_FLOAT_EQ(g.scaleY, c.sy);
        float jx = 0.0f, jy = 0.0f;
        renJitterPoint(static_cast<uint32_t>(c.jitter), &jx, &jy);
        EXPECT_EQ(g.jitterX, jx);
        EXPECT_EQ(g.jitterY, jy);
    }
    float jx = 0.0f, jy = 0.0f;
    renJitterPoint(1, &jx, &jy);
    EXPECT_EQ(jx, 0.0875f);
    EXPECT_EQ(jy, 0.5554f);
    // Counter 7 would pick entry 1, so getting entry 0 shows that the freeze overrides the
    // counter.
    in.frameCounter = 7;
    in.jitterFrozen = true;
    EXPECT_EQ(renFilmGrain(in).jitterX, 0.0530f) << "a frozen jitter stays on entry 0";

    // 50 x 0.01 x (10 x 0.5) = 2.5; photo mode leaves the option out.
    renGrainValues g = renFilmGrain(in);
    EXPECT_FLOAT_EQ(g.intensity[0], 2.5f * 4.1f);
    EXPECT_FLOAT_EQ(g.intensity[1], 2.5f * 18.0f);
    EXPECT_FLOAT_EQ(g.intensity[2], 2.5f * 24.2f);
    in.photoMode = true;
    // Only 50 x 0.01 = 0.5 is left once the factor of 5 is out.
    EXPECT_FLOAT_EQ(renFilmGrain(in).intensity[1], 0.5f * 18.0f);
    in.hdr = true;
    in.hdrOption = 1.15f;
    g = renFilmGrain(in);
    // With the HDR option at 1.15 the first channel is halved, while the third keeps its full 0.5
    // x 24.2.
    EXPECT_NEAR(g.intensity[0], 0.5f * 4.1f * 0.5f, 1e-5f);
    EXPECT_FLOAT_EQ(g.intensity[2], 0.5f * 24.2f);
}

TEST(RenFrameConstants, GaussianKernelsAndTheBloomBlock) {
    float w[25], k[25];
    // A radius of 12 gives 25 weights with the centre at index 12. The first array sums to 1; the
    // second is the same kernel times the scale of 2, and the call returns its last element.
    const float last = renGaussianKernel(w, k, 12, 3.0f, 2.0f);
    EXPECT_NEAR(std::accumulate(w, w + 25, 0.0f), 1.0f, 1e-6f);
    for (int i = 0; i < 12; ++i) {
        EXPECT_FLOAT_EQ(w[i], w[24 - i]);
        EXPECT_LT(w[i], w[i + 1]);
        EXPECT_FLOAT_EQ(k[i], 2.0f * w[i]);
    }
    // The width is the standard deviation: one step from the centre gives exp(-1 / (2 x 3²)) =
    // exp(-1 / 18). The ratio of neighbours does not depend on the normalisation.
    EXPECT_NEAR(w[13] / w[12], std::exp(-1.0f / 18.0f), 1e-6f);
    EXPECT_EQ(last, k[24]);
    // 1e-25 squared underflows to zero in a float, which would make the centre 0 / 0, so testing
    // the width against zero is not enough. A negative width also counts as none, although its
    // square would be usable.
    for (const float width : {0.0f, 1e-6f, 1e-25f, -2.0f}) {
        renGaussianKernel(w, k, 12, width, 1.0f); // no width: the centre alone, never NaN
        EXPECT_EQ(w[12], 1.0f) << width;
        EXPECT_EQ(w[0], 0.0f) << width;
        EXPECT_EQ(w[11], 0.0f) << width;
    }

    renBloomInputs in{{0.9f, 0.2f, 2.0f, 0.4f, 3.0f, 0.5f, 0.8f, 1.5f, 4.0f, 0.6f, 8.0f, 0.7f},
                      false,
                      1.0f / 60.0f,
                      1.0f,
                      1920.0f,
                      960.0f};
    renBloomBlock block;
    // Filled with junk first, so a field the update does not write cannot pass as zero, such as
    // tuning[0] or knee[2].
    std::memset(&block, 0x7F, sizeof block);
    renUpdateBloomConstants(&block, in);
    EXPECT_NEAR(block.frameFactor, 0.7f, 1e-5f);
    EXPECT_EQ(block.tuning[0], 0.0f);
    EXPECT_FLOAT_EQ(block.tuning[1], 100000.0f);
    EXPECT_FLOAT_EQ(block.exposureScale, 2.0f);
    EXPECT_FLOAT_EQ(block.threshold, 0.9f);
    EXPECT_FLOAT_EQ(block.gain, 0.8f);
    // 0.8 x 0.6, the gain times p[9].
    EXPECT_FLOAT_EQ(block.gainP10, 0.48f);
    // The knee follows the threshold t: 1 / (2 - t) and t / (2 - t), which for t = 0.9 gives 1 /
    // 1.1 and 0.9 / 1.1.
    EXPECT_FLOAT_EQ(block.knee[0], 1.0f / 1.1f);
    EXPECT_FLOAT_EQ(block.knee[1], 0.9f / 1.1f);
    EXPECT_FLOAT_EQ(block.knee[2], 0.0f);
    EXPECT_FLOAT_EQ(block.knee[3], 1.0f);
    // v = 2: the wide kernel's width is 2 x 8 x 0.5 and its scale 2 x 0.7 x 0.8.
    float expected[37], expectedScaled[37];
    renGaussianKernel(expected, expectedScaled, 18, 8.0f, 1.12f);
    // A radius of 18 gives 37 weights.
    for (int i = 0; i < 37; ++i) EXPECT_FLOAT_EQ(block.wideScaled[i], expectedScaled[i]) << i;

    in.hdr = true;
    renUpdateBloomConstants(&block, in);
    // HDR changes the threshold to 0.9 + 0.2 = 1.1 and the gain to 0.8 x 1.5 = 1.2. The knee has
    // to follow the new threshold: 1 / (2 - 1.1) = 1 / 0.9.
    EXPECT_FLOAT_EQ(block.threshold, 1.1f);
    EXPECT_FLOAT_EQ(block.gain, 1.2f);
    EXPECT_FLOAT_EQ(block.knee[0], 1.0f / 0.9f);
}

// Inputs for a view at rest: the previous camera equals the current one. Each call returns a fresh
// copy, so a case can change one value without touching the next case.
renStillInputs StillFrame() {
    renStillInputs in{};
    in.camera = Mat44_Identity();
    in.previousCamera = Mat44_Identity();
    in.projection = Mat44_Identity();
    in.projection.r[2] = Vec4_Set(0.0f, 0.0f, 1.0f, 1.0f); // perspective
    in.values.dofValues[0] = in.values.dofValues[1] = 0.03f;
    in.values.photoType[0] = -1.0f;
    in.values.exposure = 2.0f;
    in.values.exposureOffset = -1.0f;
    return in;
}

TEST(RenFrameConstants, AStillPictureNeedsFiveQuietCallsInARow) {
    renStillState state{};
    renStillInputs in = StillFrame();
    // Comparing with call >= 5 catches an answer that comes too early as well as one that comes
    // late or does not last.
    for (int call = 1; call <= 6; ++call) EXPECT_EQ(renIsViewStill(&state, in), call >= 5) << call;

    struct Change {
        const char* name;
        void (*apply)(renStillInputs&);
    };
    const Change changes[] = {
        {"camera moved", [](renStillInputs& s) { s.camera.r[3] = Vec4_Set(0.0f, 0.0f, 0.001f, 1.0f); }},
        {"field of view", [](renStillInputs& s) { s.projection.r[0] = Vec4_Set(1.5f, 0.0f, 0.0f, 0.0f); }},
        {"depth of field mode", [](renStillInputs& s) { s.values.dofMode = 1; }},
        {"vignette", [](renStillInputs& s) { s.values.vignette[0] = 1.0f; }},
        {"photo type", [](renStillInputs& s) { s.values.photoType[0] = 2.0f; }},
        {"exposure by 2 %", [](renStillInputs& s) { s.values.exposure *= 1.02f; }},
        {"visibility", [](renStillInputs& s) { s.values.visibility[2] = 1.0f; }},
        {"redraw request", [](renStillInputs& s) { s.redrawRequest = true; }},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.name);
        renStillInputs moved = StillFrame();
        change.apply(moved);
        // Each change starts from a cleared state, so the count cannot carry over from the case
        // before.
        state = {};
        for (int call = 0; call < 5; ++call) renIsViewStill(&state, in);
        ASSERT_TRUE(renIsViewStill(&state, in));
        EXPECT_FALSE(renIsViewStill(&state, moved)) << "a change starts the count again";
        // The changed value is remembered: four quiet calls are still too few.
        moved.redrawRequest = false;
        moved.previousCamera = moved.camera; // the next frame starts where this one ended
        for (int call = 1; call <= 5; ++call) EXPECT_EQ(renIsViewStill(&state, moved), call >= 5) << call;
    }

    // Exposure drift under 1 % of its value does not count.
    state = {};
    for (int call = 0; call < 5; ++call) renIsViewStill(&state, in);
    // 2.0 becomes 2.01, a drift of 0.01 where 1 % is 0.02. The 2 % change among the cases above
    // moves it by 0.04 and does count.
    in.values.exposure *= 1.005f;
    EXPECT_TRUE(renIsViewStill(&state, in));
}

TEST(RenFrameConstants, FogBlockFromTheFogValues) {
    renFogInputs in{};
    const float colour[3] = {0.5f, 1.0f, 2.0f};
    std::memcpy(in.colour, colour, sizeof colour);
    in.intensity = 2.0f;
    in.density = 0.2f;
    in.height = 10.0f;
    in.falloff = 0.1f;
    in.elevation = 90.0f;
    in.volumetricDistance = 62.0f;
    in.cameraPosition[1] = 30.0f;
    in.cameraForward[2] = 1.0f;
    in.nearPlane = 0.5f;
    in.farPlane = 1000.0f;
    const struct {
        float argument, blend, slice, published;
    } cases[] = {{-1.0f, 0.9f, 2.0f, 1.0f}, {31.0f, 0.1f, 1.0f, 0.15f}, {0.0f, 0.5f, 2.0f, 0.5f}};
    // The slice distance is the argument over 31 when positive, 31 / 31 = 1; at 0 or below the
    // volumetric distance takes its place, 62 / 31 = 2. The density grows as exp(5 x density) - 1,
    // so 0.2 gives exp(1) - 1.
    for (const auto& c : cases) {
        in.volumetricBlend = c.blend;
        const renFogConstants fog = renUpdateFogConstants(in, c.argument);
        EXPECT_FLOAT_EQ(fog.colour[2], 4.0f);
        const float density = (std::exp(1.0f) - 1.0f) * 0.006783655f;
        EXPECT_FLOAT_EQ(fog.density, density);
        // The camera stands 30 - 10 = 20 above the fog's height, and the attenuation falls off
        // over that distance.
        EXPECT_FLOAT_EQ(fog.heightAttenuation, std::exp(-20.0f * density));
        EXPECT_FLOAT_EQ(fog.falloff, (std::exp(0.9f) - 1.0f) * 0.00017806469f);
        // (far - near) / (far x near) = 999.5 / 500, and the second term is 1 / far.
        EXPECT_FLOAT_EQ(fog.linearise[0], 999.5f / 500.0f);
        EXPECT_FLOAT_EQ(fog.linearise[1], 0.001f);
        EXPECT_NEAR(fog.direction[1], 1.0f, 1e-6f) << "straight up";
        EXPECT_FLOAT_EQ(fog.sliceDistance, c.slice);
        EXPECT_FLOAT_EQ(fog.sliceInverse, 1.0f / c.slice);
        EXPECT_FLOAT_EQ(fog.volumetricBlend, c.published);
        // The origin lies 10 units behind the camera along its forward axis.
        EXPECT_FLOAT_EQ(fog.origin[2], -10.0f);
    }
    // The height difference is now -10, and the bare exponential would exceed 1 and thicken the
    // fog, so it is held at 1.
    in.cameraPosition[1] = 0.0f; // below the fog's height: no attenuation
    EXPECT_FLOAT_EQ(renUpdateFogConstants(in, 1.0f).heightAttenuation, 1.0f);
    // New fog values are never answered from the previous frame's.
    in.density = 0.4f;
    in.elevation = 0.0f;
    in.azimuth = 90.0f;
    // Density 0.4 gives exp(2) - 1, and elevation 0 with azimuth 90 turns the direction from
    // straight up to +z.
    const renFogConstants fog = renUpdateFogConstants(in, 1.0f);
    EXPECT_FLOAT_EQ(fog.density, (std::exp(2.0f) - 1.0f) * 0.006783655f);
    EXPECT_NEAR(fog.direction[1], 0.0f, 1e-6f);
    EXPECT_NEAR(fog.direction[2], 1.0f, 1e-6f);
}

TEST(RenFrameConstants, TheFrameBlockMatchesItsPiecesAndFollowsChangedInputs) {
    renFrameConstantInputs in{};
    // The current position stays at the origin, so the camera has moved by 1, far past the ramp.
    // That is why the feedback ends at 0.07 although the adaptive switch is on.
    in.previousPosition[0] = 1.0f;
    in.adaptiveTemporal = true;
    in.frameParity = 1;
    in.lens = {1.0f, false, 1.0f, 2.8f, 3.0f, 0.03f, 24.0f, 1080.0f, true};
    in.distortion = 0.0239f; // the camera's coefficient, published as given
    in.toneA = 1.2f;
    in.toneD = 0.97f;
    in.toneMode = 3;
    in.kelvin = 6500.0f;
    in.exposure = 1.0f;
    in.grain = {0.5f, 5, false, 1920.0f, 1080.0f, 512.0f, 40.0f, 1.0f, false, false, 0.0f};
    in.bloom = {{0.9f, 0.2f, 2.0f, 0.4f, 3.0f, 0.5f, 0.8f, 1.5f, 4.0f, 0.6f, 8.0f, 0.7f},
                false,
                1.0f / 60.0f,
                1.0f,
                1920.0f,
                1920.0f};
    // One block serves all three frames, so a piece that is not rebuilt after its input changes
    // keeps old values and fails the comparison.
    renFrameConstants block{};
    for (int frame = 0; frame < 3; ++frame) {
        SCOPED_TRACE(frame);
        if (frame == 1) in.bloom.p[10] = 12.0f; // a wider kernel must not come from the cache
        // 6500 lies in the range where the white balance is the identity and 5000 does not, so a
        // matrix left over from the earlier frames would differ.
        if (frame == 2) {
            in.kelvin = 5000.0f;
            in.lens.verticalFov = 0.5f; // a longer lens, not the cached one
        }
        const float last = renUpdateFrameConstants(&block, in);
        renBloomBlock expected;
        // The bloom part is recomputed alone from the same inputs; the frame update must return
        // the same last kernel value, bit for bit.
        EXPECT_EQ(last, renUpdateBloomConstants(&expected, in.bloom));
        for (int i = 0; i < 37; ++i) EXPECT_FLOAT_EQ(block.bloom.wideScaled[i], expected.wideScaled[i]) << i;
        for (int i = 0; i < 25; ++i) EXPECT_FLOAT_EQ(block.bloom.narrow[i], expected.narrow[i]) << i;
        EXPECT_FLOAT_EQ(block.bloom.knee[1], expected.knee[1]);
        const Mat44 balance = renWhiteBalance(in.kelvin);
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                EXPECT_FLOAT_EQ(Mat44_Get(block.whiteBalance, r, c), Mat44_Get(balance, r, c));
    }
    EXPECT_FLOAT_EQ(block.motion.feedback, 0.07f);
    EXPECT_EQ(block.motionFixed[8], 1.0f);
    EXPECT_EQ(block.toneMode, 2);
    EXPECT_NEAR(renToneCurve_Apply(block.tone, 0.18f), 0.18f, 1e-5f);
    // Checked after the last frame, so these compare with the lens whose field of view was changed
    // to 0.5.
    EXPECT_FLOAT_EQ(block.dof.focalLength, renThinLens(in.lens).focalLength);
    EXPECT_FLOAT_EQ(block.dof.nearLimit, renThinLens(in.lens).nearLimit);
    EXPECT_FLOAT_EQ(block.distortion, 0.0239f);
    EXPECT_FLOAT_EQ(block.exposure.scale, 2.0f);
    // Grain counter 5 selects jitter entry 5 / 4 = 1.
    EXPECT_FLOAT_EQ(block.grain.jitterX, 0.0875f);
}

// The record's defaults come back on reset, in their order (a stray field would shift them).
TEST(RenRenderSettings, ResetRestoresTheDefaults) {
    renRenderSettings& settings = renRenderSettingsRef();
    // These first checks read the shared record as it stands, so they hold only while no earlier
    // test in the process has left it changed.
    EXPECT_EQ(settings.enable[2], 1);
    EXPECT_EQ(settings.occlusionWords[2], 128);
    EXPECT_FLOAT_EQ(settings.tuning[1], 5000.0f);
    EXPECT_FLOAT_EQ(settings.weights[2], 0.707f);
    settings.enable[1] = 0;
    settings.tuning[1] = 1.0f;
    settings.pair[1] = 7.0f;
    // Three fields in different arrays were changed, and the reset must bring all of them back. It
    // also leaves the shared record at its defaults for whatever runs next.
    renResetRenderSettings(&settings);
    EXPECT_EQ(settings.enable[1], 1);
    EXPECT_FLOAT_EQ(settings.tuning[1], 5000.0f);
    EXPECT_FLOAT_EQ(settings.pair[0], 0.0f);
    EXPECT_FLOAT_EQ(settings.pair[1], 1.0f);
    EXPECT_EQ(settings.reflectionBytes[1], 1);
    EXPECT_EQ(settings.stepWords[1], 4);
    EXPECT_EQ(settings.blendWord, 1);
}

TEST(RenReflectionValues, CopiesDirectionsFalloffAndSwitches) {
    renRenderSettings settings;
    renResetRenderSettings(&settings);
    renReflectionInputs in{};
    // Exactly at the limit, to pin the comparison as strictly greater; 2.6 further down switches
    // it on.
    in.values[2] = 2.5f;
    in.spread = 0.5f;
    in.falloff = 1.0f; // (a - 1) a = 0
    in.renderWidth = 1024.0f;
    in.renderHeight = 2.0f;
    renReflectionConstants c = renReflectionValues(in, settings);
    EXPECT_EQ(c.strong, 0u) << "2.5 is not above 2.5";
    EXPECT_FLOAT_EQ(c.direction[0], 0.0078125f) << "a zero sum takes the fallback";
    EXPECT_FLOAT_EQ(c.direction[1], 0.0f);
    EXPECT_FLOAT_EQ(c.spread[0], 10.0f);
    EXPECT_FLOAT_EQ(c.spread[1], -10.0f);
    // The first falloff value is 1 / ((a - 1) a). At a = 1 that would divide by zero, so a fixed
    // large negative value stands in; at a = 2 it is 1 / 2.
    EXPECT_FLOAT_EQ(c.falloff[0], -100000.0f);
    EXPECT_FLOAT_EQ(c.falloff[1], 0.0f);
    EXPECT_FLOAT_EQ(c.fade, 0.95f);
    // 1024 x 2 pixels over 1024.
    EXPECT_FLOAT_EQ(c.areaOver1024, 2.0f);
    EXPECT_EQ(c.occlusionOn, 0u) << "no FinalSSDO";
    EXPECT_EQ(c.ssgiOn, 0u) << "the settings word is 0 by default";

    in.values[2] = 2.6f;
    in.falloff = 2.0f;
    // The parts sit in different lights, so the result shows that the directions are summed before
    // scaling: (3, 4) has length 5 and gives (0.6, 0.8).
    in.lightDirections[0][0] = 3.0f;
    in.lightDirections[2][1] = 4.0f;
    // Each switch needs its target to exist as well as its settings; for ssgiOn the settings word
    // has to be non-zero too.
    in.finalSsdoExists = in.ssgiExists = true;
    settings.occlusionWords[0] = 1;
    c = renReflectionValues(in, settings);
    EXPECT_EQ(c.strong, 1u);
    EXPECT_FLOAT_EQ(c.direction[0], 0.6f);
    EXPECT_FLOAT_EQ(c.direction[1], 0.8f);
    EXPECT_FLOAT_EQ(c.falloff[0], 0.5f);
    EXPECT_FLOAT_EQ(c.falloff[1], 1.5f);
    EXPECT_EQ(c.occlusionOn, 1u);
    EXPECT_EQ(c.ssgiOn, 1u);
    settings.enable[2] = 0;
    settings.enable[1] = 0;
    c = renReflectionValues(in, settings);
    EXPECT_EQ(c.occlusionOn, 0u) << "needs all three enable bytes";
    EXPECT_EQ(c.ssgiOn, 0u) << "needs the first two";
    // The fade follows the enable bytes and not occlusionOn: it was 0.95 in the first call, where
    // occlusion was off just because FinalSSDO was absent.
    EXPECT_FLOAT_EQ(c.fade, 0.0f);
}

} // namespace
