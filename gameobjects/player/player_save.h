// The player's 256-byte state block: the player's savedState with its health, "Blood" meter,
// creature record and home context refreshed (the pickup block is the pickups' own,
// gameplay/pickups/player_pickups.h). The reader takes (data, size) and refuses another size
// with a logged error. Main thread.
//
//   uint8_t block[256];
//   goPlayer_SaveState(block, sizeof block);     // 256, or 0 without a player
//   goPlayer_LoadState(block, 256);               // any other size is refused
#pragma once

#include <cstdint>

class goCreature;
class goPlayer;
class goSoldier;
class wadContext;
namespace ms {
struct CreatureMeter;
}

/// Bit 0 of the creature record's 16-bit word at block byte 92 marks a saved player.
constexpr uint32_t kPlayerSavedRecordWordByte = 92;

/// g_player's block into out (at least 256 bytes); 256, or 0 without a player or room.
uint32_t goPlayer_SaveState(uint8_t* out, uint32_t capacity);
/// A 256-byte block back into g_player: its reset, meters, creature record, prompt slots 2-4
/// emptied and the HUD resend bit. False (logged) for another size or without a player.
bool goPlayer_LoadState(const uint8_t* data, uint32_t size);
/// The "Blood" meter to the saved value, the health to the saved health (or, once after a
/// full-health request, to the creature's health maximum).
void goPlayer_RestoreMeters(goPlayer* player);
/// The loaded level context of package id `id` made the creature's home; false (the home kept)
/// when no loaded package has that id.
bool goCreature_SetHomeContext(goCreature* creature, int32_t id);
/// The creature's home level context from byte 108 (unless -1); a riding or carried creature
/// placed again from its saved state and its markers shown.
void goPlayer_RestoreHomeContext(goPlayer* player);
/// The level package the creature is in: its data context, else the loaded context of its home
/// level context's id; null with neither (or no creature).
wadContext* goPlayer_LevelContext(goSoldier* creature);
/// The next RestoreMeters restores full health (goPlayer::StampLifeStart sets it).
void goPlayer_SetFullHealthOnRestore(bool on);
bool goPlayer_FullHealthOnRestore();

/// The creature's meter whose definition key is the name hash of "Blood"; null when none.
ms::CreatureMeter* goSoldier_FindBloodMeter(goSoldier* creature);
