// The encounter manager's view of the game: creatures by id, their names, AIs and places,
// levels by their package, leash zones, the player, the stream's state, the level-of-detail
// switches, the characters prestream requests name (their models) and the finish report. What
// the game has no answer for yet stays neutral (the seam row EncounterServices_World lists it).
#pragma once

#include <cstdint>

namespace dc {
struct tTheaterOfOperationsParameters;
}
struct tTheaterOfOperationsParameters;
struct EncounterWorld;

/// Makes the manager, installs its executor and its world. Start-up, main thread.
void EncounterServices_Start();
void EncounterServices_Stop();
/// The world EncounterServices_Start installs.
const EncounterWorld& EncounterServices_World();
/// A theater tweak asset as the jobs read it; false (and the built-in parameters in `out`) for
/// no asset or one with a value that is not finite.
bool TheaterTweak_Read(const dc::tTheaterOfOperationsParameters* asset, tTheaterOfOperationsParameters* out);
