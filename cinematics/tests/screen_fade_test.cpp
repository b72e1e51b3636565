// The screen and master fades: frame counts from seconds, a fade-in taking over a fade-out at
// the same brightness, the delay hold, the movie hold and the bounds on bad durations.
#include "cinematics/screen_fade.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace {

// Seconds become frame counts through the global FrameStep, so it is fixed at 1/30 s, which makes
// one second 30 frames. The fades are global too and are reset before and after each test.
class ScreenFadeTest : public testing::Test {
protected:
    void SetUp() override {
        Fades_ResetAll();
        saved_ = FrameStep;
        FrameStep = 1.0f / 30.0f;
    }
    void TearDown() override {
        FrameStep = saved_;
        Fades_ResetAll();
    }
    /// The screen fade's alpha after each of `frames` steps.
    static std::vector<float> Run(int frames, bool movie = false) {
        std::vector<float> alphas;
        for (int i = 0; i < frames; ++i) {
            // The second argument is the flow's hold. It stays false here, so only the movie flag
            // can stop the screen fade in a run.
            Fades_Update(movie, false);
            alphas.push_back(ScreenFade().outputAlpha);
        }
        return alphas;
    }
    float saved_ = 0.0f;
};

TEST_F(ScreenFadeTest, AOneSecondFadeOutRunsThirtyFramesAndHoldsTheScreen) {
    Fade_BeginFadeOut(0.2f, 0.4f, 0.6f, 1.0f);
    const std::vector<float> alphas = Run(40);
    // The first frame still shows 0 and the thirtieth shows 1, so thirty frames contain 29 steps
    // of alpha.
    EXPECT_EQ(alphas[0], 0.0f);
    for (int i = 1; i < 30; ++i) EXPECT_GT(alphas[i], alphas[i - 1]) << i;
    EXPECT_EQ(alphas[29], 1.0f) << "alpha reaches 1 on the thirtieth frame";
    for (int i = 29; i < 40; ++i) EXPECT_EQ(alphas[i], 1.0f) << i;
    EXPECT_EQ(ScreenFade().state, kFadeOut) << "a completed fade-out holds";
    EXPECT_EQ(ScreenFade().output[0], 0.2f);
    EXPECT_EQ(ScreenFade().output[2], 0.6f);
    // A second fade-out while one holds is ignored.
    Fade_BeginFadeOut(1, 1, 1, 1.0f);
    EXPECT_EQ(ScreenFade().colour[0], 0.2f);
}

TEST_F(ScreenFadeTest, AFadeInBegunHalfwayGoesOnFromTheSameBrightness) {
    Fade_BeginFadeOut(0, 0, 0, 1.0f);
    const std::vector<float> out = Run(15);
    const float before = out.back();
    // The fifteenth frame has index 14, and 14 / 29 is 0.483, which the margin of 0.02 allows for.
    EXPECT_NEAR(before, 0.5f, 0.02f);
    // The unit of the answer depends on the state: a frame count when a fade-out is taken over,
    // here 1 s / (1/30 s) = 30, but the seconds as given when there is none, as with the 2.5
    // below.
    const float frames = Fade_BeginFadeIn(1.0f, 0.0f);
    EXPECT_FLOAT_EQ(frames, 30.0f);
    const std::vector<float> in = Run(30);
    // The margin is one step of alpha, 1/29, because the fade-in's first frame may already have
    // moved on by one.
    EXPECT_NEAR(in[0], before, 1.0f / 29.0f + 1e-5f) << "no jump";
    for (size_t i = 1; i < in.size(); ++i) EXPECT_LE(in[i], in[i - 1]) << i;
    EXPECT_EQ(in.back(), 0.0f);
    EXPECT_EQ(ScreenFade().state, kFadeNone);
    // No fade-out running or held: a fade-in changes nothing and answers the seconds.
    EXPECT_EQ(Fade_BeginFadeIn(2.5f, 1.0f), 2.5f);
    EXPECT_EQ(ScreenFade().state, kFadeNone);
}

TEST_F(ScreenFadeTest, ADelayedFadeInHoldsTheScreenFirst) {
    Fade_BeginFadeOut(0, 0, 0, 0.0f);
    // The alpha is worked out by the update, so even a fade of zero seconds needs one step before
    // it shows.
    Run(1);
    EXPECT_EQ(ScreenFade().outputAlpha, 1.0f) << "zero seconds: full at once";
    // The answer covers the delay as well as the fade: 30 frames of holding plus 30 of fading.
    EXPECT_FLOAT_EQ(Fade_BeginFadeIn(1.0f, 1.0f), 60.0f);
    const std::vector<float> alphas = Run(61);
    for (int i = 0; i < 29; ++i) EXPECT_EQ(alphas[i], 1.0f) << i;
    EXPECT_LT(alphas[40], 1.0f);
    EXPECT_EQ(alphas[59], 0.0f);
}

TEST_F(ScreenFadeTest, AMovieCoveringTheScreenHidesAndHoldsTheFade) {
    Fade_BeginFadeOut(0, 0, 0, 1.0f);
    const std::vector<float> before = Run(10);
    const int32_t frame = ScreenFade().currentFrame;
    for (float a : Run(5, true)) EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(ScreenFade().currentFrame, frame);
    EXPECT_EQ(ScreenFade().output[3], 0.0f);
    // The last alpha before the movie was that of frame index 9, and the next one must be larger,
    // so the five covered frames have neither advanced nor restarted the fade.
    EXPECT_GT(Run(1)[0], before.back()) << "it goes on where it was";
}

TEST_F(ScreenFadeTest, TheMasterFadeHoldsItsFrameWhileTheFlowHoldsFrames) {
    MasterFade_BeginFadeOut(0, 0, 0, 1.0f);
    Fades_Update(false, false);
    // Two steps are needed, since a fade-out's first frame shows 0 and the maximum checked below
    // would not yet be above it.
    Fades_Update(false, false);
    const int32_t frame = MasterFade().currentFrame;
    Fades_Update(false, true);
    EXPECT_EQ(MasterFade().currentFrame, frame);
    EXPECT_GT(Fade_MaxAlpha(), 0.0f) << "the larger alpha of the two";
    EXPECT_EQ(ScreenFade().outputAlpha, 0.0f);
}

TEST_F(ScreenFadeTest, BadDurationsAndFrameTimesAreBounded) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float frameStep, seconds;
        int32_t endFrame;
    };
    // One second over a frame time of 0 is infinite and takes the upper bound, while a negative
    // count or NaN ends at 0. The huge duration comes to about 3e31 frames, far beyond int32_t, so
    // the bound has to apply before the conversion to an integer.
    const Case cases[] = {
        {"a frame time of 0", 0.0f, 1.0f, kFadeMaxFrames},
        {"a negative frame time", -1.0f / 30.0f, 1.0f, 0},
        {"a huge duration", 1.0f / 30.0f, 1e30f, kFadeMaxFrames},
        {"a negative duration", 1.0f / 30.0f, -3.0f, 0},
        {"no duration at all", 1.0f / 30.0f, nan, 0},
    };
    for (const Case& c : cases) {
        // Without the reset, a fade-out still held from the previous row would make the next one
        // be ignored, and endFrame would be the old value.
        Fades_ResetAll();
        FrameStep = c.frameStep;
        Fade_BeginFadeOut(0, 0, 0, c.seconds);
        EXPECT_EQ(ScreenFade().endFrame, c.endFrame) << c.what;
        Run(3);
        const float alpha = ScreenFade().outputAlpha;
        EXPECT_TRUE(alpha >= 0.0f && alpha <= 1.0f) << c.what;
        // The fade-in's products stay in range from the largest counts.
        Fade_BeginFadeIn(c.seconds, c.seconds);
        EXPECT_GE(ScreenFade().currentFrame, 0) << c.what;
        // Delay and duration can each reach the maximum on their own, so their sum must be bounded
        // as well.
        EXPECT_LE(ScreenFade().endFrame, kFadeMaxFrames) << c.what;
        Run(3);
    }
}

} // namespace
