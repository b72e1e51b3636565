#include "app/services/world/pickup_combat_services.h"

#include "app/seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_process.h"
#include "gameobjects/go_game_object.h"
#include "gameplay/pickups/features/combat_features.h"
#include "gameplay/pickups/features/meter_features.h"

#include <cstdint>

namespace {

// A pickup's health loss is a scripted hit on its holder: no attacker, friendly and forced, so
// that reactions and death follow as from any hit.
void FeatureDamage(goSoldier* creature, float damage, uint64_t hitFlags) {
    MeterAdjust request;
    request.damage = damage;
    request.hitTypeMask = hitFlags;
    request.friendly[0] = 1;
    request.friendly[1] = 1;
    request.target = creature;
    (void)request.Apply();
}

float FeatureCreatureStep(goSoldier* creature) {
    return creature != nullptr && creature->gameObject != nullptr
               ? goGameObject_GetDeltaTime(creature->gameObject)
               : 0.0f;
}

void FeatureStunned(goSoldier*, uint8_t) {
    Seam(eSeam::kPickups_StunnedFlag);
}

} // namespace

void PickupCombatServices_Install() {
    pickup::MeterFeatureHost meters{};
    meters.damage = &FeatureDamage;
    pickup::MeterFeatures_SetHost(meters);
    pickup::CombatFeatureHost combat{};
    combat.setStunned = &FeatureStunned;
    combat.creatureStep = &FeatureCreatureStep;
    pickup::CombatFeatures_SetHost(combat);
}
