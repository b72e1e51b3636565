// What the platform services (store, save data, language list) ask of the rest of the game,
// wired to the subsystems that answer it; until they exist, to their seams.
#pragma once

/// Installs the save-data, language-list and store services. Main thread, at game
/// initialisation, before the store starts.
void PlatformServices_Install();

struct OptionsLive;
/// An applied options record's sound values: music, dialogue and effects to the bus volumes
/// 0-2, the headphone mode to the panning rule.
void PlatformServices_ApplySoundOptions(const OptionsLive& live);
/// Where the sound banks are read from: the voice language once one is set, else the
/// platform's first speech name.
const char* PlatformServices_VoiceFolder();
