// The thrown weapon's host: what the game tells it (photo mode and pause, which stop its mode
// pass; the level whose script hears "OnPlayerWeaponEvent"; the script-registered throwable
// targets its searches ask). Main thread.
#pragma once

/// Installs the throwable's game hooks; gameplay start-up calls it with the attachment classes.
void WeaponServices_Install();
