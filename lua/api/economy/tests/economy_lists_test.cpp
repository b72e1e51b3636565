/*
 * Drives the Lua `Wallets` functions for runes, lists, sorting and notifications against an
 * in-memory economy double, comparing text answers and the double's call log with fixed
 * expectations. Fixtures stack: rune helpers at the bottom, owned resources above them, then the
 * notification store. A test seeds the double's arrays directly, runs a Lua snippet through `Run`,
 * which joins the returned values with commas, and then looks at the answer or the double's state.
 * Wallet 0 answers to HERO and wallet 1 to SHOP. State carries over between the calls of one test,
 * so the order of its steps and table rows matters.
 */
#include "lua/api/economy/tests/economy_double.h"
#include "ui/ui_notification.h"

#include <atomic>
#include <thread>

namespace econtest {
namespace {

class RuneTest : public EconomyTest {
protected:
    // Goes straight to the double, not through Lua. Generated ids count up from 100, so the first
    // rune made in a test is 100 and the next 101; the literal ids in the Lua snippets depend on
    // that.
    uint32_t Make(int32_t wallet = 0) {
        uint32_t id = 0;
        EXPECT_TRUE(economy.GenerateRune(wallet, H("RuneOfSparks"), &id));
        return id;
    }
};

TEST_F(RuneTest, GeneratedAndFixedRunes) {
    EXPECT_EQ(Run("return Wallets.GenerateRune('HERO', 'RuneOfSparks')"), "true,100");
    // A fixed rune brings its own id, 7, instead of taking the next generated one, so a wallet can
    // hold it only once and the repeat below fails with id 0.
    EXPECT_EQ(Run("return Wallets.GenerateRune('HERO', 'TheFixedRune')"), "true,7");
    EXPECT_EQ(Run("return Wallets.GenerateRune('HERO', 'TheFixedRune')"), "false,0") << "already held";
    EXPECT_EQ(Run("return Wallets.GenerateRune('HERO', 'NoRune')"), "false,0");
    EXPECT_EQ(Run("return Wallets.GenerateRune('NOBODY', 'RuneOfSparks')"), "false,0");
    EXPECT_EQ(Run("return Wallets.HasMemorySpaceForRune()"), "true");
}

// The second argument is the rune to take out, with 0 for none, and the third the rune to put in.
// Removal comes first and is not rolled back when the insertion fails.
TEST_F(RuneTest, SocketingUnsocketsFirstAndNeedsTheSocketType) {
    const uint32_t a = Make();
    const uint32_t b = Make();
    struct Case {
        std::string args;
        const char* answer;
        const char* calls;
    };
    // The rows run in order on shared state: the second can log "unsocket 100" only because the
    // first put rune 100 in. A logged "socket" is an attempt, not a success, as the last row shows
    // with an unknown pickup. Rune 999 is not held, so that row logs no attempt at all.
    const Case cases[] = {
        {"0, " + std::to_string(a) + ", 'PU_OreNotify', 'Armor', 2", "true", "socket 100"}, // no rune 0
        {std::to_string(a) + ", " + std::to_string(b) + ", 'PU_OreNotify', 'Sword', 1", "false",
         "unsocket 100,socket 101"}, // the type differs; a stays out
        {std::to_string(b) + ", 999, 'PU_OreNotify', 'Armor', 1", "false", "unsocket 101"},
        {"0, " + std::to_string(b) + ", 'PU_Nowhere', 'armor', 1", "false", "socket 101"},
    };
    for (const Case& c : cases) {
        // Emptied for each row so the joined log holds this call alone; the sockets themselves are
        // left as the previous row made them.
        economy.runeCalls.clear();
        EXPECT_EQ(Run("return Wallets.SocketRune('HERO', " + c.args + ")"), c.answer) << c.args;
        std::string calls;
        for (const std::string& call : economy.runeCalls) calls += (calls.empty() ? "" : ",") + call;
        EXPECT_EQ(calls, c.calls) << c.args;
    }
    EXPECT_EQ(economy.runes[0][0].view.pickup, 0u) << "rune a was taken out by the second call";
    // The socket index is argument 6 because the wallet name counts as argument 1. It has no
    // default.
    EXPECT_EQ(Run("return Wallets.SocketRune('HERO', 0, 100, 'PU_OreNotify', 'Armor')"),
              "error: bad argument #6 to 'SocketRune' (number expected, got no value)");
}

TEST_F(RuneTest, PickupRunesSocketInfoAndMoving) {
    const uint32_t a = Make();
    Make();
    Run("Wallets.SocketRune('HERO', 0, " + std::to_string(a) + ", 'PU_OreNotify', 'Armor', 3)");
    EXPECT_EQ(Run("local t = Wallets.FindPickupRunes('HERO', 'pu_orenotify') return #t, t[1]"), "1,100");
    EXPECT_EQ(Run("return #Wallets.FindPickupRunes('HERO', 'PU_Other')"), "0");
    EXPECT_EQ(Run("return Wallets.FindRuneInfoInSocket('HERO', 'PU_OreNotify', 3).Id"), "100");
    // An empty answer means that no value came back; a returned nil would print as "nil". The next
    // check relies on the same thing: the lookup of rune 5 adds nothing after "101".
    EXPECT_EQ(Run("return Wallets.FindRuneInfoInSocket('HERO', 'PU_OreNotify', 2)"), "");
    EXPECT_EQ(Run("return Wallets.GetRuneInfo('HERO', 101).Id, Wallets.GetRuneInfo('HERO', 5)"), "101");
    // The destination wallet comes first and the source second.
    Run("Wallets.MoveRune('SHOP', 'HERO', 100)");
    // Fatal on failure, because the next lines index element 0.
    ASSERT_EQ(economy.runes[1].size(), 1u);
    EXPECT_EQ(economy.runes[1][0].view.socketIndex, 3) << "moving keeps the socket";
    EXPECT_TRUE(economy.runes[1][0].view.active);
    Run("Wallets.MoveRune('SHOP', 'HERO', 100)"); // no longer there: ignored
    EXPECT_EQ(economy.runes[1].size(), 1u);
}

TEST_F(RuneTest, FlagsTestTheThirdArgumentFirst) {
    Make();
    // An empty table or an unknown flag name asks for nothing, so a held rune passes. A missing
    // rune or wallet still gives false. The last row raises an error instead of false because the
    // flag argument is checked before the wallet is looked up.
    const std::pair<const char*, const char*> cases[] = {
        {"'HERO', 100, 'Craft'", "true"},
        {"'HERO', 100, {'Craft', 'Sell'}", "false"},
        {"'HERO', 100, 'NotAFlag'", "true"},
        {"'HERO', 100, {}", "true"},
        {"'HERO', 5, {}", "false"},
        {"'NOBODY', 100, {}", "false"},
        {"'NOBODY', 100", "error: Argument 3 is not a table or string!"},
    };
    // Both functions must give the same answer: even RuneHasFlag wants every listed flag, so a
    // Craft rune fails {'Craft', 'Sell'}.
    for (const auto& [args, answer] : cases) {
        EXPECT_EQ(Run(std::string("return Wallets.RuneHasFlag(") + args + ")"), answer) << args;
        EXPECT_EQ(Run(std::string("return Wallets.RuneHasAllFlags(") + args + ")"), answer) << args;
    }
}

TEST_F(RuneTest, SellingThroughTheSellRecipe) {
    const uint32_t a = Make();
    Make();
    EXPECT_EQ(Run("return Wallets.NGP_ForceSetSellRecipe('HERO', 5, 'SellRune')"),
              "error: Unable to force set sell recipe. Rune 5 was not in wallet HERO");
    EXPECT_EQ(Run("return Wallets.NGP_ForceSetSellRecipe('HERO', 100, 'Nope')"),
              "error: Unable to force set sell recipe. Invalid recipe Nope");
    // The wallet is resolved before the recipe name, so an unknown wallet gives a quiet false even
    // though 'Nope' would raise an error.
    EXPECT_EQ(Run("return Wallets.NGP_ForceSetSellRecipe('NOBODY', 100, 'Nope')"), "false");
    EXPECT_EQ(Run("return Wallets.ExchangeRune('HERO', 'HERO', 100)"), "false") << "no sell recipe yet";
    // Setting a recipe does not check its inputs; the two-input recipe is accepted here and
    // refused only at the exchange.
    EXPECT_EQ(Run("return Wallets.NGP_ForceSetSellRecipe('HERO', 101, 'BadSell')"), "true");
    EXPECT_EQ(Run("return Wallets.ExchangeRune('HERO', 'HERO', 101)"), "false") << "two inputs";
    EXPECT_EQ(Run("return Wallets.NGP_ForceSetSellRecipe('HERO', 100, 'sellrune')"), "true");
    EXPECT_EQ(Run("return Wallets.ExchangeRune('SHOP', 'HERO', 100)"), "false")
        << "a stocked trader holds nothing";
    EXPECT_EQ(Run("return Wallets.ExchangeRune('HERO', 'HERO', " + std::to_string(a) + ", 'Merchant')"),
              "true");
    EXPECT_EQ(Run("return Wallets.GetResourceValue('HERO', 'Hacksilver')"), "10");
    // Two runes were made and only 100 was sold; the refused exchange of 101 must not have
    // consumed it.
    ASSERT_EQ(economy.runes[0].size(), 1u);
    EXPECT_EQ(economy.runeCalls.back(), "destroy 100");
    EXPECT_EQ(economy.changes.back().method, "Lua:ExchangeRune");
    // The recipe is reported by its definition name, although it was set as 'sellrune'.
    EXPECT_EQ(economy.changes.back().item, "SellRune");
    EXPECT_EQ(economy.changes.back().source, "Merchant");
}

TEST_F(RuneTest, UnderflowFixupReappliesEveryActiveHeroRuneInBatches) {
    for (int i = 0; i < 40; ++i) Make();
    // Even indexes give 20 active runes out of 40, and taking index 2 off the hero leaves 19. The
    // first batch of 16 is index 0 and then 4, 6 and so on to 32, so its last id is 132; the other
    // three form a second batch.
    for (size_t i = 0; i < economy.runes[0].size(); ++i) economy.runes[0][i].view.active = i % 2 == 0;
    economy.runes[0][2].view.hero = false;
    Run("Wallets.FixupRuneUnderflow('HERO')");
    int32_t off = 0;
    int32_t on = 0;
    // Whatever does not start with "off" counts as "on", so a stray log entry would upset the
    // total of 19.
    for (const std::string& call : economy.runeCalls) (call.rfind("off", 0) == 0 ? off : on)++;
    EXPECT_EQ(off, 19);
    EXPECT_EQ(on, 19);
    ASSERT_GE(economy.runeCalls.size(), 17u);
    EXPECT_EQ(economy.runeCalls[15], "off 132") << "the first batch of 16: off, then on";
    EXPECT_EQ(economy.runeCalls[16], "on 100");
}

// ---- lists

class ListTest : public RuneTest {
protected:
    // Ownership and amount are separate: a resource may be owned with amount 0. A higher stamp
    // means acquired later.
    void Own(int32_t r, int32_t amount, int32_t stamp) {
        economy.owned[0][r] = true;
        economy.amount[0][r] = amount;
        economy.stamp[0][r] = stamp;
    }
};

TEST_F(ListTest, SelectionModes) {
    Own(0, 3, 2); // Hacksilver {Craft}
    Own(1, 0, 1); // Ore {Upgrade, Craft}
    Own(2, 1, 0); // "5" {}
    Own(3, 2, 3); // Shard {Sell}
    // WithFlags takes a match on any flag, so {} selects nothing; WithAllFlags needs every flag,
    // so {} selects everything; OfType needs the exact set, so {} finds only the flagless "5".
    // GetExistingResources drops Ore because its amount is 0. A second table excludes flags,
    // except in GetExistingResources, where it is the sort order. Acquisition order is newest
    // first: stamps 3, 2, 1 give Shard, Hacksilver, Ore.
    const std::pair<const char*, const char*> cases[] = {
        {"GetResourcesWithFlags('HERO', {'Craft'})", "Hacksilver,Ore"},
        {"GetResourcesWithFlags('HERO', {'Craft', 'Sell'}, {'Upgrade'})", "Hacksilver,Shard"},
        {"GetResourcesWithFlags('HERO', {})", ""},
        {"GetResourcesWithAllFlags('HERO', {})", "Hacksilver,Ore,5,Shard"},
        {"GetResourcesWithAllFlags('HERO', {'Craft', 'Upgrade'})", "Ore"},
        {"GetResourcesOfType('HERO', {})", "5"},
        {"GetResourcesOfType('HERO', {'Sell'})", "Shard"},
        {"GetAllResources('HERO')", "Hacksilver,Ore,Shard"}, // the flagless one left out
        {"GetAllResources('HERO', {'Sell'})", "Hacksilver,Ore"},
        {"GetExistingResources('HERO')", "Hacksilver,5,Shard"},
        {"GetResourcesWithFlags('HERO', {'Craft'}, nil, 'SortByAcquisition')",
         "error: Argument 3 is not a table"},
        {"GetResourcesWithFlags('HERO', {'Craft'}, {}, 'SortByAcquisition')", "Hacksilver,Ore"},
        {"GetAllResources('HERO', {}, 'SortByAcquisition')", "Shard,Hacksilver,Ore"},
        {"GetExistingResources('HERO', {'Sell', 'Craft'})", "Shard,Hacksilver,5"},
        {"GetAllResources('HERO', {}, 'Strength')", "Ore,Shard,Hacksilver"},
        {"GetResourcesWithFlags('HERO', 'Craft')", "error: Argument 2 is not a table!"},
    };
    for (const auto& [call, answer] : cases)
        EXPECT_EQ(Run(std::string("return table.concat(Wallets.") + call + ", ',')"), answer) << call;
    // Counting the results tells "no value" apart from nil or an empty table.
    EXPECT_EQ(Run("return select('#', Wallets.GetResourcesWithFlags('NOBODY', {'Craft'}))"), "0");
}

TEST_F(ListTest, RecipeAndRuneLists) {
    economy.known[0][0] = economy.known[0][1] = economy.known[0][2] = true;
    // Argument 4 is the sort order and may be nil, a name or a flag list. Argument 5 is a further
    // flag filter that must be a string, and an unknown name there filters nothing out.
    const std::pair<const char*, const char*> cases[] = {
        {"GetAllRecipes('HERO')", "SwordUp,GhostRecipe,BuyShard"},
        {"GetRecipesOfType('HERO', {'Craft'})", "GhostRecipe"},
        {"GetRecipesWithFlags('HERO', {'Craft'}, {}, {'Upgrade'})", "SwordUp,GhostRecipe"},
        {"GetRecipesWithFlags('HERO', {'Craft'}, {}, nil, 'Upgrade')",
         "GhostRecipe"}, // SwordUp's stage fails
        {"GetRecipesWithFlags('HERO', {'Craft'}, {}, nil, 'NotAFlag')", "SwordUp,GhostRecipe"},
        {"GetRecipesWithFlags('HERO', {'Craft'}, {}, nil, {})",
         "error: bad argument #5 to 'GetRecipesWithFlags' (string expected, got table)"},
    };
    for (const auto& [call, answer] : cases)
        EXPECT_EQ(Run(std::string("return table.concat(Wallets.") + call + ", ',')"), answer) << call;
    for (int i = 0; i < 4; ++i) Make();
    // Each of runes 101, 102 and 103 differs from plain rune 100 in one property, so each query
    // below can be pinned to a single id.
    economy.runes[0][1].view.flags = Mask({kSell});
    economy.runes[0][2].view.socketType = H("Sword");
    economy.runes[0][3].view.improvements = economy.sparkImprovements;
    economy.runes[0][3].view.improvementCount = 1;
    const std::pair<const char*, const char*> runeCases[] = {
        {"GetAllRunes('HERO')", "100,101,102,103"},
        {"GetRunesOfType('HERO', {'Sell'})", "101"},
        {"GetAllRunes('HERO', {}, 'Sword')", "102"},
        {"GetAllRunes('HERO', {}, 'Armor', 'Strength')", "103"},
    };
    for (const auto& [call, answer] : runeCases) {
        std::string got = Run(std::string("return table.concat(Wallets.") + call + ", ',')");
        // Only the leading id is compared, since runes 100 and 101 have no improvement set here to
        // rank them. Ids have three digits.
        if (std::string(call).find("Strength") != std::string::npos) got = got.substr(0, 3);
        EXPECT_EQ(got, answer) << call;
    }
    // Flag order: the Sell rune first; the two Craft runes after it in no fixed order; the Sword
    // socket's rune left out.
    EXPECT_EQ(
        Run("local t = Wallets.GetRunesWithFlags('HERO', {'Craft', 'Sell'}, {}, 'Armor', {'Sell', 'Craft'}) "
            "table.sort(t, function(a, b) return a < b end) return #t, t[1], t[2], t[3]"),
        "3,100,101,103");
    // The check above sorts its copy by id and so loses the order; this one confirms that the Sell
    // rune leads.
    EXPECT_EQ(
        Run("return Wallets.GetRunesWithFlags('HERO', {'Craft', 'Sell'}, {}, 'Armor', {'Sell', 'Craft'})[1]"),
        "101");
    // Recipe attribute totals: an upgrade reads its kept inputs one stage on (5), a sale its inputs
    // at their stage (2); a rune input adds nothing (0).
    economy.silverKept.name = "Ore";
    economy.known[0][3] = true;
    EXPECT_EQ(Run("return table.concat(Wallets.GetRecipesWithFlags('HERO', {'Upgrade', 'Sell'}, {}, "
                  "'Strength'), ',')"),
              "SwordUp,BuyShard,SellRune");
}

TEST_F(ListTest, SortingInPlaceKeepsASequence) {
    Own(0, 3, 2);
    Own(1, 0, 1);
    Own(3, 2, 3);
    // The unknown 'Ghost' is dropped and the freed last slot cleared, so the length falls from 4
    // to 3 without a hole. Resource names keep the spelling passed in.
    EXPECT_EQ(Run("local t = {'shard', 'Ore', 'Ghost', 'hacksilver'} Wallets.SortResourceList('HERO', t, "
                  "'SortByAcquisition') return #t, table.concat(t, ','), t[4]"),
              "3,shard,hacksilver,Ore,nil");
    EXPECT_EQ(Run("local t = {'Ore', 'Shard'} Wallets.SortResourceList('HERO', t, {'Sell'}) return "
                  "table.concat(t, ',')"),
              "Shard,Ore");
    // A sort argument that is neither a name nor a table leaves the order alone.
    EXPECT_EQ(Run("local t = {'Ore', 'Shard'} Wallets.SortResourceList('HERO', t, true) return "
                  "table.concat(t, ',')"),
              "Ore,Shard");
    EXPECT_EQ(Run("local t = {'bUYsHARD', 'GhostRecipe'} Wallets.SortRecipeList('HERO', t, {'Sell'}) "
                  "return table.concat(t, ',')"),
              "BuyShard,GhostRecipe")
        << "recipes go back by their definition names";
    for (int i = 0; i < 3; ++i) Make();
    economy.runes[0][1].view.flags = Mask({kSell});
    EXPECT_EQ(Run("local t = {102, 101, 100} Wallets.SortRuneList('HERO', t, {'Sell'}) return t[1], #t"),
              "101,3");
    EXPECT_EQ(Run("local t = {5, 101} Wallets.SortRuneList('HERO', t, {'Sell'}) return t[1], t[2]"),
              "101,nil");
    EXPECT_EQ(Run("Wallets.SortRuneList('HERO', 5)"), "error: Argument 2 is not a table");
    // The number is -1 because the element is checked at the top of the Lua stack, not as a call
    // argument.
    EXPECT_EQ(Run("local t = {'x'} Wallets.SortRuneList('HERO', t, {})"),
              "error: bad argument #-1 to 'SortRuneList' (number expected, got string)");
}

// ---- notifications

class NotificationTest : public ListTest {
protected:
    void SetUp() override {
        ListTest::SetUp();
        // The notification store outlives a single test, so leftovers are freed before a new one
        // is created. If creation fails, the test body is skipped but TearDown still runs.
        UINotification_Free();
        ASSERT_TRUE(UINotification_Create());
    }
    void TearDown() override {
        UINotification_Free();
        ListTest::TearDown();
    }
};

TEST_F(NotificationTest, ResourcesAndRunesCountRecipesByRelevance) {
    Own(0, 3, 0);
    Own(3, 1, 1);
    UINotification::Post({H("Hacksilver"), kNotificationResource});
    UINotification::Post({H("Shard"), kNotificationResource});
    UINotification::Clear({H("Hacksilver"), kNotificationResource});
    // Only Shard, flagged {Sell}, is still posted. Here an empty include list matches everything,
    // unlike in GetResourcesWithFlags.
    EXPECT_EQ(Run("return Wallets.GetAnyResourceWithFlagsHasNotification('HERO', {}, {})"), "true");
    EXPECT_EQ(Run("return Wallets.GetAnyResourceWithFlagsHasNotification('HERO', {'Craft'}, {})"), "false");
    EXPECT_EQ(Run("return Wallets.GetAnyResourceWithFlagsHasNotification('HERO', {}, {'Sell'})"), "false");
    EXPECT_EQ(Run("return Wallets.GetAnyResourceWithFlagsHasNotification('HERO', {}, 3)"),
              "error: Argument 3 is not a table!");
    EXPECT_EQ(Run("return Wallets.GetAnyHasNotification('NOBODY')"), "");

    // Removes the last resource notification, so the GetAnyHasNotification check below sees
    // recipes alone.
    UINotification::Clear({H("Shard"), kNotificationResource});
    economy.known[0][3] = true; // SellRune: {Sell}
    UINotification::Post({H("SellRune"), kNotificationRecipe});
    EXPECT_EQ(Run("return Wallets.GetAnyRecipeWithFlagsHasNotification('HERO', {}, {})"), "false")
        << "a sale";
    EXPECT_EQ(Run("return Wallets.GetAnyHasNotification('HERO')"), "false") << "recipes do not count";
    economy.known[0][1] = true; // GhostRecipe: its first output is unlisted
    UINotification::Post({H("GhostRecipe"), kNotificationRecipe});
    EXPECT_EQ(Run("return Wallets.GetAnyRecipeWithFlagsHasNotification('HERO', {}, {})"), "true");
    const uint32_t id = Make();
    // Runes are keyed by their id, not by a name hash.
    UINotification::Post({id, kNotificationRune});
    EXPECT_EQ(Run("return Wallets.GetAnyRuneWithFlagsHasNotification('HERO', {'Craft'}, {}), "
                  "Wallets.GetAnyHasNotification('HERO')"),
              "true,true");
}

TEST_F(NotificationTest, RelevanceRule) {
    // SwordUp (upgrade): its first kept input Hacksilver is not owned.
    EXPECT_FALSE(LuaEconomy_IsRecipeRelevant(0, 0));
    Own(0, 1, 0);
    EXPECT_TRUE(LuaEconomy_IsRecipeRelevant(0, 0)) << "Shard below its maximum";
    Own(3, 99, 1);
    EXPECT_FALSE(LuaEconomy_IsRecipeRelevant(0, 0)) << "Shard at its maximum";
    economy.recipeFlags[2] = Mask({kSell, kBuy, kResurrectionStone});
    EXPECT_TRUE(LuaEconomy_IsRecipeRelevant(0, 2));
    economy.recipeFlags[2] = Mask({kSell, kBuy});
    EXPECT_FALSE(LuaEconomy_IsRecipeRelevant(0, 2));
    // A crafting recipe making a pickup the wallet owns.
    economy.shardOut.kind = kRecipeEntryPickup;
    economy.recipeFlags[0] = Mask({kCraft});
    // An amount of 1 is below the maximum, so the false that follows can come only from ownership
    // of the pickup. Clearing the owned flag alone then turns the answer to true.
    economy.amount[0][3] = 1;
    EXPECT_FALSE(LuaEconomy_IsRecipeRelevant(0, 0));
    economy.owned[0][3] = false;
    EXPECT_TRUE(LuaEconomy_IsRecipeRelevant(0, 0));
}

// Two writers post and clear while the game thread asks: the reader lock is taken per key and
// never held across the Lua call.
TEST_F(NotificationTest, QueriesRunBesideTwoWriters) {
    Own(0, 3, 0);
    // The writers capture this by reference, so they must be joined before the test returns. Hence
    // no fatal assertion between starting and joining them.
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    for (int w = 0; w < 2; ++w)
        writers.emplace_back([&, w] {
            for (uint64_t i = 0; !stop.load(); ++i) {
                // Writer 0 uses keys 1000 to 1063 and writer 1 uses 2000 to 2063, so they never
                // clear each other's entries.
                const UINotification note{i % 64 + 1000 * uint64_t(w + 1), kNotificationResource};
                UINotification::Post(note);
                UINotification::Clear(note);
            }
        });
    // Posted once and never cleared, so all 300 queries must find it whatever the writers are
    // doing.
    UINotification::Post({H("Hacksilver"), kNotificationResource});
    int trues = 0;
    for (int i = 0; i < 300; ++i)
        trues += Run("return Wallets.GetAnyResourceWithFlagsHasNotification('HERO', {}, {})") == "true";
    stop = true;
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(trues, 300);
    // Read after the joins, when nobody can hold the lock; a nonzero word would mean an acquire
    // without its release.
    EXPECT_EQ(UINotification_Lock()->Word(), 0u);
}

} // namespace
} // namespace econtest
