// The menu-state functions of the UI module over recording services, the UI layer's pause and
// its message ring, and the frame utilities.
#include "lua/api/ui/lua_ui.h"

#include "cinematics/video/movie.h"
#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "platform/options/options_record.h"
#include "platform/save/save_data.h"
#include "save/profile.h"
#include "save/save_game.h"
#include "sound/global_controls.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

namespace {

// What the recording services write down. `calls` keeps the order of cursor and menu actions,
// while `blocks` and `invulnerable` are indexed directly by the flag or reason passed in, so a
// flag must stay below 4 and a reason below 7.
struct Recorded {
    int32_t counters[2] = {};
    std::vector<std::string> calls;
    uint8_t blocks[4] = {};
    int32_t invulnerable[7] = {};
};
// At namespace scope so that the captureless lambdas in SetUp can reach it. SetUp replaces it
// whole, so nothing recorded by one test is seen by the next.
Recorded g_seen;

// Builds a fresh Lua state whose global "UI" table holds the module's functions, over services
// that write into g_seen. Tests drive the module through Run and then look at g_seen or at the
// native state.
class UiMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The registrations run before the loop below, which reads names and function pointers out
        // of g_LuaClassUI.
        LuaCodeSideClasses_Register();
        LuaUiApi_Register();
        g_seen = Recorded{};
        LuaUiMenu_Reset();
        LuaUiServices s{};
        s.addCursorRequest = [](bool on) {
            // Not clamped: an unmatched "off" takes the count to -1, which the SetInUI(false) case
            // relies on.
            g_seen.counters[0] += on ? 1 : -1;
            g_seen.calls.push_back(on ? "cursor+ free" : "cursor- capture");
        };
        // Adds no text to `calls`, so the call lists show requests on the first counter only, even
        // where both counters move.
        s.addCursorRequest2 = [](bool on) { g_seen.counters[1] += on ? 1 : -1; };
        s.cursorRequests = [] { return g_seen.counters[0]; };
        s.refreshCursor = [](bool capture) {
            g_seen.calls.push_back(capture ? "refresh capture" : "refresh");
        };
        s.setPauseMenu = [](bool on) { g_seen.calls.push_back(on ? "pause menu on" : "pause menu off"); };
        s.setInputBlock = [](int32_t flag, bool on) { g_seen.blocks[flag] = on; };
        s.inputBlock = [](int32_t flag) { return g_seen.blocks[flag] != 0; };
        s.setPlayerInvulnerable = [](int32_t reason, bool on) {
            // 1 means switched on and -1 switched off, which leaves 0 for a reason the module
            // never passed.
            g_seen.invulnerable[reason] = on ? 1 : -1;
            return true;
        };
        LuaUiServices_Install(&s);
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        // The new table sits at -2 while a function is on top. lua_setfield pops the function, so
        // the table is on top again for the next round and finally for lua_setglobal, which leaves
        // the stack empty.
        for (uint32_t i = 0; i < g_LuaClassUI.m_staticFunctionCount; ++i) {
            lua_pushcfunction(L, g_LuaClassUI.m_staticFunctions[i].function);
            lua_setfield(L, -2, g_LuaClassUI.m_staticFunctions[i].name);
        }
        lua_setglobal(L, "UI");
    }
    void TearDown() override {
        // L is left pointing at a closed state, so SetUp has to run before Run is used again. The
        // tables test below calls the pair by hand in that order.
        lua_close(L);
        LuaUiServices_Install(nullptr);
        LuaUiMenu_Reset();
    }
    // "" when the chunk ran, else its error.
    std::string Run(const std::string& chunk) {
        // Covers compile errors and runtime errors alike. The message is copied into a std::string
        // before lua_settop pops it, because Lua may free the text once it is off the stack.
        std::string error;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    lua_State* L = nullptr;
};

// Contrasts setters that react to a change with one that counts calls. SetInPauseMenu and
// SetInVendor ignore a repeated true, so two trues add one request. SetInUI counts every call on
// both counters: true, true, false gives 1 + 1 - 1 = 1. SetInMenu(true) leaves the counters alone
// and just refreshes the cursor without capture.
TEST_F(UiMenuTest, MenuCountersFollowTheirRules) {
    struct Case {
        const char* chunk;
        // Expected final values of g_seen.counters[0] and [1], after the whole chunk has run.
        int32_t first, second;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"UI.SetInPauseMenu(true) UI.SetInPauseMenu(true)", 1, 0, {"cursor+ free", "pause menu on"}},
        {"UI.SetInPauseMenu(true) UI.SetInPauseMenu(false)",
         0,
         0,
         {"cursor+ free", "pause menu on", "cursor- capture", "pause menu off"}},
        {"UI.SetInVendor(true) UI.SetInVendor(true) UI.SetInVendor(false)",
         0,
         0,
         {"cursor+ free", "cursor- capture"}},
        {"UI.SetInUI(true) UI.SetInUI(true) UI.SetInUI(false)",
         1,
         1,
         {"cursor+ free", "cursor+ free", "cursor- capture"}},
        {"UI.SetInUI(false)", -1, -1, {"cursor- capture"}}, // logged, kept below 0
        {"UI.SetInMenu(true)", 0, 0, {"refresh"}},
    };
    for (const Case& c : cases) {
        // Each row needs a clean start, or a flag or a count of -1 left by one row would change
        // the next. TearDown goes first because gtest has already run SetUp, and the last SetUp
        // pairs with gtest's own TearDown.
        TearDown();
        SetUp();
        EXPECT_EQ(Run(c.chunk), "");
        EXPECT_EQ(g_seen.counters[0], c.first) << c.chunk;
        EXPECT_EQ(g_seen.counters[1], c.second) << c.chunk;
        EXPECT_EQ(g_seen.calls, c.calls) << c.chunk;
    }
}

TEST_F(UiMenuTest, ScreensStreamingBitsAndIdle) {
    // Index 9 is the last valid screen; -1 and 10, one step outside either end, must raise the
    // error checked below.
    EXPECT_EQ(Run("UI.SetInScreen(9, true) assert(UI.GetInScreen(9)) assert(not UI.GetInScreen(0))"), "");
    for (const char* bad : {"UI.SetInScreen(-1, true)", "UI.GetInScreen(10)"})
        EXPECT_NE(Run(bad).find("invalid screen index"), std::string::npos) << bad;

    // The index wraps at the 64 bits of the mask: 70 - 64 = 6, so bit 6 is set. Without an index,
    // bit 0 is used. Together the mask is 64 + 1 = 65.
    EXPECT_EQ(Run("UI.SetForcePauseMenuStreamingMode(true, 70) UI.SetForcePauseMenuStreamingMode(true)"), "");
    EXPECT_EQ(LuaUiMenu_State().forcePauseMenuStreaming, (uint64_t(1) << 6) | 1u);
    // Clearing with index 6 removes the bit that 70 had set and must leave bit 0 standing.
    EXPECT_EQ(Run("UI.SetForcePauseMenuStreamingMode(false, 6)"), "");
    EXPECT_EQ(LuaUiMenu_State().forcePauseMenuStreaming, 1u);

    // With one argument the request is number 3; with a true third argument, as further down, it
    // is number 6. The number is also the reason handed to the invulnerability service.
    EXPECT_EQ(Run("UI.Idle(true)"), "");
    EXPECT_EQ(g_seen.invulnerable[3], 1);
    EXPECT_EQ(LuaUiMenu_State().idleRequests[3], 1);
    EXPECT_EQ(LuaUiMenu_State().idle, 1);
    // Releases request 6, which was never taken. The service is still told, but the combined
    // `idle` value stays at 1 because it falls only when no request is left.
    EXPECT_EQ(Run("UI.Idle(false, false, true)"), "");
    EXPECT_EQ(g_seen.invulnerable[6], -1);
    EXPECT_EQ(LuaUiMenu_State().idleRequests[6], 0);
    EXPECT_EQ(LuaUiMenu_State().idle, 1) << "request 3 still holds it";
    EXPECT_EQ(Run("UI.Idle(false)"), "");
    EXPECT_EQ(LuaUiMenu_State().idle, 0);
}

// The messages come out in the order they were written: 1 for the pause, then 4 for the unpause,
// after which the ring is empty. Flag 2 is set beforehand to show that neither call disturbs a
// block other than its own.
TEST_F(UiMenuTest, GamePauseAndUnpauseSetTheBlockAndWriteTheRing) {
    g_seen.blocks[2] = 1; // another flag already set
    EXPECT_EQ(Run("UI.GamePause()"), "");
    EXPECT_TRUE(UIPause_IsSet());
    EXPECT_EQ(Run("UI.GameUnpause()"), "");
    EXPECT_FALSE(UIPause_IsSet());
    EXPECT_EQ(g_seen.blocks[2], 1);
    int32_t record = 0;
    ASSERT_TRUE(UIPause_TakeMessage(&record));
    EXPECT_EQ(record, 1);
    ASSERT_TRUE(UIPause_TakeMessage(&record));
    EXPECT_EQ(record, 4);
    EXPECT_FALSE(UIPause_TakeMessage(&record));
}

TEST_F(UiMenuTest, VideoNamesAndFixedAnswers) {
    // Emptied first, so that the name found afterwards can only have come from this VideoLoad
    // call.
    Movie_State().movieName[0] = '\0';
    EXPECT_EQ(Run("UI.VideoLoad('ignored', 'Intro')"), "");
    EXPECT_STREQ(Movie_State().movieName, "Intro") << "the last argument is the name";
    // Cleared by hand so that a new request from the second call would be visible. The names are
    // compared without regard to case, so 'INTRO' matches the loaded 'Intro' and no request is
    // made.
    Movie_State().requested = false;
    EXPECT_EQ(Run("UI.VideoLoad('INTRO')"), "");
    EXPECT_FALSE(Movie_State().requested) << "the same name in other letters changes nothing";
    EXPECT_NE(Run("UI.VideoPlay(3, {})"), "") << "a name that is not text";
    // These answers do not depend on any setup here. The last two calls only have to return
    // without an error.
    EXPECT_EQ(Run("assert(UI.IsPlatinum() and UI.GetEnabled() and not UI.Vanto4KRendering() and "
                  "not UI.DebugPrintEnabled()) UI.DebugPrint('x') UI.GameOver()"),
              "");
}

TEST_F(UiMenuTest, MPIconActionsByHashAndTheSkipScreen) {
    // Static because the captureless lambdas below could not name an automatic local. It outlives
    // the test body, hence the clear.
    static std::vector<std::string> icons;
    icons.clear();
    // Starts from a copy of the installed set, so the recording services from SetUp stay in place
    // and just the two icon entries change.
    LuaUiServices s = LuaUiServicesInstalled();
    s.mpIconEvent = [](goGameObject*, int32_t kind, uint64_t icon, uint64_t other) {
        // Turns an event into readable text: the action's number, whether the icon hash is that of
        // "Bell", and " other" when a second hash was given. Kind 4 with a second name becomes "4
        // Bell other".
        icons.push_back(std::to_string(kind) + (icon == StringHash64NoCase("Bell") ? " Bell" : " ?") +
                        (other == 0 ? "" : " other"));
    };
    // Records the values the module fills in for omitted arguments. PlayMPIconAnim(holder, 'Bell',
    // 3) is expected to arrive with an empty name and the numbers 1, 0, -1, -1.
    s.mpIconAnim = [](goGameObject*, uint64_t, int32_t animation, const char* name, float a, float b, float c,
                      float d) {
        char text[96];
        std::snprintf(text, sizeof text, "anim %d '%s' %g %g %g %g", animation, name, a, b, c, d);
        icons.push_back(text);
    };
    LuaUiServices_Install(&s);
    LuaGameObjectClassInit();
    constexpr int32_t kPool = 29;
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    goInstanceRecord record{};
    // The type word carries the record kind in the bits from kSvrKindShift upwards, with 1 in the
    // low part.
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    // Copies at most one byte less than the field holds; the record was zeroed above, so the name
    // stays terminated.
    std::strncpy(record.name, "goHolder", sizeof record.name - 1);
    // The object lives on this stack frame, so it must leave the pool, and the Lua state holding
    // its handle must be closed, before the test returns. The end of the test does both.
    goGameObject holder(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    ASSERT_TRUE(GameObjectPool_Register(&holder, kPool, nullptr));
    LuaCreateMemoTables(L);
    LuaPushGameObjectHandle(L, &holder);
    lua_setglobal(L, "holder");

    // Action names match in either case: 'mp_icon_vis_off' gives kind 2 and 'MP_ICON_PARENT' gives
    // kind 4.
    EXPECT_EQ(Run("UI.HandleMPIconEvent(holder, 'mp_icon_vis_off', 'Bell') "
                  "UI.HandleMPIconEvent(holder, 'MP_ICON_PARENT', 'Bell', 'Tower') "
                  "UI.PlayMPIconAnim(holder, 'Bell', 3)"),
              "");
    EXPECT_EQ(icons, (std::vector<std::string>{"2 Bell", "4 Bell other", "anim 3 '' 1 0 -1 -1"}));
    // An unknown action raises an error that quotes the name as the script wrote it.
    EXPECT_NE(Run("UI.HandleMPIconEvent(holder, 'MP_ICON_SPIN', 'Bell')")
                  .find("Invalid MP icon action: MP_ICON_SPIN"),
              std::string::npos);
    // A first argument that is no game object handle is refused with its position in the message.
    EXPECT_NE(Run("UI.HandleMPIconEvent(5, 'MP_ICON_OFF', 'Bell')").find("Failed to unbox argument 1"),
              std::string::npos);

    // Counts from earlier tests would otherwise add to the 2 expected below, one event for On and
    // one for Off.
    UIEvents_ResetCounts();
    EXPECT_EQ(Run("UI.CineSkipLoadScreenOn()"), "");
    EXPECT_TRUE(sound::wwise::CineSkipLoadScreenActive());
    EXPECT_EQ(Run("UI.CineSkipLoadScreenOff()"), "");
    EXPECT_FALSE(sound::wwise::CineSkipLoadScreenActive());
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtSkipping), 2u);
    lua_settop(L, 0);
    lua_close(L);
    // TearDown will close L, so it needs a live state here even though nothing more runs in it.
    L = luaL_newstate(); // the box's memo goes with the state before the object does
    GameObjectPool_Unregister(&holder);
    GameObjectPool_ReleaseId(kPool, false);
}

TEST(UiFrameUtilities, HeadingTurnsTheShortWayAndTheLuaTests) {
    const float east[4] = {1, 0, 0, 0};
    const float north[4] = {0, 0, 1, 0};
    float out[4];
    // The fourth argument decides how far to turn: 1 arrives at the target heading, while 0 in the
    // next call stays at the start. Headings lie in the x and z components, so out[0] and out[2]
    // are what to check.
    Heading_SmoothTowards(out, east, north, 1.0f, 1.0f / 60.0f);
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[2], 1.0f, 1e-5f);
    Heading_SmoothTowards(out, east, north, 0.0f, 1.0f / 60.0f);
    EXPECT_NEAR(out[0], 1.0f, 1e-5f);
    // Just either side of -x: the turn crosses pi instead of going round through +x.
    const float a[4] = {-1, 0, 0.1f, 0};
    // The two headings are about 5.7 degrees either side of -x. Anywhere on the short arc x is at
    // most about -0.995, so the -0.99 limit holds there, whereas a half turn the long way would
    // end near +x.
    const float b[4] = {-1, 0, -0.1f, 0};
    Heading_SmoothTowards(out, a, b, 0.5f, 1.0f / 60.0f);
    EXPECT_LT(out[0], -0.99f);

    // The stack holds a number at 1 and a table at 2. Stock lua_isstring accepts numbers, so
    // Lua_IsStringAt1 has to be stricter. Index 3 lies above the top and -3 below the bottom; both
    // must answer false.
    lua_State* L = luaL_newstate();
    lua_pushnumber(L, 1);
    lua_newtable(L);
    EXPECT_FALSE(Lua_IsStringAt1(L)) << "a number is not a string";
    EXPECT_TRUE(Lua_IsTableAt(L, 2));
    EXPECT_TRUE(Lua_IsTableAt(L, -1));
    EXPECT_FALSE(Lua_IsTableAt(L, 3));
    EXPECT_FALSE(Lua_IsTableAt(L, -3));
    lua_close(L);
    EXPECT_FLOAT_EQ(MoveSystemTuning_Get(), -6.321632f);
}

} // namespace

namespace {

// Checks the text formatters directly, then the slot functions with no table loaded: queries
// return empty text or false, lists are empty and the free slot is -1. Slots 0 to 9 count as
// automatic saves. SetCurrentSlot keeps even 25, and the save, load and copy calls must return
// without an error.
TEST_F(UiMenuTest, SlotTextsAndSlotsOutsideTheTableReadAsEmpty) {
    char text[32];
    // 3725 = 1 x 3600 + 2 x 60 + 5. Minutes and seconds are padded to two digits and hours are
    // not.
    LuaUI_FormatPlayTime(3725, text);
    EXPECT_STREQ(text, "1:02:05");
    LuaUI_FormatPlayTime(360000, text);
    EXPECT_STREQ(text, "100:00:00") << "hours are not limited";
    // The save time is formatted in local time, so the zone is pinned to UTC. The old value is
    // copied because setenv may invalidate the pointer getenv returned.
    const char* tz = std::getenv("TZ");
    const std::string saved = tz != nullptr ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    LuaUI_FormatSaveTime(1700000000, text); // 2023-11-14 22:13:20 UTC
    EXPECT_STREQ(text, "11/14/2023/22:13:20");
    // A variable that was unset is removed again, not set to an empty string, since the two can
    // mean different zones.
    if (tz != nullptr)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
    for (auto [index, want] : std::vector<std::pair<int32_t, const char*>>{
             {0, "Easy"}, {1, "Normal"}, {2, "Hard"}, {3, "Very Hard"}, {4, "?"}, {-1, "?"}})
        EXPECT_STREQ(LuaUI_DifficultyName(index), want) << index << " (no localised texts loaded)";

    // No slot table is loaded here, and slot 25 is past the table anyway.
    EXPECT_EQ(Run("assert(UI.GetSlotTitle(25) == '' and UI.GetSlotPlayTime(25) == '' and "
                  "UI.GetSlotSaveTime(3) == '' and UI.GetSlotDifficulty(25) == '')\n"
                  "assert(not UI.IsSlotValid(25) and not UI.IsSlotDrellowDownloaded(25))\n"
                  "assert(UI.IsAutoSaveSlot(9) and not UI.IsAutoSaveSlot(10) and not UI.IsAutoSaveSlot(-1))\n"
                  "assert(#UI.GetSaveGames(false) == 0 and #UI.GetSaveGameInfo(true) == 0)\n"
                  "assert(UI.GetFreeManualSlot() == -1)\n"
                  "UI.SetCurrentSlot(25) assert(UI.GetCurrentSlot() == 25) UI.SaveGame() UI.LoadSaveGame()\n"
                  "UI.MakeManualSaveGame(5) UI.MakeManualSaveGame(25) UI.CopySaveGameToManualSave(3, 12)"),
              "");
}

} // namespace

namespace {

// Each storage kind's conversion through the "UI" functions, read back from where the owners
// read it (the options record's live values, the module's own values).
TEST_F(UiMenuTest, OptionStorageKinds) {
    // The live options are shared by the whole process, so they are copied here and put back at
    // the end. EXPECT failures do not leave the function, so the restore is still reached.
    const OptionsLive saved = Options_Live();
    const LuaUiOptions savedOwn = LuaUI_Options();
    struct Case {
        const char* chunk;
        // Checks the native value separately from the Lua getter, which could hide a wrong stored
        // scale by undoing the same mistake.
        bool (*stored)();
    };
    // Strengths are stored as tenths: 7 becomes 0.7. Rumble has no upper limit (15 becomes 1.5),
    // while shake and sway are held to 0..1, so 15 reads back as 10 and -3 as 0. Speed steps drop
    // the fraction, and 12.7 gives 12 although the reported maximum is 10. The codes keep one
    // byte: 257 becomes 1, and -1 is stored as 255 yet reads back as -1. In Lua 0 counts as true,
    // so SetUserLockOn(0) switches on.
    const Case cases[] = {
        {"UI.SetUserRumbleStrength(7) assert(UI.GetUserRumbleStrength() == 7)",
         [] { return std::fabs(Options_Live().vibration - 0.7f) < 1e-6f; }},
        {"UI.SetUserRumbleStrength(15) assert(UI.GetUserRumbleStrength() == 15)",
         [] { return std::fabs(Options_Live().vibration - 1.5f) < 1e-6f; }},
        // Not rounded: 7 x 0.1 in single precision comes back just short of 7.
        {"UI.SetUserMotionBlur(7) local b = UI.GetUserMotionBlur() assert(b ~= 7 and math.abs(b - 7) < 1e-5)",
         [] { return std::fabs(Options_Live().motionBlur - 0.7f) < 1e-6f; }},
        {"UI.SetUserShakeStrength(15) assert(UI.GetUserShakeStrength() == 10)",
         [] { return Options_Live().cameraShake == 1.0f; }},
        {"UI.SetUserSwayStrength(-3) assert(UI.GetUserSwayStrength() == 0)",
         [] { return Options_Live().swayStrength == 0.0f; }},
        {"UI.SetUserCameraSpeedVerticalCamera(3.9) assert(UI.GetUserCameraSpeedVerticalCamera() == 3)",
         [] { return Options_Live().speedSteps[4] == 3; }},
        {"UI.SetUserCameraSpeedHorizontalMouseAiming(12.7) "
         "assert(UI.GetUserCameraSpeedHorizontalMouseAiming() == 12)",
         [] { return Options_Live().speedSteps[3] == 12; }},
        {"UI.SetUserCompassSetting(257) assert(UI.GetUserCompassSetting() == 1)",
         [] { return Options_Live().hudCodes[0] == 1; }},
        {"UI.SetSubtitleSpeakerPolicy(-1) assert(UI.GetSubtitleSpeakerPolicy() == -1)",
         [] { return Options_Live().subtitleSpeaker == 255; }},
        {"UI.SetUserLockOn(0) assert(UI.GetUserLockOn() == true)",
         [] { return Options_Live().lockOnCamera; }},
        {"UI.SetUserLockOn() assert(UI.GetUserLockOn() == false)",
         [] { return !Options_Live().lockOnCamera; }},
        {"UI.SetSoundInBackground(true) assert(UI.GetSoundInBackground() == true)",
         [] { return Options_Live().soundInBackground; }},
        {"UI.SetUserHUDDisplaySetting(3) assert(UI.GetUserHUDDisplaySetting() == 3)",
         [] { return Options_Live().hudMode == 3; }},
        {"UI.SetUserAimingSnap(true) assert(UI.GetUserAimingSnap())",
         [] { return LuaUI_Options().aimingSnap; }},
        {"UI.SetUserAimingFrictionStrength(0.25) assert(UI.GetUserAimingFrictionStrength() == 0.25)",
         [] { return LuaUI_Options().aimingFrictionStrength == 0.25f; }},
        {"UI.SetLutWeight(1.5) UI.SetLutIndex(4.8)",
         [] {
             // The weight is kept twice, as given (1.5) and limited to 1.0. The index loses its
             // fraction, so 4.8 becomes 4.
             return LuaUI_Options().lutWeight == 1.5f && LuaUI_Options().lutWeightClamped == 1.0f &&
                    LuaUI_Options().lutIndex == 4;
         }},
        {"assert(UI.GetUserCameraSpeedMin() == 0 and UI.GetUserCameraSpeedMax() == 10 and "
         "UI.GetUserShakeStrengthDelta() == 1 and UI.GetUserMotionBlurMax() == 10)",
         [] { return true; }},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.chunk), "") << c.chunk;
        EXPECT_TRUE(c.stored()) << c.chunk;
    }
    // A value that cannot be converted must raise an error, unlike numbers out of range, which are
    // converted.
    EXPECT_NE(Run("UI.SetUserCompassSetting('x')"), "") << "the standard argument error";
    EXPECT_NE(Run("UI.SetUserMotionBlur({})"), "");
    Options_Live() = saved;
    LuaUI_Options() = savedOwn;
}

// The two setters that tell others: consent asks for the options save and posts 10135 with
// word 1 (telemetry is not set up here, so its flush sends nothing); the wide HUD posts 10145.
TEST_F(UiMenuTest, ConsentAndWideHudPostTheirEvents) {
    const OptionsLive saved = Options_Live();
    UIEvents_ResetCounts();
    // Starting from "not answered" shows that a refusal counts as an answer too: the value passed
    // is false, yet the flag must become true.
    Options_Live().dataCollectionAnswered = false;
    EXPECT_EQ(Run("UI.SetAllowDataCollection(false) assert(UI.GetAllowDataCollection() == false)"), "");
    EXPECT_TRUE(Options_Live().dataCollectionAnswered);
    EXPECT_TRUE(SaveData_OptionsSaveRequested());
    EXPECT_EQ(UIEvents_PostedCountOf(10135), 1u);
    EXPECT_EQ(Run("UI.SetWideHUD(true) assert(UI.GetWideHUD())"), "");
    EXPECT_EQ(UIEvents_PostedCountOf(10145), 1u);

    // The game flow's copies of the focus pause and the background sound follow at once.
    static int32_t s_told[2] = {-1, -1};
    // The callback gets both settings at every change. After the second call `pause` must still be
    // 0, so each notice carries the other setting's current value. The starting -1 would reveal a
    // callback that never ran.
    LuaUiServices s = LuaUiServicesInstalled();
    s.backgroundOptionsChanged = [](bool pause, bool sound) {
        s_told[0] = pause;
        s_told[1] = sound;
    };
    LuaUiServices_Install(&s);
    EXPECT_EQ(Run("UI.SetUserPauseOnFocusLoss(false) UI.SetSoundInBackground(true)"), "");
    EXPECT_EQ(s_told[0], 0);
    EXPECT_EQ(s_told[1], 1);
    Options_Live() = saved;
}

TEST(UiFrameUtilities, SmallHelpersAndTheContactRecord) {
    // The alignment comes first and the value second, so 17 aligned to 16 gives 32. As
    // static_asserts these also require both helpers to be usable in constant expressions.
    static_assert(Math_AlignUp(8, 1) == 8 && Math_AlignUp(8, 16) == 16 && Math_AlignUp(16, 17) == 32);
    static_assert(Math_ClampNonNegative(-2.0f) == 0.0f && Math_ClampNonNegative(3.0f) == 3.0f);
    EXPECT_EQ(kInvalidId(), -1);
    EXPECT_EQ(kInvalidIdAlt(), -2);
    EXPECT_FLOAT_EQ(kInverseOfSevenTenths(), 1.0f / 0.7f);
    SoldierContactRecord record;
    // Filled with a non-zero pattern so that a field the clear function skips cannot pass as zero
    // by chance.
    std::memset(&record, 0x5a, sizeof record);
    Soldier_ClearContactRecord(&record);
    EXPECT_EQ(record.pair[0], 0.0f);
    EXPECT_EQ(record.pair[1], 1.0f);
    EXPECT_EQ(record.word, 0u);
    for (goGameObject* object : record.objects) EXPECT_EQ(object, nullptr);
    EXPECT_EQ(record.count, 0);
    EXPECT_EQ(record.flag, 0);

    // The top bit shows that the value is not narrowed or changed by a sign on its way through.
    UiNavigationFlag_Set(0x80000000u);
    EXPECT_EQ(UiNavigationFlag_Get(), 0x80000000u) << "the whole word is kept";
    LuaUiMenu_Reset();
    EXPECT_EQ(UiNavigationFlag_Get(), 0u) << "a menu reset clears it";
}

// The save and profile functions over main's save data, profile and game state.
TEST_F(UiMenuTest, PrefsProfileSoftSaveAndNewGamePlus) {
    const OptionsLive saved = Options_Live();
    EXPECT_EQ(Run("UI.SavePrefs() assert(UI.UserPrefsFound() == false)"), "")
        << "no options record read here";
    EXPECT_TRUE(SaveData_OptionsSaveRequested());

    // Drops the request that SavePrefs left, so the priorities read below come from the soft save
    // alone.
    SaveData_ClearPendingRequest();
    SaveGame_Bookkeeping().saveInProgress = true;
    EXPECT_EQ(Run("UI.SoftSavePlayerState()"), "");
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestNone) << "not while a save runs";
    SaveGame_Bookkeeping().saveInProgress = false;
    EXPECT_EQ(Run("UI.SendMapCursorArrivedAtTargetEvent_CHECKFEATURE()"), "");
    EXPECT_EQ(SaveData_PendingPriority(), kSaveRequestSoft) << "the alias is the same function";
    SaveData_ClearPendingRequest();

    // A profile never read is not written over.
    Profile_Reset();
    EXPECT_EQ(Run("UI.SaveProfile()"), "");
    EXPECT_FALSE(Profile_IsBusy());
    // Loaded: the first call writes, the second finds the writer busy.
    char folder[] = "/tmp/wyrm_ui_profile_XXXXXX";
    // mkdtemp replaces the X's in place, which is why the folder name is a writable array and not
    // a pointer to a literal.
    ASSERT_NE(mkdtemp(folder), nullptr);
    ASSERT_TRUE(Profile_SetFolder(folder));
    Profile_LoadDefaultNow();
    char path[512];
    ASSERT_TRUE(Profile_BuildPath(path, sizeof path, true));
    EXPECT_EQ(Run("UI.SaveProfile()"), "");
    // The result is already "saved" while the writer still reports busy; it is Profile_Update,
    // called further down, that ends the busy state.
    EXPECT_EQ(Profile_GetResult(), kProfileResultSaved);
    EXPECT_TRUE(Profile_IsBusy());
    // Deleting the file makes a second write visible: had the busy writer accepted the next call,
    // the file would be back and fopen would succeed.
    std::remove(path);
    EXPECT_EQ(Run("UI.SaveProfile()"), "");
    FILE* again = std::fopen(path, "rb");
    EXPECT_EQ(again, nullptr) << "written once";
    if (again != nullptr) std::fclose(again);
    Profile_Update();
    EXPECT_FALSE(Profile_IsBusy());
    // rmdir removes only an empty folder, so any file at the path has to go first.
    std::remove(path);
    Profile_Reset();
    rmdir(folder);

    Options_Live().newGamePlus = true;
    EXPECT_EQ(Run("assert(UI.GetNewGamePlusAvailable()) UI.UpdateNewGamePlusAvailable()"), "");
    // A start value that no call here passes, so 12 afterwards proves that the mode reached the
    // service unchanged.
    static int32_t s_mode = -5;
    LuaUiServices s = LuaUiServicesInstalled();
    s.resetIntoNewGamePlus = [](int32_t mode) { s_mode = mode; };
    LuaUiServices_Install(&s);
    static std::vector<int32_t> s_posted;
    s_posted.clear();
    // The observer sees events as they are posted, so the vector also shows that 906 was the only
    // one during the call.
    UIEvents_SetObserver([](const UIScriptEvent& e) { s_posted.push_back(e.id); });
    EXPECT_EQ(Run("UI.ResetIntoNewGamePlus(12)"), "");
    UIEvents_SetObserver(nullptr);
    EXPECT_EQ(s_mode, 12);
    EXPECT_EQ(s_posted, std::vector<int32_t>{906});
    Options_Live() = saved;
}

} // namespace
