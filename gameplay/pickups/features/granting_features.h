// The pickup-granting and event features. GivePlayerPickupFeature (7): on activation it puts its
// listed pickups into the holder's slots, or raises one already held a stage when its reference
// asks for the next stage (never past the pickup's last); with AutoRemove its deactivation takes
// each held one back a stage, or removes it. PlayerApproachTimerFeature (2): once its Duration
// has passed and no player approach holds the creature, its pickup's instance hears the timer
// event and the feature ends. TryAutoUpgradeOnApplyFeature (56): on activation the inventory
// upgrades its pickup as far as it will go, and a holder that holds it, upgraded or equipped below
// the inventory's stage, takes it again at that stage, activated. RefreshCooldownFeature (47):
// on activation the owner's cooldown in the record's slot is refreshed. SocketFeature (43): the
// rune of its wallet socketed into this pickup at its socket is activated with the feature and
// deactivated after it. TriggerBranchFeature (28): the holder plays its Activate branch with the
// feature, its Deactivate branch after it unless dead, and its Death branch once when its health
// runs out. GiveOthersPickupFeature (8): every half second of the holder's time, each other
// creature of the targeted relation gets the listed pickups it lacks inside GiveRadius and loses
// them beyond RevokeRadius. Main thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstdint>

class goCreatureController;
class goSoldier;
namespace dc {
struct tGiveOthersPickupFeature;
struct tGivePlayerPickupFeature;
struct tPlayerApproachTimerFeature;
struct tRefreshCooldownFeature;
struct tSocketFeature;
struct tTriggerBranchFeature;
struct tTryAutoUpgradeOnApplyFeature;
} // namespace dc

namespace pickup {

constexpr uint8_t kFeaturePlayerApproachTimer = 2;
constexpr uint8_t kFeatureGivePlayerPickup = 7;
constexpr uint8_t kFeatureGiveOthersPickup = 8;
constexpr uint8_t kFeatureTriggerBranch = 28;
constexpr uint8_t kFeatureRefreshCooldown = 47;
constexpr uint8_t kFeatureTryAutoUpgradeOnApply = 56;

class GivePlayerPickupFeature final : public PickupFeature {
public:
    GivePlayerPickupFeature(goCreatureController* owner, const dc::tGivePlayerPickupFeature* definition);
    bool Activate() override;
    bool Deactivate() override;

    goCreatureController* owner;
    const dc::tGivePlayerPickupFeature* definition;
};

class GiveOthersPickupFeature final : public PickupFeature {
public:
    GiveOthersPickupFeature(goCreatureController* owner, const dc::tGiveOthersPickupFeature* definition);
    /// The first update scans; true.
    bool Activate() override;
    /// 0 without a holder creature, else 1; scans when the timer has run out.
    int32_t Update(int32_t currentState) override;

    goCreatureController* owner;
    const dc::tGiveOthersPickupFeature* definition;
    float timer = 0.0f;
};

class PlayerApproachTimerFeature final : public PickupFeature {
public:
    PlayerApproachTimerFeature(goSoldier* creature, int32_t pickup,
                               const dc::tPlayerApproachTimerFeature* definition);
    bool Activate() override;
    /// 1 while the time runs or an approach holds the creature; else the event is sent and 0.
    int32_t Update(int32_t currentState) override;

    goSoldier* creature;
    int32_t pickup;
    const dc::tPlayerApproachTimerFeature* definition;
    float timer = 0.0f;
};

class TryAutoUpgradeOnApplyFeature final : public PickupFeature {
public:
    TryAutoUpgradeOnApplyFeature(goCreatureController* owner,
                                 const dc::tTryAutoUpgradeOnApplyFeature* definition);
    bool Activate() override;

    goCreatureController* owner;
    const dc::tTryAutoUpgradeOnApplyFeature* definition;
};

class RefreshCooldownFeature final : public PickupFeature {
public:
    RefreshCooldownFeature(uint64_t owner, const dc::tRefreshCooldownFeature* definition);
    /// The owner's soldier, when its id still resolves to one, gets the refresh; true.
    bool Activate() override;

    uint64_t owner; // GameObjectId
    const dc::tRefreshCooldownFeature* definition;
};

class SocketFeature final : public PickupFeature {
public:
    /// pickupName: the name hash of the instance's pickup (0 for none).
    SocketFeature(const dc::tSocketFeature* definition, uint64_t pickupName);
    /// The first rune of the wallet socketed into this pickup with the socket's type and index
    /// is activated; true.
    bool Activate() override;
    /// The first rune socketed into this pickup at the socket's index (of any type) is
    /// deactivated; true.
    bool Deactivate() override;

    const dc::tSocketFeature* definition;
    uint64_t pickupName;
};

class TriggerBranchFeature final : public PickupFeature {
public:
    TriggerBranchFeature(goSoldier* creature, const dc::tTriggerBranchFeature* definition);
    /// Plays Activate when set; true.
    bool Activate() override;
    /// Plays Deactivate when set and the holder is not dead; true.
    bool Deactivate() override;
    /// Plays Death once, the first update the holder's health is no longer above 0; 1.
    int32_t Update(int32_t currentState) override;

    goSoldier* creature;
    const dc::tTriggerBranchFeature* definition;
    bool deathPlayed = false;
};

} // namespace pickup
