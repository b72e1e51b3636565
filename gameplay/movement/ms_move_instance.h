// The running move (ms::MoveInstance, the pooled running-move record of the game-object core):
// made from the branch that chose it, its clip started, its progress advanced each frame, a
// pending branch played when due, and its end; and the walks over a move system's running list.
// Main thread.
//
//   ms::MoveInstance* m = ms::MoveInstance_Create(block, node, system, branch, start, params);
//   ms::MoveInstance_Update(m);                // progress; the pending branch when due
//   system->StopMove(m, 0);                    // MoveInstance_Destroy, then the block freed
#pragma once

#include "gameobjects/creatures/moves/ms_move_system.h"

#include <cstdint>

struct PooledListNode;
namespace dc {
struct tCollision;
}

namespace ms {

/// How a running move starts (PlayMove's step 16).
struct MoveStart {
    bool fromCaller = false;
    float phase = 0.0f;
    float startPos = -1.0f; // negative: the branch's own StartPos, else 0
    float feather = -1.0f;
    float distance = 0.0f;
    int32_t pin = -1;
    bool replace = false;
    float replaceDuration = 1.0f;
};

/// Constructs the running move in `block` (memory from a running-move pool) and links it at the
/// end of the system's running list with `node` (reserved beforehand): the branch copied (its
/// type's size; the rest of the copy 0xAB), the next serial, its clip found (the move's
/// Duration without one), its time at the start position. Then it becomes the primary move.
MoveInstance* MoveInstance_Create(void* block, PooledListNode* node, MoveSystem* system,
                                  const dc::tBranch* branch, const MoveStart& start);
/// Progress from the clock; a pending branch whose progress came is played (start position
/// -1); a move whose progress reached 1 that does not loop asks to be stopped. True when it
/// played a branch (which may have stopped any running move).
bool MoveInstance_Update(MoveInstance* instance);
/// The end: the sub-state told, the stop handlers run with the reason, the running list left.
/// The block is not freed here (MoveSystem::StopMove frees it).
void MoveInstance_Destroy(MoveInstance* instance, int32_t reason);
/// Only while the instance is alive.
void MoveInstance_SetPendingBranch(MoveInstance* instance, const dc::tBranch* branch, float progress,
                                   int32_t mode);
void MoveInstance_EndState(MoveInstance* instance);
/// The level event of a move's end (its MoveName's two halves), posted once per instance.
constexpr int32_t kLevelEventMoveEnded = 10018;
/// The move's Flags hold it until cancelled (kFHoldUntilCancelled).
bool MoveInstance_IsHeld(const MoveInstance* instance);
/// The collision is one of the move's CollisionList.
bool MoveInstance_HasCollision(const MoveInstance* instance, const dc::tCollision* collision);
/// Some branch of the move with the joystick event has its window on the progress step.
bool MoveInstance_JoystickBranchOpen(const MoveInstance* instance);
void MoveInstance_RunStopHandlers(MoveInstance* instance, int32_t reason);

/// The running move's timed actions, which the combat code installs: `run` makes a pass (0 at
/// creation, 1 each update, 2 at the end), `stopNodes` stops the script nodes they started with
/// the end's reason. Without them a move has no actions.
struct MoveActionPass {
    void (*run)(MoveInstance* instance, int32_t pass);
    void (*stopNodes)(MoveInstance* instance, int32_t reason);
};
void MoveInstance_InstallActionPass(const MoveActionPass* pass);

/// Walks over a move system's running list (each saves the next node before it acts).
struct MoveInstanceList {
    /// Every move without kFDontCancel is stopped.
    static void StopAll(MoveSystem* system);
    /// Every move that is not a synchronised part and lacks kFDontCancel is stopped.
    static void StopCancellable(MoveSystem* system);
    /// Every move that is not a synchronised part and lacks kFAlwaysAllowBranches loses its
    /// pending branch and its branches are disabled.
    static void ClearReplaceState(MoveSystem* system);
    /// The frame's step: every move updated, then the finished stopped, in list order.
    static void TickAll(MoveSystem* system);
};

/// The first running move (in list order) of the move, or null.
MoveInstance* MoveInstanceList_FindByMove(MoveSystem* system, const dc::tMove* move);

} // namespace ms
