// The player's targeting host: lock-on, the automatic target and its sight checks, the world
// markers over creatures, the player's marks and targeted-by-enemy facts and the threat
// direction (gameobjects/player/targeting/) wired to the camera, the renderer's view, the marker
// elements of the user interface, the level script and the player's later update steps. The
// combat evaluation, the targeted reaction move and the threat-look request are the seam list's.
// Main thread.
#pragma once

/// Installs the host; the gameplay start-up calls it once, before any creature is made.
void TargetingServices_Install();
/// The frame's two steps: the auto-target start (lock-on first), and, once the creatures moved,
/// the wait for its jobs and the result applied.
void TargetingServices_RunAutoTarget();
void TargetingServices_FinishAutoTarget();
