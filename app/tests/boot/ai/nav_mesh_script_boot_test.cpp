// The "NavMesh" library in the running sample (the shared run "level", app/tests/sample_run.h):
// at its 30th update the level script finds a path across the physics floor and prints its
// corner count, then the location nearest a point 3 m above the floor, which lies on its top.
#include "app/tests/sample_run.h"
#include "core/system/debug_output.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace nav_mesh_script_boot {
namespace {

constexpr char kPathLine[] = "Zez100_Uzazi: NavMesh.FindPath PathCount ";
constexpr char kClosestLine[] = "Zez100_Uzazi: NavMesh.ClosestLocation ";

struct NavMeshScriptRun {
    bool pathSeen, closestSeen, closestFound;
    int32_t pathCount;
    float closest[3];
};
NavMeshScriptRun g_run{};
tb::DebugSink g_previous = nullptr;

void Watch(const char* text) {
    if (const char* at = std::strstr(text, kPathLine); at != nullptr && !g_run.pathSeen) {
        g_run.pathSeen = true;
        g_run.pathCount = std::atoi(at + sizeof kPathLine - 1);
    }
    if (const char* at = std::strstr(text, kClosestLine); at != nullptr && !g_run.closestSeen) {
        g_run.closestSeen = true;
        g_run.closestFound = std::sscanf(at + sizeof kClosestLine - 1, "%f %f %f", &g_run.closest[0],
                                         &g_run.closest[1], &g_run.closest[2]) == 3;
    }
    if (g_previous != nullptr) g_previous(text);
}

constexpr uint32_t kFramesAllowed = 600;

const bool kJoined = apptest::JoinSampleRun(
    {"level", "navmesh", 0,
     [] {
         g_run = NavMeshScriptRun{};
         g_previous = tb::SetDebugSink(&Watch);
     },
     [](const char*, const char*) {},
     [] { return (g_run.pathSeen && g_run.closestSeen) || apptest::FramesOfTurn(0) >= kFramesAllowed; },
     [](apptest::SampleRecord& record) {
         tb::SetDebugSink(g_previous);
         record.Put("navmesh.run", g_run);
     }});

TEST(NavMeshScriptBoot, TheLevelScriptsPathCrossesTheFloorAndItsClosestLocationLiesOnTheTop) {
    WYRM_SAMPLE_RUN(record, "level");
    const NavMeshScriptRun run = record.Get<NavMeshScriptRun>("navmesh.run");
    ASSERT_TRUE(run.pathSeen) << "the level script printed the path";
    EXPECT_GE(run.pathCount, 2) << "a start and a goal on the floor";
    ASSERT_TRUE(run.closestSeen);
    ASSERT_TRUE(run.closestFound) << "a location 3 m above the floor";
    EXPECT_NEAR(run.closest[0], -7.0f, 0.01f);
    EXPECT_NEAR(run.closest[2], 2.0f, 0.01f);
    EXPECT_NEAR(run.closest[1], 0.0f, 0.3f) << "the floor's top, within a cell's height";
}

} // namespace
} // namespace nav_mesh_script_boot
