/*
 * Checks how an enemy's situation is classified for attacking and how the token coordinator reads
 * real soldiers. The first tests feed plain structs to the classifier and the engaged list. The
 * fixture then builds soldiers with move systems and installs hooks that answer for the view, the
 * AI record and the token costs. From there a handle is resolved to a soldier, classified against
 * the player and passed through token assignment, and the tests change one condition at a time to
 * see which step answers. The hooks are global and the soldiers hold plain pointers into the
 * fixture, so the order of teardown matters.
 */
#include "gameobjects/creatures/combat/attack_tokens.h"

#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/creatures/tests/creature_test_support.h"
#include "gameplay/movement/move_command.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace gotest {
namespace {

// A view that passes every step: 2 m away with a range of 3 m, in attack mode, attacking and with
// the reach bit set. It classifies as ready in range with reason 5, so a case need only change
// what it is about.
AttackEnemyView Ready() {
    AttackEnemyView v{};
    v.engaged = true;
    v.distance = 2.0f;
    v.attackRange = 3.0f;
    v.combatMode = 1;
    v.ongoingAttack = true;
    v.planAsksReach = true;
    v.reachBit = true;
    return v;
}

// Pins the order in which the conditions are asked: engaged, attack mode, aggression, reach,
// staleness and finally distance. The first one that fails decides state and reason. Cases that
// break two conditions at once prove which comes first.
TEST(AttackTokenQueries, ClassifyWalksItsStepsInOrder) {
    struct Case {
        const char* name;
        void (*change)(AttackEnemyView&);
        int32_t state;
        uint8_t reason;
        uint8_t inRange;
    };
    // inRange is reported beside the reason and not derived from it, so a refused enemy at 2 m
    // still has 1. Only the not-engaged answer leaves it at 0 regardless of distance. The range
    // itself is inclusive: 3.0 against 3.0 is in range.
    const Case cases[] = {
        {"not engaged", [](AttackEnemyView& v) { v.engaged = false; }, kAttackNotEngaged, 0, 0},
        {"ready in range", [](AttackEnemyView&) {}, kAttackReadyInRange, 5, 1},
        {"exactly at range", [](AttackEnemyView& v) { v.distance = 3.0f; }, kAttackReadyInRange, 5, 1},
        {"out of range", [](AttackEnemyView& v) { v.distance = 3.5f; }, kAttackReadyOutOfRange, 6, 0},
        {"not in attack mode", [](AttackEnemyView& v) { v.combatMode = 0; }, kAttackNotAttacking, 2, 1},
        {"not in attack mode, stale",
         [](AttackEnemyView& v) {
             // Mode 2 does not count as attacking either. Reason 2 wins over the stale reason 7,
             // so the mode is asked before staleness.
             v.combatMode = 2;
             v.stale = true;
         },
         kAttackNotAttacking, 2, 1},
        {"neither aggressive nor attacking", [](AttackEnemyView& v) { v.ongoingAttack = false; },
         kAttackNotAttacking, 3, 1},
        {"keep aggressive without an attack",
         [](AttackEnemyView& v) {
             // The keep-aggressive flag makes up for the missing attack; without it the case above
             // ends with reason 3.
             v.ongoingAttack = false;
             v.keepAggressive = true;
         },
         kAttackReadyInRange, 5, 1},
        {"reach bit clear", [](AttackEnemyView& v) { v.reachBit = false; }, kAttackCannotReach, 4, 1},
        {"the plan's bit wins over the mesh",
         [](AttackEnemyView& v) {
             // planAsksReach is still set, so the plan's reach bit alone decides and a reachable
             // mesh position cannot rescue it.
             v.reachBit = false;
             v.hasTargetPosition = true;
             v.navReachable = true;
         },
         kAttackCannotReach, 4, 1},
        {"mesh reachable",
         [](AttackEnemyView& v) {
             // Once the plan does not ask, its cleared reach bit is ignored and the mesh answer
             // counts.
             v.planAsksReach = false;
             v.reachBit = false;
             v.hasTargetPosition = true;
             v.navReachable = true;
         },
         kAttackReadyInRange, 5, 1},
        {"mesh unreachable",
         [](AttackEnemyView& v) {
             // navReachable stays false from the zeroed view.
             v.planAsksReach = false;
             v.hasTargetPosition = true;
         },
         kAttackCannotReach, 4, 1},
        {"no target position",
         [](AttackEnemyView& v) {
             // A reachable mesh is worth nothing without a target position; both are needed.
             v.planAsksReach = false;
             v.navReachable = true;
         },
         kAttackCannotReach, 4, 1},
        {"stale in range", [](AttackEnemyView& v) { v.stale = true; }, kAttackCannotReach, 7, 1},
        {"stale out of range",
         [](AttackEnemyView& v) {
             // Reason 7 and not 6, so staleness is asked before distance, while inRange still
             // reports the 9 m as out of range.
             v.stale = true;
             v.distance = 9.0f;
         },
         kAttackCannotReach, 7, 0},
        {"stale and unreachable",
         [](AttackEnemyView& v) {
             // Reason 4 and not 7, so reach is asked before staleness.
             v.stale = true;
             v.reachBit = false;
         },
         kAttackCannotReach, 4, 1},
    };
    for (const Case& c : cases) {
        // A fresh view for each case, so that changes do not pile up.
        AttackEnemyView v = Ready();
        c.change(v);
        const AttackClassification got = AttackEnemy_Classify(v);
        EXPECT_EQ(got.state, c.state) << c.name;
        EXPECT_EQ(got.reason, c.reason) << c.name;
        EXPECT_EQ(got.inRange, c.inRange) << c.name;
    }
    // The player's invulnerability is passed along without changing the state, but leaving early
    // as not engaged skips it.
    AttackEnemyView v = Ready();
    v.playerInvulnerable = true;
    EXPECT_EQ(AttackEnemy_Classify(v).playerInvulnerable, 1);
    v.engaged = false;
    EXPECT_EQ(AttackEnemy_Classify(v).playerInvulnerable, 0) << "a not-engaged answer is the default";
}

TEST(AttackTokenQueries, TheEngagedListAnswersWithinItsCount) {
    AttackCoordinator c{};
    // Handles run from 100 to 104 and the odd entries carry flag 1. Within the count of 4 those
    // are entries 1 and 3, hence the 2 tokens below.
    for (uint8_t i = 0; i < 5; ++i) c.engaged[i] = {100u + i, 0.0f, 0.5f * i, uint8_t(i % 2)};
    c.engagedCount = 4; // the fifth is past the count
    uint64_t out[8] = {};
    // The copy stops at the smaller of the room given and the count. With room for 2, out[2] must
    // keep its 0; with room for 8 only 4 come back; a negative room copies nothing.
    EXPECT_EQ(AttackCoordinator_CopyEngaged(c, out, 2), 2);
    EXPECT_EQ(out[1], 101u);
    EXPECT_EQ(out[2], 0u);
    EXPECT_EQ(AttackCoordinator_CopyEngaged(c, out, 8), 4);
    EXPECT_EQ(AttackCoordinator_CopyEngaged(c, out, -1), 0);
    EXPECT_EQ(AttackCoordinator_CountTokens(c), 2);
    EXPECT_EQ(AttackCoordinator_EngagedCount(c), 4);
    c.engagedCount = 200; // a corrupt count reads no further than the list
    EXPECT_EQ(AttackCoordinator_EngagedCount(c), kAttackEngagedCapacity);
    // A null enemy is in no entry and reads as no time and not off screen.
    EXPECT_EQ(AttackCoordinator_EngagedTime(c, nullptr), 0.0f);
    EXPECT_FALSE(AttackCoordinator_IsOffScreenLong(c, nullptr));
}

// Over real soldiers: the handle, the camera and what an enemy without an AI reads as.
class AttackTokenSoldiers : public CreatureWorld {
protected:
    // Seen is static and would otherwise carry spheres and visibility over from an earlier test.
    void SetUp() override {
        CreatureWorld::SetUp();
        Pools({"goSoldier", "tFlyingSystem"}, 4);
        Seen() = {};
    }
    // Order matters here. The controllers are detached before the AI they point to is destroyed,
    // and each move system is unlinked from its soldier before the vector frees it. The world goes
    // last, as the soldiers belong to it.
    void TearDown() override {
        AttackTokens_InstallEnemyHooks(nullptr);
        for (goSoldier* s : soldiers_) s->SetController(nullptr);
        ai_.reset();
        for (goSoldier* s : soldiers_) TypedHandle_Release(s->handle);
        for (auto& m : moves_) m->owner->moveSystem = nullptr;
        moves_.clear();
        CreatureWorld::TearDown();
    }
    // Places a soldier at x on the ground axis, so the difference in x between two soldiers is
    // their distance. The move system is attached before InitForPlay, and the fixture owns it
    // because the soldier keeps just a plain pointer.
    goSoldier* Soldier(const char* name, float x) {
        Mat44 at = Mat44_Identity();
        at.r[3] = Vec4_Set(x, 0, 0, 1);
        goSoldier* s = MakeSoldier(name, nullptr, at);
        moves_.emplace_back(new ms::MoveSystem(s));
        s->moveSystem = moves_.back().get();
        s->InitForPlay(0);
        soldiers_.push_back(s);
        return s;
    }
    struct Sight {
        std::vector<Vec4> spheres;
        bool visible = false;
    };
    // Static so that the view hook can reach it without a capture.
    static Sight& Seen() {
        static Sight s;
        return s;
    }
    // Installs a main view whose answer the test sets through Seen. Each sphere it is asked about
    // is kept for inspection.
    static void InstallView() {
        AttackEnemyHooks h{};
        h.sphereVisible = [](Vec4 sphere) {
            Seen().spheres.push_back(sphere);
            return Seen().visible;
        };
        // A record is answered for everyone: only a creature with an AI may read it.
        h.aiRecord = [](goSoldier*, AttackEnemyAIRecord* out) {
            out->profileByte = 1;
            out->combatMode = 1;
            out->attackQuery = true;
            return true;
        };
        AttackTokens_InstallEnemyHooks(&h);
    }
    /// An enemy whose AI attacks within 3 m and may reach the player; tokens cost 2 of a budget of 3,
    /// and a timed value past 4 is stale.
    static void InstallAttacker() {
        // No sphere test is installed, so these enemies count as off screen; the expected flags of
        // the token test include that.
        AttackEnemyHooks h{};
        h.aiRecord = [](goSoldier*, AttackEnemyAIRecord* out) {
            out->profileByte = 1;
            out->combatMode = 1;
            out->attackRange = 3.0f;
            out->planAsksReach = true;
            out->reachBit = true;
            out->attackQuery = true;
            return true;
        };
        // A fraction on purpose: the cost must be cut down to 2, where rounding would give 3.
        h.tokenCost = [](goSoldier*) { return 2.7f; };
        h.tokenBudget = [](goSoldier*) { return 3.0f; };
        h.staleLimit = [](goSoldier*) { return 4.0f; };
        AttackTokens_InstallEnemyHooks(&h);
    }
    std::vector<goSoldier*> soldiers_;
    std::vector<std::unique_ptr<ms::MoveSystem>> moves_;
    // Owned here because SetController is given a plain pointer; TearDown detaches it before the
    // reset.
    std::unique_ptr<goAI> ai_;
    // The number of holders in use, which the assignment reads and updates from call to call.
    int32_t held_ = 0;
};

TEST_F(AttackTokenSoldiers, OffScreenIsTheMainViewsSphereTestAndTrueWithoutOne) {
    goSoldier* s = Soldier("Enemy", 4.0f);
    // Horizontal extents 1 and 3 with a height of 2. The larger horizontal one gives the radius: 3
    // / 2 = 1.5.
    s->bodyExtents = Vec4_Set(1.0f, 2.0f, 3.0f, 0.0f);
    EXPECT_TRUE(goSoldier_IsOffScreen(s)) << "no main view";
    InstallView();
    Seen().visible = true;
    EXPECT_FALSE(goSoldier_IsOffScreen(s));
    Seen().visible = false;
    EXPECT_TRUE(goSoldier_IsOffScreen(s));
    // Two, because the first query ran before a view was installed and asked for no sphere.
    ASSERT_EQ(Seen().spheres.size(), 2u);
    const Vec4 sphere = Seen().spheres[0];
    EXPECT_FLOAT_EQ(Vec4_GetX(sphere), 4.0f);
    EXPECT_FLOAT_EQ(Vec4_GetW(sphere), 1.5f) << "half the larger horizontal extent, not the height";
}

TEST_F(AttackTokenSoldiers, AnEnemyWithoutAnAIIsNeitherEngagedNorFree) {
    InstallView();
    goSoldier* player = Soldier("Player", 0.0f);
    goSoldier* enemy = Soldier("Enemy", 2.0f);
    const uint64_t handle = AttackTokens_HandleOf(enemy);
    ASSERT_NE(handle, 0u);
    EXPECT_EQ(AttackTokens_ResolveEnemy(handle), enemy);
    EXPECT_EQ(AttackTokens_ResolveEnemy(0), nullptr);

    AttackCoordinator c{};
    c.player = player;
    // Put into the list by hand, which shows that the list queries go by handle and do not ask
    // whether the enemy has an AI. The player has no entry and so reads as 0.
    c.engaged[0] = {handle, 0.0f, 1.25f, kAttackEngagedOffScreenLong};
    c.engagedCount = 1;
    EXPECT_EQ(AttackCoordinator_EngagedTime(c, enemy), 1.25f);
    EXPECT_TRUE(AttackCoordinator_IsOffScreenLong(c, enemy));
    EXPECT_EQ(AttackCoordinator_EngagedTime(c, player), 0.0f);

    EXPECT_EQ(AttackCoordinator_ClassifyEnemy(c, nullptr, handle).state, kAttackNotEngaged);
    // A handle that belongs to no soldier gives the same answer as an enemy that is not engaged.
    EXPECT_EQ(AttackCoordinator_ClassifyEnemy(c, nullptr, 12345).state, kAttackNotEngaged);
    EXPECT_FALSE(Enemy_AttackFinished(handle));
    EXPECT_FALSE(Enemy_IsFreeToAttack(handle, 0, 0, 0));

    // Through the default queries: no token for it, and a holder whose enemy no longer targets the
    // player (or is gone) is dropped in the same frame.
    AttackWorkEntry entry{};
    entry.enemy = handle;
    // The second holder is still cooling with 5 seconds left, yet it goes after a step of 0.1.
    // Losing the enemy ends a holder at once, without waiting for its cooldown.
    AttackTokenHolder holders[kAttackHolderCapacity] = {{handle, 0, 0.0f, 1}, {999, 1, 5.0f, 1}};
    int32_t held = 2;
    AttackCoordinator_AssignTokens(c, nullptr, 0.1f, &entry, 1, holders, &held);
    EXPECT_EQ(entry.state, kAttackNotEngaged);
    EXPECT_EQ(entry.flags & kAttackFlagToken, 0);
    EXPECT_EQ(held, 0);
}

TEST_F(AttackTokenSoldiers, AnAttackerOfThePlayerIsClassifiedAndGivenATokenUntilItLooksAway) {
    InstallAttacker();
    goSoldier* player = Soldier("Player", 0.0f);
    goSoldier* enemy = Soldier("Enemy", 2.0f);
    ai_ = std::make_unique<goAI>();
    enemy->SetController(ai_.get());
    const uint64_t handle = AttackTokens_HandleOf(enemy);
    AttackCoordinator c{};
    c.player = player;

    EXPECT_EQ(AttackCoordinator_ClassifyEnemy(c, nullptr, handle).state, kAttackNotEngaged)
        << "its moves target no one";
    // Engagement is read from the enemy's move target, which has to name the coordinator's player.
    enemy->moveSystem->target.handle = AttackTokens_HandleOf(player);
    EXPECT_EQ(AttackCoordinator_ClassifyEnemy(c, nullptr, handle).state, kAttackNotAttacking)
        << "neither aggressive nor in an attack";
    // The AI record names no attack, so this stance flag is what lets the enemy pass the
    // aggression step. Invulnerability is read the same way, from the player's own active list.
    enemy->moveSystem->activeList.stanceFlags = kCmbtKeepAggressive;
    player->moveSystem->activeList.stanceFlags = kCmbtInvulnerable;
    AttackClassification got = AttackCoordinator_ClassifyEnemy(c, nullptr, handle);
    EXPECT_EQ(got.state, kAttackReadyInRange);
    EXPECT_EQ(got.reason, 5);
    EXPECT_EQ(got.playerInvulnerable, 1);
    // 4.5 is past the limit of 4 from the hook, so the same enemy turns stale with reason 7.
    // Without a timing map, as in the call above, nothing is stale.
    const AttackTimingEntry timed[] = {{handle, 4.5f}};
    const AttackTimingMap timing{timed, 1};
    EXPECT_EQ(AttackCoordinator_ClassifyEnemy(c, &timing, handle).reason, 7);
    EXPECT_TRUE(Enemy_IsFreeToAttack(handle, 0, 0, 0));
    EXPECT_FALSE(Enemy_AttackFinished(handle)) << "no attack chosen, no move";

    AttackWorkEntry entry{};
    entry.enemy = handle;
    // The cost of 2 fits the budget of 3, so the only entry gets its token in this first call.
    AttackCoordinator_AssignTokens(c, nullptr, 0.1f, &entry, 1, c.holders, &held_);
    EXPECT_EQ(entry.cost, 2) << "the scaled cost truncated";
    EXPECT_FLOAT_EQ(entry.distance, 2.0f);
    EXPECT_EQ(entry.priority & 15, 15) << "no priority from its kind";
    // Compared as a whole, so an extra flag fails the test just as a missing one does.
    const uint16_t want = kAttackFlagToken | kAttackFlagFree | kAttackFlagInRange |
                          kAttackFlagPlayerInvulnerable | kAttackFlagMayTakeToken | kAttackFlagOffScreen;
    EXPECT_EQ(entry.flags, want);
    ASSERT_EQ(held_, 1);
    EXPECT_EQ(c.holders[0].enemy, handle);

    // Clearing the target ends the engagement, and the next assignment drops the holder.
    enemy->moveSystem->target.handle = 0;
    AttackCoordinator_AssignTokens(c, nullptr, 0.1f, &entry, 1, c.holders, &held_);
    EXPECT_EQ(held_, 0) << "the holder goes in the frame its enemy looks away";
}

TEST_F(AttackTokenSoldiers, AnAttackIsFinishedOnceItsTimerRanOutInAPrimaryMoveThatDoesNotNavigate) {
    // Static, so the hook can copy it without a capture and each case can change the answer
    // without installing the hook again.
    static AttackEnemyAIRecord record;
    AttackEnemyHooks h{};
    h.aiRecord = [](goSoldier*, AttackEnemyAIRecord* out) {
        *out = record;
        return true;
    };
    AttackTokens_InstallEnemyHooks(&h);
    goSoldier* enemy = Soldier("Enemy", 0.0f);
    ai_ = std::make_unique<goAI>();
    enemy->SetController(ai_.get());
    const uint64_t handle = AttackTokens_HandleOf(enemy);
    dc::tMove move{};
    // Move and info are locals that the active list points to. They make up the one move the enemy
    // is playing.
    ms::ActiveMoveInfo info{};
    info.move = &move;
    enemy->moveSystem->activeList.items[0] = &info;
    enemy->moveSystem->activeList.count = 1;
    struct Case {
        const char* name;
        float timer;
        bool attack;
        uint8_t snapshot;
        uint32_t moveFlags;
        bool finished;
    };
    // An attack is finished when the timer is at or below 0, an attack is chosen, the active move
    // is a primary one and the move does not navigate. Each failing case breaks just one of these.
    const Case cases[] = {
        {"finished", 0.0f, true, ms::kSnapshotPrimary, 0, true},
        {"timer below 0", -0.5f, true, ms::kSnapshotPrimary, 0, true},
        {"timer running", 0.1f, true, ms::kSnapshotPrimary, 0, false},
        {"no attack and no keyed move", 0.0f, false, ms::kSnapshotPrimary, 0, false},
        {"no primary move", 0.0f, true, 0, 0, false},
        {"a navigation move", 0.0f, true, ms::kSnapshotPrimary, ms::kFNavigationMove, false},
    };
    for (const Case& c : cases) {
        // Reset first, so the record holds nothing but the two values of this case.
        record = AttackEnemyAIRecord{};
        record.attackTimer = c.timer;
        record.currentAttack = c.attack;
        info.flags = c.snapshot;
        move.Flags = c.moveFlags;
        EXPECT_EQ(Enemy_AttackFinished(handle), c.finished) << c.name;
    }
    // Empties the list before the locals it points to go out of scope; TearDown runs only after
    // that.
    enemy->moveSystem->activeList.count = 0;
}

} // namespace
} // namespace gotest
