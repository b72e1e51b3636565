// The economy in the running game (the shared run "level", app/tests/sample_run.h): the permanent
// package's tables start three wallets over six resources, and the sample's loot condition
// "LC_Shrine" rolled for "HERO" with a stand-in victim placed at "GO_Shrine" grants its one
// weighted roll: 5 "Hacksilver" into the hero's wallet, 2 to 4 onto the "Renown" counter, a
// "goProp" spawned at the prop award's offset from the victim and the loot chest's spawn request
// queued (the prop from the global tuning's prop type "goProp"); the prop and the queued request
// are taken back.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "app/tests/sample_soldier.h"
#include "core/math/mat44.h"
#include "core/text/string_hash.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_transform.h"
#include "gameobjects/server/go_spawn_pool.h"
#include "gameplay/economy/loot.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/player_counters.h"
#include "lua/api/world/prop_pool.h"
#include "lua/api/world/spawn_queue.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

namespace economy_boot {
namespace {

constexpr int kTurn = 47;

struct EconomyRun {
    bool done;
    int32_t wallets, resources, recipes, runeRolls, predefined;
    bool rolled;
    int32_t hacksilverBefore, hacksilverAfter;
    int32_t renownBefore, renownAfter;
    bool runeSpace;
    bool victim;
    int32_t propsSpawned;
    float propAt[3], propExpected[3];
    int32_t chestsQueued;
    char chestHook[64], chestDescriptor[64];
    float chestFlightTime;
    bool chestLaunched;
    char victimName[32];
    bool propReturned;
};
EconomyRun g_run{};

constexpr uint64_t kPropKey = StringHash64NoCase("goProp");

// The prop pool's spawned "goProp" records: how many, and the first one's world position.
int32_t SpawnedProps(const PropPool& pool, float at[3]) {
    int32_t n = 0;
    for (int32_t i = 0; i < pool.usedCount; ++i) {
        const int32_t record = pool.usedSlots[i];
        goGameObject* object = pool.records[record].gameObject;
        if (pool.slots[record].spawned == 0 || pool.slots[record].templateKey != kPropKey ||
            object == nullptr)
            continue;
        if (n++ > 0) continue;
        Mat44 m;
        object->transform.GetWorldMatrix(&m);
        at[0] = Vec4_GetX(m.r[3]);
        at[1] = Vec4_GetY(m.r[3]);
        at[2] = Vec4_GetZ(m.r[3]);
    }
    return n;
}

void ReleaseProps(PropPool* pool, int32_t usedBefore) {
    if (usedBefore == 0) {
        goProp_ReleaseAll(pool);
        return;
    }
    for (int32_t i = pool->usedCount - 1; i >= usedBefore; --i) {
        const int32_t record = pool->usedSlots[i];
        goGameObject* object = pool->records[record].gameObject;
        PropPool_ReturnRecord(pool, record);
        if (object != nullptr) goGameObject_Release(object);
    }
}

// The roll with the victim standing where the shrine stands.
void RollAtTheShrine(const ResourceChangeContext& why) {
    wadContext* level = apptest::SampleLevel();
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    const goSpawnPool* props = level != nullptr ? goSpawnPool_FindByName("goProp", level) : nullptr;
    apptest::PropSoldier victim;
    g_run.victim = victim.BuildAsVictimAt(shrine, props, g_run.propExpected);
    if (!g_run.victim) return;

    PropPool* pool = goProp_GetPool();
    const int32_t usedBefore = pool->usedCount;
    SpawnQueue* queue = SpawnQueue_Get();
    const int32_t pendingBefore = queue->pendingCount;
    // The award takes the newest free object; it goes back where it was parked.
    goGameObject* next = apptest::SampleFreeProp(level);
    const Mat44 parked = next->transform.local;

    g_run.rolled = LootConditions_RollCondition(StringHash64NoCase("LC_Shrine"), StringHash64NoCase("HERO"),
                                                victim.soldier, why);

    g_run.propsSpawned = SpawnedProps(*pool, g_run.propAt);
    std::snprintf(g_run.victimName, sizeof g_run.victimName, "%s", victim.prop->GetName());
    for (int32_t k = pendingBefore; k < queue->pendingCount; ++k) {
        const SpawnRecord& record = queue->pending[k];
        if (record.objectHash != StringHash64NoCase("GO_LootChest")) continue;
        if (g_run.chestsQueued++ > 0) continue;
        std::memcpy(g_run.chestHook, record.hookName, sizeof g_run.chestHook);
        std::memcpy(g_run.chestDescriptor, record.telemetryDescriptor, sizeof g_run.chestDescriptor);
        g_run.chestLaunched = SpawnRecord_Launch(record);
        g_run.chestFlightTime = SpawnRecord_FlightTime(record);
    }
    // Taken back before the queue's step: the stand-in victim goes now, and LootPropBoot spawns
    // the level's one chest.
    queue->pendingCount = pendingBefore;
    ReleaseProps(pool, usedBefore);
    g_run.propReturned = apptest::SampleFreeProp(level) == next;
    next->transform.local = parked;
    TransformGeneration_Advance();
    next->transform.node.MarkChanged();
    victim.Destroy();
}

int32_t HeroAmount(const char* resource) {
    ResourceWallet* hero = ResourceWallet::FindByName(StringHash64NoCase("HERO"));
    int32_t index = -1;
    return hero != nullptr && Resources_FindIndex(StringHash64NoCase(resource), &index)
               ? hero->GetAmount(index)
               : -2;
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.wallets = ResourceWallet::Count();
    g_run.resources = Resources_Count();
    g_run.recipes = Recipes_Count();
    g_run.runeRolls = RuneRolls_Count();
    g_run.runeSpace = Runes_HasFreeSlot();
    g_run.hacksilverBefore = HeroAmount("Hacksilver");
    g_run.renownBefore = PlayerCounters_Get(StringHash64NoCase("Renown"));
    const ResourceChangeContext why{kChangeAcquired, "EconomyBoot", "RollLootAction", nullptr};
    RollAtTheShrine(why);
    g_run.hacksilverAfter = HeroAmount("Hacksilver");
    g_run.renownAfter = PlayerCounters_Get(StringHash64NoCase("Renown"));
    g_run.done = true;
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "economy", kTurn, [] { g_run = EconomyRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("economy.run", g_run); }});

TEST(EconomyBoot, TheSampleTablesStartTheWalletsAndTheShrineConditionRollsItsAward) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const EconomyRun run = record.Get<EconomyRun>("economy.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    EXPECT_EQ(run.wallets, 3) << "\"HERO\", \"VENDOR\" and \"TEMP\"";
    EXPECT_EQ(run.resources, 6);
    EXPECT_EQ(run.recipes, 3);
    EXPECT_EQ(run.runeRolls, 1);
    EXPECT_TRUE(run.runeSpace);
    ASSERT_TRUE(run.rolled) << "\"LOOT_CONDITION_PERM_DATA\" lists \"LC_Shrine\"";
    EXPECT_EQ(run.hacksilverAfter, (run.hacksilverBefore < 0 ? 0 : run.hacksilverBefore) + 5);
    EXPECT_GE(run.renownAfter - run.renownBefore, 2);
    EXPECT_LE(run.renownAfter - run.renownBefore, 4);
    ASSERT_TRUE(run.victim) << "\"GO_Shrine\", \"CRT_Prop\" and a free pooled \"goProp\" for the victim";
    ASSERT_EQ(run.propsSpawned, 1) << "the prop award spawns one \"goProp\"";
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(run.propAt[i], run.propExpected[i], 1e-3f)
            << "axis " << i << ": the award's (1, 0, 2) from the victim";
    EXPECT_TRUE(run.propReturned) << "the prop went back to its spawn pool";
    ASSERT_EQ(run.chestsQueued, 1) << "the interactive award queues its spawn";
    EXPECT_STREQ(run.chestHook, "LuaHook_SpawnLootObject") << "the award names no hook";
    EXPECT_STREQ(run.chestDescriptor, std::strlen(run.victimName) >= 2 ? run.victimName + 2 : "")
        << "the victim's object name after two characters";
    EXPECT_TRUE(run.chestLaunched) << "the chest drops towards its point";
    EXPECT_FLOAT_EQ(run.chestFlightTime, 0.9f);
}

} // namespace
} // namespace economy_boot
