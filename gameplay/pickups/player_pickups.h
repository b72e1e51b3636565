// The player's pickup block of the save: the persistent move hash, then one 9-byte record
// {pickup index, stage 0-63, activated} per held slot entry (12 + 9n bytes, little-endian). The
// reader checks the whole block before it changes anything and refuses a block that does not
// hold what it says with a logged error. Main thread.
//
//   const uint32_t length = PlayerPickups_Save(buffer, capacity);
//   PlayerPickups_Load(buffer, length);
#pragma once

#include <cstdint>

class goPlayer;
class Inventory;

constexpr uint32_t kPlayerPickupHeaderSize = 12;
constexpr uint32_t kPlayerPickupRecordSize = 9;
constexpr int32_t kPlayerPickupMaxStage = 63;

/// g_player's pickup block; bytes written (0 without a player or when it does not fit).
uint32_t PlayerPickups_Save(uint8_t* out, uint32_t capacity);
/// A pickup block back into g_player's slots. Refused (logged, nothing changed) unless it is
/// at least 12 bytes, holds its n records, and each record names a pickup of the database at a
/// stage 0-63 of its stage list with an activated byte of 0 or 1. False when refused. Once the
/// records are in, `beforeRefresh` (may be null) runs over the table before it is refreshed.
bool PlayerPickups_Load(const uint8_t* data, uint32_t size,
                        void (*beforeRefresh)(Inventory* table) = nullptr);

/// Every pickup of the hero's live loadout that has a stage, assigned again to the player's slots
/// as the game assigns (its fixed slot, else the one holding it, else the highest free one; a
/// player-triggered pickup keeps its activation). Nothing without a player or a slot table.
void PlayerPickups_ReassignAll(goPlayer* player);

/// The player's pickup selection: a held pickup whose slot is not activated yet is activated at
/// its stage; one it does not hold plays "SND_SELECT_NULL" on its creature unless quiet. Unless
/// quiet, the selection is published (UI event 313) and the HUD told to send its values again.
void PlayerPickups_Select(goPlayer* player, int32_t pickup, bool quiet);
