/*
 * Adds, changes and redirects a creature's meters on behalf of pickups. CreateMeterFeature works
 * in its constructor and destructor, so its meter lasts as long as the feature object, whatever
 * its activation state. AdjustMeterFeature scales its amounts by attributes of source and target
 * and applies them once on activation and then over time, ending when an application in Update
 * fails. RedirectMeterFeature sets a redirect on activation and clears it on deactivation. Meters
 * are looked up by name whenever they are needed, not kept as pointers, since they can be replaced
 * or removed in between.
 */
#include "gameplay/pickups/features/meter_features.h"

#include "core/system/debug_output.h"
#include "core/text/string_hash.h"
#include "gameobjects/creatures/ai/ai_helpers.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameplay/pickups/attribute_scale.h"
#include "gameplay/pickups/pickup_db.h"
#include "gameplay/pickups/pickup_instance.h"
#include "gameplay/pickups/pickups_host.h"

#include <algorithm>

namespace pickup {

namespace {

constexpr uint64_t kHealthMeter = StringHash64NoCase("Health");

MeterFeatureHost g_meterHost{};
// Shared by all meter adjustments, so the tick cap is reported once and not in every frame.
bool g_loggedTickCap = false;

goSoldier* MeterCreatureOf(goCreatureController* controller) {
    return controller != nullptr ? controller->creature : nullptr;
}

// Without a frame-step callback the step is 0, so tick timers stand still and per-second
// adjustments apply nothing.
float MeterFrameStep() {
    return Instance_Host().frameStep != nullptr ? Instance_Host().frameStep() : 0.0f;
}

/// An attribute's effective value in thousandths, or 1 when the creature or the attribute is
/// missing (so that a missing adjustment barely scales).
float AttributeOrOne(goSoldier* creature, uint64_t attribute) {
    const int32_t i = creature != nullptr && attribute != 0 ? PickupDb_FindAttributeIndex(attribute) : -1;
    return i >= 0 ? creature->attributeBase[i] + creature->attributeBonus[i] : 1.0f;
}

// Any other value leaves the meter's pause state as it is.
void ApplyPause(ms::CreatureMeter* meter, uint8_t pause) {
    if (pause == kPMPauseMeter)
        meter->SetPaused(1);
    else if (pause == kPMUnPauseMeter)
        meter->SetPaused(0);
}

} // namespace

void MeterFeatures_SetHost(const MeterFeatureHost& host) {
    g_meterHost = host;
}

// Null means that the meter cannot be used: one bad part rejects the whole definition, while a
// part that is simply absent is accepted.
const dc::tMeterBase* MeterDefinition_Checked(const void* record, const dc::tMeterBase* meter) {
    if (meter == nullptr) return nullptr;
    const WadDataView view = Pickups_ViewOf(record);
    const auto* checked = view.Record<dc::tMeterBase>(meter);
    // The meter reads its parts in place once installed: each must lie in the package too.
    if (checked == nullptr ||
        (checked->Regen != nullptr && view.Record<dc::tMeterRegen>(checked->Regen) == nullptr) ||
        (checked->DisplayBar != nullptr && view.Record<dc::tMeterDisplay>(checked->DisplayBar) == nullptr) ||
        (checked->Shadow != nullptr && view.Record<dc::tMeterShadow>(checked->Shadow) == nullptr))
        return nullptr;
    return checked;
}

// An amount of 10 with attacker value 500 and defender value 200 gives 10 * 1.5 * 0.8 = 12. Both
// factors stop at 0, so a defender value of 1000 or more cancels the amount and neither side can
// turn a loss into a gain.
float AdjustMeter_ScaledAmount(float amount, goCreatureController* source, goCreatureController* target,
                               const dc::tAdjustMeterFeature* definition) {
    const float a = AttributeOrOne(MeterCreatureOf(source), definition->AttackerAdjustment);
    const float d = AttributeOrOne(MeterCreatureOf(target), definition->DefenderAdjustment);
    return std::max(1.0f - d * 0.001f, 0.0f) * (std::max(1.0f + a * 0.001f, 0.0f) * amount);
}

bool AdjustMeter_Apply(goCreatureController* controller, const dc::tAdjustMeterFeature* definition,
                       float amount) {
    goSoldier* creature = MeterCreatureOf(controller);
    ms::CreatureMeter* meter = CreatureMeterList_FindByKey(creature, definition->MeterName);
    // The meter is tested first, so the creature is dereferenced only once a meter was found on
    // it. The false result is what ends an adjustment from Update.
    if (meter == nullptr || creature->IsDeadOrDying()) return false;
    // This runs at every application, ticks included, and so also when the amount is 0.
    ApplyPause(meter, definition->PauseMeter);
    // Only losses of health go this way: an amount of -25 is passed on as damage of 25, without
    // the UseStats scaling below. Gains of health change the meter directly.
    if (definition->MeterName == kHealthMeter && definition->HealthMeterUseDamagePipeline != 0 &&
        amount < 0.0f) {
        // Through the hit pipeline, so that reactions and death follow from the loss.
        if (g_meterHost.damage != nullptr) g_meterHost.damage(creature, -amount, definition->HitFlags);
        return true;
    }
    if (definition->UseStats != 0)
        amount *= CreatureStats_Product(creature, nullptr, kMeterStatEffectors, definition->HitFlags,
                                        definition->MeterName);
    // SetValue takes the new total, not the change: a value of 40 and an amount of -15 ask for 25.
    meter->SetValue(meter->value + amount, false);
    return true;
}

CreateMeterFeature::CreateMeterFeature(goCreatureController* controller_,
                                       const dc::tCreateMeterFeature* definition_)
    : controller(controller_), definition(definition_), previous(nullptr) {
    const dc::tMeterBase* meter = Meter();
    goSoldier* creature = MeterCreatureOf(controller);
    if (meter == nullptr || creature == nullptr) return;
    // The definition in use has to be read before the add below, so that the destructor can put it
    // back.
    if (const ms::CreatureMeter* existing = CreatureMeterList_FindByKey(creature, meter->Name))
        previous = existing->definition;
    (void)CreatureMeterList_Add(creature, meter);
}

CreateMeterFeature::~CreateMeterFeature() {
    const dc::tMeterBase* meter = Meter();
    goSoldier* creature = MeterCreatureOf(controller);
    if (meter == nullptr || creature == nullptr) return;
    // Only the earlier definition was kept, not the value its meter had. If there was none, the
    // meter is removed by name.
    if (previous != nullptr)
        (void)CreatureMeterList_Add(creature, previous);
    else
        (void)CreatureMeterList_Remove(creature, meter->Name);
}

const dc::tMeterBase* CreateMeterFeature::Meter() const {
    return MeterDefinition_Checked(definition, definition->Meter);
}

// The timer starts at a full interval, so the first tick comes one interval into the updates;
// InitialAmount covers the moment of activation.
AdjustMeterFeature::AdjustMeterFeature(goCreatureController* source_, goCreatureController* target_,
                                       const dc::tAdjustMeterFeature* definition_)
    : source(source_), target(target_), definition(definition_), tickTimer(definition_->TickInterval) {}

// The result of the application is dropped: activation succeeds even without the meter, and the
// next Update decides whether the feature goes on.
bool AdjustMeterFeature::Activate() {
    (void)AdjustMeter_Apply(target, definition,
                            AdjustMeter_ScaledAmount(definition->InitialAmount, source, target, definition));
    return true;
}

// Only the pause state is touched; amounts already applied stay in the meter.
bool AdjustMeterFeature::Deactivate() {
    if (ms::CreatureMeter* meter =
            CreatureMeterList_FindByKey(MeterCreatureOf(target), definition->MeterName))
        ApplyPause(meter, definition->OnExitPauseMeter);
    return true;
}

int32_t AdjustMeterFeature::Update(int32_t) {
    goSoldier* creature = MeterCreatureOf(target);
    // Tested before the flag below, so death ends the feature even when a missing meter would be
    // tolerated.
    if (creature != nullptr && creature->IsDeadOrDying()) return 0;
    // With the flag set, a missing meter means waiting: the timer is left alone, so no ticks pile
    // up until the meter appears.
    if (definition->DoNotRemovePickupIfFailed != 0 &&
        CreatureMeterList_FindByKey(creature, definition->MeterName) == nullptr)
        return 1;
    // Scaled afresh at each update, so attribute changes made while the pickup runs count from the
    // next update on.
    const float tick = AdjustMeter_ScaledAmount(definition->TickAmount, source, target, definition);
    const float dt = MeterFrameStep();
    const float interval = definition->TickInterval;
    // No interval (or a negative one) is a rate per second: one application a frame.
    if (!(interval > 0.0f)) {
        // A scaled amount of 20 with a step of 0.05 s applies 1 in this frame. A step of 0 applies
        // nothing and keeps the feature running.
        tickTimer = 0.0f;
        if (dt > 0.0f && !AdjustMeter_Apply(target, definition, tick * dt)) return 0;
        return 1;
    }
    tickTimer -= dt;
    // Time left over carries into the next frame. With an interval of 0.5, a timer of 0.2 and a
    // step of 1.3, the timer falls to -1.1 and three ticks bring it to 0.4.
    for (int32_t ticks = 0; tickTimer < 0.0f; ++ticks) {
        if (ticks == kMaxMeterTicksPerFrame) {
            // A step far beyond the interval (or an interval too small to move the timer).
            if (!g_loggedTickCap)
                tb::DebugPrintf("Pickups: a meter adjustment of %g s ticks more than %d times in one frame; "
                                "the rest of the frame's ticks are dropped\n",
                                double(interval), kMaxMeterTicksPerFrame);
            g_loggedTickCap = true;
            // A full interval wipes out the backlog, which would otherwise carry over and hit the
            // cap again in the next frame.
            tickTimer = interval;
            break;
        }
        tickTimer += interval;
        // A failed tick ends the feature at once, and any further ticks due in this frame are not
        // applied.
        if (!AdjustMeter_Apply(target, definition, tick)) return 0;
    }
    return 1;
}

RedirectMeterFeature::RedirectMeterFeature(goCreatureController* controller_,
                                           const dc::tRedirectMeterFeature* definition_)
    : controller(controller_), definition(definition_) {}

// Null, for a record without redirect data or one the view does not accept, makes both Activate
// and Deactivate do nothing and still succeed.
const dc::tRedirectInfo* RedirectMeterFeature::Redirect() const {
    return definition->RedirectData != nullptr
               ? Pickups_ViewOf(definition).Record<dc::tRedirectInfo>(definition->RedirectData)
               : nullptr;
}

bool RedirectMeterFeature::Activate() {
    const dc::tRedirectInfo* redirect = Redirect();
    if (redirect == nullptr) return true;
    // The redirect is set on the meter named by MeterRedirectFrom; if the creature lacks that
    // meter now, it is not tried again later, as this class has no Update.
    if (ms::CreatureMeter* meter =
            CreatureMeterList_FindByKey(MeterCreatureOf(controller), redirect->MeterRedirectFrom))
        meter->SetRedirect(redirect);
    return true;
}

bool RedirectMeterFeature::Deactivate() {
    const dc::tRedirectInfo* redirect = Redirect();
    if (redirect == nullptr) return true;
    // Looked up again by name, so the redirect is cleared on the meter that bears the name now,
    // even if it was replaced since activation.
    if (ms::CreatureMeter* meter =
            CreatureMeterList_FindByKey(MeterCreatureOf(controller), redirect->MeterRedirectFrom))
        meter->SetRedirect(nullptr);
    return true;
}

} // namespace pickup
