// Encounters in the running sample (the shared run "level", app/tests/sample_run.h): once its
// turn comes the part has the level script start "ENC_Sample" through the "Encounters" library
// (its `encounterSample` global) and spawn the sentinel and the shrine into it; the manager's
// executor and update run in the game's frames. The part reports their deaths itself (no death
// path of the game reports to encounters yet), has the script end the encounter, and reads what
// the manager made of it: the finished encounter blocks its repopulation, and the 3,072-byte
// block taken and given back keeps it blocked. Then the script has the sentinel ("CRT_Prop") ask
// the theater of operations around the hero through "AIUtil" and reads the result back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/encounter/encounter_events.h"
#include "gameplay/ai/encounter/encounter_manager.h"
#include "gameplay/ai/encounter/theater_grid.h"
#include "lua/lua_api.h"
#include "lua/lua_level_client.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr int kTurn = 51;
constexpr uint32_t kFramesAllowed = 240;

struct EncounterRun {
    bool found; // the level, the sentinel, the shrine and the level's VM
    int32_t stateAfterStart;
    int32_t creaturesAfterSpawn;
    bool sentinelNamed; // its slot took the object's name
    int32_t creaturesAfterDeaths;
    int32_t killsAfterDeaths;
    int32_t stateAfterEnd;
    bool blockedAfterEnd;
    bool freeWithoutBlock; // an empty block restored lets it spawn
    bool restored;
    bool blockedAfterRestore;
    bool theaterRead; // the script read a result back
    bool theaterPosition;
    bool theaterPath;
    int32_t pathPoints;
    int32_t stage;
    bool done;
};
EncounterRun g_run{};
uint64_t g_sentinel = 0;
uint64_t g_shrine = 0;
int g_settle = 0;

lua_State* LevelState() {
    wadContext* package = apptest::SampleLevel();
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    return level != nullptr ? level->state : nullptr;
}

void SetGlobal(const char* name) {
    if (lua_State* L = LevelState()) {
        lua_pushboolean(L, 1);
        lua_setglobal(L, name);
    }
}

// The script's `theaterFound` table, once it has one.
bool ReadTheater() {
    lua_State* L = LevelState();
    if (L == nullptr) return false;
    lua_getglobal(L, "theaterFound");
    const bool found = lua_istable(L, -1);
    if (found) {
        lua_getfield(L, -1, "position");
        g_run.theaterPosition = lua_toboolean(L, -1) != 0;
        lua_getfield(L, -2, "path");
        g_run.theaterPath = lua_toboolean(L, -1) != 0;
        lua_getfield(L, -3, "points");
        g_run.pathPoints = static_cast<int32_t>(lua_tonumber(L, -1));
        lua_pop(L, 3);
    }
    lua_pop(L, 1);
    return found;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* level = apptest::SampleLevel();
    const int32_t levelId = level != nullptr ? level->wadId : -1;
    const EncounterRecord* record = FindEncounter("ENC_Sample");
    // Records posted in one frame run at the next one's start: each stage waits for what it needs.
    switch (g_run.stage) {
    case 0: {
        goSoldier* sentinel = apptest::LevelSentinel();
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        g_sentinel = sentinel != nullptr ? GameObjectId_Of(sentinel->gameObject) : 0;
        g_shrine = shrine != nullptr ? GameObjectId_Of(shrine) : 0;
        g_run.found = level != nullptr && g_sentinel != 0 && g_shrine != 0 && LevelState() != nullptr;
        if (!g_run.found) {
            g_run.done = true;
            return;
        }
        SetGlobal("encounterSample");
        g_run.stage = 1;
        break;
    }
    case 1:
        if (record == nullptr) return;
        g_run.stateAfterStart = static_cast<int32_t>(record->state);
        g_run.stage = 2;
        break;
    case 2:
        if (record == nullptr || record->memberCount < 2) return;
        g_run.creaturesAfterSpawn = record->memberCount;
        g_run.sentinelNamed = std::strcmp(GetCreatureName(g_sentinel), "No Creature Found") != 0;
        (void)EncounterPost_Creature(kEncounterDeath, g_sentinel);
        (void)EncounterPost_Creature(kEncounterDeath, g_shrine);
        g_settle = 3;
        g_run.stage = 3;
        break;
    case 3:
        if (g_settle-- > 0) return;
        g_run.creaturesAfterDeaths = record != nullptr ? record->memberCount : -1;
        g_run.killsAfterDeaths = record != nullptr ? record->enemiesKilled : -1;
        SetGlobal("encounterSampleEnd");
        g_run.stage = 4;
        break;
    case 4: {
        if (record != nullptr && record->state == EncounterState::Active_OutOfCombat) return;
        g_run.stateAfterEnd = record != nullptr ? static_cast<int32_t>(record->state) : -1;
        g_run.blockedAfterEnd = !CanSpawnRepopulationEncounter(levelId, "ENC_Sample");
        uint8_t block[kRepopulationBlockBytes];
        SaveRepopulation(block);
        uint8_t empty[kRepopulationBlockBytes] = {};
        for (int32_t r = 0; r < kRepopulationRecordCount; ++r)
            std::memset(empty + r * kRepopulationRecordBytes + 80, 0xFF, 4); // level -1: free
        g_run.freeWithoutBlock =
            RestoreRepopulation(empty, sizeof empty) && CanSpawnRepopulationEncounter(levelId, "ENC_Sample");
        g_run.restored = RestoreRepopulation(block, sizeof block);
        g_run.blockedAfterRestore = !CanSpawnRepopulationEncounter(levelId, "ENC_Sample");
        SetGlobal("askTheater");
        g_run.stage = 5;
        break;
    }
    case 5:
        if (!ReadTheater()) return;
        g_run.theaterRead = true;
        g_run.done = true;
        break;
    default:
        g_run.done = true;
        break;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "encounters", kTurn,
     [] {
         g_run = EncounterRun{};
         g_settle = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) { record.Put("encounter.run", g_run); }});

TEST(EncounterBoot, AnEncounterStartsCountsItsCreaturesEndsAndBlocksItsRepopulation) {
    WYRM_SAMPLE_RUN(record, "level");
    const EncounterRun run = record.Get<EncounterRun>("encounter.run");
    ASSERT_TRUE(run.found) << "the level, its sentinel, its shrine and its VM";
    ASSERT_TRUE(run.done) << "stopped at stage " << run.stage;
    EXPECT_EQ(run.stateAfterStart, 1) << "active, out of combat";
    EXPECT_EQ(run.creaturesAfterSpawn, 2);
    EXPECT_TRUE(run.sentinelNamed);
    EXPECT_EQ(run.killsAfterDeaths, 2);
    EXPECT_EQ(run.creaturesAfterDeaths, 0) << "dead slots go at the update that follows";
    EXPECT_EQ(run.stateAfterEnd, 8) << "finished and reported";
    EXPECT_TRUE(run.blockedAfterEnd);
    EXPECT_TRUE(run.freeWithoutBlock);
    EXPECT_TRUE(run.restored);
    EXPECT_TRUE(run.blockedAfterRestore) << "the block keeps the finished encounter";
}

TEST(EncounterBoot, TheSentinelAsksTheTheaterAroundTheHeroThroughTheScript) {
    WYRM_SAMPLE_RUN(record, "level");
    const EncounterRun run = record.Get<EncounterRun>("encounter.run");
    ASSERT_TRUE(run.theaterRead) << "the script read a result back (stage " << run.stage << ")";
    EXPECT_TRUE(run.theaterPosition) << "a grid on the level's mesh: the AI's own cell";
    EXPECT_TRUE(run.theaterPath) << "a path to one of the top cells";
    EXPECT_GT(run.pathPoints, 0);
}

} // namespace
