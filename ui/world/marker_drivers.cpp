/*
 * Turns game state into animation times and text choices for a marker's icon.
 * MPIcon_EvaluateDriver reduces one driver record to a number, where a negative result means there
 * is nothing to apply. MPIcon_RunDrivers feeds it the definition's animations first and its texts
 * second, and compares each result with the entry's driverValues before it touches the object.
 * Game state is read through the WorldUi hooks, and a hook that is not installed counts as a
 * missing value or zero.
 */
#include "ui/world/marker_drivers.h"

#include "ui/world/markers.h"
#include "ui/world/world_hooks.h"

#include "script/entity_server.h"
#include "ui/lams_text.h"

#include <algorithm>
#include <cmath>

using namespace mpicon;

namespace {

// Scales value to range as its share of the maximum. A value above lowMark is lifted just past
// floor so that it stays visible: 5 of 100 with range 2 gives 0.1, which a floor of 0.3 turns into
// 0.305.
float MeterRatio(const MarkerMeter& m, float value, float range, float floor) {
    if (!m.hasLimits || !(m.maximum > 0.0f)) return 0.0f;
    float x = value / m.maximum * range;
    if (value > m.lowMark && x < floor) x = floor + 0.005f;
    return x;
}

// Depends on the enumerators between these two being contiguous: a kind inserted there also needs
// a soldier, and evaluates to -1 without one.
bool ReadsSoldier(uint8_t kind) {
    return kind >= kMeterDriven && kind <= kStatComparisonDrivenHealthBarVariant;
}

} // namespace

float MPIcon_EvaluateDriver(const tMPIconAnim& d, goGameObject* owner, float range, float floor) {
    const WorldUiHooks& h = WorldUi();
    goCreature* soldier = nullptr;
    if (ReadsSoldier(d.AnimBhvr)) {
        soldier = owner != nullptr && h.soldierOf != nullptr ? h.soldierOf(owner) : nullptr;
        if (soldier == nullptr) return -1.0f;
    }
    // An AnimTimeMax of zero or less leaves the upper limit to range, which is the animation's end
    // or the number of texts.
    const float hi = d.AnimTimeMax > 0.0f ? d.AnimTimeMax : range;
    MarkerMeter meter;
    auto readMeter = [&] { return h.meter != nullptr && h.meter(soldier, d.ResourceName, &meter); };
    float x = -1.0f;
    switch (d.AnimBhvr) {
    case kSetTime:
        x = d.AnimTime;
        break;
    case kMeterDriven:
    case kMeterShadowDriven:
        // An unreadable or immune meter yields 0, not -1, so the clamp below still applies it and
        // the animation goes to its start.
        if (!readMeter() || (d.MeterZeroWhenImmune != 0 && meter.immune))
            x = 0.0f;
        else
            x = MeterRatio(meter, d.AnimBhvr == kMeterDriven ? meter.current : meter.shadow, range, floor);
        break;
    case kMeterDelayDriven:
    case kMeterDelayFullDriven: {
        x = 0.0f;
        const bool found = readMeter() && meter.hasLimits;
        const float time = d.AnimBhvr == kMeterDelayDriven ? meter.delayTime : meter.delayFullTime;
        // Non-zero only while the meter is exactly full and its delay is active. A delay at 0.5 of
        // 2 with range 4 gives (1 - 0.25) * 4 = 3.
        if (found && meter.current == meter.maximum && meter.delayActive && time != 0.0f)
            x = (1.0f - meter.delayed / time) * range;
        break;
    }
    case kMeterMaxDriven: {
        const float maximum = readMeter() && meter.hasLimits ? meter.maximum : 0.0f;
        // Counts the whole steps beyond the first: a maximum of 100 with granularity 25 gives
        // floor(75 / 25) = 3, times Scale.
        x = d.MeterGranularity != 0.0f
                ? std::floor((maximum - d.MeterGranularity) / d.MeterGranularity) * d.Scale
                : 0.0f;
        break;
    }
    case kPickupRemainingTimeDriven: {
        float t = 0, v = 0;
        x = h.pickupTime != nullptr && h.pickupTime(soldier, d.ResourceName, &t, &v) && v != 0.0f
                ? t / v * range
                : 0.0f;
        break;
    }
    case kAttributeDriven: {
        float value = 0;
        if (h.attribute == nullptr || !h.attribute(soldier, d.ResourceName, &value)) return -1.0f;
        x = (value + d.AttributeOffset) * d.Scale;
        break;
    }
    case kStatComparisonDriven:
    case kStatComparisonDrivenHealthBarVariant: {
        float diff = h.stat != nullptr ? h.stat(soldier, d.StatB) - h.stat(soldier, d.StatA) : 0.0f;
        // Rests the difference in the middle of its whole step, so 2.7 becomes 2.5 and -0.2
        // becomes -0.5.
        if (d.AnimBhvr == kStatComparisonDrivenHealthBarVariant) diff = std::floor(diff) + 0.5f;
        // An empty stat range gives AnimTimeMin rather than a division by zero.
        const float span = d.StatMax - d.StatMin;
        const float t =
            span != 0.0f ? (std::min(std::max(diff, d.StatMin), d.StatMax) - d.StatMin) / span : 0.0f;
        x = (1.0f - t) * d.AnimTimeMin + t * hi;
        break;
    }
    case kSpecialRageGrabText:
        x = h.rageGrabCount != nullptr ? static_cast<float>(h.rageGrabCount()) : 0.0f;
        break;
    default:
        return -1.0f;
    }
    // Must precede the clamp, which would otherwise raise "no value" to AnimTimeMin and make it
    // look valid. The negated test also lets NaN out here.
    if (!(x > -1.0f)) return x;
    return std::min(std::max(x, d.AnimTimeMin), hi);
}

void MPIcon_RunDrivers(UIMarkerElement* element, UIMarkerEntry* entry, goGameObject* object) {
    const WorldUiHooks& h = WorldUi();
    const tMPIcon* def = entry->definition;
    goGameObject* owner = element != nullptr ? element->object : nullptr;
    // 1.
    const uint32_t anims = def->Anims != nullptr ? def->AnimsCount : 0;
    if (anims > 0 && h.hasAnimClient != nullptr && h.hasAnimClient(object)) {
        bool changed = false;
        for (uint32_t i = 0; i < anims; ++i) {
            const tMPIconAnim& a = def->Anims[i];
            float end = 0, floor = 0;
            if (h.findAnim == nullptr || !h.findAnim(object, a.AnimName, &end, &floor)) continue;
            const float v = MPIcon_EvaluateDriver(a, owner, end, floor);
            // Skips NaN and negative results, leaving both the remembered value and the animation
            // as they were.
            if (!(v >= 0.0f)) continue;
            if (i < kMarkerDriverValues) {
                if (v == entry->driverValues[i]) continue;
                entry->driverValues[i] = v;
            }
            if (h.setAnimTime != nullptr) h.setAnimTime(object, a.AnimName, v);
            changed = true;
        }
        if (changed && h.advanceAnim != nullptr) h.advanceAnim(object);
    }
    // 2.
    const uint32_t texts = def->TextObjects != nullptr ? def->TextObjectsCount : 0;
    for (uint32_t j = 0; j < texts; ++j) {
        const tMPIconTextObject& t = def->TextObjects[j];
        const uint32_t count = t.Values != nullptr ? t.ValuesCount : 0;
        // The count serves as range, and the fraction is cut off when indexing: 2.7 picks
        // Values[2]. A result equal to the count is turned away below, which keeps the index in
        // bounds.
        const float v = MPIcon_EvaluateDriver(t.Driver, owner, static_cast<float>(count), 0.0f);
        if (!(v >= 0.0f) || !(v < static_cast<float>(count))) continue;
        // Texts follow the animations in the same array: with three animations the first text uses
        // slot 3, whether or not the object has an animation client.
        const uint32_t slot = anims + j;
        if (slot < kMarkerDriverValues) {
            if (v == entry->driverValues[slot]) continue;
            entry->driverValues[slot] = v;
        }
        const tMPIconTextObjectText& choice = t.Values[static_cast<uint32_t>(v)];
        const char* text = nullptr;
        // A negative LamsId selects the literal Text of the record.
        if (choice.LamsId >= 0) {
            if (Lams_LookupText(choice.LamsId, &text) == 0 && text == nullptr) continue;
        } else {
            text = choice.Text;
        }
        if (text == nullptr) continue;
        if (h.setText != nullptr) h.setText(object, t.TextObjectName, text);
    }
}
