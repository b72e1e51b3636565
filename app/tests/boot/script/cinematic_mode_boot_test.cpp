// Cinematic mode from the level script in the running sample (the shared run "level",
// app/tests/sample_run.h): once the part sets `cinematicModeCheck`, the level script sets the
// video preset 2 through the game library (texture quality 3) and puts it back, counts the active
// cameras through game.Camera, and asks for cinematic mode twice. The mode changes when the
// update's requests run (the same call still reads it off, the next update on), and the
// interface's event call hears "EVT_CINEMATIC_MODE_START" once; the script leaves the mode again
// at its next update, which the interface hears as one "EVT_CINEMATIC_MODE_END". The sample's UI
// script counts both in its `heard` table.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "lua/api/game/lua_game_requests.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>

namespace cinematic_mode_boot {
namespace {

constexpr int kTurn = 97;
constexpr uint32_t kFramesOfTheTurn = 120;

struct CinematicModeRun {
    bool stateFound;
    bool done;
    int starts, ends;       // the events the interface's call heard during the turn
    int atOnce, nextUpdate; // the level's readings: 1 true, 0 false, -1 not given
    double cameras;         // #game.Camera.GetActiveCameras(), -1 not given
    double textureQuality;  // game.GetTextureQuality() under preset 2, -1 not given
    bool modeAfter;         // the flag once the script left the mode
    // What the sample's UI script counted of each event (its `heard` table), when the check
    // asked and once the mode was left; -1 when there was no UI script to ask.
    int scriptStartsBefore, scriptStartsAfter, scriptEndsBefore, scriptEndsAfter;
};
CinematicModeRun g_run{};
bool g_asked = false;

// Every event still reaches the interface's script call.
void HearEvent(const char* event) {
    if (std::strcmp(event, "EVT_CINEMATIC_MODE_START") == 0) ++g_run.starts;
    if (std::strcmp(event, "EVT_CINEMATIC_MODE_END") == 0) ++g_run.ends;
    LuaUI_CallEvent(event);
}

double LevelNumber(lua_State* L, const char* name) {
    lua_getglobal(L, name);
    const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -1;
    lua_pop(L, 1);
    return value;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return;
    g_run.stateFound = true;
    if (!g_asked) {
        g_asked = true;
        g_run.scriptStartsBefore = apptest::UiScriptHeard("EVT_CINEMATIC_MODE_START");
        g_run.scriptEndsBefore = apptest::UiScriptHeard("EVT_CINEMATIC_MODE_END");
        lua_pushboolean(L, 1);
        lua_setglobal(L, "cinematicModeCheck");
        return;
    }
    g_run.nextUpdate = apptest::SampleLevelBoolean(L, "cinematicModeNextUpdate");
    if (g_run.nextUpdate < 0 || g_run.ends == 0) return;
    g_run.atOnce = apptest::SampleLevelBoolean(L, "cinematicModeAtOnce");
    g_run.cameras = LevelNumber(L, "cinematicCameras");
    g_run.textureQuality = LevelNumber(L, "cinematicTextureQuality");
    g_run.modeAfter = CinematicMode_Get();
    g_run.scriptStartsAfter = apptest::UiScriptHeard("EVT_CINEMATIC_MODE_START");
    g_run.scriptEndsAfter = apptest::UiScriptHeard("EVT_CINEMATIC_MODE_END");
    lua_pushnil(L);
    lua_setglobal(L, "cinematicModeCheck");
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "cinematic mode", kTurn,
     [] {
         g_run = CinematicModeRun{};
         g_run.atOnce = g_run.nextUpdate = -1;
         g_run.cameras = g_run.textureQuality = -1;
         g_asked = false;
         g_run.scriptStartsBefore = g_run.scriptEndsBefore = -1;
         g_run.scriptStartsAfter = g_run.scriptEndsAfter = -1;
         CinematicMode_SetEventSink(&HearEvent);
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) {
         CinematicMode_SetEventSink(nullptr);
         record.Put("cinematic mode.run", g_run);
     }});

TEST(CinematicModeBoot, TheLevelScriptAsksForCinematicModeTwiceAndTheInterfaceHearsOneStart) {
    WYRM_SAMPLE_RUN(record, "level");
    const CinematicModeRun run = record.Get<CinematicModeRun>("cinematic mode.run");
    ASSERT_TRUE(run.stateFound) << "no level Lua state";
    ASSERT_TRUE(run.done) << "the level script never answered";
    EXPECT_EQ(run.starts, 1) << "two enables in a row: one start";
    EXPECT_EQ(run.ends, 1);
    EXPECT_EQ(run.atOnce, 0) << "the request runs when the update returns";
    EXPECT_EQ(run.nextUpdate, 1);
    EXPECT_FALSE(run.modeAfter) << "the script left the mode";
    EXPECT_EQ(run.textureQuality, 3.0) << "preset 2 derives texture quality 3";
    EXPECT_GE(run.cameras, 1.0) << "the game camera's state is active";
    ASSERT_GE(run.scriptStartsBefore, 0) << "the sample has no UI script";
    EXPECT_EQ(run.scriptStartsAfter - run.scriptStartsBefore, 1) << "the UI script hears one start";
    EXPECT_EQ(run.scriptEndsAfter - run.scriptEndsBefore, 1) << "and one end";
}

} // namespace
} // namespace cinematic_mode_boot
