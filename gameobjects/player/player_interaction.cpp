/*
 * Turns the interact bit of the move state into a use of the world or a synchronised move with
 * another creature, and picks the prompt that goes with it. UpdateInteractionPrompt drives this:
 * it works out whether the player may act, lets one of two choosers fill a PromptRequest, and
 * writes the result to slot 0. The slots are shared state that the HUD feed and the button code
 * read later. Questions for other subsystems go through one installed table of hooks, where a null
 * entry selects a fallback. The move buttons must be filled before the prompt is updated, or a
 * press is not seen in that frame.
 */
#include "gameobjects/player/player_interaction.h"

#include "core/text/string_hash.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_meter.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_controller.h"
#include "gameobjects/player/player_save.h"
#include "gameobjects/player/player_seams.h"
#include "platform/input/pad_input_state.h"

namespace {

// Starts with every hook null, so each use below needs its own null test or a fallback.
PlayerInteractionServices g_services{};

constexpr float kBloodFull = 100.0f;
constexpr float kSyncSearchStart = 0.5f;
constexpr uint32_t kTargetNoInteraction = 1u << 25; // stateFlags bit 25
constexpr int32_t kSpecialStateNoInteraction = 12;
constexpr int32_t kPromptSlots = 8;

// The player's pad unless a hook answers.
bool RageJustPressed() {
    if (g_services.rageJustPressed != nullptr) return g_services.rageJustPressed();
    const PadInputState* pad =
        g_player != nullptr && g_player->controlSystem != nullptr ? g_player->controlSystem->Pad() : nullptr;
    return pad != nullptr && pad->WasJustPressed(kRageButtonMask);
}

// True when a rage press should take precedence over using the world. The meter is looked up only
// after a press in gameplay mode, and a creature without one never qualifies.
bool RageWithFullBlood(goSoldier* creature) {
    const int32_t mode = g_services.inputMode != nullptr ? g_services.inputMode() : kGameplayInputMode;
    if (mode != kGameplayInputMode) return false;
    if (!RageJustPressed()) return false;
    const ms::CreatureMeter* blood = goSoldier_FindBloodMeter(creature);
    return blood != nullptr && blood->value >= kBloodFull;
}

} // namespace

bool PlayerMovesSettled(goSoldier* creature) {
    return g_services.movesSettled != nullptr ? g_services.movesSettled(creature)
                                              : msMoveSystem_AllRunningMovesHave(creature, 1);
}

// Copies the table, so the caller's struct need not outlive the call. Null uninstalls every hook.
// References from PlayerInteraction_Installed name this same object and see the new hooks.
void PlayerInteraction_Install(const PlayerInteractionServices* services) {
    g_services = services != nullptr ? *services : PlayerInteractionServices{};
}
const PlayerInteractionServices& PlayerInteraction_Installed() {
    return g_services;
}

// Returns 0 for no name, the same value that marks a slot as empty.
uint64_t PromptName_Hash(const char* name) {
    return name != nullptr && name[0] != '\0' ? StringHash64NoCase(name) : 0;
}

bool goPlayer_CanUseWorld(goSoldier* creature) {
    return creature == nullptr || !RageWithFullBlood(creature);
}

// Depends on the interact bit from FillMoveButtons, which can stay up for some frames after a
// press; the use-in-progress hook keeps a running use from being started again.
bool goPlayer::CanUseNow() {
    if (creature == nullptr) return false;
    const goMoveInput* state = creature->GetMoveState();
    if (state == nullptr || (state->buttons & kMoveButtonInteract) == 0) return false;
    return g_services.useInProgress == nullptr || !g_services.useInProgress(creature);
}

// Posts the use event first, then calls the hook, then takes down a shown zone prompt. The result
// reports that a use was posted, not that anything responded to it.
bool goPlayer::UseWorld() {
    if (!CanUseNow()) return false;
    if (RageWithFullBlood(creature)) return false;
    Event_PostForGameObject(kUseWorldEvent, 0, 0, 0, creature->gameObject);
    if (g_services.useWorldHook != nullptr) g_services.useWorldHook();
    if (g_services.useZonePromptShown != nullptr && g_services.useZonePromptShown()) {
        if (g_services.clearUseZonePrompt != nullptr) g_services.clearUseZonePrompt();
        promptState[2] = 0; // useWorldPending
    }
    return true;
}

void goPlayer::UpdateTimedUsePrompt(PromptRequest* out) {
    PlayerHeroSetup row;
    const float delay = PlayerSeam_HeroSetup(&row) ? row.promptDelay : 0.0f;
    // The order matters, since UseWorld acts as well as answers: it is tried only once the timer
    // is past the delay, and a successful use suppresses the prompt for this frame.
    if (!(usePromptTimer > delay) || UseWorld()) return;
    out->named = 1;
    out->visible = 1;
    out->name = "PB_R1BtnStatic";
}

// Checks the move target step by step, and each failure withdraws the offer through
// promptState[0]. Once all checks pass it fills the request and, if the button is already pressed,
// starts the move in the same frame.
void goPlayer::OfferCreatureInteraction(PromptRequest* out, bool alternate) {
    const auto endOffer = [this] { promptState[0] = 0; };
    goSoldier* target = g_services.moveTarget != nullptr ? g_services.moveTarget(creature) : nullptr;
    if (target == nullptr || g_services.hasHandleSystem == nullptr || !g_services.hasHandleSystem(target) ||
        (target->stateWord & kTargetNoInteraction) != 0 ||
        (target->collisionMode != 1 && target->collisionMode != 2) ||
        (g_services.specialState != nullptr &&
         g_services.specialState(target) == kSpecialStateNoInteraction) ||
        (target->GetController() != nullptr && target->GetController()->AsVehicle() != nullptr))
        return endOffer();
    Mat44 world;
    creature->GetWorldMatrix(&world);
    const float height = creature->GetCapsuleHeight();
    // Origin plus half the capsule height along the creature's own up axis: 0.9 up for a height of
    // 1.8. Facing is the negated third row of the matrix.
    const Vec4 chest = Vec4_Add(world.r[3], Vec4_Scale(world.r[1], 0.5f * height));
    const Vec4 facing = Vec4_Scale(world.r[2], -1.0f);
    float value = kSyncSearchStart;
    uint16_t entry = 0;
    const int32_t index = g_services.findSyncInteraction != nullptr
                              ? g_services.findSyncInteraction(&target, chest, facing, &value, &entry)
                              : -1;
    // The search may replace the target, so it is tested for null again, and all later steps use
    // the new one.
    if (index < 0 || target == nullptr) return endOffer();
    if (g_services.offersHandle != nullptr && g_services.offersHandle(target) &&
        (g_services.canPerformOffered == nullptr || !g_services.canPerformOffered(this, target)))
        return endOffer();
    CreatureInteractionDescriptor d;
    if (g_services.descriptor == nullptr || !g_services.descriptor(target, &d)) return endOffer();
    // An alternate-mode interaction is offered only while the player is in a synchronised move,
    // and the others only outside one.
    if (((d.flags & kInteractAlternateMode) != 0) != alternate) return endOffer();
    // UpdateHud reads this flag to restart the health bar timer and then clears it.
    if ((d.flags & kInteractHudResend) != 0) playerFlags |= kPlayerFlagHudResend;
    out->name = d.promptName;
    out->button = d.button;
    if (g_services.markPromptTarget != nullptr) g_services.markPromptTarget(target, index);
    promptState[0] = 1;
    out->visible = 1;
    // On a press named stays 0, so the slot shows a prompt without a name for that frame.
    if (CanUseNow())
        StartSyncInteraction(target, entry);
    else
        out->named = (d.flags & kInteractNamedPrompt) != 0 ? 1 : 0;
}

void goPlayer::StartSyncInteraction(goSoldier* target, uint16_t entry) {
    if (target == nullptr || creature == nullptr || g_services.syncRequest == nullptr) return;
    // Both requests are made before either result is tested, so each side is asked even if the
    // other accepts. One acceptance is enough to go on.
    const bool theirs = g_services.syncRequest(target, creature);
    const bool ours = g_services.syncRequest(creature, target);
    if (!theirs && !ours) return;
    const bool found = g_services.useFoundEntry != nullptr && g_services.useFoundEntry(target);
    const uint16_t chosen =
        found ? entry
              : (g_services.defaultSyncEntry != nullptr ? g_services.defaultSyncEntry(target) : uint16_t(0));
    if (g_services.startSyncMove != nullptr) g_services.startSyncMove(creature, target, chosen);
}

void goPlayer::AdvanceUsePromptTimer() {
    UpdateUsePromptTimer(PlayerSeam_Clock().groupStep);
}

// Searches from slot 0 up, the opposite of ShowTopPrompt, so with slots 0 and 3 filled the button
// comes from 0 and the displayed prompt from 3.
uint8_t goPlayer::GetFirstPromptButton() const {
    for (int32_t slot = 0; slot < kPromptSlots; ++slot)
        if (PromptSlotValue(slot) != 0) return PromptSlotButton(slot);
    return ' ';
}

void goPlayer::ShowTopPrompt() {
    for (int32_t slot = kPromptSlots - 1; slot >= 0; --slot)
        if (PromptSlotValue(slot) != 0) {
            if (g_services.setActivePrompt != nullptr)
                g_services.setActivePrompt(
                    PromptSlotValue(slot),
                    savedState[kPromptSlotsByte + uint32_t(slot) * kPromptSlotSize + 9]);
            return;
        }
    if (g_services.setActivePrompt != nullptr) g_services.setActivePrompt(0, 0);
}

void goPlayer::ClearPromptSlots() {
    for (int32_t slot = 0; slot < kPromptSlots; ++slot) {
        // Slot 0 keeps its style byte when emptied; the other slots get 0.
        const uint8_t style = slot == 0 ? savedState[kPromptSlotsByte + 9] : uint8_t(0);
        SetPromptSlot(slot, 0, 0, style, ' ');
    }
    // Takes the name off the HUD at once instead of leaving it to the next feed.
    Hud_ForgetPrompt();
}

void goPlayer::UpdateInteractionPrompt() {
    if (creature == nullptr || !PlayerSeam_HasActiveCameraTarget(creature)) return;
    PromptRequest request;
    const bool canStart = CanStartInteraction();
    const bool inSync = PlayerSeam_InSyncMove(creature);
    const bool frozenHold = g_services.frozenHold != nullptr
                                ? g_services.frozenHold(creature)
                                : FreezeStates_FindHolding(&creature->freeze) != nullptr;
    const bool settled = PlayerMovesSettled(creature);
    // Being able to start an interaction is enough by itself. Otherwise the creature must be free
    // of a freeze hold and a synchronised move, with its moves settled.
    const bool mayUse = canStart || (!frozenHold && !inSync && settled);
    if ((playerFlags & kPlayerFlagUsePrompt) != 0) {
        UpdateTimedUsePrompt(&request);
    } else if (!IsIdle() && (playerFlags & kPlayerFlagControlsSuspended) == 0 && promptCooldown == 0) {
        if (mayUse) UseWorld();
        const int32_t mode = creature->collisionMode;
        // Collision modes 3 to 6 get no creature offer. The result of UseWorld is not consulted,
        // so an offer can still be made in the same frame.
        if ((mode < 3 || mode > 6) && !frozenHold) OfferCreatureInteraction(&request, inSync);
    }
    // Counted down after the test above: a cooldown of 1 still blocks this frame and frees the
    // next.
    if (promptCooldown > 0) --promptCooldown;
    // An unnamed prompt is stored as all ones, because 0 would make the slot read as empty. A
    // named request with an empty name hashes to 0 and does read as empty.
    if (request.visible == 0 && request.keepShown == 0)
        SetPromptSlot(0, 0, 0, 0, ' ');
    else
        SetPromptSlot(0, request.named != 0 ? PromptName_Hash(request.name) : ~uint64_t{0}, 1, 0,
                      request.button);
    interactPromptShown = request.visible;
}
