// The encounter manager's view of the game: creatures by id, their names and AIs, levels by
// their package, the loader's state. What the game has no answer for yet stays neutral (the
// seam row EncounterServices_World lists it).
#pragma once

#include <cstdint>

/// Makes the manager, installs its executor and its world. Start-up, main thread.
void EncounterServices_Start();
void EncounterServices_Stop();
/// Serves the AIs' pending theater-of-operations requests (the scripts' AIUtil calls) on the
/// static navigation mesh; answers how many ran. Main thread, once a frame.
int32_t EncounterServices_RunTheaterRequests();
