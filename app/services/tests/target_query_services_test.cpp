// The target picker as the app installs it: the passive AIs' picker and AI:FindTarget choose
// among the player and the registered AIs with the data's tests, range and cone.
#include "app/services/creatures/target_query_services.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/ai/go_reactive_controller.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"
#include "lua/api/ai/lua_ai.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

using targetingtest::TargetingWorld;

constexpr uint8_t kDistanceTest = 0;
constexpr uint8_t kPreviousTargetTest = 3;
constexpr uint8_t kDecisionTest = 6;
constexpr float kPi = 3.1415927f;

class TargetQueryServices : public TargetingWorld {
protected:
    void SetUp() override {
        TargetingWorld::SetUp();
        savedCreatures_ = goCreatureSeams_Installed();
        savedAI_ = LuaAIServices_Get();
        TargetQueryServices_Install(true);
        static goPlayer* s_player = nullptr;
        s_player = player.get();
        goCreatureSeamHooks creatures = goCreatureSeams_Installed();
        creatures.currentPlayer = [] { return s_player; };
        goCreatureSeams_Install(&creatures);
        // The watcher looks down -Z from z = 10 with its chest 1.5 up: the hero stands 10 ahead.
        watcher = AI("watcher", 0.0f, 10.0f, true);
        watcher->stance.height = 2.0f;
        near = AI("near", 0.0f, 6.0f, true);      // 4 ahead
        side = AI("side", 6.0f, 10.0f, true);     // 6 to its right, at 90 degrees
        behind = AI("behind", 0.0f, 13.0f, true); // 3 behind
        ally = AI("ally", 0.0f, 4.0f, false);     // 6 ahead, its tuning not targetable by AIs
    }
    void TearDown() override {
        for (goSoldier* s : {watcher, near, side, behind, ally}) Brain(s).Unregister();
        TargetQueryServices_Install(false);
        goCreatureSeams_Install(&savedCreatures_);
        LuaAIServices_Set(&savedAI_);
        TargetingWorld::TearDown();
    }
    goSoldier* AI(const char* name, float x, float z, bool targetable) {
        goSoldier* s = Foe(name, x, z);
        auto* soldier = const_cast<dc::tSoldier*>(s->SoldierRecord());
        soldier->Flags = targetable ? kSoldierFlagAllowAIToTarget : 0;
        Brain(s).creature = s;
        Brain(s).Register();
        return s;
    }
    static dc::tTargetTest Test(uint8_t type, float multiplier) {
        dc::tTargetTest t{};
        t.Type = type;
        t.Multiplier = multiplier;
        return t;
    }
    TypedHandle Pick(float radius, float angle, std::initializer_list<dc::tTargetTest*> tests) {
        dc::tTargetTest* const* list = tests.size() > 0 ? tests.begin() : nullptr;
        return goSoldier_BroadcastStimulus(watcher, radius, angle, uint32_t(tests.size()), list);
    }
    // Controllers of no AI, kept while the world's soldiers live.
    goUICreatureController lookoutBrain_, puppetBrain_;
    goCreatureSeamHooks savedCreatures_{};
    LuaAIServices savedAI_{};
    goSoldier* watcher = nullptr;
    goSoldier* near = nullptr;
    goSoldier* side = nullptr;
    goSoldier* behind = nullptr;
    goSoldier* ally = nullptr;
};

TEST_F(TargetQueryServices, ThePassivePickerWeighsThePlayerAndTheAIsInItsRangeAndCone) {
    dc::tTargetTest nearest = Test(kDistanceTest, -1.0f);
    dc::tTargetTest farthest = Test(kDistanceTest, 1.0f);
    struct Case {
        float radius;
        float angle;
        dc::tTargetTest* test;
        goSoldier* expected;
        const char* why;
    };
    // Distances from the chest: behind 3.4, near 4.3, side and ally 6.2, hero 10.1.
    const Case cases[] = {
        {50.0f, kPi, &nearest, behind, "itself (1.5 from its chest) is never its own target"},
        {50.0f, kPi, &farthest, hero, "everyone in range; the farthest wins"},
        {50.0f, 0.5f, &nearest, near, "the cone keeps the side and the one behind out"},
        {7.0f, kPi, &farthest, side, "the hero is beyond the radius; the ally is refused"},
        {7.0f, 0.5f, &farthest, near, "the side AI is outside the narrow cone"},
        {3.0f, kPi, &farthest, nullptr, "no one but itself within 3"},
    };
    for (const Case& c : cases) {
        const TypedHandle got = Pick(c.radius, c.angle, {c.test});
        EXPECT_EQ(got, c.expected != nullptr ? c.expected->handle : 0u) << c.why;
    }
    // The watcher's move-system target is the previous target.
    dc::tTargetTest previous = Test(kPreviousTargetTest, 100.0f);
    EXPECT_EQ(Pick(50.0f, kPi, {&nearest, &previous}), behind->handle) << "no move target yet";
    side->GetControllerHandle(&watcher->moveSystem->target.handle);
    EXPECT_EQ(Pick(50.0f, kPi, {&nearest, &previous}), side->handle);
    watcher->moveSystem->target.handle = 0;
    // Ahead stand near, the ally and the hero; without near the ally would be the nearest.
    Brain(near).Unregister();
    EXPECT_EQ(Pick(50.0f, 0.2f, {&nearest}), hero->handle) << "the ally's tuning lets no AI target it";
}

TEST_F(TargetQueryServices, DecisionTestsReachTheInterpreterAndVetoCandidates) {
    // Predicate 10 with operator 2 always holds; 109 is past the table and never does.
    struct alignas(8) Instruction {
        dc::tDecision head;
        uint8_t parameters[56];
    };
    Instruction holds{}, fails{};
    holds.head.Operand1 = 10;
    holds.head.Operator = 2;
    holds.head.Operand2 = 1.0f;
    fails.head.Operand1 = 109;
    dc::tDecision* holding[1] = {&holds.head};
    dc::tDecision* failing[1] = {&fails.head};
    auto decision = [](uint8_t flags, dc::tDecision** list, float multiplier) {
        dc::tDecisionTargetTest t{};
        t.Type = kDecisionTest;
        t.Multiplier = multiplier;
        t.DTTFlags = flags;
        t.Decision.Set(list, 1);
        return t;
    };
    dc::tTargetTest nearest = Test(kDistanceTest, -1.0f);
    dc::tDecisionTargetTest mustFail = decision(2, holding, 1.0f);
    dc::tDecisionTargetTest mustPass = decision(1, failing, 1.0f);
    dc::tDecisionTargetTest plain = decision(0, holding, 100.0f);
    EXPECT_EQ(Pick(50.0f, kPi, {&nearest, &mustFail}), 0u) << "a passing must-fail test vetoes everyone";
    EXPECT_EQ(Pick(50.0f, kPi, {&nearest, &mustPass}), 0u) << "a failing must-pass test vetoes everyone";
    EXPECT_EQ(Pick(50.0f, kPi, {&nearest, &plain}), behind->handle)
        << "a passed decision only adds its value";
}

TEST_F(TargetQueryServices, ASearcherWithoutABrainStillSparesWhatTheCandidatesOwnFactsKeepOut) {
    // The lookout has no AI to ask; ahead of it stand a puppet (2), near (4), the ally (6), the hero.
    goSoldier* lookout = Soldier("lookout", &lookoutBrain_);
    Attach(lookout, 2, 0.0f, 10.0f);
    goSoldier* puppet = Soldier("puppet", &puppetBrain_);
    Attach(puppet, 2, 0.0f, 8.0f);
    const_cast<dc::tSoldier*>(puppet->SoldierRecord())->Flags = kSoldierFlagAllowAIToTarget;
    goAI holder; // an AI whose creature a UI controller drives
    holder.creature = puppet;
    holder.Register();
    dc::tTargetTest nearest = Test(kDistanceTest, -1.0f);
    dc::tTargetTest* tests[1] = {&nearest};
    auto pick = [&] { return goSoldier_BroadcastStimulus(lookout, 50.0f, 0.2f, 1, tests); };
    EXPECT_EQ(pick(), near->handle) << "a creature a UI controller drives is never a target";
    Brain(near).Unregister();
    EXPECT_EQ(pick(), hero->handle) << "the ally's tuning lets no AI target it";
    holder.Unregister();
    holder.creature = nullptr; // the puppet is the world's to free
    Brain(near).Register();
}

TEST_F(TargetQueryServices, FindTargetTakesItsRangeConeAndTestsFromTheQueryAsset) {
    ASSERT_NE(LuaAIServices_Get().findTarget, nullptr);
    dc::tTargetTest farthest = Test(kDistanceTest, 1.0f);
    dc::tTargetTest* tests[1] = {&farthest};
    dc::tFindTargetParameters query{};
    query.VisualRadius = 7.0f;
    query.VisualDegree = 180.0f;
    query.TargetPickerRefractoryPeriod = 1.0f;
    query.TargetPicker.Set(tests, 1);
    EXPECT_EQ(LuaAIServices_Get().findTarget(&Brain(watcher), &query), side->handle);
    query.VisualDegree = 30.0f; // degrees: the side AI at 90 drops out
    EXPECT_EQ(LuaAIServices_Get().findTarget(&Brain(watcher), &query), near->handle);
    query.TargetPicker.Set(nullptr, 0);
    query.VisualRadius = 50.0f;
    EXPECT_EQ(LuaAIServices_Get().findTarget(&Brain(watcher), &query), hero->handle)
        << "no tests: all score 0 and the player, offered first, stays";
}

} // namespace
