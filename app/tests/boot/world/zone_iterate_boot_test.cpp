// The zone methods of game objects in the running sample (the shared run "level",
// app/tests/sample_run.h): the first "GO_PhysBox" rests in the trigger's entity zone, so its
// marker element holds that zone. In the level script's state, the box's "IterateCurrentZones"
// names the zones of its element's slots, among them the trigger's, and "InsideZone" of the
// first name, tested where the element stands, answers true.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "gameobjects/go_game_object.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace zone_iterate_boot {
namespace {

constexpr int kTurn = 99;
constexpr uint32_t kFramesOfTheTurn = 100;

struct ZoneRun {
    bool done;
    bool called;
    bool inside;
    char slots[160]; // the element's zones by its slots, without "go"
    char iterated[160];
    char error[96];
};
ZoneRun g_run{};

void Append(char (&out)[160], const char* name) {
    const size_t used = std::strlen(out);
    std::snprintf(out + used, sizeof out - used, "%s%s", used != 0 ? "," : "", name);
}

constexpr char kChunk[] = "local box = ... local names = {} "
                          "for zone in box:IterateCurrentZones() do names[#names + 1] = zone end "
                          "return table.concat(names, ','), names[1] ~= nil and box:InsideZone(names[1])";

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    goGameObject* box = apptest::SampleLevelObject("GO_PhysBox1");
    const UIMarkerElement* element = box != nullptr ? Marker_FindForGameObject(box) : nullptr;
    LuaLevelClient* level = apptest::SampleLevelClient();
    if (element == nullptr || level == nullptr || level->state == nullptr) return;
    ZoneRun run{};
    for (int32_t i = 0; i < kUIMarkerOccupants; ++i)
        if (const goGameObject* zone = element->occupantObjects[i]) {
            const char* name = zone->GetName();
            Append(run.slots, std::strlen(name) >= 2 ? name + 2 : "");
        }
    if (run.slots[0] == '\0') return; // not settled in the zone yet
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    std::string error;
    if (luaL_loadstring(L, kChunk) != LUA_OK) {
        error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        lua_settop(L, top);
    } else {
        run.called = apptest::CallSampleLevelTop(
            level, top, 2,
            [box](lua_State* state) {
                LuaPushGameObjectHandle(state, box);
                return 1;
            },
            [&run](lua_State* state) {
                std::snprintf(run.iterated, sizeof run.iterated, "%s",
                              lua_isstring(state, -2) ? lua_tostring(state, -2) : "?");
                run.inside = lua_toboolean(state, -1) != 0;
            },
            &error);
    }
    std::snprintf(run.error, sizeof run.error, "%s", error.c_str());
    run.done = true;
    g_run = run;
}

const bool kJoined =
    apptest::JoinSampleRun({"level", "zone iterate", kTurn, [] { g_run = ZoneRun{}; }, &Observe,
                            [] { return g_run.done || apptest::FramesOfTurn(kTurn) >= kFramesOfTheTurn; },
                            [](apptest::SampleRecord& record) { record.Put("zone iterate.run", g_run); }});

TEST(ZoneIterateBoot, ABoxInTheTriggersZoneIteratesItsElementsZonesAndIsInsideTheFirst) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const ZoneRun run = record.Get<ZoneRun>("zone iterate.run");
    ASSERT_TRUE(run.done) << "the box's marker element never stood in a zone";
    ASSERT_TRUE(run.called) << run.error;
    EXPECT_STREQ(run.iterated, run.slots);
    EXPECT_NE(std::strstr(run.iterated, "BoxTrigger"), nullptr) << run.iterated;
    EXPECT_TRUE(run.inside);
}

} // namespace
} // namespace zone_iterate_boot
