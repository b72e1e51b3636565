// Broadcast gathering and delivery over a small world of stand-in creatures: the smallest
// accepting radius chooses the value, creatures whose object is inactive are passed over, MaxReactions and
// the 50-entry list end a gathering, the target-only flags with an empty filter give value 1, an empty filter
// list reaches nobody, only the first 15 listed ever react, and delivery refuses gone targets, unstarted and
// refusing moves and turns the target on the broadcaster only when asked.
#include "gameplay/combat_moves/broadcast_reaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A creature reduced to what the filters can ask about. Its address is passed around as a
// goSoldier*, so it may only be read back through the callbacks of FakeWorld; reading it as a real
// goSoldier would touch unrelated memory. The defaults describe an active creature of the type
// 0x71 that the first test's filters list.
struct Fake {
    float x = 0.0f;
    uint64_t type = 0x71;
    uint64_t marker = 0;
    uint64_t context = 0;
    bool invulnerable = false;
    bool active = true;
};
// Element order is also the order of the world's walk. Adding a creature may reallocate the
// vector, so a goSoldier* taken before a Place is stale after it.
std::vector<Fake> g_fakes; // index 0 is the broadcaster
// Both hold an index into g_fakes; -1 makes At return null, which stands for having no such
// target.
int32_t g_tether = -1;
int32_t g_combat = -1;

// The range check does two jobs: it ends the first/next walk with null after the last creature,
// and it turns an object id that belongs to nobody into null.
goSoldier* At(int32_t i) {
    return i >= 0 && i < int32_t(g_fakes.size()) ? reinterpret_cast<goSoldier*>(&g_fakes[size_t(i)])
                                                 : nullptr;
}
// Plain pointer arithmetic without a null or range check, so it takes only pointers that came from
// At and are still current.
int32_t IndexOf(goSoldier* s) {
    return int32_t(reinterpret_cast<Fake*>(s) - g_fakes.data());
}
Fake& Of(goSoldier* s) {
    return g_fakes[size_t(IndexOf(s))];
}

// The arguments of one playReaction call, with the target as an index. An entry is logged before
// the move is accepted or refused, so it proves an attempt, not a delivery.
struct Played {
    int32_t target;
    uint64_t hitFlags;
    uint64_t context;
};
std::vector<Played> g_played;
std::vector<int32_t> g_turned;
// These two are the answers playReaction gives: whether a move started, and the flags of that
// move.
bool g_moveStarts = true;
uint32_t g_moveFlags = 0;

// The lambdas capture nothing, so whatever they read or record lives in the globals above and
// SetUp has to reset it.
BroadcastWorld FakeWorld() {
    BroadcastWorld w{};
    w.first = [] { return At(0); };
    w.next = [](goSoldier* s) { return At(IndexOf(s) + 1); };
    w.active = [](goSoldier* s) { return Of(s).active; };
    // Creatures stand on the x axis with the broadcaster at 0, so a creature's x is its distance
    // in the radius checks.
    w.position = [](goSoldier* s, float out[3]) {
        out[0] = Of(s).x;
        out[1] = out[2] = 0.0f;
    };
    // Ids start at 1000: the broadcaster is 1000 and the first placed creature 1001, the numbers
    // the records are compared with.
    w.objectId = [](goSoldier* s) { return uint64_t(1000 + IndexOf(s)); };
    // The inverse of objectId. Ids below 1000 are turned away first, since the unsigned
    // subtraction would wrap around.
    w.soldierOfId = [](uint64_t id) { return id >= 1000 ? At(int32_t(id - 1000)) : nullptr; };
    w.typeKey = [](goSoldier* s) { return Of(s).type; };
    w.markerId = [](goSoldier* s) { return Of(s).marker; };
    w.currentContext = [](goSoldier* s) { return Of(s).context; };
    w.invulnerable = [](goSoldier* s) { return Of(s).invulnerable; };
    w.tetherTarget = [](goSoldier*) { return At(g_tether); };
    w.combatTarget = [](goSoldier*) { return At(g_combat); };
    w.ownContext = [](goSoldier*) { return uint64_t(0xC0DE); };
    // Logs first and answers afterwards, so a move that fails to start or carries refusing flags
    // still counts as one played entry.
    w.playReaction = [](goSoldier* target, goSoldier*, uint64_t hitFlags, uint64_t context, uint32_t* flags) {
        g_played.push_back({IndexOf(target), hitFlags, context});
        *flags = g_moveFlags;
        return g_moveStarts;
    };
    w.targetBroadcaster = [](goSoldier* target, goSoldier* broadcaster) {
        g_turned.push_back(IndexOf(target));
        EXPECT_EQ(IndexOf(broadcaster), 0);
    };
    return w;
}

class BroadcastReactionTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Leaves the broadcaster alone at index 0, so the first creature placed afterwards gets
        // index 1.
        g_fakes.assign(1, Fake{});
        g_tether = g_combat = -1;
        g_played.clear();
        g_turned.clear();
        g_moveStarts = true;
        g_moveFlags = 0;
        const BroadcastWorld w = FakeWorld();
        BroadcastReaction_InstallWorld(&w);
    }
    void TearDown() override { BroadcastReaction_InstallWorld(nullptr); }
    // Creatures at these distances, after the broadcaster.
    void Place(std::initializer_list<float> xs) {
        // Only x is given; the remaining members keep their defaults, so a placed creature is
        // active, vulnerable and of type 0x71.
        for (float x : xs) g_fakes.push_back(Fake{x});
    }
    goSoldier* Broadcaster() { return At(0); }
};

TEST_F(BroadcastReactionTest, SmallestAcceptingRadiusChoosesTheValue) {
    const uint64_t otherType = 0x99;
    struct Case {
        const char* what;
        float distance;
        uint64_t type;
        uint8_t filterFlags;
        bool invulnerable;
        int32_t count; // 0: nobody gathered
        uint64_t value;
    } cases[] = {
        {"both entries reach 4 m: radius 5's value", 4.0f, 0x71, 0, false, 1, 5},
        {"exactly at radius 5", 5.0f, 0x71, 0, false, 1, 5},
        {"7 m: only radius 10 reaches", 7.0f, 0x71, 0, false, 1, 10},
        {"exactly 10 m is outside the gathering reach", 10.0f, 0x71, 0, false, 0, 0},
        {"a type neither list holds", 4.0f, otherType, 0, false, 0, 0},
        {"invulnerable skipped", 4.0f, 0x71, 0, true, 0, 0},
        {"invulnerable kept with the ignore flag", 4.0f, 0x71, kBroadcastFilterIgnoreInvulnerable, true, 1,
         5},
    };
    // The filter entries point at this array, so it is declared outside the loop and outlives
    // them.
    const uint64_t types[] = {0x71};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Without this reset the creature of the previous case would still sit at index 1 and the
        // new one would land behind it.
        SetUp();
        Place({c.distance});
        g_fakes[1].type = c.type;
        g_fakes[1].invulnerable = c.invulnerable;
        // The wider radius comes first on purpose: at 4 m both entries accept and the second one's
        // 5 wins, so the value cannot come from list order. At 7 m only the first accepts, giving
        // 10. A distance of exactly 5 still counts for the inner entry, while exactly 10 is not
        // gathered.
        const BroadcastFilterEntry filters[] = {{types, 1, nullptr, 0, nullptr, 0, 10.0f, 10},
                                                {types, 1, nullptr, 0, nullptr, 0, 5.0f, 5}};
        // The broadcaster flag should come out as targetBroadcaster 1 in the record. The final -1
        // sets no limit on reactions.
        BroadcastDefinition d{0x42, filters, 2, c.filterFlags, kBroadcastTargetBroadcaster, -1};
        BroadcastCandidates list;
        BroadcastRecord record;
        EXPECT_EQ(BroadcastReaction_Gather(d, &list, &record, Broadcaster()), c.count > 0);
        ASSERT_EQ(list.count, c.count);
        if (c.count == 0) continue;
        EXPECT_EQ(list.values[0], c.value);
        ASSERT_EQ(record.count, 1);
        EXPECT_EQ(record.entries[0].target, 1001u);
        EXPECT_EQ(record.entries[0].value, c.value);
        EXPECT_EQ(record.broadcaster, 1000u);
        EXPECT_EQ(record.typeKey, 0x71u);
        EXPECT_EQ(record.context, 0x42u);
        EXPECT_EQ(record.targetBroadcaster, 1);
        // The same list is passed again: it remembers the creature from the first call, so nothing
        // new is found and the result is false.
        EXPECT_FALSE(BroadcastReaction_Gather(d, &list, &record, Broadcaster())) << "each creature once";
    }
    // A creature whose object is not active is not offered, however near; once active it is.
    SetUp();
    Place({1.0f});
    g_fakes[1].active = false;
    const BroadcastFilterEntry near{types, 1, nullptr, 0, nullptr, 0, 5.0f, 5};
    const BroadcastDefinition d{0x42, &near, 1, 0, 0, -1};
    BroadcastCandidates list;
    BroadcastRecord record;
    EXPECT_FALSE(BroadcastReaction_Gather(d, &list, &record, Broadcaster()));
    // The list has to stay empty here. Had the inactive creature been noted, the gathering after
    // its activation would treat it as already seen and return false.
    EXPECT_EQ(list.count, 0);
    g_fakes[1].active = true;
    EXPECT_TRUE(BroadcastReaction_Gather(d, &list, &record, Broadcaster()));
}

TEST_F(BroadcastReactionTest, ListsAndContextsOfAnEntryMustAllHold) {
    Place({1.0f, 1.0f, 1.0f});
    g_fakes[1].marker = 0xA;
    g_fakes[1].context = 0xB;
    g_fakes[2].marker = 0xA;  // wrong context
    g_fakes[3].context = 0xB; // no marker
    const uint64_t markers[] = {0xA};
    const uint64_t contexts[] = {0xB};
    // The type list is null with count 0 and so restricts nothing; markers and contexts are both
    // given, and a creature must match both. Of three creatures at the same distance only index 1
    // does.
    const BroadcastFilterEntry filter{nullptr, 0, markers, 1, contexts, 1, 3.0f, 2};
    BroadcastDefinition d{kBroadcastContextOwnB, &filter, 1, 0, 0, -1};
    BroadcastCandidates list;
    BroadcastRecord record;
    ASSERT_TRUE(BroadcastReaction_Gather(d, &list, &record, Broadcaster()));
    ASSERT_EQ(record.count, 1);
    EXPECT_EQ(record.entries[0].target, 1001u);
    EXPECT_EQ(record.context, 0xC0DEu) << "-2 is the broadcaster's own context";
    // Both own-context constants resolve to the broadcaster's context, while an ordinary value
    // such as 7 comes back unchanged.
    d.context = kBroadcastContextOwnA;
    EXPECT_EQ(BroadcastReaction_ResolveContext(d, Broadcaster()), 0xC0DEu);
    d.context = 7;
    EXPECT_EQ(BroadcastReaction_ResolveContext(d, Broadcaster()), 7u);
}

TEST_F(BroadcastReactionTest, TargetFlagsAndEmptyFilters) {
    Place({2.0f, 3.0f, 4.0f});
    g_combat = 2;
    g_tether = 3;
    // No lists at all: this entry accepts whoever is within 5 m, and the three creatures at 2, 3
    // and 4 m are.
    const BroadcastFilterEntry empty{nullptr, 0, nullptr, 0, nullptr, 0, 5.0f, 8};
    struct Case {
        const char* what;
        int32_t filterCount;
        uint8_t flags;
        std::vector<int32_t> gathered;
        // The only-target flags bypass an empty filter and hand out 1 instead of the entry's 8.
        // Leaving the combat target out still runs the entry, so 8 is kept.
        uint64_t value;
    } cases[] = {
        {"only the combat target, value 1 with an empty filter", 1, kBroadcastFilterOnlyCombatTarget, {2}, 1},
        {"only the tether target", 1, kBroadcastFilterOnlyTetherTarget, {3}, 1},
        {"the combat target left out, the entry's value", 1, kBroadcastFilterIgnoreCombatTarget, {1, 3}, 8},
        {"no filters reach nobody", 0, kBroadcastFilterOnlyCombatTarget, {}, 0},
        {"no filters reach nobody without flags", 0, 0, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The pointer is valid even when the count is 0, so it is the count alone that says there
        // are no filters.
        BroadcastDefinition d{1, &empty, c.filterCount, c.flags, 0, -1};
        BroadcastCandidates list;
        BroadcastRecord record;
        BroadcastReaction_Gather(d, &list, &record, Broadcaster());
        ASSERT_EQ(list.count, int32_t(c.gathered.size()));
        for (size_t i = 0; i < c.gathered.size(); ++i) {
            EXPECT_EQ(list.creatures[i], At(c.gathered[i]));
            EXPECT_EQ(list.values[i], c.value);
        }
    }
    // Borrows the type from inside g_fakes, which holds only because no creature is added after
    // this point.
    const BroadcastFilterEntry listed{&g_fakes[1].type, 1, nullptr, 0, nullptr, 0, 5.0f, 8};
    // The answer is true for a single entry without lists. One listed type makes it false, and so
    // does a second entry, even an empty one.
    EXPECT_TRUE(BroadcastReaction_NeedsNoFilter(BroadcastDefinition{1, &empty, 1, 0, 0, -1}));
    EXPECT_FALSE(BroadcastReaction_NeedsNoFilter(BroadcastDefinition{1, &listed, 1, 0, 0, -1}));
    const BroadcastFilterEntry two[] = {empty, empty};
    EXPECT_FALSE(BroadcastReaction_NeedsNoFilter(BroadcastDefinition{1, two, 2, 0, 0, -1}));
}

TEST_F(BroadcastReactionTest, MaxReactionsTheFiftyAndTheFirstFifteen) {
    Place({1, 1, 1, 1, 1, 1});
    const BroadcastFilterEntry all{nullptr, 0, nullptr, 0, nullptr, 0, 5.0f, 3};
    // Six creatures qualify and the limit is 3, so both the list and the record stop at three.
    BroadcastDefinition d{1, &all, 1, 0, 0, 3};
    BroadcastCandidates list;
    BroadcastRecord record;
    ASSERT_TRUE(BroadcastReaction_Gather(d, &list, &record, Broadcaster()));
    EXPECT_EQ(list.count, 3);
    EXPECT_EQ(record.count, 3);

    SetUp();
    for (int i = 0; i < 60; ++i) Place({1.0f});
    d.maxReactions = -1;
    // Starts with an empty list, because the old one still holds three creatures from before SetUp
    // rebuilt the world.
    list = BroadcastCandidates{};
    ASSERT_TRUE(BroadcastReaction_Gather(d, &list, &record, Broadcaster()));
    EXPECT_EQ(list.count, kBroadcastCandidates);
    ASSERT_EQ(record.count, kBroadcastRecordEntries);
    // Entry 14 is the fifteenth and last of the record; index 15 in the world has id 1000 + 15.
    EXPECT_EQ(record.entries[14].target, 1015u);
    // The rest stay listed and new, but are never put in a record.
    EXPECT_TRUE(BroadcastReaction_Gather(d, &list, &record, Broadcaster()));
    // A true result does not promise anything to deliver: 35 of the 50 listed creatures (50 - 15)
    // are still new, yet the record comes back empty. Callers have to go by the record's count.
    EXPECT_EQ(record.count, 0);
    EXPECT_EQ(list.count, kBroadcastCandidates);
}

TEST_F(BroadcastReactionTest, Delivery) {
    Place({1.0f, 1.0f});
    // Filled by hand rather than by a gathering, so delivery is tested alone: an entry's value
    // must arrive as the hit flags and the record's context as the context.
    BroadcastRecord record;
    record.context = 0x55;
    record.entries[0] = {1001, 4};
    // 0x9999 is 39321, which maps to index 38321, far past the three creatures, so the lookup
    // gives null.
    record.entries[1] = {0x9999, 4}; // gone
    record.count = 2;
    struct Case {
        const char* what;
        int32_t j;
        bool starts;
        uint32_t moveFlags;
        uint8_t targetBroadcaster;
        bool delivered;
        // Played and delivered differ for refused moves: the move's flags are known only after
        // playReaction, so those cases show one attempt, a false result and no turn, even with
        // targetBroadcaster set.
        size_t played;
        size_t turned;
    } cases[] = {
        {"played", 0, true, 0, 0, true, 1, 0},
        {"played and turned on the broadcaster", 0, true, 0x4, 1, true, 1, 1},
        {"no move started", 0, false, 0, 1, false, 1, 0},
        {"a move flagged 0x80000 refuses", 0, true, 0x80000, 1, false, 1, 0},
        {"a move flagged 0x100000 refuses", 0, true, 0x100000, 1, false, 1, 0},
        {"the target is gone", 1, true, 0, 1, false, 0, 0},
        {"past the count", 2, true, 0, 1, false, 0, 0},
        {"negative index", -1, true, 0, 1, false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        g_played.clear();
        g_turned.clear();
        g_moveStarts = c.starts;
        g_moveFlags = c.moveFlags;
        record.targetBroadcaster = c.targetBroadcaster;
        EXPECT_EQ(BroadcastReaction_Deliver(record, Broadcaster(), c.j), c.delivered);
        ASSERT_EQ(g_played.size(), c.played);
        EXPECT_EQ(g_turned.size(), c.turned);
        // For a gone target or a bad index g_played is empty, so the checks on its first entry
        // must be skipped.
        if (c.played == 0) continue;
        EXPECT_EQ(g_played[0].target, 1);
        EXPECT_EQ(g_played[0].hitFlags, 4u);
        EXPECT_EQ(g_played[0].context, 0x55u);
    }
}

} // namespace
