// The quest and compass script modules in the running sample (the shared run "level",
// app/tests/sample_run.h): the level script has advanced the wolves' labor through
// QuestManager.ProposeQuestState (the quest chain's turn hands it the amount), and now puts the
// den's marker on the compass with Compass requests. The call itself still reads the marker as
// hidden; the frame after, the script reads it visible, the compass acquired and shown.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameplay/compass/compass_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace quest_compass_boot {
namespace {

constexpr int kTurn = 76;
constexpr uint32_t kFramesAllowed = 60;

struct QuestCompassRun {
    bool done;
    bool called, read;
    char error[96];
    bool visibleInTheCall;
    bool shownOnTheCompass; // the request ran as the call returned
    bool visibleNextFrame, haveCompass, hidden;
    char laborState[16];
    int32_t laborProgress, laborGoal;
};
QuestCompassRun g_run{};
uint32_t g_frame = 0;

void Keep(const std::string& error) {
    std::snprintf(g_run.error, sizeof g_run.error, "%s", error.c_str());
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    std::string error;
    if (g_frame++ == 0) {
        g_run.called = apptest::CallSampleLevel(
            "ShowTheDenOnTheCompass", 1, nullptr,
            [](lua_State* L) { g_run.visibleInTheCall = lua_toboolean(L, -1) != 0; }, &error);
        g_run.shownOnTheCompass = CompassSystem::Instance().IsMarkerShown(StringHash64NoCase("Marker_Den"));
        if (!g_run.called) {
            Keep(error);
            g_run.done = true;
        }
        return;
    }
    g_run.read = apptest::CallSampleLevel(
        "ReadTheDenAndTheLabor", 6, nullptr,
        [](lua_State* L) {
            g_run.visibleNextFrame = lua_toboolean(L, -6) != 0;
            g_run.haveCompass = lua_toboolean(L, -5) != 0;
            g_run.hidden = lua_toboolean(L, -4) != 0;
            std::snprintf(g_run.laborState, sizeof g_run.laborState, "%s",
                          lua_isstring(L, -3) ? lua_tostring(L, -3) : "?");
            g_run.laborProgress = static_cast<int32_t>(lua_tonumber(L, -2));
            g_run.laborGoal = static_cast<int32_t>(lua_tonumber(L, -1));
        },
        &error);
    if (!g_run.read) Keep(error);
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "quest compass", kTurn, [] { g_run = QuestCompassRun{}; g_frame = 0; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) { record.Put("quest compass.run", g_run); }});

TEST(QuestCompassBoot, TheLevelScriptAdvancesTheLaborAndShowsTheDenOnTheCompass) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const QuestCompassRun run = record.Get<QuestCompassRun>("quest compass.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.called) << run.error;
    EXPECT_FALSE(run.visibleInTheCall) << "the requests run after the call";
    EXPECT_TRUE(run.shownOnTheCompass) << "\"Marker_Den\" is on the map and in the compass graph";
    ASSERT_TRUE(run.read) << run.error;
    EXPECT_TRUE(run.visibleNextFrame);
    EXPECT_TRUE(run.haveCompass);
    EXPECT_FALSE(run.hidden);
    EXPECT_STREQ(run.laborState, "Complete") << "the script's increment of 5 met the labor's goal";
    EXPECT_EQ(run.laborProgress, 5);
    EXPECT_EQ(run.laborGoal, 5);
}

} // namespace
} // namespace quest_compass_boot
