// The thrown weapon's host: what the game tells it (photo mode and pause, which stop its mode
// pass; the level whose script hears "OnPlayerWeaponEvent"; the script-registered throwable
// targets its searches ask) and the weapon trails' styles from the game data and the permanent
// package, and their frame. Main thread.
#pragma once

/// Installs the throwable's game hooks; gameplay start-up calls it with the attachment classes.
void WeaponServices_Install();
/// The trails' frame (after the game update): the styles loaded once the game data and the
/// permanent package are there (again when the game data changes), then the trails' update.
void WeaponServices_UpdateTrails(float frameStep);
