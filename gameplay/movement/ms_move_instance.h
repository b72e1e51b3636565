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

class goSoldier;
struct PooledListNode;
namespace dc {
struct tCollision;
}

namespace ms {

/// How a running move starts (PlayMove's step 16).
struct MoveStart {
    int32_t mode = 0;    // 1: no tween from the move
    float tween = -1.0f; // the caller's, which a request with InheritTweenTime takes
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
/// What a move's animation starts with: tween, start position, phase (-1: none), easing curve,
/// the multiple-instances choice, and whether the request marks it as a special instance.
struct MoveAnimationStart {
    float tween = 0.0f;
    float start = 0.0f;
    float phase = -1.0f;
    uint16_t easing = 0;
    int32_t multiple = 0;
    bool special = false;
};
/// The start of the move's animation for the request: tween = the caller's when the request
/// inherits it, else its TweenTimeOverride when >= 0, else the move's TweenTime (0 in mode 1);
/// start = the given position unless it is exactly -1, then the request's StartPos when >= 0,
/// else `defaultStart`; phase = PhaseMatchOverride when >= 0, the move's PhaseMatch for other
/// negatives than -1; easing and multiple instances from the move unless a navigation or
/// locomotion request overrides them.
MoveAnimationStart MoveInstance_StartAnimation(int32_t mode, const dc::tBranch* request,
                                               const dc::tMove* move, float tween, float startPos,
                                               float defaultStart);
/// The start time (seconds) of an animation matched to a distance along its distance track
/// (ascending, one entry a frame at 30 frames a second): frame i + (d - d(i)) / (d(i+1) - d(i))
/// of the segment [d(i), d(i+1)) holding d, else `defaultStart`.
float MoveAnimation_MatchDistanceStart(const float* track, uint32_t count, float distance,
                                       float defaultStart);

/// The clock of the player the move's animation started, while it lives: the time is the
/// player's (within its clip) and the duration its clip's length. False, and the player's count
/// dropped, once the player is gone or answers no clip: the move's own clock goes on from there.
bool MoveInstance_ReadPlayerClock(MoveInstance* instance);
/// Lets go of the move's player (nothing without one).
void MoveInstance_DropPlayer(MoveInstance* instance);
/// Progress from the clock; a pending branch whose progress came is played (start position
/// -1); a move whose progress reached 1 that does not loop asks to be stopped. True when it
/// played a branch (which may have stopped any running move).
bool MoveInstance_Update(MoveInstance* instance);
/// The end: the sub-state told, the stop handlers run with the reason, the animation system
/// told how the move's animation ends, the running list left. The block is not freed here
/// (MoveSystem::StopMove frees it).
void MoveInstance_Destroy(MoveInstance* instance, int32_t reason);
/// Only while the instance is alive.
/// A looping move's feather-out: the next move's MoveFeatherTweenOutOverride when there is one
/// and it is >= 0, else the move's FeatherTweenOut, else (negative) its TweenTime.
float MoveInstance_FeatherOutTime(const dc::tMove* move, const dc::tMove* next);
/// The move's animation is not forced out when its animation (or group) carries flag bit 30
/// and the move's Flags bit 23.
constexpr uint32_t kFFeatherOutUnforced = 1u << 23;
/// Only while the instance is alive.
void MoveInstance_SetPendingBranch(MoveInstance* instance, const dc::tBranch* branch, float progress,
                                   int32_t mode);
void MoveInstance_EndState(MoveInstance* instance);
/// For the player's creature: the pending branch is dropped once the creature's attachment
/// state no longer passes the branch's IgnoreFlags (the 12 status bits outside the mask equal
/// the active ones). Other owners keep it.
void MoveInstance_CheckPendingBranch(MoveInstance* instance);
void MoveInstance_ClearPendingBranch(MoveInstance* instance);
/// The level events of a move's start (its MoveName's two halves and its serial) and of its end
/// (the MoveName's halves), the end posted once per instance.
constexpr int32_t kLevelEventMoveStarted = 10017;
constexpr int32_t kLevelEventMoveEnded = 10018;
/// A running move's flag: it took over the move system's pending keep state.
constexpr uint32_t kMoveInstanceTookPendingKeep = 0x100;
// The move system's state-word bits a move without a looping clip resets as it starts: the
// pending keep state, what it clears with it and without it, and the rest; a move whose Flags
// carry kFKeepsStateOnStart keeps kMoveSystemStateKeptByFlag.
constexpr uint32_t kMoveSystemPendingKeep = 0x100;
constexpr uint32_t kMoveSystemClearedWithKeep = 0x2580;
constexpr uint32_t kMoveSystemClearedWithoutKeep = 0x2480;
constexpr uint32_t kMoveSystemClearedOnStart = 0x200 | 0x1000;
constexpr uint32_t kMoveSystemStateKeptByFlag = 0xD000;
constexpr uint32_t kFKeepsStateOnStart = 0x8000;
/// Branch flags under which a pending branch waits for the end of the move.
constexpr uint32_t kFBranchWaitsForEnd = 0x600000;
/// The move's Flags hold it until cancelled (kFHoldUntilCancelled), or while the creature's
/// ragdoll runs (kFHoldUntilCancelledOnlyIfRagdoll).
bool MoveInstance_IsHeld(const MoveInstance* instance);
/// The collision is one of the move's CollisionList.
bool MoveInstance_HasCollision(const MoveInstance* instance, const dc::tCollision* collision);
/// Some branch of the move with the joystick event has its window on the progress step.
bool MoveInstance_JoystickBranchOpen(const MoveInstance* instance);
void MoveInstance_RunStopHandlers(MoveInstance* instance, int32_t reason);
/// Gives the running move its targets (typed handles, at most kMoveInstanceTargets kept) in
/// this frame; a null list or a count of 0 writes an empty list.
void MoveInstance_SetTargets(MoveInstance* instance, const uint64_t* handles, int32_t count);
/// The first target handle when the move was given its targets in this frame; 0 otherwise.
uint64_t MoveInstance_GetTarget(const MoveInstance* instance);
/// The live creature behind that handle, or null.
goSoldier* MoveInstance_GetTargetCreature(const MoveInstance* instance);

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
    /// The first move played from the branch record `source` (its origin) that lacks
    /// kFDontCancel is stopped; false when none was.
    static bool StopFromSource(MoveSystem* system, const dc::tBranch* source);
    /// The frame's step: every move updated, then the finished stopped, in list order.
    static void TickAll(MoveSystem* system);
};

/// The first running move (in list order) of the move, or null.
MoveInstance* MoveInstanceList_FindByMove(MoveSystem* system, const dc::tMove* move);

} // namespace ms
