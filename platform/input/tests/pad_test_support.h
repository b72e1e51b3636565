// A scripted back end that records what the pad code asks of it, and a fixture that gives each
// test an empty pad list, fresh players and no services.
#pragma once

#include "platform/input/controller_layouts.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"
#include "platform/store/store.h"
#include "platform/time/frame_clock.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace padtest {

// Answers the HwPad calls from public fields that a test sets directly, and keeps a count of
// updates and a record of vibration calls for the test to check. Input does not expire: hadInput
// stays as set through any number of updates until the test clears it. PadFixture complements it
// by emptying the shared pad list and services around each test and giving the players and global
// settings known values beforehand.
class FakePad final : public HwPad {
public:
    // The defaults describe a generic controller. Tests pass true for a keyboard and mouse, or
    // false, false for a controller that is not generic.
    explicit FakePad(const char* name, bool keyboardAndMouse = false, bool generic = true)
        : HwPad(16), name(name), keyboardAndMouse(keyboardAndMouse), generic(generic) {}

    bool Init() override { return initResult; }
    PadConnectionState GetConnectionState(int32_t index) override {
        return index >= 0 && index < 4 ? states[index] : kPadDisconnected;
    }
    bool Update() override {
        ++updates;
        return updateResult;
    }
    // An index outside 0 to 3 leaves the output untouched, as the tests expect of the real back
    // ends. A valid index copies the sample whatever the state, even disconnected.
    PadConnectionState ReadState(PadSample* out, int32_t index) override {
        if (index < 0 || index >= 4) return kPadDisconnected;
        *out = samples[index];
        return states[index];
    }
    void SetVibration(int32_t index, float first, float second) override {
        vibrations.push_back({index, first, second});
    }
    // Idle and intercepted both count as connected here, because only kPadDisconnected denies it.
    bool IsConnected(int32_t index) override { return GetConnectionState(index) != kPadDisconnected; }
    int32_t GetHandle(int32_t index) override { return index == 0 ? handle : -1; }
    bool IsKeyboardAndMouse() override { return keyboardAndMouse; }
    bool IsGeneric() override { return generic; }
    bool HadInput() override { return hadInput; }

    struct Vibration {
        int32_t index;
        float first;
        float second;
    };
    std::string name;
    bool keyboardAndMouse;
    bool generic;
    bool initResult = true;
    bool updateResult = true;
    bool hadInput = false;
    int32_t handle = -1;
    int updates = 0;
    PadConnectionState states[4] = {};
    PadSample samples[4] = {};
    std::vector<Vibration> vibrations;
};

class PadFixture : public testing::Test {
protected:
    void SetUp() override {
        // The globals outlive a test, so they are set before it runs, not only put back
        // afterwards.
        DestroyPads();
        Pads_SetServices({});
        ControllerConfigs_Set(nullptr, nullptr, 0);
        PadInput_SetUpPlayers(Pads_List().defaultOrder);
        FrameClock_Reset();
        StoreOverlayActive = false;
        BlockHold = false;
        BlockHoldDelay = 0.5f;
        AimToggle = false;
        PrecisionMouseMode = false;
    }
    void TearDown() override {
        DestroyPads();
        Pads_SetServices({});
        ControllerConfigs_Set(nullptr, nullptr, 0);
        FrameClock_Reset();
        StoreOverlayActive = false;
    }
    // The pointer is dereferenced at once, so the player must be one that PadInput_Player has an
    // entry for.
    static PadInputState& Player(int32_t player = 0) { return *PadInput_Player(player); }
};

// Sticks, triggers and touch fields stay zero, so a test sees only the buttons it names.
inline PadSample Buttons(uint32_t buttons) {
    PadSample sample = {};
    sample.buttons = buttons;
    return sample;
}

} // namespace padtest
