// Two features that change how their holder is seen: stealth (type 11) eases the creature's
// stealth alpha towards the record's Alpha and back, with part effects at either end and the
// hiding of a hostile creature's world markers; the emissive feature (type 27) blends its
// object's emissive strength to EmissiveScale and, when removed, back to the value it found.
// Game thread.
#pragma once

#include "gameplay/pickups/features/eased_features.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;
class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tUseStealthFeature, Alpha) == 32 &&
              offsetof(dc::tUseStealthFeature, ApplyTween) == 36 &&
              offsetof(dc::tUseStealthFeature, RemoveTween) == 56 &&
              offsetof(dc::tUseStealthFeature, Heap) == 76 &&
              offsetof(dc::tUseStealthFeature, ApplyEffect) == 80 &&
              offsetof(dc::tUseStealthFeature, RemoveEffect) == 88 &&
              offsetof(dc::tSetCharacterEmissiveFeature, EmissiveScale) == 32 &&
              offsetof(dc::tSetCharacterEmissiveFeature, EaseInTime) == 36 &&
              offsetof(dc::tSetCharacterEmissiveFeature, EaseOutTime) == 40);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureUseStealth = 11;
constexpr uint8_t kFeatureSetCharacterEmissive = 27;
/// The creature's fade factor that holds its stealth alpha (the shown alpha is the product).
constexpr int32_t kStealthFadeFactor = 3;
// The move system's stealth word.
constexpr int32_t kStealthStateNone = 0;
constexpr int32_t kStealthStateHidden = 2;

/// Hostile non-player creatures below 1 lose their marker entries, others get them back; then
/// the alpha is stored and pushed to the creature's object tree.
void Stealth_SetCreatureAlpha(goSoldier* creature, float alpha);

class UseStealthFeature final : public EasedValueFeature {
public:
    UseStealthFeature(goSoldier* creature, const dc::tUseStealthFeature* definition);
    /// The creature fully visible again.
    ~UseStealthFeature() override;
    bool Activate() override;
    bool Deactivate() override;
    int32_t Update(int32_t state) override;
    float Read() const override;
    void Write(float value) override;

    const dc::tUseStealthFeature* definition;
};

/// The emissive value as stored: clamped to ±65504 (NaN as 0), then the truncating half.
uint16_t Emissive_ToHalf(float value);

class SetCharacterEmissiveFeature final : public PickupFeature {
public:
    SetCharacterEmissiveFeature(goCreatureController* controller,
                                const dc::tSetCharacterEmissiveFeature* definition);
    /// False while the controller has no creature object; else remembers the value it found.
    bool Activate() override;
    /// Arms the fade back; false until Update has brought the value back (true when never
    /// applied, already fading out, or without an object).
    bool Deactivate() override;
    /// Blends between the value found and EmissiveScale; 2 when the fade back ends (or, turning
    /// off, when the object is gone), 0 when the objects are gone otherwise.
    int32_t Update(int32_t state) override;

    goCreatureController* controller;
    const dc::tSetCharacterEmissiveFeature* definition;
    float timer;
    float before = 0.0f;
    bool fadingOut = false;
    bool applied = false;
};

} // namespace pickup
