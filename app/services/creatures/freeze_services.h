// The creature freeze meters' host: the real calls where their owners exist (the creature's death
// states, the package block of a record, the object's matrix with the transform generation, the
// level event for a game object, the game statistics) and counted seams for the rest (the
// creature's own freezing calls, the move system, the player controller, the break-out threshold,
// level events with the entity's suppression, effect lists and orbs, the emitter, the shatter
// list). Main thread.
#pragma once

/// Installs the host; the gameplay start-up calls it before any creature is made.
void FreezeServices_Install();
/// Empties the host (shutdown).
void FreezeServices_Remove();
