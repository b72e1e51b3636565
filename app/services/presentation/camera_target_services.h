// The dynamic camera targets of the running game: the pool is made with the permanent
// package's game-object context (at camera set-up, else on the first frame that has it), and the
// scripts' "AddAimAssist"/"RemoveAimAssist" hang its targets on level objects. The level
// script's camera-target natives reach the targets of an object from here. Main thread.
#pragma once

/// The scripts' aim-assist methods go to the pool; the level script's camera-target requests
/// to the targets of the calling entity's object.
void CameraTargetServices_Install();
/// The level script's camera-target requests alone (StartCameraTarget, StopCameraTarget,
/// SetCameraTargetWeight): start enables each target of the object and sets its base weight;
/// stop deactivates the targets the start activated and turns every target off.
void CameraTargetServices_InstallScriptRequests();
/// Makes the pool once the permanent package has its game-object context; nothing after that.
void CameraTargetServices_MakePool();
/// Every target back from its object, the pool's objects destroyed (before the camera's
/// context and the permanent package go).
void CameraTargetServices_ShutDown();
