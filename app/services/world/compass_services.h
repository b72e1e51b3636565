// The compass's host: package look-ups in the current (else the permanent) package, the
// streamed packages, the first level's Lua client, and seams for what is not built yet (the
// HUD, the player, marker entries, the realm variable); objects hide through Go_SetVisible.
// Main thread.
#pragma once

/// Installs the host; the gameplay start-up calls it before Compass_ApplyGlobals.
void CompassServices_Install();
/// Builds the guidance graph after the world map and reports its counts.
void CompassServices_BuildGraph();
