// The appearance and effect features' host: world markers are the UI's; part effects and the
// emissive strength of an object are seams until their subsystems keep them.
#include "app/services/world/pickup_services.h"

#include "app/seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/pickups/features/feature_fx_host.h"
#include "script/entity/entity_system.h"
#include "ui/world/markers.h"

namespace {

using S = eSeam;

void SetMarkersHidden(goSoldier* creature, bool hidden) {
    UIMarkerElement* element =
        creature->gameObject != nullptr ? Marker_FindForGameObject(creature->gameObject) : nullptr;
    // Entries whose icon may never hide keep showing.
    UIMarkerElement_SetEntriesEnabled(element, !hidden, 0);
}

void PartFx(goSoldier*, const void*, wadContext*, bool) {
    Seam(S::kPickups_CreaturePartFx);
}

bool Emissive(goGameObject*, float*) {
    Seam(S::kPickups_EmissiveScale);
    return false;
}
void SetEmissive(goGameObject*, uint16_t) {
    Seam(S::kPickups_EmissiveScale);
}

} // namespace

void PickupFxServices_Install() {
    pickup::FeatureFxHost host{};
    host.setMarkersHidden = &SetMarkersHidden;
    host.partFx = &PartFx;
    host.emissive = &Emissive;
    host.setEmissive = &SetEmissive;
    pickup::FeatureFx_SetHost(host);
}
