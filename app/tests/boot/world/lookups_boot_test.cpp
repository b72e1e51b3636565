// The wallet range test and the token look-up in the running game (the shared run "level",
// app/tests/sample_run.h): the player's controller holds the "HERO" wallet's amount of
// "Hacksilver" (the shrine's loot gave some at an earlier turn) in a range that contains it and
// not in one above it; the level script makes a token (Token.New) with the hero as holder and the
// shrine as owner, which is found again by that pair once its create request ran, and then reads
// its tag and deletes it, so the table is left as it was.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_pool.h"
#include "gameplay/ai/ai_tokens.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"
#include "lua/api/systems/lua_token.h"
#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <string>

namespace lookups_boot {
namespace {

constexpr int kTurn = 58;

struct LookupsRun {
    bool done;
    bool player, shrine;
    int32_t amount;
    bool holdsAmount, holdsAbove, holdsOther;
    char callError[160];
    char early[96]; // GetTag before the create request ran
    char tag[32], text[128], heroName[64];
    uint32_t made, found, foundSwapped, foundAfterDelete;
};
LookupsRun g_run{};

// Calls the level script's function in an immediate request scope, whose requests run as it
// ends; false (the error kept) when the call fails.
bool CallLevel(const char* function, int results, void (*read)(lua_State*)) {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    LuaLevelClient* level = package != nullptr ? LuaLevelClientOf(package) : nullptr;
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) {
        std::snprintf(g_run.callError, sizeof g_run.callError, "no level machine");
        return false;
    }
    const int top = lua_gettop(L);
    ScopedLuaRequestQueueImmediate scope(level);
    lua_getglobal(L, function);
    const bool called = lua_pcall(L, 0, results, 0) == LUA_OK;
    if (called) {
        read(L);
    } else {
        const char* error = lua_tostring(L, -1);
        std::snprintf(g_run.callError, sizeof g_run.callError, "%s: %s", function,
                      error != nullptr ? error : "?");
    }
    lua_settop(L, top);
    return called;
}

void Copy(char* out, size_t size, const char* text) {
    std::snprintf(out, size, "%s", text != nullptr ? text : "?");
}

void Observe(const char* list, const char* step) {
    if (g_run.done || !apptest::AtTheLevelsFrame(list, step)) return;
    g_run.done = true;
    goPlayer* player = goPlayer_Current();
    goGameObject* shrine = apptest::SampleLevelObject("GO_Shrine");
    g_run.player =
        player != nullptr && player->creature != nullptr && player->creature->gameObject != nullptr;
    g_run.shrine = shrine != nullptr;
    if (!g_run.player || !g_run.shrine) return;

    const uint64_t hacksilver = StringHash64NoCase("Hacksilver");
    int32_t index = -1;
    const ResourceWallet* hero = ResourceWallet::FindByName(StringHash64NoCase("HERO"));
    g_run.amount = hero != nullptr && Resources_FindIndex(hacksilver, &index) ? hero->GetAmount(index) : -2;
    const dc::tResourceStatus holds{hacksilver, g_run.amount, g_run.amount};
    const dc::tResourceStatus above{hacksilver, g_run.amount + 1, INT_MAX};
    const dc::tResourceStatus other{StringHash64NoCase("NoSuchResource"), INT_MIN, INT_MAX};
    g_run.holdsAmount = player->HasResourceInRange(&holds);
    g_run.holdsAbove = player->HasResourceInRange(&above);
    g_run.holdsOther = player->HasResourceInRange(&other);

    Copy(g_run.heroName, sizeof g_run.heroName, player->creature->gameObject->GetName());
    const uint64_t holder = GameObjectId_Of(player->creature->gameObject), owner = GameObjectId_Of(shrine);
    if (!CallLevel("MakeTheLookupsToken", 2, [](lua_State* L) {
            g_run.made = LuaToTokenId(L, -2);
            Copy(g_run.early, sizeof g_run.early, lua_tostring(L, -1));
        }))
        return;
    Token_FindIdByOwners(&g_run.found, holder, owner);
    Token_FindIdByOwners(&g_run.foundSwapped, owner, holder);
    if (!CallLevel("ReadAndDropTheLookupsToken", 2, [](lua_State* L) {
            Copy(g_run.tag, sizeof g_run.tag, lua_tostring(L, -2));
            Copy(g_run.text, sizeof g_run.text, lua_tostring(L, -1));
        }))
        return;
    Token_FindIdByOwners(&g_run.foundAfterDelete, holder, owner);
}

const bool kJoined = apptest::JoinSampleRun(
    {"level", "lookups", kTurn, [] { g_run = LookupsRun{}; }, &Observe, [] { return g_run.done; },
     [](apptest::SampleRecord& record) { record.Put("lookups.run", g_run); }});

TEST(LookupsBoot, ThePlayersWalletRangeAndATokenFoundByItsOwners) {
    WYRM_SAMPLE_RUN(record, "level");
    ASSERT_EQ(record.Get<int>("run.status"), 0) << "the heaps hold nothing the engine made";
    const LookupsRun run = record.Get<LookupsRun>("lookups.run");
    ASSERT_TRUE(run.done) << "the part's turn came";
    ASSERT_TRUE(run.player) << "the hero and its controller";
    ASSERT_TRUE(run.shrine);
    ASSERT_GE(run.amount, 0) << "the hero owns \"Hacksilver\" (the shrine's loot)";
    EXPECT_TRUE(run.holdsAmount) << "a range of exactly the wallet's amount";
    EXPECT_FALSE(run.holdsAbove);
    EXPECT_FALSE(run.holdsOther) << "a resource the table lacks";
    ASSERT_STREQ(run.callError, "");
    ASSERT_NE(run.made, 0u) << "Token.New gave a box";
    EXPECT_EQ(run.early, "Token " + std::to_string(run.made) + " is not a valid token")
        << "the create request has not run inside the script's call";
    EXPECT_EQ(run.found, run.made) << "found by the hero and the shrine";
    EXPECT_STREQ(run.tag, "LookupsBoot");
    EXPECT_EQ(run.text, "Token " + std::to_string(run.made) +
                            " [tag=LookupsBoot owner=GO_Shrine holder=" + run.heroName + "]");
    EXPECT_EQ(run.foundSwapped, 0u) << "holder and owner are not interchangeable";
    EXPECT_EQ(run.foundAfterDelete, 0u);
}

} // namespace
} // namespace lookups_boot
