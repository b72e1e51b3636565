// The economy in the running game (the shared run "level", app/tests/sample_run.h): the permanent
// package's tables start three wallets over six resources, and the sample's loot condition
// "LC_Shrine" rolled for "HERO" grants its one weighted roll: 5 "Hacksilver" into the hero's
// wallet and 2 to 4 onto the "Renown" counter.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/loot.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "gameplay/economy/runes.h"
#include "gameplay/pickups/player_counters.h"

#include <gtest/gtest.h>

namespace {

constexpr int kTurn = 47;

struct EconomyRun {
    bool done;
    int32_t wallets, resources, recipes, runeRolls, predefined;
    bool rolled;
    int32_t hacksilverBefore, hacksilverAfter;
    int32_t renownBefore, renownAfter;
    bool runeSpace;
};
EconomyRun g_run{};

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
    g_run.rolled = LootConditions_RollCondition(StringHash64NoCase("LC_Shrine"), StringHash64NoCase("HERO"),
                                                nullptr, why);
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
}

} // namespace
