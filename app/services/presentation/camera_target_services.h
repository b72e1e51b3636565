// The dynamic camera targets of the running game: the pool is made with the permanent
// package's game-object context (at camera set-up, else on the first frame that has it), and the
// scripts' "AddAimAssist"/"RemoveAimAssist" hang its targets on level objects. Main thread.
#pragma once

/// The scripts' aim-assist methods go to the pool.
void CameraTargetServices_Install();
/// Makes the pool once the permanent package has its game-object context; nothing after that.
void CameraTargetServices_MakePool();
/// Every target back from its object, the pool's objects destroyed (before the camera's
/// context and the permanent package go).
void CameraTargetServices_ShutDown();
