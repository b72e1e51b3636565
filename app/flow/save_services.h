// What the game state, the difficulty and the profile ask of the rest of the game: the game
// flow's fields and clock, the profile version of "GBL_Global", and the seams of the pickup
// database, the difficulty tuning, the creature lists, the UI's Lua globals and texts.
#pragma once

struct SaveSectionCodec;
struct SaveSectionServices;

/// The game state reads and writes the game flow's own fields and clock (the game flow's reset).
void SaveServices_BindGameFlow();
/// Installs the profile's and the game state's services and the user profile's folder
/// (WYRM_PROFILE_DIR, else the save container's). Main thread, at game initialisation.
void SaveServices_Install();
/// The game flow's start: the profile loaded (the user file, else the default one), its result
/// code reported.
void SaveServices_LoadProfile();
/// The section contents the game writes and reads (installed by SaveServices_Install unless a
/// codec is installed already).
const SaveSectionCodec& SaveServices_SectionCodec();
/// The owners' blocks of the sections that the game has (the level section, the compact level
/// list, the compass, the companion, the notifications, the blocks below).
void SaveServices_InstallSections();
/// The main blocks of the sound and dialogue layers: the remembered music event (M5), the game
/// statistics (M12) and the story time (M22). A block its owner refuses restores nothing (logged).
void SaveServices_FillSoundAndDialogueBlocks(SaveSectionServices* services);
/// M3, the player's state block (goPlayer_SaveState / goPlayer_LoadState), W4, the player's
/// slot table (its entitled items and socketed runes settled before its refresh), M16, the
/// ridden boat (BoatCheckpoint_*), and the apply's player steps.
void SaveServices_FillPlayerBlocks(SaveSectionServices* services);
/// MainSection_Apply's player steps once a player exists: its "Blood" meter and health from the
/// M3 block it read (goPlayer_RestoreMeters); the other steps are seams.
void SaveServices_ApplyPlayer();
/// M19: the Lua host's progress-hook lists and level counters (lua/hooks/lua_progress_hooks.h).
void SaveServices_FillProgressHooks(SaveSectionServices* services);
/// The wallets (M4: the checkpoint-only ones, restored as soon as read; W2: the others, with the
/// rune ids re-keyed after the world state) and the pickup stages (W3) over the pickup database.
void SaveServices_FillWalletBlocks(SaveSectionServices* services);
