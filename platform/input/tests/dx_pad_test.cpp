// The XInput back end over the XInput layer's device side: conversion, the probing timeline,
// idle packets, vibration and the controller model from the store's input interface.
#include "platform/input/dx_pad.h"
#include "platform/input/tests/pad_test_support.h"
#include "shim/store/local_store.h"
#include "shim/xinput/xinput.h"

#include <gtest/gtest.h>

namespace {

// One tick is a millisecond here, so the probe interval of one second is 1000 ticks.
constexpr int64_t kDxTestTicksPerSecond = 1000;
// The clock the pads read through DxTestCounter. It moves only when a test adds to it, which makes
// the probing exact.
int64_t g_dxTestNow = 0;
int64_t DxTestCounter() {
    return g_dxTestNow;
}

// The HUD setting and the open-screen count that the service lambdas report. They are globals so
// the lambdas need no captures.
int32_t g_dxTestHud = 0;
int32_t g_dxTestScreens = 0;

class DxPadTest : public padtest::PadFixture {
protected:
    // The base fixture is set up first and the services are installed after it. Device state and
    // clock are global, so both are put back for each test.
    void SetUp() override {
        PadFixture::SetUp();
        xinput::Device_Reset();
        g_dxTestNow = 5 * kDxTestTicksPerSecond;
        g_dxTestHud = 0;
        g_dxTestScreens = 0;
        PadServices services{};
        services.hudDisplaySetting = [] { return g_dxTestHud; };
        services.openScreenCount = [] { return g_dxTestScreens; };
        Pads_SetServices(services);
    }
    void TearDown() override {
        xinput::Device_Reset();
        // Drops a local store that a test installed; otherwise the next test would find controller
        // types where it expects no store.
        steam::UseNoStore();
        PadFixture::TearDown();
    }
    /// A pad that has found user 0 (probed at 1, 2, 3, then 0).
    static void FindSlotZero(DxPad& pad) {
        // Each update comes 1001 ticks after the last, just over the interval, so each one probes
        // a slot. Slot 0 comes fourth. Slots 1 to 3 are found on the way if they are plugged in,
        // which the vibration test uses for slot 2.
        for (int i = 0; i < 4; ++i) {
            g_dxTestNow += kDxTestTicksPerSecond + 1;
            pad.Update();
        }
    }
};

TEST_F(DxPadTest, PacketsConvertThroughTheButtonMapTriggersAndSticks) {
    // The gamepad fields are buttons, left trigger, right trigger, left x, left y, right x, right
    // y. Sticks are divided by 32767 and y changes sign: -16384 gives about -0.5, and a left y of
    // 32767 gives -1. Triggers are divided by 255, so 51 gives 0.2.
    struct Row {
        const char* name;
        xinput::XINPUT_GAMEPAD gamepad;
        int32_t hud;
        int32_t screens;
        uint32_t buttons;
        uint8_t touch;
        float leftX, leftY, rightX, rightY, l2, r2;
        bool input;
    };
    const Row rows[] = {
        {"A and up",
         {0x1001, 0, 0, 0, 0, 0, 0},
         0,
         0,
         kPadBitFaceBottom | kPadBitDpadUp,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         true},
        {"Y X B shoulders",
         {0xE300, 0, 0, 0, 0, 0, 0},
         0,
         0,
         kPadBitFaceTop | kPadBitFaceLeft | kPadBitFaceRight | kPadBitL1 | kPadBitR1,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         true},
        {"start thumbs dpad",
         {0x00DE, 0, 0, 0, 0, 0, 0},
         0,
         0,
         kPadBitOptions | kPadBitL3 | kPadBitR3 | kPadBitDpadDown | kPadBitDpadLeft | kPadBitDpadRight,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         true},
        {"back is also the touch-pad click",
         {0x0020, 0, 0, 0, 0, 0, 0},
         0,
         0,
         kPadBitShare | kPadBitTouchClick,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         true},
        {"back touches with HUD 3",
         {0x0020, 0, 0, 0, 0, 0, 0},
         3,
         0,
         kPadBitShare,
         1,
         0,
         0,
         0,
         0,
         0,
         0,
         true},
        {"but not in a menu",
         {0x0020, 0, 0, 0, 0, 0, 0},
         3,
         1,
         kPadBitShare | kPadBitTouchClick,
         0,
         0,
         0,
         0,
         0,
         0,
         0,
         true},
        {"triggers alone are not input",
         {0, 255, 51, 0, 0, 0, 0},
         0,
         0,
         kPadBitL2 | kPadBitR2,
         0,
         0,
         0,
         0,
         0,
         1.0f,
         0.2f,
         false},
        {"sticks: y negated",
         {0, 0, 0, 32767, 32767, -16384, -32767},
         0,
         0,
         0,
         0,
         1.0f,
         -1.0f,
         -0.5f,
         1.0f,
         0,
         0,
         true},
        {"-32768 is not held at -1",
         {0, 0, 0, -32768, 0, 0, 0},
         0,
         0,
         0,
         0,
         -1.0000305f,
         0,
         0,
         0,
         0,
         0,
         true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        xinput::Device_Reset();
        g_dxTestHud = row.hud;
        g_dxTestScreens = row.screens;
        DxPad pad(&DxTestCounter, kDxTestTicksPerSecond);
        ASSERT_TRUE(pad.Init());
        // The slot is found with an empty gamepad first. The row's state is then a change on a
        // connected slot, so the next update sees a new packet and ReadState answers connected,
        // not idle.
        xinput::Device_SetGamepad(0, {});
        FindSlotZero(pad);
        xinput::Device_SetGamepad(0, row.gamepad);
        pad.Update();
        // Filled with other bits beforehand, so a ReadState that wrote nothing would fail the
        // comparison.
        PadSample sample = padtest::Buttons(0xdead);
        ASSERT_EQ(pad.ReadState(&sample, 0), kPadConnected);
        EXPECT_EQ(sample.buttons, row.buttons);
        EXPECT_EQ(sample.touchActive, row.touch);
        EXPECT_EQ(pad.IsTouchActive(0), row.touch != 0);
        EXPECT_NEAR(sample.leftX, row.leftX, 1e-5f);
        EXPECT_NEAR(sample.leftY, row.leftY, 1e-5f);
        // The right stick gets a wider tolerance because -16384 / 32767 is -0.500015, which is
        // 1.5e-5 away from the -0.5 in the table.
        EXPECT_NEAR(sample.rightX, row.rightX, 1e-4f);
        EXPECT_NEAR(sample.rightY, row.rightY, 1e-4f);
        EXPECT_NEAR(sample.l2, row.l2, 1e-6f);
        EXPECT_NEAR(sample.r2, row.r2, 1e-6f);
        EXPECT_EQ(pad.HadInput(), row.input);
        // Face and shoulder buttons are digital here, so their pressure is exactly 1 or 0 and
        // follows the button bit.
        EXPECT_EQ(sample.pressures[kPressureFaceBottom], (row.buttons & kPadBitFaceBottom) ? 1.0f : 0.0f);
        EXPECT_EQ(sample.pressures[kPressureL1], (row.buttons & kPadBitL1) ? 1.0f : 0.0f);
    }
}

TEST_F(DxPadTest, DisconnectedSlotsAreProbedOneASecondInTurn) {
    DxPad pad(&DxTestCounter, kDxTestTicksPerSecond);
    xinput::Device_SetGamepad(0, {}); // plugged in before the start
    // {ticks advanced before the frame, the slot expected to be asked, slot 0 connected after}
    const struct {
        // The 16 and 984 ticks add up to exactly 1000 since the first probe and nothing is asked;
        // one more tick makes 1001 and slot 2 gets its turn.
        int64_t advance;
        int32_t probed; // -1: none
        bool found;
    } frames[] = {
        {0, 1, false},                                       // the first update already probes slot 1
        {16, -1, false},                                     // within the second: nothing
        {984, -1, false},                                    // exactly one second is not more
        {1, 2, false},    {1001, 3, false}, {1001, 0, true}, // about four seconds in
        {16, -1, true},
    };
    uint32_t calls[4] = {};
    for (const auto& frame : frames) {
        g_dxTestNow += frame.advance;
        pad.Update();
        // Slots 1 to 3 are checked by the growth of their call counts, one call or none per frame.
        // Slot 0 is checked through the found column, as it is the only one plugged in.
        for (int32_t slot = 1; slot < 4; ++slot) {
            const uint32_t now = xinput::Device_GetStateCalls(static_cast<xinput::DWORD>(slot));
            EXPECT_EQ(now - calls[slot], slot == frame.probed ? 1u : 0u) << "slot " << slot;
            calls[slot] = now;
        }
        EXPECT_EQ(pad.IsConnected(0), frame.found);
    }
    const uint32_t before = xinput::Device_GetStateCalls(0);
    pad.Update();
    EXPECT_EQ(xinput::Device_GetStateCalls(0), before + 1) << "a connected slot is polled every frame";
    // The gamepad has not changed since it was found, so the slot is connected but idle.
    EXPECT_EQ(pad.GetConnectionState(0), kPadIdle);
    // A connected slot is asked in every update, so the loss shows in the next one without any
    // time passing.
    xinput::Device_Disconnect(0);
    pad.Update();
    EXPECT_EQ(pad.GetConnectionState(0), kPadDisconnected);
}

TEST_F(DxPadTest, ARepeatedPacketIsIdleAndKeepsTheSample) {
    DxPad pad(&DxTestCounter, kDxTestTicksPerSecond);
    xinput::Device_SetGamepad(0, {});
    FindSlotZero(pad);
    // Unlike the empty state the slot was found with, this is a new packet: it converts and counts
    // as input.
    xinput::Device_SetGamepad(0, {0x1000, 0, 0, 0, 0, 0, 0});
    pad.Update();
    EXPECT_TRUE(pad.HadInput());
    xinput::Device_SetGamepad(0, {0x1000, 0, 0, 0, 0, 0, 0}); // the same state: the same packet
    pad.Update();
    PadSample sample = {};
    EXPECT_EQ(pad.ReadState(&sample, 0), kPadIdle);
    EXPECT_EQ(sample.buttons, kPadBitFaceBottom);
    EXPECT_FALSE(pad.HadInput()) << "a pad held still reports no input";

    // Index 4 is past the four slots. The sample must come back as it was, which the marker value
    // 0x77 shows.
    PadSample untouched = padtest::Buttons(0x77);
    EXPECT_EQ(pad.ReadState(&untouched, 4), kPadDisconnected);
    EXPECT_EQ(untouched.buttons, 0x77u);
    char text[16];
    pad.DescribeState(text, sizeof text, 0);
    EXPECT_STREQ(text, "no handle");
}

TEST_F(DxPadTest, VibrationReachesConnectedSlotsOnly) {
    DxPad pad(&DxTestCounter, kDxTestTicksPerSecond);
    xinput::Device_SetGamepad(0, {});
    xinput::Device_SetGamepad(2, {});
    FindSlotZero(pad);
    ASSERT_TRUE(pad.IsConnected(2));
    // Values from 0 to 255 are multiplied by 256 for the motors: 10 gives 2560 and 255 gives
    // 65280.
    pad.SetVibration(2, 10.0f, 255.0f);
    xinput::XINPUT_VIBRATION motors = {};
    ASSERT_TRUE(xinput::Device_GetVibration(2, &motors));
    EXPECT_EQ(motors.wLeftMotorSpeed, 2560) << "the first value drives the left motor";
    EXPECT_EQ(motors.wRightMotorSpeed, 65280);
    // The clock stands still from here, so the pad does not probe slot 3 again and its state stays
    // 0 although the device is present.
    xinput::Device_SetGamepad(3, {}); // connected at the device, not yet found by the pad
    pad.SetVibration(3, 100.0f, 100.0f);
    pad.SetVibration(7, 100.0f, 100.0f);
    ASSERT_TRUE(xinput::Device_GetVibration(3, &motors));
    EXPECT_EQ(motors.wLeftMotorSpeed, 0) << "a slot whose state is 0 gets nothing";
    // -5 is held at 0, and 1e9 at 65535, the largest 16-bit motor speed.
    pad.SetVibration(2, -5.0f, 1.0e9f);
    xinput::Device_GetVibration(2, &motors);
    EXPECT_EQ(motors.wLeftMotorSpeed, 0);
    EXPECT_EQ(motors.wRightMotorSpeed, 65535) << "held to the motor's range";
}

TEST_F(DxPadTest, TheStoresInputInterfaceNamesTheControllerModel) {
    DxPad pad(&DxTestCounter, kDxTestTicksPerSecond);
    EXPECT_TRUE(pad.IsGeneric()) << "no store: generic";
    EXPECT_FALSE(pad.IsMiravelPad(0));

    steam::LocalStoreConfig config;
    // Pad 3 is left without a type on purpose: it has to answer generic, like the Xbox One
    // controller on pad 2.
    config.controllerTypes[0] = steam::k_ESteamInputType_PS5Controller;
    config.controllerTypes[1] = steam::k_ESteamInputType_PS4Controller;
    config.controllerTypes[2] = steam::k_ESteamInputType_XBoxOneController;
    steam::UseLocalStore(config);
    Store_Construct();
    ASSERT_TRUE(Store_Start());
    ASSERT_EQ(Store_GetState(), 1);
    // Asking in state 1 must not start the input interface; the init count stays 0 until the
    // callbacks have moved the store to state 2.
    EXPECT_TRUE(pad.IsGeneric()) << "before the statistics arrive";
    EXPECT_EQ(steam::LocalStore_GetRecord().inputInitCount, 0);
    Store_RunCallbacks();
    ASSERT_EQ(Store_GetState(), 2);
    // This call is needed before the table below: it performs the start, and only later calls
    // answer from the controller types.
    EXPECT_TRUE(pad.IsGeneric()) << "the call that starts the input interface still answers generic";
    EXPECT_EQ(steam::LocalStore_GetRecord().inputInitCount, 1);

    const struct {
        // IsGeneric has no index argument; it looks at the pad player 0 is assigned to. -1 means
        // no pad and reads as generic.
        int32_t playerPad;
        bool generic;
    } rows[] = {{0, false}, {1, false}, {2, true}, {3, true}, {-1, true}};
    for (const auto& row : rows) {
        Player(0).padIndex = row.playerPad;
        EXPECT_EQ(pad.IsGeneric(), row.generic) << "player 0 on pad " << row.playerPad;
    }
    EXPECT_EQ(steam::LocalStore_GetRecord().inputInitCount, 1) << "started once";
    // The index is the pad's own, not the player's: player 0 is on pad -1 after the loop and pad 0
    // still answers true. Only the PS5 type qualifies; the PS4 controller on pad 1 does not.
    EXPECT_TRUE(pad.IsMiravelPad(0));
    EXPECT_FALSE(pad.IsMiravelPad(1));
    EXPECT_FALSE(pad.IsMiravelPad(3));
    EXPECT_FALSE(pad.IsMiravelPad(4));
    Store_Shutdown();
    Store_Construct(); // clears the store object's ids
    Store_DestroyCallbacks();
}

} // namespace
