/*
 * Changes to a creature's meter enter through SetValue, which turns the wanted value into a
 * difference, may hand part of it to another meter of the owner's ring, and passes the rest to the
 * owner's meter system or, without one, to SetValueClamped. SetValueClamped applies the limits and
 * tells the hooks and listeners. The frame update runs limits, regeneration, shadow and bar in
 * that order, so the later steps read the value the earlier ones left. Regeneration stores through
 * the same SetValue. Limits and tuning amounts come from the evaluate hook, so MeterHooks_Install
 * has to run before a meter is initialised. Stun meters stand apart, with their own delay timer
 * and drain.
 */
#include "gameobjects/creatures/moves/ms_meter.h"

#include "core/memory/frame_allocator.h"
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter_system.h"
#include "gameobjects/creatures/moves/ms_move_system.h"

#include <algorithm>
#include <cmath>

namespace ms {

using detail::g_meterHooks;

using detail::ClampToRange;

namespace {

// Without a regeneration record the result is 0, so callers can test flags without checking
// pointers.
uint8_t RegenFlags(const dc::tMeterBase* definition) {
    return definition != nullptr && definition->Regen != nullptr ? definition->Regen->RegenMode : 0;
}

// Maps 0 to 0 and 1 to 1 for a nonzero k; k = 0 would divide by zero. At b = 0.5, k = -5 gives
// about 0.92 (fast start) and k = 5 about 0.08 (slow start).
float EaseExp(float b, float k) {
    return (std::exp(k * b) - 1.0f) / (std::exp(k) - 1.0f);
}

// Clamped before the cast, as a float outside the byte's range has no defined conversion. The
// fraction is cut off: 0.5 gives 127.
uint8_t ColourByte(float x) {
    return static_cast<uint8_t>(std::min(std::max(x, 0.0f), 1.0f) * 255.0f);
}

MeterSystem* MeterSystemOf(goCreature* owner) {
    return owner != nullptr ? owner->MeterSystemOf() : nullptr;
}
} // namespace

void tMeter::Adjust(float delta) {
    value = ClampToRange(value + delta, 0.0f, max);
}

// Restarts the delay for a negative or zero delta too.
void tStunMeter::Adjust(float delta) {
    delayTimer = drainDelay;
    tMeter::Adjust(delta);
}

void tStunMeter::Init(float rate, float delay, float maximum) {
    max = maximum;
    value = 0.0f;
    delayTimer = 0.0f;
    drainRate = rate;
    drainDelay = delay;
    initialMax = maximum;
}

// The step in which the delay runs out drains for its whole length. With delay 1.5, rate 20 and
// steps of 0.5, the timer goes 1.0, 0.5, 0 and the third step already takes 10. The timer may run
// on below 0, since Adjust assigns it afresh.
void tStunMeter::Drain(float step) {
    delayTimer -= step;
    if (delayTimer > 0.0f) return;
    value = ClampToRange(value - step * drainRate, 0.0f, max);
}

void tStunMeter::Update() {
    const goSoldier* creature = owner != nullptr ? owner->owner : nullptr;
    Drain(creature != nullptr ? creature->GetScaledDeltaTime() : 0.0f);
}

// Hooks, ramps and the bar list.

constinit MeterHooks detail::g_meterHooks{};
// True matches the empty hooks above; MeterHooks_Install must keep the two in step.
constinit bool detail::g_meterHooksQuiet = true;

// The struct is copied, so the caller's need not outlive the call, and a later change to it has no
// effect until it is installed again.
void MeterHooks_Install(const MeterHooks* hooks) {
    g_meterHooks = hooks != nullptr ? *hooks : MeterHooks{};
    detail::g_meterHooksQuiet = g_meterHooks.postMeterChanged == nullptr &&
                                g_meterHooks.meterChanged == nullptr && g_meterHooks.combatStance == nullptr;
}

float MeterRamp::Evaluate(const dc::tRampValue* ramp, float t) {
    if (ramp == nullptr) return 0.0f;
    // Written as a negation so that a NaN duration also takes this exit; it keeps the division
    // below from a zero duration.
    if (!(ramp->Duration >= kMeterEpsilon)) return ramp->End;
    const float b = std::min(t / ramp->Duration, 1.0f);
    float f = b;
    switch (ramp->RampType) {
    case kEaseIn:
        f = EaseExp(b, -5.0f);
        break;
    case kEaseOut:
        f = EaseExp(b, 5.0f);
        break;
    case kEaseInOut:
        // The argument is 2b in both halves, so the second half starts above 1 and holds End.
        f = EaseExp(2.0f * b, b <= 0.5f ? -5.0f : 5.0f);
        break;
    case kQuadratic:
        f = b * b;
        break;
    case kCubic:
        f = b * b * b;
        break;
    default:
        break;
    }
    // The curves can leave [0, 1], as kEaseInOut does in its second half; the clamp keeps the
    // result between Start and End.
    const float w = ClampToRange(f, 0.0f, 1.0f);
    return (1.0f - w) * ramp->Start + w * ramp->End;
}

bool MeterBarList::Push(const MeterBarEntry& entry) {
    if (count_ >= kCapacity) return false;
    entries_[count_++] = entry;
    return true;
}

// Callers within one frame share the same list. Entries read through the reference last until the
// first call of a later frame clears them.
MeterBarList& MeterBarList_Screen() {
    // Emptied by the first use of each frame.
    static MeterBarList list;
    static uint32_t frame = ~0u;
    const uint32_t now = FrameRegion_FrameNumber();
    if (now != frame) {
        frame = now;
        list.Clear();
    }
    return list;
}

// Each byte is widened to 32 bits before its shift, so the alpha byte does not run into a sign
// bit. Colour {1, 0.5, 0, 1} with alpha 0.5 packs to 0x7F007FFF.
uint32_t MeterBar_PackColour(const float rgba[4], float alpha) {
    return uint32_t{ColourByte(rgba[0])} | uint32_t{ColourByte(rgba[1])} << 8 |
           uint32_t{ColourByte(rgba[2])} << 16 | uint32_t{ColourByte(alpha * rgba[3])} << 24;
}

// CreatureMeter

void CreatureMeter::InsertAfter(CreatureMeter* at) {
    // This meter's own links come first, while at->next still names the old neighbour; at->next is
    // overwritten last. The meter should be alone in its ring, because its former neighbours are
    // not relinked.
    next = at->next;
    previous = at;
    at->next->previous = this;
    at->next = this;
}

// With no evaluate hook both limits read 0, so a store clamps the value to 0.
float CreatureMeter::Eval(const dc::tModFloat& x) const {
    return g_meterHooks.evaluate != nullptr ? g_meterHooks.evaluate(&x, owner, nullptr) : 0.0f;
}

uint64_t CreatureMeter::Name() const {
    return definition != nullptr ? definition->Name : 0;
}

float CreatureMeter::GetMax() const {
    return definition != nullptr ? Eval(definition->Max) : 0.0f;
}

float CreatureMeter::GetMin() const {
    return definition != nullptr ? Eval(definition->Min) : 0.0f;
}

float CreatureMeter::GetSegmentSize() const {
    if (definition == nullptr) return -1.0f;
    const float size = Eval(definition->SegmentSize);
    return size > 0.0f ? size : Eval(definition->Max);
}

// The owner and definition must be in place before Reset, which evaluates amounts for that owner.
// The ring links are left alone.
void CreatureMeter::Init(goCreature* creature, const dc::tMeterBase* meterDefinition) {
    owner = creature;
    definition = meterDefinition;
    Reset();
}

void CreatureMeter::Reset() {
    // Paused, immune and redirected first: a meter that keeps them ignores its own reset value
    // (or hands part of it on).
    paused = 0;
    immune = 0;
    redirect = nullptr;
    if (definition != nullptr) SetValue(definition->Initial, true);
    // Comes after the store, which may have started a pause, and before the tick amount is set,
    // because it raises freshAmount and SetTickAmountOverride lowers it again.
    ResetRegenState();
    if (definition != nullptr && definition->Regen != nullptr)
        SetTickAmountOverride(Eval(definition->Regen->RegenTickAmount));
    else
        tickAmount = 0.0f;
    // Set after the store, so the jump to the initial value leaves no trailing shadow.
    shadowValue = value;
    pauseTimer = 0.0f;
    shadowTimer = 0.0f;
}

// Reset has dropped the redirect, so the fill stays in this meter. The shadow remains at the
// initial value and catches up in UpdateShadow.
void CreatureMeter::FillToMax() {
    Reset();
    SetValue(GetMax(), false);
}

void CreatureMeter::SetImmune(bool on) {
    immune = on ? 1 : 0;
    if (definition == nullptr || definition->Regen == nullptr) return;
    tickAmount = Eval(on ? definition->Regen->RegenTickAmountImmune : definition->Regen->RegenTickAmount);
}

// The amount holds until ResetRegenState raises freshAmount again.
void CreatureMeter::SetTickAmountOverride(float x) {
    tickAmount = x;
    freshAmount = 0;
}

// An interval of 0 makes Regenerate work continuously, by dt, instead of in ticks.
void CreatureMeter::SetTickIntervalOverride(float x) {
    tickIntervalOverride = std::max(x, 0.0f);
    freshInterval = 0;
}

// Also ends immunity, so reaching an end whose reset flag is set lifts it. Callers that want a
// pause call RestartPause afterwards, because pauseActive is cleared here.
void CreatureMeter::ResetRegenState() {
    freshAmount = freshInterval = 1;
    regenTime = tickAccumulator = tickIntervalOverride = 0.0f;
    immune = 0;
    pauseActive = 0;
}

// Zeroing the display timer also brings a kShowOnUpdate bar back for another DisplayDuration.
void CreatureMeter::RestartPause() {
    pauseTimer = 0.0f;
    pauseActive = 1;
    barDisplayTimer = 0.0f;
}

CreatureMeter* CreatureMeter::FindRedirectTarget(float change, float* keptOut, float* passedOut) {
    *keptOut = change;
    *passedOut = 0.0f;
    if (redirect == nullptr || owner == nullptr || owner->meters == nullptr) return nullptr;
    const uint8_t mode = redirect->RedirectType;
    // The negated tests leave a zero or NaN change unredirected in the two one-way modes.
    if ((mode == kRedirectIncreases && !(change > 0.0f)) || (mode == kRedirectDecreases && !(change < 0.0f)))
        return nullptr;
    CreatureMeter* head = owner->meters;
    CreatureMeter* m = head;
    do {
        // The first meter of that name in the ring wins. The two scales are independent and need
        // not add up to 1: a change of -10 with ScaleOriginal 0.25 and ScaleRedirect 0.75 keeps
        // -2.5 and passes on -7.5.
        if (m->definition != nullptr && m->definition->Name == redirect->MeterRedirectTo) {
            *keptOut = change * redirect->ScaleOriginal;
            *passedOut = change * redirect->ScaleRedirect;
            return m;
        }
        m = m->next;
    } while (m != head && m != nullptr);
    return nullptr;
}

bool CreatureMeter::ApplyRedirect(float change, float* keptOut) {
    float passed = 0.0f;
    CreatureMeter* target = FindRedirectTarget(change, keptOut, &passed);
    if (target == nullptr) return false;
    // One level: the target's own redirect is not followed, so two meters that redirect to each
    // other cannot recurse.
    if (target->redirect != nullptr && target->redirect->MeterRedirectTo == Name())
        tb::DebugPrintf("ms::CreatureMeter: meters %016llx and %016llx redirect to each other; one level is "
                        "followed\n",
                        static_cast<unsigned long long>(Name()),
                        static_cast<unsigned long long>(target->Name()));
    // The target is stored before this meter. If it is paused or immune it ignores its part, and
    // the result is still true, so that part does not come back here.
    target->SetValue(passed + target->value, true);
    return true;
}

void CreatureMeter::SetValue(float v, bool skipRedirect) {
    if (definition == nullptr || paused != 0 || immune != 0) return;
    float d = v - value;
    if (!skipRedirect && redirect != nullptr) {
        float kept = d;
        if (ApplyRedirect(d, &kept)) {
            d = kept;
            // A ScaleOriginal of 0 ends here: the whole change has left, and neither this value
            // nor its shadow is touched.
            if (d == 0.0f) return;
        }
    }
    const float before = value;
    if (MeterSystem* system = MeterSystemOf(owner); system != nullptr)
        system->ApplyChange(this, d);
    else
        SetValueClamped(value + d);
    // Judged by the requested difference, not by what the clamp let through. Restarting the timer
    // makes the shadow wait from the latest change. In one-hit mode it jumps to the value before
    // this change: with the shadow at 100, a hit from 80 to 60 puts it at 80.
    const dc::tMeterShadow* shadow = definition->Shadow;
    if (shadow != nullptr && ((d < 0.0f && (shadow->Flags & kDecrementMode) != 0) ||
                              (d > 0.0f && (shadow->Flags & kIncrementMode) != 0))) {
        shadowTimer = 0.0f;
        if ((shadow->Flags & kOneHitMode) != 0) shadowValue = before;
    }
}

void CreatureMeter::SetValueClamped(float x) {
    if (paused != 0 || immune != 0) return;
    const float low = GetMin();
    const float high = GetMax();
    const float old = value;
    value = ClampToRange(x, low, high);
    // A real change posts the UI event but starts no pause here; OnMeterEvent does that. A push
    // past an end, such as 110 asked of a meter full at 100, restarts the pause, after a
    // regeneration reset if that end's flag is set.
    if (value != old) {
        if (g_meterHooks.postMeterChanged != nullptr) g_meterHooks.postMeterChanged(owner, Name());
    } else if (x != old) {
        // Held at an end although asked past it.
        const uint8_t flags = RegenFlags(definition);
        if ((value == high && (flags & kResetOnIncrement) != 0) ||
            (value == low && (flags & kResetOnDecrement) != 0))
            ResetRegenState();
        RestartPause();
    }
    if (value != old && g_meterHooks.meterChanged != nullptr)
        g_meterHooks.meterChanged(owner, this, value > old);
    // Runs for unchanged values too, so listeners can be told of a store that moved nothing.
    if (definition != nullptr && owner != nullptr && owner->GetController() != nullptr)
        EventListenerList_Broadcast(&owner->GetController()->listeners, kMeterListenerEvent);
}

void CreatureMeter::OnMeterEvent(int32_t kind) {
    const uint8_t flags = RegenFlags(definition);
    switch (kind) {
    case kMeterEventTellUi:
        if (g_meterHooks.postMeterChanged != nullptr) g_meterHooks.postMeterChanged(owner, Name());
        return;
    case kMeterEventDecreased:
        if ((flags & kResetOnDecrement) != 0) ResetRegenState();
        break;
    case kMeterEventIncreased:
        if ((flags & kResetOnIncrement) != 0) ResetRegenState();
        break;
    // Each outcome restarts the pause; what differs is whether regeneration is reset first, which
    // needs the flag of the end the value stands at.
    case kMeterEventCheckEnds:
        if (value == GetMax() && (flags & kResetOnIncrement) != 0) {
            ResetRegenState();
        } else if (value != GetMin()) {
            RestartPause();
            return;
        } else if ((flags & kResetOnDecrement) != 0) {
            ResetRegenState();
        }
        break;
    default:
        return;
    }
    RestartPause();
}

void CreatureMeter::Update() {
    Update(owner != nullptr ? owner->GetScaledDeltaTime() : 0.0f);
}

void CreatureMeter::Update(float dt) {
    if (definition == nullptr) return;
    // The limits once for the frame's steps.
    const float low = GetMin();
    const float high = GetMax();
    // The negated range test also catches a NaN value, which the clamp turns into the lower limit.
    // A paused or immune meter keeps its value here.
    if (!(value >= low && value <= high)) SetValueClamped(value);
    if (definition->Regen != nullptr) Regenerate(dt, low, high);
    if (definition->Shadow != nullptr) UpdateShadow(dt, low, high);
    if (definition->DisplayBar != nullptr) UpdateBar(dt, low, high);
}

void CreatureMeter::Regenerate(float dt, float low, float high) {
    const dc::tMeterRegen& regen = *definition->Regen;
    const uint8_t flags = regen.RegenMode;
    const float v = value;
    // -1 stands for no delay of an end's own, and negative results below are folded into it, so
    // PauseDelay applies instead. A delay of exactly 0 at an end means no pause.
    float delay = -1.0f;
    if (v >= high) {
        // Set before the pause test, so immunity already holds while the pause runs. It lasts
        // until regeneration reaches its bound below.
        if ((flags & kMFImmuneOnMax) != 0) {
            immune = 1;
            tickAmount = Eval(regen.RegenTickAmountImmune);
        }
        delay = Eval(regen.PauseDelayFull);
        if (delay < 0.0f) delay = -1.0f;
    } else if (v <= low) {
        if ((flags & kMFImmuneOnMin) != 0) {
            immune = 1;
            tickAmount = Eval(regen.RegenTickAmountImmune);
        }
        delay = Eval(regen.PauseDelayEmpty);
        if (delay < 0.0f) delay = -1.0f;
    }
    if (pauseActive != 0) {
        if (delay == -1.0f) delay = Eval(regen.PauseDelay);
        // Nothing else advances while the pause runs. With a delay of 1.5 and dt 0.5, three frames
        // return here and the fourth regenerates.
        if (delay > 0.0f && pauseTimer < delay) {
            pauseTimer += dt;
            return;
        }
    }
    pauseActive = 0;
    float g = freshAmount != 0 ? Eval(regen.RegenTickAmount) : tickAmount;
    const float h =
        freshInterval != 0 ? MeterRamp::Evaluate(&regen.RegenTickInterval, regenTime) : tickIntervalOverride;
    bool rateMode = false;
    // MaxRegen is spread over RegenRate seconds: 100 over 5 gives 20 a second before the scale
    // ramp. The floor of 0.1 prevents division by zero or a negative time. This needs an interval
    // of 0, so the amount is multiplied by dt below.
    if (regen.RegenRate.Base != 0.0f && h == 0.0f) {
        g = Eval(regen.MaxRegen) / std::max(Eval(regen.RegenRate), 0.1f);
        rateMode = true;
    }
    regenTime += dt;
    const float m = g * MeterRamp::Evaluate(&regen.RegenScaleTickAmount, regenTime);
    float o = 0.0f;
    if (h >= kMeterEpsilon) {
        tickAccumulator += dt;
        // At most one tick a frame, with the remainder carried over. With an interval of 0.5 and
        // dt 0.2, the third frame reaches 0.6, ticks once and keeps 0.1.
        if (tickAccumulator >= h) {
            tickAccumulator -= h;
            o = m;
        }
    } else {
        o = m * dt;
    }
    // The timers have already advanced, so a tick that falls due during a synchronised move is
    // dropped rather than saved up.
    if ((flags & kEnableInSync) == 0) {
        if (g_meterHooks.inSyncMove != nullptr && g_meterHooks.inSyncMove(owner)) return;
        const MeterSystem* system = MeterSystemOf(owner);
        const goSoldier* soldier = system != nullptr ? system->owner : nullptr;
        if (soldier != nullptr && soldier->moveSystem != nullptr && soldier->moveSystem->owner != soldier)
            return;
    }
    if (!(std::fabs(o) >= kMeterEpsilon)) return;
    float target = 0.0f;
    if (o > 0.0f) {
        const float bound = Eval(rateMode ? regen.RegenMax : regen.RegenMaxThreshold);
        // A value already at or beyond the bound is left there, not pulled back to it.
        if (v >= bound) return;
        target = std::min(v + o, bound);
        // Reaching the bound ends immunity and brings back the normal tick amount; the falling
        // branch does the same at its own bound.
        if (target >= bound) {
            immune = 0;
            tickAmount = Eval(regen.RegenTickAmount);
        }
    } else {
        const float bound = Eval(regen.RegenMinThreshold);
        if (v <= bound) return;
        target = std::max(v + o, bound);
        if (target <= bound) {
            immune = 0;
            tickAmount = Eval(regen.RegenTickAmount);
        }
    }
    // SetValue and SetValueClamped ignore an immune meter, so immunity is lifted for this one
    // store and then put back. The pause is cleared last, because the store may have restarted it
    // and regeneration must not hold itself up.
    const uint8_t kept = immune;
    immune = 0;
    SetValue(target, false);
    immune = kept;
    pauseActive = 0;
}

void CreatureMeter::UpdateShadow(float dt, float low, float high) {
    const dc::tMeterShadow& shadow = *definition->Shadow;
    const bool percent = (shadow.Flags & kPercentMode) != 0;
    const float range = high - low;
    const float v = value;
    float c = Eval(shadow.ShadowThreshold);
    if (percent) c = range * c * 0.01f + low;
    // Within the threshold the shadow snaps to the value and the delay starts over. In percent
    // mode with limits 0 and 200, a threshold of 5 means 10 units.
    if (std::fabs(v - shadowValue) < c) {
        shadowTimer = 0.0f;
        shadowValue = v;
        return;
    }
    shadowTimer += dt;
    if (shadowTimer <= Eval(shadow.ShadowDelay)) return;
    float h = Eval(shadow.ShadowMoveAmount) * dt;
    if (percent) h = range * h * 0.01f + low;
    // The shadow glides only in a direction whose flag is set; otherwise it jumps to the value
    // once the delay is over.
    if ((shadow.Flags & kIncrementMode) != 0 && v > shadowValue)
        shadowValue += h;
    else if ((shadow.Flags & kDecrementMode) != 0 && v < shadowValue)
        shadowValue -= h;
    else
        shadowValue = v;
}

void CreatureMeter::UpdateBar(float dt, float low, float high) {
    const dc::tMeterDisplay& bar = *definition->DisplayBar;
    // Equal limits give an empty bar instead of a division by zero.
    const float fill = high != low ? (value - low) / (high - low) : 0.0f;
    bool shown = fill >= bar.MinThreshold && fill <= bar.MaxThreshold && bar.IsHealthBar == 0;
    switch (bar.DisplayMode) {
    case kAlwaysDisplayOff:
        shown = false;
        break;
    case kAlwaysDisplayOn:
        shown = true;
        break;
    // This mode can only hide the bar; the fill thresholds and IsHealthBar still decide whether it
    // shows in the first place.
    case kShowOnUpdate:
        barDisplayTimer += dt;
        if (barDisplayTimer > bar.DisplayDuration) shown = false;
        break;
    default:
        break;
    }
    // FadeTime multiplies dt, so it acts as alpha per second: 2 fades fully in half a second.
    barAlpha = ClampToRange(barAlpha + (shown ? dt : -dt) * bar.FadeTime, 0.0f, 1.0f);
    if (barAlpha == 0.0f || bar.IsScreenRelativeMode == 0) return;
    MeterBarList& list = MeterBarList_Screen();
    if (list.Full()) return;
    const float background[4] = {bar.BackgroundColor.R, bar.BackgroundColor.G, bar.BackgroundColor.B,
                                 bar.BackgroundColor.A};
    const float colour[4] = {bar.BarColor.R, bar.BarColor.G, bar.BarColor.B, bar.BarColor.A};
    // The entry keeps a pointer to the definition's display record, which must stay alive while
    // the list is read.
    list.Push({&bar, fill, MeterBar_PackColour(background, barAlpha), MeterBar_PackColour(colour, barAlpha)});
}

} // namespace ms

void goCreature_UpdateMeters(goCreature* creature) {
    if (creature == nullptr || creature->meters == nullptr) return;
    // Read once, so the whole ring advances by the same step.
    const float dt = creature->GetScaledDeltaTime();
    ms::CreatureMeter* head = creature->meters;
    ms::CreatureMeter* meter = head;
    do {
        meter->Update(dt);
        meter = meter->next;
    } while (meter != head && meter != nullptr);
}
