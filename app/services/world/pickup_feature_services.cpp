// The neighbours of the HUD, control and creature-setting pickup features: the marker element and
// the camera's aim-assist flag are the real ones; announcement lines, the stick shake, the mode
// word and the ragdoll client are seams until their subsystems hold them.
#include "app/services/world/pickup_services.h"

#include "app/seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/camera/camera_control.h"
#include "gameplay/pickups/features/creature_settings.h"
#include "gameplay/pickups/features/hud_features.h"
#include "script/entity/entity_system.h"
#include "ui/world/markers.h"

namespace {

using S = eSeam;

void FeatureAnnounce(const char*, uint8_t) {
    Seam(S::kPickups_AnnouncementLines);
}
UIMarkerElement* FeatureMarkerElement(goSoldier* creature) {
    return creature->gameObject != nullptr ? Marker_FindForGameObject(creature->gameObject) : nullptr;
}
void FeatureAddIcon(UIMarkerElement* element, uint64_t icon, uint8_t button) {
    (void)UIMarkerElement_AddEntry(element, icon, 0, button);
}
void FeatureRemoveIcons(UIMarkerElement* element, uint64_t icon) {
    UIMarkerElement_RemoveEntries(element, icon, true);
}
bool* FeatureAimAssist() {
    return &camera::Control_UserSettings().AimAssist;
}
float FeatureStickShake(goPlayer*) {
    Seam(S::kPickups_StickShake);
    return 0.0f;
}
bool FeatureShakeAssist() {
    Seam(S::kPickups_StickShake);
    return false;
}
uint32_t* FeatureModeWord(goSoldier*) {
    Seam(S::kPickups_ModeWord);
    return nullptr;
}
pickup::RagdollSettingsClient* FeatureRagdoll(goSoldier*) {
    Seam(S::kPickups_RagdollSettings);
    return nullptr;
}

} // namespace

void PickupFeatureServices_Install() {
    pickup::HudFeatureHost hud{};
    hud.announce = &FeatureAnnounce;
    hud.markerElement = &FeatureMarkerElement;
    hud.addIcon = &FeatureAddIcon;
    hud.removeIcons = &FeatureRemoveIcons;
    hud.aimAssist = &FeatureAimAssist;
    hud.stickShake = &FeatureStickShake;
    hud.shakeAssist = &FeatureShakeAssist;
    pickup::HudFeatureHost_Install(hud);
    pickup::CreatureSettingsHost settings{};
    settings.modeWord = &FeatureModeWord;
    settings.ragdoll = &FeatureRagdoll;
    pickup::CreatureSettingsHost_Install(settings);
}
