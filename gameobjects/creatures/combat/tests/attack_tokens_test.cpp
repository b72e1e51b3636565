/*
 * Checks the handing out of attack tokens with made-up enemies and no game world. A table of
 * enemies answers the coordinator's queries, and each test calls the assignment once per simulated
 * frame with the same entries, holders and count. Those three carry the state from frame to frame,
 * so the tests change the enemies' facts between calls and watch who holds a token. Budget,
 * cooldown, loss of target, off-screen time and sort order are covered in turn.
 */
#include "gameobjects/creatures/combat/attack_tokens.h"

#include <gtest/gtest.h>

#include <map>

namespace {

/// Enemies by handle: how they classify and what their facts are.
struct Enemies {
    std::map<uint64_t, AttackClassification> classes;
    std::map<uint64_t, AttackEnemyFacts> facts;

    // Hands out the table itself as context and not a copy, so a fact changed between two calls
    // shows in the next one. The table must outlive the queries.
    AttackCoordinatorQueries Queries(int32_t budget) {
        AttackCoordinatorQueries q{};
        q.classify = [](void* c, uint64_t enemy) {
            auto& self = *static_cast<Enemies*>(c);
            auto it = self.classes.find(enemy);
            return it != self.classes.end() ? it->second : AttackClassification{kAttackNotEngaged, 0, 0, 0};
        };
        q.facts = [](void* c, uint64_t enemy, AttackEnemyFacts* out) {
            auto& self = *static_cast<Enemies*>(c);
            auto it = self.facts.find(enemy);
            // An unknown enemy returns false and leaves the output as it was.
            if (it == self.facts.end()) return false;
            *out = it->second;
            return true;
        };
        q.budget = budget;
        q.context = this;
        return q;
    }
    // Sets up an enemy that may take a token: in range, free to attack and aiming at the player.
    // The cooldown of -1 is not used as a time; the cooling test ends up with 1.5 seconds.
    void Ready(uint64_t enemy, uint16_t cost, float distance) {
        classes[enemy] = {kAttackReadyInRange, 1, 0, 5};
        AttackEnemyFacts f{};
        f.priority = 3;
        f.cost = cost;
        f.distance = distance;
        f.attackQuery = true;
        f.cooldown = -1.0f;
        f.targetsPlayer = true;
        facts[enemy] = f;
    }
};

TEST(AttackTokens, ABudgetOfThreeGivesOneOfThreeCostTwoEnemiesItsToken) {
    Enemies enemies;
    AttackWorkEntry entries[3] = {};
    for (uint64_t e = 1; e <= 3; ++e) {
        // The distances are 3, 2 and 1. After one token of cost 2 the budget of 3 has 1 left, too
        // little for a second.
        enemies.Ready(e, 2, float(4 - e)); // enemy 3 is nearest
        entries[e - 1].enemy = e;
    }
    AttackTokenHolder holders[kAttackHolderCapacity] = {};
    int32_t held = 0;
    AttackCoordinator_AssignTokens(enemies.Queries(3), 0.1f, entries, 3, holders, &held);
    ASSERT_EQ(held, 1);
    EXPECT_EQ(holders[0].enemy, 3u) << "equal keys: the nearest first";
    EXPECT_NE(entries[2].flags & kAttackFlagToken, 0);
    EXPECT_EQ(entries[0].flags & kAttackFlagToken, 0);
    // The time starts counting in the same frame the token is given.
    EXPECT_FLOAT_EQ(entries[2].engagedTime, 0.1f);
}

TEST(AttackTokens, ACoolingHolderKeepsItsCostUntilTheCooldownEnds) {
    Enemies enemies;
    enemies.Ready(1, 2, 1.0f);
    enemies.Ready(2, 2, 2.0f);
    AttackWorkEntry entries[2] = {};
    entries[0].enemy = 1;
    entries[1].enemy = 2;
    AttackTokenHolder holders[kAttackHolderCapacity] = {};
    int32_t held = 0;
    // The budget of 2 pays for a single token, so enemy 2 has to wait until enemy 1 gives its cost
    // back.
    AttackCoordinator_AssignTokens(enemies.Queries(2), 0.1f, entries, 2, holders, &held);
    ASSERT_EQ(held, 1);
    // Enemy 1 attacked and finished: it is no longer free, its holder cools for 1.5 s.
    entries[0].flags |= kAttackFlagAttacking;
    enemies.facts[1].attackQuery = false;
    enemies.facts[1].attackFinished = true;
    AttackCoordinator_AssignTokens(enemies.Queries(2), 0.5f, entries, 2, holders, &held);
    ASSERT_EQ(held, 1);
    EXPECT_EQ(holders[0].state, 1);
    // The cooldown starts and is reduced in the same call: 1.5 - 0.5 = 1.0.
    EXPECT_FLOAT_EQ(holders[0].cooldown, 1.0f);
    EXPECT_EQ(entries[1].flags & kAttackFlagToken, 0) << "the cooling holder's cost is still taken";
    // The remaining 1.0 runs out and the holder goes, but its cost is not passed on in this call.
    // Enemy 2 gets the token one frame later.
    AttackCoordinator_AssignTokens(enemies.Queries(2), 1.0f, entries, 2, holders, &held);
    EXPECT_EQ(held, 0) << "cooled down";
    AttackCoordinator_AssignTokens(enemies.Queries(2), 0.1f, entries, 2, holders, &held);
    ASSERT_EQ(held, 1);
    EXPECT_EQ(holders[0].enemy, 2u);
}

TEST(AttackTokens, AHolderWhoseTargetChangesIsDroppedInTheSameFrame) {
    Enemies enemies;
    enemies.Ready(1, 1, 1.0f);
    AttackWorkEntry entry{};
    entry.enemy = 1;
    AttackTokenHolder holders[kAttackHolderCapacity] = {};
    int32_t held = 0;
    AttackCoordinator_AssignTokens(enemies.Queries(5), 0.1f, &entry, 1, holders, &held);
    ASSERT_EQ(held, 1);
    // The holder was not cooling and the budget had room, so the lost target is the one reason for
    // the drop.
    enemies.facts[1].targetsPlayer = false;
    AttackCoordinator_AssignTokens(enemies.Queries(5), 0.1f, &entry, 1, holders, &held);
    EXPECT_EQ(held, 0);
}

TEST(AttackTokens, OffScreenTimeAddsUpAndResetsOnScreen) {
    Enemies enemies;
    enemies.Ready(1, 1, 1.0f);
    enemies.facts[1].offScreen = true;
    AttackWorkEntry entry{};
    entry.enemy = 1;
    AttackTokenHolder holders[kAttackHolderCapacity] = {};
    int32_t held = 0;
    for (int i = 0; i < 3; ++i)
        AttackCoordinator_AssignTokens(enemies.Queries(5), 0.1f, &entry, 1, holders, &held);
    // Three steps of 0.1 added as floats, hence the tolerance. One frame on screen sets the sum
    // back to exactly 0.
    EXPECT_NEAR(entry.offScreenTime, 0.3f, 1e-6f);
    EXPECT_NE(entry.flags & kAttackFlagOffScreen, 0);
    enemies.facts[1].offScreen = false;
    AttackCoordinator_AssignTokens(enemies.Queries(5), 0.1f, &entry, 1, holders, &held);
    EXPECT_EQ(entry.offScreenTime, 0.0f);
}

TEST(AttackTokens, EntriesThatMayNotTakeATokenSortLast) {
    Enemies enemies;
    enemies.Ready(1, 1, 1.0f);
    enemies.Ready(2, 1, 9.0f);
    // Enemy 1 is nearer and equal in priority, so without the keyed move it would win the single
    // token.
    enemies.facts[1].keyedMove = true; // busy with a keyed move: no bit 9
    AttackWorkEntry entries[2] = {};
    entries[0].enemy = 1;
    entries[1].enemy = 2;
    AttackTokenHolder holders[kAttackHolderCapacity] = {};
    int32_t held = 0;
    AttackCoordinator_AssignTokens(enemies.Queries(1), 0.1f, entries, 2, holders, &held);
    // The largest 32-bit key. Smaller keys are served first, so such an entry falls behind any
    // that may take a token, whatever its distance.
    EXPECT_EQ(AttackWorkEntry_Key(entries[0]), 2147483647);
    ASSERT_EQ(held, 1);
    EXPECT_EQ(holders[0].enemy, 2u) << "the farther enemy with bit 9 comes first";
    // The key packs priority, target, group and state: (((3 × 16 + 1) × 16 + 0) × 16 + 1).
    EXPECT_EQ(AttackWorkEntry_Key(entries[1]), ((3 * 16 + 1) * 16 + 0) * 16 + 1);
}

} // namespace
