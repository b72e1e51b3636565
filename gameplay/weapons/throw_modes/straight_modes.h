// The flights on a simple path from the release point: the ballistic projectile, the straight
// throw that spins a planned number of turns and homes on a locked target, and the throw down in
// front of the owner that arrives after whole turns.
#pragma once

#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable.h"

namespace attachment {

class ThrowModeProjectile final : public ThrowMode {
public:
    ThrowModeProjectile(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;

    const dc::tThrowModeProjectile* record;
    Vec4 velocity;
    float gravity = 0.0f;
};

class ThrowModeStraight final : public ThrowMode {
public:
    ThrowModeStraight(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;

    Vec4 handPosition;
    Vec4 direction;
    float spinRate = 0.0f, plannedDistance = 0.0f, spinAngle = 0.0f, speed = 0.0f, elapsed = 0.0f;
};

class ThrowModeThrowDown final : public ThrowMode {
public:
    ThrowModeThrowDown(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    /// The point the throw down aims at.
    Vec4 ComputeThrowDownTarget();

    const dc::tThrowModeThrowDown* record;
    Mat44 startFrame;
    Vec4 direction;
    float totalSpin = 0.0f, totalDistance = 0.0f;
};

static_assert(sizeof(ThrowModeProjectile) <= kThrowModeStorageSize &&
              alignof(ThrowModeProjectile) <= kThrowModeStorageAlign);
static_assert(sizeof(ThrowModeStraight) <= kThrowModeStorageSize &&
              alignof(ThrowModeStraight) <= kThrowModeStorageAlign);
static_assert(sizeof(ThrowModeThrowDown) <= kThrowModeStorageSize &&
              alignof(ThrowModeThrowDown) <= kThrowModeStorageAlign);

} // namespace attachment
