// "AIUtil"'s AI-job functions from a script: the request each writes into the AI's record, the
// results read back by their flags, and their errors.
#include "lua/api/ai/lua_ai_util_jobs.h"

#include "framework/script/code_side_classes.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/follow_point_cloud.h"
#include "gameplay/ai/encounter/theater_grid.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/creature/tests/creature_test_world.h"
#include "lua/api/lua_nav_path.h"
#include "lua/lua_api.h"
#include "lua/lua_class.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using creaturetest::Brain;

// Runs AIUtil job functions from Lua against records that the test owns, with no real AI update
// behind them. The fixture installs service callbacks which find those records through g_records
// and hand them out for one AI, the draugr; the wolf is an AI without records and the hero is a
// player. Update tests run a script and then inspect the request in the record. Result tests write
// the outcome into the record by hand and read it back through a script. The services must be
// installed before a script runs and removed before the records go away.
struct JobRecords {
    goAI* owner = nullptr; // the one AI with records
    TheaterOfOperationsData theater{};
    FollowPointCloudMemory follow{};
    tTheaterOfOperationsParameters theaterTweak{};
    // Only the address matters to these tests: Cloud() hands it out as the tweak, and the request
    // is checked for the same pointer. Nothing here gives the bytes a meaning.
    alignas(8) unsigned char cloud[8] = {};
};
// The service lambdas capture nothing, so they reach the running test's records through this
// pointer. They dereference it without a check, so it must be set whenever they can be called.
JobRecords* g_records = nullptr;

const dc::tAIFollowPointCloud* Cloud() {
    return reinterpret_cast<const dc::tAIFollowPointCloud*>(g_records->cloud);
}

// Each test gets fresh records, since they are a member of the fixture. The creatures cover three
// cases: an AI with records, an AI without them, and a brain that is no AI.
class AIUtilJobsTest : public creaturetest::CreatureTest {
protected:
    void SetUp() override {
        LuaNavPathClassInit(); // the theater's path comes back as a NavPath box
        CreatureTest::SetUp();
        LuaAIClassInit();
        LuaAIUtilJobsInit();
        // The globals table is pushed so that index -1 names it as the home of the module table;
        // this is how scripts find AIUtil by name. Clearing the stack afterwards drops what the
        // setup left on it.
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassAIUtil, L, -1);
        lua_settop(L, 0);
        g_records = &records_;
        TheaterOfOperationsData_Init(&records_.theater);
        // -1 means that no point is selected. The zero from value initialisation would not say so,
        // and the first follow update is expected to answer nothing.
        records_.follow.SelectedIndex = -1;
        LuaAIUtilJobServices services{};
        // Compares against the owner at call time, so it does not matter that the owner is filled
        // in only at the end of SetUp.
        services.theaterData = [](goAI* ai) {
            return ai == g_records->owner ? &g_records->theater : nullptr;
        };
        // Knows a single name; any other gives null, which is how the tests reach the
        // unknown-tweak path.
        services.theaterTweak = [](goAI*, const char* name) -> const tTheaterOfOperationsParameters* {
            return std::string(name) == "TOO_A" ? &g_records->theaterTweak : nullptr;
        };
        services.followMemory = [](goAI* ai) {
            return ai == g_records->owner ? &g_records->follow : nullptr;
        };
        services.followTweak = [](goAI*, const char* name) -> const dc::tAIFollowPointCloud* {
            return std::string(name) == "FPC_A" ? Cloud() : nullptr;
        };
        LuaAIUtilJobServices_Set(&services);
        draugr_ = Creature("draugr", Brain::kAI);
        hero_ = Creature("hero", Brain::kPlayer);
        Creature("wolf", Brain::kAI);
        // The downcast holds because the draugr was created with an AI brain. From here on the
        // data services answer for it.
        records_.owner = static_cast<goAI*>(draugr_->brain);
    }
    void TearDown() override {
        // The services go first, because their callbacks read g_records, which is cleared next.
        LuaAIUtilJobServices_Set(nullptr);
        g_records = nullptr;
        CreatureTest::TearDown();
    }
    static uint64_t Id(goSoldier* soldier) { return GameObjectId_Of(soldier->gameObject); }

    JobRecords records_;
    goSoldier* draugr_ = nullptr;
    goSoldier* hero_ = nullptr;
};

// The calls build on one record: the unknown tweak must leave it untouched, the full request fills
// it, and the sparse request must overwrite what the full one left.
TEST_F(AIUtilJobsTest, TheaterUpdateWritesTheRequestAndRefusesWhatItCannotServe) {
    const TheaterOfOperationsData& data = records_.theater;
    ASSERT_EQ(Run("AIUtil.TheaterOfOperationsUpdate(draugr, {TweakName = 'TOO_None', Target = hero})"), "");
    EXPECT_EQ(data.params, nullptr) << "an unknown tweak writes nothing";

    ASSERT_EQ(Run("AIUtil.TheaterOfOperationsUpdate(draugr, {TweakName = 'TOO_A', Target = hero, "
                  "Goal = Vector.New(1, 2, 3), UseGoal = 0})"),
              "");
    EXPECT_EQ(data.params, &records_.theaterTweak);
    EXPECT_EQ(data.self, Id(draugr_));
    EXPECT_EQ(data.target, Id(hero_));
    EXPECT_FLOAT_EQ(data.goal[2], 3.0f);
    // A goal given as a Vector is stored as a point with w = 1; the next request shows w = 0 when
    // the goal is something else.
    EXPECT_FLOAT_EQ(data.goal[3], 1.0f);
    EXPECT_EQ(data.useGoal, 1) << "0 is true: only nil and false turn the goal off";
    // The record also stores its own address as part of the request.
    EXPECT_EQ(data.record, &data);

    ASSERT_EQ(
        Run("AIUtil.TheaterOfOperationsUpdate(draugr, {TweakName = 'TOO_A', Goal = 4, UseGoal = false})"),
        "");
    // The missing Target clears the hero's id from the previous request instead of keeping it.
    EXPECT_EQ(data.target, 0u);
    EXPECT_FLOAT_EQ(data.goal[3], 0.0f) << "a goal that is no Vector is all zero";
    EXPECT_EQ(data.useGoal, 0);

    EXPECT_EQ(Run("AIUtil.TheaterOfOperationsUpdate(draugr, 'TOO_A')"),
              "error: Expected parameter table as argument to AIUtil.TheaterOfOperationsUpdate!");
    // The tweak is found here, so the error comes from the wolf having no record.
    EXPECT_EQ(Run("AIUtil.TheaterOfOperationsUpdate(wolf, {TweakName = 'TOO_A'})"),
              "error: AI doesn't have a TheaterOfOperationsData");
    EXPECT_EQ(Run("return AIUtil.TheaterOfOperationsCalculateResult(draugr, 5)"),
              "error: Expected parameter table as argument to AIUtil.TheaterOfOperationsCalculateResult!");
    // Only the error prefix is checked, not the wording of the unboxing message.
    EXPECT_NE(Run("AIUtil.TheaterOfOperationsUpdate(hero, {TweakName = 'TOO_A'})").find("error: "),
              std::string::npos)
        << "the player is no AI";
}

TEST_F(AIUtilJobsTest, TheaterResultCarriesTheKeysItsFlagsAllow) {
    TheaterResult& result = records_.theater.result;
    // Joins the keys into one string so that an absent one shows as nil. The path's length is
    // asked for only if there is a path, as indexing nil would raise an error instead.
    const char* kKeys =
        "local r = AIUtil.TheaterOfOperationsCalculateResult(draugr, {TweakName = 'TOO_A'}) "
        "return string.format('%s %s %s %s %s %s %s', tostring(r.CurrentValue), tostring(r.Position ~= nil), "
        "tostring(r.FinalValue), tostring(r.Path and r.Path:GetLength()), tostring(r.DoesPathExist), "
        "tostring(r.IsInsideZone), "
        "tostring(r.IsTargetInsideZone))";
    result.CurrentValue = 0.5f;
    // No flag is set: CurrentValue comes through regardless, the optional keys are nil, and the
    // three yes-or-no keys are false rather than missing.
    EXPECT_EQ(Run(kKeys), "0.5 false nil nil false false false");

    // The inside-zone flag is left out on purpose, so the expected false between two trues shows
    // that each answer follows its own flag.
    result.flags = kTheaterPositionSet | kTheaterFinalSet | kTheaterPathExists | kTheaterTargetInsideZone;
    result.FinalValue = 0.25f;
    result.pathCount = 2;
    // Index 1 in the record is point 2 in Lua, where points count from 1.
    result.Path[1][0] = 7.0f;
    EXPECT_EQ(Run(kKeys), "0.5 true 0.25 2 true false true");
    EXPECT_EQ(Run("return AIUtil.TheaterOfOperationsCalculateResult(draugr, {TweakName = "
                  "'TOO_A'}).Path:GetPoint(2).x"),
              "7");
    result.pathCount = 1000; // never read past the path's points
    EXPECT_EQ(Run("return AIUtil.TheaterOfOperationsCalculateResult(draugr, {TweakName = "
                  "'TOO_A'}).Path:GetLength()"),
              std::to_string(kTheaterPathPoints));
    EXPECT_EQ(Run("return AIUtil.TheaterOfOperationsCalculateResult(draugr, {TweakName = 'TOO_None'})"), "");
}

// A call both writes the request and reports whatever selection the record already holds. The
// first call therefore answers none while still leaving a complete request; the second sees the
// values set by hand.
TEST_F(AIUtilJobsTest, FollowPointCloudUpdateRequestsAndAnswersOnceAPointIsSelected) {
    FollowPointCloudMemory& memory = records_.follow;
    const char* kAsk =
        "local r = AIUtil.FollowPointCloudUpdate(draugr, {TweakName = 'FPC_A', FollowTarget = hero}) "
        "return r and (r.SelectedIndex .. ' ' .. r.Position.x .. ' ' .. tostring(r.AreAllPointsBad)) "
        "or 'none'";
    EXPECT_EQ(Run(kAsk), "none") << "no point selected yet";
    EXPECT_EQ(memory.self, Id(draugr_));
    EXPECT_EQ(memory.target, Id(hero_));
    EXPECT_EQ(memory.params, Cloud());

    // The index reaches the script as it is stored, 4 staying 4, with no shift to Lua's counting
    // from 1.
    memory.SelectedIndex = 4;
    memory.Position[0] = 2.5f;
    memory.AreAllPointsBad = 1;
    EXPECT_EQ(Run(kAsk), "4 2.5 true");

    // Each script breaks one thing and keeps the rest valid, so the message identifies the check
    // that failed.
    for (const auto& [script, message] : {
             std::pair{"AIUtil.FollowPointCloudUpdate(draugr)",
                       "Expected parameter table as argument to AIUtil.FollowPointCloudUpdate!"},
             {"AIUtil.FollowPointCloudUpdate(draugr, {TweakName = 'FPC_A', FollowTarget = 3})",
              "Failed to unbox argument -1 as a 'Creature' during method call -- got a 'number' instead"},
             {"AIUtil.FollowPointCloudUpdate(wolf, {TweakName = 'FPC_A', FollowTarget = hero})",
              "AI has no follow point cloud memory"},
         })
        EXPECT_EQ(Run(script), std::string("error: ") + message) << script;
    // Both the AI and the target would raise errors in the cases above. Getting neither shows that
    // the tweak is looked up first and ends the call when unknown.
    EXPECT_EQ(Run("return AIUtil.FollowPointCloudUpdate(wolf, {TweakName = 'FPC_None', FollowTarget = 3})"),
              "")
        << "without a tweak nothing is checked further";
}

} // namespace
