// The rake (type 44): a point driven along the ground away from the holder, turning at a constant
// rate and following the terrain by a vertical probe each frame, leaving a concussion each time
// it has travelled ConcussionMinLength from the last one, until it is MaxDistance from where it
// started. Every Activate restarts the travel. Game thread.
#pragma once

#include "core/math/vec4.h"
#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goGameObject;
class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tRakeFeature, RakeMode) == 32 && offsetof(dc::tRakeFeature, MaxDistance) == 36 &&
              offsetof(dc::tRakeFeature, Speed) == 40 &&
              offsetof(dc::tRakeFeature, ConcussionMinLength) == 44 &&
              offsetof(dc::tRakeFeature, StartAngle) == 48 &&
              offsetof(dc::tRakeFeature, RandomOffsetAngle) == 52 &&
              offsetof(dc::tRakeFeature, MaxHeightDelta) == 56 &&
              offsetof(dc::tRakeFeature, RotationSpeed) == 60 &&
              offsetof(dc::tRakeFeature, ConcussionAttachToMovingPlatform) == 64 &&
              offsetof(dc::tRakeFeature, Heap) == 68 && offsetof(dc::tRakeFeature, Concussion) == 72);
#pragma GCC diagnostic pop

// eRakeMode
constexpr uint8_t kRakeModeDefault = 0;
constexpr uint8_t kRakeModeAlignToTarget = 1;
constexpr uint8_t kRakeModeAlignToLastHit = 2;

/// What the ground probe reports: the hit point, the hit body's object and its joint (part).
struct RakeGroundHit {
    Vec4 point;
    goGameObject* object;
    int32_t joint; // -1: none
};

/// The rake's services; a null member uses the real one.
struct RakeHost {
    /// The closest hit of the ray from `from` down to `to` in the collision world; false: none.
    bool (*probe)(Vec4 from, Vec4 to, RakeGroundHit* hit);
    /// The holder's scaled frame step (GetObjectTimeScale).
    float (*timeStep)(goSoldier* holder);
};
void RakeHost_Install(const RakeHost& host);

class alignas(16) RakeFeature final : public PickupFeature {
public:
    RakeFeature(goSoldier* creature, const dc::tRakeFeature* definition);
    /// The travel restarted at the holder: the heading by the mode (the facing without a target),
    /// turned by StartAngle and a random offset. False without a Concussion (the feature stays
    /// turning on; Update still runs).
    bool Activate() override;
    /// One step of the point; a concussion when it has gone far enough; always 1.
    int32_t Update(int32_t currentState) override;

    goSoldier* creature;
    const dc::tRakeFeature* definition;
    Vec4 current = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 start = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    Vec4 direction = Vec4_Set(0.0f, 0.0f, 1.0f, 0.0f);
    Vec4 lastConcussion = Vec4_Set(0.0f, 0.0f, 0.0f, 1.0f);
    float angle = 0.0f;
};

} // namespace pickup
