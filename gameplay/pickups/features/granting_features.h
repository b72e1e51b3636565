// The pickup-granting feature GivePlayerPickupFeature (7): on activation it puts its listed
// pickups into the holder's slots, or raises one already held a stage when its reference asks
// for the next stage (never past the pickup's last); with AutoRemove its deactivation takes each
// held one back a stage, or removes it. Main thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstdint>

class goCreatureController;
namespace dc {
struct tGivePlayerPickupFeature;
}

namespace pickup {

constexpr uint8_t kFeatureGivePlayerPickup = 7;

class GivePlayerPickupFeature final : public PickupFeature {
public:
    GivePlayerPickupFeature(goCreatureController* owner, const dc::tGivePlayerPickupFeature* definition);
    bool Activate() override;
    bool Deactivate() override;

    goCreatureController* owner;
    const dc::tGivePlayerPickupFeature* definition;
};

} // namespace pickup
