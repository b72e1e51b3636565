// The crowd stages over real creatures: the hive-fight plane (a living enemy of the player pushed;
// a dead enemy, a friend, the player himself not) and the relation rows of two fighting creatures.
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/tests/move_test_support.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class MotionSolveHivePlane : public mvtest::MoveWorld {
protected:
    // Both the faction table and the hive-fight mode are process-wide, so they are put back before
    // the base fixture goes; otherwise a later test would start with the mode on or with everyone
    // hostile.
    void TearDown() override {
        FactionTable_Install(nullptr);
        EnableHiveFight(false, 0.0f);
        mvtest::MoveWorld::TearDown();
    }
    // Every creature without a team is the enemy of every other.
    static void AllHostile() {
        // All three objects are static because only the address of the table is handed over, and
        // it has to stay valid after this function returns.
        static const uint8_t kEnemies[] = {kCreatureTeamUnset};
        static const FactionEntry kEntries[] = {{kCreatureTeamUnset, kEnemies, 1}};
        static const FactionTable kTable{kEntries, 1};
        FactionTable_Install(&kTable);
    }
    /// The player at the origin facing +x, and three creatures at (−2.7, 0, z): an enemy, a dead
    /// enemy and the player's own record.
    void Build() {
        player_ = MakeSoldier("player");
        ASSERT_NE(player_, nullptr);
        player_->localTransform = Mat44_Identity();
        // Rows 0 and 2 change together so that the basis stays orthonormal and right-handed: (0,
        // 0, 1) × (0, 1, 0) = (−1, 0, 0).
        player_->localTransform.r[0] = Vec4_Set(0, 0, 1, 0);
        player_->localTransform.r[2] = Vec4_Set(-1, 0, 0, 0); // facing (the negated z axis) +x
        enemy_ = MakeSoldier("enemy");
        dead_ = MakeSoldier("dead");
        // Apart from its name this soldier is made just like the enemy, so a different outcome for
        // it can come only from the death state.
        dead_->deathState = 2;
        goSoldier* owners[3] = {enemy_, dead_, player_};
        for (int i = 0; i < 3; ++i) {
            // The motion list and the solve records run in parallel: entry i of both describes the
            // same creature.
            motion_[i].owner = owners[i];
            list_[i] = &motion_[i];
            // The spread along z separates the three without changing their distance to the plane,
            // which lies across x, so they would all be pushed equally if no rule held them back.
            records_[i].position = Vec4_Set(-2.7f, 0, float(i), 1);
            // The velocity has a part into the plane (x) and a part along it (z), so the test can
            // tell a removed backward speed from a full stop.
            records_[i].velocity = Vec4_Set(-1, 0, 2, 0);
            records_[i].query.creatureRadius = 0.6f;
        }
    }
    goSoldier* player_ = nullptr;
    goSoldier* enemy_ = nullptr;
    goSoldier* dead_ = nullptr;
    CreatureMotionRecord motion_[3];
    CreatureMotionRecord* list_[3] = {};
    MotionSolveRecord records_[3];
};

TEST_F(MotionSolveHivePlane, OnlyALivingEnemyIsPushedInFrontOfThePlayer) {
    Build();
    AllHostile();
    ASSERT_TRUE(EnableHiveFight(true, 3.0f));
    MotionSolve_ApplyHiveFightPlane(list_, 3, records_, player_);
    // The plane lies 3 behind the player, at x = −3, and the creature's radius of 0.6 must clear
    // it: −3 + 0.6 = −2.4, a push of 0.3 from −2.7.
    EXPECT_NEAR(Vec4_GetX(records_[0].position), -2.4f, 1e-5f);
    EXPECT_EQ(Vec4_GetX(records_[0].velocity), 0.0f);
    EXPECT_EQ(Vec4_GetZ(records_[0].velocity), 2.0f);
    EXPECT_EQ(Vec4_GetX(records_[1].position), -2.7f) << "a dead enemy";
    EXPECT_EQ(Vec4_GetX(records_[2].position), -2.7f) << "the player himself";
}

TEST_F(MotionSolveHivePlane, FriendsAndTheModeOffAreLeftAlone) {
    Build();
    ASSERT_TRUE(EnableHiveFight(true, 3.0f)); // no faction table: nobody is hostile
    MotionSolve_ApplyHiveFightPlane(list_, 3, records_, player_);
    EXPECT_EQ(Vec4_GetX(records_[0].position), -2.7f) << "a friend";
    AllHostile();
    // Hostility is now on, so the mode alone must hold the push back; the records can be reused
    // because the first call left them at −2.7.
    EnableHiveFight(false, 0.0f);
    MotionSolve_ApplyHiveFightPlane(list_, 3, records_, player_);
    EXPECT_EQ(Vec4_GetX(records_[0].position), -2.7f) << "the mode off";
}

} // namespace

namespace {

// Two creatures whose contact moves target each other.
class MotionSolveRelationRows : public mvtest::MoveWorld {
protected:
    void TearDown() override {
        // The hook hands out the soldiers in s_pair, so it is removed before the world they were
        // made in is torn down.
        MotionCrowdHooks_Install(nullptr);
        mvtest::MoveWorld::TearDown();
    }
    // The hook lambda captures nothing, so it can reach the pair only through static storage.
    static inline goSoldier* s_pair[2] = {};
    void Relate(bool noSlide) {
        s_pair[0] = MakeSoldier("a");
        s_pair[1] = MakeSoldier("b");
        ASSERT_NE(s_pair[1], nullptr);
        MotionCrowdHooks hooks{};
        hooks.moveContactTarget = [](const goSoldier* c, uint8_t* contact) -> const goSoldier* {
            *contact = 1;
            return c == s_pair[0] ? s_pair[1] : s_pair[0];
        };
        MotionCrowdHooks_Install(&hooks);
        for (int i = 0; i < 2; ++i) {
            motion_[i].owner = s_pair[i];
            list_[i] = &motion_[i];
            blocks_[i].frame.params.noSlideAroundAttacker = noSlide;
        }
        batch_.simulated = list_;
        batch_.simulatedCount = 2;
        batch_.solve = records_;
        batch_.dt = 1.0f / 30.0f;
        MotionSolve_BuildRelations(&batch_, blocks_, MotionCrowdTuning{});
    }
    CreatureMotionRecord motion_[2];
    CreatureMotionRecord* list_[2] = {};
    MotionFrameBlock blocks_[2];
    MotionSolveRecord records_[2];
    MotionFrameBatch batch_;
};

// A partner is stored as the other creature's index in the batch, while engagement and noSlide are
// rows indexed by the other creature; a creature's entry for itself stays 0.
TEST_F(MotionSolveRelationRows, MutualContactMovesMakePartnersAndNoSlideAroundTheAttacker) {
    for (bool noSlide : {false, true}) {
        SCOPED_TRACE(noSlide);
        Relate(noSlide);
        EXPECT_EQ(records_[0].partner, 1);
        EXPECT_EQ(records_[1].partner, 0);
        EXPECT_EQ(records_[0].engagement[1], 1);
        EXPECT_EQ(records_[1].engagement[0], 1);
        EXPECT_EQ(records_[0].noSlide[1], noSlide ? 1 : 0);
        EXPECT_EQ(records_[1].noSlide[0], noSlide ? 1 : 0);
        EXPECT_EQ(records_[0].noSlide[0], 0);
    }
}

} // namespace
