// What the appearance and effect features ask of subsystems outside the pickups: a creature's
// world-marker entries, its part effects, its object's emissive strength, the package of an
// object and the effect-list stop. The app fills it; a null member answers the neutral value
// written beside it. Main thread.
#pragma once

#include <cstdint>

class goGameObject;
class goSoldier;
class wadContext;

namespace pickup {

struct FeatureFxHost {
    /// Every entry of the creature's world-marker element hidden (and refreshed) or shown;
    /// nothing.
    void (*setMarkersHidden)(goSoldier* creature, bool hidden);
    /// CreaturePartFx_Play / _Stop of a part-effect definition on the creature's object, in the
    /// package; nothing.
    void (*partFx)(goSoldier* creature, const void* effect, wadContext* package, bool play);
    /// The object's emissive strength; false when the object keeps none.
    bool (*emissive)(goGameObject* object, float* value);
    /// Stores the object's emissive strength as its half; nothing.
    void (*setEmissive)(goGameObject* object, uint16_t half);
    /// The flags word of the creature's animation client (its cloth-off bit); null.
    uint32_t* (*animationFlags)(goSoldier* creature);
    /// Points the weapon-trail type at the registered trail of that name; nothing.
    void (*selectTrailStyle)(uint64_t trailType, uint64_t trailName);
    /// The icon object of the entry keyed `key` in the object's world-marker element; null.
    goGameObject* (*markerIcon)(goGameObject* object, uint64_t key);
    /// Every render item of the model bound to the joint shown or hidden with it; nothing.
    void (*setAttachedVisible)(goGameObject* model, int32_t joint, bool show);
};

void FeatureFx_SetHost(const FeatureFxHost& host);
const FeatureFxHost& FeatureFx_Host();

} // namespace pickup
