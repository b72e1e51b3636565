// Encounters in the running sample (the shared run "level", app/tests/sample_run.h): once its
// turn comes the part posts through the message queue, as the scripts' reports will, the start
// of "ENC_Sample" in the level (repopulating), the sentinel and the shrine spawned into it, their
// deaths and the encounter's end, one record a frame, and reads what the game's frames made of
// them: the manager's executor and update run in the frame. The finished encounter blocks its
// repopulation; the 3,072-byte block taken and given back keeps it blocked. Then the theater of
// operations is asked, for the sentinel, around the hero on the level's navigation mesh.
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
#include "nav/wyp_nav_mesh.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"

#include <gtest/gtest.h>

#include <recastnavigation/DetourNavMeshQuery.h>

#include <cstring>

namespace {

constexpr int kTurn = 51;
constexpr uint32_t kFramesAllowed = 60;

struct EncounterRun {
    bool found; // the level, the sentinel and the shrine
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
    bool theaterAsked;
    uint8_t gridValid;
    int32_t linkedCells;
    uint8_t resultFlags;
    int32_t pathCount;
    bool done;
};
EncounterRun g_run{};
int g_stage = 0;
int g_wait = 0;
uint64_t g_sentinel = 0;
uint64_t g_shrine = 0;

void Position(goSoldier* soldier, float out[3]) {
    Vec4 at = Vec4_Zero();
    soldier->GetWorldPosition(&at);
    out[0] = Vec4_GetX(at);
    out[1] = Vec4_GetY(at);
    out[2] = Vec4_GetZ(at);
}

TheaterNavPoint Nearest(const float p[3], void*) {
    NavMeshLocation at;
    wypNav_FindNearestPoint(&at, Vec4_Set(p[0], p[1], p[2], 1.0f));
    TheaterNavPoint out{};
    out.found = at.polygon != 0 && at.graph == nullptr;
    out.point[0] = at.x;
    out.point[1] = at.y;
    out.point[2] = at.z;
    out.polygon = at.polygon;
    out.mesh = wypNavWorld::Get().staticMesh.mesh;
    return out;
}

void AskTheater() {
    goPlayer* player = goPlayer_Current();
    goSoldier* hero = player != nullptr ? player->creature : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    if (hero == nullptr || sentinel == nullptr) return;
    static TheaterCreature creatures[2];
    creatures[0] = TheaterCreature{};
    creatures[0].handle = GameObjectId_Of(hero->gameObject);
    Position(hero, creatures[0].position);
    creatures[1] = TheaterCreature{};
    creatures[1].handle = GameObjectId_Of(sentinel->gameObject);
    Position(sentinel, creatures[1].position);
    for (TheaterCreature& c : creatures) c.axes[0][0] = c.axes[1][1] = c.axes[2][2] = 1.0f, c.health = 1.0f;
    static dtQueryFilter filter;
    filter.setIncludeFlags(0xFFFF);
    TheaterJobWorld world{};
    world.creatures = creatures;
    world.creatureCount = 2;
    world.nearestPoint = &Nearest;
    world.walkFilter = &filter;
    static TheaterOfOperationsData data;
    TheaterOfOperationsData_Init(&data);
    static const tTheaterOfOperationsParameters params;
    data.params = &params;
    data.self = creatures[1].handle;
    data.target = creatures[0].handle;
    TheaterOfOperations_Run(world, &data);
    g_run.theaterAsked = true;
    g_run.gridValid = data.gridValid;
    for (const TheaterCell& cell : data.cells)
        if (cell.links != 0) ++g_run.linkedCells;
    g_run.resultFlags = data.result.flags;
    g_run.pathCount = data.result.pathCount;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    wadContext* level = apptest::SampleLevel();
    const int32_t levelId = level != nullptr ? level->wadId : -1;
    // A post reaches the manager at the next frame's start, which may come after this step:
    // each stage waits two frames for the last one's records.
    if (g_wait > 0) {
        --g_wait;
        return;
    }
    g_wait = 1;
    const EncounterRecord* record = FindEncounter("ENC_Sample");
    switch (g_stage++) {
    case 0: {
        goSoldier* sentinel = apptest::LevelSentinel();
        goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
        g_sentinel = sentinel != nullptr ? GameObjectId_Of(sentinel->gameObject) : 0;
        g_shrine = shrine != nullptr ? GameObjectId_Of(shrine) : 0;
        g_run.found = level != nullptr && g_sentinel != 0 && g_shrine != 0;
        if (!g_run.found) {
            g_run.done = true;
            return;
        }
        (void)EncounterPost_Started("ENC_Sample", "", level, 1, 1, true);
        break;
    }
    case 1:
        g_run.stateAfterStart = record != nullptr ? static_cast<int32_t>(record->state) : -1;
        (void)EncounterPost_Spawned("ENC_Sample", g_sentinel, 1, 0);
        (void)EncounterPost_Spawned("ENC_Sample", g_shrine, 1, 1);
        break;
    case 2:
        g_run.creaturesAfterSpawn = record != nullptr ? record->memberCount : -1;
        g_run.sentinelNamed = std::strcmp(GetCreatureName(g_sentinel), "No Creature Found") != 0;
        (void)EncounterPost_Creature(kEncounterDeath, g_sentinel);
        (void)EncounterPost_Creature(kEncounterDeath, g_shrine);
        break;
    case 3:
        g_run.creaturesAfterDeaths = record != nullptr ? record->memberCount : -1;
        g_run.killsAfterDeaths = record != nullptr ? record->enemiesKilled : -1;
        (void)EncounterPost_Name(kEncounterEnd, "ENC_Sample");
        break;
    case 4: {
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
        AskTheater();
        g_run.done = true;
        break;
    }
    default:
        g_run.done = true;
        break;
    }
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "encounters", kTurn,
     [] {
         g_run = EncounterRun{};
         g_stage = 0;
         g_wait = 0;
     },
     &Observe, [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) { record.Put("encounter.run", g_run); }});

TEST(EncounterBoot, AnEncounterStartsCountsItsCreaturesEndsAndBlocksItsRepopulation) {
    WYRM_SAMPLE_RUN(record, "level");
    const EncounterRun run = record.Get<EncounterRun>("encounter.run");
    ASSERT_TRUE(run.found) << "the level, its sentinel and its shrine";
    ASSERT_TRUE(run.done);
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

TEST(EncounterBoot, TheTheaterAroundTheHeroHasAGridAndAPath) {
    WYRM_SAMPLE_RUN(record, "level");
    const EncounterRun run = record.Get<EncounterRun>("encounter.run");
    ASSERT_TRUE(run.theaterAsked);
    EXPECT_EQ(run.gridValid, 1) << "the hero stands on the level's mesh";
    EXPECT_GT(run.linkedCells, 4);
    EXPECT_NE(run.resultFlags & kTheaterPathExists, 0) << "a path to one of the top cells";
    EXPECT_GT(run.pathCount, 0);
}

} // namespace
