// The packages a spawn code names for a creature in the running sample (the shared run "level",
// app/tests/sample_run.h): the hero's object's package, its data context, its weapon slots' pickup packages,
// and its synchronised-move partner's package once records bound for one frame make the level's sentinel its
// partner (unbound in the same frame); the level's script sees both in the move and their roles through the
// creature API, and both sides' meters, machines and the player code see them in it while bound.
#include "app/streaming/companion.h"
#include "app/streaming/wad_stream.h"
#include "app/streaming/wad_stream_neighbours.h"
#include "app/tests/app_test_support.h"
#include "app/tests/sample_level_call.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/machines/machine_seams.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/player/player_seams.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/pickups/pickup_db.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/lua_api.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace spawn_facts_boot {
namespace {

constexpr int kTurn = 106;

struct SpawnFactsRun {
    bool done;
    bool found;     // the hero and the sentinel, neither in a synchronised move
    bool bound;     // both records took a place in the bound table
    bool objectOwn; // 1028: the hero object's package
    bool objectSet;
    bool creatureOwn; // 1029: the hero's data context, its own package while it is not parented
    bool noPartner;   // 1030 without a partner
    bool partnerOwn;  // 1030: the sentinel's object's package while it is the partner
    bool partnerSet;
    bool weaponsMatch; // 1031/1032: the packages of the pickups in those slots
    bool hasSlots;
    int32_t primaryPickup;
    bool noPartnerAfter;
    // Meters hold their regeneration for both sides of the move, and only during it.
    bool metersHeld, metersFreeAfter;
    // The creature machines and the player code see both in it, and neither after.
    bool othersSee, othersSeeNoneAfter;
    // The level script's answers: both sides in a synchronised move with their roles while
    // bound, neither in one after.
    bool luaCalled;
    bool luaPartners;
    bool luaRoles;
    bool luaNoneAfter;
    char luaError[96];
};
SpawnFactsRun g_run{};
bool g_finished = false;

constexpr char kBoundChunk[] = "local hero, sentinel = ... "
                               "return hero:IsDoingSyncMove() and sentinel:IsDoingSyncMove(), "
                               "hero:IsSyncMaster() and not hero:IsSyncSlave() and sentinel:IsSyncSlave()";
constexpr char kUnboundChunk[] =
    "local hero, sentinel = ... return not hero:IsDoingSyncMove() and not sentinel:IsDoingSyncMove()";

// Runs a chunk of the level's script on the two creatures; its two results, false when it fails.
bool AskTheScript(const char* chunk, goSoldier* hero, goSoldier* sentinel, bool* first, bool* second) {
    LuaLevelClient* level = apptest::SampleLevelClient();
    if (level == nullptr || level->state == nullptr) return false;
    lua_State* L = level->state;
    const int top = lua_gettop(L);
    std::string error = "the chunk did not load";
    bool called = false;
    if (luaL_loadstring(L, chunk) == LUA_OK) {
        called = apptest::CallSampleLevelTop(
            level, top, 2,
            [&](lua_State* state) {
                LuaPushCreature(state, hero);
                LuaPushCreature(state, sentinel);
                return 2;
            },
            [&](lua_State* state) {
                *first = lua_toboolean(state, -2) != 0;
                *second = lua_toboolean(state, -1) != 0;
            },
            &error);
    }
    lua_settop(L, top);
    if (!called) std::snprintf(g_run.luaError, sizeof g_run.luaError, "%s", error.c_str());
    return called;
}

wadContext* Resolve(int32_t code, goSoldier* creature) {
    return ResolveSpawnWad(code, static_cast<const goCreature*>(creature), nullptr);
}

void Observe(const char* list, const char* step) {
    if (g_finished || !apptest::AtTheLevelsFrame(list, step)) return;
    g_finished = true;
    goSoldier* hero = g_player != nullptr ? g_player->creature : nullptr;
    goSoldier* sentinel = apptest::LevelSentinel();
    g_run.found = hero != nullptr && hero->gameObject != nullptr && sentinel != nullptr &&
                  sentinel->gameObject != nullptr && ms::SyncMove_RecordFor(hero) == nullptr &&
                  ms::SyncMove_RecordFor(sentinel) == nullptr;
    if (!g_run.found) return;

    wadContext* heroPackage = goGameObject_GetPackageContext(hero->gameObject);
    g_run.objectSet = heroPackage != nullptr;
    g_run.objectOwn = Resolve(kSpawnWadObject, hero) == heroPackage;
    g_run.creatureOwn = Resolve(kSpawnWadCreature, hero) == hero->GetDataContext() &&
                        (hero->gameObject->Parent() != nullptr || hero->GetDataContext() == heroPackage);
    g_run.noPartner = Resolve(kSpawnWadPartner, hero) == nullptr;

    WadPickupSlotEntry slots[kWadPickupSlotTableSize];
    g_run.hasSlots = WadNeighbour_PickupSlots(hero, slots);
    const auto expected = [&](int32_t slot) -> wadContext* {
        if (!g_run.hasSlots || slot < 0 || slot >= kWadPickupSlotTableSize || slots[slot].pickup < 0)
            return nullptr;
        return WadStream_FindPickupPackage(slots[slot].pickup);
    };
    const int32_t primary = PickupDb_PrimaryWeaponSlot();
    g_run.primaryPickup =
        g_run.hasSlots && primary >= 0 && primary < kWadPickupSlotTableSize ? slots[primary].pickup : -1;
    g_run.weaponsMatch = Resolve(kSpawnWadPrimaryWeapon, hero) == expected(primary) &&
                         Resolve(kSpawnWadSecondaryWeapon, hero) == expected(PickupDb_SecondaryWeaponSlot());

    // The hero leads the sentinel for this frame only.
    const uint64_t heroId = GameObjectId_Of(hero->gameObject);
    const uint64_t sentinelId = GameObjectId_Of(sentinel->gameObject);
    ms::SyncMove leads(heroId);
    leads.flags = ms::kSyncStarted;
    leads.entries[0].handle = sentinelId;
    leads.count = 1;
    ms::SyncMove follows(sentinelId);
    follows.entries[0].handle = heroId;
    follows.count = 1;
    g_run.bound = ms::SyncMove_Bind(hero, &leads) && ms::SyncMove_Bind(sentinel, &follows);
    wadContext* sentinelPackage = goGameObject_GetPackageContext(sentinel->gameObject);
    g_run.partnerSet = sentinelPackage != nullptr;
    g_run.partnerOwn = Resolve(kSpawnWadPartner, hero) == sentinelPackage;
    const auto inSyncMove = ms::MeterHooks_Installed().inSyncMove;
    g_run.metersHeld = inSyncMove != nullptr && inSyncMove(hero) && inSyncMove(sentinel);
    g_run.othersSee = goSoldier_InSyncMove(hero) && goSoldier_InSyncMove(sentinel) &&
                      PlayerSeam_InSyncMove(hero) && PlayerSeam_InSyncMove(sentinel);
    bool unused = false;
    g_run.luaCalled = AskTheScript(kBoundChunk, hero, sentinel, &g_run.luaPartners, &g_run.luaRoles);
    (void)ms::SyncMove_Bind(hero, nullptr);
    (void)ms::SyncMove_Bind(sentinel, nullptr);
    g_run.noPartnerAfter = Resolve(kSpawnWadPartner, hero) == nullptr;
    g_run.metersFreeAfter = inSyncMove != nullptr && !inSyncMove(hero) && !inSyncMove(sentinel);
    g_run.othersSeeNoneAfter = !goSoldier_InSyncMove(hero) && !goSoldier_InSyncMove(sentinel) &&
                               !PlayerSeam_InSyncMove(hero) && !PlayerSeam_InSyncMove(sentinel);
    g_run.luaCalled =
        AskTheScript(kUnboundChunk, hero, sentinel, &g_run.luaNoneAfter, &unused) && g_run.luaCalled;
}

const bool kJoined = apptest::JoinSampleRun({"level", "spawn facts", kTurn,
                                             [] {
                                                 g_run = SpawnFactsRun{};
                                                 g_finished = false;
                                             },
                                             &Observe, [] { return g_finished; },
                                             [](apptest::SampleRecord& record) {
                                                 g_run.done = g_finished;
                                                 record.Put("spawnfacts.run", g_run);
                                             }});

TEST(SpawnFactsBoot, TheHerosSpawnCodesNameItsObjectsWeaponsAndPartnersPackages) {
    WYRM_SAMPLE_RUN(record, "level");
    const SpawnFactsRun run = record.Get<SpawnFactsRun>("spawnfacts.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.found) << "the hero and the level's sentinel, neither in a synchronised move";
    EXPECT_TRUE(run.objectSet);
    EXPECT_TRUE(run.objectOwn);
    EXPECT_TRUE(run.creatureOwn) << "the hero's data context";
    EXPECT_TRUE(run.noPartner);
    EXPECT_TRUE(run.hasSlots) << "the hero has a slot table";
    EXPECT_TRUE(run.weaponsMatch) << "primary slot's pickup " << run.primaryPickup;
    ASSERT_TRUE(run.bound);
    EXPECT_TRUE(run.partnerSet);
    EXPECT_TRUE(run.partnerOwn) << "the sentinel's object's package";
    EXPECT_TRUE(run.noPartnerAfter);
    EXPECT_TRUE(run.metersHeld) << "no regeneration while either side is in the move";
    EXPECT_TRUE(run.metersFreeAfter);
    EXPECT_TRUE(run.othersSee) << "the creature machines and the player code";
    EXPECT_TRUE(run.othersSeeNoneAfter);
    ASSERT_TRUE(run.luaCalled) << run.luaError;
    EXPECT_TRUE(run.luaPartners) << "both sides are in the move";
    EXPECT_TRUE(run.luaRoles) << "the hero leads, the sentinel follows";
    EXPECT_TRUE(run.luaNoneAfter);
}

} // namespace
} // namespace spawn_facts_boot
