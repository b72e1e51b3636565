// Features that play on the holder's model: an animation when the feature turns on and another
// when it turns off (type 35: on the holder, a carried throwable, a child object or a world-marker
// icon, resolved late when missing; icon animations restart when they end), and a joint shown
// while the feature is on (type 40, optionally after a material swap; retried until shown).
// Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class anmClient;
class goCreatureController;
class goGameObject;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tPlayAnimationFeature, ApplyAnimation) == 32 &&
              offsetof(dc::tPlayAnimationFeature, RemoveAnimation) == 40 &&
              offsetof(dc::tPlayAnimationFeature, TimeScaleBehavior) == 48 &&
              offsetof(dc::tPlayAnimationFeature, AttachName) == 56 &&
              offsetof(dc::tPlayAnimationFeature, ChildObjectName) == 64 &&
              offsetof(dc::tPlayAnimationFeature, IconName) == 72 &&
              offsetof(dc::tShowJointFeature, Name) == 32 &&
              offsetof(dc::tShowJointFeature, SwapMaterialName) == 40 &&
              offsetof(dc::tShowJointFeature, AttachmentName) == 48 &&
              offsetof(dc::tShowJointFeature, AttachName) == 56);
#pragma GCC diagnostic pop

constexpr uint8_t kFeaturePlayAnimation = 35;
constexpr uint8_t kFeatureShowJoint = 40;
// eTimeScaleBehavior
constexpr uint8_t kTimeScaleDefault = 0;
constexpr uint8_t kTimeScaleIgnoreSlowdown = 1;
/// Players one start hands back at most.
constexpr int32_t kPlayAnimationPlayers = 512;

/// Starts the animation at the location ((group << 16) + entry packed as the set packs it) on
/// the client; play-once players end at their clip's end; with kTimeScaleIgnoreSlowdown the
/// players run on the client's clock. How many started.
uint32_t PlayAnimation_Play(anmClient* client, int32_t location, uint8_t timeScaleBehavior);
/// Every player of the animation that is not ending yet is asked to end.
void PlayAnimation_Stop(anmClient* client, int32_t location);

class PlayAnimationFeature final : public PickupFeature {
public:
    PlayAnimationFeature(goCreatureController* controller, const dc::tPlayAnimationFeature* definition);
    /// Stops the remove animation and plays the apply one; true.
    bool Activate() override;
    /// Stops the apply animation and plays the remove one; true.
    bool Deactivate() override;
    /// Resolves a missing target; restarts an icon animation that has ended; 1.
    int32_t Update(int32_t state) override;

    void ResolveTarget();
    /// The animated client (the target's, or its icon's) and the locations still missing.
    anmClient* ResolveAnims();

    goCreatureController* controller;
    uint64_t target = 0;
    anmClient* animation = nullptr;
    const dc::tPlayAnimationFeature* definition;
    int32_t applyLocation = -1;
    int32_t removeLocation = -1;
};

class ShowJointFeature final : public PickupFeature {
public:
    ShowJointFeature(goCreatureController* controller, const dc::tShowJointFeature* definition);
    bool Activate() override;
    bool Deactivate() override;
    /// Tries again until the joint was shown; 1.
    int32_t Update(int32_t state) override;

    /// The model (the throwable's, the named attachment's or the holder's object), the swap
    /// first when showing, then the joint and what is bound to it; false when a piece is missing.
    bool Apply(bool show);

    goCreatureController* controller;
    const dc::tShowJointFeature* definition;
    uint64_t shown = 0;
};

} // namespace pickup
