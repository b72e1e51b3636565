// Features that ease a state of their creature to a target and back instead of switching it:
// the time scale (type 10, factor 0 of the creature's time scales) and the character scale
// (type 17). Activate and Deactivate start the transition from wherever the value stands, so a
// change cut short continues rather than restarts; Update moves it by the game's step (not the
// creature's own) and answers 2 once the tween's time has passed. Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tUseTimeScaleFeature, Scale) == 32 &&
              offsetof(dc::tUseTimeScaleFeature, ApplyTween) == 36 &&
              offsetof(dc::tUseTimeScaleFeature, RemoveTween) == 56 &&
              offsetof(dc::tUseCharacterScaleFeature, Scale) == 32 &&
              offsetof(dc::tUseCharacterScaleFeature, ApplyTween) == 36 &&
              offsetof(dc::tUseCharacterScaleFeature, RemoveTween) == 56 && sizeof(dc::tTween) == 20);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureUseTimeScale = 10;
constexpr uint8_t kFeatureUseCharacterScale = 17;

/// from → to after t seconds of the tween; `to` when its Time is 0.
float Tween_Evaluate(float from, float to, float t, const dc::tTween& tween);
/// The time at which the tween stands `fraction` of the way (0..1); 0 for a Time of 0.
float HermiteEase_Evaluate(float fraction, const dc::tTween& tween);

/// The scheme both share: V the creature's value, T the target, 1 neutral.
class EasedValueFeature : public PickupFeature {
public:
    EasedValueFeature(goSoldier* creature, float target, const dc::tTween* apply, const dc::tTween* remove);
    /// Continues from the value's place between 1 and the target; false (Update ends it).
    bool Activate() override;
    bool Deactivate() override;
    /// 2 once the state's tween has run its Time, 1 before and while on, 0 in any other state.
    int32_t Update(int32_t state) override;

    virtual float Read() const = 0;
    virtual void Write(float value) = 0;
    /// Each Update while turning on or on.
    virtual void WhileOn() {}
    virtual void OnDeactivate() {}

    goSoldier* creature;
    float target;
    const dc::tTween* apply;
    const dc::tTween* remove;
    float elapsed = 0.0f;
};

class UseTimeScaleFeature final : public EasedValueFeature {
public:
    UseTimeScaleFeature(goSoldier* creature, const dc::tUseTimeScaleFeature* definition);
    /// The factor back at 1 unless the feature never ran.
    ~UseTimeScaleFeature() override;
    float Read() const override;
    void Write(float value) override;
    /// "Playback_Rate_World" at Scale for every sound object.
    void WhileOn() override;
    /// "Playback_Rate_World" back at 1.
    void OnDeactivate() override;

    const dc::tUseTimeScaleFeature* definition;
};

class UseCharacterScaleFeature final : public EasedValueFeature {
public:
    UseCharacterScaleFeature(goSoldier* creature, const dc::tUseCharacterScaleFeature* definition);
    /// The creature at its normal size again.
    ~UseCharacterScaleFeature() override;
    float Read() const override;
    void Write(float value) override;

    const dc::tUseCharacterScaleFeature* definition;
};

} // namespace pickup
