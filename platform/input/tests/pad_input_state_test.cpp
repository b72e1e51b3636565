// The player's input state: sticks, records, priorities and suppression, the history, focus
// resync, the aim and block options, sequences and rumble.
#include "platform/input/tests/pad_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

using padtest::Buttons;
using padtest::FakePad;

TEST(PadStickTest, DeadZonesMagnitudeAndAngle) {
    const struct {
        // The dead zone is cut off and the rest stretched back to 1: 0.2 with a zone of 0.1 gives
        // 0.1 / 0.9 = 0.111. The magnitude is the length divided by 0.9, 0.123 here, and stops at
        // 1. Angles are in degrees from up: right is 90, left is -90, down is 180.
        float x, y, deadZone;
        float deadX, deadUp, magnitude, angle;
    } rows[] = {
        {0.2f, 0.0f, kPadDeadZoneGenericLeft, 0.0f, 0.0f, 0.0f, 0.0f}, // inside a generic dead zone
        {0.2f, 0.0f, kPadDeadZoneConsole, 0.1f / 0.9f, 0.0f, (0.1f / 0.9f) / 0.9f, 90.0f},
        {0.0f, -1.0f, kPadDeadZoneConsole, 0.0f, 1.0f, 1.0f, 0.0f}, // sample y down: up is positive
        {-1.0f, 0.0f, kPadDeadZoneGenericRight, -1.0f, 0.0f, 1.0f, -90.0f},
        {0.0f, 1.0f, 0.1f, 0.0f, -1.0f, 1.0f, 180.0f},
        {0.7f, -0.7f, 0.0f, 0.7f, 0.7f, 1.0f, 45.0f}, // length / 0.9 is clamped
        {0.5f, 0.0f, 0.0f, 0.5f, 0.0f, 0.5f / 0.9f, 90.0f},
    };
    for (const auto& row : rows) {
        PadStick stick = {};
        stick.smoothingOverride = 0.0f; // no smoothing: one update settles
        stick.UpdateController(row.x, row.y, row.deadZone, row.deadZone);
        EXPECT_NEAR(stick.deadX, row.deadX, 1e-5f) << row.x << "," << row.y;
        EXPECT_NEAR(stick.deadUp, row.deadUp, 1e-5f) << row.x << "," << row.y;
        EXPECT_NEAR(stick.magnitude, row.magnitude, 1e-5f) << row.x << "," << row.y;
        // A centred stick has no direction to compare. Absolute values are used because 180 and
        // -180 are the same direction; for left and right the sign is covered by the outX check
        // below.
        if (row.magnitude > 0.0f) {
            EXPECT_NEAR(std::fabs(stick.angle), std::fabs(row.angle), 1e-3f);
        }
        EXPECT_NEAR(stick.outX, row.magnitude * std::sin(row.angle / 57.2957763f), 1e-5f);
    }
}

TEST(PadStickTest, SmoothingHalvesTheDistanceAndTheAngleOutlivesTheStick) {
    PadStick stick = {};
    // A negative override selects the built-in smoothing, while 0 turns smoothing off.
    stick.smoothingOverride = -1.0f;
    const float settled = 0.1f / 0.9f; // 0.2 on a console-brand pad
    float previous = 0.0f;
    for (int frame = 1; frame <= 12; ++frame) {
        stick.UpdateController(0.2f, 0.0f, kPadDeadZoneConsole, kPadDeadZoneConsole);
        // Each update covers half the remaining distance: 0.1, 0.15, 0.175 and so on towards 0.2.
        // Smoothing comes before the dead zone, so deadX climbs with it and is within 0.001 of the
        // settled value after twelve frames.
        const float smoothed = 0.2f * (1.0f - std::pow(0.5f, static_cast<float>(frame)));
        EXPECT_NEAR(stick.smoothedX, smoothed, 1e-6f);
        EXPECT_GE(stick.deadX, previous);
        previous = stick.deadX;
    }
    EXPECT_NEAR(stick.deadX, settled, 1e-3f);
    EXPECT_NEAR(stick.angle, 90.0f, 1e-3f);
    stick.smoothingOverride = 0.0f;
    // With smoothing off the stick centres in one update. The angle keeps its last value, but sine
    // and outX drop to 0, so code that uses the angle must look at the magnitude too.
    stick.UpdateController(0.0f, 0.0f, kPadDeadZoneConsole, kPadDeadZoneConsole);
    EXPECT_EQ(stick.magnitude, 0.0f);
    EXPECT_NEAR(stick.angle, 90.0f, 1e-3f) << "kept at rest";
    EXPECT_EQ(stick.sine, 0.0f);
    EXPECT_EQ(stick.outX, 0.0f);

    // Keyboard: no dead zone, no 0.9 scaling, its own clamp; precision mouse: raw.
    PadStick keys = {};
    // Both axes full give a length of 1.41, which the clamp argument of 1 brings down to 1.
    keys.UpdateKeyboard(1.0f, -1.0f, 0.0f, 1.0f);
    EXPECT_NEAR(keys.magnitude, 1.0f, 1e-6f);
    EXPECT_NEAR(keys.angle, 45.0f, 1e-3f);
    keys.SetRaw(3.0f, 0.0f);
    // Raw input keeps the full 3.0 in outX; only the magnitude is limited, to 1.6.
    EXPECT_EQ(keys.outX, 3.0f);
    EXPECT_NEAR(keys.magnitude, 1.6f, 1e-6f);
}

// One pad at index 0 feeds player 0. Each Frame call is one complete pad-read job, so the number
// of calls is also the number of history entries and clock steps the tests count in.
class PadInputTest : public padtest::PadFixture {
protected:
    void SetUp() override {
        PadFixture::SetUp();
        AddPad(&pad);
        pad.states[0] = kPadConnected;
        pad.hadInput = true;
    }
    /// One pad-read frame with player 0 holding `sample`.
    void Frame(const PadSample& sample, PadConnectionState state = kPadConnected) {
        pad.samples[0] = sample;
        pad.states[0] = state;
        PadReadJob();
    }
    FakePad pad{"xinput"};
};

TEST_F(PadInputTest, TheSampleFillsBothRecordsThroughTheOrderTables) {
    PadInputState& player = Player();
    // The two tables must be each other's inverse: order leads from control to slot and
    // inverseOrder from slot to control. They are set by hand here, so both need the entry.
    player.order[kPadCross] = kPadCircle; // a layout: cross reads in circle's slot
    player.inverseOrder[kPadCircle] = kPadCross;
    PadSample sample = Buttons(kPadBitFaceBottom | kPadBitL3 | kPadBitTouchClick | kPadBitShare);
    sample.pressures[kPressureFaceBottom] = 1.0f;
    sample.l2 = 0.5f;
    sample.leftX = -1.0f;
    sample.leftY = 1.0f;
    sample.tilt[0] = -2.0f; // out of range: never below 0
    Frame(sample);
    // Record A is indexed by physical control and record B by slot, so the same press is cross in
    // A and circle in B. The unmapped buttons are equal in both.
    EXPECT_EQ(player.recordA.buttons, kPadMaskCross | kPadMaskL3 | (1u << kPadTouch) | kPadMaskSelect);
    EXPECT_EQ(player.recordB.buttons, kPadMaskCircle | kPadMaskL3 | (1u << kPadTouch) | kPadMaskSelect);
    EXPECT_EQ(player.recordA.values[kPadCross], 255u);
    EXPECT_EQ(player.recordB.values[kPadCircle], 255u);
    // 0.5 * 255 is 127.5 and the fraction is dropped. A stick axis runs from 0 at -1 to 255 at 1,
    // which puts rest at 127 as well.
    EXPECT_EQ(player.recordA.values[kPadL2], 127u);
    EXPECT_EQ(player.recordA.values[kPadLeftStickX], 0u);
    EXPECT_EQ(player.recordA.values[kPadLeftStickY], 255u);
    EXPECT_EQ(player.recordA.values[kPadRightStickX], 127u) << "rest";
    EXPECT_EQ(player.recordA.values[kPadTiltX], 0u);
    // Tilt has a scale of its own: no tilt is 512, and the -2 on x is held at 0.
    EXPECT_EQ(player.recordA.values[kPadTiltY], 512u);
    EXPECT_EQ(player.recordA.values[kPadL3], 255u);
    EXPECT_EQ(player.recordA.values[kPadSelect], 0u) << "select has no value";
    EXPECT_TRUE(player.IsDown(kPadCircle)) << "queries read record B";
    // The switch makes queries read physical controls, past the layout.
    player.useRecordA = 1;
    EXPECT_TRUE(player.IsDown(kPadCross));
    EXPECT_EQ(player.MapSlotToControl(kPadCircle), kPadCross);

    // Injection writes record A at the control and record B at its slot.
    player.SetVirtualControl(kPadCross, 0);
    player.SetVirtualControl(kPadLargeMotor, 200);
    EXPECT_FALSE(player.recordA.buttons & kPadMaskCross);
    EXPECT_FALSE(player.recordB.buttons & kPadMaskCircle);
    EXPECT_EQ(player.recordB.values[kPadLargeMotor], 200u);
}

TEST_F(PadInputTest, PriorityLevelsSuppressionAndDisableReasons) {
    PadInputState& player = Player();
    PadSample triggers = Buttons(kPadBitL2 | kPadBitR2);
    triggers.r2 = 1.0f;
    Frame(triggers);
    const struct {
        int32_t level;
        // One mask per level. The current level gets its own mask minus everything claimed by the
        // levels above. In the second row level 0 holds all controls but level 2 claims L2,
        // leaving R2 and the stick. In the last row level 2 holds all and level 3 claims R2 and
        // the stick, leaving L2.
        uint32_t masks[kPadPriorityLevels];
        uint32_t suppression;
        // Any non-zero value switches off level 0 entirely. The fifth row has the same value at
        // level 2, where neither it nor the suppression mask takes effect.
        uint8_t disable;
        uint32_t enabled; // of L2 | R2 | left stick x
    } rows[] = {
        {0, {~0u, 0, 0, 0, 0, 0}, 0, 0, kPadMaskL2 | kPadMaskR2 | (1u << kPadLeftStickX)},
        {0, {~0u, 0, kPadMaskL2, 0, 0, 0}, 0, 0, kPadMaskR2 | (1u << kPadLeftStickX)}, // a level above blocks
        {0, {~0u, 0, 0, 0, 0, 0}, kPadMaskR2, 0, kPadMaskL2 | (1u << kPadLeftStickX)},
        {0, {~0u, 0, 0, 0, 0, 0}, 0, 4, 0},                          // disabled at level 0
        {2, {0, 0, kPadMaskR2, 0, 0, 0}, kPadMaskR2, 4, kPadMaskR2}, // only level 0 suppresses
        {2, {0, 0, ~0u, kPadMaskR2 | (1u << kPadLeftStickX), 0, 0}, 0, 0, kPadMaskL2},
    };
    for (const auto& row : rows) {
        for (int32_t level = 0; level < kPadPriorityLevels; ++level)
            player.levelMasks[level] = row.masks[level];
        player.suppressionMask = row.suppression;
        player.disableReasons = row.disable;
        // Called after the fields are written, because this call is what carries the masks into
        // the sticks' enable flags.
        player.SetPriority(row.level);
        const uint32_t watched = kPadMaskL2 | kPadMaskR2 | (1u << kPadLeftStickX);
        EXPECT_EQ(player.GetEnabledMask() & watched, row.enabled) << "level " << row.level;
        EXPECT_EQ(player.IsDown(kPadL2), (row.enabled & kPadMaskL2) != 0);
        EXPECT_EQ(player.AreButtonsDown(kPadMaskL2 | kPadMaskR2),
                  (row.enabled & (kPadMaskL2 | kPadMaskR2)) == (kPadMaskL2 | kPadMaskR2));
        EXPECT_TRUE(player.AreButtonsDown(0)) << "an empty mask";
        EXPECT_EQ(player.sticks[kPadStickLeft].enableX, (row.enabled >> kPadLeftStickX) & 1u);
        // A resting axis reads 127 when enabled, so the 128 tells a masked axis apart from one
        // that is merely at rest.
        EXPECT_EQ(player.GetValue(kPadLeftStickX), (row.enabled >> kPadLeftStickX) & 1u ? 127u : 128u)
            << "a masked axis reads 128";
        EXPECT_EQ(player.GetValue(kPadR2), (row.enabled & kPadMaskR2) != 0 ? 255u : 0u);
        // One element more than there are controls, with a marker in it: asking for 33 values must
        // still write only 32.
        uint32_t all[kPadMaxControls + 1];
        all[kPadMaxControls] = 7;
        player.GetValues(all, kPadMaxControls + 1);
        for (int32_t c = 0; c < kPadMaxControls; ++c)
            EXPECT_EQ(all[c], player.GetValue(c)) << "control " << c;
        EXPECT_EQ(all[kPadMaxControls], 7u) << "nothing past the controls";
    }
    for (int32_t level = 0; level < kPadPriorityLevels; ++level)
        player.levelMasks[level] = level == 0 ? ~0u : 0u;
    player.disableReasons = 0;
    player.suppressionMask = 0;
    player.SetPriority(0);
    // Suppression acts on queries at once; the stick flags follow at the next SetPriority.
    player.Suppress(kPadLeftStickX);
    EXPECT_EQ(player.GetValue(kPadLeftStickX), 128u);
    EXPECT_EQ(player.sticks[kPadStickLeft].enableX, 1);
    EXPECT_TRUE(player.IsSuppressed(kPadLeftStickX));
    // With true the mask is returned as if nothing were suppressed, so the stick's bit is still
    // present.
    EXPECT_EQ(player.GetEnabledMask(true) & (1u << kPadLeftStickX), 1u << kPadLeftStickX);
    player.SetPriorityMask(1, 0); // re-applies the current level
    EXPECT_EQ(player.sticks[kPadStickLeft].enableX, 0);
    player.SuppressAllButtons();
    EXPECT_FALSE(player.IsDown(kPadR2));
    player.ClearSuppression();
    // A reason stays in force until the same reason is cleared; IsSuppressed reports it just like
    // a suppressed control.
    player.SetDisableReason(true, 3);
    EXPECT_TRUE(player.IsSuppressed(kPadR2));
    player.SetDisableReason(false, 3);
    EXPECT_TRUE(player.IsDown(kPadR2));
    {
        // Raises the level for the length of the scope; leaving the block puts the earlier level 0
        // back.
        ScopedInputPriority menu(3);
        EXPECT_EQ(player.priorityLevel, 3);
    }
    EXPECT_EQ(player.priorityLevel, 0);
}

// GetValues must agree with GetValue for each control, whatever the records, masks, level and
// count. GetValue serves as the reference, so a change to the bulk path is compared against the
// single one.
TEST(PadValuesTest, GetValuesIsGetValueOfEachControlForAnyCountAndMask) {
    PadInputState state{};
    state.Construct();
    // A fixed seed makes the sequence the same on each run, so a failure can be repeated. The
    // multiplication wraps in 32 bits, which is defined for unsigned values.
    uint32_t seed = 777;
    const auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    // Counts around the four-control steps, past the end and below zero.
    const int32_t counts[] = {-5, 0, 1, 3, 4, 5, 19, 20, 23, 28, 31, 32, 33, 1000};
    for (int round = 0; round < 400; ++round) {
        for (PadControlRecord* record : {&state.recordA, &state.recordB})
            for (uint32_t& v : record->values) {
                const uint32_t r = next();
                // The two low bits pick the kind of value: within 15 of the 32-bit maximum, just
                // above 0x80000000, or an ordinary 0 to 255. The large ones would expose a signed
                // comparison or a narrowing in the bulk path.
                v = (r & 3) == 0 ? 0xFFFFFFFFu - (r >> 28) : (r & 3) == 1 ? 0x80000000u + (r >> 20) : r >> 24;
            }
        for (uint32_t& mask : state.levelMasks) mask = (next() & 1) != 0 ? next() : ~0u;
        state.priorityLevel = static_cast<int32_t>(next() % kPadPriorityLevels);
        state.suppressionMask = (next() & 1) != 0 ? next() : 0u;
        state.disableReasons = (next() & 7) == 0 ? 1 : 0;
        state.useRecordA = next() & 1;
        for (const int32_t count : counts) {
            uint32_t out[kPadMaxControls + 2];
            std::fill(std::begin(out), std::end(out), 0xA5A5A5A5u);
            state.GetValues(out, count);
            // The number of elements that may be written: -5 gives 0 and 1000 gives 32. Everything
            // from there to the end of the array must keep its fill value.
            const int32_t n = std::clamp(count, 0, static_cast<int32_t>(kPadMaxControls));
            for (int32_t c = 0; c < n; ++c) ASSERT_EQ(out[c], state.GetValue(c)) << "control " << c;
            for (int32_t c = n; c < kPadMaxControls + 2; ++c)
                ASSERT_EQ(out[c], 0xA5A5A5A5u) << "count " << count << " wrote control " << c;
        }
    }
}

TEST_F(PadInputTest, PressesAndReleasesWithinTheHistory) {
    PadInputState& player = Player();
    // A chord counts as down only while all its buttons are down.
    const uint32_t chord = kPadMaskL1 | kPadMaskR1;
    EXPECT_FALSE(player.WasPressedWithin(chord, 3)) << "an empty history";
    // Each frame first pushes the previous record into the history and then reads the pad. This
    // leaves one entry, the empty record, so the chord is new.
    Frame(Buttons(kPadBitL1 | kPadBitR1)); // first entry: the empty record
    EXPECT_TRUE(player.WasPressedWithin(chord, 3)) << "fewer entries than asked: the newest decides";
    EXPECT_TRUE(player.WasJustPressed(chord));
    Frame(Buttons(kPadBitL1 | kPadBitR1));
    EXPECT_FALSE(player.WasJustPressed(chord));
    // Two frames back the record was still empty, so the press lies within 2. After the next frame
    // both of the last two entries hold the chord, and the press is found only within 3.
    EXPECT_TRUE(player.WasPressedWithin(chord, 2));
    Frame(Buttons(kPadBitL1 | kPadBitR1));
    EXPECT_FALSE(player.WasPressedWithin(chord, 2));
    EXPECT_TRUE(player.WasPressedWithin(chord, 3));
    EXPECT_FALSE(player.WasJustReleased(chord)) << "still held";
    Frame(Buttons(kPadBitL1));
    EXPECT_TRUE(player.WasReleasedWithin(chord, 1));
    EXPECT_TRUE(player.WasJustReleased(chord)) << "half the chord let go ends it";
    EXPECT_FALSE(player.WasJustReleased(kPadMaskL1)) << "L1 is still down";
    Frame(Buttons(0));
    EXPECT_FALSE(player.WasJustReleased(chord)) << "released a frame ago";
    EXPECT_TRUE(player.WasJustReleased(kPadMaskL1));
    EXPECT_TRUE(player.WasReleasedWithin(chord, 2));
    // The frame before held L1 alone, which is not the chord. The chord was last complete two
    // frames ago, so a window of 2 finds the release and a window of 1 does not.
    EXPECT_FALSE(player.WasReleasedWithin(chord, 1));
    // Far more frames than it takes to push out the entries that hold the chord.
    for (int i = 0; i < 20; ++i) Frame(Buttons(0));
    EXPECT_EQ(player.recordB.HistoryCount(), kPadHistoryCapacity) << "the oldest entries drop out";
    EXPECT_FALSE(player.WasReleasedWithin(chord, 16));
}

TEST_F(PadInputTest, AButtonHeldThroughAFocusLossReadsUpUntilPressedAgain) {
    static bool active = true;
    PadServices services = {};
    services.applicationActive = [] { return active; };
    Pads_SetServices(services);
    PadInputState& player = Player();
    Frame(Buttons(kPadBitFaceBottom));
    EXPECT_TRUE(player.IsDown(kPadCross));
    active = false;
    // The reset also arms a resync, so that a button held across the gap is not taken for a new
    // press on return.
    Frame(Buttons(kPadBitFaceBottom));
    EXPECT_FALSE(player.IsDown(kPadCross)) << "input is reset while the window is inactive";
    active = true;
    Frame(Buttons(kPadBitFaceBottom), kPadIdle); // an idle frame defines nothing
    // The first connected frame after the gap fixes the set of held buttons. Each reads as up
    // until it has been seen released.
    Frame(Buttons(kPadBitFaceBottom | kPadBitFaceTop));
    EXPECT_FALSE(player.IsDown(kPadCross)) << "held across the focus loss";
    EXPECT_FALSE(player.IsDown(kPadTriangle)) << "also pressed in the resync sample";
    // Letting go of the bottom button frees it alone; the top one is still held from the resync
    // frame and stays masked below.
    Frame(Buttons(kPadBitFaceTop));
    Frame(Buttons(kPadBitFaceBottom | kPadBitFaceTop));
    EXPECT_TRUE(player.IsDown(kPadCross)) << "released and pressed again";
    EXPECT_FALSE(player.IsDown(kPadTriangle));
    StoreOverlayActive = true;
    Frame(Buttons(kPadBitFaceBottom));
    EXPECT_FALSE(player.IsDown(kPadCross)) << "the store overlay counts as a focus loss";
    // The resync stays armed while the overlay is open and is resolved by a later sample.
    EXPECT_EQ(player.resync, 1);
    StoreOverlayActive = false;

    Frame(Buttons(0), kPadDisconnected);
    EXPECT_EQ(player.connected, 0);
    Frame(Buttons(kPadBitFaceTop), kPadIntercepted);
    // An intercepted pad counts as connected, unlike a missing one, although its buttons are
    // ignored.
    EXPECT_EQ(player.connected, 1);
    EXPECT_FALSE(player.IsDown(kPadTriangle)) << "an intercepted pad reads nothing";
    Pads_ResetList();
    Frame(Buttons(kPadBitFaceTop));
    EXPECT_EQ(player.connected, 0) << "no current pad";
}

TEST_F(PadInputTest, BlockHoldLatchesAfterTheDelayUntilAReleasingButton) {
    BlockHold = true;
    FrameClock_Init(); // a step of 1/60 s
    PadInputState& player = Player();
    // 29 frames of 1/60 s are 0.483 s and the 31 used below are 0.517 s. Exactly 30 is avoided,
    // since its sum could fall on either side of 0.5 through rounding.
    for (int frame = 0; frame < 29; ++frame) Frame(Buttons(kPadBitL1));
    Frame(Buttons(0));
    EXPECT_FALSE(player.IsDown(kPadL1)) << "released before 0.5 s";
    for (int frame = 0; frame < 31; ++frame) Frame(Buttons(kPadBitL1));
    Frame(Buttons(0));
    EXPECT_TRUE(player.IsDown(kPadL1)) << "latched: down after the release";
    EXPECT_EQ(player.recordB.values[kPadL1], 255u) << "at full pressure";
    Frame(Buttons(kPadBitFaceTop));
    EXPECT_TRUE(player.IsDown(kPadL1)) << "the top face button does not release on the default layout";
    Frame(Buttons(kPadBitR2));
    EXPECT_FALSE(player.IsDown(kPadL1));
    // The R2 press ended the latch for good: L1 does not come back once R2 is up.
    Frame(Buttons(0));
    EXPECT_FALSE(player.IsDown(kPadL1));

    // The evade button releases too: bottom face when player 0's evade layout is non-zero.
    player.layoutIds[kCC_InteractEvade] = 1;
    for (int frame = 0; frame < 31; ++frame) Frame(Buttons(kPadBitL1));
    Frame(Buttons(kPadBitFaceRight));
    EXPECT_TRUE(player.IsDown(kPadL1));
    Frame(Buttons(kPadBitFaceBottom));
    EXPECT_FALSE(player.IsDown(kPadL1));
}

TEST_F(PadInputTest, AimToggleKeepsAimingUntilPressedAgainButNotWhileBlocking) {
    AimToggle = true;
    PadInputState& player = Player();
    // A toggle needs a press and a release: the check comes after the frame without buttons, where
    // a plain hold would already read as up.
    Frame(Buttons(kPadBitL2));
    Frame(Buttons(0));
    EXPECT_TRUE(player.IsDown(kPadL2)) << "one press keeps aiming";
    EXPECT_EQ(player.recordB.values[kPadL2], 255u);
    Frame(Buttons(kPadBitL1));
    EXPECT_FALSE(player.IsDown(kPadL2)) << "the block control clears the latch";
    // Letting go of block does not bring the old latch back; aiming needs a new press.
    Frame(Buttons(0));
    EXPECT_FALSE(player.IsDown(kPadL2));
    Frame(Buttons(kPadBitL2));
    Frame(Buttons(0));
    EXPECT_TRUE(player.IsDown(kPadL2));
    Frame(Buttons(kPadBitL2));
    Frame(Buttons(0));
    EXPECT_FALSE(player.IsDown(kPadL2)) << "pressed again";

    // Combat layout 1 on a controller swaps the two.
    player.layoutIds[kCC_Combat] = 1;
    Frame(Buttons(kPadBitL1));
    Frame(Buttons(0));
    EXPECT_TRUE(player.IsDown(kPadL1));

    // With a screen open the options do nothing.
    PadServices services = {};
    // The latch set just above is still in effect when the screen opens, and it must not hold L1
    // down any longer.
    services.openScreenCount = [] { return 1; };
    Pads_SetServices(services);
    Frame(Buttons(0));
    EXPECT_FALSE(player.IsDown(kPadL1));
}

TEST_F(PadInputTest, ButtonSequencesAndRumble) {
    PadInputState& player = Player();
    // An empty frame follows each step, so the second press of up counts as a press of its own and
    // not as a longer hold.
    const uint32_t steps[] = {kPadBitDpadUp, kPadBitDpadUp, kPadBitDpadDown};
    for (uint32_t bit : steps) {
        Frame(Buttons(bit));
        player.UpdateButtonSequence();
        Frame(Buttons(0));
        player.UpdateButtonSequence();
    }
    // The history shifts left by 3 bits for each press and adds the control's mask, so the newest
    // press sits lowest. Built here for up, up, down.
    const uint32_t code = (((kPadMaskUp << 3) | kPadMaskUp) << 3) | kPadMaskDown;
    EXPECT_FALSE(player.MatchButtonSequence(code ^ 1));
    EXPECT_TRUE(player.MatchButtonSequence(code));
    // Once a sequence has matched, even a code that does not fit answers true until the next
    // update, which clears both the match and the history.
    EXPECT_TRUE(player.MatchButtonSequence(0)) << "latched";
    player.UpdateButtonSequence();
    EXPECT_FALSE(player.MatchButtonSequence(0x7)) << "a latched match clears the history";

    // The small motor becomes the first value and the large one the second: 100 * 2 = 200, and 200
    // * 2 = 400 is held at 255.
    player.SetVirtualControl(kPadSmallMotor, 100);
    player.SetVirtualControl(kPadLargeMotor, 200);
    player.vibrationScale = 2.0f;
    player.ApplyVibration();
    ASSERT_EQ(pad.vibrations.size(), 1u);
    EXPECT_EQ(pad.vibrations[0].first, 200.0f);
    EXPECT_EQ(pad.vibrations[0].second, 255.0f) << "clamped";
    FrameClock_SetWorldTimeFactor(0.0f);
    player.ApplyVibration();
    // A frozen clock still sends a call, with zeros, so that motors already running stop. A
    // disconnected player sends none, which is why the count stays at 2 below.
    EXPECT_EQ(pad.vibrations[1].first, 0.0f) << "time frozen: the motors stop";
    player.connected = 0;
    player.ApplyVibration();
    EXPECT_EQ(pad.vibrations.size(), 2u);
}

TEST_F(PadInputTest, ThePoseDeltaTakesTheLastValidPoseToTheCurrentOne) {
    PadInputState& player = Player();
    PadSample tracked = {};
    tracked.trackingValid = 1;
    // The fourth component is the quaternion's w, so 1 there with zeros elsewhere means no
    // rotation.
    tracked.orientation[3] = 1.0f;
    tracked.position[0] = 1000.0f; // millimetres
    Frame(tracked);
    // Positions arrive in millimetres and are kept in metres: 1000 becomes 1.0.
    EXPECT_EQ(player.lastValidPosition[0], 1.0f);
    PadSample moved = tracked;
    // Without valid tracking the current pose still moves, but the last valid one stays at 1 m.
    // The delta is therefore 3 - 1 = 2 along x, stored in row 3 of the matrix, with an unchanged
    // rotation.
    moved.trackingValid = 0;
    moved.position[0] = 3000.0f;
    Frame(moved);
    const Mat44 delta = player.GetPoseDelta();
    EXPECT_NEAR(Mat44_Get(delta, 3, 0), 2.0f, 1e-5f);
    EXPECT_NEAR(Mat44_Get(delta, 0, 0), 1.0f, 1e-5f);
}

} // namespace
