/*
 * Turns a scripted meter change or a combat contact into damage, stun, reactions and notifications
 * for its victim. The builders fill a HitInfo, and HitInfo::Process first resolves it into a
 * HitResult, then picks reactions from that result and only afterwards writes the health.
 * MeterAdjust::Apply tries a shorter path first, which has to give the same outcome and must
 * decline before its first lasting write. Optional subsystems are reached through one global table
 * of function pointers; flags derived from it at install time decide which path a hit may take.
 */
#include "gameobjects/creatures/hits/hit_process.h"

#include "cinematics/banter/banter_conversation.h"
#include "core/reflection/half_float.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/creature_hostility.h"
#include "gameobjects/creatures/go_combat_lookup.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/health/creature_death.h"
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/health/creature_health_quiet.h"
#include "gameobjects/creatures/health/hit_modifiers.h"
#include "gameobjects/creatures/hits/hit_internal.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/creatures/hits/hit_reactions.h"
#include "gameobjects/creatures/moves/ms_move_gather.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/kinds/go_breakable.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/quests/creature_services/freeze_meter.h"

#include <algorithm>
#include <cmath>

namespace {

using namespace hits_detail;

// Wraps from 65535 to 0, so numbers repeat after 65536 hits: compare them for equality, not for
// order.
uint16_t g_sequence = 0;
// Kinds of the damage-model key.
constexpr uint8_t kDamageKeyPlayer = 1;
constexpr uint8_t kDamageKeyCreature = 2;
// The key of a hit behind which AttackingCreature finds nobody, such as a scripted one.
constexpr uint8_t kDamageKeyNone = 4;
// Tested against the victim's CombatFlags, so the stance or a single active move with the bit is
// enough to zero the damage.
constexpr uint32_t kCmbtNoDamage = 0x4;
constexpr uint32_t kCmbtNoStun = 0x80;
constexpr uint8_t kPickupPayloadPlayerOnly = 0x4;

// Keeps a NaN from data or factors out of health and meters by turning it into 0. Infinities pass
// through unchanged.
float Finite(float x) {
    return std::isnan(x) ? 0.0f : x;
}

bool FreezeHolds(goSoldier* creature) {
    return FreezeStates_ActiveHolds(&creature->freeze);
}

// The hold timer of a holding active freeze state is running.
bool FreezeHoldRunning(goSoldier* creature) {
    // A holding state whose timer is at 0 does not count here: the damage is zeroed only while the
    // timer still runs.
    const FreezeMeter* active = creature->freeze.activeFreeze;
    return active != nullptr && active->Holds() && active->timer > 0.0f;
}

// A missing neighbour or creature scales by 1, so the damage chain can multiply by the answer
// without testing it.
float Scale(float (*scale)(goSoldier*, int32_t, uint64_t), goSoldier* creature, int32_t kind, uint64_t mask) {
    return scale != nullptr && creature != nullptr ? scale(creature, kind, mask) : 1.0f;
}

// The victim's meter of the adjustment's name changes by the scaled amount.
void ApplyMeterAdjustment(const HitInfo* hit, const HitMeterAdjustment& adjustment, float responseScale) {
    // The victim is not tested here: ApplyMeterAdjustments has already ruled out null.
    goSoldier* victim = hit->victim;
    ms::CreatureMeter* meter = victim->FindMeter(adjustment.meterName);
    // A victim that lacks the named meter, or whose meter has no definition, ignores this
    // adjustment while the rest of the hit goes on.
    if (meter == nullptr || meter->definition == nullptr) return;
    const float meterScale =
        N().meterScale != nullptr
            ? N().meterScale(victim, hit->attacker, adjustment.meterName, hit->hitTypeMask)
            : 1.0f;
    // An amount of 10 with a meter scale of 1.5 and a response scale of 0.5 changes the meter by
    // 7.5. The sign is kept, and a NaN amount counts as 0.
    const float amount = Finite(adjustment.amount) * meterScale * responseScale;
    if (amount != 0.0f) victim->meterSystem.ApplyChange(meter, amount);
}

// Needs the resolved result: a blocked hit, or a response that refuses hits, changes no meter.
// Plain adjustments go first, then those whose conditions the attacker meets, both scaled by the
// response.
void ApplyMeterAdjustments(const HitInfo* hit, const HitResult* result) {
    // GetResponse answers null for a hit without victim, so it may be called before the victim is
    // tested.
    const dc::tHitModifier* response = HitInfo::GetResponse(hit);
    if (hit->victim == nullptr || result->blocked || response == nullptr || !response->AllowHit) return;
    for (uint32_t i = 0; hit->meterAdjustments != nullptr && i < hit->meterAdjustmentCount; ++i)
        ApplyMeterAdjustment(hit, hit->meterAdjustments[i], response->DamageScale);
    for (uint32_t i = 0; hit->conditionalAdjustments != nullptr && i < hit->conditionalAdjustmentCount; ++i) {
        const HitConditionalAdjustment& entry = hit->conditionalAdjustments[i];
        // An entry without conditions does not apply, nor does one without an attacker or an
        // installed test: what cannot be checked counts as not met.
        const bool holds =
            hit->attacker != nullptr && entry.conditionCount > 0 && N().conditionsHold != nullptr &&
            N().conditionsHold(hit->attacker, entry.conditions, entry.conditionCount, entry.all != 0);
        if (holds) ApplyMeterAdjustment(hit, entry.adjustment, response->DamageScale);
    }
}

// Index is written only when the id is found; pass null to ask merely whether it is known. The
// bound by kMaxRememberedAttacks keeps the search inside the array whatever the count says.
bool Remembered(const ms::MoveSystem* moves, uint64_t id, int32_t* index) {
    for (int32_t i = 0; i < moves->rememberedAttackCount && i < ms::kMaxRememberedAttacks; ++i) {
        if (moves->rememberedAttackIds[i] == id) {
            if (index != nullptr) *index = i;
            return true;
        }
    }
    return false;
}

// The breakable's current stage scales the hit.
void ResolveBreakable(HitInfo* hit, HitResult* result) {
    goBreakableHitResponse response{};
    // The stage gets the raw damage and type mask; none of the creature factors of
    // HitInfo_ResolveDamage apply to a breakable.
    hit->breakable->GetHitResponse(goBreakableAttackHit{hit->hitTypeMask, hit->damage}, &response);
    result->damage = response.damage;
    // One answer fills both fields: kFUnblockable is not looked at here, so for a breakable an
    // attempted block is a successful one.
    result->blocked = result->blockAttempted = response.blocked[0];
    result->applyEffects = result->allowHitPause = result->allowImpulse = 1;
}

// The attacker, else the creature behind the attacking object.
goSoldier* AttackingCreature(const HitInfo* hit) {
    if (hit->attacker != nullptr) return hit->attacker;
    goGameObject* object = hit->attackerObject;
    // The kind has to be tested before the cast below: static_cast makes no check at run time, so
    // a controller of another kind would be read as a soldier.
    if (object == nullptr || object->controller == nullptr ||
        object->controller->kind != kGoControllerCreature)
        return nullptr;
    // goSoldier is the one concrete class of the creature kind.
    return static_cast<goSoldier*>(object->controller);
}

// Step 10's health part; answers whether the victim's reaction stays allowed.
uint8_t ResolveHealth(HitInfo* hit, HitResult* result, uint8_t react) {
    // Health is only predicted here. The outcome goes into result->newHealth, and
    // HitInfo_ApplyDamageToHealth makes the real change later, after the reactions have been
    // chosen.
    goSoldier* victim = hit->victim;
    ms::MoveSystem* moves = Moves(victim);
    const float health = victim->GetHealth();
    // A hit that breaks a held freeze gets no reaction.
    if (health > 0.0f && victim->freeze.activeFreeze != nullptr &&
        FreezeStates_BreaksHold(&victim->freeze, result->damage))
        react = 0;
    // Thresholds are off for this hit only: the flag's state is put back below.
    const uint32_t savedFlags = moves != nullptr ? moves->hitStateFlags : 0;
    // Set before the controller and the threshold check are asked, so that both see the victim in
    // the state this hit demands.
    if (moves != nullptr && (hit->hitFlags & kFNoHealthThreshold) != 0)
        moves->hitStateFlags |= kHitStateNoHealthThreshold;
    goCreatureController* brain = victim->GetController();
    const bool takesItself = brain != nullptr && brain->IsDamageImmune(result->damage);
    if (!takesItself && !FreezeHolds(victim)) {
        // Clamping before the subtraction gives what the health can really lose: health 30, damage
        // 50 and a minimum of 0 make a change of -30, not -50. The scale neighbour then works on
        // that change.
        float change = victim->ClampHealth(health - result->damage) - health;
        if ((hit->hitFlags & kFIgnoreInvulnerable) == 0 && N().scaleHealthChange != nullptr)
            change = N().scaleHealthChange(victim, change);
        result->newHealth = health + change;
    } else {
        // An immune controller or a holding freeze keeps the health as it was, whatever the
        // damage.
        result->newHealth = health;
    }
    // Has to run before the death test below, because a threshold may lift newHealth: health 30
    // and damage 50 predict 0, but a threshold at 20 that sets the health makes it 20, and no
    // death is asked for.
    goSoldier_CheckHealthThreshold(victim, &result->healthThresholdReached, result);
    if (moves != nullptr)
        moves->hitStateFlags =
            (moves->hitStateFlags & ~kHitStateNoHealthThreshold) | (savedFlags & kHitStateNoHealthThreshold);
    // A move's damage threshold keeps light hits from interrupting it.
    const float threshold = N().moveDamageThreshold != nullptr ? N().moveDamageThreshold(victim) : 0.0f;
    if (threshold != 0.0f && !result->healthThresholdReached) {
        // Damage adds up over hits. With a threshold of 50 and 30 taken earlier, a loss of 15
        // makes 45 and the move goes on; a loss of 25 makes 55 and the reaction may interrupt it.
        const float taken = health - result->newHealth + (moves != nullptr ? moves->totalDamageTaken : 0.0f);
        // A negative threshold refuses the reaction at any damage. Unblockable and
        // instant-override hits get past both tests.
        if ((taken < threshold || threshold < 0.0f) &&
            (hit->hitFlags & (kFUnblockable | kFInstantOverrideDamage)) == 0)
            react = 0;
    }
    // Death allowance: a refused death leaves the victim at 1.
    if (health >= 0.0f && result->newHealth <= 0.0f) {
        uint8_t hookPending = 0;
        // -1 means there was no death record to ask, 0 a refusal, 1 permission. Only 1 kills; the
        // other two keep the victim alive.
        int32_t answer = -1;
        if (CreatureDeath_Of(victim) != nullptr) {
            bool askLua = false;
            // A forced death does not run the query at all, so askLua then stays false and no hook
            // is left pending.
            const bool allowed = victim->IsDeathForced() || victim->QueryDeathPermission(&askLua);
            answer = allowed ? 1 : 0;
            hookPending = !allowed && askLua ? 1 : 0;
        }
        if (answer < 0)
            tb::DebugPrintf("hits: a creature at health %g has no death record; its death is refused\n",
                            double(result->newHealth));
        result->deathHookPending = hookPending;
        result->killed = answer > 0 ? 1 : 0;
        if (answer <= 0) {
            // The damage is cut to match, since it is what gets applied later: health 30 and
            // damage 50 become newHealth 1 and damage 29. From health 0.5 the limit would be -0.5,
            // and the outer max makes it 0.
            result->newHealth = 1.0f;
            result->damage = std::max(0.0f, std::min(result->damage, health - 1.0f));
        }
    }
    return react;
}

// Unlike health, the stun meter is changed at once, during resolution. The caller leaves this out
// for blocked and shielded hits.
void ResolveStun(HitInfo* hit, HitResult* result, const dc::tHitModifier* response) {
    goSoldier* victim = hit->victim;
    ms::MoveSystem* moves = Moves(victim);
    // Written as !(x > 0) so that a NaN amount is turned away together with 0 and negative ones.
    if (!(hit->stunAmount > 0.0f) || response == nullptr || !response->AllowStun || moves == nullptr) return;
    if (victim->GetController() != nullptr && victim->GetController()->IsStunImmune()) return;
    float amount = hit->stunAmount;
    goCreatureController* attackerBrain = hit->attacker != nullptr ? hit->attacker->GetController() : nullptr;
    // Only a creature's controller scales the stun: 20 at a scale of 1.5 adds 30. Without one the
    // amount stays as given.
    if (attackerBrain != nullptr) amount *= attackerBrain->GetStunDamageScale();
    if ((CombatFlags(victim) & kCmbtNoStun) != 0) return;
    ms::tStunMeter& stun = moves->stunMeter;
    stun.Adjust(amount);
    // Reaching max is enough, and what goes beyond it is lost: 90 of 100 plus 20 stuns the victim,
    // and the meter restarts at 0, not at 10.
    if (stun.value >= stun.max) {
        // The stun meter keeps no reset value of its own: it restarts from 0.
        stun.value = 0.0f;
        result->stunned = 1;
    }
}

CreatureHitRecord MakeHitRecord(const HitInfo* hit, float before, float after) {
    CreatureHitRecord record;
    // The credited creature can differ from hit->attacker when the hit carries
    // kFPropagateLastAttacker. The attacking object serves only when no creature is credited.
    goSoldier* credited = HitInfo_CreditedAttacker(hit->attacker, hit);
    goGameObject* object = credited != nullptr ? credited->gameObject : hit->attackerObject;
    record.attacker = object != nullptr ? GameObjectId_Of(object) : 0;
    // The first source that is set wins; the second is its fallback.
    const void* surface = hit->surfaceSource[0] != nullptr ? hit->surfaceSource[0] : hit->surfaceSource[1];
    record.surfaceSource = reinterpret_cast<uintptr_t>(surface);
    record.effectKind = hit->effectKind;
    record.joint = hit->joint;
    record.hitTypeMask = hit->hitTypeMask;
    record.hitFlags = hit->hitFlags;
    // Only the low 32 bits of the pointer are kept: a mark to compare, not an address to follow.
    record.directionalData = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(hit->directionalData));
    record.sourceHandle = hit->sourceHandle;
    record.healthBefore = before;
    record.healthAfter = after;
    return record;
}

} // namespace

// Constant initialisation makes the table and flags valid before any constructor of a global
// object runs. The starting flags must agree with an empty table, as HitNeighbours_Install would
// compute them.
constinit HitNeighbours hits_detail::g_hitNeighbours{};
constinit bool hits_detail::g_hitNeighboursEmpty = true;
constinit bool hits_detail::g_hitReactionNeighbours = false;
constinit bool hits_detail::g_hitNeighboursNone = true;

namespace {
// Every member is a function pointer: empty when all are null.
bool AllNull(const HitNeighbours& n) {
    // Walks the struct as an array of pointers. A member of another type, say a bool or a counter,
    // would make this read wrong values, so keep such data out of HitNeighbours.
    const auto* words = reinterpret_cast<void* const*>(&n);
    bool empty = true;
    for (size_t i = 0; i < sizeof(HitNeighbours) / sizeof(void*); ++i) empty = empty && words[i] == nullptr;
    return empty;
}
} // namespace

// Copies the table, so the caller's struct may go away afterwards, and a later change to it needs
// another install. Null clears all entries. The flags are recomputed here and nowhere else, so
// g_hitNeighbours must not be written directly.
void HitNeighbours_Install(const HitNeighbours* neighbours) {
    hits_detail::g_hitNeighbours = neighbours != nullptr ? *neighbours : HitNeighbours{};
    // A hit without attacking creature reaches these only through its victim's reaction (Process'
    // steps 3, 5 and 6 and the reaction side), which ApplySimple leaves to the whole pipeline.
    HitNeighbours rest = hits_detail::g_hitNeighbours;
    // Clearing an entry in this copy declares that a simple hit copes with it being installed.
    // Clear a new entry only if SimpleHit cannot meet it or tests for it; otherwise the short path
    // would skip that neighbour.
    rest.executeReaction = nullptr;
    rest.playReaction = nullptr;
    rest.queueReaction = nullptr;
    rest.isActiveMove = nullptr;
    rest.blockedInRangeMove = nullptr;
    // The block a simple hit meets is asked for before ApplySimple writes anything.
    rest.selectBlock = nullptr;
    rest.selectBlockOption = nullptr;
    rest.isSynchronising = nullptr;
    rest.syncMoveAsset = nullptr;
    rest.inSyncMove = nullptr;
    rest.startSyncMove = nullptr;
    rest.primaryAtStart = nullptr;
    rest.setMoveTarget = nullptr;
    // A meter adjustment names no struck surface, so its hit never files a material effect.
    rest.queueMaterialEffect = nullptr;
    // An empty table sets Empty and None. Only cleared entries installed, such as executeReaction,
    // sets Empty and the reaction flag. One other entry, such as attributeScale, leaves all three
    // false and sends hits through the whole pipeline.
    hits_detail::g_hitNeighboursEmpty = AllNull(rest);
    hits_detail::g_hitNeighboursNone = AllNull(hits_detail::g_hitNeighbours);
    hits_detail::g_hitReactionNeighbours =
        !hits_detail::g_hitNeighboursNone && hits_detail::g_hitNeighboursEmpty;
}

// With a result it tests and changes the predicted newHealth; without one it works on the
// creature's real health. Reached is written only on success, so the caller has to start it at 0.
void goSoldier_CheckHealthThreshold(goSoldier* creature, uint8_t* reached, HitResult* result) {
    ms::MoveSystem* moves = Moves(creature);
    int32_t count = 0;
    const HealthThreshold* table =
        N().healthThresholds != nullptr ? N().healthThresholds(creature, &count) : nullptr;
    // Narrowed to a signed 16-bit value, so 0xFFFF reads as -1 and fails the range test below,
    // which means no threshold.
    const int32_t index = static_cast<int16_t>(creature->GetHealthThreshold());
    if (moves == nullptr || table == nullptr || index < 0 || index >= count) return;
    const HealthThreshold& entry = table[index];
    const float tested = result != nullptr ? result->newHealth : creature->GetHealth();
    // Equal counts as reached: for an entry at 20, health 20 goes on and 20.5 returns here. The
    // skip flag is dropped on this way out, which is why callers that need its earlier state put
    // it back themselves.
    if (entry.health < tested) {
        moves->hitStateFlags &= ~kHitStateNoHealthThreshold;
        return;
    }
    // An entry flagged kHealthThresholdIgnoreSkip takes effect even for a hit that asks for no
    // thresholds.
    const bool skipped = (moves->hitStateFlags & kHitStateNoHealthThreshold) != 0 &&
                         (entry.flags & kHealthThresholdIgnoreSkip) == 0;
    // While a freeze state holds, nothing is set or stored and reached keeps its value.
    if (skipped || FreezeStates_FindHolding(&creature->freeze) != nullptr) return;
    // The tested health is at or below the entry here, so apart from the clamp this can only lift
    // it: 5 against an entry at 20 becomes 20.
    if ((entry.flags & kHealthThresholdSetHealth) != 0) {
        if (result != nullptr)
            result->newHealth = creature->ClampHealth(entry.health);
        else
            creature->SetHealth(entry.health, false);
    }
    // Also stored when only a result is tested, so the value can be armed during resolution,
    // before the damage is applied.
    if ((entry.flags & kHealthThresholdStoreValue) != 0) {
        moves->healthThresholdValue = entry.value;
        moves->healthThresholdArmed = 1;
    }
    *reached = 1;
}

// The first hit gets 0. A hit takes one number whichever path handles it, so SimpleHit draws its
// number only once it can no longer decline.
uint16_t Hit_NextSequence() {
    return g_sequence++;
}

// A shield's response goes before the victim's modifier, which goes before the default. The answer
// is null without a victim and can be null for a failed evade, so callers have to test it.
const dc::tHitModifier* HitInfo::GetResponse(const HitInfo* hit) {
    if (hit->victim == nullptr) return nullptr;
    if (hit->shield != nullptr)
        return hit->shieldResponse != nullptr ? hit->shieldResponse : HitModifier_Default();
    const dc::tHitModifier* modifier = hit->modifier != nullptr ? hit->modifier : HitModifier_Default();
    HitModifierEvadeView evade{};
    // For a modifierResult of 0 or 1 the modifier itself answers. From 2 on, an evade modifier
    // hands over to its ifFailed response; other modifiers still answer for themselves.
    if (hit->modifierResult <= 1 || !HitModifier_AsEvade(modifier, &evade)) return modifier;
    return evade.ifFailed;
}

// Goes back one step only: if B last hit A, a propagating hit by A is credited to B, not to
// whoever hit B before. Without a last attacker A keeps the credit.
goSoldier* HitInfo_CreditedAttacker(goSoldier* attacker, const HitInfo* hit) {
    if (attacker == nullptr || (hit->hitFlags & kFPropagateLastAttacker) == 0) return attacker;
    goSoldier* last = attacker->GetLastAttacker();
    return last != nullptr ? last : attacker;
}

// ResolveDamage: block, friendliness, the damage chain, shields, health and stun.
void HitInfo_ResolveDamage(HitInfo* hit, HitResult* result) {
    goSoldier* victim = hit->victim;
    goSoldier* attacking = AttackingCreature(hit);
    // Process has ruled out a null victim. Starting from the current health gives a valid
    // newHealth even if the hit is blocked, absorbed or does no damage.
    result->newHealth = victim->GetHealth();

    // Block
    const uint64_t side = hit->directionalEntry != nullptr ? hit->directionalEntry->key : 0;
    uint8_t inRange = 0;
    const bool picked = N().selectBlock != nullptr &&
                        N().selectBlock(victim, attacking, hit->hitTypeMask, hit->joint, side, &inRange);
    bool blocked = picked;
    if (!picked && N().mayBlockAtJoint != nullptr &&
        N().mayBlockAtJoint(victim, attacking, hit->hitTypeMask, hit->joint)) {
        // An invulnerable victim blocks what it may block; else a second selection decides.
        if (victim->IsInvulnerableTo(attacking) && (hit->hitFlags & kFIgnoreInvulnerable) == 0) {
            blocked = true;
        } else if (N().selectBlock != nullptr) {
            blocked = N().selectBlock(victim, attacking, hit->hitTypeMask, hit->joint, side, &inRange);
        }
    }
    result->blockInRange = inRange;
    result->blockAttempted = result->blocked = blocked ? 1 : 0;
    if (blocked && N().selectBlockOption != nullptr)
        N().selectBlockOption(victim, attacking, hit->hitTypeMask, hit->joint, side);
    // Clears the block but keeps blockAttempted, so later steps such as the pickup payload still
    // learn that the victim tried. The block option above has been selected by then, too.
    if ((hit->hitFlags & kFUnblockable) != 0) result->blocked = 0;

    // Friendliness
    uint8_t damages = 1, react = 1;
    // Without an attacking creature there is no friend or foe to tell: both answers stay 1, and
    // the hit does damage and may cause a reaction.
    if (attacking != nullptr)
        Creature_ClassifyTarget(attacking, victim, (hit->hitFlags & kFHitFriendly) != 0,
                                (hit->hitFlags & kFHitFriendlyForceDamage) != 0,
                                (hit->hitFlags & kFIgnoreHostile) == 0, &damages, &react);
    result->applyEffects = damages;

    const dc::tHitModifier* response = HitInfo::GetResponse(hit);
    // No response allows no hit pause, impulse or pickup, although the damage chain below still
    // runs with a scale of 1.
    result->allowHitPause = response != nullptr ? response->AllowHitPause : 0;
    result->allowImpulse = response != nullptr ? response->AllowImpulse : 0;
    result->allowPickup = response != nullptr ? response->AllowPickup : 0;

    // The damage chain
    float damage = 0.0f;
    if (damages) {
        // Damage 20 with attacker scale 1.5, response 0.5, attribute scales 1.2 and 1 and model
        // factor 2 ends at 20 * 1.5 * 0.5 * 1.2 * 1 * 2 = 36.
        damage = Finite(hit->damage);
        // The damage is zeroed instead of ending the function, so that shield, stun and reaction
        // are still worked out.
        if ((CombatFlags(victim) & kCmbtNoDamage) != 0 || FreezeHoldRunning(victim)) damage = 0.0f;
        goCreatureController* attackerBrain = attacking != nullptr ? attacking->GetController() : nullptr;
        // kFIgnoreDmgMult leaves out only this controller scale; the response, attribute and model
        // factors still apply.
        if (attackerBrain != nullptr && (hit->hitFlags & kFIgnoreDmgMult) == 0)
            damage *= attackerBrain->GetDamageDealtScale(false);
        damage *= response != nullptr ? response->DamageScale : 1.0f;
        damage *= Scale(N().attributeScale, attacking, 1, hit->hitTypeMask);
        damage *= Scale(N().attributeScale, victim, 2, hit->hitTypeMask);
        const uint8_t kind = attacking == nullptr  ? kDamageKeyNone
                             : IsPlayer(attacking) ? kDamageKeyPlayer
                                                   : kDamageKeyCreature;
        float factor = 1.0f;
        if ((hit->hitFlags & kFIgnoreDamageScaling) == 0 && N().damageModelFactor != nullptr)
            factor =
                N().damageModelFactor(victim, kind, attacking != nullptr ? attacking->gameObject : nullptr,
                                      (hit->hitFlags & kFPauseDamageScaling) != 0);
        // Catches a NaN that the factors themselves produce, such as 0 times infinity, before it
        // can reach the health.
        damage = Finite(damage * factor);
    }
    result->damage = damage;

    // Shields
    if (result->blocked) {
        // A block goes before the shield, so a blocked hit does not wear the shield down.
        result->damage = 0.0f;
    } else if (hit->shield != nullptr) {
        // The shield takes the whole hit, even what exceeds its value: 25 against a shield of 10
        // breaks it and leaves 0 for the victim's health.
        result->shieldDamage = result->damage;
        result->absorbedByShield = result->shieldHit = 1;
        // Equal damage breaks it: 10 against 10. This only sets the mark; HitInfo_ApplyDamageSide
        // lowers the shield's value later.
        result->shieldBroken = result->damage >= hit->shield->value ? 1 : 0;
        result->damage = 0.0f;
    }

    if (!result->blocked && !result->absorbedByShield) {
        // Stun is outside the damage test: a hit that does 0 damage can still fill the stun meter.
        if (result->damage > 0.0f) react = ResolveHealth(hit, result, react);
        ResolveStun(hit, result, response);
    }

    // These two lines have to stay in this order: a response or the hit itself can refuse the
    // reaction, but a broken shield then forces it, even against noReaction.
    if (response == nullptr || !response->AllowReaction || hit->noReaction) react = 0;
    if (result->shieldBroken) react = 1;
    result->allowReaction = react;
}

// Applies the predicted damage to the real health. The threshold check comes right after it, since
// it may lift the health again; the record and the death test then use the value that is left.
void HitInfo_ApplyDamageToHealth(HitInfo* hit, HitResult* result) {
    goSoldier* victim = hit->victim;
    ms::MoveSystem* moves = Moves(victim);
    if (hit->shield != nullptr) {
        hit->shield->value = std::max(0.0f, hit->shield->value - result->damage);
        return;
    }
    // The threshold check can clear the bit on its own, so the state from before the hit is saved
    // and put back at the end instead of just clearing the bit.
    const uint32_t savedFlags = moves != nullptr ? moves->hitStateFlags : 0;
    if (moves != nullptr && (hit->hitFlags & kFNoHealthThreshold) != 0)
        moves->hitStateFlags |= kHitStateNoHealthThreshold;
    const float before = victim->GetHealth();
    // The statistic or the hurt marker, the held freeze's one shatter path, else the health.
    victim->ApplyDamage(result->damage, (hit->hitFlags & kFIgnoreInvulnerable) != 0);
    uint8_t thresholdReached = 0;
    // Null makes the check read and set the creature's own health this time, not a prediction.
    goSoldier_CheckHealthThreshold(victim, &thresholdReached, nullptr);
    const float after = victim->GetHealth();
    if (!hit->noHitRecord) victim->RecordHit(MakeHitRecord(hit, before, after));
    if (after <= 0.0f) victim->StartDying();
    // Feeds the move damage threshold in ResolveHealth, which adds the next hit's loss to this
    // sum.
    if (moves != nullptr) moves->totalDamageTaken += result->damage;
    // The kill is counted from the permission given during resolution, not from the health read
    // back.
    if (hit->attacker != nullptr && result->killed) HitListeners_Raise(hit->attacker, ms::kHitCountKills);
    if (hit->attacker != nullptr && thresholdReached)
        HitListeners_Raise(hit->attacker, ms::kHitCountThresholds);
    if (moves != nullptr) {
        moves->hitStateFlags =
            (moves->hitStateFlags & ~kHitStateNoHealthThreshold) | (savedFlags & kHitStateNoHealthThreshold);
    }
}

// Carries out what HitInfo_ResolveDamage decided. A shielded hit arrives with damage 0 and its
// amount in shieldDamage, so at most one of shield and health is lowered.
void HitInfo_ApplyDamageSide(HitInfo* hit, HitResult* result) {
    goSoldier* victim = hit->victim;
    // Stops at 0: a shield of 10 hit for 25 ends at 0, not at -15.
    if (result->shieldDamage > 0.0f && hit->shield != nullptr)
        hit->shield->value = std::max(0.0f, hit->shield->value - result->shieldDamage);
    if (result->damage > 0.0f) HitInfo_ApplyDamageToHealth(hit, result);
    // A payload flagged for the player is given to the player only.
    if (hit->pickupPayload != nullptr && result->applyEffects && result->allowPickup &&
        ((hit->pickupPayload->Flags & kPickupPayloadPlayerOnly) == 0 || IsPlayer(victim)))
        PickupReference_Apply(hit->pickupPayload, victim, hit->attacker, result->blockAttempted != 0);
    ms::MoveSystem* moves = Moves(victim);
    // Remembering the id is what lets Process end a repeat of the same attack at its first step. A
    // known id keeps the larger strength; with the table full, a new one is not stored.
    if (hit->attackId != nullptr && moves != nullptr) {
        int32_t index = -1;
        if (Remembered(moves, hit->attackId->id, &index)) {
            moves->rememberedAttackStrengths[index] =
                std::max(moves->rememberedAttackStrengths[index], hit->attackId->strength);
        } else if (moves->rememberedAttackCount < ms::kMaxRememberedAttacks) {
            moves->rememberedAttackIds[moves->rememberedAttackCount] = hit->attackId->id;
            moves->rememberedAttackStrengths[moves->rememberedAttackCount] = hit->attackId->strength;
            ++moves->rememberedAttackCount;
        }
    }
}

// Pass a fresh result: each step writes only the fields it settles. The step order matters,
// because counts and reactions are chosen from the resolved result while the victim still has its
// old health, and notifications come after the damage.
void HitInfo::Process(HitInfo* hit, HitResult* result) {
    goSoldier* victim = hit->victim;
    ms::MoveSystem* moves = Moves(victim);
    // 1. A remembered attack id ends the hit.
    if (victim != nullptr && hit->attackId != nullptr && moves != nullptr &&
        Remembered(moves, hit->attackId->id, nullptr)) {
        // A repeat ends here without damage, attacker counts, payload or notification; alreadyHit
        // is the one field written.
        result->alreadyHit = 1;
        return;
    }
    // 2. Resolution
    if (victim != nullptr && hit->breakable == nullptr) {
        // If both a victim and a breakable are set, the breakable decides: the victim is not
        // resolved here and its health is left alone in step 7.
        HitInfo_ResolveDamage(hit, result);
    } else if (hit->breakable != nullptr) {
        ResolveBreakable(hit, result);
    }
    // 3. The attacker's counts and reaction
    const void* attackerReaction = nullptr;
    bool synchronising = false;
    if (hit->attacker != nullptr) {
        HitInfo_CountAttackerHits(hit, result);
        attackerReaction = HitInfo_SelectAttackerReaction(hit, result);
        // A synchronising attacker reaction leaves the victim without a selection of its own in
        // step 5.
        synchronising = attackerReaction != nullptr && N().isSynchronising != nullptr &&
                        N().isSynchronising(attackerReaction);
    }
    // 4. Meter adjustments
    ApplyMeterAdjustments(hit, result);
    // 5. The victim's reaction
    const void* victimReaction = nullptr;
    bool syncStarted = false;
    if (victim != nullptr && hit->breakable == nullptr && !synchronising) {
        // The current attacker stands in as the last hostile one while the reaction is selected,
        // and an earlier, different one is put back afterwards. If there was none, the current
        // attacker stays.
        goSoldier* previous = victim->GetLastHostileAttacker();
        victim->SetLastHostileAttacker(hit->attacker);
        victimReaction = HitInfo_SelectVictimReaction(hit, result);
        if (previous != nullptr && previous != hit->attacker) victim->SetLastHostileAttacker(previous);
        if (result->allowReaction && attackerReaction != nullptr && N().syncMoveAsset != nullptr &&
            N().syncMoveAsset(attackerReaction) != nullptr) {
            // The victim's own reaction is handed over here and then dropped, whatever the start
            // answers, so it is not applied a second time in step 7.
            syncStarted = HitInfo_StartSyncReaction(hit->attacker, victim, attackerReaction, victimReaction);
            result->allowReaction = 0;
            victimReaction = nullptr;
        }
    }
    // 6. The attacker's reaction
    if (hit->attacker != nullptr) HitInfo_PlayAttackerReaction(hit, result, syncStarted, attackerReaction);
    // 7. Damage
    if (victim == nullptr || hit->breakable != nullptr) {
        // Gets the raw hit damage rather than result->damage. While invulnerableTime is above 0
        // the call is left out.
        if (hit->breakable != nullptr && !(hit->breakable->invulnerableTime > 0.0f)) {
            const uint64_t mask = hit->hitTypeMask;
            const int32_t mode = 2;
            hit->breakable->ApplyDamage(hit->attacker, hit->damage, &mask, hit->victimBody, &hit->position,
                                        &hit->direction, &mode);
        }
    } else {
        // Step 1 let only attack ids through that were not remembered before this hit.
        HitInfo_ApplyDamageSide(hit, result);
        HitInfo_ApplyReactionSide(hit, result, victimReaction);
    }
    // 8. The payload
    if (result->applyEffects) hit->payload.Apply();
    // 9. Notifications
    if (victim != nullptr) HitInfo_Notify(hit, result);
    // 10. Boat hook and material effect
    HitInfo_BoatHook(hit);
    if (hit->surfaceTags != nullptr) HitInfo::QueueMaterialEffect(hit, result);
}

// Builders

namespace {

// Widens the half-precision numbers and copies the rest. The adjustment arrays, attack id, aim and
// pickup payload stay the definition's own, so the definition has to outlive the hit.
void FillFromDefinition(HitInfo* hit, const HitDefinition* d) {
    hit->pauseTime = HalfToFloatFast(d->pauseTime);
    hit->blockedPauseTime = HalfToFloatFast(d->blockedPauseTime);
    hit->damage = HalfToFloatFast(d->damage);
    hit->stunAmount = HalfToFloatFast(d->stunAmount);
    hit->meterAdjustments = d->meterAdjustments;
    // A missing array forces the count to 0, so the two agree for whoever loops over them.
    hit->meterAdjustmentCount = d->meterAdjustments != nullptr ? d->meterAdjustmentCount : 0;
    hit->conditionalAdjustments = d->conditionalAdjustments;
    hit->conditionalAdjustmentCount =
        d->conditionalAdjustments != nullptr ? d->conditionalAdjustmentCount : 0;
    hit->attackId = d->attackId;
    hit->aim = d->aim;
    hit->effectKind = d->effectKind;
    hit->hitFlags = d->hitFlags;
    hit->hitTypeMask = d->hitTypeMask;
    hit->pickupPayload = d->pickupPayload;
    hit->sourceHandle = d->sourceHandle;
    hit->countsAsHit = d->countsAsHit;
    hit->definition = d;
}

// The directional entry, the modifier and the shield of the victim.
void FillParties(HitInfo* hit, bool reverse) {
    // A handle the builder has already set is kept; only 0 is looked up. This has to come first,
    // because both modifier searches below take the handle.
    if (hit->attackerControllerHandle == 0) hit->attackerControllerHandle = ControllerHandle(hit->attacker);
    goSoldier* victim = hit->victim;
    // Without a victim the modifier and shield fields are left alone, and GetResponse answers null
    // for such a hit.
    if (victim == nullptr) return;
    if (hit->attacker != nullptr) {
        // Has to precede the shield search below, which takes directionalData. Without an attacker
        // both fields keep what the hit held.
        hit->directionalEntry = hit->attacker->PickDirectionalReaction(victim, reverse);
        hit->directionalData =
            hit->directionalEntry != nullptr ? hit->directionalEntry->directionKey : nullptr;
    }
    const ms::MoveSystem* moves = Moves(victim);
    // A victim without a move system has no modifiers of its own and gets the default one.
    hit->modifier = moves != nullptr
                        ? HitModifiers_FindBestOrDefault(&moves->hitModifiers, hit->hitTypeMask, hit->joint,
                                                         hit->sourceHandle, hit->attackerControllerHandle)
                        : HitModifier_Default();
    const dc::tHitModifier* response = nullptr;
    const HitModifierSource* source = Creature_ResolveHitModifier(
        victim, hit->hitFlags, hit->hitTypeMask, hit->sourceHandle, hit->attackerControllerHandle,
        hit->directionalData, hit->joint, &response);
    // The source is the victim's own record; the hit takes strength off it.
    hit->shield = const_cast<HitModifierSource*>(source);
    hit->shieldResponse = response;
}

} // namespace

namespace {

// Process' steps for a simple hit, each cut to what it does there: no block, friendliness or
// factor neighbour; the modifier's response; no attacker counts or reactions; no reaction move
// (no neighbour starts one), no wound, notification, boat or material effect. Keep in step with
// Process: the hits test runs a table of hits through both.
// The health limits as GetMinHealth and GetMaxHealth give them, evaluated once.
struct HealthLimits {
    float low, high;
};
HealthLimits HealthLimitsOf(const ms::CreatureMeter& meter) {
    // Without a definition or an installed evaluator both limits stay 0. SimpleHit then predicts a
    // health of 0 for a damaging hit and leaves it to the whole pipeline.
    HealthLimits limits{0.0f, 0.0f};
    // Read once: the first call would make them be read again for the second.
    const dc::tMeterBase* definition = meter.definition;
    goCreature* owner = meter.owner;
    if (definition != nullptr) {
        if (auto* evaluate = ms::MeterHooks_Installed().evaluate; evaluate != nullptr) {
            limits.low = evaluate(&definition->Min, owner, nullptr);
            limits.high = evaluate(&definition->Max, owner, nullptr);
        }
    }
    return limits;
}

// A victim with move system and neither controller nor freeze, hit by no attacking creature with
// no neighbour, health hook or meter hook installed that the simple hit or its quiet stores would
// call: the common scripted hit, whose path leaves those tests out.
bool QuietVictim(const MeterAdjust& request) {
    const goSoldier* victim = request.target;
    // Each test stands in for branches that SimpleHit<true> no longer has. Before one is loosened,
    // the matching branch has to come back for kQuiet.
    return victim != nullptr && request.attacker == nullptr && g_hitNeighboursNone &&
           victim->moveSystem != nullptr && victim->brain == nullptr &&
           victim->freeze.activeFreeze == nullptr && health_detail::g_healthHooksQuiet &&
           ms::detail::g_meterHooksQuiet &&
           // The hook first: without it the emitter's line is never read.
           (CreatureHealthHooks_Installed().soundHealthChanged == nullptr ||
            victim->defaultSoundEmitter == nullptr);
}

// Inline into Apply: the usual hit's path takes no call of its own.
//
// kQuiet: QuietVictim holds, so the tests it made and the branches they rule out are left out.
template <bool kQuiet>
[[gnu::always_inline]] inline bool SimpleHit(const MeterAdjust& request, HitResult* result) {
    // False means the caller runs the whole pipeline on the same request, so everything up to
    // Hit_NextSequence may only look or must put back what it changes.
    goSoldier* victim = request.target;
    // A creature without move system keeps no attack ids, modifiers or hit state.
    ms::MoveSystem* moves = victim != nullptr ? victim->moveSystem : nullptr;
    const bool hasMoves = kQuiet || moves != nullptr;
    // The quiet victim's limits first, while little else is held across the calls (the look-up is
    // pure: a hit that then takes the whole pipeline has only asked it once more).
    HealthLimits quietLimits{};
    uint64_t quietAttackerId = 0;
    if constexpr (kQuiet) {
        quietLimits = HealthLimitsOf(victim->meterRecords[0]);
        quietAttackerId = request.source != nullptr ? GameObject_IdOf(request.source) : 0;
    }
    if constexpr (!kQuiet) {
        // An attacker brings counts, listeners and reactions with it, which only Process handles.
        if (victim == nullptr || request.attacker != nullptr || !g_hitNeighboursEmpty) return false;
        // An active freeze needs the hold and break rules of ResolveHealth.
        if (victim->freeze.activeFreeze != nullptr) return false;
    }
    // Process would find this creature through AttackingCreature and then apply friendliness and
    // its controller's scales, none of which is done here.
    if (request.source != nullptr && request.source->controller != nullptr &&
        request.source->controller->kind == kGoControllerCreature)
        return false;
    if (!kQuiet && victim->brain != nullptr && IsPlayer(victim)) return false;
    const HitDefinition* d = request.definition;
    float rawDamage = request.damage;
    uint32_t hitFlags, effectKind = 3;
    uint64_t mask = request.hitTypeMask, sourceHandle = 0;
    const HitAttackId* attackId = nullptr;
    // These hold for a request without a definition. With one, its damage, stun, mask and flags
    // replace the request's, just as FillFromDefinition does; only the reaction can be refused by
    // either side.
    bool stuns = request.stunAmount > 0.0f, adjusts = false, quiet = request.noReaction != 0;
    if (d != nullptr) {
        rawDamage = HalfToFloatFast(d->damage);
        // HalfToFloatFast(h) > 0: the sign clear and the magnitude not 0.
        stuns = (d->stunAmount & 0x8000) == 0 && (d->stunAmount & 0x7FFF) != 0;
        adjusts = d->meterAdjustments != nullptr && d->meterAdjustmentCount != 0;
        attackId = d->attackId;
        effectKind = d->effectKind;
        hitFlags = d->hitFlags;
        mask = d->hitTypeMask;
        sourceHandle = d->sourceHandle;
        quiet = quiet || d->allowsReaction == 0;
    } else {
        // Builds the same two flags as ApplyGeneral; keep the two in step.
        hitFlags = (request.friendly[0] ? kFHitFriendly : 0u) |
                   (request.friendly[1] ? kFHitFriendlyForceDamage : 0u);
    }
    // A block of the victim's moves is the whole pipeline's (no attacking creature, no side).
    uint8_t inRange = 0;
    if (!kQuiet && N().selectBlock != nullptr &&
        N().selectBlock(victim, nullptr, mask, request.joint, 0, &inRange))
        return false;
    // No shield (most creatures keep no source at all); the modifier's own response (a simple
    // hit has no evade result).
    if ((hitFlags & kHitFlagNoShield) == 0 && victim->hitModifierSourcesInUse != 0) {
        const dc::tHitModifier* shieldResponse = nullptr;
        if (Creature_ResolveHitModifier(victim, hitFlags, mask, sourceHandle, 0, nullptr, request.joint,
                                        &shieldResponse) != nullptr)
            return false;
    }
    const dc::tHitModifier* modifier =
        hasMoves ? HitModifiers_FindBestOrDefault(&moves->hitModifiers, mask, request.joint, sourceHandle, 0)
                 : HitModifier_Default();
    const dc::tHitModifier* response = modifier != nullptr ? modifier : HitModifier_Default();
    // ResolveStun does nothing without a move system.
    if ((stuns && response->AllowStun && hasMoves) || (adjusts && response->AllowHit)) return false;
    // A reaction the hit may select is the whole pipeline's (its request and move).
    if (!kQuiet && g_hitReactionNeighbours && response->AllowReaction && !quiet) return false;
    const bool remembered = attackId != nullptr && hasMoves && Remembered(moves, attackId->id, nullptr);

    // Resolution, before any write: a hit that would kill takes the whole pipeline.
    const ms::CreatureMeter& meter = victim->meterRecords[0];
    const float health = meter.value;
    const HealthLimits limits = kQuiet ? quietLimits : HealthLimitsOf(meter);
    const float low = limits.low, high = limits.high;
    float taken = 0.0f, newHealth = health;
    if (!remembered) {
        // The other factors of the damage chain are 1 here, with no attacking creature and no
        // factor neighbour: raw damage 20 and a response scale of 0.5 give 10.
        taken = Finite(rawDamage);
        if ((CombatFlags(victim) & kCmbtNoDamage) != 0) taken = 0.0f;
        taken *= response->DamageScale;
        taken = Finite(taken);
        if (taken > 0.0f) {
            // Comparisons with NaN are false, so the death test below would let such a health
            // pass.
            if (std::isnan(health)) return false;
            // The controller is asked with the hit's threshold flag in place, as in Process.
            bool takesItself = false;
            if (goCreatureController* brain = kQuiet ? nullptr : victim->brain; brain != nullptr) {
                const uint32_t savedFlags = moves != nullptr ? moves->hitStateFlags : 0;
                if (moves != nullptr && (hitFlags & kFNoHealthThreshold) != 0)
                    moves->hitStateFlags |= kHitStateNoHealthThreshold;
                takesItself = brain->IsDamageImmune(taken);
                if (moves != nullptr)
                    moves->hitStateFlags = (moves->hitStateFlags & ~kHitStateNoHealthThreshold) |
                                           (savedFlags & kHitStateNoHealthThreshold);
            }
            // Written as health plus a change, as in ResolveHealth, so that both paths round
            // alike. Health 30, damage 12 and limits 0 to 100 clamp to 18, a change of -12 and a
            // new health of 18.
            if (!takesItself) newHealth = health + (std::min(std::max(health - taken, low), high) - health);
            // The last chance to decline: the permission to die is asked only in ResolveHealth.
            if (health >= 0.0f && newHealth <= 0.0f) return false;
        }
    }

    // From here on the hit is taken and nothing below may answer false, or the whole pipeline
    // would apply it a second time.
    Hit_NextSequence();
    // A repeat uses up a sequence number too, as it does in ApplyGeneral, which numbers the hit
    // before Process looks at the attack id.
    if (remembered) {
        result->alreadyHit = 1;
        return true;
    }
    const bool allowReaction = response->AllowReaction && !quiet;

    // The victim's reaction: the last hostile attacker cleared for it and put back. No attacker
    // resolves without the health hooks.
    const bool quietHooks = kQuiet || CreatureHealthHooks_Installed().soldierOf == nullptr;
    if (quietHooks) {
        victim->lastHit[kHitRecordHostile].attacker = 0;
    } else {
        // The same clearing and putting back through the full calls. Without an earlier attacker
        // the cleared record stays.
        goSoldier* previous = victim->GetLastHostileAttacker();
        victim->SetLastHostileAttacker(nullptr);
        if (previous != nullptr) victim->SetLastHostileAttacker(previous);
    }

    // Damage
    if (taken > 0.0f) {
        const uint64_t attackerId = kQuiet                      ? quietAttackerId
                                    : request.source != nullptr ? GameObject_IdOf(request.source)
                                                                : 0;
        // The quiet stores' tests first, then their stores: no controller or freeze, so nothing
        // between them reads the hit-state flags the hit sets and puts back.
        ms::CreatureMeter& healthMeter = victim->meterRecords[0];
        const ms::MeterSystem* system = healthMeter.owner == victim    ? victim->MeterSystemOf()
                                        : healthMeter.owner != nullptr ? healthMeter.owner->MeterSystemOf()
                                                                       : nullptr;
        float after = 0.0f;
        const bool stores = kQuiet ? victim->QuietHealthStoreOf(system, taken, low, high, &after)
                                   : goCreature::RecordsHitsQuietly() &&
                                         victim->QuietDamageOf(system, taken, low, high, &after);
        if (stores) {
            // Read before the store, since the hit record needs the health from both before and
            // after.
            const float before = healthMeter.value;
            healthMeter.StoreQuiet(std::min(std::max(before - taken, low), high), after);
            victim->StoreHitQuiet(attackerId, effectKind, request.joint, mask, hitFlags, sourceHandle, before,
                                  after);
            if (hasMoves) moves->totalDamageTaken += taken;
            // Killing hits declined above, but a health that was already below 0 gets this far.
            // The threshold flag is in place around StartDying, as in HitInfo_ApplyDamageToHealth.
            if (after <= 0.0f) {
                const uint32_t savedFlags = moves != nullptr ? moves->hitStateFlags : 0;
                if (moves != nullptr && (hitFlags & kFNoHealthThreshold) != 0)
                    moves->hitStateFlags |= kHitStateNoHealthThreshold;
                victim->StartDying();
                if (moves != nullptr)
                    moves->hitStateFlags = (moves->hitStateFlags & ~kHitStateNoHealthThreshold) |
                                           (savedFlags & kHitStateNoHealthThreshold);
            }
        } else {
            const uint32_t savedFlags = moves != nullptr ? moves->hitStateFlags : 0;
            if (moves != nullptr && (hitFlags & kFNoHealthThreshold) != 0)
                moves->hitStateFlags |= kHitStateNoHealthThreshold;
            const float before = healthMeter.value;
            // The quiet call answers whether it did the work; only if not does the full one run,
            // so the damage is applied once.
            if (!victim->ApplyDamageQuiet(taken, low, high))
                victim->ApplyDamage(taken, (hitFlags & kFIgnoreInvulnerable) != 0, low, high);
            // No threshold check follows as in HitInfo_ApplyDamageToHealth: on this path no
            // healthThresholds neighbour is installed, so the check would find no table and
            // return.
            after = healthMeter.value;
            if (!victim->RecordHitQuiet(attackerId, effectKind, request.joint, mask, hitFlags, sourceHandle,
                                        before, after)) {
                // Surface source and directional data keep the record's defaults, since a hit
                // without attacker or contact has neither.
                CreatureHitRecord record;
                record.attacker = attackerId;
                record.effectKind = effectKind;
                record.joint = request.joint;
                record.hitTypeMask = mask;
                record.hitFlags = hitFlags;
                record.sourceHandle = sourceHandle;
                record.healthBefore = before;
                record.healthAfter = after;
                victim->RecordHit(record);
            }
            if (after <= 0.0f) victim->StartDying();
            if (moves != nullptr) {
                moves->totalDamageTaken += taken;
                moves->hitStateFlags = (moves->hitStateFlags & ~kHitStateNoHealthThreshold) |
                                       (savedFlags & kHitStateNoHealthThreshold);
            }
        }
    }
    // Player victims have declined above, so a payload for the player only is simply left out
    // here. The last argument is false because a blocked hit does not get this far.
    const dc::tPickupReference* pickup = d != nullptr ? d->pickupPayload : nullptr;
    if (pickup != nullptr && response->AllowPickup && (pickup->Flags & kPickupPayloadPlayerOnly) == 0)
        PickupReference_Apply(pickup, victim, nullptr, false);
    // No search is needed: a remembered id has returned above. A new one is stored only while
    // there is room.
    if (attackId != nullptr && hasMoves && moves->rememberedAttackCount < ms::kMaxRememberedAttacks) {
        moves->rememberedAttackIds[moves->rememberedAttackCount] = attackId->id;
        moves->rememberedAttackStrengths[moves->rememberedAttackCount] = attackId->strength;
        ++moves->rememberedAttackCount;
    }
    // The damage event is raised for 0 damage as well. A request without definition has no pause
    // time, so it starts no hit pause.
    if (allowReaction) {
        Banter_RaiseDamageEvent(ControllerHandle(victim), 0, taken);
        const float pause = d != nullptr ? HalfToFloatFast(d->pauseTime) : 0.0f;
        if (response->AllowHitPause && pause > 0.0f) victim->StartHitPause(pause, true);
    }
    if (hasMoves) ms::MoveSystem_Regather(moves);
    // The result last: its bytes may alias anything, so no store above waits on them.
    result->newHealth = newHealth;
    result->applyEffects = 1;
    result->allowHitPause = response->AllowHitPause;
    result->allowImpulse = response->AllowImpulse;
    result->allowPickup = response->AllowPickup;
    result->damage = taken;
    result->allowReaction = allowReaction ? 1 : 0;
    return true;
}

} // namespace

// Does not fall back by itself: on false the result is untouched and the caller still has to run
// the whole pipeline.
bool MeterAdjust::ApplySimple(HitResult* result) const {
    return QuietVictim(*this) ? SimpleHit<true>(*this, result) : SimpleHit<false>(*this, result);
}

float MeterAdjust::Apply() const {
    // SimpleHit writes its result only when it takes the hit, so the whole pipeline gets a fresh
    // one and this one never leaves the call: its stores other than the damage go.
    HitResult result{};
    // The two paths exclude each other: a declined simple hit has left nothing behind, so
    // ApplyGeneral starts from the same victim state.
    if (QuietVictim(*this) ? SimpleHit<true>(*this, &result) : SimpleHit<false>(*this, &result))
        return result.damage;
    return ApplyGeneral();
}

// Out gives the caller the full result; with null a local one is used and only the damage is
// returned.
float MeterAdjust::ApplyGeneral(HitResult* out) const {
    HitInfo hit;
    hit.sequence = Hit_NextSequence();
    if (definition != nullptr) {
        FillFromDefinition(&hit, definition);
    } else {
        hit.damage = damage;
        hit.stunAmount = stunAmount;
        hit.effectKind = 3;
        hit.hitFlags = (friendly[0] ? kFHitFriendly : 0u) | (friendly[1] ? kFHitFriendlyForceDamage : 0u);
        hit.hitTypeMask = hitTypeMask;
    }
    hit.attacker = attacker;
    // The source object counts only without an attacker. An attacking creature's own object serves
    // as its weapon too, since a meter change names none.
    if (attacker != nullptr) {
        hit.attackerObject = hit.weaponObject = attacker->gameObject;
    } else {
        hit.attackerObject = source;
    }
    hit.victim = target;
    hit.victimObject = hit.surfaceObject = target != nullptr ? target->gameObject : nullptr;
    // A target creature goes before the breakable, so hits built here do not carry both.
    hit.breakable = target == nullptr ? targetBreakable : nullptr;
    hit.joint = joint;
    // Reads the attacker, victim, joint, mask and flags from the hit, so it has to come after they
    // are filled.
    FillParties(&hit, false);
    hit.noReaction = noReaction || (definition != nullptr && definition->allowsReaction == 0) ? 1 : 0;
    HitResult own{};
    HitResult* result = out != nullptr ? out : &own;
    HitInfo::Process(&hit, result);
    return result->damage;
}

// A missing definition, a victim that ignores contacts and a contact-only hit each return early
// and leave the result untouched, so the caller should pass a fresh one.
void CombatContact_ApplyHit(const CombatContactInfo& attacker, const CombatContactInfo& victim,
                            const CombatContact& contact, HitResult* result) {
    const HitDefinition* definition = contact.definition;
    if (definition == nullptr) return;
    goSoldier* victimCreature = victim.creature;
    // The struck creature's hit-state byte bit 0 ignores contacts.
    if (victimCreature != nullptr && (victimCreature->hitContactFlags & kHitContactIgnore) != 0) return;
    // Contact-only hits make the attacker react and do nothing else.
    if ((definition->hitFlags & kFLocalOnly) != 0) {
        if (attacker.creature == nullptr || N().executeReaction == nullptr) return;
        HitReactionRequest request{attacker.creature, kEHitTarget, contact.joint, definition->hitTypeMask,
                                   victimCreature,    0,           nullptr,       0};
        // If the struck creature is the attacker's current target, the kEHitTarget reaction is
        // tried first. If none starts, or another creature was struck, the plain kEHit is
        // requested instead.
        ms::MoveSystem* moves = Moves(attacker.creature);
        if (moves != nullptr && victimCreature != nullptr &&
            moves->GetTargetCreature() == static_cast<goCreature*>(victimCreature) &&
            N().executeReaction(request) != nullptr)
            return;
        request.kind = kEHit;
        N().executeReaction(request);
        return;
    }
    // A victim without a controller may still have a handle in its object, so that is searched
    // next. If both fail, the grab is told 0.
    TypedHandle victimHandle = ControllerHandle(victimCreature);
    if (victimHandle == 0 && victim.object != nullptr)
        TypedHandle_FindInObject(&victimHandle, victim.object, TypedHandle_CreatureTag());
    if (contact.grab != nullptr && N().grabHit != nullptr)
        N().grabHit(contact.grab, victimHandle, definition, contact.contactValue);
    // Runs before the hit is processed, so these effects start even if the hit then turns out
    // blocked or a repeat.
    for (uint32_t i = 0; definition->screenEffects != nullptr && i < definition->screenEffectCount; ++i) {
        const HitScreenEffect& effect = definition->screenEffects[i];
        if ((effect.flags & kScreenEffectStartOnHit) != 0 && N().startScreenEffect != nullptr)
            N().startScreenEffect(effect.asset, attacker.creature);
    }
    HitInfo hit;
    hit.sequence = Hit_NextSequence();
    FillFromDefinition(&hit, definition);
    hit.attacker = attacker.creature;
    // The contact's own object goes before the creature's, and the weapon below falls back on
    // whichever was chosen.
    hit.attackerObject = attacker.object != nullptr     ? attacker.object
                         : attacker.creature != nullptr ? attacker.creature->gameObject
                                                        : nullptr;
    hit.weaponObject = attacker.weaponObject != nullptr ? attacker.weaponObject : hit.attackerObject;
    hit.weaponThrown = contact.weaponThrown;
    hit.victim = victimCreature;
    hit.victimObject = hit.surfaceObject = victim.object != nullptr    ? victim.object
                                           : victimCreature != nullptr ? victimCreature->gameObject
                                                                       : nullptr;
    hit.joint = contact.joint;
    hit.weaponBody = contact.weaponBody;
    hit.victimBody = contact.victimBody;
    // The body's joint is set only together with a body; otherwise the field keeps its default.
    if (contact.victimBody != nullptr) hit.victimBodyJoint = int32_t(contact.joint);
    hit.surfaceRecord = contact.surfaceRecord;
    hit.surfaceTags = contact.surfaceTags;
    hit.surfaceId = contact.surfaceId;
    // Filled before FillParties, which looks the handle up only if it is 0. The contact's own
    // handle serves an attacker without a creature or controller.
    hit.attackerControllerHandle = ControllerHandle(attacker.creature);
    if (hit.attackerControllerHandle == 0) hit.attackerControllerHandle = attacker.controllerHandle;
    FillParties(&hit, contact.weaponThrown != 0);
    hit.position = contact.point;
    const float lengthSquared = Vec4_GetX(Vec4_LengthSquared3(contact.direction));
    // A direction shorter than about 1e-15 is kept as it is, since normalising it would divide by
    // almost nothing. (0, 3, 4) has a squared length of 25 and becomes (0, 0.6, 0.8).
    hit.direction = lengthSquared > 1e-30f ? Vec4_Normalize3(contact.direction) : contact.direction;
    // Clears w in both cases, as the unnormalised direction may carry a value there.
    hit.direction = Vec4_WithW(hit.direction, 0.0f);
    hit.noReaction = definition->allowsReaction ? 0 : 1;
    HitInfo::Process(&hit, result);
}
