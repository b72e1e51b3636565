// The AI's combat state in the running sample (the shared run "level", app/tests/sample_run.h):
// the level script's VM puts the sentinel's AI in "INCOMBAT" with AI:SetAggroState; the AI keeps
// the state, counts as in combat for the off-screen indicators, and the frame's engaged weight
// takes its combat weight (a script weight of 4 the part gives it, as the sample's data has
// none); clearing the state (a call without a name) takes the weight back out. Everything it
// changed is put back.
#include "app/services/creatures/ai_state_services.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace combat_state_boot {
namespace {

constexpr int kTurn = 101;
constexpr uint32_t kFramesOfTheTurn = 60;
constexpr uint16_t kWeight = 4;

struct CombatStateRun {
    bool done;
    bool found;   // the hero and a live sentinel
    bool hostile; // to the hero, by the data's teams
    bool called, clearCalled;
    bool stateSet;     // the AI's aggro state is "INCOMBAT" once the call's requests ran
    bool inCombat;     // as the indicators ask
    bool stateCleared; // after the call without a name
    bool notInCombat;
    int32_t weightBefore, weightDuring, weightAfter;
    bool restored;
    char error[96];
};
CombatStateRun g_run{};
int g_phase = 0;
goSoldier* g_sentinel = nullptr;
CreatureAIOverrides::Small g_savedWeight{};
uint64_t g_savedState = 0;

bool SetState(goAI* ai, const char* chunk, std::string* error) {
    LuaLevelClient* level = apptest::SampleLevelClient();
    if (level == nullptr || level->state == nullptr) return false;
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, chunk) != LUA_OK) {
        *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        lua_settop(L, top);
        return false;
    }
    return apptest::CallSampleLevelTop(
        level, top, 0,
        [ai](lua_State* state) {
            LuaPushAI(state, ai);
            return 1;
        },
        nullptr, error);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    static const uint64_t kInCombat = StringHash64NoCase("INCOMBAT");
    std::string error;
    goAI* ai = g_sentinel != nullptr && g_sentinel->GetController() != nullptr
                   ? g_sentinel->GetController()->AsAI()
                   : nullptr;
    switch (g_phase) {
    case 0: {
        goPlayer* player = goPlayer_Current();
        goSoldier* hero = player != nullptr ? player->creature : nullptr;
        g_sentinel = apptest::LevelSentinel();
        if (hero == nullptr || g_sentinel == nullptr || g_sentinel->IsDeadOrDying()) return;
        ai = g_sentinel->GetController()->AsAI();
        g_run.found = true;
        g_run.hostile = Creature_IsHostileTo(g_sentinel, hero);
        g_run.weightBefore = CombatStatus_GetEngagedWeight();
        g_savedWeight = g_sentinel->aiOverrides.proximityWeight;
        g_savedState = ai->aggroState;
        g_sentinel->aiOverrides.proximityWeight = {1, kWeight};
        g_run.called = SetState(ai, "local ai = ... ai:SetAggroState('InCombat')", &error);
        g_run.stateSet = ai->aggroState == kInCombat;
        g_run.inCombat = AIState_InCombat(g_sentinel);
        g_phase = 1;
        break;
    }
    case 1: // a frame's engaged weight later
        if (ai == nullptr) break;
        g_run.weightDuring = CombatStatus_GetEngagedWeight();
        g_run.clearCalled = SetState(ai, "local ai = ... ai:SetAggroState()", &error);
        g_run.stateCleared = ai->aggroState == 0;
        g_run.notInCombat = !AIState_InCombat(g_sentinel);
        g_phase = 2;
        break;
    default:
        if (ai == nullptr) break;
        g_run.weightAfter = CombatStatus_GetEngagedWeight();
        g_sentinel->aiOverrides.proximityWeight = g_savedWeight;
        ai->aggroState = g_savedState;
        g_run.restored = true;
        g_run.done = true;
        break;
    }
    if (!error.empty()) std::snprintf(g_run.error, sizeof g_run.error, "%s", error.c_str());
}

// Also on timeout: nothing stays changed.
void Restore() {
    if (g_sentinel == nullptr || g_run.restored || g_phase == 0) return;
    g_sentinel->aiOverrides.proximityWeight = g_savedWeight;
    if (g_sentinel->GetController() != nullptr && g_sentinel->GetController()->AsAI() != nullptr)
        g_sentinel->GetController()->AsAI()->aggroState = g_savedState;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "combat state", kTurn,
                            [] {
                                g_run = CombatStateRun{};
                                g_phase = 0;
                                g_sentinel = nullptr;
                            },
                            &Observe,
                            [] {
                                const bool over =
                                    g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn;
                                if (over) Restore();
                                return over;
                            },
                            [](apptest::SampleRecord& record) { record.Put("combat state.run", g_run); }});

TEST(CombatStateBoot, TheSentinelsAggroStateMakesItEngagedAndInCombatUntilCleared) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const CombatStateRun run = record.Get<CombatStateRun>("combat state.run");
    ASSERT_TRUE(run.found) << "no hero or no live sentinel at the turn";
    ASSERT_TRUE(run.hostile);
    ASSERT_TRUE(run.called) << run.error;
    EXPECT_TRUE(run.stateSet) << "the request ran as the call's scope ended";
    EXPECT_TRUE(run.inCombat);
    EXPECT_EQ(run.weightBefore, 0);
    EXPECT_EQ(run.weightDuring, int32_t(kWeight)) << "the frame's engaged weight";
    ASSERT_TRUE(run.clearCalled) << run.error;
    EXPECT_TRUE(run.stateCleared) << "no name clears the state";
    EXPECT_TRUE(run.notInCombat);
    EXPECT_EQ(run.weightAfter, 0);
    EXPECT_TRUE(run.done && run.restored);
}

} // namespace
} // namespace combat_state_boot
