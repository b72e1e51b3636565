/*
 * Checks how loot conditions are collected, weighed, picked and granted against a faked game.
 * SetUp resets the shared world, seeds the random generator and registers common records; a test
 * then adds its own conditions, rolls and awards and calls Start, which installs the economy with
 * the fake host. A roll goes from a condition name to a list of weighted rolls and on to the
 * awards of the picked one. Grants land in a wallet or in the world's prop and spawn lists, where
 * the test reads them.
 */
#include "gameplay/economy/loot.h"

#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickups_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

class goSoldier;

namespace {

using economytest::EconomyFixture;

uint64_t H(const char* name) {
    return StringHash64NoCase(name);
}

constexpr uint8_t kCondVictimFlagsKind = 5;
constexpr uint8_t kCondZoneKind = 6;
constexpr uint8_t kCondRunePoolKind = 9;
constexpr uint8_t kCondNewGamePlusKind = 11;

// Made-up addresses that the host callbacks below compare or ignore but do not dereference. They
// must stay distinct and non-null, since one test passes a null victim on purpose.
goSoldier* const kPlayer = reinterpret_cast<goSoldier*>(0x1000);
goSoldier* const kVictim = reinterpret_cast<goSoldier*>(0x3000);

// Holds what the fake host answers and what it was asked to create. It lives in a global because
// the host's lambdas capture nothing, and SetUp replaces it so that no test sees another's props
// or spawns.
struct World {
    bool newGamePlus = false;
    bool reachable = true;
    float drop[3] = {0, 0, 0};
    bool dead = false;
    const char* victimName = "GO_Guard";
    std::vector<LootSpawnRecord> spawns;
    std::vector<std::pair<uint64_t, std::vector<float>>> props;
    uint64_t victimId = 0;
};
World s_world;

EconomyHost LootHost() {
    EconomyHost host{};
    host.player = [] { return kPlayer; };
    host.playerCharacterId = [] { return StringHash64NoCase("HERO"); };
    host.characterId = [](goSoldier* c) { return c == kVictim ? s_world.victimId : 0; };
    host.worldMatrix = [](goSoldier* c, float m[16]) {
        std::memset(m, 0, 16 * sizeof(float));
        m[0] = m[5] = m[10] = m[15] = 1.0f;
        if (c == kVictim) m[12] = 10.0f; // the victim stands 10 units along x from the player
        return true;
    };
    host.spawnProp = [](goSoldier*, uint64_t name, const float p[3]) {
        s_world.props.push_back({name, {p[0], p[1], p[2]}});
        return true;
    };
    host.findDropPoint = [](const float*, const float*, float out[3]) {
        std::memcpy(out, s_world.drop, sizeof(s_world.drop));
        return s_world.reachable;
    };
    host.deathFirstFlag = [](goSoldier*) { return s_world.dead; };
    host.gameObjectName = [](goSoldier*) { return s_world.victimName; };
    host.queueSpawn = [](const LootSpawnRecord& r) {
        s_world.spawns.push_back(r);
        return true;
    };
    return host;
}

class LootTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_world = World{};
        PickupsHost pickups{};
        pickups.newGamePlus = [] { return s_world.newGamePlus; };
        PickupsHost_Install(pickups);
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        f.Resource("Gold");
        f.Resource("Iron");
        f.Resource("RuneDust");
        f.Resource("Rare", -1, {});
        f.Recipe("R_Axe", {f.Item(kRecipeItemPickup, "Axe", 1)}, {f.Item(kRecipeItemPickup, "Axe", 1)});
        f.Wallet("HERO");
        f.Wallet("CHEST", false, false, false);
        f.Replacement("Iron", 3, nullptr, {});
        f.RuneRoll("RR_Fixed", "Socket", {{f.FlagsEntry(1)}}, {}, 0);
        f.runeCapacity = 2;
    }
    // Drops the host whose callbacks reach into test data; the one from the stat test points at
    // the fixture, which is destroyed right after.
    void TearDown() override { PickupsHost_Install(PickupsHost{}); }
    // Comes after a test has added its records, because Install builds the economy from what the
    // fixture holds.
    void Start() { ASSERT_TRUE(f.Install(LootHost())); }
    // Reads -1 while the wallet does not own Gold, which differs from owning 0 of it.
    int32_t Gold(const char* wallet = "HERO") {
        return f.WalletNamed(wallet)->GetAmount(EconomyFixture::IndexOf("Gold"));
    }
    dc::tCollectibleAward* Collectible(const char* name, uint8_t kind, const char* target,
                                       dc::tAmount* amount) {
        auto* a = f.Award<dc::tCollectibleAward>(name, 1, target);
        a->CollectibleType = kind;
        a->Amount = amount;
        return a;
    }
    bool Roll(const char* condition, const char* wallet = "HERO", goSoldier* victim = kVictim) {
        return LootConditions_RollCondition(H(condition), H(wallet), victim, why);
    }

    EconomyFixture f;
    ResourceChangeContext why{kChangeAcquired, "RollLootAction", "RollLootAction", nullptr};
};

TEST_F(LootTest, APickWalksTheRunningSumOfTheWeights) {
    auto* root = f.Condition("LC_Root", 0);
    f.Roll(root, 1, {H("A_One")});
    f.Roll(root, 3, {H("A_Two")});
    Start();
    LootContext context;
    ASSERT_TRUE(LootContext_Get(H("HERO"), &context));
    RollList list;
    LootConditions_CollectRolls(context, root, &list, kVictim);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(list.total, 4u);
    // Weights 1 and 3 give running sums 1 and 4, and the pick is the first roll whose sum exceeds
    // r. So r 0 takes the first roll, r 1 to 3 the second, and r 4, equal to the total, finds
    // none.
    const struct {
        uint32_t r;
        int32_t roll; // -1 none
    } cases[] = {{0, 0}, {1, 1}, {2, 1}, {3, 1}, {4, -1}};
    for (const auto& c : cases) {
        const dc::tAwardRoll* picked = LootRolls_Pick(list, c.r, kVictim);
        EXPECT_EQ(picked, c.roll < 0 ? nullptr : list.rolls[c.roll]) << c.r;
    }
}

TEST_F(LootTest, ATreeKeepsTheFirstSixteenRollsDepthFirstAndFailingBranchesHide) {
    // root: 4 rolls; child A (holds): 10 rolls, its child: 4 more; child B fails: 2 rolls; C: 2.
    auto* root = f.Condition("LC_Tree", 0);
    auto* a = f.Condition(nullptr, 0);
    auto* deep = f.Condition(nullptr, 0);
    auto* fails = f.Condition(nullptr, kCondNewGamePlusKind, "NewGamePlus");
    fails->Criterion.StringData = H("True");
    auto* c = f.Condition(nullptr, 0);
    for (int i = 0; i < 4; ++i) f.Roll(root, 1, {});
    for (int i = 0; i < 10; ++i) f.Roll(a, 2, {});
    for (int i = 0; i < 4; ++i) f.Roll(deep, 3, {});
    for (int i = 0; i < 2; ++i) f.Roll(fails, 50, {});
    for (int i = 0; i < 2; ++i) f.Roll(c, 7, {});
    f.Child(root, a);
    f.Child(a, deep);
    f.Child(root, fails);
    f.Child(root, c);
    Start();
    LootContext context;
    LootContext_Get(H("HERO"), &context);
    RollList list;
    LootConditions_CollectRolls(context, root, &list, kVictim);
    // The list fills in the order root (4), A (10), A's child (2 of its 4) and is then full, so C
    // adds nothing. The total covers the kept rolls alone: 4 + 20 + 6 = 30.
    EXPECT_EQ(list.count, 16);
    EXPECT_EQ(list.total, 4u * 1 + 10u * 2 + 2u * 3);
    // Weight 3 in the last slot proves that A's child comes before C, whose rolls weigh 7.
    EXPECT_EQ(list.rolls[15]->Weight, 3);
}

TEST_F(LootTest, ACyclicTreeEndsAndStillRolls) {
    auto* root = f.Condition("LC_Loop", 0);
    auto* child = f.Condition(nullptr, 0);
    f.Child(root, child);
    f.Child(child, root);
    f.Roll(child, 1, {H("A_Gold")});
    Collectible("A_Gold", 0, "Gold", f.Fixed(1));
    Start();
    // Each trip round the loop adds the child's single roll again until the list is full. One copy
    // is picked, so Gold becomes 1 and not 16.
    EXPECT_TRUE(Roll("LC_Loop"));
    EXPECT_EQ(Gold(), 1); // the first roll of sixteen copies
}

TEST_F(LootTest, ZeroAndNegativeWeightsGrantNothingButTheRollSucceeds) {
    auto* root = f.Condition("LC_Zero", 0);
    f.Roll(root, 0, {H("A_Gold")});
    f.Roll(root, -5, {H("A_Gold")});
    Collectible("A_Gold", 0, "Gold", f.Fixed(2));
    Start();
    // A weight of 0 or below adds nothing to the sum, so neither roll can be picked, yet the call
    // returns true: the result does not tell whether something was granted. Gold stays not owned
    // after 20 tries. An unknown condition name gives false.
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(Roll("LC_Zero"));
    EXPECT_EQ(Gold(), -1);
    EXPECT_FALSE(Roll("LC_Missing"));
}

TEST_F(LootTest, CriteriaNeedTheirKindsFactNameAndNotEqualsInvertsOnlyListTests) {
    f.LootZone("Z_Here", {"Zez100_Uzazi"});
    struct Case {
        uint8_t type;
        const char* label;
        uint8_t comparison;
        bool expected;
    };
    // Comparison 0 is equals and 1 is not-equals, which turns the outcome of the same test round.
    // With New Game Plus off, for example, the fact differs from "True", so its not-equals row
    // holds.
    const Case cases[] = {
        {kCondRunePoolKind, "RunePoolHasSpace", 0, true},
        {kCondRunePoolKind, "NewGamePlus", 0, false}, // the wrong label never holds
        {kCondRunePoolKind, "RunePoolHasSpace", 1, false},
        {kCondNewGamePlusKind, "NewGamePlus", 1, true},
        {kCondVictimFlagsKind, nullptr, 0, true}, // no flags required
        {kCondVictimFlagsKind, nullptr, 1, false},
        {kCondVictimFlagsKind, nullptr, 2, true}, // other comparisons behave like equals
        {kCondZoneKind, nullptr, 0, true},
        {kCondZoneKind, nullptr, 1, false},
    };
    std::vector<dc::tCondition*> conditions;
    for (const Case& c : cases) {
        dc::tCondition* condition =
            c.type == kCondVictimFlagsKind
                ? f.Condition<dc::tVictimFlagsCondition>(nullptr, c.type, c.label, c.comparison)
                : f.Condition(nullptr, c.type, c.label, c.comparison);
        if (c.type == kCondRunePoolKind || c.type == kCondNewGamePlusKind)
            condition->Criterion.StringData = H(c.type == kCondNewGamePlusKind ? "True" : "True");
        if (c.type == kCondZoneKind) condition->Criterion.StringData = H("Z_Here");
        conditions.push_back(condition);
    }
    Start();
    // The level package is set after Start, which installs a host without it. LootHost leaves
    // findAsset empty, so it is copied from the installed host before that one is replaced. The
    // package name differs from the zone's only in case and still matches.
    EconomyHost host = LootHost();
    host.currentLevelPackage = [] { return "ZEZ100_UZAZI"; };
    host.findAsset = EconomyHost_Get().findAsset;
    EconomyHost_Install(host);
    LootContext context;
    ASSERT_TRUE(LootContext_Get(H("HERO"), &context));
    for (size_t i = 0; i < conditions.size(); ++i)
        EXPECT_EQ(LootCondition_Evaluate(context, *conditions[i], kVictim), cases[i].expected) << i;
    // This is the row without required flags, which held above, so the missing victim alone makes
    // it fail.
    EXPECT_FALSE(LootCondition_Evaluate(context, *conditions[4], nullptr)); // no victim
}

TEST_F(LootTest, NewGamePlusUsesItsOwnListUnlessItIsEmpty) {
    auto* both = f.Condition("LC_Both", 0);
    f.Roll(both, 1, {H("A_Gold")}, {H("A_Gold5")});
    auto* plain = f.Condition("LC_Plain", 0);
    f.Roll(plain, 1, {H("A_Gold")});
    Collectible("A_Gold", 0, "Gold", f.Fixed(1));
    Collectible("A_Gold5", 0, "Gold", f.Fixed(5));
    Start();
    // The second list of a roll replaces the first in New Game Plus, so LC_Both grants 5. LC_Plain
    // has no second list and falls back to the first, which brings Gold to 5 + 1 = 6.
    s_world.newGamePlus = true;
    Roll("LC_Both");
    EXPECT_EQ(Gold(), 5);
    Roll("LC_Plain");
    EXPECT_EQ(Gold(), 6);
}

// A stat scales a roll's weight and an amount by its value, truncated: weight 3 at 1.5 counts 4
// and at 0.2 nothing; the range 2..4 at 1.5 gives 3, 4 or 6.
TEST_F(LootTest, AStatScalesRollWeightsAndAmountsAndTruncates) {
    // A static pointer lets the callback below reach the fixture without a capture. It is assigned
    // on each run, as the fixture is a new object every time.
    static const EconomyFixture* fixture = nullptr;
    fixture = &f;
    PickupsHost pickups = PickupsHost_Get();
    pickups.viewOf = [](const void*) { return fixture->View(); };
    PickupsHost_Install(pickups);
    auto stat = [this](float base) {
        auto* value = f.New<dc::tModFloat>();
        value->Type = kMFScale;
        value->Base = base;
        value->Min = 0.0f;
        value->Max = 100.0f;
        auto* s = f.New<dc::tModStat>();
        s->ModFloat = value;
        return s;
    };
    auto* root = f.Condition("LC_Stat", 0);
    f.Roll(root, 3, {H("A_Gold")})->ModStat = stat(1.5f);
    f.Roll(root, 3, {H("A_Gold")})->ModStat = stat(0.2f);
    f.Roll(root, 2, {H("A_Gold")});
    dc::tAmount* amount = f.Range(2, 4);
    amount->ModStat = stat(1.5f);
    Collectible("A_Gold", 0, "Gold", amount);
    Start();
    LootContext context;
    ASSERT_TRUE(LootContext_Get(H("HERO"), &context));
    RollList list;
    LootConditions_CollectRolls(context, root, &list, kVictim);
    ASSERT_EQ(list.count, 3);
    EXPECT_EQ(LootRoll_Weight(*list.rolls[0], kVictim), 4);
    EXPECT_EQ(LootRoll_Weight(*list.rolls[1], kVictim), 0);
    EXPECT_EQ(list.total, 6u);
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) seen.insert(LootAmount_Roll(context, amount, kVictim));
    // The roll comes before the scaling: 2, 3 and 4 become 3, 4.5 and 6, and 4.5 is cut to 4. A 5
    // would mean that the bounds were scaled first and the roll made between 3 and 6.
    EXPECT_EQ(seen, (std::set<int32_t>{3, 4, 6}));
}

TEST_F(LootTest, AmountsRollWholeRangesAndXpGoesToThePlayersWallet) {
    auto* xp = f.Award<dc::tXPAward>("A_Xp", 2, "Gold");
    xp->BoolIncrementResource = 1;
    xp->Amount = f.Range(2, 4);
    Start();
    LootContext context;
    LootContext_Get(H("CHEST"), &context);
    bool seen[5] = {};
    for (int i = 0; i < 200; ++i) {
        const int32_t v = LootAmount_Roll(context, xp->Amount, kVictim);
        ASSERT_GE(v, 2);
        ASSERT_LE(v, 4);
        seen[v] = true;
    }
    EXPECT_TRUE(seen[2] && seen[3] && seen[4]);
    // The grant names the chest, yet the hero's wallet receives the Gold and the chest still does
    // not own any.
    EXPECT_TRUE(LootAwards_GrantByName(H("A_Xp"), H("CHEST"), kVictim, why));
    EXPECT_GE(Gold("HERO"), 2);
    EXPECT_EQ(Gold("CHEST"), -1);
    LootAmountInfo info;
    EXPECT_TRUE(LootAwards_DescribeAmount(H("A_Xp"), H("HERO"), &info));
    EXPECT_EQ(info.textId, 176); // no "UI_LOOT_GLOBALS"
    EXPECT_EQ(info.min, 2);
    EXPECT_EQ(info.max, 4);
}

TEST_F(LootTest, RunesGoToTheWalletAFullPoolGivesDustAndNewGamePlusConverts) {
    Collectible("A_Rune", 2, "RR_Fixed", nullptr);
    Start();
    Rune* fixed = Runes_Predefined(0);
    ASSERT_NE(fixed, nullptr);
    ResourceWallet* hero = f.WalletNamed("HERO");
    ResourceWallet* chest = f.WalletNamed("CHEST");
    // The award hands over the one predefined rune of RR_Fixed instead of rolling a new one, so
    // the next grants concern the same id.
    EXPECT_TRUE(LootAwards_GrantByName(H("A_Rune"), H("CHEST"), kVictim, why));
    EXPECT_TRUE(chest->HasRune(fixed->id));
    // Held by another wallet: it moves.
    LootAwards_GrantByName(H("A_Rune"), H("HERO"), kVictim, why);
    EXPECT_TRUE(hero->HasRune(fixed->id));
    EXPECT_FALSE(chest->HasRune(fixed->id));
    // In New Game Plus, held by the target: the replacement resource instead.
    s_world.newGamePlus = true;
    // The hero already holds the rune, so the grant turns into the 3 Iron registered as
    // replacement in SetUp.
    LootAwards_GrantByName(H("A_Rune"), H("HERO"), kVictim, why);
    EXPECT_EQ(hero->GetAmount(EconomyFixture::IndexOf("Iron")), 3);
    // A full pool: 50 dust for the hero.
    Rune* extra = nullptr;
    while (Runes_HasFreeSlot()) ASSERT_TRUE(RuneRolls_GenerateRune(H("RR_Fixed"), &extra));
    // New Game Plus is still on, but the chest no longer holds the rune, so there is no
    // conversion. With no free slot the grant ends in dust, paid to the hero although the chest
    // was the target.
    LootAwards_GrantByName(H("A_Rune"), H("CHEST"), kVictim, why);
    EXPECT_EQ(hero->GetAmount(EconomyFixture::IndexOf("RuneDust")), 50);
}

TEST_F(LootTest, AReplacedPickupKeepsItsRecipeOutOfTheSameRoll) {
    auto* root = f.Condition("LC_Axe", 0);
    f.Roll(root, 1, {H("A_AxeShard"), H("A_AxeRecipe")});
    Collectible("A_AxeShard", 0, "AxeShard", f.Fixed(1));
    Collectible("A_AxeRecipe", 1, "R_Axe", nullptr);
    Start();
    LootContext context;
    LootContext_Get(H("HERO"), &context);
    AwardScratchSet scratch;
    // The scratch set carries names between the awards of one roll. R_Axe has the pickup Axe among
    // its items, so a set that contains Axe blocks the recipe, and the empty set further down lets
    // the same award through.
    scratch.Insert(H("Axe"));
    const dc::tAward* recipe = nullptr;
    ASSERT_TRUE(LootAwards_Find(H("A_AxeRecipe"), H("HERO"), &recipe, &context));
    LootAward_Grant(context, *recipe, context.wallet, kVictim, why, scratch);
    EXPECT_FALSE(context.wallet->IsRecipeKnown(EconomyFixture::RecipeIndexOf("R_Axe")));
    AwardScratchSet empty;
    LootAward_Grant(context, *recipe, context.wallet, kVictim, why, empty);
    EXPECT_TRUE(context.wallet->IsRecipeKnown(EconomyFixture::RecipeIndexOf("R_Axe")));
}

TEST_F(LootTest, PropsDropAtTheirOffsetFromTheVictim) {
    auto* prop = f.Award<dc::tPropAward>("A_Prop", 0, "goProp");
    prop->DropOffset.X.Set(1.0f);
    prop->DropOffset.Y.Set(0.5f);
    prop->DropOffset.Z.Set(-2.0f);
    Start();
    EXPECT_TRUE(LootAwards_GrantByName(H("A_Prop"), H("HERO"), kVictim, why));
    ASSERT_EQ(s_world.props.size(), 1u);
    EXPECT_EQ(s_world.props[0].first, H("goProp"));
    // The victim's position (10, 0, 0) plus the offset (1, 0.5, -2); its matrix has no rotation,
    // so the axes simply add.
    EXPECT_EQ(s_world.props[0].second, (std::vector<float>{11.0f, 0.5f, -2.0f}));
}

TEST_F(LootTest, InteractiveLootFallsBackToThePlayerWhenNoPointIsReachable) {
    auto* interact = f.Award<dc::tInteractAward>("A_Chest", 3, "GO_LootChest");
    interact->HookName = f.Text("");
    interact->CullDistance = 40.0f;
    Start();
    // The first grant finds a reachable point 1.5 units from the victim and spawns from there. The
    // other two, one unreachable and one too far away, use the player for both the start and the
    // drop point.
    s_world.drop[0] = 11.5f;
    EXPECT_TRUE(LootAwards_GrantByName(H("A_Chest"), H("HERO"), kVictim, why));
    s_world.reachable = false;
    LootAwards_GrantByName(H("A_Chest"), H("HERO"), kVictim, why);
    s_world.reachable = true;
    s_world.drop[0] = 100.0f; // beyond 30 units
    s_world.victimName = "G";
    LootAwards_GrantByName(H("A_Chest"), H("HERO"), kVictim, why);
    ASSERT_EQ(s_world.spawns.size(), 3u);
    const LootSpawnRecord& near = s_world.spawns[0];
    EXPECT_STREQ(near.hookName, "LuaHook_SpawnLootObject");
    // The descriptor is the object name without its first two characters: GO_Guard gives _Guard.
    EXPECT_STREQ(near.telemetryDescriptor, "_Guard");
    EXPECT_FLOAT_EQ(near.position[0], 10.0f);
    EXPECT_FLOAT_EQ(near.position[1], 1.5f);
    EXPECT_FLOAT_EQ(near.dropPoint[0], 11.5f);
    EXPECT_FLOAT_EQ(near.dropFactor, 0.9f);
    EXPECT_TRUE(near.drop);
    for (int i : {1, 2}) {
        EXPECT_FLOAT_EQ(s_world.spawns[i].position[0], 0.0f) << i;
        EXPECT_FLOAT_EQ(s_world.spawns[i].position[1], 1.5f) << i;
        EXPECT_FLOAT_EQ(s_world.spawns[i].dropPoint[0], 0.0f) << i;
    }
    EXPECT_STREQ(s_world.spawns[2].telemetryDescriptor, "");
}

} // namespace
