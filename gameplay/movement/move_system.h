// The movement code's side of a creature's move system (ms::MoveSystem, declared with its frame
// in gameobjects/creatures/moves/ms_move_system.h): the queue entries made from branches, the hooks
// it installs into the game-object core, and the per-creature entry points the core's seams
// reach. Main thread.
//
//   ms::QueuedMoveRequest request;
//   if (ms::MakeRequest(&request, ms::kMoveSourceController, branch) && !system->QueueRequest(request))
//       ...;                                    // four already wait: the command is dropped
#pragma once

#include "gameobjects/creatures/moves/ms_move_system.h"
#include "gameplay/movement/move_command.h"

#include <cstdint>

namespace ms {

/// A fresh entry for the branch (its type's size copied, the rest 0xAB, startPos -1). False
/// (the entry left fresh, one log line) for a null branch or a type with no record size.
[[nodiscard]] bool MakeRequest(QueuedMoveRequest* out, uint32_t source, const dc::tBranch* branch);

/// The running move's time of the primary snapshot (its clip time, else its own timer); false
/// without a move system or a primary move. One scan of at most eight snapshots.
bool MoveSystem_CurrentMoveTime(const MoveSystem* system, float* out);

/// PlayMove (immediately, time -1) of a move a synchronised move plays: the running move it
/// makes carries the synchronised flag from its start, so playing it keeps the creature's
/// synchronised move going.
bool MoveSystem_PlaySynchronised(MoveSystem* system, const dc::tBranch* branch, float startPos);

/// The system is inside one of its own plays (a synchronised start or break reached from it):
/// what it would play now waits in its queue instead.
bool MoveSystem_IsPlaying(const MoveSystem* system);

/// The animation of the creature's primary running move (its move's animation in the
/// creature's set) moves it: a "DeltaTranslation" channel with a component above 1e-4 in
/// magnitude. False without a move, an animation client, the animation or the channel.
bool goSoldier_MoveDrivesTranslation(const goSoldier* creature);

/// Marks branch `index` of the running move as fired; an index past the set's 256 bits is not
/// marked and the move is logged once.
void MoveInstance_MarkBranchFired(MoveInstance* instance, uint32_t index);
bool MoveInstance_BranchFired(const MoveInstance* instance, uint32_t index);

/// Installs the move system behind the game-object core's seams (targets, plays, stops, resets,
/// the active move, a pending reaction's move, the move time of weapon trails, the mutable
/// system's clean-up). Start-up.
void Movement_InstallCoreHooks();

} // namespace ms
