/*
 * Tests the combat status, the engaged weight and the environment event queue against a made-up
 * world. The code under test asks for the player, AIs, positions and reach through a table of
 * callbacks, and these answer from the World of the running test through one global pointer.
 * Creatures and objects are numbers disguised as pointers, good for comparing and decoding but not
 * for dereferencing. SetUp installs the host and short timeouts, a test then edits the world and
 * steps the update, and TearDown removes the host before the world goes away.
 */
#include "core/text/string_hash.h"
#include "gameplay/pickups/combat_status.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// A world of AI controllers and creatures, all hostile to the player.
struct World {
    std::vector<CombatAI> ais;
    std::vector<Vec4> positions; // by creature index (creature pointers are 1-based indexes)
    // Indexed by creature, not by place in the AI list, so entry 0 belongs to the player.
    std::vector<CombatReach> reach;
    std::vector<std::string> announced;
    std::vector<std::pair<int, int>> delivered; // creature, object
    std::vector<std::string> heldAnswers;
    // Whether the held point of interest takes an event. If it does, the creature holding it is
    // not asked as well.
    bool heldAccepts = false;
    bool noPlayer = false;
    int friendly = -1; // a creature not hostile to the player
};
World* g_world = nullptr;

// Index i becomes address (i + 1) * 16, so creature 0, the player, is 16 and not null. IndexOf
// reverses this.
goSoldier* Creature(int i) {
    return reinterpret_cast<goSoldier*>(uintptr_t(i + 1) * 16);
}
int IndexOf(const void* p) {
    return int(reinterpret_cast<uintptr_t>(p) / 16) - 1;
}

// The callbacks are plain function pointers, so the lambdas capture nothing and go through
// g_world, which must be set before any of them runs.
CombatStatusHost Host() {
    CombatStatusHost h{};
    h.player = [] { return g_world->noPlayer ? nullptr : Creature(0); };
    h.aiCount = [] { return int32_t(g_world->ais.size()); };
    h.aiAt = [](int32_t i, CombatAI* out) {
        *out = g_world->ais[size_t(i)];
        return true;
    };
    h.hostile = [](goSoldier* a, goSoldier*) { return IndexOf(a) != g_world->friendly; };
    h.position = [](goSoldier* c) { return g_world->positions[size_t(IndexOf(c))]; };
    h.reach = [](goSoldier* ai, goSoldier*) { return g_world->reach[size_t(IndexOf(ai))]; };
    h.announce = [](const char* name) { g_world->announced.push_back(name); };
    h.forEachCreature = [](void (*fn)(goSoldier*, void*), void* user) {
        // Visits the player too, in index order, which is why creature 0 appears in the delivery
        // lists.
        for (size_t i = 0; i < g_world->positions.size(); ++i) fn(Creature(int(i)), user);
    };
    h.objectOf = [](goSoldier* c) { return reinterpret_cast<goGameObject*>(c); };
    h.heldPointOfInterest = [](goSoldier* c) {
        // Address 1000 * 16 decodes to index 999, well away from the creatures, so a delivery to
        // the held object is easy to tell apart.
        return IndexOf(c) == 1 ? reinterpret_cast<goGameObject*>(uintptr_t(1000) * 16) : nullptr;
    };
    h.callEnvironmentHook = [](goGameObject* object, goSoldier* recipient, const EnvironmentEventRecord&) {
        // The attempt is recorded before the answer is given, so refused deliveries show up in the
        // list too.
        g_world->delivered.push_back({IndexOf(recipient), IndexOf(object)});
        return IndexOf(object) != 999 || g_world->heldAccepts;
    };
    return h;
}

class CombatStatusTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_world = &world;
        CombatStatusHost_Install(Host());
        dc::tCombatStatusConditionals values{};
        values.NoCombatAITimeoutTimer = 3.0f;
        values.CombatAIOutOfRangeTimeoutTimer = 2.0f;
        values.CombatAIOutOfRangeDistance = 10.0f;
        CombatStatus_LoadValuesTrusted(values);
        CombatStatus_Reset();
        EnvironmentEvent_Clear();
        // The player stands at the origin, creature 1 is 5 m away, inside the 10 m range, and
        // creature 2 is 60 m away.
        world.positions = {Vec4_Set(0, 0, 0, 1), Vec4_Set(5, 0, 0, 1), Vec4_Set(60, 0, 0, 1)};
        world.reach = {CombatReach::OffMesh, CombatReach::OffMesh, CombatReach::OffMesh};
    }
    void TearDown() override {
        // The host is removed before g_world is cleared, since its callbacks read through that
        // pointer. Suspension is lifted as well, because a test may leave it on.
        CombatStatusHost_Install(CombatStatusHost{});
        CombatStatus_SetSuspended(false);
        CombatStatus_LoadValues(nullptr);
        CombatStatus_Reset();
        g_world = nullptr;
    }
    CombatAI InCombat(int creature) const {
        return {Creature(creature), CombatStatus_CombatStateHash(), false, true};
    }
    // A fresh world for each test, as the framework builds a new fixture object every time.
    World world;
};

} // namespace

TEST_F(CombatStatusTest, ForcedCombatEntersWithoutAIAndTheTimersNeverLeaveIt) {
    CombatStatus_SetForced(true);
    CombatStatus_Update(0.0f);
    EXPECT_EQ(CombatStatus_Get(), 0) << "a zero step does nothing";
    CombatStatus_Update(0.1f);
    EXPECT_TRUE(CombatStatus_IsInCombat());
    // 100 steps of 0.1 s make about 10 s, well past both the 3 s and the 2 s timeout.
    for (int i = 0; i < 100; ++i) CombatStatus_Update(0.1f);
    EXPECT_TRUE(CombatStatus_IsInCombat());
    EXPECT_EQ(world.announced, std::vector<std::string>{"UpdateCombatStatus"}) << "one change, one call";
    // Suspension hides the state from IsInCombat but does not cancel the forced decision, which
    // still says to enter.
    CombatStatus_SetSuspended(true);
    EXPECT_FALSE(CombatStatus_IsInCombat()) << "suppressed";
    EXPECT_EQ(CombatStatus_ForcedDecision(), kCombatDecisionEnter);
}

TEST_F(CombatStatusTest, CombatEndsWhenTheNoAITimeReachesItsTimeout) {
    world.ais = {InCombat(1)};
    CombatStatus_Update(0.5f);
    ASSERT_TRUE(CombatStatus_IsInCombat()) << "a hostile in combat 5 m away";
    world.ais[0].hasTarget = false;
    int frames = 0;
    // The limit of 100 frames ends the loop if combat never stops. Combat ends on the step that
    // reaches 3.0 s, the sixth, not on the one after it.
    while (CombatStatus_IsInCombat() && frames < 100) {
        CombatStatus_Update(0.5f);
        ++frames;
    }
    EXPECT_EQ(frames, 6) << "3.0 s of 0.5 s steps";
    EXPECT_EQ(world.announced.size(), 2u);
}

TEST_F(CombatStatusTest, CombatEndsOutOfRangeAndAFarHostileIsNotNear) {
    world.ais = {InCombat(1)};
    CombatStatus_Update(0.5f);
    ASSERT_TRUE(CombatStatus_IsInCombat());
    world.positions[1] = Vec4_Set(20, 0, 0, 1); // past the 10 m, still in combat
    CombatStatus_Update(1.0f);
    EXPECT_TRUE(CombatStatus_IsInCombat());
    CombatStatus_Update(1.0f);
    EXPECT_FALSE(CombatStatus_IsInCombat()) << "2.0 s out of range";

    // With no qualifying AI the start distance of 50 does not count, whatever the data says.
    dc::tCombatStatusConditionals wide{};
    // 80 is chosen above the starting distance of 50: comparing 50 with 80 alone would report a
    // hostile even with no AI in the list.
    wide.CombatAIOutOfRangeDistance = 80.0f;
    CombatStatus_LoadValuesTrusted(wide);
    world.ais.clear();
    EXPECT_FALSE(CombatStatus_HostileNear(Creature(0)));
    // The creature is 20 m away, within the 80 m, so its state is the only thing that keeps it
    // from counting.
    world.ais = {{Creature(1), StringHash64NoCase("INAGGRO"), false, true}};
    EXPECT_FALSE(CombatStatus_HostileNear(Creature(0))) << "INAGGRO counts only for reach";
}

TEST_F(CombatStatusTest, ReachStopsAtARefusalAndAIsAreSearchedLastToFirst) {
    world.positions.push_back(Vec4_Set(0, 0, 90, 1));
    world.ais = {InCombat(1), InCombat(2), InCombat(3)};
    // Creature 3 is Reached, but the refusal of creature 2 still makes the answer false. Once
    // creature 2 is merely OffMesh, creature 3 counts.
    world.reach = {CombatReach::OffMesh, CombatReach::Unreached, CombatReach::Refused, CombatReach::Reached};
    EXPECT_FALSE(CombatStatus_HostileCanReach(Creature(0))) << "the refusal of the second ends the search";
    world.reach[2] = CombatReach::OffMesh;
    EXPECT_TRUE(CombatStatus_HostileCanReach(Creature(0)));
    // Excluding the one reachable AI changes the reach answer only; creatures 1 and 2 still count
    // as being in combat until their targets are cleared.
    world.ais[2].excluded = true;
    EXPECT_FALSE(CombatStatus_HostileCanReach(Creature(0)));
    EXPECT_EQ(CombatStatus_AnyAIInCombat(), kCombatDecisionAIInCombat);
    for (CombatAI& ai : world.ais) ai.hasTarget = false;
    EXPECT_EQ(CombatStatus_AnyAIInCombat(), kCombatDecisionNone);
}

TEST_F(CombatStatusTest, TheEngagedWeightSumsLivingHostileAIsInCombatOrAggro) {
    dc::tCombatStatusConditionals values{};
    values.CombatAggroStateName = StringHash64NoCase("ENGAGED"); // the weight names its own states
    CombatStatus_LoadValuesTrusted(values);
    const uint64_t combat = StringHash64NoCase("INCOMBAT"), aggro = StringHash64NoCase("INAGGRO");
    auto ai = [](int creature, uint64_t state, int32_t weight) {
        CombatAI a{Creature(creature), state, false, true};
        a.combatWeight = weight;
        return a;
    };
    world.friendly = 4;
    // Only the first two count, 3 + 5 = 8. The others weigh 100 each, so wrongly including one
    // would be obvious. The world has no positions for creatures above 2, so the weight must not
    // depend on distance.
    world.ais = {ai(1, combat, 3),
                 ai(2, aggro, 5),
                 ai(3, combat, 100),
                 ai(4, combat, 100),
                 ai(5, aggro, 100),
                 ai(6, StringHash64NoCase("IDLE"), 100),
                 ai(7, StringHash64NoCase("ENGAGED"), 100),
                 ai(0, combat, 100)}; // the player's own
    // These are list indexes: entry 2 is creature 3 and entry 4 is creature 5. The extra flag bit
    // checks that the flag is tested as a bit and not by equality.
    world.ais[2].deadOrDying = true;
    world.ais[4].aiFlags = kCombatAIFlagNotEngaged | 1u;
    CombatStatus_UpdateEngagedWeight();
    EXPECT_EQ(CombatStatus_GetEngagedWeight(), 8);

    world.noPlayer = true;
    world.ais.clear();
    CombatStatus_UpdateEngagedWeight();
    EXPECT_EQ(CombatStatus_GetEngagedWeight(), 8) << "no player: unchanged";
    world.noPlayer = false;
    CombatStatus_UpdateEngagedWeight();
    EXPECT_EQ(CombatStatus_GetEngagedWeight(), 0) << "nobody engaged";
    // The sum stops at the largest int32 value; wrapping round would turn a heavy fight into a
    // negative weight.
    world.ais = {ai(1, combat, INT32_MAX), ai(2, combat, 1)};
    CombatStatus_UpdateEngagedWeight();
    EXPECT_EQ(CombatStatus_GetEngagedWeight(), INT32_MAX);
}

TEST_F(CombatStatusTest, EnvironmentEventsReachTheirCreatures) {
    const float at[4] = {0, 0, 0, 0};
    // No proximity: every creature; creature 1's held point of interest first, refused, then itself.
    ASSERT_TRUE(EnvironmentEvent_Queue(EnvironmentEvent_Make(0, at, "", "Noise", 2, false)));
    EnvironmentEvent_Dispatch();
    EXPECT_EQ(world.delivered, (std::vector<std::pair<int, int>>{{0, 0}, {1, 999}, {1, 1}, {2, 2}}));
    EXPECT_EQ(EnvironmentEvent_Count(), 0);

    // Proximity is strict: creature 1 at exactly the radius gets nothing.
    world.delivered.clear();
    world.heldAccepts = true;
    // Creature 1 is exactly 5 m away, so the 5.0 event reaches only the player and the 5.5 event
    // both. Its held object now accepts, so no delivery to creature 1 itself follows.
    EnvironmentEventRecord near = EnvironmentEvent_Make(0, at, "", "Noise", 0, true);
    near.maxRadius = 5.0f;
    EnvironmentEvent_Queue(near);
    // Changing the record after queueing does not affect the first event, because the queue keeps
    // its own copy.
    near.maxRadius = 5.5f;
    EnvironmentEvent_Queue(near);
    EnvironmentEvent_Dispatch();
    EXPECT_EQ(world.delivered, (std::vector<std::pair<int, int>>{{0, 0}, {0, 0}, {1, 999}}));

    // Texts are cut to 63 characters; the 129th event of a frame is dropped.
    const std::string longName(200, 'x');
    const EnvironmentEventRecord cut =
        EnvironmentEvent_Make(0, at, longName.c_str(), longName.c_str(), 0, false);
    EXPECT_EQ(std::string(cut.banter), longName.substr(0, 63));
    EXPECT_EQ(std::string(cut.reactionType), longName.substr(0, 63));
    EXPECT_EQ(cut.maxRadius, 20.0f);
    // Fills the queue to its capacity. The refused event afterwards leaves the count unchanged, so
    // it does not push out an older one.
    for (int i = 0; i < kEnvironmentEventCapacity; ++i) ASSERT_TRUE(EnvironmentEvent_Queue(cut));
    EXPECT_FALSE(EnvironmentEvent_Queue(cut));
    EXPECT_EQ(EnvironmentEvent_Count(), kEnvironmentEventCapacity);
    EnvironmentEvent_Clear();
}
