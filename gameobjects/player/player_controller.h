// The player controller (goPlayer, go_creature_controller.h) beyond its record: the flag bits,
// the game option bytes it copies, the one live player g_player and the operations that act on
// it without being its members. The update runs once a frame from the player's state machine:
//
//   g_player->Update(); // camera target first: without one it returns at once
//   g_player->SetIdle(kPlayerIdleCinematic, true);
//
// Main thread.
#pragma once

#include "gameobjects/creatures/go_creature_controller.h"

#include <cstdint>

class goSoldier;

// playerFlags bits.
constexpr uint32_t kPlayerFlagDeathMenuPauses = 1u << 1;
constexpr uint32_t kPlayerFlagControlsSuspended = 1u << 2;
constexpr uint32_t kPlayerFlagHudResend = 1u << 3;
constexpr uint32_t kPlayerFlagCinematicMovesOff = 1u << 6;
constexpr uint32_t kPlayerFlagEquipmentEffect = 1u << 7;
constexpr uint32_t kPlayerFlagUsePrompt = 1u << 10;
constexpr uint32_t kPlayerFlagAnnounceFailure = 1u << 11;
constexpr uint32_t kPlayerFlagUpdated = 1u << 18;

/// Movement-state bits of a creature riding or carried.
constexpr uint32_t kMovementRiding = 1u << 19;
constexpr uint32_t kMovementCarried = 1u << 20;
/// The idle reason the game flow sets and clears.
constexpr int32_t kPlayerIdleGameFlow = 4;
/// The idle reasons the user interface holds the player by while a line shows: its input hold
/// and its own reason.
constexpr int32_t kPlayerIdleUiInput = 2;
constexpr int32_t kPlayerIdleUiMessage = 5;
/// The use-prompt timer's wrap point (seconds).
constexpr float kPlayerUsePromptWrap = 800.0f;
/// The level event of a stance change and the behaviour event of a failure announcement.
constexpr int32_t kPlayerStanceEvent = 10061;
constexpr int32_t kPlayerFailureEvent = 310;
/// The game option bytes (GameOptionFlags): 11 copied from the urn enable bits.
constexpr int32_t kGameOptionCount = 16;
/// The option byte the player's damage immunity answers (the urn copy leaves it alone).
constexpr int32_t kGameOptionImmortal = 0;
/// The option bytes the difficulty scales read: damage taken scaled, the tuning's stun factor.
constexpr int32_t kGameOptionDamageTaken = 3;
constexpr int32_t kGameOptionStunFactor = 8;
/// The stun scale of the stun-maximum switch.
constexpr float kPlayerStunMaximumScale = 10000.0f;

/// goPlayer::GetMovementStateFlags' own bit: a hostile in range pursues the player.
constexpr int32_t kMoveStateTargetedByHostile = 0x1;
/// The player's movement flags read -1 while frozen (off at start).
void Player_SetMovementFlagsFrozen(bool on);

/// The current player's team (its override, else its base team); 9 without a player.
int32_t Player_GetTeam();
/// The player that drives the creature: its own controller's, else one of a linked object's.
goPlayer* goSoldier_FindControllingPlayer(goSoldier* creature);
/// Urn n acquired: nothing when it was; else its bit set, the all-urns achievement
/// ("ACHIEVEMENT_31") once all of 0-10 are and the store is up, the profile marked changed and
/// behaviour event 352 posted with n.
void Player_AcquireUrn(int32_t n);
void Player_ResetUrnAchievement();
/// The lock-on camera tracking switch the camera reads (1 at start).
void SetLockOnCameraTracking(uint8_t value);
uint8_t LockOnCameraTracking();
float PlayerTuning_GetFixedHalf();
/// length bytes copied to the cursor, the total raised; the position after them.
uint8_t* ByteCursor_Append(uint8_t* cursor, const void* source, uint32_t length, uint32_t* total);

/// Option bytes 2, 3, 5-10 to 0 unless the options are locked.
void PlayerOptions_Reset();
/// The per-pickup use counter of the record's fifth byte raised (unless -1).
void PickupUse_Count(const uint8_t* record);
/// The per-pickup use counters (tests, the save of counters).
int32_t PickupUse_Counter(int32_t index);
void PickupUse_ResetCounters();
/// A player pickup record's size.
constexpr uint32_t kPlayerPickupRecordBytes = 25;
/// The record's 25 bytes zeroed and the pickup selection emptied (0xFFFF).
void PlayerPickupRecord_Clear(uint8_t* record);
/// The pickup the menus have selected, 0xFFFF for none.
uint16_t PickupSelection_Get();
void PickupSelection_Set(uint16_t pickup);
