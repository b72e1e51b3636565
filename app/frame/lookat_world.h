// The look-at system's view of the running game: ids through the object pools, soldiers' look-at
// data from their tSoldier records, head joints from their skeletons, sight rays through the
// collision world, the main camera view, the player and the soldier list. Main thread.
//
//   LookAtGameWorld_Install();            // game initialisation, once
//   LookAtGameWorld_FrameUpdate();        // after the game objects' update
#pragma once

#include <cstdint>

/// Makes the look-at system (first use) and installs the game's world into it.
void LookAtGameWorld_Install();
/// The look-at system's frame update over the game's world.
void LookAtGameWorld_FrameUpdate();
/// Targets, overrides and entries emptied at a restart (settings and categories stay).
void LookAtGameWorld_Restart();

/// Banter's head-tracking: the looker (a soldier handle or an object id) is forced toward the
/// target, saving an earlier forced target; the restore gives the saved one back.
void LookAtGameWorld_BanterSetTarget(uint64_t looker, uint64_t target, bool save);
void LookAtGameWorld_BanterRestore(uint64_t looker);

namespace dc {
struct tGlobal;
}
/// The tag categories "Loot", "Wallet", "Quest" and "Map" from the global table's flag groups
/// (none without the table).
void TagCategories_CreateFromGlobal(const dc::tGlobal* global);
