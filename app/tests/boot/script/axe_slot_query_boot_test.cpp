// The pickup natives in the running sample (the shared run "level"): the hero start's
// EventTransmitter "ENT_AxeSlotQuery" is fired once; its "Execute" asks the pickup database for
// the axe's slot through `GetPickupSlot("Axe")` and hands it to the level script's
// "OnAxeSlotRead" through `LuaLevelHook` (the script keeps and prints it). The slot heard must be
// the database's own.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameplay/pickups/pickup_db.h"
#include "lua/lua_api.h"
#include "script/entity/entity_system.h"

#include <gtest/gtest.h>

namespace axe_slot_query_boot {
namespace {

constexpr int kTurn = 110;

struct AxeSlotRun {
    bool done;
    bool entityFound;
    int32_t databaseSlot; // PickupDb_GetSlot of "Axe" (-2: no such pickup)
    double heard;         // what "OnAxeSlotRead" kept (-100: nothing)
};
AxeSlotRun g_run{};

double Heard() {
    lua_State* L = apptest::SampleLevelLuaState();
    if (L == nullptr) return -200.0;
    lua_getglobal(L, "axeSlotHeard");
    const double value = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : -200.0;
    lua_pop(L, 1);
    return value;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    EntityClient* entity = Entity_FindByPlainName("AxeSlotQuery", "Zez100_Uzazi");
    g_run.entityFound = entity != nullptr;
    if (entity == nullptr) return;
    const int32_t axe = PickupDb_FindIndexByName("Axe");
    g_run.databaseSlot = PickupDb_IsValidId(axe) ? PickupDb_GetSlot(axe) : -2;
    EntityClient_Fire(entity, nullptr);
    g_run.heard = Heard();
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "axe slot query", kTurn, [] { g_run = AxeSlotRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("axe slot.run", g_run); }});

TEST(AxeSlotQueryBoot, TheEntityReadsTheAxesSlotAndTellsTheLevelScript) {
    WYRM_SAMPLE_RUN(record, "level");
    const AxeSlotRun run = record.Get<AxeSlotRun>("axe slot.run");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.entityFound) << "no entity \"AxeSlotQuery\" in Zez100_Uzazi";
    ASSERT_GE(run.databaseSlot, 0) << "the sample's \"Axe\" has a fixed slot";
    EXPECT_EQ(run.heard, static_cast<double>(run.databaseSlot)) << "OnAxeSlotRead heard the axe's slot";
}

} // namespace
} // namespace axe_slot_query_boot
