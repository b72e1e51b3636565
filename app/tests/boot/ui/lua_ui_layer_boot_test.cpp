// What the interface asks of the Lua UI layer in the running sample (the shared run "level",
// app/tests/sample_run.h): in one frame of its turn the part broadcasts a UI event id without a
// name and counts how often the UI script heard it ("HandleScripterDefinedEvent"), makes the
// interface's numbered event call as the touch pad does and the map camera's two calls, and
// reads a string of the script's state machine "Hud" the way a level-script name
// ("Hud:Main:prompt") does; the UI-active, input-hold and skip answers are read as they stand
// outside any menu. Then a Lua UI machine is put in a package's UI machine list for one
// broadcast: the script hears it once, through that machine, and the machine goes again.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "cinematics/script_references.h"
#include "framework/server/svr_context_base.h"
#include "framework/server/svr_globals.h"
#include "framework/server/svr_multi_context.h"
#include "gameobjects/creatures/behaviour/bhvr_clients.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/bhvr_server.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/lua_api.h"
#include "resources/wad_context.h"
#include "ui/ui_event.h"
#include "ui/ui_neighbours.h"
#include "ui/world/world_hooks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace lua_ui_layer_boot {
namespace {

constexpr int kTurn = 25;
constexpr int32_t kUnnamedId = 20000; // in no name list: the script's scripter-defined handler

struct LuaUiLayerRun {
    bool done, registered;
    bool active, holds, skipping;
    int32_t unnamedHeard; // deliveries of one broadcast
    bool machineMade;     // a Lua UI machine in a package's UI machine list
    int32_t machineStep;  // how far making it went (7: made)
    int32_t heardWithMachine;
    bool machineGone;
    int32_t touchHeard;
    int32_t arrivedHeard, collisionHeard; // the map camera's two calls
    double touchValue;
    int32_t resolvedKind;
    char resolved[16];
    int32_t missingKind; // a state the machine lacks
};
LuaUiLayerRun g_run{};

double ScriptNumber(lua_State* L, const char* table, const char* key) {
    lua_getglobal(L, table);
    double value = -1.0;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, key);
        if (lua_isnumber(L, -1)) value = lua_tonumber(L, -1);
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return value;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    lua_State* L = LuaUI_State();
    g_run.registered = L != nullptr;
    if (L == nullptr) return;
    const UiNeighbourHooks& n = UiNeighbours();
    g_run.active = n.uiActive != nullptr && n.uiActive();
    g_run.holds = n.luaHoldsInput == nullptr || n.luaHoldsInput();
    g_run.skipping = n.skipping == nullptr || n.skipping();

    const int before = apptest::UiScriptHeard("HandleScripterDefinedEvent");
    UI_PostEvent(kUnnamedId);
    g_run.unnamedHeard = apptest::UiScriptHeard("HandleScripterDefinedEvent") - before;

    const int touchBefore = apptest::UiScriptHeard("EVT_TOUCH_ENDED");
    if (n.callEventNumber != nullptr) n.callEventNumber("EVT_TOUCH_ENDED", 3.5f);
    g_run.touchHeard = apptest::UiScriptHeard("EVT_TOUCH_ENDED") - touchBefore;
    g_run.touchValue = ScriptNumber(L, "eventValues", "EVT_TOUCH_ENDED");

    const WorldUiHooks& map = WorldUi();
    const int arrivedBefore = apptest::UiScriptHeard("EVT_MAPCURSOR_ARRIVED_AT_TARGET");
    const int collisionBefore = apptest::UiScriptHeard("MapCollisionChangeHook");
    if (map.luaCall != nullptr) map.luaCall("EVT_MAPCURSOR_ARRIVED_AT_TARGET");
    if (map.mapCollisionChanged != nullptr) map.mapCollisionChanged(nullptr, 0);
    g_run.arrivedHeard = apptest::UiScriptHeard("EVT_MAPCURSOR_ARRIVED_AT_TARGET") - arrivedBefore;
    g_run.collisionHeard = apptest::UiScriptHeard("MapCollisionChangeHook") - collisionBefore;

    uint64_t out = 0;
    g_run.resolvedKind = LevelScript_ResolveName("Hud:Main:prompt", &out, -1);
    const char* text = nullptr;
    std::memcpy(&text, &out, sizeof text);
    if (g_run.resolvedKind == kSliString && text != nullptr)
        std::strncpy(g_run.resolved, text, sizeof g_run.resolved - 1);
    g_run.missingKind = LevelScript_ResolveName("Hud:Gone:prompt", &out, -1);

    // A package with behaviours and no UI machines of its own, whose list the part may empty.
    wadContext* package = nullptr;
    svrContextBase* behaviours = nullptr;
    if (auto* wads = static_cast<svrMultiContext*>(svrGetServer(kWadServerId))) {
        for (int32_t i = 0; i < wads->activeContexts.count && behaviours == nullptr; ++i) {
            package = static_cast<wadContext*>(wads->activeContexts.entries[i]);
            behaviours = UI_MachineCount(package) == 0 ? bhvrServer_PackageContext(package) : nullptr;
        }
    }
    g_run.machineStep = behaviours == nullptr ? 1 : bhvrLuaUIClient_Get() != nullptr ? 3 : 0;
    if (g_run.machineStep != 0) return;
    bhvrClient* machine = bhvrContext_CreateNamedClient(behaviours, "LuaUI", nullptr, nullptr);
    g_run.machineStep = machine == nullptr                    ? 4
                        : machine != bhvrLuaUIClient_Get()    ? 5
                        : !UI_AppendMachine(package, machine) ? 6
                                                              : 7;
    g_run.machineMade = g_run.machineStep == 7;
    if (!g_run.machineMade) {
        if (machine != nullptr) (void)behaviours->RemoveClient(machine); // never activated
        return;
    }
    (void)bhvrServer_Get()->Activate(machine);
    const int heardBefore = apptest::UiScriptHeard("HandleScripterDefinedEvent");
    UI_PostEvent(kUnnamedId);
    g_run.heardWithMachine = apptest::UiScriptHeard("HandleScripterDefinedEvent") - heardBefore;
    UI_DestroyMachines(package);
    g_run.machineGone = bhvrLuaUIClient_Get() == nullptr && UI_MachineCount(package) == 0;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "the Lua UI layer's answers to the interface", kTurn, [] { g_run = LuaUiLayerRun{}; }, &Observe,
     [] { return g_run.done; }, [](apptest::SampleRecord& record) { record.Put("luauilayer.run", g_run); }});

TEST(LuaUiLayerBoot, TheInterfaceHearsTheScriptOnceAndReadsItsMachines) {
    WYRM_SAMPLE_RUN(record, "level");
    const auto run = record.Get<LuaUiLayerRun>("luauilayer.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.registered) << "the sample's UI script registered for events";
    EXPECT_TRUE(run.active) << "the UI slot is held: the UI is active";
    EXPECT_FALSE(run.holds) << "no input-block flag is set outside the pause menu";
    EXPECT_FALSE(run.skipping) << "no cinematic skip runs";
    EXPECT_EQ(run.unnamedHeard, 1) << "one broadcast reaches the UI script exactly once";
    EXPECT_EQ(run.touchHeard, 1);
    EXPECT_DOUBLE_EQ(run.touchValue, 3.5) << "the touch timer comes as UI_CALL_EVENT's number";
    EXPECT_EQ(run.arrivedHeard, 1) << "the map camera's arrival reaches the script";
    EXPECT_EQ(run.collisionHeard, 1) << "and its ray's change the map-collision hook";
    EXPECT_EQ(run.resolvedKind, kSliString) << "\"Hud:Main:prompt\" is the UI script's string";
    EXPECT_STREQ(run.resolved, "Rest");
    EXPECT_NE(run.missingKind, kSliString) << "a state the machine lacks finds nothing";
    ASSERT_TRUE(run.machineMade) << "a Lua UI machine joined a package's UI machines (step "
                                 << run.machineStep << ")";
    EXPECT_EQ(run.heardWithMachine, 1) << "through the machine only, not the app's stand-in as well";
    EXPECT_TRUE(run.machineGone);
}

} // namespace
} // namespace lua_ui_layer_boot
