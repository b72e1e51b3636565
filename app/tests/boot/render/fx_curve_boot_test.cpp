// The "FxCurve" script class in the running sample game (the shared run "level",
// app/tests/sample_run.h): registered at start-up with its eight methods sorted by name hash,
// found by its case-sensitive name hash, and a chunk run in the level's Lua state that calls its
// Length with a number gets the argument error naming the class.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/lua_curve.h"
#include "lua/clients/lua_level_client.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cstring>

namespace fx_curve_boot {
namespace {

struct FxCurveRun {
    bool done;
    bool registered;
    bool foundByHash;
    uint32_t methods;
    bool sorted;
    bool ranInLevel;
    char error[256];
};
FxCurveRun g_run{};

lua_State* SampleLevelState() {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    LuaLevelClient* level = LuaLevelClientOf(package);
    return level != nullptr ? level->state : nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0)
        return;
    if (apptest::WaitingForTheLevel()) return;
    lua_State* L = SampleLevelState();
    if (L == nullptr) return;
    g_run.done = true;
    g_run.registered = FxCurve_IsRegistered();
    g_run.foundByHash = LuaClass_FindByHash(StringHash64("FxCurve")) == &g_LuaClassFxCurve;
    g_run.methods = g_LuaClassFxCurve.m_methodCount;
    g_run.sorted = g_LuaClassFxCurve.m_methods != nullptr;
    for (uint32_t i = 1; g_run.sorted && i < g_run.methods; ++i)
        g_run.sorted = g_LuaClassFxCurve.m_methods[i - 1].hash < g_LuaClassFxCurve.m_methods[i].hash;
    // The class's own Length, from its method rows, lent to the chunk for the call.
    const int top = lua_gettop(L);
    for (uint32_t i = 0; i < g_run.methods; ++i) {
        if (std::strcmp(g_LuaClassFxCurve.m_methods[i].name, "Length") != 0) continue;
        lua_pushcfunction(L, g_LuaClassFxCurve.m_methods[i].function);
        lua_setglobal(L, "__fxcurve_length");
    }
    if (luaL_loadstring(L, "return __fxcurve_length(5)") == LUA_OK) {
        g_run.ranInLevel = true;
        if (lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK && lua_isstring(L, -1))
            std::strncpy(g_run.error, lua_tostring(L, -1), sizeof g_run.error - 1);
    }
    lua_pushnil(L);
    lua_setglobal(L, "__fxcurve_length");
    lua_settop(L, top);
}

// It watches and runs a chunk that only raises an error: beside the other parts that watch.
constexpr uint32_t kFramesOfTheRun = 10;

const bool kJoined =
    apptest::JoinSampleRun({"level", "fxcurve", 0, [] { g_run = FxCurveRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(0) >= kFramesOfTheRun; },
                            [](apptest::SampleRecord& record) { record.Put("fxcurve.run", g_run); }});

TEST(FxCurveBoot, TheClassIsRegisteredSortedAndChecksItsFirstArgument) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    g_run = record.Get<FxCurveRun>("fxcurve.run");
    ASSERT_TRUE(g_run.done) << "the start level never came up";
    EXPECT_TRUE(g_run.registered);
    EXPECT_TRUE(g_run.foundByHash);
    EXPECT_EQ(g_run.methods, 8u);
    EXPECT_TRUE(g_run.sorted);
    ASSERT_TRUE(g_run.ranInLevel);
    EXPECT_NE(std::strstr(g_run.error, "'FxCurve'"), nullptr) << g_run.error;
    EXPECT_NE(std::strstr(g_run.error, "argument 1 as a"), nullptr) << g_run.error;
}

} // namespace
} // namespace fx_curve_boot
