// The shrine as a chain point, and the "UI" library as a client VM finds it, in the running sample
// (the shared run "level", app/tests/sample_run.h). At its turn the part calls the shrine script's
// "RegisterShrineChain" twice, each in an immediate request scope of the level: once the scopes
// have ended the chained-object table holds GO_Shrine once, at the default reach squared (40,000).
// The part then takes the entry out again. In the same VM it looks up every name of the "UI"
// library (game.UI): each is a function, and the one that never had a body answers nil.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_chained_object.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/requests/scoped_lua_request_queue.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace chained_shrine_boot {
namespace {

constexpr int kTurn = 78;

struct ChainRun {
    bool done, found, called;
    char error[160];
    int32_t entries;     // GO_Shrine's entries after the scopes ended
    float radiusSquared; // of its entry
    float length;
    bool nameHashed; // the joint hash is "Shrine"'s
    bool removedAfter;
    int32_t uiFunctions; // "UI" names that are functions in the VM
    char uiMissing[64];  // the first that is not
    bool hollowAnswersNil;
    int32_t drawAnswers; // what engine.DrawLine gave the script; -1: not called
};
ChainRun g_run{};

// The shrine script's function(level, shrine) in an immediate scope of the level.
void CallShrine(goGameObject* shrine, const char* name) {
    LuaSubObjectClient* sub = LuaSubObjectClientOf(shrine);
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return;
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, sub);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, name);
            if (lua_isfunction(L, -1)) {
                g_run.called = true;
                ScopedLuaRequestQueueImmediate scope(level);
                lua_pushnil(L);
                LuaPushGameObjectOrNil(L, shrine);
                if (lua_pcall(L, 2, 0, 0) != LUA_OK)
                    std::snprintf(g_run.error, sizeof g_run.error, "%s", lua_tostring(L, -1));
            }
        }
    }
    lua_settop(L, top);
}

void LookUpTheUiNames(goGameObject* shrine) {
    LuaSubObjectClient* sub = LuaSubObjectClientOf(shrine);
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return;
    const int top = lua_gettop(L);
    // Scripts reach the library as game.UI.
    lua_getglobal(L, "game");
    if (!lua_istable(L, -1)) return (void)lua_settop(L, top);
    lua_getfield(L, -1, "UI");
    lua_remove(L, top + 1);
    if (!lua_istable(L, top + 1)) return (void)lua_settop(L, top);
    for (int32_t i = 0; i < kLuaUiFunctionCount; ++i) {
        const char* name = LuaUiTable_Name(i);
        lua_getfield(L, top + 1, name);
        if (lua_isfunction(L, -1))
            ++g_run.uiFunctions;
        else if (g_run.uiMissing[0] == '\0')
            std::snprintf(g_run.uiMissing, sizeof g_run.uiMissing, "%s", name);
        lua_settop(L, top + 1);
    }
    lua_getfield(L, top + 1, "EnumerateScripterDefinedEventName");
    if (lua_isfunction(L, -1) && lua_pcall(L, 0, 1, 0) == LUA_OK) g_run.hollowAnswersNil = lua_isnil(L, -1);
    lua_settop(L, top);
}

void ReadTheDrawAnswers(goGameObject* shrine) {
    g_run.drawAnswers = -1;
    LuaSubObjectClient* sub = LuaSubObjectClientOf(shrine);
    LuaLevelClient* level = sub != nullptr ? sub->Level() : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return;
    // The script's globals live in its own table.
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
    if (lua_istable(L, -1)) {
        lua_pushlightuserdata(L, sub);
        lua_rawget(L, -2);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "shrineChainDrawAnswers");
            if (lua_type(L, -1) == LUA_TNUMBER) g_run.drawAnswers = int32_t(lua_tointeger(L, -1));
        }
    }
    lua_settop(L, top);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.found = shrine != nullptr;
    if (shrine == nullptr) return;
    CallShrine(shrine, "RegisterShrineChain");
    CallShrine(shrine, "RegisterShrineChain");
    ReadTheDrawAnswers(shrine);
    const ChainRegistry& r = ChainRegistry_Get();
    for (int32_t i = 0; i < r.count; ++i) {
        if (r.object[i] != GameObjectId_Of(shrine)) continue;
        ++g_run.entries;
        g_run.radiusSquared = r.radiusSquared[i];
        g_run.length = r.length[i];
        g_run.nameHashed = r.joint[i] == StringHash64NoCase("Shrine");
    }
    // The rest of the run sees the shrine as it was.
    g_run.removedAfter = ChainedObject_Unregister(shrine);
    LookUpTheUiNames(shrine);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "chained shrine", kTurn, [] { g_run = ChainRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("chained-shrine.run", g_run); }});

TEST(ChainedShrineBoot, TheShrineIsAChainPointOnceAndEveryUiNameResolves) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ChainRun run = record.Get<ChainRun>("chained-shrine.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "\"GO_Shrine\"";
    ASSERT_TRUE(run.called) << "the shrine script's RegisterShrineChain";
    EXPECT_STREQ(run.error, "");
    EXPECT_EQ(run.entries, 1) << "registered once though asked twice";
    EXPECT_EQ(run.radiusSquared, 40000.0f) << "the default reach, squared";
    EXPECT_EQ(run.length, 1.0f);
    EXPECT_TRUE(run.nameHashed);
    EXPECT_TRUE(run.removedAfter);
    EXPECT_EQ(run.drawAnswers, 0) << "engine.DrawLine draws and answers nothing (-1: not reached)";
    EXPECT_EQ(run.uiFunctions, kLuaUiFunctionCount) << "first missing: " << run.uiMissing;
    EXPECT_TRUE(run.hollowAnswersNil) << "\"EnumerateScripterDefinedEventName\"";
}

} // namespace
} // namespace chained_shrine_boot
