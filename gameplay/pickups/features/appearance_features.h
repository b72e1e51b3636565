// Features that change how the holder looks: material-effect surface overrides (type 31) and
// added switches (type 32), the cloth simulation switch (type 53), the trail style of a weapon
// trail type (type 48) and a weapon trail drawn while the feature is on (type 51, handed to
// the lingering trails when it goes). Game thread.
#pragma once

#include "gameobjects/creatures/weapon_trail.h"
#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tOverrideMaterialFXFeature, OverrideMaterialFXFrom) == 32 &&
              offsetof(dc::tOverrideMaterialFXFeature, OverrideMaterialFXTo) == 40 &&
              offsetof(dc::tAdditionalMFXSwitchesFeature, MFXSwitches) == 32 &&
              offsetof(dc::tPlayWeaponTrailFeature, WeaponTrailData) == 32 &&
              offsetof(dc::tWeaponTrailFeature, WeaponTrailType) == 32 &&
              offsetof(dc::tWeaponTrailFeature, TrailName) == 40 &&
              offsetof(dc::tClothControlFeature, Enabled) == 32 && sizeof(dc::tWeaponTrailData) == 56 &&
              offsetof(dc::tWeaponTrailData, FadeOutTime) == 48);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureOverrideMaterialFx = 31;
constexpr uint8_t kFeatureAdditionalMfxSwitch = 32;
constexpr uint8_t kFeatureWeaponTrail = 48;
constexpr uint8_t kFeatureClothControl = 53;
/// The animation client's flag that suspends the creature's cloth.
constexpr uint32_t kAnimationClothOff = 0x100000;

class OverrideMaterialFXFeature final : public PickupFeature {
public:
    OverrideMaterialFXFeature(goSoldier* creature, const dc::tOverrideMaterialFXFeature* definition);
    /// Re-points the pair of the same surface, else adds one (a fourth surface is refused, logged
    /// once); true.
    bool Activate() override;
    /// Removes the pair when it still reads as this feature's; true.
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tOverrideMaterialFXFeature* definition;
};

class AdditionalMFXSwitchesFeature final : public PickupFeature {
public:
    AdditionalMFXSwitchesFeature(goSoldier* creature, const dc::tAdditionalMFXSwitchesFeature* definition);
    bool Activate() override;
    /// Both switches back to 0, whoever set them.
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tAdditionalMFXSwitchesFeature* definition;
};

class ClothControlFeature final : public PickupFeature {
public:
    ClothControlFeature(goSoldier* creature, uint32_t* animationFlags, bool enabled);
    /// Cloth on or off by Enabled; true.
    bool Activate() override;
    /// Cloth on; true.
    bool Deactivate() override;

    goSoldier* creature;
    uint32_t* animationFlags;
    bool enabled;
};

class WeaponTrailFeature final : public PickupFeature {
public:
    WeaponTrailFeature(uint64_t owner, const dc::tWeaponTrailFeature* definition);
    /// The trail type drawn with the trail of TrailName from now on; true. The removal keeps it.
    bool Activate() override;

    uint64_t owner;
    const dc::tWeaponTrailFeature* definition;
};

class alignas(16) PlayWeaponTrailFeature final : public PickupFeature {
public:
    PlayWeaponTrailFeature(uint64_t owner, const dc::tPlayWeaponTrailFeature* definition);
    /// Starts the trail when the owner is still a soldier and the record names trail data; true.
    bool Activate() override;
    /// Hands the trail to the lingering trails (FadeOutTime > 0, a slot free), then lets it go; true.
    bool Deactivate() override;
    /// Follows the weapon while the trail is active; 1.
    int32_t Update(int32_t state) override;

    uint64_t owner;
    const dc::tPlayWeaponTrailFeature* definition;
    WeaponTrail trail;
};

} // namespace pickup
