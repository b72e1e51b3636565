// Features that switch a setting of their creature while on: the navigation bank lent to its
// bank stack (type 14), pushed at priority 0 so that it answers before the creature's own banks,
// and the sheet-collision mask (type 16). Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goSoldier;
namespace dc {
struct tNavBank;
}

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tUseNavBankFeature, Name) == 32 &&
              offsetof(dc::tUseSheetCollisionFeature, Attributes) == 32);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureUseNavBank = 14;
constexpr uint8_t kFeatureUseSheetCollision = 16;
/// eGroundType kGT_CosmeticIK: the only ground type the sheet-collision feature reads.
constexpr uint32_t kGTCosmeticIK = 0x8;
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

class UseSheetCollisionFeature final : public PickupFeature {
public:
    UseSheetCollisionFeature(goSoldier* creature, const dc::tUseSheetCollisionFeature* definition);
    /// The mask 0 when the definition has kGT_CosmeticIK, else 8; true.
    bool Activate() override;
    /// The mask at rest (8); true.
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tUseSheetCollisionFeature* definition;
};

} // namespace pickup
