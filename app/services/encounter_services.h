// The encounter manager's view of the game: creatures by id, their names and AIs, levels by
// their package, the loader's state. What the game has no answer for yet stays neutral (the
// seam row EncounterServices_World lists it).
#pragma once

/// Makes the manager, installs its executor and its world. Start-up, main thread.
void EncounterServices_Start();
void EncounterServices_Stop();
