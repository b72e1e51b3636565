// The frame clock on an injected performance counter (10 MHz), and the date texts.
#include "platform/time/date_time.h"
#include "platform/time/frame_clock.h"

#include "shim/win32/performance_counter.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

// Ticks per second of the injected counter, so one target frame is 166,666 ticks after truncation.
constexpr int64_t kSecond = 10'000'000;
constexpr float kSixtieth = 1.0f / 60.0f;

class FrameClockTest : public testing::Test {
protected:
    void SetUp() override {
        // The clock lives in globals, so each test resets it before and after; otherwise modes and
        // scales would carry over into the next test.
        FrameClock_Reset();
        // The start is not 0, because a FrameStartCounter of 0 means that no update has run.
        now_ = 5 * kSecond;
        win32::OverridePerformanceCounter(true, now_);
    }
    void TearDown() override {
        // Ends the override so that later tests do not read a frozen counter.
        win32::OverridePerformanceCounter(false);
        FrameClock_Reset();
    }
    /// The counter moves by `ticks`, then the clock updates.
    void Frame(int64_t ticks) {
        // The counter stands still between calls, so the measured time is exactly `ticks`.
        now_ += ticks;
        win32::OverridePerformanceCounter(true, now_);
        FrameClock_Update();
    }
    int64_t now_ = 0;
};

TEST_F(FrameClockTest, TheFirstUpdateMeasuresNothingAndFillsTheHistoryWithTheLowerLimit) {
    FrameClock_Init();
    EXPECT_EQ(TargetFrameRate, 60.0f);
    EXPECT_EQ(TimeGroupSteps[2], kSixtieth);
    Frame(kSecond); // a long start-up before the first update counts for nothing
    EXPECT_EQ(LastFrameTicks, 0);
    EXPECT_EQ(FrameStepRaw, 0.0f);
    // The measured 0 is clamped up to 1/600 s, and a history filled with that value has the same
    // mean.
    EXPECT_FLOAT_EQ(FrameStep, kFrameStepMin);
    EXPECT_FLOAT_EQ(FrameStepHistory[kFrameStepHistoryLength - 1], kFrameStepMin) << "every entry is filled";
    EXPECT_EQ(FrameStartCounter, now_);
}

TEST_F(FrameClockTest, StepsAreClampedAndTheSmoothedStepIsTheMeanOfTheLastEight) {
    FrameClock_Update(); // initialises the clock itself
    EXPECT_EQ(TargetFrameRate, 60.0f);
    // 1,000,000 ticks measure as about 0.1 s, which is above the 1/15 s limit; the raw value keeps
    // 0.1 while the history gets 1/15.
    Frame(kSecond / 10); // 100 ms
    EXPECT_NEAR(FrameStepRaw, 0.1f, 1e-5f);
    EXPECT_FLOAT_EQ(FrameStepHistory[7], kFrameStepMax);
    // The first update filled the history with the lower limit, so seven of those remain beside
    // one long step: (7/600 + 1/15) / 8, about 0.0098 s.
    EXPECT_FLOAT_EQ(FrameStep, (7 * kFrameStepMin + kFrameStepMax) / 8);
    // Seven more long frames push the last lower-limit entry out of the averaged eight.
    for (int i = 0; i < 7; ++i) Frame(kSecond / 10);
    EXPECT_FLOAT_EQ(FrameStep, kFrameStepMax) << "eight long frames in a row";
    // 5,000 ticks are 0.5 ms, below the lower limit of about 1.67 ms.
    Frame(kSecond / 2000); // 0.5 ms
    EXPECT_FLOAT_EQ(FrameStepHistory[7], kFrameStepMin);
    EXPECT_FLOAT_EQ(FrameStepHistory[0], kFrameStepMax);
    EXPECT_FLOAT_EQ(FrameStep, (7 * kFrameStepMax + kFrameStepMin) / 8);
    // The frame count uses the unclamped ticks: 5,000 / 166,666 is 0.03.
    EXPECT_NEAR(FrameClock_FramesInLastFrame(), 0.03f, 1e-4f);
}

TEST_F(FrameClockTest, FixedStepAndTakeRawModes) {
    FrameClock_Init();
    FrameClock_Update();
    FixedStepMode = true;
    Frame(kSecond); // whatever the real time
    EXPECT_FLOAT_EQ(FrameStep, kSixtieth) << "the step itself, not the average";
    EXPECT_EQ(LastFrameTicks, kSecond / 60) << "one target frame of ticks, truncated";
    EXPECT_FLOAT_EQ(FrameClock_FramesInLastFrame(), 1.0f);
    // The measured second is still recorded although the step ignores it.
    EXPECT_NEAR(FrameStepRaw, 1.0f, 1e-5f);

    FixedStepMode = false;
    TakeNextStepRaw = true;
    // Half a second is far above the upper limit, so only the raw path can put 0.5 into the
    // history.
    Frame(kSecond / 2);
    EXPECT_NEAR(FrameStepHistory[7], 0.5f, 1e-5f) << "taken unclamped once";
    EXPECT_FALSE(TakeNextStepRaw);
    // The same frame length again, now clamped, shows that the flag lasted for one update.
    Frame(kSecond / 2);
    EXPECT_FLOAT_EQ(FrameStepHistory[7], kFrameStepMax);
}

TEST_F(FrameClockTest, GroupStepsCarryTheScalesAndGroupThreeIgnoresThePause) {
    FrameClock_Init();
    // Fixed mode makes FrameStep exactly 1/60, so the group steps below depend on the scales
    // alone.
    FixedStepMode = true;
    GlobalTimeScale = 0.5f;
    TimeGroupScales[1] = 2.0f;
    FrameClock_SetWorldTimeFactor(0.0f);
    Frame(kSecond / 60);
    EXPECT_EQ(TimeGroupSteps[0], 0.0f);
    EXPECT_EQ(TimeGroupSteps[1], 0.0f);
    EXPECT_EQ(TimeGroupSteps[2], 0.0f);
    // 1/60 x 0.5 x 1 is 1/120: group 3 skips the world factor but still takes the global scale.
    EXPECT_FLOAT_EQ(TimeGroupSteps[3], kSixtieth * 0.5f);
    EXPECT_TRUE(IsGameTimeStopped());
    FrameClock_SetWorldTimeFactor(1.0f);
    Frame(kSecond / 60);
    EXPECT_FALSE(IsGameTimeStopped());
    EXPECT_FLOAT_EQ(TimeGroupSteps[0], kSixtieth * 0.5f);
    // The global 0.5 and the group's own 2 cancel out.
    EXPECT_FLOAT_EQ(TimeGroupSteps[1], kSixtieth);
    EXPECT_EQ(FrameClock_TimeGroupStep(1), TimeGroupSteps[1]);
    EXPECT_EQ(FrameClock_TimeGroupStep(4), 0.0f) << "a group number past the table";
    EXPECT_EQ(FrameClock_TimeGroupStep(UINT32_MAX), 0.0f);
}

TEST_F(FrameClockTest, ThePauseRemembersTheFactorItReplaced) {
    FrameClock_SetWorldTimeFactor(0.5f);
    FrameClock_SetWorldTimeFactor(0.0f);
    // The pause replaced 0.5, so 0.5 is what a resume can read back.
    EXPECT_EQ(LastWorldTimeFactor, 0.5f);
    FrameClock_SetWorldTimeFactor(1.0f);
    EXPECT_EQ(LastWorldTimeFactor, 0.5f) << "a paused factor of 0 is never remembered";
    EXPECT_EQ(WorldTimeFactor, 1.0f);
}

TEST_F(FrameClockTest, LoadPercentAndTicksSinceTheFrameStart) {
    FrameClock_Init();
    // An update with no elapsed ticks sets FrameStartCounter to now_, the base of the next check.
    Frame(0);
    EXPECT_EQ(FrameClock_TicksSinceFrameStart(now_ + 123), 123);
    // Half a target frame of work after 1000 ticks of waiting.
    FrameClock_UpdateLoadPercent(now_ - kSecond / 120 - 1000, 1000);
    // 83,333 busy ticks of 166,666 are just under 50 percent, hence the tolerance.
    EXPECT_NEAR(FrameLoadPercent, 50.0f, 0.01f);
    FrameClock_UpdateLoadPercent(now_, kSecond);
    EXPECT_EQ(FrameLoadPercent, 0.0f) << "more waiting than time counts as 0";
}

// Pins the process to UTC so that the expected texts do not depend on the machine's time zone.
class DateText : public testing::Test {
protected:
    void SetUp() override {
        const char* zone = std::getenv("TZ");
        saved_ = zone != nullptr ? zone : "";
        // Kept apart from the saved text so that TearDown can tell an unset variable from a set
        // one.
        hadZone_ = zone != nullptr;
        setenv("TZ", "UTC", 1);
        // The C library takes up a changed TZ here; localtime_r need not reread it by itself.
        tzset();
    }
    void TearDown() override {
        if (hadZone_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    std::string saved_;
    bool hadZone_ = false;
};

TEST_F(DateText, MonthFirstWithoutLeadingZerosAndTwoDigitTimes) {
    char text[kTimeTextBytes];
    // 2021-03-05 07:04:09 UTC.
    ASSERT_TRUE(Time_FormatDateTime(text, 1614927849));
    EXPECT_STREQ(text, "3/5/2021/07:04:09");
    const struct {
        // The order is that of Time_FormatDate's parameters, not that of the text.
        int32_t parts[6]; // year, month, day, hour, minute, second
        const char* text;
        bool fits;
    } rows[] = {
        {{2021, 12, 31, 23, 59, 59}, "12/31/2021/23:59:59", true},
        {{1999, 1, 1, 0, 0, 0}, "1/1/1999/00:00:00", true},
        {{INT_MIN, INT_MIN, INT_MIN, 0, 0, 0}, "-2147483648/-2147483648/-2147483648/00:00:00", true},
        // 71 characters do not fit in 63: the text is cut and the answer is false.
        {{INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN, INT_MIN}, nullptr, false},
    };
    for (const auto& row : rows) {
        const int32_t* p = row.parts;
        EXPECT_EQ(Time_FormatDate(text, p[0], p[1], p[2], p[3], p[4], p[5]), row.fits);
        if (row.text != nullptr) {
            EXPECT_STREQ(text, row.text);
        }
        // Holds for the cut row too, since snprintf ends the text with a zero inside the array.
        EXPECT_LT(std::string(text).size(), static_cast<size_t>(kTimeTextBytes));
    }
    int32_t year, month, day, hour, minute, second;
    EXPECT_TRUE(Time_GetLocalDateTime(&year, &month, &day, &hour, &minute, &second));
    EXPECT_GE(year, 2024);
    EXPECT_TRUE(month >= 1 && month <= 12);
}

} // namespace
