#include "gameobjects/creatures/ai/fight/ai_fight_decisions.h"
#include "gameobjects/creatures/ai/fight/hit_history.h"
#include "gameobjects/creatures/ai/fight/tests/fight_test_support.h"

#include <gtest/gtest.h>

#include <bit>

using fighttest::Action;
using fighttest::Instr;
using fighttest::Leaf;
using fighttest::World;

namespace {

TEST(AIConditions, KindsAndOperatorsCompareAsStored) {
    World w;
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(0, 0, -3); // 3 m ahead
    w[self].facts.health = 50.0f;
    w[self].facts.maxHealth = 100.0f;
    w[self].facts.aiTableByte = 2;
    struct Case {
        uint8_t predicate, op;
        float operand;
        bool holds;
    } cases[] = {
        {2, kAIOpEq, 3.00009f, true}, // float equality within 0.0001, exclusive
        {2, kAIOpEq, 3.0002f, false}, {2, kAIOpNe, 3.0002f, true},
        {2, kAIOpLt, 4.0f, true},     {12, kAIOpLe, 0.5f, true}, // health fraction
        {9, kAIOpEq, 1.0f, true},                                // in front
        {9, kAIOpEq, 0.7f, false},                               // boolean operand truncated to 0
        {10, kAIOpLt, 1.0f, true},                               // a boolean with operator 2 always holds
        {99, kAIOpEq, 2.9f, true},                               // integer operand truncated to 2
        {99, kAIOpGt, 2.9f, false},   {2, 9, 0.0f, true},        // operators above 5 hold
        {109, kAIOpEq, 0.0f, false},                             // past the table: false, logged
    };
    for (const Case& c : cases) {
        Instr i(c.predicate, c.op, c.operand);
        EXPECT_EQ(bhvrExpr_EvalCondition(i.get(), w.S(self), &target), c.holds)
            << int(c.predicate) << " op " << int(c.op) << " " << c.operand;
    }
    // Entries 88, 89 and 92 keep their stored kinds.
    EXPECT_EQ(AIPred_Kind(88), kAIPredBool);
    EXPECT_EQ(AIPred_Kind(89), kAIPredFloat);
    EXPECT_EQ(AIPred_Kind(92), kAIPredBool);
    // A maximum of 0 gives a fraction of 0, not a division by zero.
    w[self].facts.maxHealth = 0.0f;
    Instr zero(12, kAIOpEq, 0.0f);
    EXPECT_TRUE(bhvrExpr_EvalCondition(zero.get(), w.S(self), &target));
}

// 7, 88 and 89 read self's entry in the target's fight knowledge.
TEST(AIConditions, FightKnowledgePredicatesReadSelfsEntryInTheTargets) {
    World w;
    const TypedHandle self = w.Add(1, 0, 0);
    TypedHandle target = w.Add(0, 0, -3);
    static struct {
        bool has;
        uint8_t clear;
    } entry;
    AIPredHooks p = AIPredHooks_Installed();
    p.knowledgeEntry = [](goSoldier*, goSoldier*, float at[3], uint8_t* clear) {
        at[0] = 4.0f, at[1] = 0.0f, at[2] = 4.0f; // 5 m from self
        *clear = entry.clear;
        return entry.has;
    };
    AIPredHooks_Install(&p);
    auto eval = [&](uint8_t predicate) {
        Instr i(predicate, kAIOpEq, 1.0f);
        return bhvrExpr_EvalCondition(i.get(), w.S(self), &target);
    };
    auto distance = [&] {
        return std::bit_cast<float>(kAIPredicateTable[88].routine(w.S(self), &target, nullptr, nullptr));
    };
    struct Row {
        bool has;
        uint8_t clear;
        bool obstructed, known;
        float distance;
    } rows[] = {{false, 0, false, false, 0.0f}, {true, 1, false, true, 5.0f}, {true, 0, true, true, 5.0f}};
    for (const Row& r : rows) {
        entry = {r.has, r.clear};
        EXPECT_EQ(eval(7), r.obstructed) << r.has << int(r.clear);
        // A yes or no under the float kind: the raw value is 1 or 0.
        EXPECT_EQ(kAIPredicateTable[89].routine(w.S(self), &target, nullptr, nullptr), r.known ? 1u : 0u);
        EXPECT_FLOAT_EQ(distance(), r.distance) << r.has;
    }
}

TEST(AIConditions, NearbyQueryCountsOrStopsAtOne) {
    World w;
    const TypedHandle self = w.Add(0, 0, 0);
    w.Add(1, 0, 0), w.Add(0, 0, 2), w.Add(-2, 0, 0), w.Add(30, 0, 0); // three in range
    TypedHandle none = 0;
    Instr count(53, kAIOpEq, 3.0f);
    count.At<float>(52, 5.0f);
    Instr any(52, kAIOpEq, 1.0f);
    any.At<float>(52, 5.0f);
    EXPECT_TRUE(bhvrExpr_EvalCondition(count.get(), w.S(self), &none));
    EXPECT_TRUE(bhvrExpr_EvalCondition(any.get(), w.S(self), &none));
    // 52's value is the number counted before it stopped: 1.
    Instr stopped(53, kAIOpEq, 1.0f);
    stopped.At<float>(52, 1.5f);
    EXPECT_TRUE(bhvrExpr_EvalCondition(stopped.get(), w.S(self), &none));
    // A data-group filter admits only listed groups.
    w[2].facts.dataGroup = 0xC0FFEE;
    const uint64_t groups[1] = {0xC0FFEE};
    Instr filtered(53, kAIOpEq, 1.0f);
    filtered.At<const void*>(8, groups).At<uint32_t>(16, 1).At<float>(52, 5.0f);
    EXPECT_TRUE(bhvrExpr_EvalCondition(filtered.get(), w.S(self), &none));
    // So does a move-set list, on each creature's current move set; both lists must admit it.
    w[3].moves.moveSet = 0x5E7, w[4].moves.moveSet = 0x5E7, w[2].moves.moveSet = 0x1;
    const uint64_t sets[1] = {0x5E7};
    Instr bySet(53, kAIOpEq, 2.0f);
    bySet.At<const void*>(40, sets).At<uint32_t>(48, 1).At<float>(52, 5.0f);
    EXPECT_TRUE(bhvrExpr_EvalCondition(bySet.get(), w.S(self), &none));
    Instr byBoth(53, kAIOpEq, 0.0f);
    byBoth.At<const void*>(8, groups).At<uint32_t>(16, 1).At<const void*>(40, sets).At<uint32_t>(48, 1);
    byBoth.At<float>(52, 5.0f);
    EXPECT_TRUE(bhvrExpr_EvalCondition(byBoth.get(), w.S(self), &none));
}

TEST(AIConditions, ListsStopAtTheFirstFailureAndConnectedBindsAndFirst) {
    World w;
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(0, 0, -3);
    // The on-screen timer writes on every evaluation: it counts how often it ran.
    float timer = 0.0f;
    static float* s_timer = nullptr;
    s_timer = &timer;
    AIPredHooks h = AIPredHooks_Installed();
    h.onScreenTimer = [](goSoldier*) { return s_timer; };
    h.projectToScreen = [](const float*, bool* culled, float* nx, float* ny) {
        *culled = false, *nx = 0.0f, *ny = 0.0f;
        return true;
    };
    h.frameStep = [] { return 1.0f; };
    AIPredHooks_Install(&h);
    Instr tick(31, kAIOpEq, 0.0f);
    tick.At<float>(20, 1.0f).At<float>(24, 1.0f).At<float>(16, 1000.0f);
    Instr fail(2, kAIOpGt, 10.0f), pass(2, kAIOpLt, 10.0f);
    const AICondition* items[] = {fail.get(), tick.get()};
    AIConditionList list{items, 2};
    EXPECT_FALSE(AIPred_EvalConditionList(&list, w.S(self), &target));
    EXPECT_EQ(timer, 0.0f); // never reached
    AIConditionList empty{nullptr, 0};
    EXPECT_TRUE(AIPred_EvalConditionList(&empty, w.S(self), &target));
    // Entry 87 evaluates every instruction.
    const AICondition* anyItems[] = {pass.get(), tick.get()};
    Instr anyOf(87, kAIOpEq, 1.0f);
    anyOf.At<const void*>(8, anyItems).At<uint32_t>(16, 2);
    EXPECT_TRUE(bhvrExpr_EvalCondition(anyOf.get(), w.S(self), &target));
    EXPECT_EQ(timer, 1.0f);
    // a or b and c = a or (b and c): true or (false and false) holds; false or (true and false) not.
    auto connected = [&](const AICondition* a, const AICondition* b, const AICondition* c) {
        AIConnectedItem it[3] = {{0, {}, a}, {1, {}, b}, {0, {}, c}};
        AIConnectedList l{it, 3};
        return AIPred_EvalConnected(w.S(self), &target, &l);
    };
    EXPECT_TRUE(connected(pass.get(), fail.get(), fail.get()));
    EXPECT_FALSE(connected(fail.get(), pass.get(), fail.get()));
    EXPECT_TRUE(connected(fail.get(), pass.get(), pass.get()));
    AIConnectedList none{nullptr, 0};
    EXPECT_FALSE(AIPred_EvalConnected(w.S(self), &target, &none));
}

TEST(AIConditions, FactsAreGatheredOncePerEvaluationAndReadFreshAfterIt) {
    World w;
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(0, 0, -3);
    w[self].facts.health = w[target].facts.health = 50.0f;
    w[self].facts.maxHealth = w[target].facts.maxHealth = 100.0f;
    static int s_calls = 0;
    static AIPredHooks s_inner{};
    s_inner = AIPredHooks_Installed();
    AIPredHooks h = s_inner;
    h.facts = [](goSoldier* s, AICreatureFacts* out) {
        ++s_calls;
        return s_inner.facts(s, out);
    };
    AIPredHooks_Install(&h);
    Instr near(2, kAIOpLt, 4.0f), healthy(12, kAIOpGt, 0.2f), ahead(9, kAIOpEq, 1.0f),
        targetHealthy(14, kAIOpGt, 0.2f);
    const AICondition* items[] = {near.get(), healthy.get(), ahead.get(), targetHealthy.get()};
    AIConditionList list{items, 4};
    s_calls = 0;
    EXPECT_TRUE(AIPred_EvalConditionList(&list, w.S(self), &target));
    EXPECT_EQ(s_calls, 2);
    // The next evaluation sees what changed since.
    w[target].facts.world[3][2] = -10.0f;
    EXPECT_FALSE(AIPred_EvalConditionList(&list, w.S(self), &target));
    w[target].facts.world[3][2] = 3.0f;
    Instr behind(10, kAIOpEq, 1.0f);
    EXPECT_TRUE(bhvrExpr_EvalCondition(behind.get(), w.S(self), &target));

    // Nearby queries read more creatures than are kept; the pair after them still reads its own.
    Instr distance(2, kAIOpEq, 3.0f), flat(27, kAIOpEq, 3.0f);
    for (int others = 0; others <= 7; ++others) {
        World crowd;
        AIPredHooks_Install(&h); // the crowd's records answer through the same counting hook
        const TypedHandle me = crowd.Add(0, 0, 0);
        TypedHandle them = crowd.Add(0, 0, -3);
        for (int i = 0; i < others; ++i) crowd.Add(0.2f * float(i + 1), 0, 0.5f);
        Instr count(53, kAIOpEq, float(others));
        count.At<float>(52, 2.5f);
        const AICondition* mixed[] = {count.get(), distance.get(), count.get(), flat.get(), distance.get()};
        AIConditionList l{mixed, 5};
        EXPECT_TRUE(AIPred_EvalConditionList(&l, crowd.S(me), &them)) << others << " others";
    }
}

TEST(AIConditions, CyclicNestingStopsAtTheLimits) {
    World w;
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = 0;
    Instr nested(85, kAIOpEq, 1.0f);
    nested.At<const void*>(8, nested.get()); // names itself
    AIPred_ResetLimitHit();
    EXPECT_FALSE(bhvrExpr_EvalCondition(nested.get(), w.S(self), &target));
    EXPECT_TRUE(AIPred_LimitHit());
    // A shared list evaluated 64 times 64 over stops at the work budget, not after 64^64 steps.
    Instr leafCond(2, kAIOpGe, 0.0f);
    std::vector<Instr> levels;
    levels.reserve(40);
    const AICondition* prev = leafCond.get();
    std::vector<std::vector<const AICondition*>> lists(40);
    for (int i = 0; i < 40; ++i) {
        lists[i] = std::vector<const AICondition*>(8, prev);
        Instr& l = levels.emplace_back(87, kAIOpEq, 1.0f);
        l.At<const void*>(8, lists[i].data()).At<uint32_t>(16, 8);
        prev = l.get();
    }
    AIPred_ResetLimitHit();
    (void)bhvrExpr_EvalCondition(prev, w.S(self), &target);
    EXPECT_TRUE(AIPred_LimitHit());
}

TEST(AIConditions, SectorBoundsWrapThroughZero) {
    const float ahead[3] = {1, 0, 0}, left[3] = {0, 0, 1}, back[3] = {-1, 0, 0};
    // First axis x, normal y: t is the angle from x toward z.
    EXPECT_TRUE(AIPred_InSector(ahead, 0, 1, fighttest::Half(350.0f), fighttest::Half(10.0f)));
    EXPECT_FALSE(AIPred_InSector(back, 0, 1, fighttest::Half(350.0f), fighttest::Half(10.0f)));
    EXPECT_TRUE(AIPred_InSector(left, 0, 1, fighttest::Half(45.0f), fighttest::Half(135.0f)));
    EXPECT_FALSE(AIPred_InSector(ahead, 0, 1, fighttest::Half(45.0f), fighttest::Half(135.0f)));
}

TEST(AIDecisionTree, DifficultyFallsBackAndConditionsBranch) {
    World w;
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(0, 0, -3);
    Action a(1.0f);
    Leaf leaf0({a.get()}), leaf2({a.get()});
    // Entries in breadth-first order: root difficulty 2, left child 0.
    alignas(8) uint8_t entries[32] = {};
    const uint8_t* c2 = leaf2.get();
    const uint8_t* c0 = leaf0.get();
    std::memcpy(entries, &c2, 8), entries[8] = 2;
    std::memcpy(entries + 16, &c0, 8), entries[24] = 0;
    alignas(8) uint8_t selector[24] = {kAINodeDifficulty};
    const uint8_t* e = entries;
    const uint32_t n = 2;
    std::memcpy(selector + 8, &e, 8), std::memcpy(selector + 16, &n, 4);
    AIFightDifficulty_Set({1, 1, 1, 1, 1, 1});
    EXPECT_EQ(AIDecision_WalkTree(selector, w.S(self), &target), leaf0.get());
    AIFightDifficulty_Set({2, 1, 1, 1, 1, 1});
    EXPECT_EQ(AIDecision_WalkTree(selector, w.S(self), &target), leaf2.get());
    entries[24] = 255; // nothing at or below 1
    AIFightDifficulty_Set({1, 1, 1, 1, 1, 1});
    EXPECT_EQ(AIDecision_WalkTree(selector, w.S(self), &target), nullptr);
    // A condition node on the distance.
    Instr near(2, kAIOpLt, 5.0f);
    alignas(8) uint8_t cond[32] = {kAINodeCondition};
    const AICondition* ci = near.get();
    std::memcpy(cond + 8, &ci, 8), std::memcpy(cond + 16, &c0, 8), std::memcpy(cond + 24, &c2, 8);
    EXPECT_EQ(AIDecision_WalkTree(cond, w.S(self), &target), leaf0.get());
    w[target].facts.world[3][2] = -9.0f;
    EXPECT_EQ(AIDecision_WalkTree(cond, w.S(self), &target), leaf2.get());
    // A cycle ends at the depth limit.
    std::memcpy(cond + 24, &ci, 0);
    const uint8_t* self_ = cond;
    std::memcpy(cond + 16, &self_, 8), std::memcpy(cond + 24, &self_, 8);
    EXPECT_EQ(AIDecision_WalkTree(cond, w.S(self), &target), nullptr);
    EXPECT_FALSE(AIDecision_CheckTree(cond));
    EXPECT_TRUE(AIDecision_CheckTree(selector));
}

TEST(AIDecisionTree, EligibilityBandsPrioritiesAndTheLightestFirstWalk) {
    World w;
    const TypedHandle self = w.Add(0, 0, 0);
    TypedHandle target = w.Add(0, 0, -3);
    goAICooldownList own{};
    AIEligibleList list;
    float total = 0;
    Action band(1.0f, 2.0f, 6.0f);
    Leaf bandLeaf({band.get()});
    struct {
        float d;
        int32_t count;
    } bands[] = {{2.0f, 1}, {5.99f, 1}, {6.0f, 0}, {1.99f, 0}};
    for (auto b : bands) {
        AIDecision_CollectEligible(&own, &list, &total, bandLeaf.get(), w.S(self), &target, b.d, 10, 10);
        EXPECT_EQ(list.count, b.count) << b.d;
    }
    // Only the highest priority counts, whatever the weights.
    Action low(10.0f, 0, 100, 1), high(1.0f, 0, 100, 3), high3(3.0f, 0, 100, 3);
    Leaf prio({low.get(), high.get(), high3.get()});
    AIDecision_CollectEligible(&own, &list, &total, prio.get(), w.S(self), &target, 3.0f, 10, 10);
    ASSERT_EQ(list.count, 2);
    EXPECT_EQ(total, 4.0f);
    EXPECT_EQ(list.entries[0].action, high3.get()); // heaviest first
    // Weights 1 and 3, u = 0.5: x = 2, past the weight-1 action, onto the weight-3 one.
    EXPECT_EQ(AIDecision_Pick(list, total, 0.5f), high3.get());
    EXPECT_EQ(AIDecision_Pick(list, total, 0.2f), high.get());
    // Fight weight above the free weight, and a cooldown, rule an action out.
    Action heavy(1.0f);
    heavy.Set<float>(kAIActionFightWeight + kAIScaledBase, 5.0f);
    Leaf heavyLeaf({heavy.get()});
    AIDecision_CollectEligible(&own, &list, &total, heavyLeaf.get(), w.S(self), &target, 3.0f, 4, 10);
    EXPECT_EQ(list.count, 0);
    AIDecision_AddCooldown(high3.get(), 1.0f, &own);
    AIDecision_CollectEligible(&own, &list, &total, prio.get(), w.S(self), &target, 3.0f, 10, 10);
    ASSERT_EQ(list.count, 1);
    EXPECT_EQ(list.entries[0].action, high.get());
}

TEST(AICooldowns, SortedBoundedAndCountedFromTheEnd) {
    World w;
    goAICooldownList list{};
    int tags[40];
    for (int i = 0; i < 30; ++i) AIDecision_AddCooldown(&tags[i], float(i + 1), &list);
    ASSERT_EQ(list.count, 30);
    EXPECT_EQ(list.entries[29].action, &tags[0]); // shortest last
    AIDecision_AddCooldown(&tags[30], 15.5f, &list);
    EXPECT_EQ(list.count, 30);
    EXPECT_EQ(AIDecision_FindCooldown(&tags[0], &list), -1); // the shortest went first
    EXPECT_GE(AIDecision_FindCooldown(&tags[30], &list), 0);
    // Equal times stay before the new one.
    goAICooldownList eq{};
    AIDecision_AddCooldown(&tags[0], 2.0f, &eq);
    AIDecision_AddCooldown(&tags[1], 2.0f, &eq);
    EXPECT_EQ(eq.entries[0].action, &tags[0]);
    // A factor of 0 adds nothing.
    AIFightDifficulty_Set({0, 1, 0.0f, 1, 1, 1});
    AIDecision_AddCooldown(&tags[2], 1.5f, &eq);
    EXPECT_EQ(eq.count, 2);
    AIFightDifficulty_Set({0, 1, 1, 1, 1, 1});
    // Counting down drops only the expired tail.
    AIDecision_AddCooldown(&tags[3], 0.5f, &eq);
    AIDecision_CountDown(1.0f, &eq);
    EXPECT_EQ(eq.count, 2);
    EXPECT_FLOAT_EQ(eq.entries[1].remaining, 1.0f);
    bool global = true;
    float left = 0;
    ASSERT_TRUE(AIDecision_GetCooldown(&eq, &tags[1], &global, &left));
    EXPECT_FALSE(global);
    EXPECT_FLOAT_EQ(left, 1.0f);
}

TEST(AIReactions, ChanceFromTheHitCount) {
    EXPECT_FLOAT_EQ(AIReaction_Chance(4, 2, 6, 0.2f), 0.6f);
    EXPECT_FLOAT_EQ(AIReaction_Chance(6, 2, 6, 0.2f), 1.0f);
    EXPECT_FLOAT_EQ(AIReaction_Chance(2, 2, 6, 0.2f), 0.2f);
}

TEST(FightBook, AttackersJoinLateLeaveOnTheNextEvaluationAndRespectLimits) {
    World w;
    const TypedHandle hero = w.Add(0, 0, 0, 0);
    const TypedHandle foe = w.Add(0, 0, -3, 1);
    const TypedHandle friendAI = w.Add(0, 0, 3, 0);
    tFightSystem book;
    book.Init(w.S(hero));
    w[hero].book = &book;
    w[hero].owner.baseFightWeightLimit = 4;
    w[hero].owner.baseProjectileWeightLimit = 2;
    w[hero].owner.proximityWeightLimit = 10;
    for (TypedHandle h : {foe, friendAI}) {
        auto& a = w[h].attacker;
        a.isAI = 1, a.moveTarget = hero, a.desiredRadius = 1, a.aggressiveRange = 5, a.wantsAggressive = 1;
        a.proximityWeight = 1;
    }
    book.Update(nullptr, 0.1f);
    ASSERT_EQ(book.attackerCount, 1);                    // the friend by team is never listed
    EXPECT_TRUE(book.IsNonAggressiveAttacker(w.S(foe))); // joined after the evaluation
    EXPECT_EQ(book.fightWeightLimit, 4);
    book.Update(nullptr, 0.1f);
    EXPECT_TRUE(book.HasAttacker(w.S(foe)));
    EXPECT_FALSE(book.IsNonAggressiveAttacker(w.S(foe)));
    EXPECT_EQ(book.reservationCount, 1);
    // A slot that never cooled goes in the same update its attacker turns away; the attacker is
    // dropped by that evaluation.
    book.AddFightSlot(foe, 2, 0);
    EXPECT_EQ(book.FreeFightWeight(), 2);
    w[foe].attacker.moveTarget = friendAI;
    book.Update(nullptr, 0.1f);
    EXPECT_EQ(book.fightSlotCount, 0);
    EXPECT_FALSE(book.HasAttacker(w.S(foe)));
    // A cooling slot keeps its weight while its attacker still aims at the owner.
    w[foe].attacker.moveTarget = hero;
    book.AddFightSlot(foe, 2, 0);
    book.SetFightSlotCoolDown(foe, 2, 0, 0.25f);
    book.Update(nullptr, 0.1f);
    EXPECT_EQ(book.GetUsedFightWeight(), 2);
    book.Update(nullptr, 0.2f);
    EXPECT_EQ(book.fightSlotCount, 0);
    // Invulnerable or AI idle: both limits 0.
    w[hero].owner.invulnerable = 1;
    book.RefreshWeightLimits();
    EXPECT_EQ(book.fightWeightLimit, 0);
    EXPECT_EQ(book.projectileWeightLimit, 0);
    w[hero].owner.invulnerable = 0;
    w.idle = true;
    book.RefreshWeightLimits();
    EXPECT_EQ(book.fightWeightLimit, 0);
    w.idle = false;
    // 16-bit truncation of the difficulty product.
    AIFightDifficulty_Set({0, 1, 1, 1.75f, 1, 1});
    book.RefreshWeightLimits();
    EXPECT_EQ(book.fightWeightLimit, 7);
}

TEST(FightBook, FortyEightAttackersAtMost) {
    World w;
    const TypedHandle hero = w.Add(0, 0, 0, 0);
    for (int i = 0; i < 50; ++i) {
        const TypedHandle h = w.Add(float(i), 0, -3, 1);
        auto& a = w[h].attacker;
        a.isAI = 1, a.moveTarget = hero, a.desiredRadius = 1, a.aggressiveRange = 100, a.wantsAggressive = 1;
        a.proximityWeight = 1;
    }
    tFightSystem book;
    book.Init(w.S(hero));
    w[hero].owner.proximityWeightLimit = 3;
    book.Update(nullptr, 0.1f);
    EXPECT_EQ(book.attackerCount, 48);
    book.Update(nullptr, 0.1f);
    int aggressive = 0;
    for (int i = 0; i < book.attackerCount; ++i)
        aggressive += book.attackers[i].flags & kFightAttackerAggressive;
    EXPECT_EQ(aggressive, 3); // the proximity budget
    EXPECT_EQ(book.attackerCount, 48);
}

TEST(HitRepetition, SourcesHitsAndTheirPercentages) {
    const HitStepByteNode lifetimes[] = {{5.0f, 2}};
    const HitStepIntNode bySources[] = {{50.0f, 2}, {100.0f, 1}, {25.0f, 3}};
    const HitStepTable a{lifetimes, 1, bySources, 3};
    const HitStepByteNode spacing[] = {{1.0f, 2}};
    const HitStepIntNode byHits[] = {{150.0f, 1}, {100.0f, 0}, {40.0f, 3}};
    const HitStepTable b{spacing, 1, byHits, 3};
    HitRepetitionTuning tuning{kHitSourceCreature, 0, &a, &b};
    HitHistory h;
    HitHistory_Init(&h, &tuning);
    int sources[10];
    // Outside the mask: 1.0 and nothing recorded.
    EXPECT_EQ(HitHistory_RecordAndGetFactor(&h, {kHitSourcePlayer, &sources[0]}), 1.0f);
    EXPECT_EQ(h.last, -1);
    // One source, one hit: table B says 150, which counts as 100.
    EXPECT_FLOAT_EQ(HitHistory_RecordAndGetFactor(&h, {kHitSourceCreature, &sources[0]}), 1.0f);
    EXPECT_FLOAT_EQ(HitHistory_RecordAndGetFactor(&h, {kHitSourceCreature, &sources[1]}), 0.5f);
    // Eight live sources longer-lived than a newcomer: the ninth is not recorded.
    for (int i = 2; i < 8; ++i) (void)HitHistory_FindOrAdd(&h, {kHitSourceCreature, &sources[i]});
    EXPECT_EQ(h.last, 7);
    const HitStepByteNode shortLife[] = {{0.5f, 2}};
    const HitStepTable a2{shortLife, 1, bySources, 3};
    tuning.tableA = &a2;
    EXPECT_EQ(HitHistory_FindOrAdd(&h, {kHitSourceCreature, &sources[8]}), nullptr);
    tuning.tableA = &a;
    // Mode 2: a second hit within the spacing adds no record.
    HitRepetitionTuning spaced{kHitSourceCreature, 2, &a, &b};
    HitHistory s;
    HitHistory_Init(&s, &spaced);
    HitSourceEntry* e = HitHistory_FindOrAdd(&s, {kHitSourceCreature, &sources[0]});
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->lastHit, 0);
    (void)HitHistory_FindOrAdd(&s, {kHitSourceCreature, &sources[0]});
    EXPECT_EQ(e->lastHit, 0);
    EXPECT_FLOAT_EQ(HitHistory_LowestHitPercent(&s, &spaced), 100.0f);
    HitHistory_Decay(&s, 10.0f);
    EXPECT_EQ(s.last, -1);
}

TEST(FightRequests, MoodMasksAndTheIntentBlock) {
    EXPECT_EQ(ModifySoldier_Mood(0x1, 0x6, 0x4), 0x3u); // a bit in both ends removed
    goAI ai;
    FightIntent intent{1, 2, 3, 4, 5, 1};
    goAI_SetFightIntent(&ai, intent);
    EXPECT_EQ(goAI_GetFightIntent(&ai).desiredRadius, 1);
    EXPECT_EQ(goAI_GetFightIntent(&ai).aggressiveRange, 5.0f);
    ai.ResetDecisionState();
    EXPECT_EQ(goAI_GetFightIntent(&ai).desiredRadius, 0);
}

} // namespace

namespace {

// An AI on a test creature aiming at a target with a book; the agent facts are the fixture's.
struct AgentFixture {
    World w;
    TypedHandle self = w.Add(0, 0, 0, 1), target = w.Add(0, 0, -3, 0);
    tFightSystem book;
    goAI ai;
    static AgentFixture*& Current() {
        static AgentFixture* f = nullptr;
        return f;
    }
    AIAgentFacts facts{};
    AgentFixture() {
        Current() = this;
        book.Init(w.S(target));
        w[target].book = &book;
        w[target].owner.baseFightWeightLimit = 4;
        book.RefreshWeightLimits();
        facts.creature = w.S(self);
        facts.target = w.S(target);
        facts.targetHandle = target;
        facts.controllerHandle = self;
        facts.distance = 3.0f;
        facts.available2 = 1;
        facts.mayAct = 1;
        facts.visible = 1;
        facts.attackDistanceThreshold = 1.0f;
        AIAgentHooks h{};
        h.facts = [](goAI*, AIAgentFacts* out) {
            *out = Current()->facts;
            return true;
        };
        h.fightSystem = [](goSoldier* s) { return World::Of(s)->book; };
        h.objectIdOf = [](goSoldier*) -> uint64_t { return 77; };
        h.creatureOfId = [](uint64_t id) { return id == 77 ? Current()->w.S(Current()->target) : nullptr; };
        AIAgentHooks_Install(&h);
    }
    ~AgentFixture() {
        AIAgentHooks_Install(nullptr);
        Current() = nullptr;
    }
};

TEST(AIDecisions, RecoveryWaitsUnlessTheTargetIsClose) {
    AgentFixture f;
    Action a(1.0f);
    Leaf leaf({a.get()});
    AIFightDifficulty_Set({0, 1.5f, 1, 1, 1, 1});
    DTreeSlotResult r{};
    f.ai.timeSinceAction = 2.9f; // 1.5 x 2 = 3 s not yet over
    EXPECT_FALSE(goAI_ChooseAction(&f.ai, &r, leaf.get(), 2.0f));
    f.ai.timeSinceAction = 3.1f;
    EXPECT_TRUE(goAI_ChooseAction(&f.ai, &r, leaf.get(), 2.0f));
    EXPECT_EQ(r.slot, a.get());
    f.ai.timeSinceAction = 0.0f;
    f.facts.distance = 0.5f; // closer than the threshold
    EXPECT_TRUE(goAI_ChooseAction(&f.ai, &r, leaf.get(), 2.0f));
}

TEST(AIDecisions, CommitHoldsASlotAndCompletionCoolsOrRemovesIt) {
    AgentFixture f;
    Action a(1.0f);
    a.Set<float>(kAIActionFightWeight + kAIScaledBase, 2.0f);
    a.Set<uint32_t>(kAIActionDelayedMarker, 1); // the script plays its move
    a.Set<uint16_t>(kAIActionSlotCooldown, fighttest::Half(1.5f));
    a.Set<float>(kAIActionOwnCooldown + kAIScaledBase, 4.0f);
    DTreeSlotResult r{nullptr, nullptr, a.get(), 0};
    goAI_ApplyDecision(&f.ai, r);
    ASSERT_EQ(f.ai.pendingAction, a.get());
    ASSERT_EQ(f.book.fightSlotCount, 1);
    EXPECT_EQ(f.book.FreeFightWeight(), 2);
    // Interrupted (not finished: the script plays it): the slot cools for 1.5 s.
    goAI_CommitDTreeSlotNow(&f.ai);
    EXPECT_EQ(f.ai.pendingAction, nullptr);
    ASSERT_EQ(f.book.fightSlotCount, 1);
    EXPECT_EQ(f.book.fightSlots[0].flags & 1, 1);
    EXPECT_FLOAT_EQ(f.book.fightSlots[0].coolDown, 1.5f);
    EXPECT_EQ(AIDecision_FindCooldown(a.get(), &f.ai.ownCooldowns), 0);
    // On the own list now: a commit of it is refused.
    goAI_ApplyDecision(&f.ai, r);
    EXPECT_EQ(f.ai.pendingAction, nullptr);
    // A finished action (delayed marker 0, no active move) gives its slot back at once.
    Action b(1.0f);
    b.Set<float>(kAIActionFightWeight + kAIScaledBase, 1.0f);
    b.Set<uint16_t>(kAIActionSlotCooldown, fighttest::Half(1.5f));
    goAI_ApplyDecision(&f.ai, DTreeSlotResult{nullptr, nullptr, b.get(), 0});
    ASSERT_EQ(f.book.fightSlotCount, 2);
    goAI_CommitDTreeSlotNow(&f.ai);
    EXPECT_EQ(f.book.fightSlotCount, 1);
}

} // namespace
