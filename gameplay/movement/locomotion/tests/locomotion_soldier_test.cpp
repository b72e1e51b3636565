// The locomotion controller on real soldiers: the pathing bit it keeps in the creature's control
// flags, and what its sample reads for yielding to the player (where the player stands, the
// companion, the game's combat state and the two motion priorities).
#include "gameplay/movement/tests/move_test_support.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/traversal/traversal_controller.h"
#include "gameplay/pickups/combat_status.h"

#include <gtest/gtest.h>

namespace {

using namespace mvtest;

// The hook lambdas in SetUp capture nothing, so what they answer has to live outside the fixture.
// A test changes these between two samples to change the answer, and TearDown sets both back to
// null so the next test starts with neither.
goPlayer* g_currentPlayer = nullptr;
goSoldier* g_companion = nullptr;

// Two soldiers take part: the base fixture's soldier, which is sampled as an ordinary creature,
// and hero, which stands in as the player's creature through player.creature.
class LocomotionSoldier : public MoveWorld {
protected:
    void SetUp() override {
        MoveWorld::SetUp();
        // This has to come before MakeSoldier: hero gets its locomotion controller while it is
        // being made, and the first test looks it up without creating one.
        ms::Movement_InstallCoreHooks();
        // The installed table is copied, one entry is changed and the whole is installed again, so
        // the other hooks keep their answers. The companion hook below goes in the same way.
        goCreatureSeamHooks creatures = goCreatureSeams_Installed();
        creatures.currentPlayer = [] { return g_currentPlayer; };
        goCreatureSeams_Install(&creatures);
        ms::LocomotionCreatureHooks hooks = ms::LocomotionCreature_Installed();
        hooks.companion = [] { return g_companion; };
        ms::LocomotionCreature_Install(&hooks);
        Mat44 placed = Mat44_Identity();
        placed.r[3] = Vec4_Set(3.0f, 0.0f, 1.0f, 1.0f);
        hero = MakeSoldier("hero", &creature);
        ASSERT_NE(hero, nullptr);
        hero->SetWorldTransform(placed);
        player.creature = hero;
        CombatStatus_Reset();
    }
    void TearDown() override {
        g_currentPlayer = nullptr;
        g_companion = nullptr;
        player.creature = nullptr;
        CombatStatus_Reset();
        // A test may have pointed these at records on its own stack, which are gone once its body
        // has returned. They are cleared before any teardown step can follow them.
        soldier->motionRecord = nullptr;
        if (hero != nullptr) {
            hero->motionRecord = nullptr;
            // Made after the hooks went in, it took controllers that would outlive it.
            ms::LocomotionController::Destroy(hero);
            ms::TraversalController::Destroy(hero);
        }
        goCreatureSeams_Install(nullptr);
        goObjectSeams_Install(nullptr);
        goWeaponSeams_Install(nullptr);
        goSupportSeams_Install(nullptr);
        CreatureFrameSeams_Install(nullptr);
        MotionCrowdHooks_Install(nullptr);
        MoveWorld::TearDown();
    }
    // Reads through the installed hook table, as set up by the fixture. The check is an EXPECT
    // because gtest's ASSERT macros return without a value and so don't compile in a function that
    // returns one.
    ms::LocomotionCreatureSample Sample(goSoldier* creature) const {
        ms::LocomotionCreatureSample out;
        EXPECT_TRUE(ms::LocomotionCreature_Installed().sample(creature, &out));
        return out;
    }
    goPlayer player;
    goSoldier* hero = nullptr;
};

TEST_F(LocomotionSoldier, TurningPathingOnSetsTheCreaturesControlBitAndClearingItsDestinationsClearsIt) {
    ms::LocomotionController* c = ms::LocomotionController::Find(hero);
    ASSERT_NE(c, nullptr) << "made with its soldier";
    hero->controlFlags = 0x1; // a bit of another system
    // Starts from a known off state, so that the first step is a real change from off to on.
    c->SetPathing(false);
    struct Step {
        const char* what;
        void (*run)(ms::LocomotionController*);
        bool expected;
    };
    // The steps share one controller and depend on their order. Clearing the destinations drops
    // the creature's bit while the controller still counts as pathing, so the next
    // SetPathing(true) is no change and leaves the bit clear; ResetSteering brings it back.
    const Step steps[] = {
        {"on from off", [](ms::LocomotionController* l) { l->SetPathing(true); }, true},
        {"destinations cleared while on", [](ms::LocomotionController* l) { l->ClearDestinations(); }, false},
        {"on again: only the flag refreshed", [](ms::LocomotionController* l) { l->SetPathing(true); },
         false},
        {"the steering reset", [](ms::LocomotionController* l) { l->ResetSteering(); }, true},
        {"off", [](ms::LocomotionController* l) { l->SetPathing(false); }, false},
    };
    for (const Step& s : steps) {
        s.run(c);
        EXPECT_EQ((hero->controlFlags & kSoldierControlPathing) != 0, s.expected) << s.what;
        EXPECT_EQ(hero->controlFlags & 0x1u, 0x1u) << s.what << ": other bits stay";
    }
}

TEST_F(LocomotionSoldier, TheSampleReadsThePlayersPlaceTheCompanionTheCombatStateAndTheMotionPriorities) {
    ms::LocomotionCreatureSample s = Sample(soldier);
    EXPECT_FALSE(s.hasPlayer) << "no player";
    EXPECT_FALSE(s.outranksPlayer);
    g_currentPlayer = &player;
    s = Sample(soldier);
    ASSERT_TRUE(s.hasPlayer);
    EXPECT_FLOAT_EQ(Vec4_GetX(s.playerPosition), 3.0f);
    EXPECT_FLOAT_EQ(Vec4_GetZ(s.playerPosition), 1.0f);
    EXPECT_FALSE(s.companion);
    EXPECT_FALSE(s.combat);
    EXPECT_FALSE(s.outranksPlayer) << "compared only when both have a motion record";

    CreatureMotionRecord own, theirs;
    soldier->motionRecord = &own;
    s = Sample(soldier);
    EXPECT_FALSE(s.outranksPlayer) << "the player has no motion record";
    hero->motionRecord = &theirs;
    const struct {
        int32_t own, theirs;
        bool outranks;
    } priorities[] = {{0, 0, true}, {2, 1, true}, {1, 2, false}};
    // A tie counts as outranking: 0 against 0 is true, as is 2 against 1, while 1 against 2 is
    // not.
    for (const auto& p : priorities) {
        own.motion.params.movementPriority = p.own;
        theirs.motion.params.movementPriority = p.theirs;
        EXPECT_EQ(Sample(soldier).outranksPlayer, p.outranks) << p.own << " against " << p.theirs;
    }

    g_companion = soldier;
    // The hook names one soldier, and the sample compares it with the creature being sampled, so
    // the same answer is true for soldier and false for hero.
    EXPECT_TRUE(Sample(soldier).companion);
    EXPECT_FALSE(Sample(hero).companion);
    ASSERT_TRUE(CombatStatus_Set(1, kCombatDecisionEnter));
    EXPECT_TRUE(Sample(soldier).combat);
    CombatStatus_SetSuspended(true);
    EXPECT_FALSE(Sample(soldier).combat) << "suspended combat is none";
    CombatStatus_Reset();
    // Suspension is lifted explicitly, so the next test doesn't depend on whether a reset covers
    // it.
    CombatStatus_SetSuspended(false);
}

} // namespace
