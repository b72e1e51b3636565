#include "gameobjects/creatures/combat/attack_tokens.h"

#include <algorithm>

namespace {

constexpr int32_t kMaxEntries = 48;
constexpr uint16_t kAttackFlagsGroup = 0xFC00; // bits 10-15

int32_t FindHolder(const AttackTokenHolder* holders, int32_t count, uint64_t enemy) {
    for (int32_t i = 0; i < count; ++i)
        if (holders[i].enemy == enemy) return i;
    return -1;
}
void RemoveHolder(AttackTokenHolder* holders, int32_t* count, int32_t at) {
    holders[at] = holders[--*count];
}

} // namespace

int32_t AttackWorkEntry_Key(const AttackWorkEntry& e) {
    if ((e.flags & kAttackFlagMayTakeToken) == 0) return 2147483647;
    const int32_t p = e.inRange != 0 ? (e.priority & 15) : 15;
    const int32_t n = (e.flags & kAttackFlagPlayerTarget) != 0 ? 0 : 1;
    const int32_t g = std::max(int32_t((e.priority >> 4) & 15) - int32_t(e.flags & kAttackFlagAttacking), 0);
    return ((p * 16 + n) * 16 + g) * 16 + (e.state & 15);
}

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
            e.priority = uint16_t((e.priority & ~0xFu) | 15u);
            e.cost = 0;
            e.distance = 0.0f;
            e.flags &= ~kAttackFlagPlayerTarget;
            continue;
        }
        e.priority = uint16_t((e.priority & ~0xFu) | uint16_t(std::clamp(f.priority, 0, 15)));
        e.cost = f.cost;
        e.distance = f.distance;
        const uint16_t keep =
            e.flags & ~(kAttackFlagFree | kAttackFlagFinished | kAttackFlagInRange |
                        kAttackFlagPlayerInvulnerable | kAttackFlagPlayerTarget | kAttackFlagMayTakeToken);
        uint16_t flags = keep;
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
        if ((e.flags & kAttackFlagAttacking) == 0 || (e.flags & kAttackFlagFree) != 0) continue;
        const int32_t h = FindHolder(holders, held, e.enemy);
        if (h < 0 || holders[h].state != 0 || !resolves[i] || !facts[i].attackFinished) continue;
        holders[h].state = 1;
        holders[h].cooldown = facts[i].cooldown >= 0.0f ? facts[i].cooldown : kAttackDefaultCooldown;
        e.flags |= kAttackFlagCooldownStarted;
    }
    int32_t order[kMaxEntries];
    for (int32_t i = 0; i < count; ++i) order[i] = i;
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
    int32_t budget = q.budget;
    for (int32_t h = 0; h < held; ++h)
        if (holders[h].state == 1) budget -= holders[h].cost;
    for (int32_t k = 0; k < count; ++k) {
        AttackWorkEntry& e = entries[order[k]];
        const int32_t h = FindHolder(holders, held, e.enemy);
        if (e.state == kAttackNotEngaged && h < 0) continue;
        const bool affordable = e.state != kAttackNotEngaged && budget >= int32_t(e.cost);
        if (affordable) {
            if (h >= 0 && holders[h].state == 1) {
                holders[h].state = 0;
                holders[h].cooldown = 0.0f;
                e.engagedTime = 0.0f;
                e.flags = uint16_t((e.flags & ~kAttackFlagsGroup) | kAttackFlagToken);
            } else if (h >= 0) {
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
            if (h >= 0 && holders[h].state == 0) RemoveHolder(holders, &held, h);
            e.flags &= ~kAttackFlagToken;
        }
    }
    for (int32_t i = 0; i < count; ++i) {
        AttackWorkEntry& e = entries[i];
        if (((e.flags & kAttackFlagToken) == 0 && e.state == kAttackNotEngaged) || !resolves[i]) continue;
        const bool off = facts[i].offScreen;
        e.flags = off ? uint16_t(e.flags | kAttackFlagOffScreen) : uint16_t(e.flags & ~kAttackFlagOffScreen);
        e.offScreenTime = off ? e.offScreenTime + frameTime : 0.0f;
        e.engagedTime += frameTime;
    }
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
