// Features that reach the player's screen: the health-bar display (type 50) forces the holder's
// health bar, or every creature's, on or off while on, through counters that several features
// may raise at once. Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tChangeHealthBarDisplayFeature, HealthBarState) == 32 &&
              offsetof(dc::tChangeHealthBarDisplayFeature, Global) == 33);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureChangeHealthBarDisplay = 50;
// eHealthBarState
constexpr uint8_t kHealthBarOff = 0;
constexpr uint8_t kHealthBarOn = 1;

class ChangeHealthBarDisplayFeature final : public PickupFeature {
public:
    ChangeHealthBarDisplayFeature(goCreatureController* controller,
                                  const dc::tChangeHealthBarDisplayFeature* definition);
    /// The chosen counter (show for kOn, hide for kOff; global or the holder's) up by one; false
    /// without a soldier, which leaves the feature turning on.
    bool Activate() override;
    /// The same counter down by one; true, also without a soldier (it changed nothing), so that
    /// the slot can take its next pickup.
    bool Deactivate() override;

    goCreatureController* controller;
    const dc::tChangeHealthBarDisplayFeature* definition;
};

} // namespace pickup
