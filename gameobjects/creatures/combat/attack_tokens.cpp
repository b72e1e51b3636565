/*
 * Hands the player's limited token budget to enemies each step and answers the questions that
 * decision needs. The core step works only through a table of query callbacks: it refreshes the
 * caller's work entries, starts cooldowns, sorts, grants or withdraws tokens, then advances timers
 * and prunes holders. The default table answers from the coordinator's player, the soldiers' move
 * systems and a set of installed hooks, which must be in place before useful answers come back.
 * Holders carry state from one step to the next, so the caller passes the same array and count
 * again. The functions at the end only read the engaged list.
 */
#include "gameobjects/creatures/combat/attack_tokens.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

#include <algorithm>
#include <cmath>

namespace {

// Sizes the step's stack arrays. Entries past the 48th are neither classified nor granted anything
// in that call.
constexpr int32_t kMaxEntries = 48;
// These bits survive the flag rebuild at the start of a step and are cleared when a token is
// granted or a cooling holder gets its token back.
constexpr uint16_t kAttackFlagsGroup = 0xFC00; // bits 10-15

int32_t FindHolder(const AttackTokenHolder* holders, int32_t count, uint64_t enemy) {
    for (int32_t i = 0; i < count; ++i)
        if (holders[i].enemy == enemy) return i;
    return -1;
}
// Fills the gap with the last holder, so order is not kept and an index found earlier may now name
// another holder. Requires at < *count. A loop that removes must test the same index again.
void RemoveHolder(AttackTokenHolder* holders, int32_t* count, int32_t at) {
    holders[at] = holders[--*count];
}

} // namespace

// Packs the sort criteria into one number, lower served first: attack priority, then the player's
// own target, then group, then state. Out of range counts as priority 15, whatever the entry's
// own. An attacking entry has its group lowered by one, not below 0. Example: priority 0x23, in
// range, player's target, attacking, state 1 gives p 3, n 0, g 1, so ((3*16+0)*16+1)*16+1 = 12305.
int32_t AttackWorkEntry_Key(const AttackWorkEntry& e) {
    if ((e.flags & kAttackFlagMayTakeToken) == 0) return 2147483647;
    const int32_t p = e.inRange != 0 ? (e.priority & 15) : 15;
    const int32_t n = (e.flags & kAttackFlagPlayerTarget) != 0 ? 0 : 1;
    const int32_t g = std::max(int32_t((e.priority >> 4) & 15) - int32_t(e.flags & kAttackFlagAttacking), 0);
    return ((p * 16 + n) * 16 + g) * 16 + (e.state & 15);
}

// The order of the passes matters: facts and flags first, then cooldown starts, since these
// reserve budget, then sorting and granting, then the timers, and last the removal of holders
// whose enemy is gone or has turned away from the player. Entries and holders are matched by enemy
// handle, not by index.
void AttackCoordinator_AssignTokens(const AttackCoordinatorQueries& q, float frameTime,
                                    AttackWorkEntry* entries, int32_t count, AttackTokenHolder* holders,
                                    int32_t* holderCount) {
    count = std::clamp(count, 0, kMaxEntries);
    int32_t held = std::clamp(*holderCount, 0, kAttackHolderCapacity);
    AttackEnemyFacts facts[kMaxEntries] = {};
    bool resolves[kMaxEntries] = {};
    for (int32_t i = 0; i < count; ++i) {
        AttackWorkEntry& e = entries[i];
        const AttackClassification c = q.classify != nullptr
                                           ? q.classify(q.context, e.enemy)
                                           : AttackClassification{kAttackNotEngaged, 0, 0, 0};
        e.state = c.state;
        e.inRange = c.inRange;
        e.playerInvulnerable = c.playerInvulnerable;
        e.reason = c.reason;
        resolves[i] = q.facts != nullptr && q.facts(q.context, e.enemy, &facts[i]);
        const AttackEnemyFacts& f = facts[i];
        if (e.state == kAttackNotEngaged || !resolves[i]) {
            // Only the low four bits are the attack priority; the mask keeps the group id above
            // them, so 0x0023 becomes 0x002F.
            e.priority = uint16_t((e.priority & ~0xFu) | 15u);
            e.cost = 0;
            e.distance = 0.0f;
            e.flags &= ~kAttackFlagPlayerTarget;
            continue;
        }
        e.priority = uint16_t((e.priority & ~0xFu) | uint16_t(std::clamp(f.priority, 0, 15)));
        e.cost = f.cost;
        e.distance = f.distance;
        // Bits listed here are worked out anew each step. The others carry over, among them the
        // attacking bit, which this step reads but does not set.
        const uint16_t keep =
            e.flags & ~(kAttackFlagFree | kAttackFlagFinished | kAttackFlagInRange |
                        kAttackFlagPlayerInvulnerable | kAttackFlagPlayerTarget | kAttackFlagMayTakeToken);
        uint16_t flags = keep;
        // A keyed move bars an enemy from taking a token unless it is also flagged to keep
        // aggressive.
        if (!(f.keyedMove && !f.keepAggressive)) flags |= kAttackFlagMayTakeToken;
        if (f.playerTarget) flags |= kAttackFlagPlayerTarget;
        if (c.inRange != 0) flags |= kAttackFlagInRange;
        if (c.playerInvulnerable != 0) flags |= kAttackFlagPlayerInvulnerable;
        if (f.attackQuery && (f.keepAggressive || !f.keyedMove)) flags |= kAttackFlagFree;
        if ((flags & kAttackFlagAttacking) != 0 && f.attackFinished) flags |= kAttackFlagFinished;
        e.flags = flags;
    }
    // Cooldowns start when a holder's attack is over.
    for (int32_t i = 0; i < count; ++i) {
        AttackWorkEntry& e = entries[i];
        // An enemy already free to attack again skips the cooldown and goes on holding its token.
        if ((e.flags & kAttackFlagAttacking) == 0 || (e.flags & kAttackFlagFree) != 0) continue;
        const int32_t h = FindHolder(holders, held, e.enemy);
        if (h < 0 || holders[h].state != 0 || !resolves[i] || !facts[i].attackFinished) continue;
        holders[h].state = 1;
        // A negative cooldown means none is given and falls back to 1.5 seconds. Zero is a valid
        // value and is kept.
        holders[h].cooldown = facts[i].cooldown >= 0.0f ? facts[i].cooldown : kAttackDefaultCooldown;
        e.flags |= kAttackFlagCooldownStarted;
    }
    // Indices are sorted, not the entries, so facts and resolves still line up with entries and
    // the caller's order is unchanged.
    int32_t order[kMaxEntries];
    for (int32_t i = 0; i < count; ++i) order[i] = i;
    // Enemies both free and finished come first, then the other free ones, then the lower key,
    // then the nearer. Full ties keep the caller's order because the sort is stable.
    std::stable_sort(order, order + count, [&](int32_t a, int32_t b) {
        const AttackWorkEntry &x = entries[a], &y = entries[b];
        const bool xDone =
            (x.flags & (kAttackFlagFree | kAttackFlagFinished)) == (kAttackFlagFree | kAttackFlagFinished);
        const bool yDone =
            (y.flags & (kAttackFlagFree | kAttackFlagFinished)) == (kAttackFlagFree | kAttackFlagFinished);
        if (xDone != yDone) return xDone;
        const bool xFree = (x.flags & kAttackFlagFree) != 0, yFree = (y.flags & kAttackFlagFree) != 0;
        if (xFree != yFree) return xFree;
        const int32_t kx = AttackWorkEntry_Key(x), ky = AttackWorkEntry_Key(y);
        if (kx != ky) return kx < ky;
        return x.distance < y.distance;
    });
    // Signed, because the reservations below can exceed the budget; a negative rest makes even a
    // cost of 0 unaffordable.
    int32_t budget = q.budget;
    // A cooling holder still occupies its share at the cost stored when it was granted. With
    // budget 4 and one cooling holder of cost 1, 3 are left to hand out.
    for (int32_t h = 0; h < held; ++h)
        if (holders[h].state == 1) budget -= holders[h].cost;
    // A refusal does not end the loop, so a cheaper entry further down can still be served. With 3
    // left and costs 2, 2, 1 in order, the first and third get tokens and the second does not.
    for (int32_t k = 0; k < count; ++k) {
        AttackWorkEntry& e = entries[order[k]];
        const int32_t h = FindHolder(holders, held, e.enemy);
        if (e.state == kAttackNotEngaged && h < 0) continue;
        // The state test is needed because entries that are not engaged had their cost set to 0,
        // which would otherwise pass whenever the budget is not negative.
        const bool affordable = e.state != kAttackNotEngaged && budget >= int32_t(e.cost);
        if (affordable) {
            // A cooling holder returns to holding before its timer ends if the rest covers its
            // cost. Nothing is subtracted, as its cost was already reserved above.
            if (h >= 0 && holders[h].state == 1) {
                holders[h].state = 0;
                holders[h].cooldown = 0.0f;
                e.engagedTime = 0.0f;
                e.flags = uint16_t((e.flags & ~kAttackFlagsGroup) | kAttackFlagToken);
            } else if (h >= 0) {
                // A token is not kept by right: its holder pays again each step in sorted order
                // and can lose it to entries ahead of it.
                budget -= e.cost;
                e.flags |= kAttackFlagToken;
            } else if (held < kAttackHolderCapacity) {
                holders[held++] = {e.enemy, 0, 0.0f, e.cost};
                budget -= e.cost;
                e.engagedTime = 0.0f;
                e.flags = uint16_t((e.flags & ~kAttackFlagsGroup) | kAttackFlagToken);
            } else {
                e.flags &= ~kAttackFlagToken;
            }
        } else {
            // Only an active holder is removed. One that is cooling down stays, so its timer and
            // its reservation run on.
            if (h >= 0 && holders[h].state == 0) RemoveHolder(holders, &held, h);
            e.flags &= ~kAttackFlagToken;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        AttackWorkEntry& e = entries[i];
        if (((e.flags & kAttackFlagToken) == 0 && e.state == kAttackNotEngaged) || !resolves[i]) continue;
        const bool off = facts[i].offScreen;
        e.flags = off ? uint16_t(e.flags | kAttackFlagOffScreen) : uint16_t(e.flags & ~kAttackFlagOffScreen);
        // Off-screen time counts one unbroken stretch; a single step on screen sets it back to 0.
        e.offScreenTime = off ? e.offScreenTime + frameTime : 0.0f;
        e.engagedTime += frameTime;
    }
    // Cooldowns started in this same step are already counted down here. If not granted again, 1.5
    // seconds at a frame time of 0.5 goes 1.0, 0.5, 0 and the holder leaves in the third step.
    for (int32_t h = 0; h < held;) {
        if (holders[h].state == 1) {
            holders[h].cooldown -= frameTime;
            if (holders[h].cooldown <= 0.0f) {
                RemoveHolder(holders, &held, h);
                continue;
            }
        }
        ++h;
    }
    // Facts are asked afresh per holder rather than taken from the array above, since a holder
    // need not have a work entry in this call. Without a facts callback every holder is dropped.
    for (int32_t h = 0; h < held;) {
        AttackEnemyFacts f{};
        const bool live = q.facts != nullptr && q.facts(q.context, holders[h].enemy, &f);
        if (!live || !f.targetsPlayer) {
            RemoveHolder(holders, &held, h);
            continue;
        }
        ++h;
    }
    *holderCount = held;
}

namespace {

// Starts with every hook null, so each use must test its pointer first and supply a default.
AttackEnemyHooks g_hooks{};

Vec4 TokenPositionOf(goSoldier* creature) {
    Vec4 at = Vec4_Zero();
    creature->GetWorldPosition(&at);
    return at;
}
float TokenDistance(Vec4 a, Vec4 b) {
    const float dx = Vec4_GetX(a) - Vec4_GetX(b), dy = Vec4_GetY(a) - Vec4_GetY(b),
                dz = Vec4_GetZ(a) - Vec4_GetZ(b);
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}
bool AIRecordOf(goSoldier* enemy, AttackEnemyAIRecord* out) {
    *out = AttackEnemyAIRecord{};
    // Set to -1 before the hook runs, because a zeroed override would read as a real priority or
    // cost of 0.
    out->priorityOverride = out->costOverride = -1;
    return goSoldier::GetAIController(enemy) != nullptr && g_hooks.aiRecord != nullptr &&
           g_hooks.aiRecord(enemy, out);
}
bool KeyedMove(goSoldier* enemy) {
    return g_hooks.activeMoveKey != nullptr && g_hooks.activeMoveKey(enemy);
}
bool KeepAggressive(goSoldier* enemy) {
    return (Creature_CombatFlags(enemy) & kCmbtKeepAggressive) != 0;
}
bool Targets(goSoldier* enemy, const goSoldier* player) {
    return player != nullptr && enemy->moveSystem != nullptr &&
           enemy->moveSystem->GetTargetCreature() == player;
}
// Truncated towards zero; a non-finite or negative tuning gives 0.
uint16_t Count(float value) {
    // The cap comes before the cast because converting a float beyond the uint16_t range is
    // undefined. 2.7 gives 2, 70000 gives 65535.
    return std::isfinite(value) && value > 0.0f ? uint16_t(std::min(value, 65535.0f)) : uint16_t(0);
}

struct QueryContext {
    const AttackCoordinator* coordinator;
    const AttackTimingMap* timing;
};

} // namespace

void AttackTokens_InstallEnemyHooks(const AttackEnemyHooks* hooks) {
    g_hooks = hooks != nullptr ? *hooks : AttackEnemyHooks{};
}

goSoldier* AttackTokens_ResolveEnemy(uint64_t enemy) {
    // The cast also yields null for a creature that is not a soldier.
    return dynamic_cast<goSoldier*>(goCreature::Resolve(enemy));
}
uint64_t AttackTokens_HandleOf(const goSoldier* creature) {
    return goCreature::HandleOf(creature);
}

// Works from the view alone, without hooks or globals. Each exit has its own reason: 0 not
// engaged, 2 not in attack mode, 3 no attack under way or pressed, 4 no way to the player, 5 ready
// in range, 6 ready out of range, 7 stale. Example: attack mode, keep aggressive, reachable,
// distance 3 against range 2 gives ready out of range with reason 6.
AttackClassification AttackEnemy_Classify(const AttackEnemyView& v) {
    AttackClassification out{kAttackNotEngaged, 0, 0, 0};
    if (!v.engaged) return out;
    out.inRange = v.distance <= v.attackRange ? 1 : 0;
    out.playerInvulnerable = v.playerInvulnerable ? 1 : 0;
    if (v.combatMode != 1) {
        out.state = kAttackNotAttacking;
        out.reason = 2;
    } else if (v.keepAggressive || v.ongoingAttack) {
        const bool reachable = v.planAsksReach ? v.reachBit : v.hasTargetPosition && v.navReachable;
        if (!reachable) {
            out.state = kAttackCannotReach;
            out.reason = 4;
        } else {
            out.state = out.inRange != 0 ? kAttackReadyInRange : kAttackReadyOutOfRange;
            out.reason = out.inRange != 0 ? 5 : 6;
        }
    } else {
        out.state = kAttackNotAttacking;
        out.reason = 3;
    }
    // Staleness only downgrades the two ready states, so the more specific reasons 2 to 4 survive.
    // The in-range flag is left as computed.
    if (v.stale && (out.state == kAttackReadyInRange || out.state == kAttackReadyOutOfRange)) {
        out.state = kAttackCannotReach;
        out.reason = 7;
    }
    return out;
}

AttackClassification AttackCoordinator_ClassifyEnemy(const AttackCoordinator& coordinator,
                                                     const AttackTimingMap* timing, uint64_t enemy) {
    goSoldier* soldier = AttackTokens_ResolveEnemy(enemy);
    goSoldier* player = coordinator.player;
    AttackEnemyAIRecord ai;
    AttackEnemyView v{};
    v.engaged = soldier != nullptr && player != nullptr && AIRecordOf(soldier, &ai) && ai.profileByte == 1 &&
                Targets(soldier, player);
    // The record is filled only if the chain above got as far as asking for it, so nothing may
    // read ai before this return.
    if (!v.engaged) return AttackEnemy_Classify(v);
    const Vec4 playerAt = TokenPositionOf(player);
    v.distance = TokenDistance(TokenPositionOf(soldier), playerAt);
    v.attackRange = ai.attackRange;
    // An enemy without a timing entry, or a missing limit hook, counts as not stale. Only the
    // first entry for the handle is used.
    if (timing != nullptr && g_hooks.staleLimit != nullptr)
        for (int32_t i = 0; i < timing->count; ++i)
            if (timing->entries[i].enemy == enemy) {
                v.stale = timing->entries[i].value > g_hooks.staleLimit(player);
                break;
            }
    v.playerInvulnerable = (Creature_CombatFlags(player) & kCmbtInvulnerable) != 0;
    v.combatMode = ai.combatMode;
    v.keepAggressive = KeepAggressive(soldier);
    v.ongoingAttack = soldier->moveSystem != nullptr && soldier->moveSystem->IsInCombatMove();
    v.planAsksReach = ai.planAsksReach;
    v.reachBit = ai.reachBit;
    v.hasTargetPosition = ai.hasTargetPosition;
    // The mesh is asked only when the answer is read.
    v.navReachable = !ai.planAsksReach && ai.hasTargetPosition && g_hooks.navigable != nullptr &&
                     g_hooks.navigable(ai.targetPosition, playerAt);
    return AttackEnemy_Classify(v);
}

// True only while there is still an attack to finish: a chosen one or a keyed move, with a primary
// move present, the timer run out and the active move without its flag 1. An enemy that is merely
// idle therefore gives false.
bool Enemy_AttackFinished(uint64_t enemy) {
    goSoldier* soldier = AttackTokens_ResolveEnemy(enemy);
    AttackEnemyAIRecord ai;
    if (soldier == nullptr || soldier->moveSystem == nullptr || !AIRecordOf(soldier, &ai)) return false;
    const ms::MoveSystem& moves = *soldier->moveSystem;
    return ai.attackTimer <= 0.0f && !moves.ActiveMoveHasFlag1() &&
           (ai.currentAttack || KeyedMove(soldier)) && moves.HasPrimaryMove();
}

// Same condition the token step uses for kAttackFlagFree; change both together.
bool Enemy_IsFreeToAttack(uint64_t enemy, int32_t a, int32_t b, int32_t c) {
    (void)a, (void)b, (void)c;
    goSoldier* soldier = AttackTokens_ResolveEnemy(enemy);
    AttackEnemyAIRecord ai;
    if (soldier == nullptr || !AIRecordOf(soldier, &ai) || !ai.attackQuery) return false;
    return KeepAggressive(soldier) || !KeyedMove(soldier);
}

// Tests a sphere around the creature's position and reports off screen for a null creature or
// without the visibility hook. The radius is half the larger horizontal extent and height is
// ignored: x 1.0 and z 0.6 give 0.5.
bool goSoldier_IsOffScreen(goSoldier* creature) {
    if (creature == nullptr) return true;
    const Vec4 at = TokenPositionOf(creature);
    const float radius = 0.5f * std::max(Vec4_GetX(creature->bodyExtents), Vec4_GetZ(creature->bodyExtents));
    const Vec4 sphere = Vec4_Set(Vec4_GetX(at), Vec4_GetY(at), Vec4_GetZ(at), radius);
    return g_hooks.sphereVisible == nullptr || !g_hooks.sphereVisible(sphere);
}

// The callbacks cannot capture anything, being plain function pointers, so they reach the
// coordinator and timing through the context. That context is shared: a second call redirects
// tables returned earlier, and both arguments must outlive the use of the table.
AttackCoordinatorQueries AttackCoordinator_DefaultQueries(const AttackCoordinator& coordinator,
                                                          const AttackTimingMap* timing) {
    // One coordinator runs at a time (main thread); the context outlives the call it serves.
    static QueryContext s_context;
    s_context = {&coordinator, timing};
    AttackCoordinatorQueries q{};
    q.context = &s_context;
    q.classify = [](void* c, uint64_t enemy) {
        const auto& ctx = *static_cast<QueryContext*>(c);
        return AttackCoordinator_ClassifyEnemy(*ctx.coordinator, ctx.timing, enemy);
    };
    q.facts = [](void* c, uint64_t enemy, AttackEnemyFacts* out) {
        const auto& ctx = *static_cast<QueryContext*>(c);
        goSoldier* soldier = AttackTokens_ResolveEnemy(enemy);
        goSoldier* player = ctx.coordinator->player;
        // Without a player no enemy resolves, so the token step drops its holders.
        if (soldier == nullptr || player == nullptr) return false;
        AttackEnemyAIRecord ai;
        const bool record = AIRecordOf(soldier, &ai);
        *out = AttackEnemyFacts{};
        const int32_t kind = g_hooks.kindPriority != nullptr ? g_hooks.kindPriority(soldier) : -1;
        // First match wins: the record's override, the kind's priority, then 15. The token step
        // clamps the result to 0..15.
        out->priority = ai.priorityOverride >= 0 ? ai.priorityOverride : kind >= 0 ? kind : 15;
        out->cost = ai.costOverride >= 0
                        ? uint16_t(std::min(ai.costOverride, 65535))
                        : Count(g_hooks.tokenCost != nullptr ? g_hooks.tokenCost(soldier) : 0.0f);
        out->distance = TokenDistance(TokenPositionOf(soldier), TokenPositionOf(player));
        out->keyedMove = KeyedMove(soldier);
        out->keepAggressive = KeepAggressive(soldier);
        out->playerTarget =
            player->moveSystem != nullptr && player->moveSystem->GetTargetCreature() == soldier;
        out->attackQuery = record && ai.attackQuery;
        out->attackFinished = Enemy_AttackFinished(enemy);
        out->cooldown = g_hooks.cooldown != nullptr ? g_hooks.cooldown(soldier) : -1.0f;
        out->offScreen = goSoldier_IsOffScreen(soldier);
        out->targetsPlayer = Targets(soldier, player);
        return true;
    };
    const float budget = g_hooks.tokenBudget != nullptr && coordinator.player != nullptr
                             ? g_hooks.tokenBudget(coordinator.player)
                             : 0.0f;
    const float factor = g_hooks.budgetFactor != nullptr && coordinator.player != nullptr
                             ? g_hooks.budgetFactor(coordinator.player)
                             : 1.0f;
    // Truncated twice, before and after the factor: a tuning of 5.9 with factor 1.5 becomes 5,
    // then 7.5, then 7. With no budget hook or no player it is 0, which leaves only entries of
    // cost 0 affordable.
    q.budget = int32_t(Count(float(Count(budget)) * factor));
    return q;
}

// The coordinator is only read. Results go to the entries and holders passed in, and its engaged
// list is not updated here.
void AttackCoordinator_AssignTokens(const AttackCoordinator& coordinator, const AttackTimingMap* timing,
                                    float frameTime, AttackWorkEntry* entries, int32_t count,
                                    AttackTokenHolder* holders, int32_t* holderCount) {
    AttackCoordinator_AssignTokens(AttackCoordinator_DefaultQueries(coordinator, timing), frameTime, entries,
                                   count, holders, holderCount);
}

// Writes at most n handles, so out needs room for n; a negative n copies nothing.
int32_t AttackCoordinator_CopyEngaged(const AttackCoordinator& c, uint64_t* out, int32_t n) {
    const int32_t count = std::min<int32_t>({c.engagedCount, kAttackEngagedCapacity, std::max(n, 0)});
    for (int32_t i = 0; i < count; ++i) out[i] = c.engaged[i].enemy;
    return count;
}
int32_t AttackCoordinator_CountTokens(const AttackCoordinator& c) {
    int32_t tokens = 0;
    // Bit 0 marks a token in an engaged entry, whereas in a work entry bit 0 means attacking and
    // the token is bit 5. The two flag sets must not be mixed.
    for (int32_t i = 0; i < AttackCoordinator_EngagedCount(c); ++i) tokens += c.engaged[i].flags & 1;
    return tokens;
}
int32_t AttackCoordinator_EngagedCount(const AttackCoordinator& c) {
    // The stored count is a byte that could exceed the array, so loops over the list take their
    // bound from here.
    return std::min<int32_t>(c.engagedCount, kAttackEngagedCapacity);
}

namespace {
const AttackEngagedEntry* FindEngaged(const AttackCoordinator& c, const goSoldier* creature) {
    const uint64_t handle = AttackTokens_HandleOf(creature);
    // Handle 0 stands for no creature and must not match an entry that holds 0.
    if (handle == 0) return nullptr;
    for (int32_t i = 0; i < AttackCoordinator_EngagedCount(c); ++i)
        if (c.engaged[i].enemy == handle) return &c.engaged[i];
    return nullptr;
}
} // namespace

// Gives 0 both for a creature not on the list and for one whose time has just started.
float AttackCoordinator_EngagedTime(const AttackCoordinator& c, const goSoldier* creature) {
    const AttackEngagedEntry* e = FindEngaged(c, creature);
    return e != nullptr ? e->engagedTime : 0.0f;
}
bool AttackCoordinator_IsOffScreenLong(const AttackCoordinator& c, const goSoldier* creature) {
    const AttackEngagedEntry* e = FindEngaged(c, creature);
    return e != nullptr && (e->flags & kAttackEngagedOffScreenLong) != 0;
}
