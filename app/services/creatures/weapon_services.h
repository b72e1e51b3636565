// The thrown weapon's host: what the game tells it (photo mode and pause, which stop its mode
// pass; the level whose script hears "OnPlayerWeaponEvent"; the script-registered throwable
// targets its searches ask) and the weapon trails' styles from the game data and the permanent
// package, and their frame. Main thread.
#pragma once

#include <cstdint>

/// Installs the throwable's game hooks; gameplay start-up calls it with the attachment classes.
void WeaponServices_Install();
/// The explosive arrow volley's game hooks (WeaponServices_Install calls it).
void ExplosiveVolleyServices_Install();
/// The trails' frame (after the game update): the styles loaded once the game data and the
/// permanent package are there (again when the game data changes), then the trails' update.
void WeaponServices_UpdateTrails(float frameStep);
/// At exit, before the device goes: the trails' render objects and buffers released.
void WeaponServices_ReleaseTrailDraws();
/// The weapon-attach snaps of the creatures' attachment systems (UpdateWeaponAttachSnapsInContext):
/// pass 1 the player's creature, pass 0 every other creature; inactive creatures and objects are
/// skipped, and everything while pausable work is halted.
void AttachmentJointDrivers_Update(int32_t pass, float frameStep);
/// "SCR_WeaponAttach" in the current script-node registry: the raw class whose instances the joint
/// drivers run (the start-up files it with the permanent package's script context current).
bool WeaponServices_RegisterWeaponAttach(const char* name);
/// An arrow's outcome as the encounters' arrow record: the creature hit (0: a miss), the
/// shooter's running move data and the damage done. False (nothing posted) while posting is off
/// or the queue is full.
bool WeaponServices_PostArrowOutcome(uint64_t creature, uint64_t shooter, float damage);
