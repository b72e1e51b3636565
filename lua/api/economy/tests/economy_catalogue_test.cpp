/*
 * Runs short Lua scripts against the EconomyDouble and compares their joined results with literal
 * strings. The expected ids, names, flags and limits come from the double's tables, so changing a
 * row there changes the answers here. The fixture builds a new double and Lua state for each test,
 * which lets a test alter walletCount or lootLoaded without putting them back. The loot tests also
 * read the rolls and awards that the double records while a script runs.
 */
#include "lua/api/economy/tests/economy_double.h"

namespace econtest {
namespace {

// SwordUp has three outputs in the double, but the pickup PU_Nowhere is found by no lookup. The
// rune, third in the recipe, must therefore come out at index 2.
TEST_F(EconomyTest, OutputsLeaveNoHoleForUnlistedItems) {
    EXPECT_EQ(Run("local t = Recipes.GetOutputs('SwordUp') return #t, t[1].Type, t[1].Name, t[1].Amount, "
                  "t[1].Consume, t[1].LamsNameId, t[2].Type, t[2].Name, t[2].LamsNameId, t[2].Amount"),
              "2,Resource,Shard,1,true,130,Rune,RuneOfSparks,400,nil");
    EXPECT_EQ(Run("local t = Recipes.GetInputs('SwordUp') return #t, t[2].Name, t[2].Consume"),
              "2,Hacksilver,false");
    // An unknown recipe returns no values at all, which joins to the empty string; a returned nil
    // would read "nil".
    EXPECT_EQ(Run("return Recipes.GetOutputs('NoRecipe')"), "");
    // GhostRecipe's first output is the unlisted resource Ghost. The primary getter does not move
    // on to the second output, although GetOutputs below does list it.
    EXPECT_EQ(Run("local t = Recipes.GetPrimaryOutput('GhostRecipe') return t"), "nil");
    EXPECT_EQ(Run("return Recipes.GetPrimaryOutput_Type_Name('GhostRecipe')"), "nil,nil");
    EXPECT_EQ(Run("return Recipes.GetPrimaryInput_Type_Name('SwordUp')"), "Resource,Ore");
    EXPECT_EQ(Run("return Recipes.GetPrimaryInput_Type_Name('GhostRecipe')"), "") << "no inputs";
    EXPECT_EQ(Run("return Recipes.GetReinforcementRecipePickup('SwordUp')"), "Hacksilver");
    EXPECT_EQ(Run("local t = Recipes.GetOutputs('GhostRecipe') return #t, t[1].Type, t[1].LamsNameId"),
              "1,Recipe,200");
}

TEST_F(EconomyTest, TextIdsAndMaximaDifferBetweenTheModules) {
    // The Resources getters return a found flag before the value, while the Recipes getter returns
    // the value alone and signals a miss with -1.
    EXPECT_EQ(Run("return Resources.GetLamsNameId('Ore')"), "true,110");
    EXPECT_EQ(Run("return Resources.GetLamsNameId('Ghost')"), "false,-1");
    EXPECT_EQ(Run("return Recipes.GetLamsNameId('SwordUp'), Recipes.GetLamsNameId('Ghost')"), "200,-1");
    EXPECT_EQ(Run("return Resources.GetLamsDescriptionId('Shard')"), "true,131");
    // Hacksilver's stored maximum of -1 reads as the largest int32; an unlisted resource reads 0.
    EXPECT_EQ(
        Run("return Resources.GetMax('Hacksilver'), Resources.GetMax('Ore'), Resources.GetMax('Ghost')"),
        "2147483647,10,0");
    EXPECT_EQ(Run("return Resources.GetIconName('ore')"), "true,icon_ore");
    EXPECT_EQ(Run("return Resources.GetPickupName('Ore')"), "true,PU_OreNotify");
    EXPECT_EQ(Run("return Resources.GetPickupName('Shard')"), "false,nil");
}

TEST_F(EconomyTest, FlagsAndSublists) {
    // IsOfType wants the whole flag set to match, HasFlag a single flag: Ore has Upgrade and
    // Craft, so it has the flag Craft but is not of type Craft.
    EXPECT_EQ(Run("return Resources.IsOfType('Shard', 'Sell'), Resources.IsOfType('Ore', 'Craft'), "
                  "Resources.HasFlag('Ore', 'craft'), Recipes.IsOfType('GhostRecipe', 'Craft'), "
                  "Recipes.HasFlag('BuyShard', 'Buy')"),
              "true,false,true,true,true");
    // WithFlags keeps an item sharing at least one flag with the second table and none with the
    // third, so an empty second table keeps nothing. OfType compares whole sets, so an empty table
    // picks the flagless "5".
    const std::pair<const char*, const char*> cases[] = {
        {"Resources.GetSublistWithFlags({'Ore', 'Shard', 'Ghost', 5}, {'Craft', 'Sell'})", "Ore,Shard"},
        {"Resources.GetSublistWithFlags({'Ore', 'Shard'}, {'Craft', 'Sell'}, {'Upgrade'})", "Shard"},
        {"Resources.GetSublistWithFlags({'Ore', 'Shard'}, {})", ""},
        {"Resources.GetSublistOfType({'Ore', 'Shard', 5}, {})", "5"},
        {"Resources.GetSublistOfType({'Ore', 'Shard', 'Hacksilver'}, {'Craft'})", "Hacksilver"},
        {"Recipes.GetSublistWithFlags({'SwordUp', 'BuyShard', 'GhostRecipe'}, {'Upgrade', 'Buy'})",
         "SwordUp,BuyShard"},
        {"Recipes.GetSublistOfType({'SwordUp', 'BuyShard', 'GhostRecipe'}, {'Craft'})", "GhostRecipe"},
        {"Resources.GetSublistOfType({'Ore'}, {}, nil)", "error: Argument 3 is not a table"},
        {"Resources.GetSublistOfType('Ore', {})", "error: Argument 1 is not a table!"},
        {"Recipes.GetSublistWithFlags({}, 2)", "error: Argument 2 is not a table!"},
    };
    for (const auto& [call, answer] : cases)
        EXPECT_EQ(Run(std::string("local t = ") + call + " return table.concat(t, ',')"), answer) << call;
    economy.walletCount = 0;
    EXPECT_EQ(
        Run("return #Resources.GetSublistWithFlags({'Ore'}, {'Craft'}), Resources.HasFlag('Ore', 'Craft')"),
        "0,false")
        << "resource flags come from the first wallet";
}

TEST_F(EconomyTest, DebugAddModeTakesTheTruthOfItsArgument) {
    // Lua's own truth applies, so 0 counts as true. The last row passes no argument and reads as
    // false.
    const std::pair<const char*, bool> cases[] = {
        {"0", true}, {"nil", false}, {"'x'", true}, {"false", false}, {"", false}};
    for (const auto& [arg, on] : cases) {
        Run(std::string("Resources.SetDebugAddMode(") + arg + ")");
        EXPECT_EQ(LuaEconomy_DebugAddMode(), on) << arg;
        EXPECT_EQ(economy.debugAdd, on) << arg;
    }
}

TEST_F(EconomyTest, LootRollsUnderAFixedSeed) {
    EXPECT_EQ(Run("return Loot.RollCondition('', 'HERO')"), "false");
    // The double counts each LootLoaded call, so 0 shows that the call ended before asking for
    // data.
    EXPECT_EQ(economy.lootLookups, 0) << "the empty name is refused before the data";
    EXPECT_EQ(Run("return Loot.RollCondition('CondA', 'HERO'), Loot.RollCondition('CondX', 'HERO')"),
              "true,false");
    EXPECT_EQ(Run("return Loot.RollConditionSet('SetOne', 'NOBODY', nil, 'Chest')"), "true");
    ASSERT_EQ(economy.rolls.size(), 3u);
    EXPECT_EQ(economy.rolls[1].wallet, -1) << "an unlisted wallet still rolls every condition";
    EXPECT_EQ(economy.rolls[2].key, H("CondB"));
    EXPECT_EQ(economy.rolls[1].source, "Chest");
    EXPECT_EQ(economy.rolls[0].method, "Lua:RollCondition");
    EXPECT_EQ(economy.rolls[1].method, "Lua:RollConditionSet");
    // The same seed draws the same outcomes.
    EconomyDouble again;
    std::vector<int32_t> expected;
    // Repeats the double's outcome rule on a newly seeded generator. The refused CondX took no
    // draw, so the three draws line up with the three recorded rolls.
    for (int i = 0; i < 3; ++i) expected.push_back(Ranmar::Next(&again.ranmar) * 4.0f < 3.0f ? 0 : 1);
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(economy.rolls[i].outcome, expected[i]) << i;
    economy.lootLoaded = false;
    EXPECT_EQ(Run("return Loot.RollConditionSet('SetOne', 'HERO')"), "false");
}

TEST_F(EconomyTest, EnemyLootAndAwards) {
    EXPECT_EQ(Run("return Loot.GrantAward('AwardOne', 'HERO', nil, nil, true)"), "true");
    EXPECT_EQ(economy.rolls.back().method, "EnemyLoot");
    EXPECT_EQ(Run("return Loot.GrantAward('AwardOne', 'HERO', nil, nil, 1)"), "true");
    EXPECT_EQ(economy.rolls.back().method, "Lua:GrantAward") << "only the boolean true marks enemy loot";
    // The award receives the wallet as a case-insensitive hash, so 'HERO' and "hero" agree.
    EXPECT_EQ(economy.awards.back().second, H("hero"));
    EXPECT_EQ(Run("return Loot.GrantAward('Nothing', 'HERO'), Loot.GrantAward('', 'HERO')"), "false,false");
    EXPECT_EQ(Run("return Loot.RollCondition({}, 'HERO')"),
              "error: bad argument #1 to 'RollCondition' (string expected, got table)");
}

TEST_F(EconomyTest, ChestTelemetryWithTelemetryOffReadsNothing) {
    EXPECT_EQ(
        Run("Loot.AlertChestOpened() Loot.AlertTripleChestOpened() Loot.AlertTripleChestBreakableBroken()"),
        "");
    // With telemetry off even a table argument raises no error.
    EXPECT_EQ(Run("Loot.AlertTripleChestBreakableBroken({})"), "");
}

} // namespace
} // namespace econtest
