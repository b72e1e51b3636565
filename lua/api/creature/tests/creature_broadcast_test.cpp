// A creature's broadcast from scripts: the parameter table read into the broadcast record (both
// forms of the flag tables, the enemy ids, the limits), the request posted only when someone
// reacts, the message keeping 15 reactions, and the broadcaster's queue of 8.
#include "lua/api/creature/lua_creature_requests.h"
#include "lua/api/creature/tests/creature_test_world.h"

#include <string>
#include <vector>

namespace {

using creaturetest::Brain;
using creaturetest::CreatureTest;

// Scripts call SendBroadcastReaction on one creature, and a replacement evaluation service records
// what the call hands over. It keeps the record with copies of the first filter's radius and enemy
// ids, and answers with as many made-up reactions as the test asked for. When there are any, the
// message lands in the queue held by the same object. That object is a static because the service
// lambdas capture nothing, so SetUp assigns it afresh before each test.
struct Broadcasts {
    LuaBroadcastRecord record{};
    std::vector<uint64_t> enemyIds;
    float radius = -1;
    int32_t reacting = 0;
    LuaBroadcastQueue queue{};
    static Broadcasts& Current() {
        static Broadcasts b;
        return b;
    }
};

class CreatureBroadcastTest : public CreatureTest {
protected:
    void SetUp() override {
        CreatureTest::SetUp();
        Broadcasts::Current() = Broadcasts{};
        LuaCreatureServices services = creaturetest::Doubles::Services();
        services.evaluateBroadcast = [](goSoldier*, const LuaBroadcastRecord& record, LuaBroadcastReaction* out,
                                        int32_t capacity) {
            Broadcasts& b = Broadcasts::Current();
            b.record = record;
            b.radius = record.filters[0].radius;
            // The ids are copied during the call; the tests read this copy and not the filters of
            // the kept record.
            b.enemyIds.assign(record.filters[0].enemyIds, record.filters[0].enemyIds + record.filters[0].enemyIdCount);
            // The caller's buffer sets the limit. The ids run from 100 upwards, so a reaction's id
            // tells its position: 114 is the fifteenth.
            const int32_t n = std::min(b.reacting, capacity);
            for (int32_t i = 0; i < n; ++i) out[i] = {uint64_t(100 + i), 1};
            return n;
        };
        services.broadcastQueue = [](goSoldier*) { return &Broadcasts::Current().queue; };
        LuaCreatureServices_Set(&services);
        // The name is also the Lua global through which the scripts reach the creature.
        Creature("hero", Brain::kAI);
    }
    Broadcasts& B() { return Broadcasts::Current(); }
};

TEST_F(CreatureBroadcastTest, TheParameterTableBecomesTheBroadcastRecord) {
    // In the list form the two known names add up to 5, and the unknown name and the number are
    // skipped. In the keyed form only the true key counts, which gives 4.
    const struct {
        const char* flags;
        uint8_t filterFlags;
    } forms[] = {
        {"", 0},
        {"FilterFlags = {'kFilterOnlyCombatTarget', 'kFilterIgnoreInvulnerable', 'nonsense', 7},", 5},
        {"FilterFlags = {kFilterOnlyCombatTarget = true, kFilterIgnoreCombatTarget = false},", 4},
    };
    for (const auto& form : forms) {
        ASSERT_EQ(RunScoped(std::string("hero:SendBroadcastReaction({") + form.flags + "FilterData = {}})"), "");
        EXPECT_EQ(B().record.filterFlags, form.filterFlags) << form.flags;
    }
    EXPECT_EQ(B().record.kind, kLuaBroadcastEventKind);
    EXPECT_EQ(B().record.tag, kLuaBroadcastTag);
    EXPECT_EQ(B().record.maxReactions, -1) << "unlimited by default";
    EXPECT_EQ(B().record.context, 0u);
    // Numbers given as text are accepted for MaxReactions, FilterRadius and the ids.
    ASSERT_EQ(RunScoped("hero:SendBroadcastReaction({BroadcastContext = 'Alarm', MaxReactions = '2', "
                        "ReactionFlags = {'kRFTargetBroadcaster'}, FilterData = {FilterRadius = '7.5', "
                        "EnemyIDFilterList = {3, '4', 'x', 5.9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}}})"),
              "");
    EXPECT_EQ(B().record.context, StringHash64NoCase("Alarm"));
    EXPECT_EQ(B().record.maxReactions, 2);
    EXPECT_EQ(B().record.reactionFlags, kLuaReactionTargetBroadcaster);
    EXPECT_EQ(B().radius, 7.5f);
    // The script lists 18 ids, so the last two, 13 and 14, are lost. A text that is no number
    // keeps its place as 0 instead of shifting the rest, and 5.9 is cut to 5.
    ASSERT_EQ(B().enemyIds.size(), 16u) << "ids past the 16th are left out";
    EXPECT_EQ(B().enemyIds[1], 4u);
    EXPECT_EQ(B().enemyIds[2], 0u) << "a text that is no number";
    EXPECT_EQ(B().enemyIds[3], 5u);
    const struct {
        const char* script;
        const char* answer;
    } errors[] = {
        {"hero:SendBroadcastReaction({})", "error: Missing FilterData table in params table"},
        {"hero:SendBroadcastReaction({FilterData = 1})", "error: Missing FilterData table in params table"},
        {"hero:SendBroadcastReaction({FilterData = {}}, 1)", "error: Unexpected number of arguments to LuaAISendBroadcast"},
        {"hero.SendBroadcastReaction(hero)", "error: Unexpected number of arguments to LuaAISendBroadcast"},
    };
    // The colon passes hero as the first argument, so the accepted count is two: the call with an
    // extra 1 has three and the dotted call has one.
    for (const auto& row : errors) EXPECT_EQ(RunScoped(row.script), row.answer) << row.script;
    // The earlier calls did reach the evaluation, which answered 0 because reacting was left at
    // its default.
    EXPECT_EQ(B().queue.count, 0) << "nobody reacted: nothing was posted";
}

TEST_F(CreatureBroadcastTest, AReactionPostsTheMessageAndTheQueueHoldsEight) {
    B().reacting = 20;
    // The flag's value is the number 1, which Lua counts as true.
    ASSERT_EQ(RunScoped("hero:SendBroadcastReaction({ReactionFlags = {kRFTargetBroadcaster = 1}, FilterData = {}})"),
              "");
    ASSERT_EQ(B().queue.count, 1);
    const LuaBroadcastMessage& m = B().queue.messages[0];
    EXPECT_EQ(m.count, uint32_t(kLuaBroadcastMessageReactions)) << "15 of the 20 kept";
    EXPECT_EQ(m.reactions[14].creature, 114u);
    EXPECT_EQ(m.targetBroadcaster, 1);
    EXPECT_NE(m.broadcaster, 0u);
    // With the first message this makes ten sends for eight places. The two that are dropped raise
    // no error, as each script still returns an empty string.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(RunScoped("hero:SendBroadcastReaction({FilterData = {}})"), "");
    EXPECT_EQ(B().queue.count, kLuaBroadcastPending) << "the ninth and later are dropped";
}

} // namespace
