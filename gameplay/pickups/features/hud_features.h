// Features that reach the player's screen and controls: announcement lines with their sounds
// (type 22), an icon on the holder's world marker (18), the health-bar display (50), which forces
// the holder's health bar, or every creature's, on or off through counters that several features
// may raise at once, a reticle target group (39), the aim assist switched off (42) and the
// stick-shake prompt that ends its pickup (21). What they ask of subsystems outside the pickups
// goes through HudFeatureHost (a null member: the step is skipped). Game thread.
#pragma once

#include "gameplay/pickups/pickup_feature.h"

#include <cstddef>
#include <cstdint>

class goCreatureController;
class goPlayer;
class goSoldier;
class UIMarkerElement;

namespace pickup {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tChangeHealthBarDisplayFeature, HealthBarState) == 32 &&
              offsetof(dc::tChangeHealthBarDisplayFeature, Global) == 33);
static_assert(offsetof(dc::tShowMpAnnouncementFeature, Announcements) == 32 &&
              sizeof(dc::tMPAnnounce) == 16 && offsetof(dc::tMPAnnounce, MessageIdx) == 0 &&
              offsetof(dc::tMPAnnounce, Style) == 3 && offsetof(dc::tMPAnnounce, Sound) == 8);
static_assert(offsetof(dc::tUseMpIconFeature, IconName) == 32 &&
              offsetof(dc::tReticleGroupFeature, ReticleTargetGroup) == 32 &&
              offsetof(dc::tAffectControlsFeature, AimAssist) == 32 &&
              offsetof(dc::tDeactivateOnWiggleFeature, Threshold) == 32);
#pragma GCC diagnostic pop

constexpr uint8_t kFeatureUseMpIcon = 18;
constexpr uint8_t kFeatureDeactivateOnWiggle = 21;
constexpr uint8_t kFeatureShowMpAnnouncement = 22;
constexpr uint8_t kFeatureReticleGroup = 39;
constexpr uint8_t kFeatureAffectControls = 42;
constexpr uint8_t kFeatureChangeHealthBarDisplay = 50;
/// The announcement copy: the first line of a text, at most 511 characters and its terminator.
constexpr size_t kAnnouncementBytes = 512;
/// The prompt slot the stick-shake prompt takes, and its button byte (32: no button).
constexpr int32_t kStickShakePromptSlot = 2;
constexpr uint8_t kStickShakePromptStyle = 32;
/// The icon entry's button value on the holder's marker.
constexpr uint8_t kMpIconStyle = 32;

/// What the HUD and control features ask of the interface, the camera and the player.
struct HudFeatureHost {
    /// Posts an announcement line (UIMessageLines_Push); nothing.
    void (*announce)(const char* text, uint8_t lineValue);
    /// The holder's world-marker element: its object's entity element, else
    /// Marker_FindForGameObject; none.
    UIMarkerElement* (*markerElement)(goSoldier* creature);
    /// The element's icon entry (UIMarkerElement::AddEntry with joint 0 and the button value) and
    /// the removal of the icon's entries with their children; nothing.
    void (*addIcon)(UIMarkerElement* element, uint64_t icon, uint8_t button);
    void (*removeIcons)(UIMarkerElement* element, uint64_t icon);
    /// The camera's aim-assist flag (true: on); none.
    bool* (*aimAssist)();
    /// The player's stick-shake progress (0..100); 0.
    float (*stickShake)(goPlayer* player);
    /// The player option under which any shake counts as 100; false.
    bool (*shakeAssist)();
};
void HudFeatureHost_Install(const HudFeatureHost& host);
const HudFeatureHost& HudFeatureHost_Get();

/// Posts each announcement line of the definition with its sound; true.
class ShowMpAnnouncementFeature final : public PickupFeature {
public:
    explicit ShowMpAnnouncementFeature(const dc::tShowMpAnnouncementFeature* definition);
    /// Each element in order: text id -1 the empty line; a text the table lacks, or one that
    /// starts with "[" and is shorter than 4 characters, is skipped with its sound. A text of
    /// several lines is cut to its first. Lines, once posted, run their course.
    bool Activate() override;

    const dc::tShowMpAnnouncementFeature* definition;
};

/// An icon on the holder's marker element while on.
class UseMpIconFeature final : public PickupFeature {
public:
    UseMpIconFeature(goSoldier* creature, const dc::tUseMpIconFeature* definition);
    bool Activate() override;
    bool Deactivate() override;

    goSoldier* creature;
    const dc::tUseMpIconFeature* definition;
};

// eHealthBarState
constexpr uint8_t kHealthBarOff = 0;
constexpr uint8_t kHealthBarOn = 1;

class ChangeHealthBarDisplayFeature final : public PickupFeature {
public:
    ChangeHealthBarDisplayFeature(goCreatureController* controller,
                                  const dc::tChangeHealthBarDisplayFeature* definition);
    /// The chosen counter (show for kOn, hide for kOff; global or the holder's) up by one; false
    /// without a soldier, which leaves the feature turning on.
    bool Activate() override;
    /// The same counter down by one; true, also without a soldier (it changed nothing), so that
    /// the slot can take its next pickup.
    bool Deactivate() override;

    goCreatureController* controller;
    const dc::tChangeHealthBarDisplayFeature* definition;
};

/// The target group counts for the aim reticle in each frame the feature is updated.
class ReticleGroupFeature final : public PickupFeature {
public:
    explicit ReticleGroupFeature(const dc::tReticleGroupFeature* definition);
    bool Activate() override;
    int32_t Update(int32_t currentState) override;

    const dc::tReticleGroupFeature* definition;
};

/// Aim assist off while on, unless the definition keeps it.
class AffectControlsFeature final : public PickupFeature {
public:
    explicit AffectControlsFeature(const dc::tAffectControlsFeature* definition);
    /// A feature destroyed while holding the assist off lets it go.
    ~AffectControlsFeature() override;
    /// The first feature that holds the assist off keeps the flag's value and the last one off
    /// puts it back, so that a player who had the assist off does not get it switched on when
    /// the pickup ends. True.
    bool Activate() override;
    bool Deactivate() override;

    const dc::tAffectControlsFeature* definition;
    bool holding = false;
};

/// The stick-shake prompt while on; its pickup ends once the player has shaken enough.
class DeactivateOnWiggleFeature final : public PickupFeature {
public:
    DeactivateOnWiggleFeature(goCreatureController* controller,
                              const dc::tDeactivateOnWiggleFeature* definition);
    /// "PB_StickShake" in the player's prompt slot 2; true (also without a player).
    bool Activate() override;
    /// Every prompt of the player cleared; true.
    bool Deactivate() override;
    /// 0 once the player's shake reaches Threshold (any Threshold up to 100 under the shake
    /// assist), else 1; 1 without a player.
    int32_t Update(int32_t currentState) override;

    goCreatureController* controller;
    const dc::tDeactivateOnWiggleFeature* definition;
};

} // namespace pickup
