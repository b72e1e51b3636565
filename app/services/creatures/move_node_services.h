// The script nodes a running move's events start (kTScript by their node type, kTSoundWindow as
// "SCR_Sound"), stopped when the move leaves their window or ends. Main thread.
#pragma once

#include <cstdint>

namespace dc {
struct tActionBase;
struct tActionContainer;
} // namespace dc
class goSoldier;

/// Installs the three script-node entries of the move actions' services (the rest kept).
void MoveNodeServices_Install();

/// The node a move event starts on the owner: a handle (0: none started). The handle stays safe to
/// stop or ask about after the node has gone.
uint64_t MoveNode_Start(goSoldier* owner, const dc::tActionBase* action, const dc::tActionContainer* scope);
/// Reason 0 (the window left) deactivates; any other destroys the node at once.
void MoveNode_Stop(uint64_t handle, int32_t reason);
bool MoveNode_Running(uint64_t handle);
