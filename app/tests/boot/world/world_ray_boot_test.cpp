// The World library's ray in the running sample (the shared run "level", app/tests/sample_run.h):
// the level script casts World.RaycastCollision once, straight down at x = -7 from 5 above the
// floor to 5 below it, and keeps the name of the object the result table gives; by this check's
// turn it is the physics floor (or a box resting on it).
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "lua/lua_api.h"
#include "lua/clients/lua_level_client.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace world_ray_boot {
namespace {

constexpr int kTurn = 55;
constexpr uint32_t kFramesOfTheTurn = 200;

struct RayRun {
    bool done;
    char hit[64];
};
RayRun g_run{};

/// The level script's global, "" while it is not set.
std::string LevelGlobal(const char* name) {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    LuaLevelClient* level = LuaLevelClientOf(package);
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) return "";
    lua_getglobal(L, name);
    std::string value = lua_isstring(L, -1) ? lua_tostring(L, -1) : "";
    lua_pop(L, 1);
    return value;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    const std::string hit = LevelGlobal("worldRayHit");
    if (hit.empty()) return;
    std::snprintf(g_run.hit, sizeof g_run.hit, "%s", hit.c_str());
    g_run.done = true;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "world ray", kTurn, [] { g_run = RayRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
                            [](apptest::SampleRecord& record) { record.Put("world ray.run", g_run); }});

TEST(WorldRayBoot, TheLevelScriptsRayDownAtTheFloorHitsThePhysicsFloorOrABoxOnIt) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const RayRun run = record.Get<RayRun>("world ray.run");
    ASSERT_TRUE(run.done) << "the level script never cast its ray";
    const std::string hit = run.hit;
    EXPECT_TRUE(hit.find("PhysFloor") != std::string::npos || hit.find("PhysBox") != std::string::npos)
        << "the ray hit '" << hit << "'";
}

} // namespace
} // namespace world_ray_boot
