// Features that switch a setting of their creature while on: the navigation bank lent to its
// bank stack (type 14), pushed at priority 0 so that it answers before the creature's own banks.
// Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goSoldier;
namespace dc {
struct tNavBank;
}

namespace pickup {

static_assert(offsetof(dc::tUseNavBankFeature, Name) == 32);

constexpr uint8_t kFeatureUseNavBank = 14;
/// The asset kind of navigation banks.
constexpr int32_t kAssetKindNavBank = 294;

class UseNavBankFeature final : public PickupFeature {
public:
    UseNavBankFeature(goSoldier* creature, const dc::tUseNavBankFeature* definition);
    /// The bank at priority 0 (moved there from another priority); true, found or not.
    bool Activate() override;
    /// The bank off the stack; true.
    bool Deactivate() override;
    /// The bank named by the definition in the creature's package; null without one.
    const dc::tNavBank* Bank() const;

    goSoldier* creature;
    const dc::tUseNavBankFeature* definition;
};

} // namespace pickup
