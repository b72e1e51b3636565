// The two timer features: TimerFeature (type 1) lets its stage's kPETimer triggers fire when its
// time is up; DeactivateOnTimeoutFeature (type 20) counts down in view of the UI (centiseconds).
// Both answer 0 from Update when done, which has the instance deactivate the pickup. Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

class goCreatureController;

namespace pickup {

class TimerFeature final : public PickupFeature {
public:
    TimerFeature(goCreatureController* controller, int32_t pickup, const dc::tTimerFeature* definition);
    bool Activate() override;
    /// Counts only in state 2: the game's step, or the creature's own with UseCreatureTime.
    int32_t Update(int32_t state) override;
    void RecomputeDuration();
    bool CanRefresh() const { return definition->CanRefresh != 0; }

    goCreatureController* controller;
    int32_t pickup;
    const dc::tTimerFeature* definition;
    float remaining;
};

class DeactivateOnTimeoutFeature final : public PickupFeature {
public:
    DeactivateOnTimeoutFeature(goCreatureController* controller, int32_t pickup,
                               const dc::tDeactivateOnTimeoutFeature* definition);
    /// Starts the countdown and tells the UI (325) its length in centiseconds.
    bool Activate() override;
    /// Counts in every state: 327 each frame, 326 and the answer 0 at the end.
    int32_t Update(int32_t state) override;
    void RecomputeDuration();
    bool CanRefresh() const { return definition->CanRefresh != 0; }

    goCreatureController* controller;
    int32_t pickup;
    int32_t startCentiseconds;
    const dc::tDeactivateOnTimeoutFeature* definition;
    float remaining;
};

} // namespace pickup
