// The look-at system's view of the running game: ids through the object pools, soldiers' look-at
// data from their tSoldier records, head joints from their skeletons, sight rays through the
// collision world, the main camera view, the player and the soldier list. Main thread.
//
//   LookAtGameWorld_Install();            // game initialisation, once
//   LookAtGameWorld_FrameUpdate();        // after the game objects' update
#pragma once

/// Makes the look-at system (first use) and installs the game's world into it.
void LookAtGameWorld_Install();
/// The look-at system's frame update over the game's world.
void LookAtGameWorld_FrameUpdate();
/// Targets, overrides and entries emptied at a restart (settings and categories stay).
void LookAtGameWorld_Restart();
