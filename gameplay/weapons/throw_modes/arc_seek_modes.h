// The curved flights: the arc up and back along one eight-point curve through the target to the
// catch point (rebuilt every frame as the owner moves), and the seek that flies a bent curve onto
// the most recently painted live creature and chains to the next.
#pragma once

#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throw_modes/throw_mode_seams.h"
#include "gameplay/weapons/throwable.h"

namespace attachment {

class ThrowModeArcUp final : public ThrowMode {
public:
    ThrowModeArcUp(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    float GetSpinSpeed() const override { return spinRate; } // also GetSpinRate
    /// The eight points from the release point through the target to the catch point.
    void BuildCurve();

    const dc::tThrowModeArcUp* record;
    Vec4 points[8];
    float speed = 0.0f, spinAngle = 0.0f, spinRate = 0.0f, distance = 0.0f, length = 0.0f;
    bool targetReached = false;

private:
    void Start(Vec4 target);
};

class ThrowModeSeekTarget final : public ThrowMode {
public:
    ThrowModeSeekTarget(tThrowable* throwable, const dc::tThrowModeData* data);
    ~ThrowModeSeekTarget() override;
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    /// The four points onto the taken entry's point (its joint's when it names one).
    void BuildSeekCurve(float loop);
    /// Whether a creature met on the way is the sought one with the flight nearly done (the owner
    /// then seeks on instead of taking the contact).
    bool ReachedSought(uint64_t creature) const;

    Vec4 points[4];
    Vec4 startTangent, endTangent, travel;
    PaintedTarget entry;
    float spinAngle = 0.0f, distance = 0.0f, loopFactor = 1.0f, speedFactor = 1.0f, progress = 0.0f;
};

static_assert(sizeof(ThrowModeArcUp) <= kThrowModeStorageSize &&
              alignof(ThrowModeArcUp) <= kThrowModeStorageAlign);
static_assert(sizeof(ThrowModeSeekTarget) <= kThrowModeStorageSize &&
              alignof(ThrowModeSeekTarget) <= kThrowModeStorageAlign);

/// The handles of the creature sought now and the one before (a second seek of the same one
/// loops); cleared by tests.
void SeekTargets_Reset();

} // namespace attachment
