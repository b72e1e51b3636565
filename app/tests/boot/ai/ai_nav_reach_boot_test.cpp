// The AI on the navigation mesh in the running sample (the shared run "level",
// app/tests/sample_run.h): the sentinel's navigation state is the mesh point under it with its
// own filter; the combat status's reach, as the game installed it, walks from it to the hero;
// a point high above the level is off the mesh; under the sentinel's filter a walker gets from
// the field's far corner onto the bridge's end. The level script's NavMesh library takes the
// sentinel as its AI argument: a vertical search from a point far off the mesh starts at the
// AI's location.
#include "app/services/world/ai_nav_state.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/lua_api.h"
#include "nav/wyp_nav_query.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace ai_nav_reach_boot {
namespace {

constexpr int kTurn = 92;
constexpr uint32_t kFramesOfTheTurn = 30;

struct ReachRun {
    bool done;
    bool found;    // the hero and a live sentinel
    bool hasState; // the sentinel's navigation state
    float state[3], sentinel[3];
    int32_t toHero, direct, aboveLevel; // CombatReach values
    bool acrossTheField;
    bool called;
    int32_t luaWithAI, luaWithout; // 1: a location came back, 0: nil
    float luaPoint[2];             // its x, z
    float hero[3];
    char error[96];
};
ReachRun g_run{};

// The level VM's vertical search from far above the level, with the AI and without it.
bool AskTheLibrary(goAI* ai, std::string* error) {
    static constexpr char kChunk[] = "local ai = ...\n"
                                     "local NavMesh, Vector = game.NavMesh, engine.Vector\n"
                                     "local far = Vector.New(0, 500, 0)\n"
                                     "local with = NavMesh.ClosestLocationVertically(far, nil, ai)\n"
                                     "local without = NavMesh.ClosestLocationVertically(far)\n"
                                     "if with == nil then return 0, without == nil and 0 or 1, 0, 0 end\n"
                                     "local p = with.Position\n"
                                     "return 1, without == nil and 0 or 1, p.x, p.z\n";
    LuaLevelClient* level = apptest::SampleLevelClient();
    if (level == nullptr || level->state == nullptr) return false;
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, kChunk) != LUA_OK) {
        *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        lua_settop(L, top);
        return false;
    }
    return apptest::CallSampleLevelTop(
        level, top, 4,
        [ai](lua_State* state) {
            LuaPushAI(state, ai);
            return 1;
        },
        [](lua_State* state) {
            g_run.luaWithAI = static_cast<int32_t>(lua_tointeger(state, -4));
            g_run.luaWithout = static_cast<int32_t>(lua_tointeger(state, -3));
            g_run.luaPoint[0] = static_cast<float>(lua_tonumber(state, -2));
            g_run.luaPoint[1] = static_cast<float>(lua_tonumber(state, -1));
        },
        error);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    if (hero == nullptr || sentinel == nullptr || sentinel->IsDeadOrDying()) return;
    goAI* ai = goSoldier::GetAIController(sentinel);
    if (ai == nullptr) return;
    g_run.found = true;
    g_run.done = true;
    Vec4 at = Vec4_Zero();
    sentinel->GetWorldPosition(&at);
    g_run.sentinel[0] = Vec4_GetX(at);
    g_run.sentinel[1] = Vec4_GetY(at);
    g_run.sentinel[2] = Vec4_GetZ(at);
    NavMeshLocation state;
    g_run.hasState = AINav_State(ai, &state, nullptr);
    g_run.state[0] = state.x;
    g_run.state[1] = state.y;
    g_run.state[2] = state.z;
    const CombatStatusHost& host = CombatStatusHost_Get();
    g_run.toHero = host.reach != nullptr ? int32_t(host.reach(sentinel, hero)) : -1;
    g_run.aboveLevel = int32_t(AINav_ReachPoint(ai, Vec4_Add(at, Vec4_Set(0, 500, 0, 0))));
    g_run.direct = int32_t(AINav_CombatReach(sentinel, hero));
    {
        Vec4 h = Vec4_Zero();
        hero->GetWorldPosition(&h);
        g_run.hero[0] = Vec4_GetX(h);
        g_run.hero[1] = Vec4_GetY(h);
        g_run.hero[2] = Vec4_GetZ(h);
    }
    wypNavQueryFilter filter;
    AINav_Filter(*ai, &filter);
    wypNavQuery query;
    const Vec4 extents = Vec4_Set(10, 10, 10, 0);
    g_run.acrossTheField =
        wypNav_PathReaches(query.FindNearestPoint(Vec4_Set(-12, 0, -3, 1), extents, filter),
                           query.FindNearestPoint(Vec4_Set(-4, 0, 20, 1), extents, filter), filter, 64);
    std::string error;
    g_run.called = AskTheLibrary(ai, &error);
    if (!error.empty()) std::snprintf(g_run.error, sizeof g_run.error, "%s", error.c_str());
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "ai nav reach", kTurn, [] { g_run = ReachRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
                            [](apptest::SampleRecord& record) { record.Put("ai nav reach.run", g_run); }});

TEST(AINavReachBoot, TheSentinelStandsOnTheMeshAndItsReachWalksTheMeshUnderItsFilter) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ReachRun run = record.Get<ReachRun>("ai nav reach.run");
    ASSERT_TRUE(run.found) << "no hero or no live sentinel at the turn";
    ASSERT_TRUE(run.hasState) << "the sentinel at " << run.sentinel[0] << ", " << run.sentinel[1] << ", "
                              << run.sentinel[2];
    EXPECT_LT(std::hypot(run.state[0] - run.sentinel[0], run.state[2] - run.sentinel[2]), 0.5f)
        << "the mesh point under the sentinel";
    EXPECT_EQ(run.toHero, run.direct) << "the game's combat status asks the mesh";
    EXPECT_NE(run.toHero, int32_t(CombatReach::OffMesh))
        << "both stand on the field: hero " << run.hero[0] << ", " << run.hero[1] << ", " << run.hero[2];
    EXPECT_EQ(run.aboveLevel, int32_t(CombatReach::OffMesh));
    EXPECT_TRUE(run.acrossTheField) << "round the field onto the bridge";
    ASSERT_TRUE(run.called) << run.error;
    EXPECT_EQ(run.luaWithout, 0) << "nothing near the far point by itself";
    ASSERT_EQ(run.luaWithAI, 1) << "the AI's location is the start";
    EXPECT_NEAR(run.luaPoint[0], run.state[0], 0.01f);
    EXPECT_NEAR(run.luaPoint[1], run.state[2], 0.01f);
}

} // namespace
} // namespace ai_nav_reach_boot
