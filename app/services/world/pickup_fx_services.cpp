// The appearance and effect features' host: world markers are the UI's and the animation flags
// the script nodes'; part effects, the emissive strength of an object and the trail-style table
// are seams until their subsystems keep them.
#include "app/services/world/pickup_services.h"

#include "app/seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/pickups/features/feature_fx_host.h"
#include "script/entity/entity_system.h"
#include "script/nodes/node_creature.h"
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

uint32_t* AnimationFlags(goSoldier* creature) {
    // The same word the cloth script node switches.
    return NodeCreature().animClientFlags != nullptr ? NodeCreature().animClientFlags(creature) : nullptr;
}

void SelectTrailStyle(uint64_t, uint64_t) {
    Seam(S::kPickups_TrailStyles);
}

goGameObject* MarkerIcon(goGameObject* object, uint64_t key) {
    UIMarkerEntry* entry = UIMarkerElement_FindEntry(Marker_FindForGameObject(object), key);
    return entry != nullptr ? entry->iconObject : nullptr;
}

void SetAttachedVisible(goGameObject*, int32_t, bool) {
    Seam(S::kPickups_ModelJoints);
}

} // namespace

void PickupFxServices_Install() {
    pickup::FeatureFxHost host{};
    host.setMarkersHidden = &SetMarkersHidden;
    host.partFx = &PartFx;
    host.emissive = &Emissive;
    host.setEmissive = &SetEmissive;
    host.animationFlags = &AnimationFlags;
    host.selectTrailStyle = &SelectTrailStyle;
    host.markerIcon = &MarkerIcon;
    host.setAttachedVisible = &SetAttachedVisible;
    pickup::FeatureFx_SetHost(host);
}
