// The game module's host: the game flow's state it reads (in game, streaming levels, the loaded
// levels, the pause, achievements active), the game variables' table, the memory range a
// package's purge covers, and the frame's hand-over of the fades to the renderer. Main thread.
#pragma once

#include <cstddef>

struct WadMemoryRange;
class svrServerBase;
class wadContext;

/// Installs the host and the variable table; the gameplay start-up calls it before the first
/// GameModule_Reset.
void CinematicsServices_Install();
/// What the player's skip prompt and position samples ask of the cinematics, the UI and photo
/// mode (part of CinematicsServices_Install).
void CinematicsServices_InstallPlayerHooks();
/// The frame's GameModule_Update (after the game flow's update), then the renderer's two fade
/// colours, and a run-report line when a fade-in of the screen fade reaches alpha 0.
void CinematicsServices_FrameStep();
/// What of the package's memory goes with it: its own heap's range (a borrowed heap is not the
/// package's), and the package itself.
WadMemoryRange CinematicsServices_PackageRange(const wadContext* package);
/// A script value written out for the text layout ("%g", "%d", "true"/"false", the text),
/// resolved as a text reference; false when it names nothing.
bool CinematicsServices_LookupValue(const char* name, char* out, size_t room);
/// Server creation's banter row (server 23): installs what banter reads of the game flow (the
/// pause, the suspended play, the frame step, the loaded levels) and makes the server.
svrServerBase* CinematicsServices_CreateBanterServer();
/// One run-report line with the banter banks, concepts and rules of the active contexts, and
/// the Banter Ticks raised and the triggers resolved so far.
void CinematicsServices_ReportBanter(const char* when);
/// After the frame's banter update: a line for each of the first three Banter Ticks resolved.
void CinematicsServices_BanterFrameReport();
