/*
 * Exercises crafting, selling, buying and upgrade queries on recipes as they move items in and out
 * of wallets. SetUp builds a pickup database with one upgradable Axe and an economy with a handful
 * of small recipes, and installs both before a test looks up an index. Tests then give a wallet
 * its inputs, run a recipe and compare the amounts. The inventory and the pickup database are
 * global, so SetUp resets the first and TearDown releases the second.
 */
#include "gameplay/economy/recipes.h"

#include "core/math/ranmar.h"
#include "core/text/string_hash.h"
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "save/profile.h"

#include <gtest/gtest.h>

namespace {

using economytest::EconomyFixture;

uint64_t EconomyRecipesH(const char* name) {
    return StringHash64NoCase(name);
}

class RecipesTest : public ::testing::Test {
protected:
    void SetUp() override {
        Inventory_Reset();
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        dc::tPickup* axe = pickups.AddPickup("Axe", 3, -1);
        for (int i = 0; i < 4; ++i) pickups.AddStage(axe, "", 0.0f);
        pickups.Finish();
        ASSERT_TRUE(PickupDb_Init(pickups.Source()));
        f.AllComponentTypes();
        f.Resource("Ore");
        f.Resource("Hammer");
        f.Resource("Axe");
        f.Resource("Dust");
        // Each shard comes with a component that names the Axe; the upgrade query counts outputs
        // by it.
        for (const char* shard : {"ShardA", "ShardB", "ShardC"}) {
            f.Resource(shard);
            f.Component<dc::tNotifyPickup>("RC_NotifyPickup")->PickupName = f.Text("Axe");
        }
        using I = dc::tRecipeItem*;
        // Ore is consumed, while the false on Hammer marks an input that is needed but kept.
        f.Recipe("R_Bar",
                 {f.Item(kRecipeItemResource, "Ore", 3), f.Item(kRecipeItemResource, "Hammer", 1, false)},
                 {f.Item(kRecipeItemResource, "Dust", 2), f.Item(kRecipeItemRecipe, "R_Learned", 1)});
        f.Recipe("R_Learned", std::vector<I>{}, std::vector<I>{});
        f.Recipe("R_Axe1", {f.Item(kRecipeItemPickup, "Axe", 1)}, {f.Item(kRecipeItemResource, "Dust", 1)});
        f.Recipe("R_Axe2", {f.Item(kRecipeItemPickup, "Axe", 2)}, {f.Item(kRecipeItemResource, "Dust", 1)});
        f.Recipe("R_Stop", {f.Item(kRecipeItemRuneSelf, "", 1), f.Item(kRecipeItemResource, "Ore", 1)},
                 std::vector<I>{});
        f.Recipe("R_Sell", {f.Item(kRecipeItemRuneSelf, "", 1)},
                 {f.Item(kRecipeItemResource, "Dust", 5), f.Item(kRecipeItemRecipe, "R_Learned", 1)});
        f.Recipe("R_Upgrade", {f.Item(kRecipeItemResource, "Ore", 1)},
                 {f.Item(kRecipeItemPickup, "Axe", 1), f.Item(kRecipeItemResource, "ShardA", 1),
                  f.Item(kRecipeItemResource, "ShardB", 1), f.Item(kRecipeItemResource, "ShardC", 1)});
        f.Recipe("R_Rune", {f.Item(kRecipeItemResource, "Ore", 1)},
                 {f.Item(kRecipeItemRuneCreator, "RR_Basic", 1)});
        // The switches decide who pays: HERO sells a rune without owning any Dust, whereas VENDOR
        // and PAYING have to supply outputs from their own stock.
        f.Wallet("HERO", true, false, false);
        f.Wallet("VENDOR", false, true, false);
        f.Wallet("PAYING", false, true, false);
        f.RuneRoll("RR_Basic", "Socket", {{f.FlagsEntry(1)}}, {}, -1, "R_Sell");
        ASSERT_TRUE(f.Install());
        hero = f.WalletNamed("HERO");
    }
    void TearDown() override { PickupDb_Release(); }
    int32_t Amount(ResourceWallet* w, const char* name) {
        return w->GetAmount(EconomyFixture::IndexOf(name));
    }
    void Give(ResourceWallet* w, const char* name, int32_t n) {
        w->ChangeAmount(EconomyFixture::IndexOf(name), n, false, &why, true);
    }
    int32_t R(const char* name) { return EconomyFixture::RecipeIndexOf(name); }

    pickuptest::PickupFixture pickups;
    EconomyFixture f;
    ResourceWallet* hero = nullptr;
    ResourceChangeContext why{kChangeAcquired, "Workshop", "Lua:Craft", nullptr};
};

TEST_F(RecipesTest, NameReadsGoThroughTheIndexesCaseInsensitively) {
    Give(hero, "Dust", 0); // owned at 0
    Give(hero, "Ore", 4);
    hero->AddRecipe(R("R_Learned"));
    struct Case {
        const char* name;
        int32_t amount;
        bool has;
    };
    // Owning comes before counting: Dust at 0 satisfies a demand for 0, but Hammer, which was not
    // given, does not. Unknown and null names answer false.
    for (const Case& c :
         {Case{"Dust", 0, true}, Case{"Dust", 1, false}, Case{"ore", 4, true}, Case{"Ore", 5, false},
          Case{"Hammer", 0, false}, Case{"Nothing", 0, false}, Case{"", 0, false}, Case{nullptr, 0, false}})
        EXPECT_EQ(hero->HasAtLeastByName(c.name, c.amount), c.has) << (c.name ? c.name : "null") << c.amount;
    EXPECT_TRUE(hero->KnowsRecipeByName("r_learned"));
    for (const char* unknown : {"R_Bar", "R_Nothing", "", static_cast<const char*>(nullptr)})
        EXPECT_FALSE(hero->KnowsRecipeByName(unknown)) << (unknown ? unknown : "null");
}

TEST_F(RecipesTest, AKeptInputIsRequiredButNotTaken) {
    Give(hero, "Ore", 5);
    // Ore is enough at 5 against 3, so the missing Hammer is what refuses the craft.
    EXPECT_FALSE(Recipes_CanAfford(*hero, R("R_Bar")));
    Give(hero, "Hammer", 1);
    ASSERT_TRUE(Recipes_CanAfford(*hero, R("R_Bar")));
    hero->Craft(R("R_Bar"), &why);
    EXPECT_EQ(Amount(hero, "Ore"), 2);
    EXPECT_EQ(Amount(hero, "Hammer"), 1);
    EXPECT_EQ(Amount(hero, "Dust"), 2);
    EXPECT_TRUE(hero->IsRecipeKnown(R("R_Learned")));
}

TEST_F(RecipesTest, PayingAPickupTwiceOrMoreResetsItsRecord) {
    const int32_t axe = PickupDb_FindIndexByName("Axe");
    // An input amount of 1 leaves the Axe's stage and xp alone; an amount of 2 sets them back to
    // -1 and 0. The record is filled again in each round so that the second recipe starts from
    // known values.
    for (const char* recipe : {"R_Axe1", "R_Axe2"}) {
        Inventory_Record(axe)->stage = 2;
        Inventory_Record(axe)->xp = 40;
        Give(hero, "Axe", 3);
        hero->Craft(R(recipe), &why);
        const bool reset = std::string(recipe) == "R_Axe2";
        EXPECT_EQ(Inventory_GetStage(axe), reset ? -1 : 2) << recipe;
        EXPECT_EQ(Inventory_GetXp(axe), reset ? 0 : 40) << recipe;
    }
    EXPECT_EQ(Amount(hero, "Axe"), 3 - 1 + 3 - 2);
}

TEST_F(RecipesTest, ARuneSelfItemWithoutARuneEndsTheList) {
    Give(hero, "Ore", 4);
    const dc::tRecipe* stop = Recipes_At(R("R_Stop"));
    // The null at the end means that no rune takes part. The first item asks for one, so the list
    // ends there and the 1 Ore behind it is not taken.
    Recipes_ApplyItems(*hero, stop->Input.Data(), int32_t(stop->Input.Count()), kRecipeSideConsume, &why,
                       nullptr);
    EXPECT_EQ(Amount(hero, "Ore"), 4);
}

TEST_F(RecipesTest, SellingARuneTakesOnlyWhatTheWalletPaysFor) {
    Rune* rune = nullptr;
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRecipesH("RR_Basic"), &rune));
    ASSERT_TRUE(hero->AddRune(rune, false));
    // R_Sell, named by the rune's roll, takes the rune and pays 5 Dust. The rune also goes back to
    // the pool, which the count of 0 below shows.
    ASSERT_TRUE(hero->ExchangeRune(rune, &why));
    EXPECT_EQ(Amount(hero, "Dust"), 5);
    EXPECT_EQ(hero->RuneCount(), 0);
    int32_t runes, perks, improvements, names;
    Runes_PoolUse(&runes, &perks, &improvements, &names);
    EXPECT_EQ(runes, 0);
    // A wallet that pays must be able to supply the output first.
    ResourceWallet* paying = f.WalletNamed("PAYING");
    ASSERT_TRUE(RuneRolls_GenerateRune(EconomyRecipesH("RR_Basic"), &rune));
    paying->AddRune(rune, false);
    // PAYING owns neither the 5 Dust nor R_Learned. The check comes before the rune is removed, so
    // the refused sale leaves it in the wallet.
    EXPECT_FALSE(paying->ExchangeRune(rune, &why));
    EXPECT_EQ(paying->RuneCount(), 1);
}

TEST_F(RecipesTest, APurchaseFromAVendorThatDoesNotKnowTheRecipeChangesNothing) {
    ResourceWallet* vendor = f.WalletNamed("VENDOR");
    Give(hero, "Ore", 3);
    Give(hero, "Hammer", 1);
    // The hero can afford R_Bar, so the refusal comes from the vendor alone, and no Ore is taken.
    EXPECT_FALSE(ResourceWallet::Purchase(*hero, R("R_Bar"), vendor, &why));
    EXPECT_EQ(Amount(hero, "Ore"), 3);
    vendor->AddRecipe(R("R_Bar"));
    Give(vendor, "Dust", 2);
    vendor->AddRecipe(R("R_Learned"));
    // The vendor's stock covers the outputs exactly, and both leave it: 2 Dust go to the hero, and
    // the vendor no longer knows R_Learned.
    ASSERT_TRUE(ResourceWallet::Purchase(*hero, R("R_Bar"), vendor, &why));
    EXPECT_EQ(Amount(hero, "Ore"), 0);
    EXPECT_EQ(Amount(hero, "Dust"), 2);
    EXPECT_EQ(Amount(vendor, "Dust"), 0);
    EXPECT_FALSE(vendor->IsRecipeKnown(R("R_Learned")));
}

TEST_F(RecipesTest, TheNextUpgradeCountsTheOutputsThatNotifyThePickup) {
    const int32_t axe = PickupDb_FindIndexByName("Axe");
    // Three outputs notify the Axe, ShardA to ShardC, which makes this upgrade 3. It is next for
    // an Axe whose stage plus one is 3, so stage 2 passes while 1 and 3 do not.
    for (int32_t stage : {1, 2, 3}) {
        Inventory_Record(axe)->stage = stage;
        EXPECT_EQ(Recipe_IsNextUpgradeOfPickup(*Economy_Recipe(R("R_Upgrade"))), stage == 2) << stage;
    }
    const char* name = nullptr;
    EXPECT_TRUE(Recipe_GetInputPickup(*Recipes_At(R("R_Axe1")), &name));
    EXPECT_STREQ(name, "Axe");
    // Ore is first in the list but is consumed, so the search passes on to Hammer.
    EXPECT_TRUE(Recipe_GetFirstKeptInput(*Recipes_At(R("R_Bar")), &name));
    EXPECT_STREQ(name, "Hammer");
}

TEST_F(RecipesTest, ARuneCreatorOutputAddsARolledRune) {
    Give(hero, "Ore", 1);
    // The output is the name of a rune roll, not a rune: crafting rolls RR_Basic and puts the
    // result in the wallet.
    hero->Craft(R("R_Rune"), &why);
    EXPECT_EQ(hero->RuneCount(), 1);
}

} // namespace
