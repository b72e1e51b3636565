// The menu-state functions of the UI module over recording services, the UI layer's pause and
// its message ring, and the frame utilities.
#include "lua/api/ui/lua_ui.h"

#include "cinematics/video/movie.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/lua_game_object.h"
#include "lua/api/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "sound/global_controls.h"
#include "ui/ui_event.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

namespace {

struct Recorded {
    int32_t counters[2] = {};
    std::vector<std::string> calls;
    uint8_t blocks[4] = {};
    int32_t invulnerable[7] = {};
};
Recorded g_seen;

class UiMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        LuaCodeSideClasses_Register();
        LuaUiApi_Register();
        g_seen = Recorded{};
        LuaUiMenu_Reset();
        LuaUiServices s{};
        s.addCursorRequest = [](bool on) {
            g_seen.counters[0] += on ? 1 : -1;
            g_seen.calls.push_back(on ? "cursor+ free" : "cursor- capture");
        };
        s.addCursorRequest2 = [](bool on) { g_seen.counters[1] += on ? 1 : -1; };
        s.cursorRequests = [] { return g_seen.counters[0]; };
        s.refreshCursor = [](bool capture) {
            g_seen.calls.push_back(capture ? "refresh capture" : "refresh");
        };
        s.setPauseMenu = [](bool on) { g_seen.calls.push_back(on ? "pause menu on" : "pause menu off"); };
        s.setInputBlock = [](int32_t flag, bool on) { g_seen.blocks[flag] = on; };
        s.inputBlock = [](int32_t flag) { return g_seen.blocks[flag] != 0; };
        s.setPlayerInvulnerable = [](int32_t reason, bool on) {
            g_seen.invulnerable[reason] = on ? 1 : -1;
            return true;
        };
        LuaUiServices_Install(&s);
        L = luaL_newstate();
        luaL_openlibs(L);
        lua_newtable(L);
        for (uint32_t i = 0; i < g_LuaClassUI.m_staticFunctionCount; ++i) {
            lua_pushcfunction(L, g_LuaClassUI.m_staticFunctions[i].function);
            lua_setfield(L, -2, g_LuaClassUI.m_staticFunctions[i].name);
        }
        lua_setglobal(L, "UI");
    }
    void TearDown() override {
        lua_close(L);
        LuaUiServices_Install(nullptr);
        LuaUiMenu_Reset();
    }
    // "" when the chunk ran, else its error.
    std::string Run(const std::string& chunk) {
        std::string error;
        if (luaL_loadstring(L, chunk.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, 0);
        return error;
    }
    lua_State* L = nullptr;
};

TEST_F(UiMenuTest, MenuCountersFollowTheirRules) {
    struct Case {
        const char* chunk;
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
        TearDown();
        SetUp();
        EXPECT_EQ(Run(c.chunk), "");
        EXPECT_EQ(g_seen.counters[0], c.first) << c.chunk;
        EXPECT_EQ(g_seen.counters[1], c.second) << c.chunk;
        EXPECT_EQ(g_seen.calls, c.calls) << c.chunk;
    }
}

TEST_F(UiMenuTest, ScreensStreamingBitsAndIdle) {
    EXPECT_EQ(Run("UI.SetInScreen(9, true) assert(UI.GetInScreen(9)) assert(not UI.GetInScreen(0))"), "");
    for (const char* bad : {"UI.SetInScreen(-1, true)", "UI.GetInScreen(10)"})
        EXPECT_NE(Run(bad).find("invalid screen index"), std::string::npos) << bad;

    EXPECT_EQ(Run("UI.SetForcePauseMenuStreamingMode(true, 70) UI.SetForcePauseMenuStreamingMode(true)"), "");
    EXPECT_EQ(LuaUiMenu_State().forcePauseMenuStreaming, (uint64_t(1) << 6) | 1u);
    EXPECT_EQ(Run("UI.SetForcePauseMenuStreamingMode(false, 6)"), "");
    EXPECT_EQ(LuaUiMenu_State().forcePauseMenuStreaming, 1u);

    EXPECT_EQ(Run("UI.Idle(true)"), "");
    EXPECT_EQ(g_seen.invulnerable[3], 1);
    EXPECT_EQ(LuaUiMenu_State().idleRequests[3], 1);
    EXPECT_EQ(LuaUiMenu_State().idle, 1);
    EXPECT_EQ(Run("UI.Idle(false, false, true)"), "");
    EXPECT_EQ(g_seen.invulnerable[6], -1);
    EXPECT_EQ(LuaUiMenu_State().idleRequests[6], 0);
    EXPECT_EQ(LuaUiMenu_State().idle, 1) << "request 3 still holds it";
    EXPECT_EQ(Run("UI.Idle(false)"), "");
    EXPECT_EQ(LuaUiMenu_State().idle, 0);
}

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
    Movie_State().movieName[0] = '\0';
    EXPECT_EQ(Run("UI.VideoLoad('ignored', 'Intro')"), "");
    EXPECT_STREQ(Movie_State().movieName, "Intro") << "the last argument is the name";
    Movie_State().requested = false;
    EXPECT_EQ(Run("UI.VideoLoad('INTRO')"), "");
    EXPECT_FALSE(Movie_State().requested) << "the same name in other letters changes nothing";
    EXPECT_NE(Run("UI.VideoPlay(3, {})"), "") << "a name that is not text";
    EXPECT_EQ(Run("assert(UI.IsPlatinum() and UI.GetEnabled() and not UI.Vanto4KRendering() and "
                  "not UI.DebugPrintEnabled()) UI.DebugPrint('x') UI.GameOver()"),
              "");
}

TEST_F(UiMenuTest, MPIconActionsByHashAndTheSkipScreen) {
    static std::vector<std::string> icons;
    icons.clear();
    LuaUiServices s = LuaUiServicesInstalled();
    s.mpIconEvent = [](goGameObject*, int32_t kind, uint64_t icon, uint64_t other) {
        icons.push_back(std::to_string(kind) + (icon == StringHash64NoCase("Bell") ? " Bell" : " ?") +
                        (other == 0 ? "" : " other"));
    };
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
    record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::strncpy(record.name, "goHolder", sizeof record.name - 1);
    goGameObject holder(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
    ASSERT_TRUE(GameObjectPool_Register(&holder, kPool, nullptr));
    LuaCreateMemoTables(L);
    LuaPushGameObjectHandle(L, &holder);
    lua_setglobal(L, "holder");

    EXPECT_EQ(Run("UI.HandleMPIconEvent(holder, 'mp_icon_vis_off', 'Bell') "
                  "UI.HandleMPIconEvent(holder, 'MP_ICON_PARENT', 'Bell', 'Tower') "
                  "UI.PlayMPIconAnim(holder, 'Bell', 3)"),
              "");
    EXPECT_EQ(icons, (std::vector<std::string>{"2 Bell", "4 Bell other", "anim 3 '' 1 0 -1 -1"}));
    EXPECT_NE(Run("UI.HandleMPIconEvent(holder, 'MP_ICON_SPIN', 'Bell')")
                  .find("Invalid MP icon action: MP_ICON_SPIN"),
              std::string::npos);
    EXPECT_NE(Run("UI.HandleMPIconEvent(5, 'MP_ICON_OFF', 'Bell')").find("Failed to unbox argument 1"),
              std::string::npos);

    UIEvents_ResetCounts();
    EXPECT_EQ(Run("UI.CineSkipLoadScreenOn()"), "");
    EXPECT_TRUE(sound::wwise::CineSkipLoadScreenActive());
    EXPECT_EQ(Run("UI.CineSkipLoadScreenOff()"), "");
    EXPECT_FALSE(sound::wwise::CineSkipLoadScreenActive());
    EXPECT_EQ(UIEvents_PostedCountOf(kUiEvtSkipping), 2u);
    lua_settop(L, 0);
    lua_close(L);
    L = luaL_newstate(); // the box's memo goes with the state before the object does
    GameObjectPool_Unregister(&holder);
    GameObjectPool_ReleaseId(kPool, false);
}

TEST(UiFrameUtilities, HeadingTurnsTheShortWayAndTheLuaTests) {
    const float east[4] = {1, 0, 0, 0};
    const float north[4] = {0, 0, 1, 0};
    float out[4];
    Heading_SmoothTowards(out, east, north, 1.0f, 1.0f / 60.0f);
    EXPECT_NEAR(out[0], 0.0f, 1e-5f);
    EXPECT_NEAR(out[2], 1.0f, 1e-5f);
    Heading_SmoothTowards(out, east, north, 0.0f, 1.0f / 60.0f);
    EXPECT_NEAR(out[0], 1.0f, 1e-5f);
    // Just either side of -x: the turn crosses pi instead of going round through +x.
    const float a[4] = {-1, 0, 0.1f, 0};
    const float b[4] = {-1, 0, -0.1f, 0};
    Heading_SmoothTowards(out, a, b, 0.5f, 1.0f / 60.0f);
    EXPECT_LT(out[0], -0.99f);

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

TEST_F(UiMenuTest, SlotTextsAndSlotsOutsideTheTableReadAsEmpty) {
    char text[32];
    LuaUI_FormatPlayTime(3725, text);
    EXPECT_STREQ(text, "1:02:05");
    LuaUI_FormatPlayTime(360000, text);
    EXPECT_STREQ(text, "100:00:00") << "hours are not limited";
    const char* tz = std::getenv("TZ");
    const std::string saved = tz != nullptr ? tz : "";
    setenv("TZ", "UTC", 1);
    tzset();
    LuaUI_FormatSaveTime(1700000000, text); // 2023-11-14 22:13:20 UTC
    EXPECT_STREQ(text, "11/14/2023/22:13:20");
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
