// The waypoint server and the navigation world in the running sample (the shared run "restart",
// app/tests/sample_run.h): once the level is up its waypoint context is active with the parameter
// records of its curve, obstacle and graph, the curve's client on "GO_Path" and the graph's tiles
// in the static mesh, answering its radius profile, (the run report's "navigation: N tiles, M polygons" line
// as the level connects, 0 as the restart takes it away, N again as it comes back); the records go with the
// level and the navigation pools hold no block at exit.
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_memory.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_server.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace waypoints_boot {
namespace {

constexpr uint32_t kPoolSlotsSearched = 256;
constexpr int kMaxLines = 16;
constexpr uint32_t kFramesWaited = 300;

struct WaypointRun {
    bool done;
    bool contextFound, contextActive;
    int32_t curveParms, obstacleParms, graphParms;
    uint32_t curveClients, obstacleClients, graphClients;
    bool pathHasItsCurve;
    float radiusAtHalf;                            // the curve client's radius profile at t = 0.5
    int32_t liveCurves, liveObstacles, liveGraphs; // parameter records alive while the level is up
    int32_t meshTiles, meshPolygons;               // the static mesh then
    // After the run.
    int32_t liveCurvesAtExit, liveObstaclesAtExit, liveGraphsAtExit;
    int64_t liveBlocksAtExit[kWypNavAllocKinds];
    // The navigation world's report lines, in order.
    int lineCount;
    char lines[kMaxLines][128];
};
WaypointRun g_run{};
void (*g_report)(const char*) = nullptr; // the program's own report hook

goGameObject* FindObject(wadContext* level, const char* name) {
    for (uint32_t slot = 0; level->wadId >= 0 && slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

/// Keeps the navigation lines and hands every line on to the run report.
void KeepReport(const char* text) {
    if (std::strncmp(text, "navigation: ", 12) == 0 && g_run.lineCount < kMaxLines)
        std::snprintf(g_run.lines[g_run.lineCount++], sizeof g_run.lines[0], "%s", text);
    if (g_report != nullptr) g_report(text);
}

/// The server installs its hooks as the program starts: ours goes in front of them.
void WrapTheReport() {
    const wypNeighbourHooks& current = wypNeighbours();
    if (current.report == &KeepReport) return;
    wypNeighbourHooks hooks = current;
    g_report = hooks.report;
    hooks.report = &KeepReport;
    wypNeighbours_Set(&hooks);
}

/// Once the level's waypoint context is active (the flow may call the level started a little
/// before its package connects), or after a frame limit without it.
void LookAtTheLevel() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    wypServerContext* context = wypServer_PackageContext(level);
    if ((context == nullptr || !context->IsActive()) && apptest::FramesOfTurn(0) < kFramesWaited) return;
    g_run.done = true;
    g_run.contextFound = context != nullptr;
    if (context == nullptr) return;
    g_run.contextActive = context->IsActive();
    g_run.curveParms = context->parmsMade[kWypKindCurve];
    g_run.obstacleParms = context->parmsMade[kWypKindObstacle];
    g_run.graphParms = context->parmsMade[kWypKindGraph];
    g_run.curveClients = context->ClientCount(kWypKindCurve);
    g_run.obstacleClients = context->ClientCount(kWypKindObstacle);
    g_run.graphClients = context->ClientCount(kWypKindGraph);
    g_run.liveCurves = wypClientParm_LiveCount(kWypKindCurve);
    g_run.liveObstacles = wypClientParm_LiveCount(kWypKindObstacle);
    g_run.liveGraphs = wypClientParm_LiveCount(kWypKindGraph);
    g_run.meshTiles = wypNavWorld::Get().staticMesh.TileCount();
    g_run.meshPolygons = wypNavWorld::Get().staticMesh.PolygonCount();
    if (goGameObject* path = FindObject(level, "GO_Path")) {
        for (goClient* c = path->FirstClient(kWypServerId); c != nullptr; c = c->objectLink) {
            auto* curve = dynamic_cast<wypCurveClient*>(c);
            g_run.pathHasItsCurve |= curve != nullptr && curve->curve != nullptr &&
                                     curve->curve->radiusCount == 3 && curve->curve->secondCount == 2;
            if (curve != nullptr) g_run.radiusAtHalf = curve->RadiusAt(0.5f);
        }
    }
}

void Observe(const char* list, const char* step) {
    WrapTheReport();
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0)
        return;
    if (GameFlow_State().levelStarted == 0) return;
    LookAtTheLevel();
}

void Finish(apptest::SampleRecord& record) {
    wypNeighbours_Set(nullptr);
    g_run.liveCurvesAtExit = wypClientParm_LiveCount(kWypKindCurve);
    g_run.liveObstaclesAtExit = wypClientParm_LiveCount(kWypKindObstacle);
    g_run.liveGraphsAtExit = wypClientParm_LiveCount(kWypKindGraph);
    for (uint32_t kind = 0; kind < kWypNavAllocKinds; ++kind)
        g_run.liveBlocksAtExit[kind] = wypNav_LiveBlocks(kind);
    record.Put("waypoints.run", g_run);
}

const bool kJoined = apptest::JoinSampleRun(
    {"restart", "waypoints", 0, [] { g_run = WaypointRun{}; }, &Observe, [] { return g_run.done; }, &Finish});

TEST(WaypointsBoot, TheSampleLevelsWaypointContextHoldsItsRecordsAndReleasesThemWithTheLevel) {
    WYRM_SAMPLE_RUN(record, "restart");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const WaypointRun run = record.Get<WaypointRun>("waypoints.run");
    ASSERT_TRUE(run.done) << "the start level never came up";
    ASSERT_TRUE(run.contextFound) << "the level declares a waypoint context";
    EXPECT_TRUE(run.contextActive) << "active with its connected level";
    EXPECT_EQ(run.curveParms, 1);
    EXPECT_EQ(run.obstacleParms, 1);
    EXPECT_EQ(run.graphParms, 1);
    EXPECT_EQ(run.liveCurves, 1);
    EXPECT_EQ(run.liveObstacles, 1);
    EXPECT_EQ(run.liveGraphs, 1);
    EXPECT_EQ(run.curveClients, 1u);
    EXPECT_EQ(run.graphClients, 1u) << "GO_NavField carries the graph of its template's record";
    EXPECT_EQ(run.obstacleClients, 1u) << "GO_Path carries the obstacle of its record";
    EXPECT_TRUE(run.pathHasItsCurve) << "GO_Path carries the curve client of its template's record";
    // Radius points (0, 1), (6, 1.5) at scale 1.5: 1.5 x lerp(1, 1.5, 0.5 / 6).
    EXPECT_NEAR(run.radiusAtHalf, 1.5f * (1.0f + 0.5f * 0.5f / 6.0f), 1e-5f)
        << "the curve client answers its profile";
    // The level went at shutdown, and its records with it.
    EXPECT_EQ(run.liveCurvesAtExit, 0);
    EXPECT_EQ(run.liveObstaclesAtExit, 0);
    EXPECT_EQ(run.liveGraphsAtExit, 0);
}

TEST(WaypointsBoot, TheSampleLevelsGraphEntersTheStaticMeshWithTheLevelAndLeavesWithIt) {
    WYRM_SAMPLE_RUN(record, "restart");
    const WaypointRun run = record.Get<WaypointRun>("waypoints.run");
    ASSERT_TRUE(run.done) << "the start level never came up";
    // The floor, the bridge and the stand lie in three 25 m tiles about the origin.
    EXPECT_EQ(run.meshTiles, 3);
    EXPECT_GT(run.meshPolygons, 0);
    std::vector<std::string> lines(run.lines, run.lines + run.lineCount);
    const std::string up = "navigation: " + std::to_string(run.meshTiles) + " tiles, " +
                           std::to_string(run.meshPolygons) + " polygons";
    const std::string none = "navigation: 0 tiles, 0 polygons";
    const std::string shutDown =
        "navigation: shut down; blocks still held: heap 0, small pool 0, large pool 0, system 0";
    // Connected, taken away by the restart, connected again, unloaded at exit, then the world's end.
    EXPECT_EQ(lines, (std::vector<std::string>{up, none, up, none, shutDown}));
    for (uint32_t kind = 0; kind < kWypNavAllocKinds; ++kind)
        if (kind != kWypNavAllocFrame) EXPECT_EQ(run.liveBlocksAtExit[kind], 0) << "blocks of kind " << kind;
}

} // namespace
} // namespace waypoints_boot
