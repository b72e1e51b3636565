/*
 * Keeps, for one owner creature, the book of who is attacking it, how much fight and projectile
 * weight is in use, and which attackers hold proximity weight to press it. Update is the per-frame
 * step: it copies the attackers into candidates and the reservations into a working list, lets
 * EvaluateAttackers decide on both, writes them back, ages the fight slots and then admits new
 * attackers. Creatures are kept as handles and resolved again whenever they are needed. Their data
 * comes through one installed hook table, and the limits are scaled by one current difficulty row;
 * all books share both. Init must set the owner first, since without owner facts the limits are
 * zero and nobody new is admitted.
 */
#include "gameobjects/creatures/ai/fight/fight_system.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constinit tFightHooks g_fightHooks{};
// Until a row is set, the factors of 1 leave the weight limits unscaled.
constinit AIFightDifficulty g_difficulty{0, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f};

// Used when an attacker's own recoveryTime is not above 0; counted down by dt like the rest.
constexpr float kDefaultRecovery = 1.5f;

// Products truncated toward zero to 16 bits (non-finite: 0).
int16_t Trunc16(float v) {
    // Converting NaN or infinity to an integer is undefined, so they leave here.
    if (!std::isfinite(v)) return 0;
    // 2147483520 is the largest float below 2^31, which keeps the int32 conversion defined. The
    // last step keeps the low 16 bits: 7.9 gives 7, but 70000 gives 4464.
    return int16_t(int32_t(std::clamp(v, -2147483648.0f, 2147483520.0f)));
}

goSoldier* FightResolve(TypedHandle h) {
    return h != 0 && g_fightHooks.resolve != nullptr ? g_fightHooks.resolve(h) : nullptr;
}
bool FightOwner(goSoldier* owner, tFightOwnerFacts* out) {
    // Zeroed first, so a missing creature or hook leaves zeros rather than stack garbage; the
    // result still tells whether the facts hold.
    std::memset(out, 0, sizeof *out);
    return owner != nullptr && g_fightHooks.ownerFacts != nullptr && g_fightHooks.ownerFacts(owner, out);
}
bool FightAttacker(goSoldier* creature, tFightAttackerFacts* out) {
    std::memset(out, 0, sizeof *out);
    return creature != nullptr && g_fightHooks.attackerFacts != nullptr &&
           g_fightHooks.attackerFacts(creature, out);
}
uint8_t Reason(uint8_t flags) {
    return uint8_t((flags & kFightAttackerReasonMask) >> kFightAttackerReasonShift);
}
// Replaces only the reason bits and keeps the other flags; reasons above 15 lose their high bits.
uint8_t WithReason(uint8_t flags, uint8_t reason) {
    return uint8_t((flags & ~kFightAttackerReasonMask) | ((reason & 0xF) << kFightAttackerReasonShift));
}
float Distance(const float a[3], const float b[3]) {
    const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

} // namespace

const char* FightDropReason_Name(uint32_t code) {
    static const char* const kNames[] = {"",
                                         "Offscreen",
                                         "NoIntent",
                                         "NoKeepAggressive",
                                         "MovedOutsideFirst",
                                         "BetterCandidate",
                                         "ObstructedOrBetterCandidate",
                                         "ObstructedTooLong"};
    return code < 8 ? kNames[code] : "";
}

void tFightHooks_Install(const tFightHooks* hooks) {
    // The table is copied, so the caller's struct may go afterwards, and later changes to it have
    // no effect here. Null leaves an empty table, and each hook is tested before it is called.
    g_fightHooks = hooks != nullptr ? *hooks : tFightHooks{};
}
const tFightHooks& tFightHooks_Installed() {
    return g_fightHooks;
}
void AIFightDifficulty_Set(const AIFightDifficulty& row) {
    g_difficulty = row;
}
const AIFightDifficulty& AIFightDifficulty_Current() {
    return g_difficulty;
}

// 0 stands for "no identity"; callers must not match on it, or unknown creatures would equal each
// other.
TypedHandle tFight_IdentityOf(goSoldier* creature) {
    tFightAttackerFacts f;
    return FightAttacker(creature, &f) ? f.identity : 0;
}

tFightSystem::tFightSystem() {
    std::memset(static_cast<void*>(this), 0, sizeof *this);
}

void tFightSystem::Init(goSoldier* ownerCreature) {
    owner = ownerCreature;
    Reset();
}

void tFightSystem::Reset() {
    // Only the counts are cleared. Entries beyond a count are stale, and the weight limits keep
    // their last values until RefreshWeightLimits runs.
    attackerCount = fightSlotCount = reservationCount = 0;
}

int32_t tFightSystem::FindAttacker(goSoldier* attacker) const {
    const TypedHandle id = tFight_IdentityOf(attacker);
    if (id == 0) return -1;
    for (int32_t i = 0; i < attackerCount; ++i)
        if (attackers[i].handle == id) return i;
    return -1;
}
bool tFightSystem::HasAttacker(goSoldier* attacker) const {
    return FindAttacker(attacker) >= 0;
}
bool tFightSystem::IsNonAggressiveAttacker(goSoldier* attacker) const {
    const int32_t i = FindAttacker(attacker);
    return i >= 0 && (attackers[i].flags & kFightAttackerAggressive) == 0;
}
bool tFightSystem::IsAttackerAgainstInvulnerable(goSoldier* attacker) const {
    const int32_t i = FindAttacker(attacker);
    return i >= 0 && (attackers[i].flags & kFightAttackerOwnerInvulnerable) != 0;
}

// Keys are not checked for duplicates, so one creature may hold several slots, each adding its
// weight. A full list drops the new slot without telling the caller. The slot starts with flag bit
// 0 clear, meaning no cool-down has begun.
void tFightSystem::AddFightSlot(TypedHandle key, int16_t fightWeight, int16_t projectileWeight) {
    if (fightSlotCount < kFightListCapacity)
        fightSlots[fightSlotCount++] = {key, 0.0f, fightWeight, projectileWeight, 0};
    RefreshWeightLimits();
}

// Acts on every slot that matches the key and both weights, not just the first. A positive time
// starts the cool-down, during which the slot still counts as used weight; zero or less frees it
// at once.
void tFightSystem::SetFightSlotCoolDown(TypedHandle key, int16_t fightWeight, int16_t projectileWeight,
                                        float time) {
    for (int32_t i = 0; i < fightSlotCount;) {
        tFightSlot& s = fightSlots[i];
        if (s.key != key || s.fightWeight != fightWeight || s.projectileWeight != projectileWeight) {
            ++i;
            continue;
        }
        if (time > 0.0f) {
            s.flags |= 1;
            s.coolDown = time;
            ++i;
        } else {
            RemoveFightSlotAt(i); // the last moves here: visit the same index again
        }
    }
    RefreshWeightLimits();
}

int32_t tFightSystem::FindFightSlot(TypedHandle key) const {
    for (int32_t i = 0; i < fightSlotCount; ++i)
        if (fightSlots[i].key == key) return i;
    return -1;
}

void tFightSystem::RemoveFightSlotAt(int32_t index) {
    if (index < 0 || index >= fightSlotCount) return;
    // The last slot fills the gap, so order is not kept and indices held by a caller may now name
    // another slot.
    fightSlots[index] = fightSlots[--fightSlotCount];
}

int16_t tFightSystem::GetUsedFightWeight() const {
    int16_t sum = 0;
    for (int32_t i = 0; i < fightSlotCount; ++i) sum = int16_t(sum + fightSlots[i].fightWeight);
    return sum;
}
int16_t tFightSystem::GetUsedProjectileWeight() const {
    int16_t sum = 0;
    for (int32_t i = 0; i < fightSlotCount; ++i) sum = int16_t(sum + fightSlots[i].projectileWeight);
    return sum;
}
int16_t tFightSystem::FreeFightWeight() const {
    // Limits can fall below what is already in use, for example to 0 when the owner becomes
    // invulnerable, so the difference is held at 0: limit 3 with 5 used gives 0.
    return int16_t(std::max(0, int32_t(fightWeightLimit) - int32_t(GetUsedFightWeight())));
}
int16_t tFightSystem::FreeProjectileWeight() const {
    return int16_t(std::max(0, int32_t(projectileWeightLimit) - int32_t(GetUsedProjectileWeight())));
}

int16_t tFightSystem::ProximityWeightLimit() const {
    tFightOwnerFacts o;
    if (!FightOwner(owner, &o)) return 0;
    const float base =
        o.proximityLimitOverride != 0 ? float(o.proximityLimitOverrideValue) : o.proximityWeightLimit;
    // Here the difficulty factor also scales the override, unlike the fight and projectile limits,
    // where an override is taken as it is.
    return Trunc16(base * g_difficulty.proximityFactor);
}
// Counts pressing and recovering reservations alike. The result may be negative: limit 4 with 6
// reserved gives -2.
int16_t tFightSystem::FreeProximityWeight() const {
    int32_t used = 0;
    for (int32_t i = 0; i < reservationCount; ++i) used += proximityReservations[i].proximityWeight;
    return int16_t(int32_t(ProximityWeightLimit()) - used);
}

void tFightSystem::RefreshWeightLimits() {
    tFightOwnerFacts o;
    const bool known = FightOwner(owner, &o);
    if (!known || o.invulnerable != 0 || (g_fightHooks.aiIdle != nullptr && g_fightHooks.aiIdle())) {
        // Zero limits stop new weight from being free but leave existing slots in place.
        fightWeightLimit = projectileWeightLimit = 0;
        return;
    }
    // The product is truncated, not rounded: a base of 5 with factor 1.5 gives 7.
    fightWeightLimit = o.fightLimitOverride != 0
                           ? Trunc16(o.fightLimitOverrideValue)
                           : Trunc16(float(o.baseFightWeightLimit) * g_difficulty.fightFactor);
    projectileWeightLimit = o.projectileLimitOverride != 0
                                ? Trunc16(o.projectileLimitOverrideValue)
                                : Trunc16(float(o.baseProjectileWeightLimit) * g_difficulty.projectileFactor);
}

void tFightSystem::Update(const void* fightKnowledge, float dt) {
    tFightOwnerFacts o;
    const bool known = FightOwner(owner, &o);
    // 1.
    tProximityReservation working[kFightListCapacity];
    int32_t workingCount = std::min<int32_t>(reservationCount, kFightListCapacity);
    std::memcpy(working, proximityReservations, sizeof(tProximityReservation) * size_t(workingCount));
    // 2.
    tFightCandidate candidates[kFightListCapacity];
    int32_t n = 0;
    for (int32_t i = 0; i < attackerCount; ++i) {
        const tFightAttacker& a = attackers[i];
        goSoldier* creature = FightResolve(a.handle);
        tFightAttackerFacts f;
        // Attackers that no longer resolve, have no facts or are excluded get no candidate, and so
        // leave the list when it is rebuilt.
        if (creature == nullptr || !FightAttacker(creature, &f) || f.excluded != 0) continue;
        tFightCandidate& c = candidates[n++];
        c = {};
        c.handle = a.handle;
        c.aggressive = (a.flags & kFightAttackerAggressive) != 0;
        c.onScreenConfirmed = (a.flags & kFightAttackerOnScreen) != 0;
        c.reason = Reason(a.flags);
        c.onScreenTime = a.onScreenTime;
        c.listedTime = a.listedTime;
        c.distance = 0.0f;
        c.aiClass = uint8_t(f.aiClass & 0xF);
        c.intentClass = kFightClassNone;
    }
    // 3.
    EvaluateAttackers(fightKnowledge, dt, candidates, n, working, &workingCount);
    // 4.
    attackerCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        const tFightCandidate& c = candidates[i];
        // EvaluateAttackers clears aggressive for class None, so an attacker that turned away goes
        // here. If it returned early for want of owner facts, the classes are still None and only
        // the attackers that were aggressive stay.
        if (c.aggressive == 0 && c.intentClass == kFightClassNone) continue;
        tFightAttacker& a = attackers[attackerCount++];
        a.handle = c.handle;
        a.onScreenTime = c.onScreenTime;
        a.listedTime = c.listedTime;
        uint8_t flags = c.aggressive != 0 ? kFightAttackerAggressive : 0;
        // The flag is worked out anew from the time in view, which must exceed the confirm time,
        // not just reach it.
        if (known && c.onScreenTime > o.onScreenConfirmTime) flags |= kFightAttackerOnScreen;
        if (c.ownerInvulnerable != 0) flags |= kFightAttackerOwnerInvulnerable;
        a.flags = WithReason(flags, c.reason);
    }
    // 5.
    reservationCount = uint8_t(std::clamp(workingCount, 0, kFightListCapacity));
    std::memcpy(proximityReservations, working, sizeof(tProximityReservation) * reservationCount);
    // 6. Slots of attackers still aiming at the owner keep until their cool-down ends; the others
    // count down at once (a slot that never cooled goes now).
    for (int32_t i = 0; i < fightSlotCount;) {
        tFightSlot& s = fightSlots[i];
        tFightAttackerFacts f;
        goSoldier* creature = FightResolve(s.key);
        const bool aiming = creature != nullptr && FightAttacker(creature, &f) && known && o.identity != 0 &&
                            f.moveTarget == o.identity;
        // Bit 0 marks a started cool-down. A slot without it has coolDown 0, so once its creature
        // stops aiming at the owner the first positive dt removes it. One set to 1.0 goes on the
        // fourth update with dt 0.25, aiming or not.
        if (aiming && (s.flags & 1) == 0) {
            ++i;
            continue;
        }
        s.coolDown -= dt;
        if (s.coolDown <= 0.0f)
            RemoveFightSlotAt(i);
        else
            ++i;
    }
    // 7.
    RefreshWeightLimits();
    // 8. New attackers join after the evaluation; they are evaluated next frame.
    if (!known || g_fightHooks.collectAICreatures == nullptr) return;
    goSoldier* creatures[256];
    // The hook's count is capped too, so the loop cannot read past the array.
    const int32_t count = std::min(g_fightHooks.collectAICreatures(creatures, 256), 256);
    for (int32_t i = 0; i < count && attackerCount < kFightListCapacity; ++i) {
        tFightAttackerFacts f;
        if (creatures[i] == owner || !FightAttacker(creatures[i], &f) || f.identity == 0) continue;
        if (o.identity == 0 || f.moveTarget != o.identity) continue;
        if (g_fightHooks.hostile == nullptr || !g_fightHooks.hostile(o.team, f.team)) continue;
        bool listed = false;
        // The candidates are searched as well as the new list, so an attacker dropped a moment ago
        // is not listed again in the same frame. The second search also catches a creature
        // collected twice.
        for (int32_t k = 0; k < n && !listed; ++k) listed = candidates[k].handle == f.identity;
        for (int32_t k = 0; k < attackerCount && !listed; ++k) listed = attackers[k].handle == f.identity;
        if (listed) continue;
        tFightAttacker& a = attackers[attackerCount++];
        a.handle = f.identity;
        // One already in view starts at the confirm time with its flag set. If it stays in view,
        // the next dt lifts it above the limit: 0.5 plus 0.02 passes 0.5. Otherwise the time falls
        // to 0.
        a.onScreenTime = f.onScreen != 0 ? o.onScreenConfirmTime : 0.0f;
        a.listedTime = 0.0f;
        a.flags = f.onScreen != 0 ? kFightAttackerOnScreen : 0;
    }
}

// Works in passes: classify each candidate and build its sort key, sort, hand out the proximity
// budget in that order, then age the reservations. Grants need the whole order, so no aggressive
// flag changes before the third pass. Without owner facts it returns with everything untouched.
void tFightSystem::EvaluateAttackers(const void* fightKnowledge, float dt, tFightCandidate* candidates,
                                     int32_t candidateCount, tProximityReservation* working,
                                     int32_t* workingCount) {
    tFightOwnerFacts o;
    if (!FightOwner(owner, &o)) return;
    struct Eval {
        int32_t index;
        tFightAttackerFacts f;
        bool facts;
        bool mayBeAggressive;
        uint32_t key;
    } evals[kFightListCapacity];
    const int32_t n = std::min(candidateCount, kFightListCapacity);
    auto findReservation = [&](TypedHandle h) {
        for (int32_t r = 0; r < *workingCount; ++r)
            if (working[r].handle == h) return r;
        return -1;
    };
    // Moves the last reservation into the gap, so an index found earlier may be wrong after a
    // removal and has to be looked up again.
    auto removeReservation = [&](int32_t r) { working[r] = working[--*workingCount]; };
    for (int32_t i = 0; i < n; ++i) {
        tFightCandidate& c = candidates[i];
        Eval& e = evals[i];
        e.index = i;
        goSoldier* creature = FightResolve(c.handle);
        e.facts = creature != nullptr && FightAttacker(creature, &e.f);
        // With fight knowledge and its hook present, the measured obstruction time replaces the
        // one from the facts.
        if (e.facts && fightKnowledge != nullptr && g_fightHooks.obstructionTime != nullptr)
            e.f.obstructionTime = g_fightHooks.obstructionTime(fightKnowledge, creature);
        const bool aiming = e.facts && e.f.isAI != 0 && o.identity != 0 && e.f.moveTarget == o.identity;
        c.ownerInvulnerable = o.invulnerable;
        c.distance = e.facts ? Distance(e.f.position, o.position) : 0.0f;
        // Intent class.
        if (!aiming) {
            // The first matching case wins, so the order of the tests decides which drop reason is
            // recorded.
            c.intentClass = kFightClassNone;
        } else if (e.f.desiredRadius != 1) {
            c.intentClass = kFightClassNoIntent;
            c.reason = kFightDropNoIntent;
        } else if (!e.f.wantsAggressive && c.aggressive != 0 && e.f.keepAggressive == 0) {
            c.intentClass = kFightClassNoIntent;
            c.reason = kFightDropNoKeepAggressive;
        } else if (o.obstructionLimit > 0.0f && e.f.obstructionTime > o.obstructionLimit) {
            c.intentClass = kFightClassMovedOrObstructed;
            c.reason = kFightDropObstructedTooLong;
        } else if (c.distance <= e.f.aggressiveRange) {
            // The range is inclusive. Beyond it, an attacker already aggressive without
            // keepAggressive is dropped, while a newcomer may still compete as out of range: at
            // distance 4 with range 3 the first gets MovedOutsideFirst, the second OutOfRange.
            c.intentClass = kFightClassInRange;
        } else if (c.aggressive != 0 && e.f.keepAggressive == 0) {
            c.intentClass = kFightClassMovedOrObstructed;
            c.reason = kFightDropMovedOutsideFirst;
        } else {
            c.intentClass = kFightClassOutOfRange;
        }
        // keepAggressive only avoids the drop cases above; wantsAggressive is still needed to
        // press.
        e.mayBeAggressive = (c.intentClass == kFightClassInRange || c.intentClass == kFightClassOutOfRange) &&
                            e.f.wantsAggressive != 0;
        // A held reservation of an attacker that just finished an attack and may not press now
        // starts recovering.
        const int32_t r = findReservation(c.handle);
        // c.aggressive is still last frame's value here. Marking the reservation as recovering
        // keeps its weight charged; left in state 0, it would be removed in the grant pass and its
        // room given away at once.
        if (r >= 0 && c.aggressive != 0 && !e.mayBeAggressive && e.f.justFinishedAttack != 0 &&
            working[r].state == 0) {
            working[r].state = 1;
            working[r].recoveryLeft = e.f.recoveryTime > 0.0f ? e.f.recoveryTime : kDefaultRecovery;
        }
        // Sort key, lower first.
        const uint32_t priority = c.intentClass == kFightClassInRange ? (e.f.aggressivePriority & 0xF) : 15u;
        const bool ownTarget = o.moveTarget != 0 && c.handle == o.moveTarget;
        // An attacker already pressing counts one class better, which favours it over an equal
        // newcomer and keeps the two from swapping.
        const uint32_t cls = uint32_t(std::max(0, int32_t(c.aiClass) - (c.aggressive != 0 ? 1 : 0)));
        // Higher bits outweigh all lower ones: permission, priority, being the owner's own target,
        // class, then intent. For an allowed attacker in range with priority 2, not the owner's
        // target, class 3 and already aggressive, the key is 0x21020 plus its intent class.
        e.key = (e.mayBeAggressive ? 0u : 1u) << 20 | priority << 16 | (ownTarget ? 0u : 1u) << 12 |
                cls << 4 | c.intentClass;
    }
    // Ties: the farther candidate first.
    std::stable_sort(evals, evals + n, [&](const Eval& a, const Eval& b) {
        // Only evals is reordered; index leads back to the candidate, whose place in the list
        // stays the same.
        if (a.key != b.key) return a.key < b.key;
        return candidates[a.index].distance > candidates[b.index].distance;
    });
    // Recovering reservations are charged before anyone is served. Pressing ones are not, because
    // their holders compete for the budget again each frame.
    int32_t budget = ProximityWeightLimit();
    for (int32_t r = 0; r < *workingCount; ++r)
        if (working[r].state == 1) budget -= working[r].proximityWeight;
    for (int32_t k = 0; k < n; ++k) {
        const Eval& e = evals[k];
        tFightCandidate& c = candidates[e.index];
        const int32_t r = findReservation(c.handle);
        const int16_t weight = e.facts ? e.f.proximityWeight : 0;
        // A refusal does not end the round, so a lighter candidate further down may still fit.
        // With limit 5 and 2 recovering, 3 is left: weights 2, 2, 1 in sorted order give granted,
        // refused, granted.
        if (e.mayBeAggressive && weight <= budget) {
            budget -= weight;
            if (r < 0 && *workingCount < kFightListCapacity) {
                working[(*workingCount)++] = {c.handle, 0, 0.0f, weight};
                c.listedTime = 0.0f;
                // The reason and listed time are reset only when a reservation is taken or
                // resumed; an attacker that simply keeps pressing keeps both.
                c.reason = kFightDropNone;
            } else if (r >= 0 && working[r].state == 1) {
                working[r].state = 0;
                working[r].recoveryLeft = 0.0f;
                c.listedTime = 0.0f;
                c.reason = kFightDropNone;
            }
            c.aggressive = 1;
        } else {
            if (e.mayBeAggressive) c.reason = kFightDropBetterCandidate;
            c.aggressive = 0;
            // Only a pressing reservation is given up here; a recovering one stays until its time
            // runs out or its attacker turns away.
            if (r >= 0 && working[r].state == 0) removeReservation(r);
        }
        if (e.facts && e.f.onScreen != 0)
            c.onScreenTime += dt;
        else
            c.onScreenTime = 0.0f;
        // The same condition decides in Update who stays listed.
        if (c.aggressive != 0 || c.intentClass != kFightClassNone) c.listedTime += dt;
    }
    // Recovering reservations count down; reservations of attackers that turned away go.
    for (int32_t r = 0; r < *workingCount;) {
        tProximityReservation& res = working[r];
        if (res.state == 1) {
            res.recoveryLeft -= dt;
            if (res.recoveryLeft <= 0.0f) {
                removeReservation(r);
                continue;
            }
        }
        // Tested for both states, so a recovery ends early when its attacker is gone or targets
        // another creature.
        tFightAttackerFacts f;
        goSoldier* creature = FightResolve(res.handle);
        if (creature == nullptr || !FightAttacker(creature, &f) || f.moveTarget != o.identity) {
            removeReservation(r);
            continue;
        }
        ++r;
    }
}
