// A point of interest in the running sample (the shared run "level", app/tests/sample_run.h): the
// level script makes the puppeteer "SamplePOI", finds its point among the level's points of
// interest, and asks the spawn object's sentinel for the point's verdict: no creature engages
// the point, so the answer holds "Detach" and "Approach" alone, both false. It also queues a
// second sentinel for "OnSpawned" through the spawn ring; the level's frames build it on the
// spawn fiber, and its completion hook hands the level script an AI value.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace poi_boot {
namespace {

constexpr int kTurn = 77;
constexpr uint32_t kFramesAllowed = 600;

struct POIRun {
    bool done;
    char callError[160];
    int32_t pointsSeen; // points named "SamplePOI" the finder gave
    char verdict[128];  // the verdict's keys and values, sorted
    bool queued;        // AI.AsyncSpawn's answer
    bool asked;
    int32_t spawnedCalls; // the level script's "OnSpawned" calls
    char spawnedLine[96]; // what its "OnSpawned" printed
    int32_t spawnedFrame; // the turn's frame of the first call
    int32_t propsFree;    // the level's "goProp" pool then, read directly
    int32_t propsMade;
    bool currentKept; // the frame's current package the same as when the spawn was queued
};
POIRun g_run{};
const void* g_currentAtAsk = nullptr;

LuaLevelClient* LevelMachine() {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return package != nullptr ? LuaLevelClientOf(package) : nullptr;
}

void Ask() {
    LuaLevelClient* level = LevelMachine();
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) {
        std::snprintf(g_run.callError, sizeof g_run.callError, "no level machine");
        return;
    }
    lua_getglobal(L, "AskTheSentinelAboutAPoint");
    ScopedLuaRequestQueueImmediate scope(level);
    if (lua_pcall(L, 0, 3, 0) != LUA_OK) {
        const char* error = lua_tostring(L, -1);
        std::snprintf(g_run.callError, sizeof g_run.callError, "%s", error != nullptr ? error : "?");
        lua_pop(L, 1);
        return;
    }
    g_run.pointsSeen = int32_t(lua_tointeger(L, -3));
    const char* verdict = lua_tostring(L, -2);
    std::snprintf(g_run.verdict, sizeof g_run.verdict, "%s", verdict != nullptr ? verdict : "?");
    g_run.queued = lua_toboolean(L, -1) != 0;
    lua_pop(L, 3);
}

// The level script's record of its "OnSpawned" calls.
void ReadSpawned() {
    LuaLevelClient* level = LevelMachine();
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return;
    lua_getglobal(L, "sampleSpawned");
    g_run.spawnedCalls = int32_t(lua_tointeger(L, -1));
    lua_getglobal(L, "sampleSpawnedLine");
    const char* line = lua_tostring(L, -1);
    std::snprintf(g_run.spawnedLine, sizeof g_run.spawnedLine, "%s", line != nullptr ? line : "?");
    lua_pop(L, 2);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    if (!g_run.asked) {
        g_run.asked = true;
        g_currentAtAsk = wadCurrentContext();
        Ask();
        if (g_run.callError[0] != '\0' || !g_run.queued) g_run.done = true;
        return;
    }
    ReadSpawned();
    if (g_run.spawnedCalls > 0) {
        g_run.spawnedFrame = int32_t(apptest::FramesOfTurn(kTurn));
        wadServer* wads = wadServer_Get();
        wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
        const goSpawnPool* props = package != nullptr ? goSpawnPool_FindByName("goProp", package) : nullptr;
        g_run.propsFree = props != nullptr ? int32_t(props->free) : -1;
        g_run.propsMade = props != nullptr ? int32_t(props->created) : -1;
        // The spawn's slices push and pop the level's package: none is left behind.
        g_run.currentKept = wadCurrentContext() == g_currentAtAsk;
        g_run.done = true;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "poi", kTurn,
     [] {
         g_run = POIRun{};
         g_currentAtAsk = nullptr;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) { record.Put("poi.run", g_run); }});

TEST(POIBoot, TheSentinelHearsTheVerdictOfAPointNobodyEngages) {
    WYRM_SAMPLE_RUN(record, "level");
    const POIRun run = record.Get<POIRun>("poi.run");
    ASSERT_TRUE(run.asked) << "the part's turn came";
    ASSERT_STREQ(run.callError, "");
    EXPECT_EQ(run.pointsSeen, 1) << "POI.FindAll over the level's points";
    EXPECT_STREQ(run.verdict, "Approach=false Detach=false");
    EXPECT_TRUE(run.queued) << "the spawn ring took the second sentinel";
    // Built in slices on the fiber, then handed over once: the script's AI value answers its
    // methods. The pool count is the free objects of the sentinel's prop pool, read here in the
    // same frame.
    EXPECT_EQ(run.spawnedCalls, 1) << "frames waited: " << run.spawnedFrame;
    EXPECT_EQ(run.propsMade, 9) << "the level's \"goProp\" pool, made as it loads";
    EXPECT_TRUE(run.currentKept);
    char expected[96];
    std::snprintf(expected, sizeof expected, "OnSpawned PoolCount %d IsInTraverseLink false", run.propsFree);
    EXPECT_STREQ(run.spawnedLine, expected);
}

} // namespace
} // namespace poi_boot
