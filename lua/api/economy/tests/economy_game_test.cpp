// The script modules over the game's own wallets, catalogues, runes and loot data (GameEconomy):
// tables laid out as a package holds them, the economy started from them, and Lua calls whose
// effects are read back from the wallets themselves.
#include "gameplay/economy/economy_records.h"
#include "gameplay/economy/runes.h"
#include "gameplay/economy/tests/economy_fixture.h"
#include "gameplay/pickups/avatar_inventory.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/tests/pickup_fixture.h"
#include "lua/api/economy/game_economy.h"
#include "lua/api/economy/script_features.h"
#include "lua/api/economy/tests/economy_double.h"
#include "ui/ui_notification.h"

#include <string>
#include <vector>

namespace econtest {
namespace {

using economytest::EconomyFixture;

// A reduced copy of a telemetry event or UI message: what it was about and the source it carried.
struct Sent {
    std::string name;
    std::string source;
};
// Both lists outlive a single test, so SetUp has to clear them before anything is counted.
std::vector<Sent> s_events;   // telemetry
std::vector<Sent> s_messages; // "ResourceAmountChange": the resource and its source

EconomyHost RecordingHost() {
    EconomyHost host{};
    // Telemetry is reported as active so that the wallets send their events to the recorder.
    host.telemetryActive = [] { return true; };
    host.sendTelemetry = [](const ResourceTelemetryEvent& e) { s_events.push_back({e.name, e.source}); };
    host.sendMessage = [](const TableMaker& message) {
        // The name is checked before the cast, because the static_cast below is valid only for
        // this message type.
        if (std::string(message.GetName()) != "ResourceAmountChange") return;
        const auto& change = static_cast<const resources::ResourceAmountChangeMessage&>(message);
        s_messages.push_back({change.resourceName, change.source});
    };
    return host;
}

// Builds a small package with EconomyFixture, installs it, lets GameEconomy serve it and only then
// opens a Lua state with the four modules. Scripts therefore change real wallets, which the tests
// read back through Held without going through Lua.
class GameEconomyTest : public ::testing::Test {
protected:
    void SetUp() override {
        s_events.clear();
        s_messages.clear();
        luatest::StartMemory();
        UINotification_Free();
        ASSERT_TRUE(UINotification_Create());
        // Seeds the global generator, so random draws repeat from run to run.
        Ranmar_Init(Ranmar_Global(), 1802, 9373);
        for (const char* flag : {"Sell", "Upgrade", "Craft", "Dummy", "Currency"}) f.Flag(flag);
        f.Resource("Hacksilver", -1, {"Currency"});
        f.Resource("Ore", 10, {"Craft", "Upgrade"});
        f.Resource("Token", -1, {"Dummy"});
        f.Resource("5", 7);
        // Each entry of R_Blade covers a different rule: Ore is paid, Hacksilver is wanted but
        // kept, Ghost is unlisted, and the last two outputs teach a recipe and create a rune.
        f.Recipe("R_Blade",
                 {f.Item(kRecipeItemResource, "Ore", 3), f.Item(kRecipeItemResource, "Hacksilver", 5, false)},
                 {f.Item(kRecipeItemResource, "5", 2), f.Item(kRecipeItemResource, "Ghost", 1),
                  f.Item(kRecipeItemRecipe, "R_Sell", 0, false),
                  f.Item(kRecipeItemRuneCreator, "RR_Spark", 0)},
                 {"Craft"});
        // Sells the rune itself for 40 Hacksilver. RR_Spark names this recipe below, which is how
        // ExchangeRune arrives at the price.
        f.Recipe("R_Sell", {f.Item(kRecipeItemRuneSelf, "RR_Spark", 0)},
                 {f.Item(kRecipeItemResource, "Hacksilver", 40)}, {"Sell"});
        f.Recipe("R_Buy", {f.Item(kRecipeItemResource, "Hacksilver", 10)},
                 {f.Item(kRecipeItemResource, "Ore", 1)}, {"Sell", "Currency"});
        f.Wallet("HERO");
        f.Wallet("SHOP", false, true);
        f.RuneRoll("RR_Spark", "Armor",
                   {{f.FlagsEntry(1, {"Craft"})}, {f.ImprovementEntry(1, "Strength", 4, 4)}}, {}, -1,
                   "R_Sell");
        // RR_Fixed passes 0 where RR_Spark passes -1, and its single rune gets the id 0.
        f.RuneRoll("RR_Fixed", "Armor", {{f.FlagsEntry(1, {"Dummy"})}}, {}, 0);
        // Grants 3 Hacksilver; the amounts expected in the loot test are multiples of it.
        auto* award = f.Award<dc::tCollectibleAward>("A_Silver", 1, "Hacksilver");
        award->CollectibleType = 0;
        award->Amount = f.Fixed(3);
        f.Roll(f.Condition("LC_Chest", 0), 1, {StringHash64NoCase("A_Silver")});
        // LC_Chest is listed twice around an unlisted name, so one roll of the set grants 3 + 3 =
        // 6 Hacksilver.
        f.ConditionSet("CS_Two", {"LC_Chest", "LC_Nowhere", "LC_Chest"});
        // Token has no prerequisite, while Ore is granted only to a wallet that owns Hacksilver.
        f.Entitlement("Deluxe", {{"Token", nullptr}, {"Ore", "Hacksilver"}});
        // The tables must be complete by now, and GameEconomy_Install comes after because it
        // serves the economy started here.
        ASSERT_TRUE(f.Install(RecordingHost()));
        GameEconomy_Install();

        LuaCodeSideClasses_Register();
        LuaEconomyClassInit();
        LuaEconomy_Reset();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        for (const LuaClassDesc* desc :
             {&g_LuaClassWallets, &g_LuaClassResources, &g_LuaClassRecipes, &g_LuaClassLoot})
            LuaPushModuleTable(desc, L, 1);
        lua_settop(L, 0);
        lua_register(L, "InitEntitlementsResources", &LuaEntitlements_InitResources);
    }
    void TearDown() override {
        // GoogleTest calls TearDown even when an ASSERT in SetUp has failed, and L may still be
        // null then.
        if (L != nullptr) lua_close(L);
        GameEconomy_Remove();
        UINotification_Free();
    }
    std::string Run(const std::string& script) { return RunIn(L, script); }
    // Gives -1 for a resource that the wallet does not own, as distinct from 0 for one it owns but
    // has used up.
    int32_t Held(const char* wallet, const char* resource) {
        return f.WalletNamed(wallet)->GetAmount(EconomyFixture::IndexOf(resource));
    }

    EconomyFixture f;
    lua_State* L = nullptr;
};

TEST_F(GameEconomyTest, ResourceChangesActOnTheWalletsAndCarryTheirSource) {
    struct Case {
        const char* script;
        const char* answer;
        int32_t ore; // HERO's Ore after; -1: not owned
    };
    // The rows run in order on one wallet, each starting from the amount the row before left:
    // refused at -1, acquired at 0, 25 capped to 10, 10 - 3 = 7, floored at 0, reset to -1 and
    // finally nothing left to reset.
    const Case cases[] = {
        {"Wallets.RemoveResource('HERO', 'Ore', 2)", "false", -1},
        {"Wallets.AddResource('hero', 'ORE', 0)", "true", 0},
        {"Wallets.AddResource('HERO', 'Ore', 25, 'Chest')", "true", 10}, // capped
        {"Wallets.RemoveResource('HERO', 'Ore', 3, 'Shop', 'Lua:Sold')", "true", 7},
        {"Wallets.RemoveResource('HERO', 'Ore', 30)", "true", 0},
        {"Wallets.NGP_ResetResource('HERO', 'Ore')", "true", -1},
        {"Wallets.NGP_ResetResource('HERO', 'Ore')", "false", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string("return ") + c.script), c.answer) << c.script;
        EXPECT_EQ(Held("HERO", "Ore"), c.ore) << c.script;
        // Asks through Lua as well, so the script's answer and the wallet's own amount are shown
        // to agree.
        EXPECT_EQ(Run("return Wallets.GetResourceValue('HERO', 'Ore')"), std::to_string(c.ore)) << c.script;
    }
    // The 9 added are capped at the maximum of 7.
    EXPECT_EQ(Run("return Wallets.AddResource('HERO', 5, 9), Wallets.GetResourceValue('HERO', '5')"),
              "true,7")
        << "a number names the resource \"5\"";
    // Removals are reported with the script's source; the loud changes raise their UI message.
    ASSERT_EQ(s_events.size(), 2u) << "a reset sends no telemetry";
    EXPECT_EQ(s_events[0].name, "ResourceRemoved");
    EXPECT_EQ(s_events[0].source, "Shop");
    // No source was passed, so the caller's location is used; the main chunk has no function name.
    // A result of 0 from rfind means the text begins with this prefix.
    EXPECT_EQ(s_events[1].source.rfind("econ, function: Unknown, line:", 0), 0u) << s_events[1].source;
    // The three come from adding 0 Ore, adding 25 Ore and adding to "5".
    ASSERT_EQ(s_messages.size(), 3u) << "removals are quiet";
    // This is the add that passed 'Chest', yet the UI message carries the method tag and not that
    // source.
    EXPECT_EQ(s_messages[1].source, "Lua:AddResource");
    Run("Wallets.AddResource('HERO', 'Hacksilver', 1, 'x', 'Lua:Quiet', true)");
    EXPECT_EQ(s_messages.size(), 3u) << "the quiet flag reaches the wallet";
}

TEST_F(GameEconomyTest, InitEntitlementsResourcesGrantsTheHerosEntitledItemsOnce) {
    // HERO owns nothing yet, so only the item without a prerequisite can be granted.
    Run("InitEntitlementsResources()");
    EXPECT_EQ(Held("HERO", "Token"), 1);
    EXPECT_EQ(Held("HERO", "Ore"), -1) << "its prerequisite is not owned";
    // Adding 0 makes Hacksilver owned without any amount, which is enough to meet Ore's
    // prerequisite.
    Run("Wallets.AddResource('HERO', 'Hacksilver', 0)");
    // Called twice in one script: Ore must stand at 1 afterwards and not at 2.
    Run("InitEntitlementsResources() InitEntitlementsResources()");
    EXPECT_EQ(Held("HERO", "Token"), 1) << "a held item is not granted again";
    EXPECT_EQ(Held("HERO", "Ore"), 1);
    // Entitled items go to HERO alone, so SHOP never comes to own a Token.
    EXPECT_EQ(Held("SHOP", "Token"), -1);
}

TEST_F(GameEconomyTest, CataloguesAreReadFromTheTablesAndFollowThemWhenTheyChange) {
    EXPECT_EQ(
        Run("return Resources.GetMax('Ore'), Resources.GetMax('Hacksilver'), Resources.GetMax('Ghost')"),
        "10,2147483647,0");
    EXPECT_EQ(Run("return Resources.GetLamsNameId('Ore')"), "true,1001");
    EXPECT_EQ(Run("return Recipes.GetLamsNameId('R_Sell'), Resources.IsOfType('Token', 'Dummy')"),
              "3001,true");
    EXPECT_EQ(Run("return Resources.HasFlag('Ore', 'upgrade'), Recipes.HasFlag('R_Buy', 'Craft')"),
              "true,false");
    // The unlisted "Ghost" leaves no hole; the rune output is one table of type "Rune".
    EXPECT_EQ(Run("local o = Recipes.GetOutputs('R_Blade') return #o, o[1].Name, o[1].Amount, o[2].Type, "
                  "o[3].Type, o[3].Name"),
              "3,5,2,Recipe,Rune,RR_Spark");
    EXPECT_EQ(Run("return Recipes.GetReinforcementRecipePickup('R_Blade')"), "Hacksilver");

    // Another package's tables: the mirrors are rebuilt, not read through stale pointers.
    GameEconomy_Remove();
    EconomyFixture other;
    other.Flag("Only");
    other.Resource("Amber", 3, {"Only"});
    other.Wallet("HERO");
    ASSERT_TRUE(other.Install());
    GameEconomy_Install();
    // Ore belonged to the first package and now reads 0 like an unlisted name.
    EXPECT_EQ(
        Run("return Resources.GetMax('Amber'), Resources.GetMax('Ore'), Resources.HasFlag('Amber', 'Only')"),
        "3,0,true");
    // The HERO of the second package is a different wallet and starts empty.
    EXPECT_EQ(Run("return #Wallets.GetAllResources('HERO')"), "0");
}

TEST_F(GameEconomyTest, CraftingAndBuyingPayAndGrantThroughTheRecipeItems) {
    EXPECT_EQ(Run("return Wallets.Craft('HERO', 'R_Blade')"), "false") << "not known";
    // One Ore short of the 3 that R_Blade asks for, while the kept 5 Hacksilver are complete.
    Run("Wallets.AddRecipe('HERO', 'R_Blade') Wallets.AddResource('HERO', 'Ore', 2) "
        "Wallets.AddResource('HERO', 'Hacksilver', 5)");
    EXPECT_EQ(Run("return Wallets.CanPurchase('HERO', 'R_Blade')"), "false") << "3 Ore wanted, 2 held";
    // Craft succeeds where CanPurchase has just said no: knowing the recipe is enough, and a
    // script that wants full payment has to ask CanPurchase first.
    EXPECT_EQ(Run("return Wallets.Craft('HERO', 'R_Blade', 'Forge')"), "true");
    EXPECT_EQ(Held("HERO", "Ore"), 0) << "paid what there was";
    EXPECT_EQ(Held("HERO", "Hacksilver"), 5) << "a kept input is not taken";
    // The output entry grants 2 of the resource named "5"; the unlisted Ghost beside it does not
    // stop the craft.
    EXPECT_EQ(Held("HERO", "5"), 2);
    EXPECT_EQ(Run("return Wallets.HasRecipe('HERO', 'R_Sell'), #Wallets.GetAllRunes('HERO')"), "true,1")
        << "the recipe and rune outputs";

    // The shop must fulfil the recipe; then it pays the outputs and the buyer the inputs.
    EXPECT_EQ(Run("return Wallets.Purchase('HERO', 'SHOP', 'R_Buy')"), "false");
    // HERO still has the kept 5 Hacksilver, so 7 more make 12, enough for the price of 10.
    Run("Wallets.AddRecipe('SHOP', 'R_Buy') Wallets.AddResource('SHOP', 'Ore', 4) "
        "Wallets.AddResource('HERO', 'Hacksilver', 7)");
    EXPECT_EQ(Run("return Wallets.CanFulfill('SHOP', 'R_Buy'), Wallets.CanPurchase('HERO', 'R_Buy')"),
              "true,true");
    EXPECT_EQ(Run("return Wallets.Purchase('HERO', 'SHOP', 'R_Buy')"), "true");
    // SHOP gives one of its 4 Ore; HERO goes from 12 to 2 Hacksilver and from 0 to 1 Ore.
    EXPECT_EQ(Held("SHOP", "Ore"), 3);
    EXPECT_EQ(Held("HERO", "Hacksilver"), 2);
    EXPECT_EQ(Held("HERO", "Ore"), 1);
    // The output index counts from 0, unlike Lua lists: 0 is the resource "5", held at 2 of at
    // most 7.
    EXPECT_EQ(Run("return Wallets.IsRecipeOutputResourceMaxedOut('HERO', 'R_Blade', 0)"), "false");
    // 2 + 9 is capped at 7, which brings output 0 to its maximum.
    Run("Wallets.AddResource('HERO', '5', 9)");
    EXPECT_EQ(Run("return Wallets.IsRecipeOutputResourceMaxedOut('HERO', 'R_Blade', 0), "
                  "Wallets.IsRecipeOutputResourceMaxedOut('HERO', 'R_Blade', 2)"),
              "true,true");
}

TEST_F(GameEconomyTest, RunesAreMadeMovedAskedAboutAndSold) {
    int32_t before = 0, perks = 0, improvements = 0, names = 0;
    // Taken before any rune is made, to compare with the pool after the sale.
    Runes_PoolUse(&before, &perks, &improvements, &names);
    EXPECT_EQ(Run("return Wallets.GenerateRune('HERO', 'RR_Nowhere')"), "false,0");
    const std::string made = Run("return Wallets.GenerateRune('HERO', 'RR_Spark')");
    ASSERT_EQ(made.rfind("true,", 0), 0u) << made;
    // Cuts off the five characters of "true," and keeps the id, which the test does not know in
    // advance.
    const std::string id = made.substr(5);
    // An id of 0 is valid here, so a script has to look at the boolean: the failure above also
    // returns 0.
    EXPECT_EQ(Run("return Wallets.GenerateRune('HERO', 'RR_Fixed')"), "true,0");
    EXPECT_EQ(Run("return Wallets.GenerateRune('HERO', 'RR_Fixed')"), "false,0") << "the fixed rune is held";
    // A socket index of -1 means the rune is in no socket, and the sell recipe is the one its
    // definition names.
    EXPECT_EQ(Run("local t = Wallets.GetRuneInfo('HERO', " + id +
                  ") return t.Id, t.SellRecipe, t.SocketIndex, "
                  "#t.Improvements, t.Improvements[1].Amount"),
              id + ",R_Sell,-1,1,4");
    // The flag may be given as a name or as a table of names. Rune 0 carries only Dummy.
    EXPECT_EQ(Run("return Wallets.RuneHasFlag('HERO', " + id +
                  ", 'Craft'), Wallets.RuneHasFlag('HERO', 0, "
                  "{'Craft'})"),
              "true,false");
    // No hero equipment in this test: socketing fails after the first rune is taken out.
    EXPECT_EQ(Run("return Wallets.SocketRune('HERO', 0, " + id + ", 'PU_Axe', 'Armor', 1)"), "false");
    // The failed socketing loses nothing: both runes are still held, in the order they were made.
    EXPECT_EQ(Run("local r = Wallets.GetAllRunes('HERO') return #r, r[1], r[2]"), "2," + id + ",0");

    // The destination comes first, then the source, then the rune's id, which is 0 for the fixed
    // rune.
    Run("Wallets.MoveRune('SHOP', 'HERO', 0)");
    EXPECT_EQ(Run("return #Wallets.GetAllRunes('HERO'), Wallets.GetAllRunes('SHOP')[1]"), "1,0");

    // Sold to the shop, which must hold the price (it has the stock flag).
    EXPECT_EQ(Run("return Wallets.ExchangeRune('SHOP', 'HERO', " + id + ")"), "false");
    // Exactly the 40 that R_Sell pays out; the exchange above failed while SHOP had none.
    Run("Wallets.AddResource('SHOP', 'Hacksilver', 40)");
    EXPECT_EQ(Run("return Wallets.ExchangeRune('SHOP', 'HERO', " + id + ", 'Trader')"), "true");
    EXPECT_EQ(Held("HERO", "Hacksilver"), 40);
    EXPECT_EQ(Held("SHOP", "Hacksilver"), 40) << "the shop is not charged";
    // GetRuneInfo returns no value for a rune no longer held, so only the list length appears in
    // the result.
    EXPECT_EQ(Run("return #Wallets.GetAllRunes('HERO'), Wallets.GetRuneInfo('HERO', " + id + ")"), "0");
    int32_t after = 0;
    Runes_PoolUse(&after, &perks, &improvements, &names);
    // The counts match although SHOP still holds the fixed rune, so that one does not add to this
    // figure.
    EXPECT_EQ(after, before) << "the sold rune went back to the pool";
    EXPECT_EQ(Run("return Wallets.HasMemorySpaceForRune()"), "true");
}

TEST_F(GameEconomyTest, ListsSortByTheWalletsFlagsAndAcquisitionOrder) {
    // The order of adding matters: Hacksilver comes last and is therefore the most recent
    // acquisition in the lists below.
    Run("for _, r in ipairs({'Token', '5', 'Ore', 'Hacksilver'}) do Wallets.AddResource('HERO', r, 1) end");
    // The second table selects the resources, the third excludes, and the fourth ranks them, so
    // Currency puts Hacksilver ahead of Ore.
    EXPECT_EQ(Run("local l = Wallets.GetResourcesWithFlags('HERO', {'Craft', 'Currency'}, {}, "
                  "{'Currency', 'Craft'}) return #l, l[1], l[2]"),
              "2,Hacksilver,Ore");
    EXPECT_EQ(Run("local l = Wallets.GetExistingResources('HERO', 'SortByAcquisition') return "
                  "table.concat(l, ' ')"),
              "Hacksilver Ore 5")
        << "the most recent first; Dummy left out";
    // The script's own table is sorted in place, and the unlisted Ghost is dropped from it, which
    // shortens it to 2.
    EXPECT_EQ(
        Run("local l = {'Ore', 'Ghost', 'Hacksilver'} Wallets.SortResourceList('HERO', l, {'Currency'}) "
            "return #l, l[1], l[2]"),
        "2,Hacksilver,Ore");
    EXPECT_EQ(Run("return Wallets.GetAnyHasNotification('HERO'), "
                  "Wallets.GetAnyResourceWithFlagsHasNotification('HERO', {'Currency'}, {})"),
              "true,true")
        << "the wallet posted its resources";
    // HERO held just 1, so this brings the amount to 0.
    Run("Wallets.RemoveResource('HERO', 'Hacksilver', 1)");
    EXPECT_EQ(Run("return Wallets.GetAnyResourceWithFlagsHasNotification('HERO', {'Currency'}, {})"), "false")
        << "cleared at 0";
}

TEST_F(GameEconomyTest, LootRollsAndAwardsGrantIntoTheNamedWallet) {
    // The condition grants A_Silver once, which is 3 Hacksilver.
    EXPECT_EQ(Run("return Loot.RollCondition('LC_Chest', 'HERO')"), "true");
    EXPECT_EQ(Held("HERO", "Hacksilver"), 3);
    EXPECT_EQ(Run("return Loot.RollCondition('LC_Nowhere', 'HERO'), Loot.RollCondition('', 'HERO')"),
              "false,false");
    EXPECT_EQ(Run("return Loot.RollConditionSet('CS_Two', 'hero')"), "true");
    // 3 held plus 3 for each of the two LC_Chest entries makes 9; the unlisted name between them
    // adds nothing and does not fail the call.
    EXPECT_EQ(Held("HERO", "Hacksilver"), 9) << "each listed condition rolled";
    // A known set counts as rolled even when the wallet is unlisted, whereas an unknown set is a
    // failure.
    EXPECT_EQ(
        Run("return Loot.RollConditionSet('CS_Two', 'NOBODY'), Loot.RollConditionSet('CS_None', 'HERO')"),
        "true,false");
    EXPECT_EQ(Run("return Loot.GrantAward('A_Silver', 'SHOP'), Loot.GrantAward('A_None', 'SHOP')"),
              "true,false");
    EXPECT_EQ(Held("SHOP", "Hacksilver"), 3);
    // From here the fixture offers no loot data, and the same names that worked above must be
    // refused.
    f.hideLoot = true;
    EXPECT_EQ(Run("return Loot.RollCondition('LC_Chest', 'HERO'), Loot.GrantAward('A_Silver', 'HERO')"),
              "false,false")
        << "no loot data";
    EXPECT_EQ(Held("HERO", "Hacksilver"), 9);
}

// The pickup database behind the sort attributes, the stage flag and the pickup item tables: the
// pickups "Axe" (Strength 10, 20, 30 by stage) and "Spear" (one stage, Strength 50).
class GamePickupsTest : public ::testing::Test {
protected:
    // The pickup database is filled and started before the economy, whose resources and recipes
    // refer to its pickups by name.
    void SetUp() override {
        luatest::StartMemory();
        Inventory_Reset();
        pickups.AddAttribute("Luck");
        pickups.AddAttribute("Strength");
        dc::tPickup* axe = pickups.AddPickup("Axe", 3, -1);
        for (float value : {10.0f, 20.0f, 30.0f}) Strength(pickups.AddStage(axe, "", 0.0f), value);
        Strength(pickups.AddStage(pickups.AddPickup("Spear", 4, -1), "", 0.0f), 50.0f);
        // All pickups and stages have to be added before this, since the database is started from
        // the finished source.
        pickups.Finish();
        ASSERT_TRUE(PickupDb_Init(pickups.Source()));
        f.AllComponentTypes();
        f.Flag("Weapon");
        f.Flag("Stage");
        f.Resource("Axe", -1, {"Weapon"});
        f.Resource("Spear", -1, {"Weapon"});
        // Stick has no pickup of the same name, so it has no attribute to sort by.
        f.Resource("Stick", -1, {"Weapon"});
        // Both shards carry a notify component that names the pickup Axe, which links them to that
        // pickup.
        for (const char* shard : {"ShardA", "ShardB"}) {
            f.Resource(shard);
            f.Component<dc::tNotifyPickup>("RC_NotifyPickup")->PickupName = f.Text("Axe");
        }
        // R_Axe1 takes one shard and R_Axe2 takes two; the stage test expects the first at Axe's
        // stage 0 and the second at stage 1.
        f.Recipe("R_Axe1", {f.Item(kRecipeItemPickup, "Axe", 1), f.Item(kRecipeItemResource, "ShardA", 1)},
                 {}, {"Stage"});
        f.Recipe("R_Axe2",
                 {f.Item(kRecipeItemPickup, "Axe", 1), f.Item(kRecipeItemResource, "ShardA", 1),
                  f.Item(kRecipeItemResource, "ShardB", 1)},
                 {}, {"Stage"});
        f.Recipe("R_Plain", {f.Item(kRecipeItemPickup, "Spear", 1)}, {f.Item(kRecipeItemPickup, "Spear", 1)});
        f.Wallet("HERO", true, false, false);
        ASSERT_TRUE(f.Install());
        GameEconomy_Install();
        LuaCodeSideClasses_Register();
        LuaEconomyClassInit();
        L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        // Scripts in these tests can use Wallets and Recipes only.
        for (const LuaClassDesc* desc : {&g_LuaClassWallets, &g_LuaClassRecipes})
            LuaPushModuleTable(desc, L, 1);
        lua_settop(L, 0);
        lua_register(L, "InitEntitlementsResources", &LuaEntitlements_InitResources);
    }
    void TearDown() override {
        if (L != nullptr) lua_close(L);
        // Taken down in the reverse of the set-up order, so the economy is gone before the pickup
        // database it refers to.
        GameEconomy_Remove();
        PickupDb_Release();
    }
    // Gives a stage a single attribute modifier, so the value passed is the whole Strength of that
    // stage.
    void Strength(dc::tPickupStage* stage, float value) {
        auto* modify =
            pickups.AddFeature<dc::tModifyAttributesFeature>(stage, kPickupFeatureModifyAttributes);
        auto* data = pickups.New<dc::tAttributeData>(1);
        data[0].Attribute = StringHash64NoCase("Strength");
        data[0].Value = value;
        modify->Modifiers.Set(data, 1);
    }
    static void Stage(const char* pickup, int32_t stage) {
        // Writes the stage straight into the inventory record, without acquiring or upgrading the
        // pickup. No range is checked, which lets the tests set 7 or -1.
        Inventory_Record(PickupDb_FindIndexByName(pickup))->stage = stage;
    }
    std::string Run(const std::string& script) { return RunIn(L, script); }

    pickuptest::PickupFixture pickups;
    EconomyFixture f;
    lua_State* L = nullptr;
};

TEST_F(GamePickupsTest, AttributeKeysFollowThePickupsCurrentStage) {
    // Added in an order that differs from both expected results, so neither can come from the
    // order of adding.
    Run("for _, r in ipairs({'Stick', 'Axe', 'Spear'}) do Wallets.AddResource('HERO', r, 1) end");
    const std::string sorted = "local l = Wallets.GetResourcesWithFlags('HERO', {'Weapon'}, {}, 'Strength') "
                               "return table.concat(l, ' ')";
    Stage("Axe", 1);
    Stage("Spear", 0);
    EXPECT_EQ(Run(sorted), "Spear Axe Stick") << "50, 20, and 0 for a resource that is no pickup";
    // Axe has the stages 0 to 2, so 7 is read as stage 2.
    Stage("Axe", 7);
    Stage("Spear", -1);
    // Spear without a stage and Stick without a pickup both count as 0 and follow Axe's 30.
    EXPECT_EQ(Run(sorted), "Axe Spear Stick") << "capped at the last stage (30); no stage reads 0";
    // The attribute name is matched without regard to case, and the list is sorted in place.
    EXPECT_EQ(Run("local l = {'Stick', 'Axe'} Wallets.SortResourceList('HERO', l, 'strength') return l[1]"),
              "Axe");
}

TEST_F(GamePickupsTest, TheStageFlagListsTheRecipeForThePickupsStage) {
    // HERO knows all three recipes, so what is missing from the lists below was filtered out.
    // R_Plain lacks the Stage flag and appears in none of them.
    Run("Wallets.AddRecipe('HERO', 'R_Axe1') Wallets.AddRecipe('HERO', 'R_Axe2') Wallets.AddRecipe('HERO', "
        "'R_Plain')");
    Stage("Axe", 0);
    EXPECT_EQ(Run("local l = Wallets.GetRecipesWithFlags('HERO', {'Stage'}, {}, nil, 'Stage') "
                  "return table.concat(l, ' ')"),
              "R_Axe1");
    // Only the pickup's stage changes between the two queries; the known recipes and the arguments
    // stay the same.
    Stage("Axe", 1);
    EXPECT_EQ(Run("local l = Wallets.GetRecipesWithFlags('HERO', {'Stage'}, {}, nil, 'Stage') "
                  "return table.concat(l, ' ')"),
              "R_Axe2");
    EXPECT_EQ(Run("local l = Wallets.GetRecipesWithFlags('HERO', {'Stage'}, {}) return #l"), "2")
        << "without the stage argument";
    // A pickup entry's item table takes its texts from the pickup database.
    EXPECT_EQ(Run("local i = Recipes.GetPrimaryInput('R_Plain') return i.Type, i.Name, i.LamsNameId, "
                  "i.LamsSecondDescriptionId"),
              "Pickup,Spear,204,404");
}

} // namespace
} // namespace econtest
