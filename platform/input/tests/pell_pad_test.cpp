// The platform pad library's back end over the library layer's device side: the consumable
// prefix, the queue's bound, interception, touch points, vibration and light bar, bounded reads.
#include "platform/input/pell_pad.h"
#include "platform/input/tests/pad_test_support.h"
#include "shim/kdx/pad.h"

#include <gtest/gtest.h>

namespace {

kdx::PadData PellSample(uint32_t buttons) {
    kdx::PadData sample = kdx::PadDevice_RestingSample();
    sample.buttons = buttons;
    return sample;
}

class PellPadTest : public padtest::PadFixture {
protected:
    void SetUp() override {
        PadFixture::SetUp();
        kdx::PadDevice_Install(true);
        ASSERT_TRUE(pad_.Init());
    }
    void TearDown() override {
        kdx::PadDevice_Install(false);
        PadFixture::TearDown();
    }
    /// Pad 0's latest consumable buttons after a frame.
    uint32_t FrameButtons() {
        pad_.Update();
        PadSample sample = {};
        pad_.ReadState(&sample, 0);
        return sample.buttons;
    }

    tb::PellPad pad_;
};

TEST_F(PellPadTest, WithoutTheLibraryInitFailsAndNothingIsOpen) {
    kdx::PadDevice_Install(false);
    tb::PellPad absent;
    EXPECT_FALSE(absent.Init());
    EXPECT_FALSE(absent.Update());
    EXPECT_EQ(absent.GetHandle(0), -1);
    PadSample untouched = padtest::Buttons(5);
    EXPECT_EQ(absent.ReadState(&untouched, 0), kPadDisconnected);
    EXPECT_EQ(untouched.buttons, 5u);
}

TEST_F(PellPadTest, APressAndReleaseInOneFrameReadOnTwoFrames) {
    constexpr uint32_t kCross = 0x4000;
    // {samples the library delivers this frame, the buttons read, the consumable count}
    kdx::PadDevice_Push(1, PellSample(0));
    EXPECT_EQ(FrameButtons(), 0u);
    EXPECT_TRUE(pad_.IsConnected(0));
    kdx::PadDevice_Push(1, PellSample(kCross));
    kdx::PadDevice_Push(1, PellSample(0));
    EXPECT_EQ(FrameButtons(), kPadBitFaceBottom) << "the press";
    EXPECT_EQ(pad_.GetStateCount(0), 1);
    EXPECT_EQ(pad_.GetReadCount(0), 2);
    EXPECT_TRUE(pad_.HadInput());
    EXPECT_EQ(FrameButtons(), 0u) << "the release, one frame later";
    EXPECT_EQ(pad_.GetStateCount(0), 1);
    EXPECT_EQ(pad_.GetReadCount(0), 0);
    EXPECT_FALSE(pad_.HadInput());
    EXPECT_EQ(FrameButtons(), 0u);
    EXPECT_EQ(pad_.GetStateCount(0), 0);
    PadSample sample = padtest::Buttons(7);
    EXPECT_EQ(pad_.ReadState(&sample, 0), kPadIdle) << "connected, nothing new";
    EXPECT_EQ(sample.buttons, 7u);

    // Two buttons changing once each belong to one prefix.
    kdx::PadDevice_Push(1, PellSample(0x1000));
    kdx::PadDevice_Push(1, PellSample(0x1000 | 0x2000));
    EXPECT_EQ(FrameButtons(), kPadBitFaceTop | kPadBitFaceRight);
    EXPECT_EQ(pad_.GetStateCount(0), 2);
}

TEST_F(PellPadTest, TheQueueKeepsTheNewest128AndReadsStayInsideIt) {
    // Held alternately, every sample changes a button twice over: one consumed a frame.
    for (int32_t frame = 0; frame < 3; ++frame) {
        for (int32_t s = 0; s < tb::kPellPadReadBatch; ++s)
            kdx::PadDevice_Push(1, PellSample((s & 1) ? 0x10 : 0));
        pad_.Update();
    }
    PadSample sample = {};
    ASSERT_EQ(pad_.ReadStateAt(&sample, 0, tb::kPellPadQueueLength - 1), kPadConnected);
    PadSample untouched = padtest::Buttons(9);
    EXPECT_EQ(pad_.ReadStateAt(&untouched, 0, tb::kPellPadQueueLength), kPadDisconnected)
        << "a sample number past the queue is refused";
    EXPECT_EQ(pad_.ReadStateAt(&untouched, 0, 100000), kPadDisconnected);
    EXPECT_EQ(untouched.buttons, 9u);
    EXPECT_FALSE(pad_.IsTouchActiveAt(0, 500));
    EXPECT_EQ(pad_.ReadStateAt(&untouched, 7, 0), kPadDisconnected);
}

TEST_F(PellPadTest, InterceptionTouchLightBarAndVibration) {
    kdx::PadDevice_Push(1, PellSample(kdx::kPadButtonIntercepted | 0x4000));
    pad_.Update();
    EXPECT_EQ(pad_.GetConnectionState(0), kPadIntercepted);
    EXPECT_EQ(pad_.GetStateCount(0), 0) << "nothing queued";
    EXPECT_FALSE(pad_.IsConnected(0));

    kdx::PadData touched = PellSample(0x100000);
    touched.touchCount = 2;
    touched.touches[0] = {0, 0, 1, {}};
    touched.touches[1] = {1920, 943, 2, {}};
    touched.l2 = 255;
    touched.leftX = 0;
    kdx::PadDevice_Push(1, touched);
    pad_.Update();
    PadSample sample = {};
    ASSERT_EQ(pad_.ReadState(&sample, 0), kPadConnected);
    EXPECT_EQ(sample.buttons, kPadBitTouchClick);
    EXPECT_EQ(sample.touchActive, 1);
    EXPECT_FLOAT_EQ(sample.touch0X, 1.0f) << "the second finger";
    EXPECT_FLOAT_EQ(sample.touch0Y, 1.0f);
    EXPECT_EQ(sample.touch1X, 0.0f);
    EXPECT_FLOAT_EQ(sample.l2, 1.0f);
    EXPECT_EQ(sample.buttons & kPadBitL2, 0u) << "the bit comes from the buttons, not the trigger";
    EXPECT_FLOAT_EQ(sample.leftX, -1.0f);
    EXPECT_TRUE(pad_.IsTouchActive(0));

    touched.touchCount = 200; // more points than a sample holds
    kdx::PadDevice_Push(1, touched);
    pad_.Update();
    pad_.ReadState(&sample, 0);
    EXPECT_FLOAT_EQ(sample.touch0X, 1.0f);

    kdx::PadDeviceOutput output = {};
    pad_.SetVibration(0, 10.0f, 200.0f);
    ASSERT_TRUE(kdx::PadDevice_GetOutput(1, &output));
    EXPECT_EQ(output.vibration[0], 200);
    EXPECT_EQ(output.vibration[1], 10);
    EXPECT_EQ(output.vibrationMode, 2);
    pad_.SetVibration(0, 0.0f, 0.0f);
    kdx::PadDevice_GetOutput(1, &output);
    EXPECT_EQ(output.vibration[0], 0);
    pad_.SetLightBar(0, 1, 2, 3);
    pad_.ResetLightBar(0);
    pad_.SetLightBar(9, 4, 5, 6);
    kdx::PadDevice_GetOutput(1, &output);
    EXPECT_EQ(output.lightBar[2], 3);
    EXPECT_EQ(output.lightBarResets, 1);
    kdx::PadDevice_SetControllerType(1, 2);
    EXPECT_TRUE(pad_.IsMiravelPad(0));
    EXPECT_FALSE(pad_.IsMiravelPad(1));
    char text[32];
    pad_.DescribeState(text, sizeof text, 0);
    EXPECT_STREQ(text, "257 connected");
}

} // namespace
