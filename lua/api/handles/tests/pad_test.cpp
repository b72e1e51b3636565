// The "Pad" class over player 0's input state: button masks, the UI disable bits, stick
// damping, the light colour sent to a recording device, the attribute queries and the
// combat-or-equip edge.
#include "lua/api/handles/lua_pad.h"

#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/tests/lua_test_support.h"
#include "platform/input/hw_pad.h"
#include "platform/input/pad_input_state.h"
#include "platform/input/pad_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Stands in for a real controller. The two light calls are logged as text in the order they
// arrive, so a test can compare the whole sequence, and the three flags decide what the identity
// queries answer.
class RecordingPad final : public HwPad {
public:
    RecordingPad() : HwPad(16) {}
    std::vector<std::string> calls;
    bool keyboard = false, generic = false, miravel = false;
    bool Init() override { return true; }
    PadConnectionState GetConnectionState(int32_t) override { return PadConnectionState{}; }
    bool Update() override { return false; }
    PadConnectionState ReadState(PadSample*, int32_t) override { return PadConnectionState{}; }
    void SetVibration(int32_t, float, float) override {}
    bool IsConnected(int32_t) override { return true; }
    void SetLightBar(int32_t index, uint8_t r, uint8_t g, uint8_t b) override {
        calls.push_back("light " + std::to_string(index) + ": " + std::to_string(r) + " " + std::to_string(g) +
                        " " + std::to_string(b));
    }
    void ResetLightBar(int32_t index) override { calls.push_back("reset " + std::to_string(index)); }
    bool IsKeyboardAndMouse() override { return keyboard; }
    bool IsGeneric() override { return generic; }
    // True for index 2 alone, the padIndex that SetUp gives player 0. A query that passed the
    // player number instead would answer false.
    bool IsMiravelPad(int32_t index) override { return miravel && index == 2; }
};

class PadTest : public luatest::BareVM, public ::testing::Test {
protected:
    RecordingPad device;
    PadInputState* pad = nullptr;
    // The classes are registered before the VM opens. The padIndex of 2 differs on purpose from
    // player number 0, so mixing up the two shows in the results.
    void SetUp() override {
        LuaCodeSideClasses_Register();
        LuaPad_Register();
        pad = PadInput_Player(0);
        pad->Construct();
        pad->padIndex = 2;
        Pads_ResetList();
        OpenVM();
        // The class table is stored into the globals, which is what lets the scripts write
        // Pad.GetPad. Clearing the stack afterwards drops both helper values.
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassPad, L, -1);
        lua_settop(L, 0);
        RunScript("pad = Pad.GetPad(0)");
    }
    // The tests put the address of the fixture's own device into the pad list, so the list is
    // reset before that device is destroyed. Empty services are set so that fineChisel does not
    // reach the next test.
    void TearDown() override {
        CloseVM();
        Pads_ResetList();
        pad->Destroy();
        LuaPad_SetServices(LuaPadServices{});
    }
};

// The cases run in order on one pad, and each builds on the mask left by the one before. Disabling
// all leaves buttons 8, 11 and 16 enabled. Button numbers wrap at 32, so 33 disables button 1.
TEST_F(PadTest, ButtonMasksAndTheUiDisableBits) {
    RunCases({
        {"pad:DisableAllGameButtons() return pad:IsGameButtonDisabled(8)", "false"},
        {"return pad:IsGameButtonDisabled(11)", "false"},
        {"return pad:IsGameButtonDisabled(0)", "true"},
        {"return pad:IsGameButtonDisabled(16)", "false"},
        {"pad:ClearAllDisabledGameButtons() pad:DisableGameButton(33) return pad:IsGameButtonDisabled(1)",
         "true"},
        {"pad:EnableGameButton(-31) return pad:IsGameButtonDisabled(1)", "false"}, // -31 mod 32 = 1
        {"pad:DisableGameButton('x') return pad:IsGameButtonDisabled(0)", "true"}, // a non-number is 0
    });
    // Button 1 was enabled again through -31, so only bit 0, set by the non-number, is left.
    EXPECT_EQ(pad->suppressionMask, 1u);
    RunScript("pad:ClearAllDisabledGameButtons()");
    // The second argument picks a disable reason: 9 has no effect, while 2 disables the button
    // until the same reason is cleared.
    RunCases({
        {"pad:UIDisableHack(true, 9) return pad:IsGameButtonDisabled(5)", "false"},
        {"pad:UIDisableHack(0, 2) return pad:IsGameButtonDisabled(5)", "true"}, // 0 is true
        {"pad:UIDisableHack(false, 2) return pad:IsGameButtonDisabled(5)", "false"},
    });
    // Zero shows both that reason 2 was cleared and that 9 left no bit behind.
    EXPECT_EQ(pad->disableReasons, 0);
}

TEST_F(PadTest, DampingSwitchesAndTheLightColour) {
    RunScript("pad:OverrideLeftStickDamping(0.5) pad:OverrideRightStickDamping(0.25)");
    EXPECT_EQ(pad->sticks[kPadStickLeft].smoothingOverride, 0.5f);
    RunScript("pad:ResetLeftStickDamping()");
    // Here -1 means no override. Resetting the left stick must leave the right stick's 0.25 alone.
    EXPECT_EQ(pad->sticks[kPadStickLeft].smoothingOverride, -1.0f);
    EXPECT_EQ(pad->sticks[kPadStickRight].smoothingOverride, 0.25f);
    RunScript("pad:PhotoModeButtonMappingHack(true) pad:SetJumpTutorial(1)");
    EXPECT_EQ(pad->useRecordA, 1);
    // The tutorial flag is kept per player: setting it through player 0's pad leaves player 1's
    // unset.
    EXPECT_TRUE(LuaPad_JumpTutorial(0));
    EXPECT_FALSE(LuaPad_JumpTutorial(1));

    RunScript("pad:SetLightColor(0xFF8000)"); // no device: nothing
    Pads_List().currentPad = &device;
    RunScript("pad:SetLightColor(0xFF8000) pad:ResetLightColor()");
    pad->padIndex = -1;
    RunScript("pad:SetLightColor(0x123456)"); // no bound device
    // Three colours were requested, but only the one with both a device and a bound index arrives.
    // 0xFF8000 splits into red 0xFF = 255, green 0x80 = 128 and blue 0.
    EXPECT_EQ(device.calls, (std::vector<std::string>{"light 2: 255 128 0", "reset 2"}));
}

// The queries are read without a call, as pad.IsGeneric. With no device in the list they answer
// false rather than raise.
TEST_F(PadTest, QueriesAreAttributesAndBadHandlesRaise) {
    RunCases({
        {"return pad.IsKeyboardAndMouse", "false"},
        {"return pad.GetChiselSpeed", "0.05"},
    });
    device.keyboard = device.generic = device.miravel = true;
    // These queries go by lastActivePad, whereas the light calls in the test above needed
    // currentPad, which is not set here.
    Pads_List().lastActivePad = &device;
    LuaPadServices services;
    // A true answer here switches the chisel speed from 0.05 to 0.001.
    services.fineChisel = [] { return true; };
    LuaPad_SetServices(services);
    RunCases({
        {"return pad.IsKeyboardAndMouse", "true"},
        {"return pad.IsGeneric", "true"},
        {"return pad.IsMiravelPad", "true"}, // asked for controller 0's device index
        {"return pad.GetChiselSpeed", "0.001"},
        {"return select('#', Pad.GetPad(1))", "1"},
        {"return Pad.GetPad(2)", "Pad 2 is out of range"},
        {"return Pad.GetPad(-1)", "Pad -1 is out of range"},
        {"return pad.DisableGameButton({}, 1)",
         "Failed to unbox argument 1 as a 'Pad' during method call -- got a 'table' instead"},
    });
}

// Walks one button, 0x2, through every condition in turn. Each step changes the record or a mask
// left by the step before, so the order matters.
TEST_F(PadTest, CombatOrEquipButtonsJustDown) {
    pad->priorityLevel = 0;
    pad->levelMasks[0] = 0xFFFFFFFFu;
    PadControlRecord& r = pad->recordB;
    r.Clear();
    r.buttons = 0x2; // down now, no earlier sample
    EXPECT_EQ(RunScript("return pad.CombatOrEquipButtonJustDown"), "true");
    // The latest earlier sample now has the button down too, so there is no edge any more.
    r.PushHistory(0x2);
    EXPECT_EQ(RunScript("return pad.CombatOrEquipButtonJustDown"), "false") << "held, not just down";
    r.buttons = 0x2 | 0x10; // 0x10 is no combat button
    // An empty earlier sample brings the edge back, so the false that follows can only come from
    // the suppression mask.
    r.PushHistory(0x0);
    pad->suppressionMask = 0x2;
    EXPECT_EQ(RunScript("return pad.CombatOrEquipButtonJustDown"), "false") << "disabled at level 0";
    pad->priorityLevel = 1;
    pad->levelMasks[1] = 0x2;
    EXPECT_EQ(RunScript("return pad.CombatOrEquipButtonJustDown"), "true") << "a higher layer ignores them";
    // Unlike suppression, the blocked mask still counts at level 1.
    pad->blockedMask = 0x2;
    EXPECT_EQ(RunScript("return pad.CombatOrEquipButtonJustDown"), "false");
}

} // namespace
