/*
 * Changes creature meters as script records ask, at once or in shares, and switches a meter's
 * display override. OnExecute evaluates the amount, picks the meter and then either sets the value
 * outright or adds to it, where an addition may go through the damage pipeline or the stat
 * scaling. The executed flag ties it to OnDeactivate, which can make up for a run that did not
 * happen.
 */
#include "script/combat_nodes/meter_nodes.h"

#include "core/reflection/half_float.h"
#include "core/text/string_hash.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_support.h"

#include <cmath>
#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
// MeterRecord reads package bytes directly as this struct, so a shifted member would silently
// yield wrong values; these checks stop the build instead.
static_assert(offsetof(dc::tActionMeterAdjust, Amount) == 24 &&
              offsetof(dc::tActionMeterAdjust, Rate) == 72 &&
              offsetof(dc::tActionMeterAdjust, MeterName) == 80 &&
              offsetof(dc::tActionMeterAdjust, MeterFlags) == 88 &&
              offsetof(dc::tActionMeterAdjust, Pickup) == 90 &&
              offsetof(dc::tActionMeterAdjust, PauseMeter) == 92 &&
              offsetof(dc::tActionMeterAdjust, HealthMeterUseDamagePipeline) == 93 &&
              offsetof(dc::tActionMeterAdjust, UseStats) == 94 &&
              offsetof(dc::tActionMeterAdjust, DamageSource) == 95 &&
              offsetof(dc::tActionMeterAdjust, HitFlagsForDamage) == 96);
static_assert(offsetof(dc::tModFloat, Type) == 12 && offsetof(dc::tModFloat, Base) == 16 &&
              offsetof(dc::tModFloat, EaseType) == 40 && offsetof(dc::tModFloat, IgnoreAppliedScale) == 43);
static_assert(offsetof(dc::tActionForceShowMeterDisplay, MeterName) == 24 &&
              offsetof(dc::tActionMeterPause, MeterName) == 24);
#pragma GCC diagnostic pop

namespace {

constexpr uint64_t kHealthMeter = StringHash64NoCase("Health");
constexpr uint8_t kAllScriptSwitches = 0xF;

// The record in place when all of it lies in its package: the amount's attribute terms are read
// against the package that holds them.
const dc::tActionMeterAdjust* MeterRecord(const ActionScript* definition) {
    return ActionRecord_Readable(definition, sizeof(dc::tActionMeterAdjust))
               ? reinterpret_cast<const dc::tActionMeterAdjust*>(definition)
               : nullptr;
}

} // namespace

goSoldier* SCR_MeterAdjust::ResolveDamageSource(uint8_t source, goSoldier* creature) {
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* found = nullptr;
    switch (source) {
    case kDamageTarget:
        found = fields.target(creature);
        break;
    case kDamageSyncPartner:
        found = fields.syncPartner(creature);
        break;
    case kDamageHero:
        found = fields.hero();
        break;
    case kDamageLastAttacker:
        found = fields.lastAttacker(creature);
        break;
    default:
        break;
    }
    // An unknown source value or an unresolved creature falls back to the creature itself, so the
    // source is null only if the creature is.
    return found != nullptr ? found : creature;
}

void SCR_MeterAdjust::OnExecute(goSoldier* creature) {
    // Set before the checks, so a run that finds no record or meter still counts and OnDeactivate
    // does not repeat it.
    executed = true;
    const dc::tActionMeterAdjust* record = MeterRecord(Definition());
    if (record == nullptr || creature == nullptr) return MarkNodeFinished();
    const CombatCreatureFields& fields = CombatCreature();
    float amount = fields.evaluate(creature, &record->Amount);
    uint64_t name = record->MeterName;
    // -1 means no pickup. An answer of 0 keeps the record's own MeterName.
    if (record->Pickup != -1)
        if (const uint64_t owned = fields.pickupMeterName(creature, record->Pickup); owned != 0) name = owned;
    ms::CreatureMeter* meter = fields.findMeter(creature, name);

    // Tested first, so absolute wins over gradual, and an absolute health change bypasses the
    // damage pipeline.
    if ((record->MeterFlags & kDFAbsolute) != 0) {
        if (meter != nullptr && std::isfinite(amount)) meter->SetValue(amount, false);
        return MarkNodeFinished();
    }
    const bool gradual = (record->MeterFlags & kDFAnimGradual) != 0;
    if (gradual) {
        float share = 0.0f;
        // Rate is the time the whole amount takes: with Rate 2, a frame time of 0.02 and an amount
        // of 50, the share is 0.01 and this run adds 0.5.
        if (record->Rate > 0.0f) { // NaN counts as not positive
            share = fields.frameTime(creature) / record->Rate;
        } else {
            // Without a move the window stays 0, so the clock is not read through a null pointer
            // below. A clip of length 2 with On 0.25 and Off 0.75 gives a window of 1.
            const ScriptMove* move = Params().move;
            const float window =
                move != nullptr ? ScriptClock_GetClipDuration(move->clock) * (Off() - On()) : 0.0f;
            // No window to spread over: nothing is applied.
            share = window > 0.0f ? std::fabs(ScriptClock_GetRate(move->clock)) / window : 0.0f;
        }
        amount *= std::isfinite(share) ? share : 0.0f;
    }
    if (meter != nullptr && std::isfinite(amount)) {
        goSoldier* source = ResolveDamageSource(record->DamageSource, creature);
        // Only losses take this way: -20 is sent as 20, because CombatDamage holds the loss as a
        // positive number. A gain of 20 goes to the branches below.
        if (name == kHealthMeter && record->HealthMeterUseDamagePipeline != 0 && amount < 0.0f) {
            fields.applyDamage(CombatDamage{creature, source, -amount, Params().move,
                                            record->HitFlagsForDamage, kScriptDamageHitKindBits,
                                            kAllScriptSwitches});
        } else if (record->UseStats != 0) {
            // The scaling applies to the change, not the total: at 80, a change of 10 scaled to 15
            // gives 95.
            meter->SetValue(meter->value + fields.scaleMeterChange(amount, creature, source,
                                                                   record->HitFlagsForDamage, name),
                            false);
        } else {
            meter->SetValue(meter->value + amount, false);
        }
    }
    // A gradual node stays unfinished so that later runs can add their shares.
    if (!gradual) MarkNodeFinished();
}

void SCR_MeterAdjust::OnDeactivate(goSoldier* creature) {
    // For a gradual node this late run adds one share, not the full amount.
    if (!executed && (ActionScript_Head(Definition()).Flags & kFEnsureFireOnExit) != 0) OnExecute(creature);
}

void SCR_ForceShowMeterDisplay::SetDisplay(goSoldier* creature, uint8_t on) {
    const auto record = ActionRecord_As<dc::tActionForceShowMeterDisplay>(Definition());
    if (creature == nullptr) return;
    // A creature without that meter is left unchanged.
    if (ms::CreatureMeter* meter = CombatCreature().findMeter(creature, record.MeterName))
        meter->SetDisplayOverride(on);
}
