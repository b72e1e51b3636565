/*
 * Gives pickups their effects on the player's screen and controls, each feature reading its
 * settings from a definition record and reaching most outside systems through the installed
 * callback table, g_hudHost. A callback left null skips its step, so a feature still activates
 * with less effect. Health bars are forced by counters and the aim assist by a shared hold count,
 * so overlapping features need each activation matched by one deactivation. The reticle feature
 * instead renews its request at every update, and the wiggle feature asks to end by returning 0
 * from Update.
 */
#include "gameplay/pickups/features/hud_features.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameplay/pickups/pickups_host.h"
#include "gameplay/pickups/reticle.h"
#include "sound/emitter.h"
#include "ui/lams_text.h"
#include "ui/ui_frame.h"

#include <cstring>

namespace pickup {

namespace {

HudFeatureHost g_hudHost{};

// The aim assist held off by AffectControlsFeatures: the flag's value before the first.
int32_t g_aimAssistHolds = 0;
bool g_aimAssistBefore = true;

// One buffer serves all announcements: the next text of several lines overwrites it, so a pointer
// from AnnouncementText has to be used before the next call.
char g_announcement[kAnnouncementBytes];

/// The text of an announcement element, or null when it is skipped.
const char* AnnouncementText(int16_t id) {
    // The empty string is a real result: Activate posts it and plays its sound, whereas null drops
    // both.
    if (id == -1) return "";
    const char* text = nullptr;
    const uint16_t lines = Lams_LookupText(id, &text);
    if (lines < 1 || text == nullptr) return nullptr;
    if (lines > 1) {
        // For "Wave 2\nFight", n is 6 and the terminator goes to index 6. A first line of 600
        // characters is cut to 511, which leaves the last byte for the terminator. Texts of one
        // line are returned in place, uncopied and uncut.
        const char* feed = std::strchr(text, '\n');
        size_t n = feed != nullptr ? size_t(feed - text) : std::strlen(text);
        if (n > kAnnouncementBytes - 1) n = kAnnouncementBytes - 1;
        std::memcpy(g_announcement, text, n);
        g_announcement[n] = '\0';
        text = g_announcement;
    }
    // Bracketed tags of fewer than four characters are placeholders, not announcements.
    if (text[0] == '[' && std::strlen(text) < 4) return nullptr;
    return text;
}

void ForceAll(bool show, bool begin) {
    if (PickupsHost_Get().healthBarsForced != nullptr) PickupsHost_Get().healthBarsForced(show, begin);
}

} // namespace

void HudFeatureHost_Install(const HudFeatureHost& host) {
    g_hudHost = host;
    // The count restarts at 0, so the next feature to hold the assist off reads and keeps the flag
    // of the newly installed host.
    g_aimAssistHolds = 0;
}

const HudFeatureHost& HudFeatureHost_Get() {
    return g_hudHost;
}

ShowMpAnnouncementFeature::ShowMpAnnouncementFeature(const dc::tShowMpAnnouncementFeature* definition_)
    : definition(definition_) {}

bool ShowMpAnnouncementFeature::Activate() {
    uint32_t count = 0;
    const dc::tMPAnnounce* lines = Pickups_ViewOf(definition).Elements(definition->Announcements, &count);
    for (uint32_t i = 0; i < count; ++i) {
        const char* text = AnnouncementText(lines[i].MessageIdx);
        if (text == nullptr) continue;
        if (g_hudHost.announce != nullptr) g_hudHost.announce(text, lines[i].Style);
        // The line is already posted here, so an element with sound 0 is shown silently.
        if (lines[i].Sound == 0) continue;
        if (sound::wwise::WwiseEmitter* emitter = UI_SoundEmitter())
            (void)emitter->PostEventByHash(lines[i].Sound, 0, 0);
    }
    return true;
}

UseMpIconFeature::UseMpIconFeature(goSoldier* creature_, const dc::tUseMpIconFeature* definition_)
    : creature(creature_), definition(definition_) {}

namespace {
// The element is looked up at each call and not kept in the feature, so removal works on the
// element the holder has at that time.
UIMarkerElement* HolderElement(goSoldier* creature) {
    return creature != nullptr && g_hudHost.markerElement != nullptr ? g_hudHost.markerElement(creature)
                                                                     : nullptr;
}
} // namespace

bool UseMpIconFeature::Activate() {
    UIMarkerElement* element = HolderElement(creature);
    if (element != nullptr && g_hudHost.addIcon != nullptr)
        g_hudHost.addIcon(element, definition->IconName, kMpIconStyle);
    return true;
}

bool UseMpIconFeature::Deactivate() {
    UIMarkerElement* element = HolderElement(creature);
    if (element != nullptr && g_hudHost.removeIcons != nullptr)
        g_hudHost.removeIcons(element, definition->IconName);
    return true;
}

ChangeHealthBarDisplayFeature::ChangeHealthBarDisplayFeature(
    goCreatureController* controller_, const dc::tChangeHealthBarDisplayFeature* definition_)
    : controller(controller_), definition(definition_) {}

bool ChangeHealthBarDisplayFeature::Activate() {
    goSoldier* creature = controller != nullptr ? controller->creature : nullptr;
    if (creature == nullptr) return false;
    // Any state other than kHealthBarOn counts as off.
    const bool show = definition->HealthBarState == kHealthBarOn;
    if (definition->Global != 0) {
        ForceAll(show, true);
    } else {
        // Counting lets features overlap: two that hide the bar take forceHide from 0 to 2, and
        // when one ends the remaining 1 still hides it.
        ++(show ? creature->healthBar.forceShow : creature->healthBar.forceHide);
    }
    return true;
}

bool ChangeHealthBarDisplayFeature::Deactivate() {
    goSoldier* creature = controller != nullptr ? controller->creature : nullptr;
    if (creature == nullptr) return true;
    // The choice is derived again from the same definition, so the counter lowered is the one that
    // Activate raised.
    const bool show = definition->HealthBarState == kHealthBarOn;
    if (definition->Global != 0) {
        ForceAll(show, false);
    } else {
        --(show ? creature->healthBar.forceShow : creature->healthBar.forceHide);
    }
    return true;
}

} // namespace pickup

namespace pickup {

ReticleGroupFeature::ReticleGroupFeature(const dc::tReticleGroupFeature* definition_)
    : definition(definition_) {}

bool ReticleGroupFeature::Activate() {
    Reticle_Get().AddTargetGroup(definition->ReticleTargetGroup);
    return true;
}

// The result is 1 throughout, so this feature does not end its pickup by itself.
int32_t ReticleGroupFeature::Update(int32_t) {
    Reticle_Get().AddTargetGroup(definition->ReticleTargetGroup);
    return 1;
}

AffectControlsFeature::AffectControlsFeature(const dc::tAffectControlsFeature* definition_)
    : definition(definition_) {}

// Deactivate returns at once when holding is false, so destroying a feature that was already
// deactivated does not lower the count twice.
AffectControlsFeature::~AffectControlsFeature() {
    (void)Deactivate();
}

bool AffectControlsFeature::Activate() {
    bool* flag = g_hudHost.aimAssist != nullptr ? g_hudHost.aimAssist() : nullptr;
    // The holding test makes a repeated activation count once, so one release is enough.
    if (definition->AimAssist != 0 || flag == nullptr || holding) return true;
    // Only the first hold saves the flag, as a later one would read the false set here. With the
    // flag true, A saves true (count 1) and B only counts (2); A's end leaves the assist off, and
    // B's end restores true.
    if (g_aimAssistHolds++ == 0) g_aimAssistBefore = *flag;
    *flag = false;
    holding = true;
    return true;
}

bool AffectControlsFeature::Deactivate() {
    if (!holding) return true;
    holding = false;
    bool* flag = g_hudHost.aimAssist != nullptr ? g_hudHost.aimAssist() : nullptr;
    // The count is lowered before the flag is tested, so the release is recorded even when no flag
    // can be had.
    if (--g_aimAssistHolds == 0 && flag != nullptr) *flag = g_aimAssistBefore;
    return true;
}

DeactivateOnWiggleFeature::DeactivateOnWiggleFeature(goCreatureController* controller_,
                                                     const dc::tDeactivateOnWiggleFeature* definition_)
    : controller(controller_), definition(definition_) {}

bool DeactivateOnWiggleFeature::Activate() {
    static constexpr uint64_t kStickShake = StringHash64NoCase("PB_StickShake");
    if (goPlayer* player = controller != nullptr ? controller->AsPlayer() : nullptr)
        player->SetPromptSlot(kStickShakePromptSlot, kStickShake, 0, 0, kStickShakePromptStyle);
    return true;
}

bool DeactivateOnWiggleFeature::Deactivate() {
    if (goPlayer* player = controller != nullptr ? controller->AsPlayer() : nullptr)
        player->ClearPromptSlots();
    return true;
}

int32_t DeactivateOnWiggleFeature::Update(int32_t) {
    goPlayer* player = controller != nullptr ? controller->AsPlayer() : nullptr;
    if (player == nullptr) return 1;
    const float threshold = definition->Threshold;
    // Under the option a Threshold of 60 ends the pickup at the first update, while one of 120 is
    // out of reach.
    if (g_hudHost.shakeAssist != nullptr && g_hudHost.shakeAssist()) return threshold <= 100.0f ? 0 : 1;
    const float shake = g_hudHost.stickShake != nullptr ? g_hudHost.stickShake(player) : 0.0f;
    return shake >= threshold ? 0 : 1;
}

} // namespace pickup
