// The broadcast node through the framework: its package record read into filters, a list kept
// across steps so a creature coming into range later reacts once, a record queued per step with
// new creatures, the node finishing once MaxReactions are listed, and a newer broadcast node
// taking an older one over.
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameplay/combat_moves/broadcast_reaction.h"
#include "script/nodes/broadcast_node.h"
#include "script/script_registry.h"
#include "script/tests/script_node_fixture.h"

#include <cstring>
#include <map>
#include <vector>

namespace scripttest {
namespace {

std::map<goSoldier*, float> g_distance; // along x from the origin, where the broadcaster stands
std::vector<BroadcastRecord> g_queued;

class BroadcastNodeTest : public ScriptNodeTest {
protected:
    void SetUp() override {
        ScriptNodeTest::SetUp();
        ASSERT_TRUE(SCR_BroadcastReaction_Register("SCR_BroadcastReaction"));
        g_distance.clear();
        g_queued.clear();
        BroadcastWorld w{};
        w.first = [] {
            return World::Get().creatures.empty() ? nullptr : World::Get().creatures.front().Token();
        };
        w.next = [](goSoldier* s) -> goSoldier* {
            auto& all = World::Get().creatures;
            // The bound i + 1 < size keeps the last creature from having a successor, so the walk
            // ends with null; it also covers an empty list without the unsigned size wrapping.
            for (size_t i = 0; i + 1 < all.size(); ++i)
                if (all[i].Token() == s) return all[i + 1].Token();
            return nullptr;
        };
        w.position = [](goSoldier* s, float out[3]) {
            // A creature never given a distance gets 0 here and so stands on the broadcaster. At
            // places each one as it is made.
            out[0] = g_distance[s];
            out[1] = out[2] = 0.0f;
        };
        // The token is the creature's own address under another type, so the cast back holds for
        // tokens of this fixture's creatures.
        w.objectId = [](goSoldier* s) { return reinterpret_cast<Creature*>(s)->id; };
        w.queue = [](goSoldier*, const BroadcastRecord& r) {
            // The record is copied, so it can be checked after the call has returned.
            g_queued.push_back(r);
            return true;
        };
        BroadcastReaction_InstallWorld(&w);
    }
    void TearDown() override {
        BroadcastReaction_InstallWorld(nullptr);
        ScriptNodeTest::TearDown();
    }
    Definition Broadcast(const dc::tActionBroadcastReaction& record) {
        Definition d = Def("SCR_BroadcastReaction", 0, 1);
        static_assert(sizeof(record) - sizeof(dc::tActionScript) <= sizeof(d.fields));
        // Copied byte for byte, so whatever the record's lists point to is shared with the
        // definition and not duplicated; it has to outlive the node.
        std::memcpy(d.fields, reinterpret_cast<const uint8_t*>(&record) + sizeof(dc::tActionScript),
                    sizeof(record) - sizeof(dc::tActionScript));
        return d;
    }
    Creature& At(uint64_t id, float x) {
        Creature& c = MakeCreature(id);
        g_distance[c.Token()] = x;
        return c;
    }
};

} // namespace

TEST_F(BroadcastNodeTest, ReadsItsFiltersFromTheRecord) {
    uint64_t enemies[] = {0x11, 0x22};
    uint64_t contexts[] = {0x33};
    dc::tFilterData filters[2] = {};
    filters[0].EnemyIDFilterList.Set(enemies, 2);
    filters[0].FilterRadius = 5.0f;
    filters[0].HitFlags = 4;
    filters[1].EnemyContextFilterList.Set(contexts, 1);
    filters[1].FilterRadius = 9.0f;
    dc::tActionBroadcastReaction record{};
    record.BroadcastContext = 0x77;
    record.FilterData.Set(filters, 2);
    record.FilterFlags = kBroadcastFilterOnlyCombatTarget;
    record.ReactionFlags = kBroadcastTargetBroadcaster;
    // A negative limit must come through as it is, neither clamped to zero nor made unsigned.
    record.MaxReactions = -3;
    const Definition d = Broadcast(record);

    BroadcastFilterEntry out[4];
    const BroadcastDefinition read = BroadcastReaction_ReadDefinition(&d.head, out, 4);
    EXPECT_EQ(read.context, 0x77u);
    EXPECT_EQ(read.filterFlags, kBroadcastFilterOnlyCombatTarget);
    EXPECT_EQ(read.reactionFlags, kBroadcastTargetBroadcaster);
    EXPECT_EQ(read.maxReactions, -3);
    ASSERT_EQ(read.filterCount, 2);
    EXPECT_EQ(out[0].enemyIdCount, 2);
    EXPECT_EQ(out[0].enemyIds[1], 0x22u);
    EXPECT_EQ(out[0].hitFlags, 4u);
    EXPECT_EQ(out[1].contextCount, 1);
    EXPECT_EQ(out[1].radius, 9.0f);
    // Two filters are in the record but there is room for one: the count returned is what was
    // written, so a caller can loop over it without passing the end of its array.
    EXPECT_EQ(BroadcastReaction_ReadDefinition(&d.head, out, 1).filterCount, 1) << "capped at the room given";
    EXPECT_EQ(BroadcastReaction_ReadDefinition(nullptr, out, 4).filterCount, 0);
}

TEST_F(BroadcastNodeTest, KeepsItsListAcrossStepsAndFinishesAtMaxReactions) {
    dc::tFilterData filter{};
    filter.FilterRadius = 5.0f;
    filter.HitFlags = 2;
    dc::tActionBroadcastReaction record{};
    record.FilterData.Set(&filter, 1);
    record.MaxReactions = 2;
    const Definition d = Broadcast(record);

    Creature& roarer = At(1, 0.0f);
    At(2, 3.0f);
    Creature& late = At(3, 8.0f);
    goScript* node = Spawn(roarer, d);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(g_queued.size(), 1u) << "the first start broadcasts";
    // The broadcaster is at distance 0, well within the radius of 5, yet is not listed. Creature 2
    // at 3 is; creature 3 at 8 is too far.
    ASSERT_EQ(g_queued[0].count, 1);
    EXPECT_EQ(g_queued[0].entries[0].target, 2u);
    EXPECT_EQ(g_queued[0].entries[0].value, 2u);
    EXPECT_EQ(g_queued[0].broadcaster, 1u);
    EXPECT_EQ(node->flags & kScriptNodeFinished, 0);

    auto* helper = static_cast<SCR_BroadcastReaction*>(ScriptNode_Helper(node));
    // Creature 2 is still in range, but being on the list already keeps it from reacting on every
    // step.
    helper->OnExecute(roarer.Token());
    EXPECT_EQ(g_queued.size(), 1u) << "nobody new: nothing queued";
    // Moving from 8 to 4 brings creature 3 inside the radius of 5. The list then holds two, which
    // is MaxReactions, though the new record names just one.
    g_distance[late.Token()] = 4.0f;
    helper->OnExecute(roarer.Token());
    ASSERT_EQ(g_queued.size(), 2u);
    ASSERT_EQ(g_queued[1].count, 1);
    EXPECT_EQ(g_queued[1].entries[0].target, 3u) << "only the one that came into range";
    EXPECT_NE(node->flags & kScriptNodeFinished, 0) << "two listed: finished";

    int32_t flags = 0;
    helper->GetReplaceFlags(&flags);
    EXPECT_EQ(flags, 6);
    helper->OnStop(roarer.Token());
    EXPECT_EQ(helper->candidates, nullptr);
    // Stopping has dropped the list, so a late step must cope with a null one and queue nothing.
    helper->OnExecute(roarer.Token());
    EXPECT_EQ(g_queued.size(), 2u) << "a stopped node broadcasts nothing";
}

TEST_F(BroadcastNodeTest, ANewBroadcastTakesAnOlderOneOverAndKeepsItsList) {
    dc::tFilterData filter{};
    filter.FilterRadius = 5.0f;
    dc::tActionBroadcastReaction record{};
    record.FilterData.Set(&filter, 1);
    // With -1 the one listed creature does not finish the node, so a broadcast is still running
    // when the second node starts.
    record.MaxReactions = -1;
    const Definition d = Broadcast(record);
    Creature& roarer = At(1, 0.0f);
    At(2, 3.0f);
    goScript* first = Spawn(roarer, d);
    ASSERT_NE(first, nullptr);
    // Fetched before the second spawn, so the check below compares identity: the helper itself
    // moves to the new node, and its list goes with it.
    auto* running = static_cast<SCR_BroadcastReaction*>(ScriptNode_Helper(first));
    ASSERT_EQ(g_queued.size(), 1u);
    goScript* second = Spawn(roarer, d);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ScriptNode_Helper(second), running) << "the running broadcast carries on under the new node";
    ASSERT_NE(running->candidates, nullptr);
    EXPECT_EQ(running->candidates->count, 1);
    // Had the list been started afresh, creature 2 would count as new and a second record would be
    // queued.
    EXPECT_EQ(g_queued.size(), 1u) << "no second first start: the listed creature does not react again";
}

} // namespace scripttest
