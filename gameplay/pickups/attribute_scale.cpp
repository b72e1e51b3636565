/*
 * Turns creature attributes into the numbers that pickups and damage use: scaled values, stat sums
 * and products, cooldowns, and the outcome of attribute conditions. A value runs from weighted
 * attribute terms through an optional ease, then the base and its clamp, then an optional curve.
 * The public functions find the package view of the record they are given and pass it to the inner
 * bodies, which read nested records and lists through it. Recomputing changes the attribute bases
 * by difference, so it relies on being told which difficulty they were last computed for.
 */
#include "gameplay/pickups/attribute_scale.h"

#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickups_host.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint64_t kNewGamePlusAttribute = StringHash64NoCase("NewGamePlusAttrib");

goSoldier* PlayerCreature() {
    goPlayer* player = goPlayer_Current();
    return player != nullptr ? player->creature : nullptr;
}

goSoldier* MoveTarget(goSoldier* creature) {
    const PickupsHost& host = PickupsHost_Get();
    return creature != nullptr && host.moveTarget != nullptr ? host.moveTarget(creature) : nullptr;
}

goSoldier* LastAttacker(goSoldier* creature) {
    const PickupsHost& host = PickupsHost_Get();
    return creature != nullptr && host.lastAttacker != nullptr ? host.lastAttacker(creature) : nullptr;
}

/// base + bonus of the attribute, when the creature exists and the catalogue has it.
bool AttributeValue(goSoldier* creature, uint64_t attribute, float* out) {
    // Index -1 covers both a missing creature and an unknown attribute; the output is then left as
    // it was.
    const int32_t i = creature != nullptr ? PickupDb_FindAttributeIndex(attribute) : -1;
    if (i < 0) return false;
    *out = creature->attributeBase[i] + creature->attributeBonus[i];
    return true;
}

/// The creature's stats (its tSoldier record's list), each checked to lie in its package.
template <class Fn> void ForEachStat(goSoldier* creature, Fn&& fn) {
    const dc::tSoldier* soldier = creature != nullptr ? creature->SoldierRecord() : nullptr;
    if (soldier == nullptr) return;
    const WadDataView view = Pickups_ViewOf(soldier);
    const auto* record = view.Record<dc::tSoldier>(soldier);
    // The count stays 0 when the record does not pass the view's check, so the loop below does not
    // run.
    uint32_t count = 0;
    dc::tModStat* const* stats = record != nullptr ? view.Elements(record->Stats, &count) : nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (const auto* stat = view.Record<dc::tModStat>(stats[i])) fn(*stat, view);
}

// Here c is the input and s its sign. The log and quadratic forms lose the sign and get it back
// from s: quadratic with c = -0.5 gives 0.25 * -1 = -0.25. The cube keeps its own sign, and an
// unknown ease type gives 0.
float EaseOf(float c, float s, const dc::tModFloat& value) {
    switch (value.EaseType) {
    case kESLinear:
        return c;
    case kESLog:
        // exp(0) - 1 divides by zero: a LogEase of 0 eases linearly.
        if (value.LogEase == 0.0f) return c;
        // Dividing by the value at 1 normalises the curve, so an input of 0 gives 0 and an input
        // of 1 or -1 gives 1 or -1.
        return (std::exp(std::fabs(c) * value.LogEase) - 1.0f) / (std::exp(value.LogEase) - 1.0f) * s;
    case kESQuadratic:
        return c * c * s;
    case kESCubic:
        return c * c * c;
    default:
        return 0.0f;
    }
}

// Zero and NaN both give 0.
float SignOf(float x) {
    return x > 0.0f ? 1.0f : (x < 0.0f ? -1.0f : 0.0f);
}

bool InRange(float h, float low, float high, bool lowInclusive, bool highInclusive) {
    return (lowInclusive ? h >= low : h > low) && (highInclusive ? h <= high : h < high);
}

// The bodies over the view of the package that holds the record: a stat's values and curve lie
// in its package, so the stat paths find that package once.
float EvaluateTermsIn(const WadDataView& view, goSoldier* creature, const dc::tModFloat* value,
                      goSoldier* other) {
    uint32_t count = 0;
    dc::tAttributeMod* const* terms = view.Elements(value->Attributes, &count);
    float sum = 0.0f;
    for (uint32_t i = 0; i < count; ++i) {
        const auto* term = view.Record<dc::tAttributeMod>(terms[i]);
        if (term == nullptr) continue;
        goSoldier* reference = nullptr;
        switch (term->RefCreature) {
        case kRCSelf:
            reference = creature;
            break;
        case kRCPlayer:
            reference = PlayerCreature();
            break;
        case kRCTarget:
            reference = MoveTarget(creature);
            break;
        case kRCLastAttacker:
            // A creature passed in by the caller takes precedence over the recorded last attacker.
            reference = other != nullptr ? other : LastAttacker(creature);
            break;
        default:
            break; // kRCPickupOwner: no creature
        }
        float attribute = 0.0f;
        // A term whose creature or attribute is missing adds nothing; the other terms still count.
        if (AttributeValue(reference, term->Attribute, &attribute)) sum += term->Scale * attribute;
    }
    const float r = value->ScaleResult * (value->Invert != 0 ? -sum : sum);
    // Without a positive maximum the result is returned raw, neither eased nor limited. The
    // negated test sends a NaN maximum the same way.
    if (!(value->EaseResultMax > 0.0f)) return r;
    // The ease works on a fraction of the maximum and is scaled back after. With a maximum of 10
    // and a quadratic ease, r = 5 gives 0.5, then 0.25, then 2.5; r = 20 is cut to 1 and gives 10.
    const float c = std::clamp(r / value->EaseResultMax, -1.0f, 1.0f);
    return EaseOf(c, SignOf(c), *value) * value->EaseResultMax;
}

// With base 10 and terms of 0.2, the scale type gives 12, or 2 when IgnoreAppliedScale is set, and
// the offset type gives 10.2, each then held to Min and Max. Another type returns 0 without that
// clamp.
float ApplyIn(const WadDataView& view, goSoldier* creature, const dc::tModFloat* value, goSoldier* other) {
    const float t = EvaluateTermsIn(view, creature, value, other);
    float v;
    if (value->Type == kMFScale)
        v = value->Base * (value->IgnoreAppliedScale != 0 ? t : 1.0f + t);
    else if (value->Type == kMFOffset)
        v = value->Base + t;
    else
        return 0.0f;
    // The upper bound last: Max wins over a smaller Min, and a NaN becomes Min first.
    return std::min(value->Max, std::max(value->Min, v));
}

// Piecewise linear lookup, which expects the points in rising X. An empty curve returns x itself.
float CurveIn(const WadDataView& view, float x, const dc::tUserCurve* curve) {
    uint32_t n = 0;
    const dc::tUserCurve_tDataPoint* points = view.Elements(curve->DataPoint, &n);
    if (n == 0) return x;
    // Below the first point the curve stays flat. The negated comparison also brings a NaN x here,
    // so it does not reach the interpolation.
    if (!(x > points[0].X)) return points[0].Y;
    for (uint32_t k = 1; k < n; ++k) {
        // Stops at the first point not below x, so x lies between that point and the one before
        // it.
        if (x > points[k].X) continue;
        const float span = points[k].X - points[k - 1].X;
        // Two points at one X: the later Y, with no division by the empty span.
        if (!(span != 0.0f)) return points[k].Y;
        // With points (0, 0) and (10, 100), x = 4 gives a fraction of 0.4 and a result of 40.
        const float f = std::clamp((x - points[k - 1].X) / span, 0.0f, 1.0f);
        return (1.0f - f) * points[k - 1].Y + f * points[k].Y;
    }
    // Past the last point the curve stays flat too.
    return points[n - 1].Y;
}

// A missing ModFloat counts as 0 but still goes through the curve, so a stat with only a curve
// gives the curve's value at 0.
float StatValueIn(const WadDataView& view, goSoldier* creature, const dc::tModStat& stat, goSoldier* other) {
    const auto* modFloat = stat.ModFloat != nullptr ? view.Record<dc::tModFloat>(stat.ModFloat) : nullptr;
    const float value = modFloat != nullptr ? ApplyIn(view, creature, modFloat, other) : 0.0f;
    const auto* curve = stat.UserCurve != nullptr ? view.Record<dc::tUserCurve>(stat.UserCurve) : nullptr;
    return curve != nullptr ? CurveIn(view, value, curve) : value;
}

} // namespace

float AttributeScale_EvaluateTerms(goSoldier* creature, const dc::tModFloat* value, goSoldier* other) {
    return value != nullptr ? EvaluateTermsIn(Pickups_ViewOf(value), creature, value, other) : 0.0f;
}

float AttributeScale_Apply(goSoldier* creature, const dc::tModFloat* value, goSoldier* other) {
    return value != nullptr ? ApplyIn(Pickups_ViewOf(value), creature, value, other) : 0.0f;
}

// A null curve is the identity, so x passes through unchanged.
float UserCurve_Evaluate(float x, const dc::tUserCurve* curve) {
    return curve != nullptr ? CurveIn(Pickups_ViewOf(curve), x, curve) : x;
}

// Eases x as given, with no division by EaseResultMax and no clamp: a quadratic ease of 2 gives 4.
// Callers wanting a result within -1 to 1 must pass x in that range.
float AttributeScale_Ease(float x, const dc::tModFloat* value) {
    return value != nullptr ? EaseOf(x, SignOf(x), *value) : 0.0f;
}

float CreatureStats_Value(goSoldier* creature, const dc::tModStat* stat, goSoldier* other) {
    return stat != nullptr ? StatValueIn(Pickups_ViewOf(stat), creature, *stat, other) : 0.0f;
}

// A missing stat gives the neutral factor 1, where CreatureStats_Value gives 0.
float CreatureStats_Factor(goSoldier* creature, const dc::tModStat* stat) {
    return stat != nullptr ? CreatureStats_Value(creature, stat, nullptr) : 1.0f;
}

// Adds to what the caller already has in the sum, so it must be initialised first. Several stats
// of one name add up, and the result tells whether there was at least one.
bool CreatureStats_Sum(goSoldier* creature, uint64_t name, float* sum) {
    bool any = false;
    ForEachStat(creature, [&](const dc::tModStat& stat, const WadDataView& view) {
        if (stat.Name != name) return;
        *sum += StatValueIn(view, creature, stat, nullptr);
        any = true;
    });
    return any;
}

// Starts from 1, so a creature without matching stats leaves the caller's value unchanged. A
// matching stat that evaluates to 0 makes the whole product 0.
float CreatureStats_Product(goSoldier* creature, goSoldier* other, uint8_t effectors, uint64_t hitFlags,
                            uint64_t statusMeter) {
    float product = 1.0f;
    ForEachStat(creature, [&](const dc::tModStat& stat, const WadDataView& view) {
        // The meter name must match exactly, so a meter of 0 selects just the stats that name no
        // meter.
        if ((stat.Type & effectors) == 0 || stat.StatusMeterName != statusMeter) return;
        // Hit flags filter only when both sides have some: a stat with 0x6 accepts a hit of 0x4,
        // rejects 0x1, and accepts 0.
        if (hitFlags != 0 && stat.HitFlags != 0 && (stat.HitFlags & hitFlags) == 0) return;
        if (stat.AttributeStatus != nullptr) {
            const auto* status = view.Record<dc::tAttributeStatus>(stat.AttributeStatus);
            // No victim is passed on, so a check that comes down to the victim fields fails and
            // its stat is left out.
            if (status != nullptr && !AttributeCondition_Evaluate(creature, other, nullptr, status)) return;
        }
        product *= StatValueIn(view, creature, stat, other);
    });
    return product;
}

float CreatureStats_ScaleDamage(float value, goSoldier* victim, goSoldier* attacker, uint64_t hitFlags,
                                uint64_t statusMeter) {
    const float defence = CreatureStats_Product(victim, attacker, kGFDefense, hitFlags, statusMeter);
    // Damage without an attacker is still reduced or raised by the victim's defence.
    if (attacker == nullptr) return value * defence;
    const float damage = CreatureStats_Product(attacker, nullptr, kGFDamage, hitFlags, statusMeter);
    return damage * value * defence;
}

float CreatureStats_CooldownRate(goSoldier* creature) {
    return CreatureStats_Product(creature, nullptr, kGFCooldown, 0, 0);
}

// The rate divides, so a higher rate means a shorter wait: a cooldown of 10 at rate 2 gives 5. An
// invalid id or a missing stage gives 0.
float PickupStage_Cooldown(goSoldier* creature, int32_t id, int32_t stage, bool adjusted) {
    const dc::tPickupStage* record = PickupDb_IsValidId(id) ? PickupDb_GetStage(id, stage) : nullptr;
    if (record == nullptr) return 0.0f;
    const float cooldown = AttributeScale_Apply(creature, &record->Cooldown, nullptr);
    if (!adjusted) return cooldown;
    // A stat without value or curve makes the factor 0: no division by it.
    const float rate = CreatureStats_CooldownRate(creature);
    // A zero, negative or NaN rate leaves the cooldown unadjusted.
    return rate > 0.0f ? cooldown / rate : cooldown;
}

// Kinds 0, 1 and 2 are less, greater and exactly equal; another kind passes.
bool AttributeCondition_Compare(float a, float b, int32_t kind) {
    switch (kind) {
    case 0:
        return a < b;
    case 1:
        return a > b;
    case 2:
        return a == b;
    default:
        return true;
    }
}

// Compares the difference of two sides, or the one side that is present, with the check's value or
// range. With 30 on the creature's side and 20 on the other, 10 is compared, so a greater-than
// check against 5 passes.
bool AttributeCondition_EvaluateOne(goSoldier* creature, goSoldier* attacker, goSoldier* victim,
                                    const dc::tCheckAttribute* check) {
    if (check == nullptr) return true;
    float own = 0.0f, other = 0.0f;
    bool hasOwn = false, hasOther = false;
    if (check->MyAttribute != 0) {
        hasOwn = AttributeValue(creature, check->MyAttribute, &own);
    } else if (check->MyStat != 0 && creature != nullptr) {
        (void)CreatureStats_Sum(creature, check->MyStat, &own);
        // A stat side counts as present even when no stat matched and its sum is 0, unlike an
        // attribute side, which needs the attribute to be found.
        hasOwn = true;
    }
    // The other side: the first field set, in this order.
    const auto take = [&](goSoldier* who, uint64_t attribute, uint64_t stat) {
        // When both are set, the attribute is used and the stat is ignored.
        if (attribute != 0) {
            hasOther = AttributeValue(who, attribute, &other);
        } else if (who != nullptr) {
            (void)CreatureStats_Sum(who, stat, &other);
            hasOther = true;
        }
    };
    if (check->PlayerAttribute != 0 || check->PlayerStat != 0) {
        take(PlayerCreature(), check->PlayerAttribute, check->PlayerStat);
    } else if (check->AttackerAttribute != 0 || check->AttackerStat != 0) {
        // The attacker handed in comes first; the recorded one is used only without it.
        take(attacker != nullptr ? attacker : LastAttacker(creature), check->AttackerAttribute,
             check->AttackerStat);
    } else if (check->TargetAttribute != 0 || check->TargetStat != 0) {
        take(MoveTarget(creature), check->TargetAttribute, check->TargetStat);
    } else if (check->VictimAttribute != 0 || check->VictimStat != 0) {
        // A check on a victim fails when there is none, where the other sides would merely count
        // as absent.
        if (victim == nullptr) return false;
        take(victim, check->VictimAttribute, check->VictimStat);
    }
    // With neither side present there is nothing to compare, and the check passes.
    if (!hasOwn && !hasOther) return true;
    const float h = hasOwn && hasOther ? own - other : (hasOwn ? own : other);
    switch (check->Condition) {
    case kACLessThan:
        return h < check->Value;
    case kACGreaterThan:
        return h > check->Value;
    case kACEqual:
        return h == check->Value;
    case kACInRange_GEMin_LEMax:
        return InRange(h, check->MinValue, check->MaxValue, true, true);
    case kACInRange_GEMin_LTMax:
        return InRange(h, check->MinValue, check->MaxValue, true, false);
    case kACInRange_GTMin_LEMax:
        return InRange(h, check->MinValue, check->MaxValue, false, true);
    case kACInRange_GTMin_LTMax:
        return InRange(h, check->MinValue, check->MaxValue, false, false);
    default:
        return true;
    }
}

// Every readable check must pass, and the first failure ends the loop. A null status, a null
// creature or an empty list passes.
bool AttributeCondition_Evaluate(goSoldier* creature, goSoldier* attacker, goSoldier* victim,
                                 const dc::tAttributeStatus* status) {
    if (status == nullptr || creature == nullptr) return true;
    const WadDataView view = Pickups_ViewOf(status);
    uint32_t count = 0;
    dc::tCheckAttribute* const* checks = view.Elements(status->CheckAttribute, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const auto* check = view.Record<dc::tCheckAttribute>(checks[i]);
        if (check != nullptr && !AttributeCondition_EvaluateOne(creature, attacker, victim, check))
            return false;
    }
    return true;
}

uint64_t CreatureAttributes_CurrentDifficultyName() {
    const PickupsHost& host = PickupsHost_Get();
    // Without a host hook, difficulty 0 is looked up.
    return PickupDb_GetDifficultyName(host.currentDifficulty != nullptr ? host.currentDifficulty() : 0);
}

// Moves each base by new minus old instead of overwriting it, which keeps other changes made to
// it. With a default of 10, a previous setting of 12 and a current one of 15, the base rises by 3;
// with no previous difficulty it rises by 5, from the default.
void CreatureAttributes_Recompute(goSoldier* creature, uint64_t previousDifficulty) {
    if (creature == nullptr) return;
    float added[kPickupAttributeCount] = {}, removed[kPickupAttributeCount] = {};
    const uint64_t current = CreatureAttributes_CurrentDifficultyName();
    const dc::tSoldier* soldier = creature->SoldierRecord();
    const WadDataView view = Pickups_ViewOf(soldier);
    const auto* record = soldier != nullptr ? view.Record<dc::tSoldier>(soldier) : nullptr;
    uint32_t count = 0;
    dc::tDefaultStats* const* defaults =
        record != nullptr ? view.Elements(record->DefaultStatAttributes, &count) : nullptr;
    // The defaults first, then the current and the previous difficulty's settings.
    for (int32_t pass = 0; pass < 2; ++pass)
        for (uint32_t d = 0; d < count; ++d) {
            const auto* entry = view.Record<dc::tDefaultStats>(defaults[d]);
            const int32_t i = entry != nullptr ? PickupDb_FindAttributeIndex(entry->Attribute) : -1;
            if (i < 0) continue;
            uint32_t settings = 0;
            dc::tStatsSetting* const* list = view.Elements(entry->StatsValue, &settings);
            for (uint32_t s = 0; s < settings; ++s) {
                const auto* setting = view.Record<dc::tStatsSetting>(list[s]);
                if (setting == nullptr) continue;
                // Finishing the defaults of all entries before any difficulty setting keeps the
                // default of a later entry for the same attribute from replacing a difficulty
                // value.
                if (pass == 0) {
                    if (setting->Difficulty == 0) added[i] = removed[i] = setting->Value;
                    continue;
                }
                // A difficulty without its own setting keeps the default stored by the first pass.
                if (setting->Difficulty == current) added[i] = setting->Value;
                if (previousDifficulty != 0 && setting->Difficulty == previousDifficulty)
                    removed[i] = setting->Value;
            }
        }
    for (int32_t i = 0; i < kPickupAttributeCount; ++i)
        if (added[i] != 0.0f || removed[i] != 0.0f) creature->attributeBase[i] += added[i] - removed[i];
    if (Pickups_IsNewGamePlus()) {
        const int32_t j = PickupDb_FindAttributeIndex(kNewGamePlusAttribute);
        if (j >= 0) creature->attributeBase[j] += 1.0f;
    }
}

void CreatureAttributes_RecomputeAll(uint64_t previousDifficulty) {
    const PickupsHost& host = PickupsHost_Get();
    if (host.forEachSoldier == nullptr) return;
    struct Args {
        uint64_t previous;
    } args{previousDifficulty};
    // The arguments live on this stack frame, so the host must make its callbacks before it
    // returns. The lambda captures nothing, and the previous difficulty travels through the user
    // pointer.
    host.forEachSoldier(
        [](goSoldier* soldier, void* user) {
            CreatureAttributes_Recompute(soldier, static_cast<Args*>(user)->previous);
        },
        &args);
}
