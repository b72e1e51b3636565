// The interface's host: what the UI frame, the HUD and the UI events read of the game around
// them (the game module's visibility and purge, the game flow's state, the frame step, the
// keyboard-and-mouse pad's UI key, the pause step, the global settings), and the run report's
// account of the UI events posted. Main thread.
#pragma once

struct UiStandaloneRecord;
class svrContextBase;

/// Installs the hooks; the gameplay start-up calls it before UI_StartUp.
void UiServices_Install();
/// The UI's stand-alone contexts (the switch-pause contexts): the game-object server's.
svrContextBase* UiServices_CreateStandalone(const UiStandaloneRecord* record);
/// The run report's line of the UI events posted so far.
void UiServices_Report();
