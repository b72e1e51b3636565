/*
 * Checks the conventions the modules share: how names and numbers are looked up, what happens
 * without an installed economy, how flag tables are read and how a change is labelled with its
 * source and method. Script tests go through Run and then read the double's recorded changes,
 * while the flag tests call the C++ helpers directly on a table left on the Lua stack. The
 * remaining tests look at the static function rows and at the feature set that the fixture refills
 * before each test.
 */
#include "lua/api/economy/tests/economy_double.h"

#include "framework/script/lua_class_desc.h"

#include <cstring>

namespace econtest {
namespace {

TEST_F(EconomyTest, NamesResolveWithoutCaseAndNumbersByTheirText) {
    // Wallet 0 is HERO and resource 2 is "5"; wallet 1 is SHOP and resource 1 is Ore. The
    // different amounts, 4 and 6, show which cell each lookup reached.
    economy.owned[0][2] = true;
    economy.amount[0][2] = 4;
    economy.owned[1][1] = true;
    economy.amount[1][1] = 6;
    EXPECT_EQ(Run("return Wallets.GetResourceValue('hero', 5)"), "4"); // the resource named "5"
    EXPECT_EQ(Run("return Wallets.GetResourceValue('Shop', 'ORE')"), "6");
    EXPECT_EQ(Run("return Wallets.GetResourceValue('nobody', 'Ore')"), "-1");
    EXPECT_EQ(Run("return Wallets.GetResourceValue('SHOP', 'Nothing')"), "-1");
    EXPECT_EQ(Run("return Wallets.HasResource('HERO', 'Ore')"), "false");
    EXPECT_EQ(Run("return Wallets.GetResourceValue({}, 'Ore')"),
              "error: bad argument #1 to 'GetResourceValue' (string expected, got table)");
}

TEST_F(EconomyTest, WithoutAnEconomyEveryNameIsUnlisted) {
    EconomyServices_Set(nullptr);
    EXPECT_FALSE(EconomyServices_Installed());
    EXPECT_EQ(Run("return Wallets.AddResource('HERO', 'Ore', 5)"), "false");
    EXPECT_EQ(Run("return Wallets.GetResourceValue('HERO', 'Ore')"), "-1");
    EXPECT_EQ(Run("return Resources.GetLamsNameId('Ore')"), "false,-1");
    EXPECT_EQ(Run("return Loot.RollCondition('CondA', 'HERO')"), "false");
}

// Calls `fn` on the table the script returns.
template <typename Fn> void WithTable(lua_State* L, const char* script, Fn fn) {
    // A failed ASSERT leaves only this helper, so fn is skipped but the calling test goes on.
    ASSERT_EQ(luaL_dostring(L, script), LUA_OK) << lua_tostring(L, -1);
    // The absolute index stays valid while fn pushes further values.
    fn(lua_gettop(L));
    lua_settop(L, 0);
}

TEST_F(EconomyTest, FlagTablesSkipUnknownNamesAndOrderListsKeep64) {
    // 'Nope' and the number 3, read as the name "3", are unlisted and skipped; 'buy' matches Buy
    // despite its case.
    WithTable(L, "return {'Sell', 'Nope', 'buy', 3}", [&](int t) {
        ItemFlagMask mask;
        LuaEconomy_AddFlagsFromTable(L, t, &mask);
        EXPECT_EQ(mask, Mask({kSell, kBuy}));
    });
    WithTable(L, "return {}", [&](int t) {
        ItemFlagMask mask;
        LuaEconomy_AddFlagsFromTable(L, t, &mask);
        EXPECT_TRUE(mask.Empty());
    });
    // 70 listed names (and unlisted ones between them, which take no place).
    WithTable(L,
              "local t = {} local names = {'Sell','Upgrade','Craft','Dummy','ResurrectionStone','Buy'}"
              " for i = 1, 70 do t[#t + 1] = names[(i - 1) % 6 + 1] t[#t + 1] = 'Nope' end return t",
              [&](int t) {
                  ItemFlagMask order[kLuaEconomyFlagOrderMax];
                  ASSERT_EQ(LuaEconomy_FlagOrderList(L, t, order), 64);
                  EXPECT_EQ(order[0], Mask({kSell}));
                  // The 64th listed name has i = 64, and 63 % 6 = 3 gives Dummy. If 'Nope' took
                  // places, another flag or an empty mask would stand here.
                  EXPECT_EQ(order[63], Mask({(63 % 6)}));
                  EXPECT_EQ(lua_gettop(L), t) << "the walk leaves the stack as it found it";
              });
    WithTable(L, "return {true}", [&](int t) {
        ItemFlagMask mask;
        // The argument error is a Lua error, so the helper has to run inside lua_pcall; raised
        // outside a protected call it would end in Lua's panic handler.
        lua_pushcfunction(L, [](lua_State* S) {
            ItemFlagMask m;
            LuaEconomy_AddFlagsFromTable(S, 1, &m);
            return 0;
        });
        lua_pushvalue(L, t);
        EXPECT_NE(lua_pcall(L, 1, 0, 0), LUA_OK) << "a boolean flag name is an argument error";
        (void)mask;
    });
}

TEST_F(EconomyTest, ChangesCarryTheCallersLocationOrTheSourceCut) {
    // The result is stored before it is returned because "return Wallets.AddResource(...)" would
    // be a tail call, which drops Reward's frame and with it the name and line expected below. The
    // anonymous function has no name to report.
    Run("local function Reward()\n"
        "  local ok = Wallets.AddResource('HERO', 'Ore', 1)\n"
        "  return ok\n"
        "end\n"
        "Reward() ; (function() Wallets.AddResource('HERO', 'Ore', 1) end)()\n");
    ASSERT_EQ(economy.changes.size(), 2u);
    EXPECT_EQ(economy.changes[0].source, "econ, function: Reward, line:2");
    EXPECT_EQ(economy.changes[1].source, "econ, function: Unknown, line:5");
    EXPECT_EQ(economy.changes[0].method, "Lua:AddResource");
    Run("Wallets.AddResource('HERO', 'Ore', 1, string.rep('s', 300), 77)");
    // Of the 300 characters 255 remain.
    EXPECT_EQ(economy.changes.back().source, std::string(255, 's'));
    EXPECT_EQ(economy.changes.back().method, "77") << "a number tag in its string form";
    Run("Wallets.AddResource('HERO', 'Ore', 1, {}, true)");
    EXPECT_EQ(economy.changes.back().source.rfind("econ, function: ", 0), 0u) << "a table is no source";
    // The boolean tag is ignored as well, and the default method name is used.
    EXPECT_EQ(economy.changes.back().method, "Lua:AddResource");
}

TEST_F(EconomyTest, LocationPiecesNeverOverrunTheBuffer) {
    // The 400-character function name alone is longer than the 255 characters kept, so the
    // location text must be cut inside it.
    const std::string longName(400, 'n');
    const std::string script = "function " + longName +
                               "() local ok = Wallets.AddResource('HERO', 'Ore', 1) return ok end " +
                               longName + "()";
    Run(script);
    ASSERT_FALSE(economy.changes.empty());
    EXPECT_EQ(economy.changes.back().source.size(), 255u);
}

TEST_F(EconomyTest, ModuleRowsAreSortedByCaseSensitiveHash) {
    for (const LuaClassDesc* desc :
         {&g_LuaClassWallets, &g_LuaClassResources, &g_LuaClassRecipes, &g_LuaClassLoot}) {
        ASSERT_GT(desc->m_staticFunctionCount, 0u) << desc->m_name;
        for (uint32_t i = 0; i < desc->m_staticFunctionCount; ++i) {
            const LuaClassFunctionEntry& row = desc->m_staticFunctions[i];
            EXPECT_EQ(row.hash, StringHash64(row.name)) << row.name;
            // Strictly increasing hashes also rule out two rows with the same hash.
            if (i > 0) EXPECT_LT(desc->m_staticFunctions[i - 1].hash, row.hash) << desc->m_name;
        }
    }
    // These counts change whenever a function is added to or removed from a module.
    EXPECT_EQ(g_LuaClassLoot.m_staticFunctionCount, 6u);
    EXPECT_EQ(g_LuaClassResources.m_staticFunctionCount, 10u);
    EXPECT_EQ(g_LuaClassRecipes.m_staticFunctionCount, 13u);
}

TEST_F(EconomyTest, FeatureSetHoldsTheTwentyTwoNamesWithoutCase) {
    EXPECT_EQ(ScriptFeatures_Count(), kScriptFeatureCount);
    ScriptFeatures_Register();
    EXPECT_EQ(ScriptFeatures_Count(), kScriptFeatureCount) << "a second registration adds nothing";
    for (int32_t i = 0; i < kScriptFeatureCount; ++i)
        EXPECT_TRUE(ScriptFeatures_IsEnabled(StringHash64NoCase(ScriptFeatures_Name(i))))
            << ScriptFeatures_Name(i);
    EXPECT_EQ(Run("return CHECK_FEATURE('music_intensity'), CHECK_FEATURE('Music_Intensity'), "
                  "CHECK_FEATURE('MUSIC_VOLUME'), CHECK_FEATURE('')"),
              "true,true,false,false");
    EXPECT_EQ(Run("return CHECK_FEATURE()"),
              "error: bad argument #1 to 'CHECK_FEATURE' (string expected, got no value)");
    // Emptying the shared set does not affect later tests, since SetUp registers the names again.
    ScriptFeatures_Clear();
    EXPECT_EQ(Run("return CHECK_FEATURE('GOLDPRINT')"), "false");
}

} // namespace
} // namespace econtest
