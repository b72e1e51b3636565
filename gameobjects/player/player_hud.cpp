// The player's HUD feed: every value reaches the HUD as a behaviour event, and only on a change.
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_interaction.h"
#include "gameobjects/player/player_seams.h"

namespace {

// Last values sent to the HUD, compared on the next feed to decide whether an event is due. The -1
// defaults differ from an ordinary health reading, so the first feed after a reset counts as a
// change. A slot count of -1 stands for no record, so starting without one sends nothing.
struct HudCounters {
    float lastHealth = -1.0f;
    float lastHealthRef = -1.0f;
    int32_t lastSlotCount = -1;
    int32_t lastCarrierHealth = 0;
    int32_t refreshPending = 0;
    uint32_t hint[3] = {};
    bool hintSent = false;
    uint64_t promptName = 0;
};
HudCounters g_hud;

constexpr int32_t kHudPromptSlots = 8;
constexpr int32_t kPromptSlot3 = 3;

} // namespace

void Hud_ResetCounters() {
    g_hud = HudCounters{};
}

// A flag, not a count: several requests made before the next feed end in one refresh event.
void Hud_RequestRefresh() {
    g_hud.refreshPending = 1;
}

void Hud_SetInteractHint(uint32_t a, uint32_t b, uint32_t c) {
    const PlayerInteractionServices& s = PlayerInteraction_Installed();
    // Blocking zeroes only the first argument. The other two are still stored and compared, so a
    // change in them posts an event even while the hint is blocked.
    if ((s.hintBlocked != nullptr && s.hintBlocked()) || !PlayerSeam_Clock().inPlay) a = 0;
    // Without hintSent, a first hint of 0, 0, 0 would equal the zeroed defaults and never be
    // posted.
    if (g_hud.hintSent && g_hud.hint[0] == a && g_hud.hint[1] == b && g_hud.hint[2] == c) return;
    g_hud.hint[0] = a, g_hud.hint[1] = b, g_hud.hint[2] = c;
    g_hud.hintSent = true;
    PlayerSeam_UiEvent(kHudEventInteractHint, a, b, c, 0);
}

void Hud_SetPromptName(uint64_t name, bool force) {
    const uint8_t* options = PlayerSeam_GameOptions();
    // A dropped name becomes 0 and does not return early, so a name already on screen is taken
    // down too.
    if (!force && options != nullptr && options[kGameOptionNoPromptNames] != 0) name = 0;
    if (name == g_hud.promptName) return;
    // The 64-bit name goes as its two halves, low first.
    PlayerSeam_UiEvent(kHudEventPromptName, uint32_t(g_hud.promptName), 0, uint32_t(g_hud.promptName >> 32),
                       0);
    PlayerSeam_UiEvent(kHudEventPromptName, uint32_t(name), 1, uint32_t(name >> 32), 0);
    g_hud.promptName = name;
}

// Posts only the take-down event, whereas Hud_SetPromptName(0, ...) follows it with a second event
// for the new name 0.
void Hud_ForgetPrompt() {
    if (g_hud.promptName == 0) return;
    PlayerSeam_UiEvent(kHudEventPromptName, uint32_t(g_hud.promptName), 0, uint32_t(g_hud.promptName >> 32),
                       0);
    g_hud.promptName = 0;
}

void goPlayer::UpdateHud() {
    if (creature == nullptr) return;
    const PlayerInteractionServices& s = PlayerInteraction_Installed();
    const PlayerFrameClock clock = PlayerSeam_Clock();
    const float health = creature->GetHealth();
    const float reference = s.healthReference != nullptr ? s.healthReference(creature) : 0.0f;
    const bool usePromptMode = (playerFlags & kPlayerFlagUsePrompt) != 0;
    // This path returns before the resend flag and the pending refresh are consumed, so both wait
    // for a later full feed.
    if ((playerFlags & kPlayerFlagControlsSuspended) != 0 || creature->IsDeadOrDying()) {
        if (usePromptMode) return;
        Hud_SetInteractHint(0, 0, 0);
        const bool due = g_player != nullptr && (g_player->playerFlags & kPlayerFlagUsePrompt) != 0 &&
                         s.usePromptDisplayDue != nullptr && s.usePromptDisplayDue();
        if (!due) Hud_SetPromptName(0, false);
        return;
    }
    const bool unsettled = !PlayerMovesSettled(creature);
    // Each of these conditions restarts the health bar timer, so it stays topped up while moves
    // are unsettled and starts to matter once health and reference hold still.
    if (unsettled || (playerFlags & kPlayerFlagHudResend) != 0 || health != g_hud.lastHealth ||
        reference != g_hud.lastHealthRef) {
        g_hud.lastHealth = health;
        g_hud.lastHealthRef = reference;
        healthBarTimer = s.healthDisplayTime != nullptr ? s.healthDisplayTime() : 0.0f;
    }
    playerFlags &= ~kPlayerFlagHudResend;
    SetControlOption(0, true);

    int32_t base = 0;
    int32_t count = s.slotCount != nullptr ? s.slotCount(this, &base) : -1;
    // With a count of 5 and a base of 3 this gives 2 * 2 + 1 = 5. The -1 for no record skips the
    // formula and is sent as it is.
    if (count != -1) count = 2 * (count - base) + 1;
    if (count != g_hud.lastSlotCount) {
        g_hud.lastSlotCount = count;
        PlayerSeam_UiEvent(kHudEventSlotCount, uint32_t(count), 0, 0, 0);
    }

    if (promptSlot3Timer > 0.0f) {
        promptSlot3Timer -= clock.frameStep;
        if (!(promptSlot3Timer > 0.0f)) SetPromptSlot(kPromptSlot3, 0, 0, 0, ' ');
    }

    bool shown = false;
    // Runs from slot 7 down, so the highest occupied slot wins. Byte 9 of the slot record, its
    // style, doubles as the force argument: a nonzero style gets the name past the option.
    for (int32_t slot = kHudPromptSlots - 1; slot >= 0 && !shown; --slot) {
        const uint64_t value = PromptSlotValue(slot);
        if (value == 0) continue;
        Hud_SetPromptName(value, savedState[kPromptSlotsByte + uint32_t(slot) * kPromptSlotSize + 9] != 0);
        shown = true;
    }
    if (!shown) Hud_SetPromptName(0, false);

    goCreature* carrier = creature->GetCarrier();
    goCreatureController* carrierBrain = carrier != nullptr ? carrier->GetController() : nullptr;
    // The cast drops the fraction, so a fall from 99.7 to 99.2 posts nothing. Without a vehicle
    // carrier the value is 0, which also clears the display after leaving one.
    const int32_t carried =
        carrierBrain != nullptr && carrierBrain->AsVehicle() != nullptr ? int32_t(carrier->GetHealth()) : 0;
    // The return comes before the comparison and the refresh test, so a change made out of play is
    // still pending when play resumes.
    if (!clock.inPlay) return;
    if (carried != g_hud.lastCarrierHealth) {
        g_hud.lastCarrierHealth = carried;
        PlayerSeam_UiEvent(kHudEventCarrierHealth, uint32_t(carried), 0, 0, 0);
    }
    if (g_hud.refreshPending != 0) {
        g_hud.refreshPending = 0;
        PlayerSeam_UiEvent(kHudEventRefresh, 0, 0, 0, 0);
    }
}
