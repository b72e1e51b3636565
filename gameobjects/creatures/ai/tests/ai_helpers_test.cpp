// Effect filters, directional ranges that wrap, move-target weights with overrides, a creature's
// meter list and its meter conditions, the signed colour byte, and the sweeps over every AI.
#include "gameobjects/creatures/ai/ai_helpers.h"

#include "gameobjects/creatures/ai/go_ai_hooks.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/tests/health_test_support.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/tests/creature_test_support.h"

#include "gameobjects/go_pool.h"

#include <memory>
#include <vector>

namespace {

using namespace gotest;

class AIHelpersTest : public CreatureWorld {};

// The expected results depend on three things: which team the creature belongs to, whether it is
// the player's own soldier, and how the linked soldier relates to the player. The player double
// must therefore be set before the rows run.
TEST_F(AIHelpersTest, EffectFilters) {
    Pools({"goSoldier"}, 3);
    // Teams 1 and 2 are made hostile to each other. The entries stand in the order 2, 1, so a
    // lookup must go by the team number an entry carries and not by its position.
    static const uint8_t kHostileTo1[] = {2};
    static const uint8_t kHostileTo2[] = {1};
    static const FactionEntry kEntries[] = {{2, kHostileTo2, 1}, {1, kHostileTo1, 1}};
    const FactionTable table{kEntries, 2};
    FactionTable_Install(&table);
    goPlayer player;
    goAI enemyBrain, friendBrain;
    player.Possess(MakeSoldier("Hero"));
    enemyBrain.Possess(MakeSoldier("Enemy"));
    friendBrain.Possess(MakeSoldier("Friend"));
    player.SetBaseTeam(1);
    enemyBrain.SetBaseTeam(2);
    friendBrain.SetBaseTeam(1);
    // The double holds the address of a stack object, so it is cleared at the end of the test, as
    // is the faction table, which is also a local.
    doubles().player = &player;
    goSoldier* hero = player.creature;
    goSoldier* enemy = enemyBrain.creature;
    goSoldier* ally = friendBrain.creature;
    struct Row {
        const goSoldier* creature;
        int32_t flags;
        const goSoldier* linked;
        bool matches;
    };
    // With 0x01 alone the enemy matches, while the ally and the hero do not. The ally rows that
    // match also carry 0x04. Bit 0x10 goes with a link to the hero and 0x20 with a link that is
    // not the hero: 0x15 on the ally holds for hero and fails for ally. The last row, 0x30, has
    // neither 0x01 nor 0x04, so a suitable link alone is not enough.
    const Row rows[] = {
        {enemy, 0, nullptr, false},   {enemy, 0x01, nullptr, true}, {ally, 0x01, nullptr, false},
        {hero, 0x01, nullptr, false}, {enemy, 0x09, hero, false},   {enemy, 0x19, hero, true},
        {enemy, 0x29, ally, true},    {ally, 0x15, hero, true},     {ally, 0x15, ally, false},
        {ally, 0x25, nullptr, true},  {ally, 0x30, hero, false},
    };
    for (const Row& row : rows)
        EXPECT_EQ(goSoldier_MatchesEffectFilter(row.creature, row.flags, row.linked), row.matches)
            << row.flags;
    doubles().player = nullptr;
    FactionTable_Install(nullptr);
}

TEST_F(AIHelpersTest, DirectionalRangesWrap) {
    DirectionalEntry entry{};
    const int owner = 0;
    // The start lies above the end, so this range runs from 5.5 up through the full turn and on to
    // 0.5. That is why both 6.0 and 0.2 belong to it.
    entry.records[0] = {5.5f, 0.5f, nullptr};
    // Only the address of owner matters; it serves as an identity and its value is not used.
    entry.records[1] = {2.0f, 4.0f, &owner};
    entry.count = 2;
    struct Row {
        float angle;
        int32_t record; // -1: none
    };
    // Both ends count as inside, as 5.5 and 0.5 show. The two misses fall in the gaps: 4.5 between
    // the end of record 1 and the start of record 0, and 1.0 between the end of record 0 and the
    // start of record 1.
    const Row rows[] = {{6.0f, 0}, {0.2f, 0}, {5.5f, 0}, {0.5f, 0}, {3.0f, 1}, {4.5f, -1}, {1.0f, -1}};
    for (const Row& row : rows) {
        const DirectionalRecord* found = DirectionalTable_FindByAngle(&entry, row.angle);
        EXPECT_EQ(found, row.record < 0 ? nullptr : &entry.records[row.record]) << row.angle;
    }
    // The search without an owner found record 1 at 3.0 whoever owned it; this one also compares
    // owners. At 6.0 the angle fits record 0, but that record has a null owner, so the result is
    // null.
    EXPECT_EQ(DirectionalTable_FindByAngleFor(&entry, 3.0f, &owner), &entry.records[1]);
    EXPECT_EQ(DirectionalTable_FindByAngleFor(&entry, 6.0f, &owner), nullptr) << "another owner's range";
    // The records after the first two were zeroed by the initializer and cover 0 to 0 only, so
    // reading them cannot produce a match for 4.5.
    entry.count = 99;
    EXPECT_EQ(DirectionalTable_FindByAngle(&entry, 4.5f), nullptr) << "an oversized count reads 8";
    EXPECT_EQ(DirectionalTable_FindByAngle(nullptr, 1.0f), nullptr);
}

TEST_F(AIHelpersTest, MoveTargetWeightsAndOverrides) {
    ms::MoveSystem system(nullptr);
    ms::MoveTarget& target = system.target;
    // The weight also depends on the state flags of the system, as the 0x800 step further down
    // shows, so the target needs its way back to the system before the first query.
    target.owner = &system;
    EXPECT_EQ(target.GetEntryWeight(3, nullptr), 0.5f);
    target.SetOverride(3, 0.9f);
    EXPECT_EQ(target.GetEntryWeight(3, nullptr), 0.9f);
    EXPECT_EQ(target.GetEntryWeight(4, nullptr), 0.5f) << "mode 1 answers its own entry only";
    // This call takes no value; the answer comes from overrideValue, set separately on the next
    // line. From then on the index no longer matters, not even -1.
    target.SetOverrideAll();
    target.overrideValue = 0.25f;
    for (int32_t i : {-1, 0, 3, 40}) EXPECT_EQ(target.GetEntryWeight(i, nullptr), 0.25f) << i;
    target.ClearOverride();
    EXPECT_EQ(target.overrideIndex, -1);
    EXPECT_EQ(target.GetEntryWeight(3, nullptr), 0.5f);
    // The asker here is null and so cannot count as hostile, which turns the default 0.5 into 0.
    system.stateFlags = 0x800;
    EXPECT_EQ(target.GetEntryWeight(3, nullptr), 0.0f) << "only hostile askers";

    target.weight = 0.0f;
    target.weightGoal = 1.0f;
    // The call first moves the weight toward the goal already stored and only then stores the new
    // one. Starting at 0 with the old goal 1 and a factor of 0.5, the weight becomes 0.5 although
    // the goal passed in is 0.
    target.SetWeightGoal(0.0f, 0.5f);
    EXPECT_FLOAT_EQ(target.weight, 0.5f);
    EXPECT_FLOAT_EQ(target.weightGoal, 0.0f);
    target.snap = 1;
    target.weightGoal = 2.0f;
    // With snap set the factor 0.1 plays no part: the weight goes straight to 2, the goal stored
    // before the call, and not to the 3 passed in. The snap is used up by this one call.
    target.SetWeightGoal(3.0f, 0.1f);
    EXPECT_FLOAT_EQ(target.weight, 2.0f) << "a snap jumps to the previous goal";
    EXPECT_EQ(target.snap, 0);
}

// A target linked to one soldier answers only it (move flag 0x2000); hit volumes that do not opt
// out answer only askers that may strike them, by hostility and by the requirement they name.
TEST_F(AIHelpersTest, MoveTargetWeightsFollowTheLinkAndTheHitVolumes) {
    // The friend shares team 2 with the target and the foe is on team 1, so the two askers differ
    // in hostility toward the target.
    Pools({"goSoldier"}, 3);
    static const uint8_t kHostileTo1[] = {2};
    static const uint8_t kHostileTo2[] = {1};
    static const FactionEntry kEntries[] = {{2, kHostileTo2, 1}, {1, kHostileTo1, 1}};
    const FactionTable table{kEntries, 2};
    FactionTable_Install(&table);
    goAI targetBrain, foeBrain, friendBrain;
    targetBrain.Possess(MakeSoldier("Target"));
    foeBrain.Possess(MakeSoldier("Foe"));
    friendBrain.Possess(MakeSoldier("Friend"));
    targetBrain.SetBaseTeam(2);
    foeBrain.SetBaseTeam(1);
    friendBrain.SetBaseTeam(2);
    goSoldier* self = targetBrain.creature;
    ms::MoveSystem system(self);
    ms::MoveTarget& target = system.target;
    target.owner = &system;

    constexpr int32_t kPool = 12;
    // The link is stored as an object id, so the foe's object has to be registered in a pool
    // before GameObjectId_Of can give an id that resolves.
    ASSERT_TRUE(GameObjectPool_CreateWithId(kPool));
    goGameObject* foeObject = foeBrain.creature->gameObject;
    ASSERT_TRUE(GameObjectPool_Register(foeObject, kPool, nullptr));
    system.stateFlags = 0x2000;
    EXPECT_EQ(target.GetEntryWeight(0, &friendBrain), 0.5f) << "no link: no restriction";
    self->linkedSoldierId = GameObjectId_Of(foeObject);
    EXPECT_EQ(target.GetEntryWeight(0, &foeBrain), 0.5f);
    EXPECT_EQ(target.GetEntryWeight(0, &friendBrain), 0.0f) << "not the linked soldier";
    // The soldier itself still exists, but its id no longer resolves. The restriction stays in
    // force, so even the foe that was accepted a moment ago now gets 0.
    GameObjectPool_Unregister(foeObject);
    EXPECT_EQ(target.GetEntryWeight(0, &foeBrain), 0.0f) << "a link to an object that is gone";
    self->linkedSoldierId = 0;
    system.stateFlags = 0;
    GameObjectPool_ReleaseId(kPool, false);

    // Slot 0 is empty: mode 1 asks for an empty slot, mode 0 for a held pickup.
    static const ActionRequirement kEmptySlot{0, 0, 0, 0, 1};
    // Slot 0 holds nothing, so this requirement fails where kEmptySlot passes. The last two rows
    // differ in nothing else.
    static const ActionRequirement kHeldPickup{0, 0, 0, 0, 0};
    struct Row {
        uint32_t volumeFlags;
        uint32_t askerFlags;
        uint32_t state;
        goAI* asker;
        const ActionRequirement* requirement;
        float weight;
    };
    // The first three rows show that a volume refuses the foe unless the asker carries 0x200 or
    // the volume carries 0x4000000. State bit 0x2000000 on the target refuses even an asker with
    // 0x200. Volume bit 0x400000 then admits the friend but not the foe, and 0x800000 the foe but
    // not the friend.
    const Row rows[] = {
        {0, 0, 0, &foeBrain, nullptr, 0.0f},
        {0, 0x200, 0, &foeBrain, nullptr, 0.5f},
        {0x4000000, 0, 0, &foeBrain, nullptr, 0.5f},
        {0, 0x200, 0x2000000, &foeBrain, nullptr, 0.0f},
        {0x400000, 0x200, 0, &foeBrain, nullptr, 0.0f},
        {0x400000, 0x200, 0, &friendBrain, nullptr, 0.5f},
        {0x800000, 0x200, 0, &friendBrain, nullptr, 0.0f},
        {0x800000, 0x200, 0, &foeBrain, nullptr, 0.5f},
        {0, 0x200, 0, &foeBrain, &kEmptySlot, 0.5f},
        {0, 0x200, 0, &foeBrain, &kHeldPickup, 0.0f},
    };
    // A volume count of one brings these checks into play: the foe got 0.5 without any asker flags
    // earlier in this test and gets 0 in the first row.
    self->hitVolumes.count = 1;
    for (const Row& row : rows) {
        self->hitVolumes.flags = row.volumeFlags;
        self->hitVolumes.requirement = row.requirement;
        self->stateWord = row.state;
        row.asker->flags = row.askerFlags;
        EXPECT_EQ(target.GetEntryWeight(0, row.asker), row.weight)
            << std::hex << row.volumeFlags << " " << row.askerFlags << " " << row.state;
        // The same two brains serve several rows, so neither is left carrying flags from a row
        // already done.
        row.asker->flags = 0;
    }
    self->stateWord = 0;
    self->hitVolumes = CreatureHitVolumes{};
    FactionTable_Install(nullptr);
}

TEST(ListNodes, InitLinksToItselfAndTheFlaggedNodeIsFound) {
    int payload = 0;
    goListNode head, a, b, c;
    ListNode_Init(&head, nullptr);
    EXPECT_EQ(head.next, &head);
    EXPECT_EQ(head.previous, &head);
    EXPECT_EQ(ListNode_FindFlagged(&head), nullptr) << "empty";
    head.flags = kListNodeFlagged;
    EXPECT_EQ(ListNode_FindFlagged(&head), nullptr) << "the head is not a member";
    ListNode_Init(&a, &payload);
    EXPECT_EQ(a.data, &payload);
    ListNode_Init(&b, nullptr);
    ListNode_Init(&c, nullptr);
    // Only the next links are joined; each previous still points at its own node. The search
    // therefore has to walk forward, and it stops when it comes back to the head.
    head.next = &a, a.next = &b, b.next = &c, c.next = &head;
    a.flags = 0x4 | 0x10; // bits 2 and 4 only
    b.flags = kListNodeFlagged;
    c.flags = kListNodeFlagged;
    EXPECT_EQ(ListNode_FindFlagged(&head), &b) << "the first flagged";
    // The ring is cut after c. A flagged node before the cut is still found, and once c loses its
    // flag the walk has to stop at the null link instead of following it.
    c.next = nullptr;
    b.flags = 0;
    EXPECT_EQ(ListNode_FindFlagged(&head), &c);
    c.flags = 0;
    EXPECT_EQ(ListNode_FindFlagged(&head), nullptr) << "a broken link ends the walk";
    EXPECT_EQ(ListNode_FindFlagged(nullptr), nullptr);
}

// The list in order: add (a key again replaces the old meter), add the missing ones, find and
// read, add to a value, signal, remove and clear; the update clamps with the maximum winning
// over a minimum above it.
TEST_F(AIHelpersTest, MeterListKeepsItsOrderAndTheMaximumWins) {
    Pools({"goSoldier"}, 1);
    ms::MeterHooks hooks{};
    // The hook returns the plain base, so the limits in the definitions below are the exact
    // numbers the update clamps to.
    hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base; };
    ms::MeterHooks_Install(&hooks);
    auto definition = [](uint64_t name, float low, float high, float initial) {
        dc::tMeterBase d{};
        d.Name = name;
        d.Min.Base = low;
        d.Max.Base = high;
        d.Initial = initial;
        return d;
    };
    dc::tMeterBase health = definition(1, 0, 100, 100), blood = definition(2, 0, 50, 10),
                   stamina = definition(3, 0, 10, 5), again = definition(2, 0, 50, 20);
    goSoldier* s = MakeSoldier("Meters");
    ASSERT_NE(s, nullptr);
    // Starts from a known empty list, so the order checks see only the meters added here.
    CreatureMeterList_Clear(s);
    // Reads the keys by following next from the head. It copes with both a ring and a list ending
    // in null, skips nodes without a definition, and is bounded by kCreatureMeterCount so that a
    // badly linked list cannot loop forever.
    auto order = [s] {
        std::vector<uint64_t> keys;
        ms::CreatureMeter* m = s->meters;
        for (int32_t i = 0; m != nullptr && i < kCreatureMeterCount; ++i, m = m->next) {
            if (m->definition != nullptr) keys.push_back(m->definition->Name);
            if (m->next == s->meters) break;
        }
        return keys;
    };
    EXPECT_EQ(order(), std::vector<uint64_t>{});
    ASSERT_NE(CreatureMeterList_Add(s, &health), nullptr);
    ASSERT_NE(CreatureMeterList_Add(s, &blood), nullptr);
    // The null entry must be passed over without being counted. Health and blood are already
    // present and keep their places.
    const dc::tMeterBase* const all[] = {&health, &blood, &stamina, nullptr};
    EXPECT_EQ(CreatureMeterList_AddMissing(s, all, 4), 1) << "only stamina was missing";
    EXPECT_EQ(order(), (std::vector<uint64_t>{1, 2, 3}));
    ASSERT_NE(CreatureMeterList_Add(s, &again), nullptr) << "key 2 again: the old one goes";
    // The replacement goes to the end of the list and does not take over the old place, so 1, 2, 3
    // becomes 1, 3, 2.
    EXPECT_EQ(order(), (std::vector<uint64_t>{1, 3, 2}));
    // The lookup goes by Name: blood is no longer the definition in the list, but it shares key 2
    // with again and so reads that meter's 20.
    EXPECT_FLOAT_EQ(CreatureMeterList_GetValue(s, &blood), 20.0f) << "the new definition's initial value";
    bool found = false;
    EXPECT_EQ(CreatureMeterList_Find(s, &stamina, &found)->definition, &stamina);
    EXPECT_TRUE(found);
    // Stamina starts at its initial 5, so adding 2 gives 7, still below its maximum of 10. Key 9
    // is not in the list, so the same call reports false for it.
    EXPECT_TRUE(CreatureMeterList_AddValue(s, 3, 2.0f));
    EXPECT_FLOAT_EQ(CreatureMeterList_GetValue(s, &stamina), 7.0f);
    EXPECT_FALSE(CreatureMeterList_AddValue(s, 9, 1.0f));
    EXPECT_TRUE(CreatureMeterList_Signal(s, &stamina, 7));
    EXPECT_FALSE(CreatureMeterList_Signal(s, &stamina, 3)) << "signals are 4 to 7";

    // A minimum above the maximum: the maximum wins.
    dc::tMeterBase* live =
        const_cast<dc::tMeterBase*>(CreatureMeterList_Find(s, &stamina, &found)->definition);
    live->Min.Base = 12.0f;
    // The value 7 is first raised to the minimum 12 and then cut to the maximum 10. Clamping in
    // the opposite order would leave 12.
    CreatureMeterList_Update(s);
    EXPECT_FLOAT_EQ(CreatureMeterList_GetValue(s, &stamina), 10.0f);
    live->Min.Base = 8.0f;
    live->Max.Base = 20.0f;
    // The limits are now 8 to 20 and the value stays at 10: the earlier clamp changed the stored
    // value, so it does not return to 7.
    CreatureMeterList_Update(s);
    EXPECT_FLOAT_EQ(CreatureMeterList_GetValue(s, &stamina), 10.0f) << "inside its limits: kept";

    // Removing the head means s->meters has to move on to the next meter, which the order check
    // confirms because it starts from there.
    EXPECT_TRUE(CreatureMeterList_Remove(s, 1)) << "the first one";
    EXPECT_EQ(order(), (std::vector<uint64_t>{3, 2}));
    EXPECT_FALSE(CreatureMeterList_Remove(s, 1));
    // The flag was left true by the lookup before, so a failed search must write false and not
    // merely leave it alone. GetValue for the same key then gives 0, not the definition's initial
    // 100.
    EXPECT_FALSE(CreatureMeterList_Find(s, &health, &found));
    EXPECT_FALSE(found);
    EXPECT_FLOAT_EQ(CreatureMeterList_GetValue(s, &health), 0.0f);
    CreatureMeterList_Clear(s);
    EXPECT_EQ(order(), std::vector<uint64_t>{});
    EXPECT_EQ(CreatureMeterList_Add(nullptr, &health), nullptr);
    ms::MeterHooks_Install(nullptr);
}

TEST_F(AIHelpersTest, AMeterConditionHoldsInsideItsBoundsOnly) {
    Pools({"goSoldier"}, 1);
    ms::MeterHooks hooks{};
    // The scaled bound: its base times the creature's scale (2 here).
    hooks.evaluate = [](const dc::tModFloat* v, goCreature*, goCreature*) { return v->Base * 2.0f; };
    ms::MeterHooks_Install(&hooks);
    dc::tMeterBase rage{};
    rage.Name = 5;
    rage.Max.Base = 100.0f;
    rage.Initial = 30.0f;
    goSoldier* s = MakeSoldier("Conditions");
    ASSERT_NE(s, nullptr);
    CreatureMeterList_Clear(s);
    ASSERT_NE(CreatureMeterList_Add(s, &rage), nullptr);
    struct Row {
        const char* what;
        uint64_t id;
        float minimum, maximum; // bases: the bounds are twice these
        bool holds;
    };
    // Both bounds are inclusive. A minimum of 16 becomes 32 and a maximum of 14 becomes 28, each
    // just excluding 30. Reversed bounds of 40 and 20 admit nothing. In the last row an absent
    // meter reads as 0, which would lie within 0 to 100, so the condition has to fail because the
    // meter is not there.
    const Row rows[] = {
        {"inside", 5, 10, 20, true},
        {"at the minimum", 5, 15, 20, true},
        {"at the maximum", 5, 10, 15, true},
        {"below", 5, 16, 20, false},
        {"above", 5, 10, 14, false},
        {"the minimum above the maximum", 5, 20, 10, false},
        {"no meter of the id", 6, 0, 50, false},
    };
    for (const Row& row : rows) {
        MeterCondition condition;
        condition.meterId = row.id;
        condition.minimum.Base = row.minimum;
        condition.maximum.Base = row.maximum;
        EXPECT_EQ(goSoldier_CheckMeterCondition(s, &condition), row.holds) << row.what;
    }
    EXPECT_TRUE(goSoldier_CheckMeterCondition(s, nullptr)) << "no condition";
    CreatureMeterList_Clear(s);
    ms::MeterHooks_Install(nullptr);
}

class AISweepTest : public healthtest::HealthWorld {
protected:
    // Hooks are taken out here and not in the test bodies, so a test that stops early leaves none
    // installed for the next one.
    void TearDown() override {
        goAIHooks_Install(nullptr);
        CreatureFrameSeams_Install(nullptr);
        ais_.clear(); // before their creatures go
        HealthWorld::TearDown();
    }
    /// A registered AI of the team with a creature that has its death record.
    goAI* AI(const char* name, uint8_t team) {
        ais_.push_back(std::make_unique<goAI>());
        goAI* ai = ais_.back().get();
        // Registration puts the AI in the list the sweeps walk; without it a sweep passes the AI
        // by, whatever its team.
        ai->Register();
        ai->SetBaseTeam(team);
        ai->creature = Soldier(name, ai);
        return ai;
    }
    // Owns the AIs made by AI(). Each is allocated separately, so the pointers handed out stay
    // valid while the vector grows.
    std::vector<std::unique_ptr<goAI>> ais_;
};

// Mask 253 has every bit but bit 1 set, and 241 also lacks bits 2 and 3. The flag passed with 241
// narrows the sweep to team 5, so teams 0 and 4 survive although their bits are set. Team 7 and
// the unset team survive both sweeps.
TEST_F(AISweepTest, AKillSweepFinishesTheDeathsOfTheMasksTeamsOnly) {
    struct Row {
        const char* name;
        uint8_t team;
        bool killedBy253;
        bool killedBy241WithTeamFive;
    };
    const Row rows[] = {
        {"Team0", 0, true, false},     {"Team1", 1, false, false},
        {"Team2", 2, true, false},     {"Team3", 3, true, false},
        {"Team4", 4, true, false},     {"Team5", 5, true, true},
        {"Team7", 7, false, false},    {"Unset", kCreatureTeamUnset, false, false},
        {"Excluded", 2, false, false},
    };
    for (const bool onlyTeamFive : {false, true}) {
        SCOPED_TRACE(onlyTeamFive ? "mask 241, team 5 only" : "mask 253");
        std::vector<goAI*> made;
        for (const Row& row : rows) made.push_back(AI(row.name, row.team));
        // This AI is on team 2, which mask 253 covers, so only its absence from the list can spare
        // it.
        goAI unregistered;
        unregistered.SetBaseTeam(2);
        unregistered.creature = Soldier("Unregistered", &unregistered);
        // Relies on the excluded row being the last in the table. It shares team 2 with a row that
        // is killed, so the exclusion alone saves it.
        const goSoldier* excluded = made.back()->creature;
        const int32_t finished = onlyTeamFive
                                     ? AISweep_KillByTeamMask(excluded, kAISweepMaskAllButTeams1To3, true)
                                     : AISweep_KillByTeamMask(excluded, kAISweepMaskAllButTeam1, false);
        int32_t expected = 0;
        for (size_t i = 0; i < std::size(rows); ++i) {
            const bool killed = onlyTeamFive ? rows[i].killedBy241WithTeamFive : rows[i].killedBy253;
            expected += killed ? 1 : 0;
            EXPECT_EQ(made[i]->creature->IsDeathFinished(), killed) << rows[i].name;
        }
        EXPECT_EQ(finished, expected);
        EXPECT_FALSE(unregistered.creature->IsDeathFinished()) << "not in the AI list";
        // After mask 253 only the excluded soldier is left for this sweep, which gives 1. After
        // the team 5 round, teams 0, 2, 3 and 4 and the excluded soldier are still alive, which
        // gives 5.
        EXPECT_EQ(AISweep_KillByTeamMask(nullptr, kAISweepMaskAllButTeam1, false), onlyTeamFive ? 5 : 1)
            << "a finished death is not finished again; the excluded one is taken without exclusion";
        unregistered.creature = nullptr;
        // Empties the AI list, so the second round counts only its own AIs.
        ais_.clear();
    }
}

TEST_F(AISweepTest, AWarpSweepAbortsTheInteractionAndWarpsTeamOneOnly) {
    // Static, because the hooks are lambdas without captures and can reach only static storage.
    // They are cleared by hand since they outlive one run of the test.
    static std::vector<const goSoldier*> aborted;
    static std::vector<const goSoldier*> reset;
    aborted.clear();
    reset.clear();
    CreatureFrameSeamHooks frame{};
    frame.forceAbortInteraction = [](goSoldier* s) { aborted.push_back(s); };
    CreatureFrameSeams_Install(&frame);
    goAIHooks h{};
    // Answers with a point one unit along X from the centre, so a warp is told apart from a copy
    // of the player's position: a player at X 5 and Z 7 sends the ally to X 6 and Z 7.
    h.nearestNavPoint = [](const goAINavFilter&, Vec4 centre, Vec4, goAINavPoint* out) {
        out->position = Vec4_Set(Vec4_GetX(centre) + 1.0f, 0.0f, Vec4_GetZ(centre), 1.0f);
        return true;
    };
    // Reports ground at height 0 straight below the start, leaving X and Z as the navigation point
    // gave them.
    h.castDown = [](goSoldier*, Vec4 from, Vec4, Vec4* hit) {
        *hit = Vec4_Set(Vec4_GetX(from), 0.0f, Vec4_GetZ(from), 1.0f);
        return true;
    };
    h.resetMotion = [](goSoldier* s) { reset.push_back(s); };
    goAIHooks_Install(&h);
    goPlayer player;
    goSoldier* hero = Soldier("Hero", &player);
    player.creature = hero;
    Mat44 at = Mat44_Identity();
    at.r[3] = Vec4_Set(5.0f, 0.0f, 7.0f, 1.0f);
    hero->PlaceAt(at);
    doubles().player = &player;
    goAI* ally = AI("Ally", 1);
    goAI* other = AI("Other", 2);
    goAI* unset = AI("Unset", kCreatureTeamUnset);

    EXPECT_EQ(AISweep_WarpToPlayer(), 1);
    // Both lists hold the ally exactly once, which also shows that the AIs on team 2 and on no
    // team were neither interrupted nor reset.
    EXPECT_EQ(aborted, (std::vector<const goSoldier*>{ally->creature}));
    EXPECT_EQ(reset, (std::vector<const goSoldier*>{ally->creature}));
    Vec4 position;
    ally->creature->GetWorldPosition(&position);
    EXPECT_FLOAT_EQ(Vec4_GetX(position), 6.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(position), 7.0f);
    other->creature->GetWorldPosition(&position);
    EXPECT_FLOAT_EQ(Vec4_GetX(position), 0.0f);
    EXPECT_NE(unset->creature, nullptr);
    // The player is a local, so the shared double must let go of it before the test returns.
    doubles().player = nullptr;
    player.creature = nullptr;
}

// The three points fit byte / 127.5 - 1. For 128 that is 1.00392 - 1, so the middle of the byte
// range lands slightly above zero and not on it.
TEST(ColorByte, ToSigned) {
    EXPECT_FLOAT_EQ(Color_ByteToSigned(0), -1.0f);
    EXPECT_FLOAT_EQ(Color_ByteToSigned(255), 1.0f);
    EXPECT_NEAR(Color_ByteToSigned(128), 0.00392f, 1e-4f);
}

} // namespace
