// The character-effect feature (type 45): a weighted layer such as frost or blood on some body
// regions of its holder, faded in and out. Every active feature is in one list, and once a frame
// ComposeLayers writes each holder's layers: per layer and region the largest weight × Amount of
// its features, into the holder's model parameter block; regions no feature covers are left to
// whatever else writes them. Holders are told apart by their creature. Game thread.
//
//   auto* fx = new (at) pickup::CharacterFXFeature(creature, definition);  // the factory does this
//   fx->Activate();  ... fx->Update(1) each frame ...
//   pickup::CharacterFXFeature::ComposeLayers();                           // after the features ran
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goSoldier;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tCharacterFXFeature, Amount) == 32 &&
              offsetof(dc::tCharacterFXFeature, Material) == 36 &&
              offsetof(dc::tCharacterFXFeature, LayerMask) == 40 &&
              offsetof(dc::tCharacterFXFeature, FadeInTime) == 44 &&
              offsetof(dc::tCharacterFXFeature, FadeOutTime) == 48);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureCharacterFx = 45;
constexpr int32_t kCharacterFxLayers = 8;
constexpr int32_t kCharacterFxRegions = 32;
// eCharacterFxLayer
constexpr uint8_t kMMud = 0, kMSnow = 1, kMBlood = 2, kMFire = 3, kMFrost = 4, kMWetness = 5,
                  kMPoison = 6, kMCurse = 7;
/// kLMAll: the 22 body regions.
constexpr uint32_t kLMAll = 0x3fffff;

class CharacterFXFeature final : public PickupFeature {
public:
    /// Without a creature the feature fades but writes nothing.
    CharacterFXFeature(goSoldier* creature, const dc::tCharacterFXFeature* definition);
    /// Leaves the active list.
    ~CharacterFXFeature() override;
    /// Joins the active list; false while fading in.
    bool Activate() override;
    /// False while fading out; without a fade the weight drops to 0 and the list is left at once.
    bool Deactivate() override;
    /// Moves the weight by the rate; 2 when the fade ends (a finished fade-out leaves the list).
    int32_t Update(int32_t state) override;

    bool Linked() const;

    /// Every creature of the active list once: −1 fill, the max per layer and region, and the
    /// values ≥ 0 clamped into its block. Nothing without active features.
    static void ComposeLayers();

    CharacterFXFeature* next = nullptr;
    CharacterFXFeature* previous = nullptr;
    goSoldier* creature;
    const dc::tCharacterFXFeature* definition;
    float weight = 0.0f;
    float rate = 0.0f;
};

CharacterFXFeature* CharacterFx_First();
int32_t CharacterFx_ActiveCount();
/// Where a creature's 8 × 32 parameters live; null leaves the creature alone. The default reads
/// the first model client of its object; null restores it.
void CharacterFx_SetBlockLookup(float* (*lookup)(goSoldier* creature));

} // namespace pickup
