// The flights that circle or pass through: the whirlwind that flies a bent curve to a point in
// front of the owner, circles it in a wobbling ellipse for a set time and leaves once it heads
// back toward the hand, and the multi-hit that hands the whole flight to the owner's flight
// through its target list.
#pragma once

#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable.h"

namespace attachment {

class ThrowModeWhirlWind final : public ThrowMode {
public:
    ThrowModeWhirlWind(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    /// The approach curve from the position to the circle round the point (lifted over the
    /// ground below it), and the radius and speed of the circling.
    void BuildWhirlCurve(Vec4 point);

    const dc::tThrowModeWhirlWind* record;
    Vec4 points[4];
    Vec4 orbitOffset, lastDirection, centre;
    float orbitAngle = 0.0f, speed = 0.0f, orbitSpeed = 0.0f, radius = 1.0f, elapsed = 0.0f, distance = 0.0f,
          curveLength = 0.0f;
    int32_t targetCount = 0;
    bool orbiting = false;

private:
    void Start(Vec4 target);
};

class ThrowModeMultiHit final : public ThrowMode {
public:
    ThrowModeMultiHit(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;

    int32_t scratch = 0;
};

static_assert(sizeof(ThrowModeWhirlWind) <= kThrowModeStorageSize &&
              alignof(ThrowModeWhirlWind) <= kThrowModeStorageAlign);
static_assert(sizeof(ThrowModeMultiHit) <= kThrowModeStorageSize &&
              alignof(ThrowModeMultiHit) <= kThrowModeStorageAlign);

} // namespace attachment
