#include "gameplay/pickups/features/hud_features.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickups_host.h"

namespace pickup {

namespace {

void ForceAll(bool show, bool begin) {
    if (PickupsHost_Get().healthBarsForced != nullptr) PickupsHost_Get().healthBarsForced(show, begin);
}

} // namespace

ChangeHealthBarDisplayFeature::ChangeHealthBarDisplayFeature(goCreatureController* controller_,
                                                             const dc::tChangeHealthBarDisplayFeature* definition_)
    : controller(controller_), definition(definition_) {}

bool ChangeHealthBarDisplayFeature::Activate() {
    goSoldier* creature = controller != nullptr ? controller->creature : nullptr;
    if (creature == nullptr) return false;
    const bool show = definition->HealthBarState == kHealthBarOn;
    if (definition->Global != 0) {
        ForceAll(show, true);
    } else {
        ++(show ? creature->healthBar.forceShow : creature->healthBar.forceHide);
    }
    return true;
}

bool ChangeHealthBarDisplayFeature::Deactivate() {
    goSoldier* creature = controller != nullptr ? controller->creature : nullptr;
    if (creature == nullptr) return true;
    const bool show = definition->HealthBarState == kHealthBarOn;
    if (definition->Global != 0) {
        ForceAll(show, false);
    } else {
        --(show ? creature->healthBar.forceShow : creature->healthBar.forceHide);
    }
    return true;
}

} // namespace pickup
