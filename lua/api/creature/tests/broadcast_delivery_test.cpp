// Queued broadcast reactions delivered once a frame: each target's reaction move with the
// broadcaster as source only when an AI drives it, the AI targets' inboxes and their limit, and
// the queue of 8 the request fills.
#include "lua/api/creature/lua_broadcast_delivery.h"

#include "gameobjects/go_pool.h"
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/api/creature/tests/creature_test_world.h"

#include <vector>

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;

// Each test posts broadcasts by executing the send request directly, runs a delivery pass, then
// checks two results: the moves a play hook logged here and the inbox entries of the AI targets.
// The log and the creature whose move is refused are globals because the hook captures nothing.
// SetUp clears both together with the queues, and points the creature services at the same queues
// that delivery drains, before any creature sends.
struct Played {
    goSoldier* target;
    goSoldier* source;
};
std::vector<Played> g_played;
// While this is null the hook accepts the move of every real target.
goSoldier* g_refuses = nullptr;

class BroadcastDelivery : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        g_played.clear();
        g_refuses = nullptr;
        BroadcastReactions_Reset();
        BroadcastDeliveryHooks hooks{};
        hooks.playReaction = [](goSoldier* target, goSoldier* source, const LuaBroadcastMessage&,
                                const LuaBroadcastReaction&) {
            // Logged before the answer is given, so a refused move still counts as played in
            // g_played.
            g_played.push_back({target, source});
            return target != g_refuses;
        };
        BroadcastReactions_Install(&hooks);
        // Starts from the shared doubles and replaces one entry, so a request fills the queue that
        // BroadcastReactions_DeliverAll empties.
        LuaCreatureServices services = creaturetest::Doubles::Services();
        services.broadcastQueue = &BroadcastReactions_QueueOf;
        LuaCreatureServices_Set(&services);
        hero = Creature("hero", Brain::kPlayer);
        guard = Creature("guard", Brain::kAI);
        scout = Creature("scout", Brain::kAI);
    }
    void TearDown() override {
        BroadcastReactions_Install(nullptr);
        BroadcastReactions_Reset();
        CreatureTest::TearDown();
    }
    static uint64_t Id(goSoldier* s) { return GameObjectId_Of(s->gameObject); }
    // The request the script side posts, from `from` to the listed targets.
    void Send(goSoldier* from, std::initializer_list<goSoldier*> targets, uint64_t value = 7) {
        LuaBroadcastMessage m{};
        m.broadcaster = Id(from);
        m.context = 0x55;
        // A null target becomes an id that names no object here, to stand for a creature that
        // went. The list must fit the message's reactions, as its length is not checked.
        for (goSoldier* t : targets) m.reactions[m.count++] = {t != nullptr ? Id(t) : 0x9999000ull, value};
        SendBroadcastReactionRequest(m.broadcaster, m).Execute(nullptr);
    }
    BroadcastInbox& Inbox(goSoldier* s) { return *BroadcastReactions_InboxOf(s->GetController()->AsAI()); }

    goSoldier *hero = nullptr, *guard = nullptr, *scout = nullptr;
};

TEST_F(BroadcastDelivery, EveryTargetPlaysAndAIsRecordWhatTheirMoveGave) {
    g_refuses = scout;
    Send(guard, {hero, scout, nullptr}, 42);
    // The result counts targets, not moves: one broadcast with three targets gives 3 although only
    // two play.
    EXPECT_EQ(BroadcastReactions_DeliverAll(), 3);
    ASSERT_EQ(g_played.size(), 2u) << "an unresolved target plays nothing";
    EXPECT_EQ(g_played[0].target, hero);
    EXPECT_EQ(g_played[0].source, guard);
    EXPECT_EQ(g_played[1].target, scout);
    ASSERT_EQ(Inbox(scout).count, 1);
    const BroadcastInboxEntry& heard = Inbox(scout).entries[0];
    EXPECT_EQ(heard.source, Id(guard));
    EXPECT_EQ(heard.context, 0x55u);
    EXPECT_EQ(heard.value, 42u);
    // The hook's false is stored as 0; the next test sees its true stored as 1.
    EXPECT_EQ(heard.moveResult, 0) << "the refused move";
    EXPECT_EQ(Inbox(guard).count, 0);

    g_played.clear();
    EXPECT_EQ(BroadcastReactions_DeliverAll(), 0) << "each broadcast is delivered once";
    EXPECT_TRUE(g_played.empty());
}

TEST_F(BroadcastDelivery, ABroadcasterThatIsNoAIGivesNoSourceCreature) {
    Send(hero, {guard});
    BroadcastReactions_DeliverAll();
    ASSERT_EQ(g_played.size(), 1u);
    EXPECT_EQ(g_played[0].source, nullptr);
    ASSERT_EQ(Inbox(guard).count, 1);
    EXPECT_EQ(Inbox(guard).entries[0].moveResult, 1);
}

TEST_F(BroadcastDelivery, QueueAndInboxLimits) {
    // The values 0 to 8 number the sends: the queue keeps 0 to 7 and loses 8.
    for (int i = 0; i < 9; ++i) Send(hero, {guard}, uint64_t(i));
    EXPECT_EQ(BroadcastReactions_QueueOf(hero)->count, kLuaBroadcastPending) << "the ninth is dropped";
    BroadcastReactions_DeliverAll();
    EXPECT_EQ(g_played.size(), size_t(kLuaBroadcastPending));
    EXPECT_EQ(Inbox(guard).count, kBroadcastInboxEntries);

    // The queue was drained, so this one is accepted, but the inbox still holds the eight entries
    // 0 to 7 because a delivery pass does not empty it.
    Send(hero, {guard}, 99);
    g_played.clear();
    BroadcastReactions_DeliverAll();
    EXPECT_EQ(g_played.size(), 1u) << "a full inbox still plays the move";
    EXPECT_EQ(Inbox(guard).count, kBroadcastInboxEntries);
    EXPECT_EQ(Inbox(guard).entries[kBroadcastInboxEntries - 1].value, 7u) << "and records nothing";
}

} // namespace
