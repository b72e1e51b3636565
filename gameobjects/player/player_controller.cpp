/*
 * Drives the player once a frame and keeps the state around that update: idle reasons, option
 * bytes, prompt slots, damage sources and pickup counters. Update ages timers and reads input
 * first, then runs the creature, and only afterwards refreshes the HUD, the balance input and the
 * stance event, so those see the creature's new state. Idle reasons, control options and prompt
 * slots live as raw bytes at fixed offsets in savedState and are reached through small accessors.
 * The pickup counters and the menu selection are file-wide and do not belong to a player object.
 */
#include "gameobjects/player/player_controller.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_control_systems.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_query_seams.h"
#include "gameobjects/creatures/soldier/creature_saved_state.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/player/player_seams.h"
#include "platform/input/pad_input_state.h"

#include <cstring>

goPlayer* g_player = nullptr;

namespace {

constexpr float kBalanceInputScale = 0.0005f;
constexpr int32_t kBalanceChannelA = 20;
constexpr int32_t kBalanceChannelB = 21;

// 255 counters: the record's byte is signed, -1 none.
constinit int32_t g_pickupUses[255] = {};
// The pickup the menus have selected; 0xFFFF: none.
constinit uint16_t g_pickupSelection = 0xFFFF;

// Removes entry i of a list kept 0..top by moving every later entry down one place.
template <class T> void RemoveAt(T* entries, int32_t* top, int32_t i) {
    // top is the index of the last entry, so an empty list has -1. With top 2 and i 0, entries 1
    // and 2 move to 0 and 1 and top becomes 1; the old last entry stays behind, out of use.
    for (int32_t j = i; j < *top; ++j) entries[j] = entries[j + 1];
    --*top;
}

} // namespace

goPlayer::goPlayer() {
    auto* record = reinterpret_cast<SoldierSavedState*>(savedState + kCreatureRecordByte);
    SoldierSavedState reset;
    SoldierSavedState_Reset(&reset);
    std::memcpy(record, &reset, sizeof reset);
    for (int32_t slot = 0; slot < 8; ++slot) SetPromptSlot(slot, 0, 0, 0, ' ');
}

uint64_t goPlayer::PromptSlotValue(int32_t slot) const {
    uint64_t value = 0;
    // Copied bytewise, so the slot's place in the byte array needs no 8-byte alignment. The slot
    // number is not checked here; the constructor fills 0 to 7.
    std::memcpy(&value, savedState + kPromptSlotsByte + static_cast<uint32_t>(slot) * kPromptSlotSize, 8);
    return value;
}

void goPlayer::SetPromptSlot(int32_t slot, uint64_t value, uint8_t shown, uint8_t style, uint8_t button) {
    uint8_t* at = savedState + kPromptSlotsByte + static_cast<uint32_t>(slot) * kPromptSlotSize;
    std::memcpy(at, &value, 8);
    at[8] = shown;
    at[9] = style;
    at[10] = button;
}

void goPlayer::AgeDamageSources(float step) {
    PlayerDamageSources& d = damageSources;
    // Bounds the index before the walk, so a top beyond the array cannot lead to reads outside it.
    if (d.top >= kPlayerDamageSources) d.top = kPlayerDamageSources - 1;
    // Walking down lets RemoveAt pull later entries into place i without skipping one: those have
    // already been aged in this pass.
    for (int32_t i = d.top; i >= 0; --i) {
        d.entries[i].lifetime -= step;
        if (!(d.entries[i].lifetime > 0.0f)) RemoveAt(d.entries, &d.top, i);
    }
    // Sub-entries are aged in a second pass, so sources that have just expired are already gone
    // and cost no work.
    for (int32_t i = 0; i <= d.top; ++i) {
        PlayerDamageSource& e = d.entries[i];
        if (e.subTop >= kPlayerDamageSubEntries) e.subTop = kPlayerDamageSubEntries - 1;
        for (int32_t j = e.subTop; j >= 0; --j) {
            e.sub[j].lifetime -= step;
            if (!(e.sub[j].lifetime > 0.0f)) RemoveAt(e.sub, &e.subTop, j);
        }
    }
}

void goPlayer::UpdateUsePromptTimer(float groupStep) {
    if ((playerFlags & kPlayerFlagUsePrompt) == 0) {
        usePromptTimer = 0.0f;
        return;
    }
    const float sum = usePromptTimer + groupStep;
    // The wrap lands past the row's delay instead of at 0. With a delay of 2, a sum of 800.5
    // becomes 2.5, so a wait for that delay does not begin again. Without a setup row it becomes
    // 0.5.
    if (sum > kPlayerUsePromptWrap) {
        PlayerHeroSetup row;
        const float delay = PlayerSeam_HeroSetup(&row) ? row.promptDelay : 0.0f;
        usePromptTimer = sum - kPlayerUsePromptWrap + delay;
    } else {
        usePromptTimer = sum;
    }
}

void goPlayer::PostStanceChangeEvent() {
    if (creature == nullptr) return;
    const int32_t mode = creature->collisionMode;
    const int32_t state = static_cast<int32_t>(creature->stateWord);
    if (mode == lastCollisionMode && state == lastStateFlags) return;
    // With no collision mode remembered yet, the first call just records the current values. After
    // that a change of either the mode or the state word posts the event once.
    if (lastCollisionMode != 0) Event_PostForGameObject(kPlayerStanceEvent, 0, 0, 0, creature->gameObject);
    lastCollisionMode = mode;
    lastStateFlags = state;
}

void goPlayer::UpdateSecondaryStick() {
    if (creature == nullptr) return;
    if (!PlayerSeam_BalanceEngaged(creature)) {
        PlayerSeam_SetBalance(creature, nullptr);
        return;
    }
    // Without a pad the balance keeps its last value; it is cleared only when balancing is not
    // engaged.
    if (controlSystem == nullptr || controlSystem->Pad() == nullptr) return;
    const PadInputState* pad = controlSystem->Pad();
    const auto channel = [pad](int32_t c) {
        return static_cast<float>(static_cast<uint8_t>(pad->GetValue(c)));
    };
    // 128 is the centre and gives 0. A channel at 0 gives 0.064 and one at 255 gives -0.0635, so
    // the sign is opposite to the channel's direction.
    const float inputs[2] = {(128.0f - channel(kBalanceChannelA)) * kBalanceInputScale,
                             (128.0f - channel(kBalanceChannelB)) * kBalanceInputScale};
    PlayerSeam_SetBalance(creature, inputs);
}

void goPlayer::Update() {
    if (creature == nullptr || !PlayerSeam_HasActiveCameraTarget(creature)) return;
    playerFlags |= kPlayerFlagUpdated;
    // Read once, so that the steps using the clock in this update share the same frame.
    const PlayerFrameClock clock = PlayerSeam_Clock();
    AgeDamageSources(clock.frameStep);
    UpdateControlInput();
    UpdateUsePromptTimer(clock.groupStep);
    PlayerSeam_LaterStep(this, kPlayerStepTargetPaint);
    UpdateOptionsFromSettings();
    PlayerSeam_LaterStep(this, kPlayerStepLockMarker);
    PlayerSeam_LaterStep(this, kPlayerStepCurrentTarget);
    if ((creature->stateWord & kCreatureStateHidden) == 0 &&
        (playerFlags & kPlayerFlagControlsSuspended) == 0)
        creature->Update();
    if (creature == nullptr) return; // the creature's update may end it
    // While the player is idle, suspended or dying, the flag stays set and the announcement waits
    // for a later frame. Clearing it before the event gives one announcement per request.
    if (clock.inPlay && !IsIdle() && (playerFlags & kPlayerFlagControlsSuspended) == 0 &&
        !creature->IsDeadOrDying() && (playerFlags & kPlayerFlagAnnounceFailure) != 0) {
        playerFlags &= ~kPlayerFlagAnnounceFailure;
        PlayerSeam_UiEvent(kPlayerFailureEvent, 1, 0, 0, 0);
    }
    UpdateHud();
    PlayerSeam_LaterStep(this, kPlayerStepHud); // the enemy prompts and target marks after the HUD
    UpdateSecondaryStick();
    if (!PlayerSeam_InSyncMove(creature) && !PlayerSeam_CinematicActive() && PlayerSeam_TelemetrySampling())
        PlayerSeam_PositionSample(creature);
    PostStanceChangeEvent();
    PlayerSeam_LaterStep(this, kPlayerStepIndicators);
}

// Each reason has its own byte, and the byte at kIdleByte is 1 while at least one is set. It is
// rebuilt from all reasons here, so clearing reason 2 while reason 4 is still set leaves the
// player idle. That call also goes on to the calming below, because the test is whether a reason
// remains, not whether one was added.
void goPlayer::SetIdle(int32_t reason, bool on) {
    if (reason < 0 || reason >= kIdleReasons) return;
    savedState[kIdleReasonsByte + static_cast<uint32_t>(reason)] = on ? 1 : 0;
    savedState[kIdleByte] = 0;
    bool any = false;
    for (int32_t i = kIdleReasons - 1; i >= 0; --i)
        any = any || savedState[kIdleReasonsByte + static_cast<uint32_t>(i)] != 0;
    if (!any) return;
    savedState[kIdleByte] = 1;
    if (g_player == nullptr) return;
    // The creature under control decides whose control system restarts its blend. If it has no
    // brain, none is restarted; the player's own system is used only when no creature is
    // controlled.
    ws::Controller* calm = nullptr;
    if (goSoldier* controlled = PlayerSeam_ControlledCreature())
        calm = controlled->brain != nullptr ? controlled->brain->controlSystem : nullptr;
    else
        calm = controlSystem;
    if (calm != nullptr) calm->RestartBlend();
    PlayerSeam_WriteCameraReset(2);
}

void goPlayer::ClearIdle() {
    // One fill covers the summary byte and the reasons, which relies on the reasons following it
    // directly. No calming takes place.
    std::memset(savedState + kIdleByte, 0, 1 + kIdleReasons);
}

uint8_t goPlayer::GetIdleMask() const {
    uint8_t mask = 0;
    for (int32_t i = 0; i < kIdleReasons; ++i)
        if (savedState[kIdleReasonsByte + static_cast<uint32_t>(i)] != 0)
            mask |= static_cast<uint8_t>(1u << i);
    return mask;
}

// Reasons from 1 up are written directly and reason 0 goes last through SetIdle, which then sees
// the complete set. Mask 0x14 sets reasons 2 and 4, and the final call with reason 0 off still
// marks the player idle.
void goPlayer::SetIdleMask(uint8_t mask) {
    for (int32_t i = 1; i < kIdleReasons; ++i)
        savedState[kIdleReasonsByte + static_cast<uint32_t>(i)] = (mask >> i & 1u) != 0 ? 1 : 0;
    SetIdle(0, (mask & 1u) != 0); // the recompute, and the calming once when a reason is set
}

void goPlayer::UpdateOptionsFromSettings() {
    uint8_t* options = PlayerSeam_GameOptions();
    if (options == nullptr || PlayerSeam_OptionsLocked()) return;
    const uint32_t urns = PlayerSeam_UrnsAcquired();
    uint16_t enable = 0;
    std::memcpy(&enable, savedState + kOptionEnableByte, 2);
    if ((urns & 0x2u) != 0) options[1] = 0;
    // An option follows its enable bit only once the urn with the same number is acquired;
    // otherwise its byte is left alone. With urns 0x0C and enable 0x04, option 2 becomes 1 and
    // option 3 becomes 0.
    for (int32_t bit : {2, 3, 5, 6, 7, 8, 9, 10})
        if ((urns >> bit & 1u) != 0) options[bit] = static_cast<uint8_t>(enable >> bit & 1u);
}

void goPlayer::SetControlOption(int32_t bit, bool on) {
    if (bit < 0 || bit > 7) return;
    const auto m = static_cast<uint8_t>(1u << bit);
    savedState[kControlOptionsByte] =
        on ? savedState[kControlOptionsByte] | m : savedState[kControlOptionsByte] & ~m;
}

void goPlayer::OnRespawn() {
    lifeStamps[0] = lifeStamps[1] = lifeStamps[2] = PlayerSeam_Clock().playSeconds;
    if (creature == nullptr) return;
    // Update skips the creature's own update while this bit is set, so it has to be cleared for
    // the creature to run again.
    creature->stateWord &= ~kCreatureStateHidden;
    creature->EnableClientsAfterDeath(true);
    const auto movement = static_cast<uint32_t>(creature->GetMovementStateFlags());
    // A creature that is riding or carried keeps its markers as they are.
    if ((movement & (kMovementRiding | kMovementCarried)) == 0)
        goSoldier_SetMarkersVisible(creature->gameObject, true);
    UIMarkerElement_ShowCreature(creature);
}

void PlayerOptions_Reset() {
    uint8_t* options = PlayerSeam_GameOptions();
    if (options == nullptr || PlayerSeam_OptionsLocked()) return;
    for (int32_t bit : {2, 3, 5, 6, 7, 8, 9, 10}) options[bit] = 0;
}

void PickupUse_Count(const uint8_t* record) {
    // The 0xFF test also keeps the index within the 255 counters, whose last index is 254.
    if (record == nullptr || record[4] == 0xFF) return;
    ++g_pickupUses[record[4]];
}

int32_t PickupUse_Counter(int32_t index) {
    return index >= 0 && index < 255 ? g_pickupUses[index] : 0;
}

void PickupUse_ResetCounters() {
    std::memset(g_pickupUses, 0, sizeof g_pickupUses);
}

void PlayerPickupRecord_Clear(uint8_t* record) {
    if (record != nullptr) std::memset(record, 0, kPlayerPickupRecordBytes);
    // The selection is emptied even when no record is given.
    g_pickupSelection = 0xFFFF;
}

uint16_t PickupSelection_Get() {
    return g_pickupSelection;
}

void PickupSelection_Set(uint16_t pickup) {
    g_pickupSelection = pickup;
}
