// The lob: a ballistic throw under the world's gravity and air drag that homes on a locked target
// with a parabola solved again every frame, and ends when it falls too far below the hand.
#pragma once

#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable.h"

namespace attachment {

class ThrowModeLobToss final : public ThrowMode {
public:
    ThrowModeLobToss(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    float GetSpinSpeed() const override { return spinRate; } // also GetSpinRate

    /// The point dt on along the parabola from the curve point to the goal (arrived at its end).
    Vec4 ParabolaStep(Vec4 goal, float dt);
    /// The free flight's next point (gravity, the speed cap, the drag in 1/30 s steps).
    Vec4 FreeFlightStep(float dt);

    Mat44 startFrame;
    const dc::tThrowModeLobToss* record;
    Vec4 curvePoint, launchPoint, launchVelocity, velocity, aimLine, previousPoint;
    int32_t phase = 0; // 0 free flight, 1 homing on the locked target
    float horizontalSpeed = 0.0f, lastDragTime = 0.0f, dragStart = 0.0f, spinRate = 0.0f, gravity = 9.82f,
          elapsed = 0.0f;
    bool arrived = false, firstStep = true;
    float aimBlend = 1.0f; // 1: no blend

private:
    void Initialise();
};
static_assert(sizeof(ThrowModeLobToss) <= kThrowModeStorageSize &&
              alignof(ThrowModeLobToss) <= kThrowModeStorageAlign);

} // namespace attachment
