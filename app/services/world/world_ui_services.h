// The world markers', UI cameras' and map camera's host (ui/world/world_hooks.h): objects, their
// transforms and skeletons, the main view, "UICam" and the entity contexts' marker elements; what
// other subsystems do not give yet is counted as seams (app/seams.cpp). Main thread.
#pragma once

struct renCamera;

/// Installs the hooks; the gameplay start-up calls it before UI_StartUp.
void WorldUiServices_Install();
/// The entry update of the marker elements and free-standing markers, while the game runs.
void WorldUiServices_FramePass();
/// Their screen placement, while the game runs.
void WorldUiServices_PlacementPass();
/// The interface camera the renderer's screen view draws the icons through: camera set 2's
/// (while "UICam" or a menu camera is its current one), orthographic in the placement's
/// interface units. False without one.
bool WorldUiServices_InterfaceCamera(renCamera* out);
/// "UICam" destroyed (it leaves the views), the menu stack and the map camera cleared.
void WorldUiServices_Shutdown();
