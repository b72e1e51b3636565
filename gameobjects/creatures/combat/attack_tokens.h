// Attack tokens against the player: each engaged enemy is classified, the entries are ordered,
// and the player's token budget is handed out in that order; holders cool down after their
// attack, enemies off screen are timed, and holders whose enemy no longer targets the player
// are dropped. What the step asks of an enemy (its AI, moves and camera facts) comes through
// AttackCoordinatorQueries, answered by the AI's coordinator update. Main thread.
//
//   AttackCoordinator_AssignTokens(queries, dt, entries, count, holders, &holderCount);
#pragma once

#include <cstdint>

constexpr int32_t kAttackHolderCapacity = 48;
/// A holder's cooldown when the enemy's moves give none.
constexpr float kAttackDefaultCooldown = 1.5f;

// States of a work entry.
constexpr int32_t kAttackReadyInRange = 1;
constexpr int32_t kAttackReadyOutOfRange = 2;
constexpr int32_t kAttackCannotReach = 3;
constexpr int32_t kAttackNotAttacking = 4;
constexpr int32_t kAttackNotEngaged = 5;
// Flags of a work entry.
constexpr uint16_t kAttackFlagAttacking = 1u << 0;
constexpr uint16_t kAttackFlagFree = 1u << 1;
constexpr uint16_t kAttackFlagFinished = 1u << 2;
constexpr uint16_t kAttackFlagCooldownStarted = 1u << 3;
constexpr uint16_t kAttackFlagInRange = 1u << 4;
constexpr uint16_t kAttackFlagToken = 1u << 5;
constexpr uint16_t kAttackFlagOffScreen = 1u << 6;
constexpr uint16_t kAttackFlagPlayerInvulnerable = 1u << 7;
constexpr uint16_t kAttackFlagPlayerTarget = 1u << 8;
constexpr uint16_t kAttackFlagMayTakeToken = 1u << 9;

struct AttackWorkEntry {
    int32_t state;
    uint8_t inRange;
    uint8_t playerInvulnerable;
    uint8_t reason;
    uint64_t enemy; // controller handle
    uint16_t cost;
    uint16_t flags;
    uint16_t priority; // bits 0-3 attack priority (15 lowest), bits 4-7 group id
    float offScreenTime;
    float engagedTime;
    float distance;
};
struct AttackTokenHolder {
    uint64_t enemy;
    int32_t state; // 0 holding, 1 cooling down
    float cooldown;
    uint16_t cost;
};
struct AttackClassification {
    int32_t state;
    uint8_t inRange;
    uint8_t playerInvulnerable;
    uint8_t reason;
};
/// What the step reads of one enemy.
struct AttackEnemyFacts {
    int32_t priority;    // 15 when its data gives none
    uint16_t cost;       // its override, else its tuning's token cost
    float distance;      // to the player
    bool keyedMove;      // an active keyed move
    bool keepAggressive; // CmbtKeepAggressive
    bool playerTarget;   // the player's move target
    bool attackQuery;    // its AI answers the attack query
    bool attackFinished; // Enemy_AttackFinished
    float cooldown;      // its moves' cooldown tuning; negative: none
    bool offScreen;      // goSoldier::IsOffScreen
    bool targetsPlayer;  // its move target is the player
};
struct AttackCoordinatorQueries {
    AttackClassification (*classify)(void* context, uint64_t enemy);
    /// False when the handle no longer resolves to a soldier.
    bool (*facts)(void* context, uint64_t enemy, AttackEnemyFacts* out);
    int32_t budget; // the player's, times the difficulty's factor
    void* context;
};

/// The sort key of an entry: 2147483647 without kAttackFlagMayTakeToken.
int32_t AttackWorkEntry_Key(const AttackWorkEntry& entry);
void AttackCoordinator_AssignTokens(const AttackCoordinatorQueries& queries, float frameTime,
                                    AttackWorkEntry* entries, int32_t count, AttackTokenHolder* holders,
                                    int32_t* holderCount);
