// The camera module's host: the game's pause and suspension, the pause-switch context of the
// permanent package, and listed seams for what is not built yet (the camera blender and its
// script-client starts, the behaviour blenders and the UI camera, the camera targets, the
// script-node registry, the world-map camera, the player). Also the camera's start-up and
// frame work: its set-up from the permanent package, the four views fed from the display and
// settings each frame with the view fade, the run report's camera lines, and what other
// modules ask of the camera views. Main thread.
#pragma once

#include "core/math/mat44.h"
#include "core/math/vec4.h"

#include <cstdint>

class wadContext;
struct renCamera;
struct renMirrorCamera;
struct renCullView;

namespace camera {
class View;
}

/// Installs the host; before the camera server is made.
void CameraServices_Install();
/// What the player asks of the camera: an active camera target of its creature, the frame's
/// clocks and the server's reset word (written and read); off: all of them gone.
void CameraServices_InstallPlayerAnswers(bool on);
/// The renderer set-up's four views (CameraViews_Create), reported.
/// The two behaviour blenders (start-up step 6; logged).
bool CameraServices_CreateBehaviourBlenders();
/// The world-UI base camera client that camera::PushUICamera shows.
void CameraServices_CreateUICamera();
void CameraServices_CreateViews();
/// Camera_SetUp of the permanent package, reported.
void CameraServices_SetUp(wadContext* permanent);
/// The frame's camera views: the screen inputs from the display and settings, every view's
/// update and listeners, the view fade; the run report's camera lines.
void CameraServices_UpdateViews(uint32_t frame, float timeStep);
/// The camera module's release at exit: its set-up undone, the views and their node pool gone.
void CameraServices_ShutDown();
/// A package goes: its camera directory rows and the blender's requests of it.
void CameraServices_DropPackage(wadContext* package);
/// The camera's node types that waited for the start-up pass of the script nodes.
void CameraServices_RegisterPendingNodes();

// What other modules read of the views.
/// The on-screen weight of a point in camera view 1 (0 without it).
float CameraServices_OnScreenWeight(const float position[4]);
/// The game camera's position: view 1's, while a camera drives it; false otherwise.
bool CameraServices_CameraPosition(float out[4]);
/// A point on the main view as the renderer draws it: -1 while no camera drives a shown view 1,
/// 0 when its culling test rejects the point, else 1 with the point's normalised device x and y.
int32_t CameraServices_ProjectToMainView(const float position[4], float ndc[2]);
/// The main view's x and z axes; false without a main view.
bool CameraServices_MainViewAxes(float x[3], float z[3]);
/// The active camera's world matrix: view 1's camera while a camera drives it; false otherwise.
bool CameraServices_ActiveCameraMatrix(Mat44* out);
/// View 1's view-projection and its aspect (width over height), while shown and driven.
bool CameraServices_MainViewProjection(Mat44* viewProjection, float* aspect);

// The game camera (the camera blender) for the game flow.
/// The flow's game start: the blender starts ("StartGameCamera").
void CameraServices_StartGameCamera();
/// The camera reset of the flow: the blender stops (run state 0, views hidden).
void CameraServices_StopGameCamera();
/// A running camera back to its start (run state 1).
void CameraServices_RestartGameCamera();
/// CameraSystem_EndTransition: the game camera's shot back to "None", its submissions, blend
/// entries and requests released and its blend state neutral (the run state stays).
void CameraServices_EndTransition();
/// The camera-ready mark: the blender runs and its camera-ready event has been sent.
bool CameraServices_ViewReady();
/// The blender's run state (0 without a blender).
int32_t CameraServices_RunState();
/// What the run report names of the game camera: its primary camera ("None" without a blender)
/// and the frame its camera-ready event went out in (-1 before).
const char* CameraServices_GameCameraName();
int32_t CameraServices_ReadyFrame();
/// Pictures of a chosen view: from the next update the game camera stands at `eye` looking at
/// `at` (y up) in place of its blend; false (nothing changed) when `at` is `eye` or straight
/// above or below it.
bool CameraServices_SetFixedView(const float eye[3], const float at[3]);
/// The blend drives the game camera again.
void CameraServices_ClearFixedView();
/// Pictures and checks through the level's own cameras: while on, the game camera has no player,
/// so no player camera is offered (the hero's camera hands back to the level's at once).
void CameraServices_SetOverviewOnly(bool on);
bool CameraServices_OverviewOnly();

/// The main game view's volume (planes facing inwards, as Frustum's), valid until the next call;
/// 0 planes (nothing culled) while no client drives a visible view. Main thread.
int32_t CameraServices_MainViewCullingPlanes(const Vec4** planes);

/// The renderer's main view from a camera view: camera, view and projection matrices, near and
/// far, the driving client's field-of-view scale; the mirror set-up's camera of the same view;
/// and its culling view. False (nothing written) without a driving client.
bool CameraServices_BuildMainView(const camera::View& view, renCamera* main, renMirrorCamera* mirror,
                                  renCullView* cull);
/// The same from camera view 1 while it is visible and a client drives it; false otherwise
/// (menus, movies, the camera not running).
bool CameraServices_MainView(renCamera* main, renMirrorCamera* mirror, renCullView* cull);
