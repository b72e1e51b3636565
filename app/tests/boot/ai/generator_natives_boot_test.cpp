// The generator natives in the running sample (the shared run "level"): with the hero start's
// entity "AxeSlotQuery" as the calling level entity, `DisableGenerator` takes the level's two
// spare spawn-point sets "GEN_ShrineSpareA" and "GEN_ShrineSpareB" (no wave group names them)
// out of the spawns, twice for A, `EnableGenerator` brings A back and B is still out; a name
// the package lacks changes nothing. Both go back to enabled before the turn ends.
#include "app/tests/sample_run.h"
#include "cinematics/game_module.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameplay/ai/waves/wave_encounter.h"
#include "resources/wad_context.h"
#include "resources/wad_lookup.h"
#include "script/entity/entity_system.h"
#include "script/entity_server.h"

#include <gtest/gtest.h>

namespace generator_natives_boot {
namespace {

constexpr int kTurn = 115;

struct GeneratorRun {
    bool done;
    bool entityFound;
    bool setsFound;
    bool bothOff;        // after disabling A twice and B once
    bool aBackBOff;      // after enabling A
    bool unknownIgnored; // enabling a missing name left B out
    bool restored;
};
GeneratorRun g_run{};

// Calls the native with one text argument as the entity's own script would.
void CallWithName(EntityClient* entity, const char* native, const char* name) {
    const sliRunScope running(entity, nullptr, nullptr);
    EntityClient* saved = Entity_SetCurrentEntity(entity);
    bhvrExprContext context(sliModules_List(kSliLevelEntityModules), Entity_GetWadContext(entity));
    context.entity = entity;
    context.stack[0] = {reinterpret_cast<uintptr_t>(name), kSliString};
    context.stack[1] = {1, kSliInt};
    context.top = 2;
    uint64_t result = 0;
    (void)GameModule_Instance().CallFunction(&context, StringHash32NoCase(native), &result);
    Entity_SetCurrentEntity(saved);
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    EntityClient* entity = Entity_FindByPlainName("AxeSlotQuery", "Zez100_Uzazi");
    g_run.entityFound = entity != nullptr;
    wadContext* level = entity != nullptr ? Entity_GetWadContext(entity) : nullptr;
    if (level == nullptr) return;
    const auto* a = static_cast<const WaveSpawnPointSet*>(
        Wad_FindAsset(StringHash64NoCase("GEN_ShrineSpareA"), level, kWaveSpawnPointSetAssetType));
    const auto* b = static_cast<const WaveSpawnPointSet*>(
        Wad_FindAsset(StringHash64NoCase("GEN_ShrineSpareB"), level, kWaveSpawnPointSetAssetType));
    g_run.setsFound = a != nullptr && b != nullptr;
    if (!g_run.setsFound) return;
    // Strings the natives read carry their count in the byte before them.
    static const char kA[] = "\0GEN_ShrineSpareA";
    static const char kB[] = "\0gen_shrinespareb"; // names match without case
    static const char kMissing[] = "\0GEN_NoSuchSet";
    CallWithName(entity, "DisableGenerator", kA + 1);
    CallWithName(entity, "DisableGenerator", kA + 1);
    CallWithName(entity, "DisableGenerator", kB + 1);
    g_run.bothOff = WaveEncounter::IsSpawnPointSetDisabled(a) && WaveEncounter::IsSpawnPointSetDisabled(b);
    CallWithName(entity, "EnableGenerator", kA + 1);
    g_run.aBackBOff = !WaveEncounter::IsSpawnPointSetDisabled(a) && WaveEncounter::IsSpawnPointSetDisabled(b);
    CallWithName(entity, "EnableGenerator", kMissing + 1);
    g_run.unknownIgnored = WaveEncounter::IsSpawnPointSetDisabled(b);
    CallWithName(entity, "EnableGenerator", kB + 1);
    g_run.restored = !WaveEncounter::IsSpawnPointSetDisabled(a) && !WaveEncounter::IsSpawnPointSetDisabled(b);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "generator natives", kTurn, [] { g_run = GeneratorRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("generator natives.run", g_run); }});

TEST(GeneratorNativesBoot, TheLevelEntityDisablesAndEnablesItsPackagesSpawnPointSets) {
    WYRM_SAMPLE_RUN(record, "level");
    const GeneratorRun run = record.Get<GeneratorRun>("generator natives.run");
    ASSERT_TRUE(run.done);
    ASSERT_TRUE(run.entityFound) << "no entity \"AxeSlotQuery\" in Zez100_Uzazi";
    ASSERT_TRUE(run.setsFound) << "the level's spare spawn-point sets";
    EXPECT_TRUE(run.bothOff);
    EXPECT_TRUE(run.aBackBOff) << "enabling one leaves the other out";
    EXPECT_TRUE(run.unknownIgnored);
    EXPECT_TRUE(run.restored);
}

} // namespace
} // namespace generator_natives_boot
