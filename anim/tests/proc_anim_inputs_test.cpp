/*
 * Checks how procedural animation inputs take a heading and how they age. SetHeading wraps the
 * angle and stamps the input with the engine's frame number, and ExpireStale compares such stamps
 * with the current frame. Both tests therefore move the process-wide frame number through
 * GoToFrame before they look at stamps.
 */
#include "anim/proc/proc_anim_inputs.h"

#include "core/system/engine_frame.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The number is only ever stepped forward here, so the reset lets a test reach a frame lower than
// the current one.
void GoToFrame(uint32_t frame) {
    Engine_ResetFrameNumber();
    while (Engine_FrameNumber() != frame) Engine_AdvanceFrameNumber();
}

// Headings are brought into the range from -pi up to but not including pi. For example 7.0 becomes
// about 0.717, and 1.5 pi becomes -0.5 pi.
TEST(ProcAnimInputs, HeadingWrap) {
    const struct {
        float angle;
        float wrapped;
    } rows[] = {{3.1415927f * 1.5f, -1.5707964f},
                {3.1415927f, -3.1415927f},
                {-3.1415927f, -3.1415927f},
                {0.0f, 0.0f},
                {-1.0f, -1.0f},
                {7.0f, 7.0f - 6.2831855f},
                {-7.0f, -7.0f + 6.2831855f}};
    const auto heading = [](float angle) {
        ProcAnimInputs inputs;
        inputs.SetHeading(angle, 1.0f, kProcHeadingSourcePlayer);
        return inputs.heading;
    };
    for (const auto& row : rows) EXPECT_NEAR(heading(row.angle), row.wrapped, 2e-6f) << row.angle;
    // pi exactly lands on -pi (the top of the range is open), never on +pi.
    EXPECT_EQ(heading(3.1415927f), -3.1415927f);
    EXPECT_EQ(heading(-3.1415927f), -3.1415927f);
    EXPECT_TRUE(std::isfinite(heading(1e20f))) << "beyond the int range: finite, no overflow";

    GoToFrame(7);
    ProcAnimInputs inputs;
    inputs.SetHeading(3.1415927f * 1.5f, 0.5f, kProcHeadingSourceSuckToTarget);
    EXPECT_TRUE(inputs.flags & kProcInputHasHeading);
    EXPECT_EQ(inputs.headingAmount, 0.5f);
    EXPECT_EQ(inputs.headingSource, 8);
    EXPECT_EQ(inputs.headingFrame, 7u);
}

TEST(ProcAnimInputs, StaleInputsExpireAfterOneFrameOfGrace) {
    const struct {
        uint32_t stamp;
        uint32_t now;
        bool kept;
    } rows[] = {{100, 100, true}, {100, 101, true}, {100, 102, false}, {103, 102, false} /* ahead: stale */};
    // An input is kept at an age of 0 or 1 frames: stamp 100 survives frame 101 and is dropped at
    // 102. Dropping clears the flag and zeroes the amount.
    for (const auto& row : rows) {
        ProcAnimInputs inputs;
        inputs.flags = kProcInputPoseOverride | kProcInputHasHeading | kProcInputHasTarget;
        inputs.headingAmount = inputs.targetAmount = 1.0f;
        inputs.pointAmount[0] = inputs.pointAmount[1] = 1.0f;
        inputs.pointInput[0] = 5.0f;
        inputs.headingFrame = inputs.targetFrame = inputs.pointFrame = row.stamp;
        GoToFrame(row.now);
        inputs.ExpireStale();
        EXPECT_FALSE(inputs.flags & kProcInputPoseOverride) << "cleared even when every input is fresh";
        EXPECT_EQ(bool(inputs.flags & kProcInputHasHeading), row.kept) << row.stamp << " at " << row.now;
        EXPECT_EQ(bool(inputs.flags & kProcInputHasTarget), row.kept);
        EXPECT_EQ(inputs.headingAmount, row.kept ? 1.0f : 0.0f);
        EXPECT_EQ(inputs.targetAmount, row.kept ? 1.0f : 0.0f);
        EXPECT_EQ(inputs.pointAmount[1], row.kept ? 1.0f : 0.0f);
        EXPECT_EQ(inputs.pointInput[0], 5.0f) << "the point itself stays";
    }
    // Tests that run later in the same process would otherwise start at frame 102.
    Engine_ResetFrameNumber();
}

} // namespace
