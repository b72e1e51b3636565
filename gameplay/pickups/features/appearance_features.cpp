/*
 * Writes looks into state that mostly lives outside the features: the creature's table of
 * material-effect pairs and its two switches, a word of animation flags, and the host's trail
 * style. Only the weapon trail belongs to its feature. The shared fields do not record who set
 * them, so a later Activate overwrites an earlier one and Deactivate can go by values alone. Both
 * return true even when nothing could be applied.
 */
#include "gameplay/pickups/features/appearance_features.h"

#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/pickups/features/feature_fx_host.h"
#include "gameplay/pickups/pickups_host.h"

namespace pickup {

namespace {

bool g_loggedFullOverrides = false;

// An id of 0, an id that resolves to no object and an object without a linked creature all give
// null.
goSoldier* SoldierOf(uint64_t id) {
    goGameObject* object = id != 0 ? GameObjectId_ResolveWhole(id) : nullptr;
    return object != nullptr ? object->GetLinkedCreature() : nullptr;
}

} // namespace

OverrideMaterialFXFeature::OverrideMaterialFXFeature(goSoldier* creature_,
                                                     const dc::tOverrideMaterialFXFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool OverrideMaterialFXFeature::Activate() {
    if (creature == nullptr) return true;
    const uint64_t from = definition->OverrideMaterialFXFrom;
    // Keeps each source at most once in the table: with the pair (A, B) present, activating A to C
    // turns it into (A, C) and the count stays the same.
    for (int32_t i = 0; i < creature->mfxOverrideCount; ++i) {
        if (creature->mfxOverrides[i][0] != from) continue;
        creature->mfxOverrides[i][1] = definition->OverrideMaterialFXTo;
        return true;
    }
    if (creature->mfxOverrideCount >= kCreatureMfxOverrides) {
        // The flag is shared by all creatures, so only the first refusal is logged, whichever
        // creature it concerns.
        if (!g_loggedFullOverrides) {
            g_loggedFullOverrides = true;
            tb::DebugPrintf(
                "Pickups: a creature holds %d material-effect overrides; another surface is refused\n",
                kCreatureMfxOverrides);
        }
        return true;
    }
    uint64_t* pair = creature->mfxOverrides[creature->mfxOverrideCount++];
    pair[0] = from;
    pair[1] = definition->OverrideMaterialFXTo;
    return true;
}

bool OverrideMaterialFXFeature::Deactivate() {
    if (creature == nullptr) return true;
    for (int32_t i = 0; i < creature->mfxOverrideCount; ++i) {
        uint64_t* pair = creature->mfxOverrides[i];
        // Both halves must match. If another feature has since turned (A, B) into (A, C), the pair
        // is that feature's and stays.
        if (pair[0] != definition->OverrideMaterialFXFrom || pair[1] != definition->OverrideMaterialFXTo)
            continue;
        // The last pair fills the gap, so the table stays dense but its order can change: removing
        // P from P, Q, R leaves R, Q. The freed slot is cleared after the copy, which also works
        // when the removed pair is itself the last.
        const int32_t last = --creature->mfxOverrideCount;
        pair[0] = creature->mfxOverrides[last][0];
        pair[1] = creature->mfxOverrides[last][1];
        creature->mfxOverrides[last][0] = creature->mfxOverrides[last][1] = 0;
        break;
    }
    return true;
}

AdditionalMFXSwitchesFeature::AdditionalMFXSwitchesFeature(
    goSoldier* creature_, const dc::tAdditionalMFXSwitchesFeature* definition_)
    : creature(creature_), definition(definition_) {}

bool AdditionalMFXSwitchesFeature::Activate() {
    if (creature != nullptr) {
        // The switches are replaced, not combined with what the creature already had.
        creature->mfxSwitches[0] = definition->MFXSwitches[0];
        creature->mfxSwitches[1] = definition->MFXSwitches[1];
    }
    return true;
}

bool AdditionalMFXSwitchesFeature::Deactivate() {
    if (creature != nullptr) creature->mfxSwitches[0] = creature->mfxSwitches[1] = 0;
    return true;
}

ClothControlFeature::ClothControlFeature(goSoldier* creature_, uint32_t* animationFlags_, bool enabled_)
    : creature(creature_), animationFlags(animationFlags_), enabled(enabled_) {}

bool ClothControlFeature::Activate() {
    // The flag means cloth off, so enabling clears the bit and disabling sets it; the other bits
    // in the word are kept.
    if (animationFlags != nullptr) {
        if (enabled)
            *animationFlags &= ~kAnimationClothOff;
        else
            *animationFlags |= kAnimationClothOff;
    }
    return true;
}

bool ClothControlFeature::Deactivate() {
    if (animationFlags != nullptr) *animationFlags &= ~kAnimationClothOff;
    return true;
}

WeaponTrailFeature::WeaponTrailFeature(uint64_t owner_, const dc::tWeaponTrailFeature* definition_)
    : owner(owner_), definition(definition_) {}

bool WeaponTrailFeature::Activate() {
    if (FeatureFx_Host().selectTrailStyle != nullptr)
        FeatureFx_Host().selectTrailStyle(definition->WeaponTrailType, definition->TrailName);
    return true;
}

PlayWeaponTrailFeature::PlayWeaponTrailFeature(uint64_t owner_,
                                               const dc::tPlayWeaponTrailFeature* definition_)
    : owner(owner_), definition(definition_) {}

bool PlayWeaponTrailFeature::Activate() {
    goSoldier* soldier = SoldierOf(owner);
    const auto* data =
        definition->WeaponTrailData != nullptr
            ? Pickups_ViewOf(definition).Record<dc::tWeaponTrailData>(definition->WeaponTrailData)
            : nullptr;
    // The check on active keeps a second Activate from restarting a trail that is already running.
    if (soldier == nullptr || data == nullptr || trail.active != 0) return true;
    WeaponTrailSettings settings;
    settings.weaponName = data->AttachName;
    // Only positive or nonzero data replaces a default. The width is a factor: 1.5 makes the trail
    // half as wide again, while 0 leaves the default width.
    if (data->TrailType != 0) settings.style = data->TrailType;
    if (data->TrailScaleWidth > 0.0f) settings.width *= data->TrailScaleWidth;
    settings.lingerTime = data->FadeOutTime;
    // A trail that cannot start (weapon or clip missing) stays inactive; the feature holds on.
    (void)trail.Start(soldier, settings);
    return true;
}

bool PlayWeaponTrailFeature::Deactivate() {
    // A trail that never started is inactive, so there is nothing to stop here or to follow in
    // Update.
    if (trail.active != 0) trail.Stop();
    return true;
}

int32_t PlayWeaponTrailFeature::Update(int32_t) {
    if (trail.active != 0) trail.Update();
    return 1;
}

} // namespace pickup
