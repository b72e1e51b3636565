// Time dilation: the eased curve sampled over its length, the hold, the slowdown, the player's
// compensation, the cinematic-skip frame and the guards for odd ease fractions.
#include "lua/api/game/time_dilation.h"

#include "lua/api/ui/lua_ui.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct Recorder {
    static inline std::vector<float> playerFactors;
    static inline bool cineSkip = false;
    static inline int32_t moveSteps = 0;
    static inline bool flagSeenByMoveStep = true;
};

class TimeDilationTest : public ::testing::Test {
protected:
    void SetUp() override {
        Recorder::playerFactors.clear();
        Recorder::cineSkip = false;
        Recorder::moveSteps = 0;
        TimeDilationHooks hooks;
        hooks.setPlayerFactor = [](float f) { Recorder::playerFactors.push_back(f); };
        hooks.cineSkipLoadScreen = [] { return Recorder::cineSkip; };
        hooks.moveSystemStep = [] {
            ++Recorder::moveSteps;
            Recorder::flagSeenByMoveStep = FrameFlag_Get();
        };
        TimeDilation_SetHooks(hooks);
        TimeDilation_Reset();
        GlobalTimeScale = 1.0f;
    }
    void TearDown() override {
        TimeDilation_Reset();
        TimeDilation_SetHooks(TimeDilationHooks{});
    }
    // The scale after running `seconds` in steps of `dt`.
    static float Run(float seconds, float dt = 0.125f) {
        for (float t = 0; t < seconds - 1e-4f; t += dt) TimeDilation_Update(dt);
        return TimeDilation_State().timeScale;
    }
};

float Expected(float s, float h) {
    return s * h + (1 - h);
}

TEST_F(TimeDilationTest, EasesInHoldsAndEasesOutOverItsLength) {
    TimeDilation_Start(2.0f, 0.25f, 0.5f, false);
    struct Sample {
        float at, scale;
    } const samples[] = {
        {0.25f, Expected(0.25f, TimeDilation_Ease(0.25f, 10))}, // p = 0.125, q = 0.25
        {0.5f, Expected(0.25f, TimeDilation_Ease(0.5f, 10))},
        {1.0f, 0.25f},
        {1.5f, Expected(0.25f, TimeDilation_Ease(0.5f, -10))},
        {2.0f, 1.0f},
        {2.5f, 1.0f},
    };
    float t = 0;
    for (const Sample& s : samples) {
        const float scale = Run(s.at - t);
        t = s.at;
        EXPECT_NEAR(scale, s.scale, 1e-5f) << "at " << s.at;
        EXPECT_FLOAT_EQ(GlobalTimeScale, scale) << "at " << s.at;
        EXPECT_FLOAT_EQ(TimeDilation_State().inverseTimeScale, 1.0f / scale) << "at " << s.at;
    }
    EXPECT_GT(samples[1].scale, 0.25f);
    EXPECT_LT(samples[1].scale, 1.0f);
    EXPECT_EQ(TimeDilation_State().timeScale, 1.0f) << "idle: exactly 1";
    EXPECT_EQ(TimeDilation_State().duration, 0.0f) << "an ended effect is no slowdown";
    // The player ran at normal speed throughout: each frame its factor undid the scale.
    ASSERT_FALSE(Recorder::playerFactors.empty());
    EXPECT_NEAR(Recorder::playerFactors[7], 4.0f, 1e-4f); // 1 s in
    EXPECT_EQ(Recorder::playerFactors.back(), 1.0f);
}

TEST_F(TimeDilationTest, HoldsFromTheEaseFractionToHalfWay) {
    TimeDilation_Start(1.0f, 0.5f, 0.2f, true);
    EXPECT_NEAR(Run(0.25f, 0.0625f), 0.5f, 1e-5f); // p = 0.25
    EXPECT_NEAR(Run(0.25f, 0.0625f), 0.5f, 1e-5f); // p = 0.5
    // Past half way the ease-out starts at q = (1 - p) / 0.8, below 1: the curve steps down to it.
    EXPECT_NEAR(Run(0.0625f, 0.0625f), Expected(0.5f, TimeDilation_Ease((1 - 0.5625f) / 0.8f, -10)), 1e-5f);
    EXPECT_TRUE(Recorder::playerFactors.empty()) << "keep-player leaves its factor alone";
}

TEST_F(TimeDilationTest, GuardsTheScaleAndTheEaseFraction) {
    TimeDilation_Start(1.0f, 0.0f, 0.5f, false);
    EXPECT_FLOAT_EQ(Run(0.5f), 0.001f) << "a target of 0 is applied as 0.001";
    // A fraction of 1 (or more, or NaN) would divide by zero in the ease-out.
    for (float e : {1.0f, 2.0f, std::nanf("")}) {
        TimeDilation_Start(1.0f, 0.5f, e, false);
        EXPECT_LT(TimeDilation_State().easeFraction, 1.0f);
        for (int i = 0; i < 10; ++i) {
            TimeDilation_Update(0.1f);
            EXPECT_TRUE(std::isfinite(TimeDilation_State().timeScale)) << e;
        }
    }
    TimeDilation_Start(0.0f, 0.5f, 0.5f, false); // no length: nothing to ease
    TimeDilation_Update(0.1f);
    EXPECT_EQ(TimeDilation_State().timeScale, 1.0f);
}

TEST_F(TimeDilationTest, SlowdownHoldsAndTheCinematicSkipKeepsTheScale) {
    TimeDilation_SetSlowdown(0.5f, 0.3f);
    EXPECT_FLOAT_EQ(Run(0.5f), 0.3f);
    EXPECT_TRUE(Recorder::playerFactors.empty()) << "a slowdown slows the player too";
    Recorder::cineSkip = true;
    TimeDilation_Update(0.1f);
    EXPECT_FLOAT_EQ(GlobalTimeScale, 0.3f) << "behind the load screen the scale stays";
    Recorder::cineSkip = false;
    TimeDilation_Update(0.1f);
    EXPECT_EQ(GlobalTimeScale, 1.0f);
    // The step clears the one-frame combat flag before the move systems run.
    FrameFlag_Set();
    TimeDilation_Update(0.1f);
    EXPECT_FALSE(Recorder::flagSeenByMoveStep);
    EXPECT_GT(Recorder::moveSteps, 0);
    // A scale someone else set stays while the dilation is idle.
    GlobalTimeScale = 0.0f;
    TimeDilation_Update(0.1f);
    EXPECT_EQ(GlobalTimeScale, 0.0f);
    GlobalTimeScale = 1.0f;
}

TEST(TimeDilationEase, RunsFromZeroToOneAndClampsRemaining) {
    for (float b : {10.0f, -10.0f}) {
        EXPECT_NEAR(TimeDilation_Ease(0, b), 0.0f, 1e-6f);
        EXPECT_NEAR(TimeDilation_Ease(1, b), 1.0f, 1e-6f);
        EXPECT_NEAR(TimeDilation_Ease(2, b), 1.0f, 1e-6f);
    }
    EXPECT_NEAR(TimeDilation_Ease(0.5f, 10), 11 - 110 / 10.5f, 1e-5f);
    TimeDilation_Start(2.0f, 0.5f, 0.25f, false);
    EXPECT_EQ(TimeDilation_ClampRemaining(), 0.25f);
    TimeDilation_Reset();
}

} // namespace
