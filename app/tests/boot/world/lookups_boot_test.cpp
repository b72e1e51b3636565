// The wallet range test and the token look-up in the running game (the shared run "level",
// app/tests/sample_run.h): the player's controller holds the "HERO" wallet's amount of
// "Hacksilver" (the shrine's loot gave some at an earlier turn) in a range that contains it and
// not in one above it; a token made by a create request with the hero as holder and the shrine as
// owner is found again by that pair, and deleted again so the table is left as it was.
#include "app/tests/app_test_support.h"
#include "app/tests/sample_run.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/ai/ai_tokens.h"
#include "gameplay/economy/resource_tables.h"
#include "gameplay/economy/resource_wallet.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

constexpr int kTurn = 58;

struct LookupsRun {
    bool done;
    bool player, shrine;
    int32_t amount;
    bool holdsAmount, holdsAbove, holdsOther;
    uint32_t made, found, foundSwapped, foundAfterDelete;
};
LookupsRun g_run{};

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

    Token::CreateTokenRequest create =
        Token::BuildCreateRequest(TokenTable::NewId(), player->creature->gameObject, shrine, "LookupsBoot");
    g_run.made = create.record.id;
    const uint64_t holder = create.record.holder, owner = create.record.owner;
    RequestContext context;
    create.Execute(&context);
    Token_FindIdByOwners(&g_run.found, holder, owner);
    Token_FindIdByOwners(&g_run.foundSwapped, owner, holder);
    Token::DeleteTokenRequest remove = Token::BuildDeleteRequest(g_run.made);
    remove.Execute(&context);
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
    ASSERT_NE(run.made, 0u);
    EXPECT_EQ(run.found, run.made);
    EXPECT_EQ(run.foundSwapped, 0u) << "holder and owner are not interchangeable";
    EXPECT_EQ(run.foundAfterDelete, 0u);
}

} // namespace
