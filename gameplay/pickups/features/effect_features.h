// Features that make a pickup seen and felt: a list of effects played on the holder once the
// throwables they attach to are present (type 23), a post effect held while the feature is on
// (type 24) and a timed controller rumble (type 49). The blends go through the post-effect
// blenders; the effects through the effect-play seam of the game objects. Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;
class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tPlayFxFeature, Heap) == 32 && offsetof(dc::tPlayFxFeature, Effects) == 40 &&
              offsetof(dc::tPlayScreenFxFeature, Heap) == 32 &&
              offsetof(dc::tPlayScreenFxFeature, Name) == 40 &&
              offsetof(dc::tPlayScreenFxFeature, ApplyTween) == 48 &&
              offsetof(dc::tPlayScreenFxFeature, RemoveTween) == 68 &&
              offsetof(dc::tTriggerRumbleFeature, Effect) == 32 &&
              offsetof(dc::tTriggerRumbleFeature, Duration) == 40 &&
              offsetof(dc::tTriggerRumbleFeature, Weight) == 44 && offsetof(dc::tPlayFX, AttachName) == 0);
#pragma GCC diagnostic pop

constexpr uint8_t kFeaturePlayFx = 23;
constexpr uint8_t kFeaturePlayScreenFx = 24;
constexpr uint8_t kFeatureTriggerRumble = 49;
/// The blend owner kinds the blenders keep for these features.
constexpr int32_t kScreenFxOwnerKind = 5;
constexpr int32_t kRumbleOwnerKind = 10;

/// 16 play handles and how many are in use.
struct fxPlayHandleList {
    static constexpr int32_t kCapacity = 16;
    uint64_t handles[kCapacity];
    int32_t count;
};

/// Whether the holder is a soldier that carries a throwable for every entry naming one.
bool PlayFx_IsReady(goSoldier* holder, const dc::tPlayFxFeature* definition);

class PlayFxFeature final : public PickupFeature {
public:
    PlayFxFeature(goCreatureController* controller, const dc::tPlayFxFeature* definition);
    /// Stops what it still plays.
    ~PlayFxFeature() override;
    /// Plays the list when a package results and it is ready; true.
    bool Activate() override;
    /// Stops and empties the list; true. The started flag stays.
    bool Deactivate() override;
    /// Plays the list once it becomes ready, unless it started before; 1.
    int32_t Update(int32_t state) override;

    /// Every entry from the count on (the first 16; the rest logged once).
    void PlayRemaining(goSoldier* holder);
    void StopAll();

    goCreatureController* controller;
    const dc::tPlayFxFeature* definition;
    fxPlayHandleList list{};
    bool started = false;
};

class PlayScreenFxFeature final : public PickupFeature {
public:
    PlayScreenFxFeature(goCreatureController* controller, const dc::tPlayScreenFxFeature* definition);
    /// A held blend of the named post effect with the record's tweens; true (nothing without a
    /// package or an effect of that name).
    bool Activate() override;
    /// Every instance of the key fades out with its tween-out; true. The key stays.
    bool Deactivate() override;

    goCreatureController* controller;
    const dc::tPlayScreenFxFeature* definition;
    uint64_t key = 0;
};

class TriggerRumbleFeature final : public PickupFeature {
public:
    TriggerRumbleFeature(const dc::tTriggerRumbleFeature* definition, goSoldier* creature);
    /// A timed blend of Duration with Weight added; true (the rumble runs on by its duration).
    bool Activate() override;

    const dc::tTriggerRumbleFeature* definition;
    goSoldier* creature;
    uint64_t key = 0;
};

} // namespace pickup
