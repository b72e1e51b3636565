// Paths on the sample level's navigation graph (the shared run "level", a turn of its own since
// it switches the level's obstacle off and on): from the floor's far corner to the point of the
// graph nearest the shrine, with the bridge's rock enabled (the obstacle task has cut it out of
// the tile) and then disabled (the tile rebuilt whole): both reach the goal, the corners differ,
// and none of the first lies inside the rock.
#include "app/flow/game_flow.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_obstacle_client.h"
#include "nav/wyp_server.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace nav_paths_boot {
namespace {

constexpr int kTurn = 8;
constexpr uint32_t kFramesToSettle = 10; // for the obstacle task's rebuild and its flush
constexpr uint32_t kFramesOfTheTurn = 400;
constexpr int kCorners = 100;

struct PathRun {
    bool found;          // the level, its waypoint context and its obstacle
    bool withRock, done; // the two paths taken
    uint32_t switchedAt; // the frame of the turn the rock was disabled
    int32_t counts[2];
    float lastToGoal[2];   // the last corner's distance to the goal
    int32_t insideRock[2]; // corners inside the rock's volume
    float firstCorners[2][kCorners][3];
    uint64_t goalPolygon;
};
PathRun g_run{};

wypObstacleClient* LevelObstacle() {
    wadServer* wads = wadServer_Get();
    wadContext* level = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    wypServerContext* context = wypServer_PackageContext(level);
    if (context == nullptr || !context->IsActive() || context->ActiveCount(kWypKindObstacle) == 0)
        return nullptr;
    return static_cast<wypObstacleClient*>(context->ActiveAt(kWypKindObstacle, 0));
}

void TakePath(int which, const wypObstacleClient* rock) {
    wypNavQueryFilter filter;
    wypNavQuery query;
    const NavMeshLocation start = query.FindNearestPointDefault(Vec4_Set(-12, 0, -3, 1), filter);
    const NavMeshLocation goal = query.FindNearestPointDefault(Vec4_Set(-4, 0, 20, 1), filter);
    g_run.goalPolygon = goal.polygon;
    NavMeshLocation corners[kCorners];
    const int32_t n = wypNav_FindPath(start, goal, filter, corners, kCorners, nullptr);
    g_run.counts[which] = n;
    g_run.lastToGoal[which] =
        n > 0
            ? std::sqrt(Vec4_GetX(Vec4_LengthSquared3(Vec4_Sub(corners[n - 1].Position(), goal.Position()))))
            : -1;
    g_run.insideRock[which] = 0;
    for (int32_t i = 0; i < n; ++i) {
        // Corners lie on the deck's surface, the rock stands on it: test halfway up.
        const Vec4 p = Vec4_Set(corners[i].x, corners[i].y + 0.5f, corners[i].z, 1);
        if (rock->ContainsPoint(p)) ++g_run.insideRock[which];
        g_run.firstCorners[which][i][0] = corners[i].x;
        g_run.firstCorners[which][i][1] = corners[i].y;
        g_run.firstCorners[which][i][2] = corners[i].z;
    }
}

void Observe(const char* list, const char* step) {
    if (g_run.done || std::strcmp(list, "frame") != 0 || std::strcmp(step, "KickCrossFrameGroups") != 0)
        return;
    if (GameFlow_State().levelStarted == 0 || apptest::FramesOfTurn(kTurn) < kFramesToSettle) return;
    wypObstacleClient* rock = LevelObstacle();
    if (rock == nullptr) return;
    g_run.found = true;
    if (!g_run.withRock) {
        TakePath(0, rock);
        g_run.withRock = true;
        rock->enabled = 0; // the next obstacle task rebuilds its tiles without it
        g_run.switchedAt = apptest::FramesOfTurn(kTurn);
        return;
    }
    if (apptest::FramesOfTurn(kTurn) < g_run.switchedAt + kFramesToSettle) return;
    TakePath(1, rock);
    rock->enabled = 1;
    g_run.done = true;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "navigation paths", kTurn, [] { g_run = PathRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
                            [](apptest::SampleRecord& record) { record.Put("navpaths.run", g_run); }});

TEST(NavPathsBoot, APathFromTheFloorsCornerToTheShrineGoesRoundTheBridgesRock) {
    WYRM_SAMPLE_RUN(record, "level");
    const PathRun run = record.Get<PathRun>("navpaths.run");
    ASSERT_TRUE(run.found) << "the level's waypoint context with its obstacle";
    ASSERT_TRUE(run.done) << "both paths were taken";
    EXPECT_NE(run.goalPolygon, 0u) << "the shrine's nearest point lies on the graph";
    for (int which = 0; which < 2; ++which) {
        EXPECT_GE(run.counts[which], 2) << which;
        EXPECT_GE(run.lastToGoal[which], 0.0f) << which;
        EXPECT_LT(run.lastToGoal[which], 0.5f) << which;
    }
    EXPECT_EQ(run.insideRock[0], 0) << "no corner inside the rock";
    bool differ = run.counts[0] != run.counts[1];
    for (int i = 0; !differ && i < run.counts[0]; ++i)
        for (int a = 0; a < 3; ++a)
            differ |= std::fabs(run.firstCorners[0][i][a] - run.firstCorners[1][i][a]) > 0.01f;
    EXPECT_TRUE(differ) << "the rock changes the path";
}

} // namespace
} // namespace nav_paths_boot
