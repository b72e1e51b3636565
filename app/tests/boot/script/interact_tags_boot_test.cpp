// The interact tags and a blackboard from the level script in the running sample (the shared run
// "level", app/tests/sample_run.h): once the part sets `interactTagCheck`, the level script
// disables the tag "Shrine" through game.Interact (the same call still finds it offered: the
// request runs when the update returns) and, at its next update, finds it filtered, prints so,
// enables it again and, on the shrine's blackboard (its script gives it one as it starts), sets
// "visits" to 1 and reads it back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_blackboard_map.h"
#include "gameobjects/go_pool.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"
#include "script/interact_tags.h"

#include <gtest/gtest.h>

#include <cstring>

namespace interact_tags_boot {
namespace {

constexpr int kTurn = 75;
constexpr uint32_t kFramesOfTheTurn = 120;

struct InteractTagsRun {
    bool done;
    bool stateFound;
    bool shrineHasBlackboard; // before the check: the shrine's script gave it one
    int filteredAtOnce;       // the level's answers: 1 true, 0 false, -1 not given
    int filteredNextUpdate;
    double visits;     // GetNumber("visits"), -1 without a blackboard
    bool offeredAfter; // the tag is no longer filtered once the level enabled it again
    double ownVisits;  // the shrine's own table holds the number the script set
    bool ownTagged;
};
InteractTagsRun g_run{};
bool g_asked = false;

BlackboardPair* ShrineBlackboard() {
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    return shrine != nullptr ? BlackboardMap_Get().Find(GameObjectId_Of(shrine)) : nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return;
    g_run.stateFound = true;
    if (!g_asked) {
        g_asked = true;
        g_run.shrineHasBlackboard = ShrineBlackboard() != nullptr;
        lua_pushboolean(L, 1);
        lua_setglobal(L, "interactTagCheck");
        return;
    }
    lua_getglobal(L, "shrineBoardVisits");
    const bool answered = lua_isnumber(L, -1) != 0;
    g_run.visits = answered ? lua_tonumber(L, -1) : -1;
    lua_pop(L, 1);
    if (!answered) return;
    g_run.filteredAtOnce = apptest::SampleLevelBoolean(L, "interactTagFilteredAtOnce");
    g_run.filteredNextUpdate = apptest::SampleLevelBoolean(L, "interactTagFiltered");
    g_run.offeredAfter = !InteractTags_IsBlocked(StringHash64NoCase("Shrine"));
    if (BlackboardPair* pair = ShrineBlackboard())
        if (const BlackboardValue* v = pair->own->dictionary.Find(StringHash64NoCase("visits"))) {
            float f = 0;
            std::memcpy(&f, v->bytes, sizeof f);
            g_run.ownVisits = f;
            g_run.ownTagged = BlackboardValue_Tag(*v) == kBlackboardTagNumber;
        }
    lua_pushnil(L);
    lua_setglobal(L, "interactTagCheck");
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "interact tags", kTurn,
     [] {
         g_run = InteractTagsRun{};
         g_asked = false;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
     [](apptest::SampleRecord& record) { record.Put("interact tags.run", g_run); }});

TEST(InteractTagsBoot, TheLevelScriptDisablesTheShrineTagAndWritesTheShrinesBlackboard) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const InteractTagsRun run = record.Get<InteractTagsRun>("interact tags.run");
    ASSERT_TRUE(run.stateFound) << "no level Lua state";
    EXPECT_TRUE(run.shrineHasBlackboard) << "the shrine's script gives it a blackboard as it starts";
    ASSERT_TRUE(run.done) << "the level script never answered";
    EXPECT_EQ(run.filteredAtOnce, 0) << "the disable request runs when the update returns";
    EXPECT_EQ(run.filteredNextUpdate, 1) << "filtered at the next update";
    EXPECT_TRUE(run.offeredAfter) << "the level enabled the tag again";
    EXPECT_EQ(run.visits, 1.0) << "PrivateBlackboard:Set then GetNumber in one call";
    EXPECT_EQ(run.ownVisits, 1.0);
    EXPECT_TRUE(run.ownTagged) << "stored as a number in the shrine's own table";
}

} // namespace
} // namespace interact_tags_boot
