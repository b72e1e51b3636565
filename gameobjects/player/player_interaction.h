// The player's use action and its prompts: the use of the world inside a use zone ("OnUseWorld"),
// the offer of a creature's synchronised interaction, the timed use prompt, the eight prompt
// slots, the per-frame prompt driver that fills slot 0 and the HUD feed that shows the highest
// slot. What these ask of subsystems not built yet goes through PlayerInteractionServices (each
// entry neutral without its hook; the rows of app/seams.h list them).
//
//   g_player->UpdateInteractionPrompt();   // once a frame: slot 0 chosen, a use press acted on
//   g_player->UpdateHud();                 // the player's update, step 12
//
// Main thread.
#pragma once

#include "core/math/vec4.h"

#include <cstdint>

class goPlayer;
class goSoldier;

/// What a prompt chooser asks the HUD to show.
struct PromptRequest {
    const char* name = "PB_R1BtnStatic";
    uint8_t button = ' ';
    uint8_t keepShown = 0;
    uint8_t named = 0; // shown with its name's hash; 0: shown without a name
    uint8_t visible = 0;
};

/// The interaction descriptor of a creature's package data.
struct CreatureInteractionDescriptor {
    uint32_t flags = 0;
    const char* promptName = nullptr;
    uint8_t button = ' ';
};
constexpr uint32_t kInteractUseFoundEntry = 0x80000;
constexpr uint32_t kInteractHudResend = 0x100000;
constexpr uint32_t kInteractAlternateMode = 0x200000;
constexpr uint32_t kInteractNamedPrompt = 0x40000;

/// The level event a use of the world posts, and the rage button's input mask.
constexpr int32_t kUseWorldEvent = 10077;
constexpr uint32_t kRageButtonMask = 0x40;
constexpr int32_t kGameplayInputMode = 1;
constexpr int32_t kSyncInteractionRequest = 51;

// HUD events.
constexpr int32_t kHudEventInteractHint = 305;
constexpr int32_t kHudEventPromptName = 311;
constexpr int32_t kHudEventSlotCount = 329;
constexpr int32_t kHudEventCarrierHealth = 353;
constexpr int32_t kHudEventRefresh = 354;
/// The game option that drops unforced prompt names.
constexpr int32_t kGameOptionNoPromptNames = 7;

struct PlayerInteractionServices {
    /// Platform: the global input mode (1: gameplay).
    int32_t (*inputMode)();
    /// The rage button was just pressed (null: the player's pad).
    bool (*rageJustPressed)();
    /// Movement: the move state's use in progress.
    bool (*useInProgress)(goSoldier* creature);
    /// Lua: "OnUseWorld" in every running level client.
    void (*useWorldHook)();
    /// Level entities: a use-zone prompt is shown; it is taken down (stack emptied, marker
    /// destroyed, shown flag cleared).
    bool (*useZonePromptShown)();
    void (*clearUseZonePrompt)();
    /// Movement: the creature's move target creature.
    goSoldier* (*moveTarget)(goSoldier* creature);
    /// The target's special state (16 bits); it has a handle system; its controller is a vehicle's.
    int32_t (*specialState)(goSoldier* target);
    bool (*hasHandleSystem)(goSoldier* target);
    /// AI: the target's synchronised-interaction entry for the chest point and facing (index -1:
    /// none); may replace the target. `*value` starts at 0.5 and returns the 16-bit entry value.
    int32_t (*findSyncInteraction)(goSoldier** target, const Vec4& chest, const Vec4& facing, float* value,
                                   uint16_t* entry);
    /// The handle record the target offers, and whether the player may perform its action.
    bool (*offersHandle)(goSoldier* target);
    bool (*canPerformOffered)(goPlayer* player, goSoldier* target);
    /// The target's interaction descriptor (false: none).
    bool (*descriptor)(goSoldier* target, CreatureInteractionDescriptor* out);
    /// Marks the target as the prompt target with the chosen entry index.
    void (*markPromptTarget)(goSoldier* target, int32_t index);
    /// Movement: a move request of kind 51 for actor with partner (mode 2); false: no move.
    bool (*syncRequest)(goSoldier* actor, goSoldier* partner);
    /// The synchronised move started on the player's record with the target as participant.
    void (*startSyncMove)(goSoldier* player, goSoldier* target, uint16_t entry);
    /// The target's default synchronised entry.
    uint16_t (*defaultSyncEntry)(goSoldier* target);
    /// The chosen entry wants the found one rather than the default.
    bool (*useFoundEntry)(goSoldier* target);
    /// User interface: the active HUD prompt (UI_SetActivePrompt); the HUD's UI state blocks the
    /// interaction hint.
    void (*setActivePrompt)(uint64_t value, uint8_t style);
    bool (*hintBlocked)();
    /// Pickups: the designated slot's count (-1: no record) and its base.
    int32_t (*slotCount)(goPlayer* player, int32_t* base);
    /// The gameplay tuning's health display time and the health attribute's reference value.
    float (*healthDisplayTime)();
    float (*healthReference)(goSoldier* creature);
    /// Every active move of the creature has bit 0 of its flag word (null: the move system's
    /// answer); a freeze state holds the creature (null: its freeze states').
    bool (*movesSettled)(goSoldier* creature);
    bool (*frozenHold)(goSoldier* creature);
    /// The global use-prompt display is active with a countdown at or below 0.
    bool (*usePromptDisplayDue)();
};
void PlayerInteraction_Install(const PlayerInteractionServices* services);
const PlayerInteractionServices& PlayerInteraction_Installed();

/// Posts 305 with its arguments when they differ from the last ones (a is 0 while the HUD's state
/// blocks the hint or the game is not in play).
void Hud_SetInteractHint(uint32_t a, uint32_t b, uint32_t c);
/// The named prompt button (0: none): dropped unless forced while option 7 is on; on a change 311
/// (old, 0) then 311 (new, 1).
void Hud_SetPromptName(uint64_t name, bool force);
/// The shown prompt name, when there is one, taken down (311 with it and 0) and forgotten.
void Hud_ForgetPrompt();
/// The HUD's last values back to their start (a new game, tests).
void Hud_ResetCounters();
/// Asks for one refresh (354) at the next feed.
void Hud_RequestRefresh();

/// Every active move of the creature has bit 0 of its flag word (the move system's answer
/// unless a hook gives one).
bool PlayerMovesSettled(goSoldier* creature);
/// The rage-button test of UseWorld on its own: false in the gameplay input mode when the rage
/// button was just pressed with a "Blood" meter of at least 100.
bool goPlayer_CanUseWorld(goSoldier* creature);
/// The no-case name hash the prompt slots carry (0 for a null or empty name).
uint64_t PromptName_Hash(const char* name);
