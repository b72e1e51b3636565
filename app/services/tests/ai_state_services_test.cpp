// The AI's script switches as the game reads them: the aggro state is the combat state the
// off-screen indicators, the combat status and its engaged weight compare by name.
#include "app/services/creatures/ai_state_services.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/player/targeting/tests/targeting_test_support.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/combat_status.h"
#include "lua/api/ai/lua_ai.h"

#include <gtest/gtest.h>

#include <iterator>
#include <vector>

namespace {

using targetingtest::TargetingWorld;

const uint64_t kInCombat = StringHash64NoCase("INCOMBAT");
const uint64_t kInAggro = StringHash64NoCase("INAGGRO");
// A global because the player hook below is a lambda without captures.
goSoldier* g_hero = nullptr;

// Connects the real AI list and script switches to the combat status code, with the test world's
// hero as the player. Both service tables are saved before the install and put back afterwards.
class AIStateServices : public TargetingWorld {
protected:
    void SetUp() override {
        TargetingWorld::SetUp();
        savedLua_ = LuaAIServices_Get();
        savedStatus_ = CombatStatusHost_Get();
        AIStateServices_Install();
        // Starts empty, so the combat status works with the four hooks set here and nothing left
        // from an earlier host.
        CombatStatusHost h{};
        g_hero = hero;
        h.player = [] { return g_hero; };
        h.aiCount = &AIState_ListCount;
        h.aiAt = &AIState_ListAt;
        h.hostile = [](goSoldier* a, goSoldier* b) { return Creature_IsHostileTo(a, b); };
        CombatStatusHost_Install(h);
    }
    void TearDown() override {
        CombatStatusHost_Install(savedStatus_);
        LuaAIServices_Set(&savedLua_);
        TargetingWorld::TearDown();
    }
    // A foe whose AI is registered and bound to it, as its spawn leaves it.
    goSoldier* AIFoe(const char* name, float x, float z) {
        goSoldier* s = Foe(name, x, z);
        goAI* ai = s->brain->AsAI();
        ai->creature = s;
        ai->Register();
        return s;
    }
    static goAI* AI(goSoldier* s) { return s->brain->AsAI(); }
    // Goes through the installed table instead of writing the field, so the tests cover the setter
    // that scripts reach.
    static void Switch(goSoldier* s, int32_t field, uint64_t value) {
        LuaAIServices_Get().setSwitch(AI(s), field, value);
    }
    LuaAIServices savedLua_{};
    CombatStatusHost savedStatus_{};
};

TEST_F(AIStateServices, TheScriptSwitchesLandOnTheAIAndOnlyINCOMBATCountsAsInCombat) {
    goSoldier* foe = AIFoe("foe", 0.0f, -5.0f);
    EXPECT_FALSE(AIState_InCombat(foe)) << "no state yet";
    Switch(foe, kLuaAIAggroState, StringHash64NoCase("incombat")); // names are no-case hashes
    // Set from the lower-case name and compared with the hash of the upper-case one: the two are
    // the same value.
    EXPECT_EQ(AI(foe)->aggroState, kInCombat);
    EXPECT_TRUE(AIState_InCombat(foe));
    Switch(foe, kLuaAIAggroState, kInAggro);
    EXPECT_FALSE(AIState_InCombat(foe)) << "aggro is not combat for the indicators";
    Switch(foe, kLuaAIAggroState, 0);
    EXPECT_FALSE(AIState_InCombat(foe));
    EXPECT_FALSE(AIState_InCombat(hero)) << "the player's creature has no AI";
    EXPECT_FALSE(AIState_InCombat(nullptr));

    const uint64_t behaviour = StringHash64NoCase("Follow");
    Switch(foe, kLuaAIContextBehaviourName, behaviour);
    EXPECT_EQ(LuaAIServices_Get().contextBehaviourName(AI(foe)), behaviour);
    EXPECT_EQ(AI(foe)->aggroState, 0u) << "each switch writes its own field";
    Switch(foe, kLuaAIHighPriorityUpdate, 1);
    EXPECT_EQ(AI(foe)->urgent, 1) << "the scheduler's urgent flag";
    // An unknown field number must be ignored; the behaviour name set earlier has to survive it.
    Switch(foe, 7, 99); // no such switch
    EXPECT_EQ(AI(foe)->contextBehaviourName, behaviour);
}

TEST_F(AIStateServices, TheEngagedWeightAndTheCombatTestReadTheAIListsStatesAndWeights) {
    // One row for each reason to count or skip an AI. The weights are distinct primes, and only 3
    // and 5 add up to 8, so including a wrong row or losing a right one changes the sum.
    struct Row {
        const char* name;
        uint64_t state;
        uint8_t team;    // 2 hostile to the hero, 1 its own
        uint16_t weight; // the script's proximity weight override
        bool dying;
        uint32_t aiFlags;
        bool counted;
    };
    const Row rows[] = {
        {"fighting", kInCombat, 2, 3, false, 0, true},
        {"aggro", kInAggro, 2, 5, false, 0, true},
        {"calm", 0, 2, 7, false, 0, false},
        {"other state", StringHash64NoCase("IDLE"), 2, 11, false, 0, false},
        {"dying", kInCombat, 2, 13, true, 0, false},
        {"not thinking", kInCombat, 2, 17, false, kAIFlagThinkingDisabled, false},
        {"ally", kInCombat, 1, 19, false, 0, false},
    };
    int32_t expected = 0;
    std::vector<goSoldier*> made;
    for (const Row& r : rows) {
        goSoldier* s = AIFoe(r.name, 0.0f, -5.0f);
        made.push_back(s);
        s->brain->SetTeamOverride(r.team);
        AI(s)->aggroState = r.state;
        AI(s)->aiFlags = r.aiFlags;
        s->aiOverrides.proximityWeight = {1, r.weight};
        s->deathState = r.dying ? 1 : 0;
        if (r.counted) expected += r.weight;
    }
    // The skipped rows are in the list as well, so leaving them out is the work of the weight
    // update and not of the list.
    ASSERT_EQ(AIState_ListCount(), int32_t(std::size(rows)));
    // The getter returns a stored sum, so the update has to run first.
    CombatStatus_UpdateEngagedWeight();
    EXPECT_EQ(CombatStatus_GetEngagedWeight(), expected) << "3 + 5";

    // In combat needs an AI in the combat state (or aggro) that has a target.
    EXPECT_EQ(CombatStatus_AnyAIInCombat(), kCombatDecisionNone) << "no AI has a target";
    goSoldier* fighting = made[1]; // aggro counts for this test
    TypedHandle heroHandle = 0;
    hero->GetControllerHandle(&heroHandle);
    // A target is the one thing the aggro AI lacked, so the answer changes with this line alone.
    fighting->moveSystem->target.handle = heroHandle;
    EXPECT_EQ(CombatStatus_AnyAIInCombat(), kCombatDecisionAIInCombat);
    // Excluded creatures do not count.
    fighting->stateWord |= 1u << 21;
    EXPECT_EQ(CombatStatus_AnyAIInCombat(), kCombatDecisionNone);

    // The AI list snapshot is bounded: a stale index reads nothing.
    CombatAI out{};
    // The seven rows take the indices 0 to 6, so 7 is the first one past the end.
    EXPECT_FALSE(AIState_ListAt(int32_t(std::size(rows)), &out));
    EXPECT_FALSE(AIState_ListAt(-1, &out));
}

TEST_F(AIStateServices, TheCombatWeightIsTheOverrideElseTheTuningDatasProximityWeight) {
    goSoldier* foe = AIFoe("foe", 0.0f, -5.0f);
    // The soldier hands out its tuning record as const; the cast lets the test change the base
    // weight in place.
    dc::tSoldier& tuning = const_cast<dc::tSoldier&>(*foe->SoldierRecord());
    tuning.ProximityWeight.Type = kMFOffset;
    // The range is far wider than the bases tried below, so it can't be what limits the result.
    tuning.ProximityWeight.Min = -1.0e9f;
    tuning.ProximityWeight.Max = 1.0e9f;
    struct Row {
        float base;
        int32_t weight;
    };
    // Halves round up, 4.5 to 5, where rounding to even would give 4. Negative weights are kept,
    // and 1000000 stops at 32767, the largest signed 16-bit value.
    for (const Row& r : {Row{4.4f, 4}, Row{4.5f, 5}, Row{-2.0f, -2}, Row{1.0e6f, 32767}}) {
        tuning.ProximityWeight.Base = r.base;
        EXPECT_EQ(AIState_CombatWeight(foe), r.weight) << r.base;
    }
    // The last base would still give 32767, so a result of 0 can only come from the override.
    foe->aiOverrides.proximityWeight = {1, 0};
    EXPECT_EQ(AIState_CombatWeight(foe), 0) << "an override of 0 is a weight, not a revert";
    EXPECT_EQ(AIState_CombatWeight(nullptr), 0);
}

} // namespace
