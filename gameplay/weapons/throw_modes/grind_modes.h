// The flights that hold the weapon in one place or bounce it off a hit: the deflect-smash that
// flies a short slowed arc away from what it hit while it turns to its new heading, the grind
// that spins on the spot it hit (riding the object) and then goes home, and the grind-smash that
// flies out to a hover point, grinds there faster and faster with a wobble, smashes down in an
// arc and ends itself a second after the smash lands.
#pragma once

#include "core/math/quat.h"
#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable.h"

namespace attachment {

class ThrowModeDeflectSmash final : public ThrowMode {
public:
    ThrowModeDeflectSmash(tThrowable* throwable, const dc::tThrowModeData* data);
    /// The target is ignored; the launch is the hit the bounce starts from.
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    float GetSpinSpeed() const override { return spinRate; } // also GetSpinRate
    bool RespondsToCreatureCollision() const override;       // also RespondsToCreatureHits

    const dc::tThrowModeDeflectSmash* record;
    Mat44 endFrame;
    Quat endOrientation, startOrientation;
    Vec4 bounceStart, velocity;
    float speed = 0.0f, bounceSpeed = 0.0f, spinAcceleration = 0.0f, spinRate = 0.0f, initialSpinRate = 0.0f,
          spinAngle = 0.0f, fallClock = 0.0f, timeFactor = 1.0f;
    float tilt = 0.0f; // the random tilt of the bounce, radians (signed)
};

class ThrowModeGrind final : public ThrowMode {
public:
    ThrowModeGrind(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;

    const dc::tThrowModeGrind* record;
    Mat44 attachFrame; // the hit point in the hit object's (joint's) frame
    float spinAngle = 0.0f, spinTimeLeft = 0.0f, spinSpeed = 0.0f;
    uint64_t rideObject = 0;
    int32_t rideJoint = -1;

private:
    void Start(Vec4 target, const ThrowLaunch* launch);
};

class ThrowModeGrindSmash final : public ThrowMode {
public:
    ThrowModeGrindSmash(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    float GetSpinSpeed() const override { return spinRate; } // also GetSpinRate
    bool RespondsToCreatureCollision() const override;       // also RespondsToCreatureHits

    enum Phase : int32_t { kFlyOut = 0, kGrind = 1, kSmash = 2, kEnd = 3 };

    /// The spin, the wobble and the placement of phases 0 to 2.
    void SpinPose(float dt);
    /// The point of the joint last hit, through the hit-local frame; false without a live one.
    bool HitJointPoint(Vec4* out) const;

    const dc::tThrowModeGrindSmash* record;
    Vec4 smashDirection, arcOrigin, start;
    float flyOutDuration = 0.0f, speed = 0.0f, spinAcceleration = 0.0f, spinRate = 0.0f, spinAngle = 0.0f,
          phaseTimer = 0.0f, endClock = 0.0f, wobblePhase = 0.0f;
    float arcAngle = 0.0f; // θ of the smash arc
    int32_t phase = kFlyOut;
    bool endStageMarked = false;
};

static_assert(sizeof(ThrowModeDeflectSmash) <= kThrowModeStorageSize &&
              alignof(ThrowModeDeflectSmash) <= kThrowModeStorageAlign);
static_assert(sizeof(ThrowModeGrind) <= kThrowModeStorageSize &&
              alignof(ThrowModeGrind) <= kThrowModeStorageAlign);
static_assert(sizeof(ThrowModeGrindSmash) <= kThrowModeStorageSize &&
              alignof(ThrowModeGrindSmash) <= kThrowModeStorageAlign);

} // namespace attachment
