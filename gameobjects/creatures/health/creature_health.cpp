/*
 * Holds a creature's health rules: setting, healing and damaging it, remembering who hit it, and
 * choosing how it answers a hit. Health lives in meter record 0, and damage, healing and direct
 * sets end in the four-argument SetHealth, which clamps, stores and then tells the brain and the
 * sound hook. Damage to a creature held by a freeze goes to the freeze instead. RecordHit files
 * hits by object id, and the last-attacker queries and invulnerability test read them back. Hit
 * responses come from the active shield-like modifier source first, then from the move system's
 * own list. Other subsystems are reached through one shared hook table whose entries may be null.
 */
#include "gameobjects/creatures/health/creature_health.h"
#include "gameobjects/creatures/health/creature_health_quiet.h"

#include "core/math/mat44.h"
#include "core/system/debug_output.h"
#include "core/system/engine_frame.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameobjects/go_pool.h"
#include "gameplay/quests/creature_services/freeze_meter.h"

#include <algorithm>
#include <cmath>

constinit CreatureHealthHooks health_detail::g_healthHooks{};
// True while the four hooks tested in CreatureHealthHooks_Install are null; it starts true to
// match the empty table above and must be recomputed whenever that table changes.
constinit bool health_detail::g_healthHooksQuiet = true;

namespace {

using health_detail::g_healthHooks;

constexpr uint64_t kHealthMeterKey = StringHash64NoCase("Health");

// Tells the player apart by its brain; a creature without a brain counts as a non-player.
bool IsPlayersHealth(const goCreature* creature) {
    return creature->brain != nullptr && creature->brain->AsPlayer() != nullptr;
}

// Null for id 0 and also while no soldierOf hook is installed, so callers must take a null soldier
// as a normal answer.
goSoldier* HealthSoldierOf(uint64_t objectId) {
    return objectId != 0 && g_healthHooks.soldierOf != nullptr ? g_healthHooks.soldierOf(objectId) : nullptr;
}

// The active freeze state that holds the creature fast and takes damage for its health.
FreezeMeter* HeldFreezeOf(goCreature* creature) {
    FreezeMeter* active = creature->freeze.activeFreeze;
    return active != nullptr && active->Holds() ? active : nullptr;
}

} // namespace

void CreatureHealthHooks_Install(const CreatureHealthHooks* hooks) {
    // The table is copied, so the caller's struct need not outlive the call; null puts the empty
    // table back.
    g_healthHooks = hooks != nullptr ? *hooks : CreatureHealthHooks{};
    health_detail::g_healthHooksQuiet =
        g_healthHooks.soldierOf == nullptr && g_healthHooks.eventStamp == nullptr &&
        g_healthHooks.notifyAttacked == nullptr && g_healthHooks.showMarkerFor == nullptr;
}

// The clamp comes before the cast because converting a float outside the int32 range is undefined;
// NaN would pass through the clamp, so it is answered first with 0.
int32_t Health_ToInt(float value, float low, float high) {
    if (std::isnan(value)) return 0;
    return static_cast<int32_t>(std::clamp(value, low, high));
}

// A null creature or one that is not a soldier fails the cast and has no flags, so the flag
// queries below answer false for it.
uint32_t Creature_CombatFlags(const goCreature* creature) {
    return Soldier_CombatFlags(dynamic_cast<const goSoldier*>(creature));
}

// The stance flags joined with the flags of each active move: a flag holds as long as the stance
// or at least one active move carries it.
uint32_t Soldier_CombatFlags(const goSoldier* soldier) {
    const ms::MoveSystem* system = soldier != nullptr ? soldier->moveSystem : nullptr;
    if (system == nullptr) return 0;
    uint32_t flags = system->activeList.stanceFlags;
    for (int32_t i = 0; i < system->activeList.count; ++i)
        if (system->activeList.items[i] != nullptr) flags |= system->activeList.items[i]->moveFlags;
    return flags;
}

float goCreature::GetMinHealth() const {
    return meterRecords[0].GetMin();
}
float goCreature::GetMaxHealth() const {
    return meterRecords[0].GetMax();
}

// The upper bound is applied last, so it wins if the range is inverted: minimum 10 and maximum 5
// give 5.
float goCreature::ClampHealth(float value) const {
    return std::min(std::max(value, GetMinHealth()), GetMaxHealth());
}

// A maximum of zero or less gives 0 instead of a division by zero.
float goCreature::GetHealthFraction() const {
    const float max = GetMaxHealth();
    return max > 0.0f ? GetHealth() / max : 0.0f;
}

void goCreature::SetHealth(float value, bool flag) {
    SetHealth(value, flag, GetMinHealth(), GetMaxHealth());
}

// Bounds come from the caller, not the meter's own range. The old value is read before the write
// because the brain and sound hook both need it, and they are told even when the clamped value
// equals the old one.
void goCreature::SetHealth(float value, bool flag, float low, float high) {
    // A NaN would slip through min and max, whose comparisons with it are false, and end up stored
    // as the health.
    if (std::isnan(value)) {
        tb::DebugPrintf("goCreature::SetHealth: %s given a NaN; health stays %g\n", debugName,
                        double(GetHealth()));
        return;
    }
    const float old = GetHealth();
    ms::CreatureMeter& meter = meterRecords[0];
    const float clamped = std::min(std::max(value, low), high);
    // SetValue runs only when SetValueQuiet answers false; that route gets the already clamped
    // value, as it is not given the bounds.
    if (!meter.SetValueQuiet(clamped, low, high)) meter.SetValue(clamped, flag);
    if (brain != nullptr) brain->OnHealthChanged(old);
    if (defaultSoundEmitter != nullptr && g_healthHooks.soundHealthChanged != nullptr)
        g_healthHooks.soundHealthChanged(this, old, GetHealth(), GetHealthFraction());
}

// A meter record without a definition is treated as absent, so callers may rely on the definition
// being there.
ms::CreatureMeter* goCreature::FindDefinedMeter(uint64_t key) {
    ms::CreatureMeter* meter = FindMeter(key);
    return meter != nullptr && meter->definition != nullptr ? meter : nullptr;
}

// Meters other than health take the amount as it is. A player's health amount is scaled first and
// only a gain is applied, while another creature's amount goes in unscaled and may be negative.
void goSoldier::ModifyHealth(uint64_t meterKey, float amount) {
    goSoldier* creature = this;
    ms::CreatureMeter* meter = creature->FindDefinedMeter(meterKey);
    if (meter == nullptr) return;
    if (meterKey != kHealthMeterKey) {
        meter->SetValue(meter->value + amount, false);
        return;
    }
    if (IsPlayersHealth(creature)) {
        goPlayer* player = creature->brain->AsPlayer();
        const float difficulty = g_healthHooks.difficultyHealthGainScale != nullptr
                                     ? g_healthHooks.difficultyHealthGainScale()
                                     : 1.0f;
        const float own = g_healthHooks.playerHealthGainScale != nullptr
                              ? g_healthHooks.playerHealthGainScale(creature)
                              : 1.0f;
        // With amount 20, difficulty scale 0.5 and own scale 1.5 the player gains 15; a missing
        // hook scales by 1.
        const float d = amount * difficulty * own;
        if (d > 0.0f) {
            creature->SetHealth(creature->GetHealth() + d, false);
            // Counts the scaled gain itself, not the change after clamping: at 95 of 100 a gain of
            // 15 adds 15 here.
            if (g_healthHooks.addHealthGained != nullptr) g_healthHooks.addHealthGained(Health_ToInt(d));
        }
        // Raised even when the scaled amount was zero or negative and health was left alone.
        player->playerFlags |= kPlayerFlagHealthModified;
        return;
    }
    creature->SetHealth(creature->GetHealth() + amount, false);
}

void goCreature::ApplyDamage(float amount, bool flag) {
    ApplyDamage(amount, flag, GetMinHealth(), GetMaxHealth());
}

// The order matters: immunity ends the call before anything is counted or shown, whereas the
// damage count and the hurt marker come before the freeze test, so a held creature still gets
// them.
void goCreature::ApplyDamage(float amount, bool flag, float low, float high) {
    if (brain != nullptr && brain->IsDamageImmune(amount)) return;
    if (IsPlayersHealth(this)) {
        if (g_healthHooks.addDamageTaken != nullptr) g_healthHooks.addDamageTaken(Health_ToInt(amount));
    } else if (g_healthHooks.showMarkerFor != nullptr) {
        if (auto* soldier = dynamic_cast<goSoldier*>(this); soldier != nullptr)
            g_healthHooks.showMarkerFor(soldier, kSoldierHurtMarkerSeconds);
    }
    // A creature held fast by a full freeze loses its freeze health, not its health; the freeze
    // code's one shatter path kills it when that runs out.
    if (HeldFreezeOf(this) != nullptr) {
        FreezeStates_DamageHeld(&freeze, amount);
        return;
    }
    // A raised low bound limits the loss: health 30, damage 50 and low 1 leave 1.
    SetHealth(GetHealth() - amount, flag, low, high);
}

// Foretells the health ApplyDamage would leave within the normal range, without writing anything.
// It repeats the immunity and freeze tests, so a change to those there must be made here too.
float goCreature::PreviewDamage(float amount, bool ignoreLink) {
    if ((brain != nullptr && brain->IsDamageImmune(amount)) || HeldFreezeOf(this) != nullptr)
        return GetHealth();
    const float health = GetHealth();
    // The change is clamped before the redirect scales it. Health 30, damage 50 and minimum 0 give
    // -30; a ScaleOriginal of 0.5 makes that -15, and the answer is 15.
    float delta = ClampHealth(health - amount) - health;
    const dc::tRedirectInfo* link = meterRecords[0].redirect;
    if (!ignoreLink && link != nullptr && meterRecords[0].owner != nullptr &&
        meterRecords[0].owner->FindDefinedMeter(link->MeterRedirectTo) != nullptr) {
        // An increase-only redirect leaves damage unscaled, a decrease-only one scales it, and
        // other types scale both directions.
        const bool scales = link->RedirectType == ms::kRedirectIncreases   ? delta > 0.0f
                            : link->RedirectType == ms::kRedirectDecreases ? delta < 0.0f
                                                                           : true;
        if (scales) delta *= link->ScaleOriginal;
    }
    return health + delta;
}

// Handles the side effects of a hit, not the health loss: the hit state, the move request and the
// frost waiting on the first freeze state.
void goCreature::OnHitReceived(goGameObject* attackerObject, float amount, bool flag) {
    if (brain != nullptr && brain->IgnoresHit(attackerObject, amount, 0)) return;
    if (amount > 0.0f) sinceHitValue = 0;
    auto* soldier = dynamic_cast<goSoldier*>(this);
    const dc::tSoldier* data = soldier != nullptr ? soldier->SoldierRecord() : nullptr;
    // From here the amount serves only as frost, so a creature that cannot freeze gets 0. The
    // sinceHitValue reset above must stay ahead of this, or hits on such creatures would no longer
    // reset it.
    if (soldier == nullptr || !Creature_IsFreezable(soldier, data != nullptr ? data->Flags : 0))
        amount = 0.0f;
    if (!IsPlayersHealth(this)) {
        stateWord |= kCreatureStateHitThisFrame;
        if (g_healthHooks.executeMoveRequest != nullptr)
            g_healthHooks.executeMoveRequest(this, kMoveSelectorHitReceived);
    }
    FreezeMeter& first = freeze.states[0];
    if (first.tuning != nullptr) {
        // Hits waiting together do not add up; the strongest counts, so 5 and then 8 leave 8. The
        // attacker below is replaced by each hit, even a weaker one.
        first.pendingFrost = std::max(first.pendingFrost, amount);
        goSoldier* linked = attackerObject != nullptr ? attackerObject->GetLinkedCreature() : nullptr;
        first.attacker = linked != nullptr ? HandleOf(linked) : 0;
    }
    // The bit follows the latest hit, so a hit without the flag clears what an earlier one set.
    stateWord = flag ? (stateWord | kCreatureStateHitFlag) : (stateWord & ~kCreatureStateHitFlag);
}

// Fills the last-hit record completely before copying it to the hostile and lethal records, so
// those copies carry the same frame, stamp, attacker and position.
void goCreature::RecordHit(const CreatureHitRecord& hit) {
    goSoldier* attacker = HealthSoldierOf(hit.attacker);
    if (attacker != nullptr && attacker->brain != nullptr && attacker->brain->AsAI() != nullptr &&
        g_healthHooks.syncPartner != nullptr) {
        // An AI attacker with a sync partner passes the credit to that partner, whose id and
        // position are then recorded.
        if (goSoldier* partner = g_healthHooks.syncPartner(attacker); partner != nullptr) attacker = partner;
    }
    CreatureHitRecord& last = lastHit[kHitRecordLast];
    last = hit;
    last.frame = Engine_FrameNumber();
    last.stamp = g_healthHooks.eventStamp != nullptr ? g_healthHooks.eventStamp() : Engine_FrameNumber();
    const uint64_t attackerId =
        attacker != nullptr && attacker->gameObject != nullptr ? GameObjectId_Of(attacker->gameObject) : 0;
    // When the attacker does not resolve to a soldier with an object, the id given with the hit is
    // kept, so the source is not lost.
    last.attacker = attackerId != 0 ? attackerId : hit.attacker;
    // Placeholder for a hit with no other soldier behind it; w is 0 here, while a real position is
    // transformed as a point with w 1.
    last.attackerPosition = Vec4_Set(0.0f, 0.0f, -1.0f, 0.0f);
    if (attacker != nullptr && attacker != this) {
        Mat44 world;
        Mat44 inverse;
        GetWorldMatrix(&world);
        Mat44_InverseAffine(&inverse, world);
        Vec4 position;
        attacker->GetWorldPosition(&position);
        // Stored in this creature's own space, so it is relative to where the creature stood and
        // faced when hit.
        last.attackerPosition = Mat44_Transform(Vec4_WithW(position, 1.0f), inverse);
        lastHitSecond = g_healthHooks.gameSeconds != nullptr ? g_healthHooks.gameSeconds() : 0;
        if (g_healthHooks.isHostileTo != nullptr && g_healthHooks.isHostileTo(attacker, this))
            lastHit[kHitRecordHostile] = last;
    }
    // Only the hit that crosses zero is lethal: 10 to 0 is recorded, a further hit from 0 to 0 is
    // not.
    if (hit.healthBefore > 0.0f && hit.healthAfter <= 0.0f) lastHit[kHitRecordLethal] = last;
    if (hit.healthAfter < hit.healthBefore && g_healthHooks.notifyAttacked != nullptr)
        g_healthHooks.notifyAttacked(last.attacker, gameObject != nullptr ? GameObjectId_Of(gameObject) : 0);
}

goSoldier* goCreature::GetLastAttacker() const {
    return HealthSoldierOf(lastHit[kHitRecordLast].attacker);
}
goSoldier* goCreature::GetLastHostileAttacker() const {
    return HealthSoldierOf(lastHit[kHitRecordHostile].attacker);
}
void goCreature::SetLastHostileAttacker(const goCreature* creature) {
    // Only the id changes; the frame, stamp and position of the hostile record stay from the
    // earlier hit. Null clears the id to 0.
    lastHit[kHitRecordHostile].attacker =
        creature != nullptr && creature->gameObject != nullptr ? GameObjectId_Of(creature->gameObject) : 0;
}

HitModifierSource* goCreature::FindHitModifierSource(const void* key) {
    for (HitModifierSource& source : hitModifierSources)
        if (source.inUse != 0 && source.key == key) return &source;
    return nullptr;
}

// A source with the same key is replaced in place, otherwise the first free slot is taken, so a
// key never occupies two slots.
void goCreature::AddHitModifierSource(const HitModifierSourceRequest& request) {
    HitModifierSource* record = FindHitModifierSource(request.key);
    for (int32_t i = 0; record == nullptr && i < kHitModifierSources; ++i)
        if (hitModifierSources[i].inUse == 0) record = &hitModifierSources[i];
    // With every slot in use by other keys the request is dropped without a report.
    if (record == nullptr) return;
    // Must be tested before the record is reset: only a newly taken slot raises the count, and
    // replacing a source leaves it as it was.
    if (record->inUse == 0) ++hitModifierSourcesInUse;
    *record = HitModifierSource{};
    record->inUse = 1;
    record->key = request.key;
    record->value = request.value;
    HitModifiers_Reset(&record->modifiers, request.list, request.count);
}

void goCreature::RemoveHitModifierSource(const HitModifierSourceRequest& request) {
    if (HitModifierSource* record = FindHitModifierSource(request.key); record != nullptr) {
        *record = HitModifierSource{};
        // Lowered only when a source was really found; GetActiveHitModifierSource trusts a count
        // of 0 to skip its search.
        --hitModifierSourcesInUse;
    }
}

HitModifierSource* goCreature::GetActiveHitModifierSource(const void* key) {
    // One pass: the key's own source decides when there is one, else the first default source
    // with strength left.
    HitModifierSource* fallback = nullptr;
    if (hitModifierSourcesInUse == 0) return nullptr;
    for (HitModifierSource& source : hitModifierSources) {
        if (source.inUse == 0) continue;
        // A spent source still blocks the default one: if the key's source has value 0 and the
        // default has 50, the answer is null.
        if (source.key == key) return source.value > 0.0f ? &source : nullptr;
        if (fallback == nullptr && source.key == nullptr && source.value > 0.0f) fallback = &source;
    }
    return fallback;
}

const HitModifierSource* Creature_ResolveHitModifier(goCreature* creature, uint32_t hitFlags,
                                                     uint64_t hitTypeMask, uint64_t context,
                                                     uint64_t attacker, const void* key, uint32_t partMask,
                                                     const dc::tHitModifier** out) {
    *out = nullptr;
    if ((hitFlags & kHitFlagNoShield) != 0) return nullptr;
    const HitModifierSource* source = creature->GetActiveHitModifierSource(key);
    if (source == nullptr) return nullptr;
    // A source with an empty modifier list answers each hit with the default modifier; one that
    // has modifiers but no match returns null, and the caller falls back to the creature's own
    // response.
    if (HitModifiers_Count(&source->modifiers) == 0) {
        *out = HitModifier_Default();
        return source;
    }
    *out = HitModifiers_FindBest(&source->modifiers, hitTypeMask, partMask, context, attacker);
    return *out != nullptr ? source : nullptr;
}

const dc::tHitModifier* Creature_GetDefaultHitResponse(goCreature* creature, uint64_t hitTypeMask,
                                                       uint32_t partMask, uint64_t context,
                                                       uint64_t attacker) {
    const auto* soldier = dynamic_cast<const goSoldier*>(creature);
    const ms::MoveSystem* moves = soldier != nullptr ? soldier->moveSystem : nullptr;
    return moves != nullptr ? HitModifiers_FindBestOrDefault(&moves->hitModifiers, hitTypeMask, partMask,
                                                             context, attacker)
                            : HitModifier_Default();
}

// Answers 0 when the response is not an evade, 1 when the hit comes from outside its fail angle, 2
// from within. Facing +z with a fail angle of 60, a hit moving along +x is 90 degrees off and
// gives 1; one moving along -z is 0 degrees off and gives 2.
int32_t Creature_ClassifyHitDirection(const goCreature* creature, Vec4 velocity, Vec4 attackerPosition,
                                      const dc::tHitModifier* response) {
    HitModifierEvadeView evade{};
    if (creature == nullptr || !HitModifier_AsEvade(response, &evade)) return 0;
    Vec4 facing, position;
    creature->GetFacing(&facing);
    creature->GetWorldPosition(&position);
    float ix = -Vec4_GetX(velocity), iz = -Vec4_GetZ(velocity);
    // A hit without horizontal motion has no direction of its own, so the line from the creature
    // to the attacker is used; height is ignored in both cases.
    if (ix == 0.0f && iz == 0.0f) {
        ix = Vec4_GetX(attackerPosition) - Vec4_GetX(position);
        iz = Vec4_GetZ(attackerPosition) - Vec4_GetZ(position);
    }
    const float fx = Vec4_GetX(facing), fz = Vec4_GetZ(facing);
    const float lengths = std::sqrt((ix * ix + iz * iz) * (fx * fx + fz * fz));
    // Without a direction to compare the hit counts as from within the angle.
    if (!(lengths > 0.0f)) return 2;
    // Rounding can push the quotient slightly past 1, where acos would return NaN.
    const float cosine = std::clamp((ix * fx + iz * fz) / lengths, -1.0f, 1.0f);
    const float degrees = std::acos(cosine) * 57.29578f;
    return degrees > evade.failAngle ? 1 : 2;
}

const dc::tHitModifier* Creature_ApplicableHitResponse(goCreature* creature, uint32_t hitFlags,
                                                       uint64_t hitTypeMask, uint64_t context,
                                                       uint64_t attacker, const void* key, uint32_t partMask,
                                                       Vec4 velocity, Vec4 attackerPosition, int32_t* side) {
    // Written before the early return, so a caller that passes side gets a defined value even for
    // a null creature.
    if (side != nullptr) *side = 0;
    if (creature == nullptr) return HitModifier_Default();
    const dc::tHitModifier* response = nullptr;
    if (Creature_ResolveHitModifier(creature, hitFlags, hitTypeMask, context, attacker, key, partMask,
                                    &response) == nullptr ||
        response == nullptr)
        response = Creature_GetDefaultHitResponse(creature, hitTypeMask, partMask, context, attacker);
    const int32_t found = Creature_ClassifyHitDirection(creature, velocity, attackerPosition, response);
    if (side != nullptr) *side = found;
    HitModifierEvadeView evade{};
    // Within the fail angle the evade does not work and its ifFailed response replaces it,
    // returned as it stands without being classified again.
    if (found == 2 && HitModifier_AsEvade(response, &evade)) return evade.ifFailed;
    return response;
}

// The creature must not be null: the flag query accepts null, but the brain is read directly.
bool goSoldier_IsInvulnerable(goCreature* creature) {
    if ((Creature_CombatFlags(creature) & kCmbtInvulnerable) != 0) return true;
    return creature->brain != nullptr && creature->brain->IsInvulnerable();
}

bool goCreature::IsInvulnerableTo(const goCreature* attacker) {
    if (goSoldier_IsInvulnerable(this)) return true;
    // With this flag only the soldier resolved from the last-hit record can do harm. Since
    // RecordHit may credit a sync partner, that partner is the one let through.
    return (Creature_CombatFlags(this) & kCmbtVulnerableToLastAttackerOnly) != 0 &&
           attacker != GetLastAttacker();
}

bool goSoldier_IsDoNotTarget(const goCreature* creature) {
    return (Creature_CombatFlags(creature) & kCmbtDoNotTarget) != 0;
}
bool goCreature::IsDoNotManualTarget() const {
    return (Creature_CombatFlags(this) & kCmbtDoNotManualTarget) != 0;
}
bool goCreature::IsDoNotAimTowards() const {
    return (Creature_CombatFlags(this) & kCmbtDoNotAimTowards) != 0;
}

goCreature* goCreature::GetAttackMoveTarget(bool* isAttacking) {
    *isAttacking = false;
    auto* soldier = dynamic_cast<goSoldier*>(this);
    const ms::MoveSystem* system = soldier != nullptr ? soldier->moveSystem : nullptr;
    goCreature* target = system != nullptr ? goCreature::Resolve(system->target.handle) : nullptr;
    // The hit lists of the active moves belong to the movement code; until it reads them the
    // combat flags decide.
    *isAttacking = (Creature_CombatFlags(this) & kCmbtAttackMove) != 0;
    // isAttacking can be true with a null result, when the attack move has no target that
    // resolves; a target without an attack move is withheld.
    return *isAttacking ? target : nullptr;
}
