// The chained blade's flights: the toss casts it on its chain toward the point under the aim
// camera, holds it taut while the owner's attack keeps its hold window open and then starts the
// return; the return pulls it along a curve onto the catch point and catches it. Both ask the
// owner for the chain's length, target and tension; an owner without a chain ignores them.
#pragma once

#include "core/math/quat.h"
#include "gameplay/weapons/throw_modes/throw_mode_records.h"
#include "gameplay/weapons/throwable.h"

namespace attachment {

/// The event whose window keeps a taut chained blade out.
inline constexpr const char* kChainThrowPersistEvent = "SCR_ChainedWeaponThrowPersist";
constexpr int32_t kChainCatchMove = 101;
constexpr int32_t kChainYankMove = 108;

class ThrowModeChainToss final : public ThrowMode {
public:
    ThrowModeChainToss(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    /// The slack released once the throw animation passes PercentSlackRelease (also OnWindUp).
    bool WindUp(float dt, float progress) override;
    bool IsCollisionActive() const override { return true; } // also AllowsCatch

    /// Remembers the reach; a chained owner's chain becomes reach × 1.125 long.
    void SetTossReach(float reach);
    /// Whether an active move of the owner holds the persist event's window open now.
    bool IsThrowPersistWindowActive() const;

    const dc::tThrowModeChainToss* record;
    Quat startOrientation, endOrientation;
    Vec4 startPoint, launchVelocity, velocity, tautPoint;
    float gravity = 9.82f, rangeSquared = 0.0f, duration = 0.0f, elapsed = 0.0f, tautTimer = 0.0f,
          rollAngle = 0.0f, reach = 1.0f;
    int32_t phase = 0; // 0 outbound, 1 taut
    bool released = false, hit = false, yankPlayed = false;

private:
    void Initialise();
    bool OutboundStep(float dt);
    bool TautStep(float dt);
    bool ChainedOwner() const;
};
static_assert(sizeof(ThrowModeChainToss) <= kThrowModeStorageSize &&
              alignof(ThrowModeChainToss) <= kThrowModeStorageAlign);

class ThrowModeChainReturn final : public ThrowMode {
public:
    ThrowModeChainReturn(tThrowable* throwable, const dc::tThrowModeData* data);
    void Begin(Vec4 target, const ThrowLaunch* launch) override;
    bool Update(float dt) override;
    bool IsCollisionActive() const override { return false; } // also AllowsCatch
    bool IsReturnMode() const override { return true; }
    bool RespondsToCreatureCollision() const override { return false; }

    const dc::tThrowModeChainReturn* record;
    Vec4 startPoint;
    Quat startOrientation;
    float duration = 0.0f, elapsed = 0.0f;
};
static_assert(sizeof(ThrowModeChainReturn) <= kThrowModeStorageSize &&
              alignof(ThrowModeChainReturn) <= kThrowModeStorageAlign);

} // namespace attachment
