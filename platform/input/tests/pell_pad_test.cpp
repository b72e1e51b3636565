// The platform pad library's back end over the library layer's device side: the consumable
// prefix, the queue's bound, interception, touch points, vibration and light bar, bounded reads.
#include "platform/crash/crash_context.h"
#include "platform/input/pell_pad.h"
#include "platform/input/tests/pad_test_support.h"
#include "shim/kdx/pad.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Starts from the device's resting sample, so a test changes only the fields it cares about. The
// result reaches the back end in one of two ways: pushed to the device for user 1 and picked up by
// Update as pad 0, or passed as raw bytes straight to ConvertSample or ProcessSamples.
kdx::PadData PellSample(uint32_t buttons) {
    kdx::PadData sample = kdx::PadDevice_RestingSample();
    sample.buttons = buttons;
    return sample;
}

/// The crash log's newest line, without its "<frame> " prefix.
std::string NewestCrashLogLine() {
    const CrashContext* context = CrashContext_Get();
    if (context == nullptr) return {};
    const std::string line = context->crashLog[context->newestLine];
    // The first match is taken, so a message may contain the same two characters later on. A line
    // without a prefix is returned whole.
    const size_t space = line.find("> ");
    return space == std::string::npos ? line : line.substr(space + 2);
}

// Each test gets a freshly opened PellPad on an installed device library. The library's install
// state is shared by the process, which is why it is switched on and off around every test.
class PellPadTest : public padtest::PadFixture {
protected:
    void SetUp() override {
        PadFixture::SetUp();
        kdx::PadDevice_Install(true);
        // The library has to be installed before this call, since Init fails without it. A fatal
        // failure in SetUp makes the framework skip the test body, so no test runs on an unopened
        // pad.
        ASSERT_TRUE(pad_.Init());
    }
    void TearDown() override {
        kdx::PadDevice_Install(false);
        PadFixture::TearDown();
    }
    /// Pad 0's latest consumable buttons after a frame.
    uint32_t FrameButtons() {
        pad_.Update();
        // ReadState leaves the sample alone when nothing new can be consumed, so the zeroed sample
        // makes such a frame read as no buttons.
        PadSample sample = {};
        pad_.ReadState(&sample, 0);
        return sample.buttons;
    }

    tb::PellPad pad_;
};

TEST_F(PellPadTest, WithoutTheLibraryInitFailsAndNothingIsOpen) {
    kdx::PadDevice_Install(false);
    // A second pad is needed because the fixture's own was already opened while the library was
    // installed.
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
    // The release would change the same button a second time, so the consumable prefix ends before
    // it. Two samples are delivered but only the press is consumed; the next Update delivers none
    // and consumes the release left in the queue.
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
    // Unlike the replay pad, an idle read here does not repeat the last sample: the marker 7
    // survives.
    PadSample sample = padtest::Buttons(7);
    EXPECT_EQ(pad_.ReadState(&sample, 0), kPadIdle) << "connected, nothing new";
    EXPECT_EQ(sample.buttons, 7u);

    // Two buttons changing once each belong to one prefix.
    kdx::PadDevice_Push(1, PellSample(0x1000));
    // The samples go from 0x1000 to 0x3000, so each button changes only once. Both are consumed in
    // one frame, and the latest of them shows both buttons held.
    kdx::PadDevice_Push(1, PellSample(0x1000 | 0x2000));
    EXPECT_EQ(FrameButtons(), kPadBitFaceTop | kPadBitFaceRight);
    EXPECT_EQ(pad_.GetStateCount(0), 2);
}

TEST_F(PellPadTest, TheQueueKeepsTheNewest128AndReadsStayInsideIt) {
    // Held alternately, every sample changes a button twice over: one consumed a frame.
    for (int32_t frame = 0; frame < 3; ++frame) {
        // Flipping 0x10 on every sample keeps the consumable prefix short, so each batch leaves a
        // backlog that grows to the queue's bound.
        for (int32_t s = 0; s < tb::kPellPadReadBatch; ++s)
            kdx::PadDevice_Push(1, PellSample((s & 1) ? 0x10 : 0));
        pad_.Update();
    }
    PadSample sample = {};
    // Success at the last place shows that the queue is full; the very next number is refused and
    // leaves the output as it was.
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
    // The interception bit wins over the button sent with it: the sample changes the state but is
    // not queued, and an intercepted pad does not count as connected.
    kdx::PadDevice_Push(1, PellSample(kdx::kPadButtonIntercepted | 0x4000));
    pad_.Update();
    EXPECT_EQ(pad_.GetConnectionState(0), kPadIntercepted);
    EXPECT_EQ(pad_.GetStateCount(0), 0) << "nothing queued";
    EXPECT_FALSE(pad_.IsConnected(0));

    kdx::PadData touched = PellSample(0x100000);
    touched.touchCount = 2;
    // The touch points arrive in the opposite order to the sample's fields. With two fingers down,
    // touches[1] becomes touch0 and touches[0] becomes touch1. Positions are scaled to the touch
    // area, so 1920 and 943 both read 1.0.
    touched.touches[0] = {0, 0, 1, {}};
    touched.touches[1] = {1920, 943, 2, {}};
    // A full trigger byte of 255 scales to 1.0, and a stick byte of 0 becomes -1.0, because sticks
    // are spread over -1 to 1.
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

    // The count comes from the device and may exceed the points present, so it cannot serve as an
    // index; the result has to match the two-finger sample.
    touched.touchCount = 200; // more points than a sample holds
    kdx::PadDevice_Push(1, touched);
    pad_.Update();
    pad_.ReadState(&sample, 0);
    EXPECT_FLOAT_EQ(sample.touch0X, 1.0f);

    kdx::PadDeviceOutput output = {};
    // The device takes the motors in the opposite order: the second value, 200, lands in
    // vibration[0] and the first, 10, in vibration[1].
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
    // Pad 9 does not exist, so the call has no effect; had it reached the device, the last colour
    // part would read 6 instead of 3. The reset is counted separately and leaves the recorded
    // colour in place.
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

TEST_F(PellPadTest, ConnectionsAndDisconnectionsGoToTheCrashLog) {
    // Starting the log afresh gives the line index checked below a known start; the same call at
    // the end drops the lines written here.
    CrashContext_Init();
    const int32_t handle = pad_.GetHandle(0);
    kdx::PadDevice_Push(1, PellSample(0));
    pad_.Update();
    EXPECT_EQ(NewestCrashLogLine(),
              "A pad with handle " + std::to_string(handle) + " has connected or reconnected to user_id 1");
    kdx::PadDevice_Push(1, PellSample(0x10));
    pad_.Update();
    // The first connection moved the newest line to 1, and it is still 1 after another sample from
    // the same pad, so only a change of connection is logged.
    EXPECT_EQ(CrashContext_Get()->newestLine, 1) << "a pad that stays connected adds no line";

    // A disconnection arrives as an ordinary sample whose connected field is 0, so it is noticed
    // by the Update that reads it.
    kdx::PadData gone = PellSample(0);
    gone.connected = 0;
    kdx::PadDevice_Push(1, gone);
    pad_.Update();
    EXPECT_EQ(NewestCrashLogLine(),
              "A pad with handle " + std::to_string(handle) + " has disconnected from user_id 1");
    EXPECT_EQ(pad_.GetConnectionState(0), kPadDisconnected);
    CrashContext_Init();
}

TEST(PellPadConvert, EachPlatformButtonSetsItsOwnSampleBit) {
    struct Row {
        uint32_t platform;
        int sampleBit;
    };
    // Each row pairs a platform mask with a bit number in the sample. For example, 0x4000 pairs
    // with 6, so the expected value is 1 << 6, or 0x40.
    const Row rows[] = {{0x1, 15},   {0x2, 13},   {0x4, 10},   {0x8, 14},   {0x10, 2},     {0x20, 0},
                        {0x40, 3},   {0x80, 1},   {0x100, 12}, {0x200, 9},  {0x400, 11},   {0x800, 8},
                        {0x1000, 4}, {0x2000, 5}, {0x4000, 6}, {0x8000, 7}, {0x100000, 16}};
    uint32_t all = 0;
    uint32_t allBits = 0;
    for (const Row& row : rows) {
        // Buttons are tried one at a time first, so two swapped rows cannot hide behind a correct
        // total.
        kdx::PadData data = PellSample(row.platform);
        const PadSample sample =
            tb::PellPad::ConvertSample(reinterpret_cast<const uint8_t*>(&data), 1920, 943);
        EXPECT_EQ(sample.buttons, 1u << row.sampleBit) << std::hex << row.platform;
        all |= row.platform;
        allBits |= 1u << row.sampleBit;
    }
    // Every other platform bit (the interception bit included) maps to nothing.
    kdx::PadData others = PellSample(~all);
    EXPECT_EQ(tb::PellPad::ConvertSample(reinterpret_cast<const uint8_t*>(&others), 1920, 943).buttons, 0u);
    // All listed buttons held together have to give the union of the single results, so no button
    // masks another.
    kdx::PadData every = PellSample(all);
    EXPECT_EQ(tb::PellPad::ConvertSample(reinterpret_cast<const uint8_t*>(&every), 1920, 943).buttons,
              allBits);
}

TEST(PellPadQueue, AFullQueueDropsItsOldestSamplesFirst) {
    // 128 queued samples, none consumed, marked by their place; then 10 new ones marked by stick.
    static tb::PellPadSlot slot;
    // The slot is static and keeps its contents between runs, so it is cleared before being
    // filled.
    slot = {};
    slot.handle = 1;
    slot.userId = 1;
    slot.connectionState = kPadConnected;
    slot.queuedCount = tb::kPellPadQueueLength;
    // The trigger value records each sample's original place, which makes it visible which ones
    // survive.
    for (int32_t i = 0; i < tb::kPellPadQueueLength; ++i) slot.queue[i].l2 = static_cast<float>(i);
    constexpr int32_t kNew = 10;
    kdx::PadData samples[kNew];
    for (int32_t i = 0; i < kNew; ++i) {
        samples[i] = PellSample(0);
        // The largest value is 9 * 20 = 180, which fits in a byte, and each new sample gets a
        // different stick position.
        samples[i].leftX = static_cast<uint8_t>(i * 20);
    }
    tb::PellPad::ProcessSamples(&slot, reinterpret_cast<const uint8_t*>(samples), kNew, 1920, 943);
    ASSERT_EQ(slot.queuedCount, tb::kPellPadQueueLength);
    // readCount counts the samples delivered by this call, not those in the queue.
    EXPECT_EQ(slot.readCount, kNew);
    // 128 - 10 = 118 old samples remain. Samples 0 to 9 are dropped, so place 0 holds the one
    // marked 10 and place 117 the one marked 127; the new ones fill places 118 to 127 in the order
    // they came.
    const int32_t kept = tb::kPellPadQueueLength - kNew;
    for (int32_t i = 0; i < kept; ++i)
        ASSERT_EQ(slot.queue[i].l2, static_cast<float>(i + kNew)) << "old sample " << i + kNew << " at " << i;
    for (int32_t i = 0; i < kNew; ++i) {
        // Zero identifies a new sample: the only old one marked 0 was the first to be dropped.
        EXPECT_EQ(slot.queue[kept + i].l2, 0.0f);
        EXPECT_FLOAT_EQ(slot.queue[kept + i].leftX, static_cast<float>(i * 20) * 0.003921569f * 2.0f - 1.0f)
            << "new sample " << i;
    }
}

} // namespace
