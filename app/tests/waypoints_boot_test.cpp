// The waypoint server in the running sample game (the shared run "level", app/tests/sample_run.h):
// the level package's waypoint context is there and active once the level is up, with the
// parameter records of its curve and obstacle and the curve's client on "GO_Path", and all of them
// go with the level.
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_server.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kPoolSlotsSearched = 256;

struct WaypointRun {
    bool done;
    bool contextFound, contextActive;
    int32_t curveParms, obstacleParms, graphParms;
    uint32_t curveClients, obstacleClients;
    bool pathHasItsCurve;
    int32_t liveCurves, liveObstacles; // parameter records alive while the level is up
};
WaypointRun g_run{};

goGameObject* FindObject(wadContext* level, const char* name) {
    for (uint32_t slot = 0; level->wadId >= 0 && slot < kPoolSlotsSearched; ++slot) {
        goGameObject* object = GameObjectPool_Lookup(static_cast<uint16_t>(level->wadId), slot, false);
        if (object != nullptr && std::strcmp(object->GetName(), name) == 0) return object;
    }
    return nullptr;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0)
        return;
    if (apptest::WaitingForTheLevel()) return;
    g_run.done = true;
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    wypServerContext* context = wypServer_PackageContext(level);
    g_run.contextFound = context != nullptr;
    if (context == nullptr) return;
    g_run.contextActive = context->IsActive();
    g_run.curveParms = context->parmsMade[kWypKindCurve];
    g_run.obstacleParms = context->parmsMade[kWypKindObstacle];
    g_run.graphParms = context->parmsMade[kWypKindGraph];
    g_run.curveClients = context->ClientCount(kWypKindCurve);
    g_run.obstacleClients = context->ClientCount(kWypKindObstacle);
    g_run.liveCurves = wypClientParm_LiveCount(kWypKindCurve);
    g_run.liveObstacles = wypClientParm_LiveCount(kWypKindObstacle);
    if (goGameObject* path = FindObject(level, "GO_Path")) {
        for (goClient* c = path->FirstClient(kWypServerId); c != nullptr; c = c->objectLink) {
            auto* curve = dynamic_cast<wypCurveClient*>(c);
            g_run.pathHasItsCurve |= curve != nullptr && curve->curve != nullptr &&
                                     curve->curve->radiusCount == 3 && curve->curve->secondCount == 2;
        }
    }
}

// It only watches, on the level's first frame: beside the other parts that only watch.
constexpr uint32_t kFramesOfTheRun = 10; // once the level is up, at most

const bool kJoined = apptest::JoinSampleRun(
    {"level", "waypoints", 0, [] { g_run = WaypointRun{}; }, &Observe,
     [] { return g_run.done || apptest::FramesOfTurn(0) >= kFramesOfTheRun; },
     [](apptest::SampleRecord& record) {
         record.Put("waypoints.run", g_run);
         // After the run: the level went at shutdown.
         record.Put("waypoints.curves after", wypClientParm_LiveCount(kWypKindCurve));
         record.Put("waypoints.obstacles after", wypClientParm_LiveCount(kWypKindObstacle));
     }});

TEST(WaypointsBoot, TheSampleLevelsWaypointContextHoldsItsCurveAndObstacleAndReleasesThemWithTheLevel) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    // The checks below read what the run recorded.
    g_run = record.Get<WaypointRun>("waypoints.run");
    ASSERT_TRUE(g_run.done) << "the start level never came up";
    ASSERT_TRUE(g_run.contextFound) << "the level declares a waypoint context";
    EXPECT_TRUE(g_run.contextActive) << "active with its connected level";
    EXPECT_EQ(g_run.curveParms, 1);
    EXPECT_EQ(g_run.obstacleParms, 1);
    EXPECT_EQ(g_run.graphParms, 0);
    EXPECT_EQ(g_run.liveCurves, 1);
    EXPECT_EQ(g_run.liveObstacles, 1);
    EXPECT_EQ(g_run.curveClients, 1u);
    EXPECT_EQ(g_run.obstacleClients, 0u) << "obstacle clients come with their part";
    EXPECT_TRUE(g_run.pathHasItsCurve) << "GO_Path carries the curve client of its template's record";
    // The level went at shutdown, and its records with it.
    EXPECT_EQ(record.Get<int32_t>("waypoints.curves after"), 0);
    EXPECT_EQ(record.Get<int32_t>("waypoints.obstacles after"), 0);
}

} // namespace
