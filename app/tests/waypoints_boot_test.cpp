// The waypoint server in the running sample game, in a child process: the level package's
// waypoint context is there and active once the level is up, with the parameter records of its
// curve and obstacle and the curve's client on "GO_Path", and all of them go with the level.
// (A check of the sample's boot that a shared boot record can take in.)
#include "app/boot/program_entry.h"
#include "app/boot/step_list.h"
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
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

void RunTheSample() {
    g_run = WaypointRun{};
    ASSERT_TRUE(apptest::PrepareQuietRun(4, WYRM_SAMPLE_ROOT));
    StepTrace_SetHook(&Observe);
    apptest::BootAndExit();
    StepTrace_SetHook(nullptr);
    ASSERT_EQ(Program_Finish(), 0) << "the heaps hold nothing the engine made";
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
    EXPECT_EQ(wypClientParm_LiveCount(kWypKindCurve), 0);
    EXPECT_EQ(wypClientParm_LiveCount(kWypKindObstacle), 0);
}

TEST(WaypointsBoot, TheSampleLevelsWaypointContextHoldsItsCurveAndObstacleAndReleasesThemWithTheLevel) {
    apptest::RunInChild(&RunTheSample);
}

} // namespace
