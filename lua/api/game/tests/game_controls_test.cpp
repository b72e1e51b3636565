// The "game" library's controls, trophy, feed, capture and stress functions called from a script.
#include "lua/api/game/lua_game_controls.h"
#include "lua/api/game/lua_game_options.h"
#include "lua/api/game/lua_game_requests.h"

#include "cinematics/trophies.h"
#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/tests/lua_test_support.h"
#include "platform/input/key_bindings.h"
#include "platform/input/pad_list.h"
#include "platform/options/options_record.h"
#include "platform/store/achievements.h"
#include "platform/store/store.h"
#include "render/passes/ren_pass_screenshot.h"
#include "shim/rawinput/keyboard_layout.h"
#include "shim/store/local_store.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives each test its own Lua state holding the "game" module. Options and key bindings are shared
// by the whole process, so they are put back to their defaults both before and after a test, which
// keeps the tests independent of their order.
class GameControlsTest : public testing::Test {
protected:
    void SetUp() override {
        luatest::StartMemory();
        LuaCodeSideClasses_Register();
        LuaGameOptionsInit();
        Options_Live() = OptionsLive{};
        SetDefaultKeyBindings();
        KeyBindings_CancelCapture();
        // Saved because one test switches to a French layout; TearDown activates this one again.
        layout_ = rawinput::GetKeyboardLayout(0);
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        // Index -1 is the global table pushed just above, which is where the module is attached.
        // The settop that follows leaves the stack empty for the first Run.
        LuaPushModuleTable(&g_LuaClassGame, L, -1);
        lua_settop(L, 0);
    }
    void TearDown() override {
        lua_close(L);
        (void)rawinput::ActivateKeyboardLayout(layout_, 0);
        // Removes the services that the options test installs, so later tests don't read its
        // override.
        LuaGameControls_InstallServices(nullptr);
        KeyBindings_CancelCapture();
        SetDefaultKeyBindings();
        Options_Live() = OptionsLive{};
    }
    // With a request queue that runs when the call returns, or without any.
    std::string Run(const std::string& script, bool queue = true) {
        // Declared outside the inner block so that the text outlives the queue scope, which has
        // closed by the time the caller checks any effect.
        std::string got;
        {
            // Passing null instead of the state is how a test asks for no queue. A script that
            // needs one then fails, as UnlockTrophy(49) does below.
            ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, queue ? L : nullptr, nullptr);
            // A chunk that fails to compile and one that fails while running both leave their
            // message on top of the stack, so one else branch serves both. The call asks for
            // exactly one result: extra ones are dropped and a missing one becomes nil. Scripts
            // that must tell "no value" from nil therefore use select('#', ...).
            if (luaL_loadstring(L, script.c_str()) == LUA_OK && lua_pcall(L, 0, 1, 0) == LUA_OK)
                got = lua_isnoneornil(L, -1) ? "nil" : luaL_tolstring(L, -1, nullptr);
            else
                got = std::string("error: ") + lua_tostring(L, -1);
        }
        // Drops the result and the string luaL_tolstring pushed; the text has already been copied,
        // and the next Run starts with an empty stack.
        lua_settop(L, 0);
        return got;
    }
    lua_State* L = nullptr;
    rawinput::HKL layout_ = nullptr;
};

TEST_F(GameControlsTest, KeysOfTheActionsAndTheTwoDefaultMappings) {
    // Actions 17 and -1 give no value at all, so select counts 0 where a returned nil would count
    // 1. Under mapping 2, action 12 is mouse_rightKey and action 9 is ctrlKey; a following call
    // with -2 gives action 12 ctrlKey.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"return game.GetKey(13)", "shiftKey"},
        {"return game.GetKey(0)", "oneKey"},
        {"return game.GetKey(16)", "mKey"},
        {"return select('#', game.GetKey(17))", "0"},
        {"return select('#', game.GetKey(-1))", "0"},
        {"return game.GetKey('x')",
         "error: [string \"return game.GetKey('x')\"]:1: bad argument #1 to 'GetKey' "
         "(number expected, got string)"},
        {"game.SetDefaultKeyboardMapping(2) return game.GetKey(12) .. game.GetKey(9)",
         "mouse_rightKeyctrlKey"},
        {"game.SetDefaultKeyboardMapping(2) game.SetDefaultKeyboardMapping(-2) return game.GetKey(12)",
         "ctrlKey"},
        {"return game.AreSomeFunctionsUnmapped()", "false"},
    };
    for (const auto& c : cases) {
        // The mapping scripts replace the bindings for the whole process, so every case starts
        // from the defaults.
        SetDefaultKeyBindings();
        EXPECT_EQ(Run(c.script), c.result) << c.script;
    }
    // The layout in use names the key: the block key 'q' sits where AZERTY has its 'a'.
    (void)rawinput::ActivateKeyboardLayout(rawinput::LoadKeyboardLayoutA("fr-FR", 0), 0);
    EXPECT_EQ(Run("return game.GetKey(11)"), "aKey");
}

TEST_F(GameControlsTest, OnlyUnboundActionsMovesOrHotkeysCountAsUnmapped) {
    // Select and rage lose both of their keys as well, yet the answer stays false: some slots are
    // left out of the check.
    const struct {
        const char* what;
        eKeyFamily family;
        int32_t slot;
        bool unmapped;
    } cases[] = {
        {"select", kFamilyButton, kButtonSlotSelect, false},
        {"rage", kFamilyChord, kChordSlotRage, false},
        {"map", kFamilyButton, kButtonSlotMap, true},
        {"look down", kFamilyMove, kMoveSlotLookDown, true},
        {"hud", kFamilyHotkey, kHotkeySlotHud, true},
    };
    for (const auto& c : cases) {
        SetDefaultKeyBindings();
        // Both keys of the slot have to go, since one that remains keeps the action mapped.
        // Unbinding takes a key and not a slot, so the slot's key is looked up first.
        for (bool primary : {true, false})
            KeyBindings_UnbindKey(KeyBindings_SlotKey(c.family, c.slot, primary));
        EXPECT_EQ(Run("return game.AreSomeFunctionsUnmapped()"), c.unmapped ? "true" : "false") << c.what;
    }
    // One key left is enough.
    SetDefaultKeyBindings();
    KeyBindings_UnbindKey(KeyLetter('r'));
    EXPECT_EQ(Run("return game.AreSomeFunctionsUnmapped()"), "false") << "the axe recall's mouse button";
}

TEST_F(GameControlsTest, AcquiringAControlStartsACaptureOfItsSlot) {
    // A binding name is a Primary or Secondary prefix, an action and the ending Key. The prefix
    // may start in lower case, as in secondaryMoveLeftKey, but Primaryquickturnkey is refused, so
    // the case of the rest counts. A name without a prefix, or with nothing after it, starts no
    // capture. The action names are not always the slot names: Axe captures the sheathe slot.
    const struct {
        const char* binding;
        eKeyFamily family; // kFamilyCount: no capture
        int32_t slot;
        bool primary;
    } cases[] = {
        {"PrimaryQuickTurnKey", kFamilyButton, kButtonSlotQuickTurn, true},
        {"secondaryMoveLeftKey", kFamilyMove, kMoveSlotLeft, false},
        {"PrimaryAxeKey", kFamilyButton, kButtonSlotSheathe, true},
        {"SecondaryHeavyRunicKey", kFamilyChord, kChordSlotHeavyRunic, false},
        {"PrimaryHudKey", kFamilyHotkey, kHotkeySlotHud, true},
        {"QuickTurnKey", kFamilyCount, 0, true},
        {"Primaryquickturnkey", kFamilyCount, 0, true},
        {"Primary", kFamilyCount, 0, true},
    };
    for (const auto& c : cases) {
        // Without this, a capture left by the case before would still be pending and the refused
        // names would fail their check.
        KeyBindings_CancelCapture();
        Options_Live().quickTurn = 2;
        Options_Live().sprint = true;
        EXPECT_EQ(Run(std::string("game.AcquireNewControl('") + c.binding + "')"), "nil");
        const KeyCapture& capture = KeyBindings_Capture();
        if (c.family == kFamilyCount) {
            EXPECT_FALSE(IsKeyCapturePending()) << c.binding;
            continue;
        }
        EXPECT_EQ(capture.slots[c.family], c.slot) << c.binding;
        EXPECT_EQ(capture.primary, c.primary) << c.binding;
        // A family that is not being captured holds its own slot count, one past its last valid
        // slot, as its mark for "none".
        for (int32_t f = 0; f < kFamilyCount; ++f)
            if (f != c.family) EXPECT_EQ(capture.slots[f], KeyBindings_SlotCount(static_cast<eKeyFamily>(f)));
    }
    KeyBindings_CancelCapture();
    // Both options start away from their cleared values so that a reset shows. Acquiring the quick
    // turn key takes quickTurn from 2 to 0 and leaves sprint alone; acquiring the sprint key then
    // clears sprint.
    Options_Live().quickTurn = 2;
    Options_Live().sprint = true;
    (void)Run("game.AcquireNewControl('PrimaryQuickTurnKey')");
    EXPECT_EQ(Options_Live().quickTurn, 0);
    EXPECT_TRUE(Options_Live().sprint);
    (void)Run("game.AcquireNewControl('SecondarySprintKey')");
    EXPECT_FALSE(Options_Live().sprint);
    (void)Run("game.AcquireNewControl('PrimaryQuickTurnKeyX')");
    EXPECT_EQ(Run("return game.GetQuickTurnOptionNumber()"), "0");
}

TEST_F(GameControlsTest, PlayerOptionsReadBackInTheWidthsTheRecordKeeps) {
    // Static, like the services record below, so that the lambda needs no capture and the
    // installed pointer stays valid until TearDown removes it.
    static bool hidden = false;
    static const LuaGameControlsServices services{[] { return hidden; }};
    LuaGameControls_InstallServices(&services);
    // Out-of-range numbers are pulled in: quick turn 9 reads back as 3 and -1 as 0. SetAutoSprint
    // follows Lua's truth rules, where 0 is true and a missing argument is false. The delay 0/0 is
    // not a number and is stored as 0. The repeated press choice keeps 16 bits at most, so 65536,
    // which is 0x10000, comes back as 0.
    const struct {
        const char* script;
        const char* result;
    } cases[] = {
        {"game.SetQuickTurnOptionNumber(2) return game.GetQuickTurnOptionNumber()", "2"},
        {"game.SetQuickTurnOptionNumber(9) return game.GetQuickTurnOptionNumber()", "3"},
        {"game.SetQuickTurnOptionNumber(-1) return game.GetQuickTurnOptionNumber()", "0"},
        {"game.SetSprintOptionNumber(1) return game.GetSprintOptionNumber()", "1"},
        {"game.SetSprintOptionNumber(-4) return game.GetSprintOptionNumber()", "0"},
        {"game.SetRageGrabOptionNumber(1) return game.GetRageGrabOptionNumber()", "1"},
        {"game.SetEnterRageModeOptionNumber(1) return game.GetEnterRageModeOptionNumber()", "1"},
        {"game.SetAutoSprint(0) return game.GetAutoSprint()", "true"},
        {"game.SetAutoSprint() return game.GetAutoSprint()", "false"},
        {"game.SetAutoSprintDelay(0.5) return game.GetAutoSprintDelay()", "0.5"},
        {"game.SetAutoSprintDelay(0/0) return game.GetAutoSprintDelay()", "0"},
        {"game.SetRepeatedButtonPressChoice(65536) return game.GetRepeatedButtonPressChoice()", "0"},
        {"game.SetRepeatedButtonPressChoice(1) return game.GetRepeatedButtonPressChoice()", "1"},
        {"game.SetMiniGameplaySkipped(true) return game.GetMiniGameplaySkipped()", "true"},
        {"game.SetReticleAlwaysOn(true) return game.GetReticleAlwaysOn()", "true"},
        {"return game.GetCurrentControllerLayoutForConfig(0)", "0"},
        {"return select('#', game.GetCurrentButtonForControl(32))", "0"},
        {"return game.GetCurrentButtonForControl(5)", "5"},
        {"return game.GetControllerType()", ""},
    };
    // Options are not reset between cases. The setter scripts write before they read, and the
    // reticle option stays true for the checks after the loop.
    for (const auto& c : cases) EXPECT_EQ(Run(c.script), c.result) << c.script;
    hidden = true;
    EXPECT_EQ(Run("return game.GetReticleAlwaysOn()"), "false") << "the reticle override hides it";
    hidden = false;
    // The override changes only what the getter reports; the player's stored choice is untouched
    // and returns once the override ends.
    EXPECT_TRUE(Options_Live().reticleAlwaysOn);
}

TEST_F(GameControlsTest, TrophiesAreCheckedBeforeAnythingIsPosted) {
    // Counters and unlocks are shared by the process, so they are cleared here and again at the
    // end.
    AchievementCounters_Init();
    Trophies_ClearUnlocked();
    // Both bounds are exclusive, which makes 1 to 49 the valid IDs; 0 and 50 are the nearest
    // refused values.
    const struct {
        const char* script;
        const char* error;
    } refused[] = {
        {"game.UnlockTrophy(0)", "Trophy ID is not in range (0 < 0 < 50)"},
        {"game.UnlockTrophy(50)", "Trophy ID is not in range (0 < 50 < 50)"},
        {"game.IncrementTrophyCounter(-3, 1)", "Trophy ID is not in range (0 < -3 < 50)"},
        {"game.IncrementTrophyCounter(3, 0)", "Trophy unlock threshold must be greater than zero"},
        {"game.UnlockTrophy('x')", "number expected, got string"},
    };
    for (const auto& c : refused) {
        const std::string got = Run(c.script);
        // Searched for rather than compared whole, because Run adds "error: " and Lua can add the
        // chunk's position in front of the message.
        EXPECT_NE(got.find(c.error), std::string::npos) << c.script << ": " << got;
    }
    for (int32_t id = 0; id < kTrophyCount; ++id) EXPECT_FALSE(Trophy_IsUnlocked(id)) << id;
    // 49 is a valid ID, so the missing queue is the only reason for this refusal, and nothing is
    // unlocked. The same call succeeds below once a queue exists.
    EXPECT_NE(Run("game.UnlockTrophy(49)", false).find("No active request queue available"),
              std::string::npos);
    EXPECT_FALSE(Trophy_IsUnlocked(49));
    EXPECT_EQ(Run("game.UnlockTrophy(49)"), "nil");
    EXPECT_TRUE(Trophy_IsUnlocked(49));
    // A counter unlocks on the call that reaches its threshold, and only then (the unlock is
    // forgotten after the third, so a fourth that unlocked again would show).
    for (int call = 1; call <= 4; ++call) {
        EXPECT_EQ(Run("game.IncrementTrophyCounter(20, 3)"), "nil");
        EXPECT_EQ(Trophy_IsUnlocked(20), call == 3) << call;
        if (call == 3) Trophies_ClearUnlocked();
    }
    AchievementCounters_Init();
    Trophies_ClearUnlocked();
}

TEST_F(GameControlsTest, AStoryReachesTheStoreAsAHashAnd63Characters) {
    // The local store is chosen before the store is constructed and started, so that what the
    // script submits lands in a record the test can read.
    steam::UseLocalStore(steam::LocalStoreConfig{});
    Achievements_Reset();
    Store_Construct();
    ASSERT_TRUE(Store_Start());
    Store_RunCallbacks();
    // Seven characters over the limit: the value becomes "#" and the first 63, 64 characters in
    // all.
    const std::string story(70, 'a');
    EXPECT_EQ(Run("game.SubmitActivityFeedStory('" + story + "')"), "nil");
    EXPECT_STREQ(steam::LocalStore_GetRecord().richPresenceKey, "steam_display");
    EXPECT_EQ(std::string(steam::LocalStore_GetRecord().richPresenceValue), "#" + story.substr(0, 63));
    EXPECT_NE(Run("game.SubmitActivityFeedStory({})").find("string expected, got table"), std::string::npos);
    // Taken down in the reverse of the setup, with the local store removed last because the
    // shutdown still runs against it.
    Store_Shutdown();
    Store_DestroyCallbacks();
    steam::UseNoStore();
}

TEST_F(GameControlsTest, TheCaptureIsNilUntilThePassHasRunAndTheStressSwitchesAreOff) {
    // Drops any capture state left by an earlier test, which could otherwise make the result
    // something other than nil.
    renResetScreenShot();
    EXPECT_EQ(Run("game.StartScreenCapture() return game.FinishScreenCapture()"), "nil");
    EXPECT_EQ(Run("return game.FinishScreenCapture()"), "nil");
    // The first script asked for a capture that no render pass carries out here, so that request
    // is cleared before moving on.
    renResetScreenShot();
    // Lua cannot join booleans with the .. operator, hence tostring around the two switches; the
    // two rates are numbers and convert by themselves.
    EXPECT_EQ(Run("return tostring(game.GetLeakMemory()) .. tostring(game.GetCreateGarbage()) .. "
                  "game.GetLeakMemoryRate() .. ' ' .. game.GetCreateGarbageRate()"),
              "falsefalse30000 30000");
}

} // namespace
