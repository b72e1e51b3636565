/*
 * Runs Lua snippets against an economy double and checks both the answers scripts see and the
 * state left behind. Tests seed the double directly through its owned, amount and known arrays,
 * whose first index is the wallet (0 for HERO, 1 for SHOP) and whose second is the resource or
 * recipe. Run then executes a script and hands back its results as text joined by commas, or the
 * message after "error: ". The changes and recipeNotices lists record what the calls posted, in
 * order, so entries are read by position.
 */
#include "lua/api/economy/tests/economy_double.h"

namespace econtest {
namespace {

// Walks one resource through the wallet's edge cases. A change of 0 still makes an unowned
// resource owned at 0, removing 10 from 3 succeeds and stops at 0, yet removing 2 from an unowned
// resource fails and leaves it unowned.
TEST_F(EconomyTest, ResourceChangesFollowTheWalletsRules) {
    struct Case {
        const char* script;
        const char* answer;
        int32_t owned; // the Ore amount before, -1: not owned
        int32_t after; // -1: not owned
    };
    // The removal error names 5 for an argument of -5, because the message carries the value with
    // its sign turned, while the add error shows it as given. Rows that raise or answer false must
    // leave the amount as it was.
    const Case cases[] = {
        {"Wallets.AddResource('HERO', 'Ore', 0)", "true", -1, 0},
        {"Wallets.AddResource('HERO', 'Ore', 8)", "true", 5, 10}, // capped at the maximum
        {"Wallets.RemoveResource('HERO', 'Ore', 10)", "true", 3, 0},
        {"Wallets.RemoveResource('HERO', 'Ore', 2)", "false", -1, -1},
        {"Wallets.RemoveResource('HERO', 'Ore', 0)", "true", -1, 0},
        {"Wallets.AddResource('HERO', 'Ore', -5)",
         "error: Value -5 needs to be positive when adding resource", 3, 3},
        {"Wallets.RemoveResource('HERO', 'Ore', -5)",
         "error: Value 5 needs to be positive when removing resource", 3, 3},
        {"Wallets.AddResource('HERO', 'Ore', 'x')",
         "error: bad argument #3 to 'AddResource' (number expected, got string)", 3, 3},
        {"Wallets.AddResource('NOBODY', 'Ore', 1)", "false", 3, 3},
        {"Wallets.NGP_ResetResource('HERO', 'Ore')", "true", 3, -1},
        {"Wallets.NGP_ResetResource('HERO', 'Ore')", "false", -1, -1},
    };
    // Seeding owned and amount afresh for each row makes the rows independent of one another, so
    // they can be reordered or extended freely.
    for (const Case& c : cases) {
        economy.owned[0][1] = c.owned >= 0;
        economy.amount[0][1] = c.owned;
        EXPECT_EQ(Run(std::string("return ") + c.script), c.answer) << c.script;
        // An unowned resource reads as -1, which is why the same -1 can serve as the expected text
        // and as the mark for "not owned".
        EXPECT_EQ(Run("return Wallets.GetResourceValue('HERO', 'Ore')"), std::to_string(c.after)) << c.script;
        EXPECT_EQ(Run("return Wallets.HasResource('HERO', 'Ore')"), c.after >= 0 ? "true" : "false")
            << c.script;
    }
}

// Covers the optional trailing arguments: source, method and quiet flag. A nil method falls back
// to a "Lua:" name, which for the reset drops the NGP_ prefix.
TEST_F(EconomyTest, ChangeSourcesNameKindMethodAndQuiet) {
    Run("Wallets.AddResource('HERO', 'Ore', 1, 'Chest', 'Lua:Test', true)");
    Run("Wallets.AddResource('HERO', 'Ore', 1, 'Chest', nil, 1)");
    Run("Wallets.RemoveResource('HERO', 'Ore', 1, 'Shop')");
    Run("Wallets.NGP_ResetResource('HERO', 'Ore', 99, 'NG+')");
    // Asserted rather than expected, since the lines below index the list and would read past its
    // end if a change were missing.
    ASSERT_EQ(economy.changes.size(), 4u);
    EXPECT_EQ(economy.changes[0].method, "Lua:Test");
    EXPECT_TRUE(economy.changes[0].quiet);
    EXPECT_EQ(economy.changes[1].method, "Lua:AddResource");
    EXPECT_FALSE(economy.changes[1].quiet) << "only a boolean is the quiet flag";
    EXPECT_EQ(economy.changes[2].kind, kWalletChangeRemoved);
    EXPECT_EQ(economy.changes[2].delta, -1);
    // The removal passed no flag at all, so a removal is quiet by default.
    EXPECT_TRUE(economy.changes[2].quiet);
    EXPECT_EQ(economy.changes[3].kind, kWalletChangeReset);
    EXPECT_EQ(economy.changes[3].method, "Lua:ResetResource");
    EXPECT_EQ(economy.changes[3].source, "NG+");
}

// Names match without regard to case: 'swordup' for 'hero' is the same recipe HERO then reports as
// known.
TEST_F(EconomyTest, RecipesAreLearntForgottenAndGrantedByFlags) {
    EXPECT_EQ(Run("return Wallets.RemoveRecipe('HERO', 'SwordUp')"), "true") << "also when not known";
    EXPECT_EQ(Run("return Wallets.AddRecipe('hero', 'swordup'), Wallets.HasRecipe('HERO', 'SwordUp')"),
              "true,true");
    EXPECT_EQ(Run("return Wallets.AddRecipe('HERO', 'NoRecipe')"), "false");
    // Drops the notices posted so far, so the count below covers the flag grant alone.
    economy.recipeNotices.clear();
    EXPECT_EQ(Run("Wallets.NGP_GrantAllRecipesWithFlags('HERO', {'Craft'})"), "");
    EXPECT_TRUE(economy.known[0][1]);
    EXPECT_FALSE(economy.known[0][2]);
    ASSERT_EQ(economy.recipeNotices.size(), 1u) << "the known recipe posts no second notice";
    EXPECT_EQ(economy.recipeNotices[0].second, 1);
    Run("Wallets.NGP_GrantAllRecipesWithFlags('SHOP', {})");
    EXPECT_TRUE(economy.known[1][0] && economy.known[1][1] && economy.known[1][2])
        << "the empty mask grants all";
    EXPECT_EQ(Run("Wallets.NGP_GrantAllRecipesWithFlags('SHOP', 'Craft')"),
              "error: Argument 2 is not a table!");
    // The 5 is no table either, yet no error comes back: the wallet is looked up before the second
    // argument is checked.
    EXPECT_EQ(Run("return Wallets.NGP_GrantAllRecipesWithFlags('NOBODY', 5)"), "")
        << "no wallet: nothing read";
}

// CanPurchase and Craft differ on purpose here: with no Ore owned the first answers false, while
// the second still succeeds and grants the Shard. Craft only refuses a recipe the wallet does not
// know.
TEST_F(EconomyTest, CraftingPaysConsumedInputsWithoutTestingThem) {
    EXPECT_EQ(Run("return Wallets.Craft('HERO', 'SwordUp')"), "false") << "an unknown recipe";
    economy.known[0][0] = true;
    economy.owned[0][0] = true;
    economy.amount[0][0] = 50;
    EXPECT_EQ(Run("return Wallets.CanPurchase('HERO', 'SwordUp')"), "false") << "no Ore";
    EXPECT_EQ(Run("return Wallets.Craft('HERO', 'SwordUp', 'Forge')"), "true");
    EXPECT_EQ(Run("return Wallets.GetResourceValue('HERO', 'Shard'), Wallets.GetResourceValue('HERO', "
                  "'Hacksilver')"),
              "1,50")
        << "outputs granted; the kept input untouched";
    ASSERT_FALSE(economy.changes.empty());
    EXPECT_EQ(economy.changes.back().method, "Lua:Craft");
    EXPECT_EQ(economy.changes.back().item, "SwordUp");
    EXPECT_EQ(economy.changes.back().source, "Forge");
}

// The recipe is marked known for the seller, not the buyer. A sale moves stock between the
// wallets: the seller's 4 Shards become 3 and the buyer's count becomes 1.
TEST_F(EconomyTest, PurchaseNeedsASellerThatCanFulfil) {
    economy.known[1][2] = true;
    EXPECT_EQ(Run("return Wallets.Purchase('HERO', 'NOBODY', 'BuyShard')"), "false");
    EXPECT_EQ(
        Run("return Wallets.CanFulfill('SHOP', 'BuyShard'), Wallets.Purchase('HERO', 'SHOP', 'BuyShard')"),
        "false,false")
        << "the seller holds no Shard";
    economy.owned[1][3] = true;
    economy.amount[1][3] = 4;
    EXPECT_EQ(Run("return Wallets.Purchase('HERO', 'SHOP', 'BuyShard')"), "true");
    EXPECT_EQ(
        Run("return Wallets.GetResourceValue('HERO', 'Shard'), Wallets.GetResourceValue('SHOP', 'Shard')"),
        "1,3");
    EXPECT_EQ(economy.changes.back().method, "Lua:Purchase");
}

// Output indices count from 0. A resource output is maxed out at its maximum, a recipe output once
// the wallet knows it, and the other cases answer false instead of raising.
TEST_F(EconomyTest, OutputMaxedOutByKindAndOutsideTheListFalse) {
    economy.known[0][0] = true;
    economy.owned[0][3] = true;
    economy.amount[0][3] = 99;
    const std::pair<const char*, const char*> cases[] = {
        {"'SwordUp', 0", "true"},      // Shard at its maximum
        {"'SwordUp', 1", "false"},     // an unlisted pickup
        {"'SwordUp', 2", "false"},     // a rune
        {"'SwordUp', 3", "false"},     // past the list
        {"'SwordUp', -1", "false"},    // before it
        {"'GhostRecipe', 0", "false"}, // an unlisted resource
        {"'GhostRecipe', 1", "true"},  // a known recipe
        {"'NoRecipe', 0", "false"},
    };
    for (const auto& [args, answer] : cases)
        EXPECT_EQ(Run(std::string("return Wallets.IsRecipeOutputResourceMaxedOut('HERO', ") + args + ")"),
                  answer)
            << args;
    // One below the maximum of 99 flips the answer, which pins the boundary.
    economy.amount[0][3] = 98;
    EXPECT_EQ(Run("return Wallets.IsRecipeOutputResourceMaxedOut('HERO', 'SwordUp', 0)"), "false");
}

} // namespace
} // namespace econtest
