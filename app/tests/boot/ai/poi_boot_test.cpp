// A point of interest in the running sample (the shared run "level", app/tests/sample_run.h): the
// level script makes the puppeteer "SamplePOI", finds its point among the level's points of
// interest, and asks the spawn object's sentinel for the point's verdict: no creature engages
// the point, so the answer holds "Detach" and "Approach" alone, both false. It also queues a
// second sentinel for "OnSpawned" through the spawn ring.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr int kTurn = 77;

struct POIRun {
    bool done;
    char callError[160];
    int32_t pointsSeen; // points named "SamplePOI" the finder gave
    char verdict[128];  // the verdict's keys and values, sorted
    bool queued;        // AI.AsyncSpawn's answer
};
POIRun g_run{};

void Ask() {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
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

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    Ask();
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "poi", kTurn, [] { g_run = POIRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("poi.run", g_run); }});

TEST(POIBoot, TheSentinelHearsTheVerdictOfAPointNobodyEngages) {
    WYRM_SAMPLE_RUN(record, "level");
    const POIRun run = record.Get<POIRun>("poi.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_STREQ(run.callError, "");
    EXPECT_EQ(run.pointsSeen, 1) << "POI.FindAll over the level's points";
    EXPECT_STREQ(run.verdict, "Approach=false Detach=false");
    EXPECT_TRUE(run.queued) << "the spawn ring took the second sentinel";
}

} // namespace
