// What the platform services (store, save data, language list) ask of the rest of the game,
// wired to the subsystems that answer it; until they exist, to their seams.
#pragma once

/// Installs the save-data, language-list and store services. Main thread, at game
/// initialisation, before the store starts.
void PlatformServices_Install();
