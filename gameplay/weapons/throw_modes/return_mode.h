// The return flight: pulls a stuck weapon free after a shaking delay, then flies a bent curve to
// the catch point beside the owner (through the hostile creatures it picks on the way when the
// record allows more than none), times the arrival to the owner's catch move when asked, and
// hands the weapon back ("StartReturn", "OnCatch", then the throwable's "BackInHand").
#pragma once

#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable.h"

namespace attachment {

class ThrowModeReturn final : public ThrowMode {
public:
    ThrowModeReturn(tThrowable* throwable, const dc::tThrowModeData* data);
    ~ThrowModeReturn() override;

    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    bool IsCollisionActive() const override; // also AllowsCatch
    bool LetsGoOfHand() const override { return false; }
    bool IsReturnMode() const override { return true; }
    bool RespondsToCreatureCollision() const override;

    /// Switches to the flight back ("StartReturn"); may not end the mode.
    void StartReturnFlight();
    /// Spin, flight time and the catch sync.
    void PlanReturnFlight();
    /// Moves a far weapon above and behind the owner, hidden, with a short delay.
    void WarpNearOwner();

    const dc::tThrowModeReturn* record; // null: a record too short for a return (the mode idles)
    Mat44 gripFrame;
    Vec4 blendStart;
    float blendLeft = 0.0f, blendDuration = 0.0f;
    bool redirecting = false;
    Vec4 pathStart;
    float shakeClock = 0.0f, shakeAmplitude = 0.0f, lastShake = 0.0f;
    float returnDistance = 0.0f, delayLeft = 0.0f, spinTotal = 0.0f;
    Vec4 handDirection;
    float timeLeft = 0.0f, flightTime = 0.0f;
    int32_t targetsLeft = 0;
    bool begun = false;
    bool hiddenForWarp = false;
    bool planned = false;
    bool catchMoveStarted = false;
    bool visiting = false; // flying through targets on the way back

private:
    void SetUp();
    /// True when the weapon may fly.
    bool DelayStep(float dt);
    /// The flight; true when the mode ended in it.
    bool FlightStep(float dt);
};
static_assert(sizeof(ThrowModeReturn) <= kThrowModeStorageSize &&
              alignof(ThrowModeReturn) <= kThrowModeStorageAlign);

} // namespace attachment
