/*
 * Eases a creature's time scale or character scale from 1 to a target and back. The shared base
 * turns the value's present place into an elapsed time on the tween; Update then adds the game
 * step to that time and writes the tween's value until its Time is used up. The concrete features
 * supply the reading and writing. The tween pointers lead into the definition, which has to
 * outlive the feature.
 */
#include "gameplay/pickups/features/eased_features.h"

#include "core/math/hermite_ease.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/pickups/pickup_instance.h"
#include "shim/soundkit/soundkit.h"

#include <algorithm>

namespace pickup {

namespace {

constexpr const char* kPlaybackRate = "Playback_Rate_World";

float GameStep() {
    return Instance_Host().frameStep != nullptr ? Instance_Host().frameStep() : 0.0f;
}
/// (v − from) / (to − from) in [0, 1]; 0 when the two ends meet or the value is no number.
float FractionOf(float v, float from, float to) {
    // With from 1 and to 0.5, a value of 0.8 gives -0.2 / -0.5 = 0.4, so one formula serves
    // targets below and above 1.
    const float f = (v - from) / (to - from);
    return f > 0.0f ? std::min(f, 1.0f) : 0.0f;
}
HermiteEaseRecord Record(const dc::tTween& tween) {
    return {tween.Time, tween.EaseIn, tween.EaseOut, tween.LengthIn, tween.LengthOut};
}

} // namespace

float Tween_Evaluate(float from, float to, float t, const dc::tTween& tween) {
    return HermiteEase_TimedBlend(from, to, t, Record(tween));
}

float HermiteEase_Evaluate(float fraction, const dc::tTween& tween) {
    if (!(tween.Time > 0.0f) || !(fraction > 0.0f)) return 0.0f;
    if (fraction >= 1.0f) return tween.Time;
    // The ease is monotone: halve the interval until it is below a microsecond or so.
    float low = 0.0f, high = tween.Time;
    // Each pass keeps the half that still holds the wanted fraction: with Time 1 and a midpoint
    // value below it, [0, 1] becomes [0.5, 1]. The fixed count ends the search even when floats
    // can no longer split the interval.
    for (int i = 0; i < 32; ++i) {
        const float mid = 0.5f * (low + high);
        if (Tween_Evaluate(0.0f, 1.0f, mid, tween) < fraction) low = mid;
        else high = mid;
    }
    return 0.5f * (low + high);
}

EasedValueFeature::EasedValueFeature(goSoldier* creature_, float target_, const dc::tTween* apply_,
                                     const dc::tTween* remove_)
    : creature(creature_), target(target_), apply(apply_), remove(remove_) {}

bool EasedValueFeature::Activate() {
    if (creature == nullptr) return true; // nothing to ease
    // At target 0.5 a creature standing at 0.75 is halfway, so elapsed starts where the apply
    // tween yields 0.75 and the value does not jump.
    elapsed = HermiteEase_Evaluate(FractionOf(Read(), 1.0f, target), *apply);
    return false;
}

bool EasedValueFeature::Deactivate() {
    if (creature == nullptr) return true;
    elapsed = HermiteEase_Evaluate(FractionOf(Read(), target, 1.0f), *remove);
    OnDeactivate();
    return false;
}

int32_t EasedValueFeature::Update(int32_t state_) {
    if (creature == nullptr) return 1;
    elapsed += GameStep();
    switch (state_) {
    case kFeatureTurningOn:
        Write(Tween_Evaluate(1.0f, target, elapsed, *apply));
        WhileOn();
        return apply->Time <= elapsed ? 2 : 1;
    case kFeatureOn:
        WhileOn();
        return 1;
    case kFeatureTurningOff:
        Write(Tween_Evaluate(target, 1.0f, elapsed, *remove));
        return remove->Time <= elapsed ? 2 : 1;
    default:
        return 0;
    }
}

UseTimeScaleFeature::UseTimeScaleFeature(goSoldier* creature_, const dc::tUseTimeScaleFeature* definition_)
    : EasedValueFeature(creature_, definition_->Scale, &definition_->ApplyTween, &definition_->RemoveTween),
      definition(definition_) {}

UseTimeScaleFeature::~UseTimeScaleFeature() {
    // A pickup dropped mid-change would otherwise leave the creature slowed for good.
    if (creature != nullptr && state != kFeatureOff) Write(1.0f);
}

float UseTimeScaleFeature::Read() const {
    return creature->timeScaleFactors[0];
}
void UseTimeScaleFeature::Write(float value) {
    creature->SetTimeScale(0, value, 1.0f);
}
void UseTimeScaleFeature::WhileOn() {
    // Sound takes the full Scale from the first Update, while the creature's own factor is still
    // easing.
    soundkit::SetRTPCValue(kPlaybackRate, definition->Scale);
}
void UseTimeScaleFeature::OnDeactivate() {
    soundkit::SetRTPCValue(kPlaybackRate, 1.0f);
}

UseCharacterScaleFeature::UseCharacterScaleFeature(goSoldier* creature_,
                                                   const dc::tUseCharacterScaleFeature* definition_)
    : EasedValueFeature(creature_, definition_->Scale, &definition_->ApplyTween, &definition_->RemoveTween),
      definition(definition_) {}

// The reset sits in the concrete class because Write is pure virtual by the time the base
// destructor runs. Unlike the time scale's, it does not depend on the state.
UseCharacterScaleFeature::~UseCharacterScaleFeature() {
    if (creature != nullptr) Write(1.0f);
}

float UseCharacterScaleFeature::Read() const {
    return creature->scale;
}
void UseCharacterScaleFeature::Write(float value) {
    creature->scale = value;
}

} // namespace pickup
