// Attack tokens against the player: each engaged enemy is classified, the entries are ordered,
// and the player's token budget is handed out in that order; holders cool down after their
// attack, enemies off screen are timed, and holders whose enemy no longer targets the player
// are dropped. What the step asks of an enemy (its AI, moves and camera facts) comes through
// AttackCoordinatorQueries, answered by the AI's coordinator update. Main thread.
//
//   AttackCoordinator_AssignTokens(queries, dt, entries, count, holders, &holderCount);
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goSoldier;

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

// The coordinator's record and the enemy queries behind the default AttackCoordinatorQueries.

constexpr int32_t kAttackEngagedCapacity = 48;
/// Engaged-entry flag: off screen longer than the player's threshold.
constexpr uint8_t kAttackEngagedOffScreenLong = 1u << 1;

struct AttackEngagedEntry {
    uint64_t enemy; // controller handle
    float offScreenTime;
    float engagedTime;
    uint8_t flags; // bit 0 has a token, bit 1 off screen too long, bits 3-6 group
};
struct AttackTimingEntry {
    uint64_t enemy;
    float value;
};
/// The enemies' timed values, read for staleness.
struct AttackTimingMap {
    const AttackTimingEntry* entries;
    int32_t count;
};
struct AttackCoordinator {
    AttackEngagedEntry engaged[kAttackEngagedCapacity];
    AttackTimingEntry timed[kAttackEngagedCapacity];
    AttackTokenHolder holders[kAttackHolderCapacity];
    goSoldier* player;
    uint8_t engagedCount;
    uint8_t timedCount;
    uint8_t holderCount;
};

/// What an enemy's AI controller record says; main's AI keeps none of it, so the app's hook
/// answers it (absent: no record).
struct AttackEnemyAIRecord {
    uint8_t profileByte;      // its behaviour profile's first byte; 1 engages the player
    int32_t combatMode;       // 1: in attack mode
    float attackRange;        // metres
    float attackTimer;        // seconds left before it may attack again
    bool currentAttack;       // an attack is chosen
    bool planAsksReach;       // its plan reads the stored reach bit
    bool reachBit;            // that bit
    bool hasTargetPosition;   // a current target position
    Vec4 targetPosition;      // world
    bool attackQuery;         // it answers the attack query
    int32_t priorityOverride; // -1 unset
    int32_t costOverride;     // -1 unset
};
struct AttackEnemyHooks {
    /// False when the soldier's AI has no record.
    bool (*aiRecord)(goSoldier* enemy, AttackEnemyAIRecord* out);
    /// Whether the navigation mesh links the two points.
    bool (*navigable)(Vec4 from, Vec4 to);
    /// The main view's sphere test; false without a main view.
    bool (*sphereVisible)(Vec4 sphere);
    /// Whether the soldier runs an active keyed move.
    bool (*activeMoveKey)(goSoldier* enemy);
    /// The creature kind's attack priority, token cost and the player's budget and stale limit
    /// (its two tuning values summed); negative: none.
    int32_t (*kindPriority)(goSoldier* enemy);
    float (*tokenCost)(goSoldier* enemy);
    float (*tokenBudget)(goSoldier* player);
    float (*staleLimit)(goSoldier* player);
    /// The current difficulty's budget factor; absent: 1.
    float (*budgetFactor)(goSoldier* player);
    /// The enemy moves' cooldown tuning; negative: none.
    float (*cooldown)(goSoldier* enemy);
};
/// Copied; null puts back the defaults (no AI record, nothing visible or reachable).
void AttackTokens_InstallEnemyHooks(const AttackEnemyHooks* hooks);

/// The soldier of a controller handle, or null.
goSoldier* AttackTokens_ResolveEnemy(uint64_t enemy);
/// Its controller handle: the player's through the player handle table, else its object's list.
uint64_t AttackTokens_HandleOf(const goSoldier* creature);

/// What the classification reads of one enemy and the player.
struct AttackEnemyView {
    bool engaged;      // an AI record with profile byte 1 whose moves target the player
    float distance;    // to the player
    float attackRange; // the AI record's
    bool stale;        // its timed value past the player's stale limit
    bool playerInvulnerable;
    int32_t combatMode;  // the AI record's
    bool keepAggressive; // CmbtKeepAggressive on its moves
    bool ongoingAttack;  // its move system runs an attack
    bool planAsksReach;  // its plan reads the stored reach bit
    bool reachBit;
    bool hasTargetPosition;
    bool navReachable; // the navigation test from its target position to the player
};
AttackClassification AttackEnemy_Classify(const AttackEnemyView& view);
AttackClassification AttackCoordinator_ClassifyEnemy(const AttackCoordinator& coordinator,
                                                     const AttackTimingMap* timing, uint64_t enemy);
bool Enemy_AttackFinished(uint64_t enemy);
/// The query arguments go to the AI's attack query, which main's AI does not keep (the hook's
/// record answers for it).
bool Enemy_IsFreeToAttack(uint64_t enemy, int32_t a, int32_t b, int32_t c);
/// The Part's goSoldier::IsOffScreen, free like the module's other soldier queries.
bool goSoldier_IsOffScreen(goSoldier* creature);

/// Classification and facts read from the coordinator's player and the enemies; the budget is the
/// player's tuning times the difficulty's factor.
AttackCoordinatorQueries AttackCoordinator_DefaultQueries(const AttackCoordinator& coordinator,
                                                          const AttackTimingMap* timing);
/// The step with the default queries.
void AttackCoordinator_AssignTokens(const AttackCoordinator& coordinator, const AttackTimingMap* timing,
                                    float frameTime, AttackWorkEntry* entries, int32_t count,
                                    AttackTokenHolder* holders, int32_t* holderCount);

// The engaged list.
int32_t AttackCoordinator_CopyEngaged(const AttackCoordinator& coordinator, uint64_t* out, int32_t n);
int32_t AttackCoordinator_CountTokens(const AttackCoordinator& coordinator);
int32_t AttackCoordinator_EngagedCount(const AttackCoordinator& coordinator);
float AttackCoordinator_EngagedTime(const AttackCoordinator& coordinator, const goSoldier* creature);
bool AttackCoordinator_IsOffScreenLong(const AttackCoordinator& coordinator, const goSoldier* creature);
