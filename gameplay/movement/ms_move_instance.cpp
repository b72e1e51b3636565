#include "gameplay/movement/ms_move_instance.h"

#include "core/memory/frame_allocator.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "gameobjects/creatures/go_anim_system.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/object_seams.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_detail.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

namespace ms {
namespace {

using detail::Clamp01;
using detail::MoveSet;

uint32_t g_nextSerial = 0;
MoveActionPass g_actionPass{};

// The pass's blocks become the instance's active actions, which the snapshot carries to hit
// resolution.
void RunActions(MoveInstance* instance, int32_t pass) {
    if (g_actionPass.run == nullptr) return;
    g_actionPass.run(instance, pass);
    const MoveActionState& state = instance->actionState;
    const int32_t blocks = std::clamp(state.blockCount, 0, std::min(kMaxPassBlocks, kMaxActiveActions));
    for (int32_t i = 0; i < blocks; ++i) instance->actions[i] = state.blocks[i];
    instance->actionCount = blocks;
    // Creation and the end are followed by the play's and the stop's own refresh.
    if (pass == 1 && instance->system != nullptr) instance->system->GatherActiveMoves();
}

void LinkAtEnd(MoveSystem* system, PooledListNode* node, void* item) {
    PtrList* list = &system->moveInstances;
    node->value = item;
    node->next = &list->head;
    node->prev = list->head.prev;
    list->head.prev->next = node;
    list->head.prev = node;
    ++system->runningListChanges;
}

} // namespace

MoveInstance* MoveInstance_Create(void* block, PooledListNode* node, MoveSystem* system,
                                  const dc::tBranch* branch, const MoveStart& start) {
    auto* instance = new (block) MoveInstance;
    instance->context = nullptr;
    std::memset(instance->request, kReleasedMoveFill, sizeof instance->request);
    const uint32_t bytes = std::min<uint32_t>(MoveCommand_SizeOfKind(branch->Type), sizeof instance->request);
    std::memcpy(instance->request, branch, bytes);
    instance->system = system;
    instance->move = branch->Move;
    instance->serial = ++g_nextSerial;
    instance->alive = 1;
    instance->pin = start.pin;
    instance->feather = start.feather;
    instance->distance = start.distance;
    instance->replace = start.replace ? 1 : 0;
    const dc::tMove* move = instance->move;
    MoveClip clip;
    if (MoveClip_Find(system->owner, move->AnimName, &clip)) {
        instance->duration = clip.duration;
        instance->looping = clip.looping ? 1 : 0;
    } else {
        instance->duration = start.replace ? start.replaceDuration : std::max(Half(move->Duration), 0.0f);
    }
    if (!(instance->duration > 0.0f)) instance->duration = 0.0f;
    instance->inverseDuration = instance->duration > 0.0f ? 1.0f / instance->duration : 0.0f;
    const float speed = Half(move->PlaybackSpeed);
    instance->rate = speed > 0.0f ? speed : 1.0f;
    float position = start.startPos;
    if (position == -1.0f || position < 0.0f) {
        const float own = Half(branch->StartPos);
        position = own >= 0.0f ? own : 0.0f;
    }
    if (!(position <= 1.0f)) position = std::isnan(position) ? 0.0f : 1.0f;
    instance->time = position * instance->duration;
    instance->progress =
        instance->duration > 0.0f ? Clamp01(instance->time * instance->inverseDuration) : 1.0f;
    instance->previousProgress = instance->progress;
    LinkAtEnd(system, node, instance);

    goSoldier* owner = system->owner;
    const uint64_t name = move->MoveName;
    if (owner != nullptr && owner->gameObject != nullptr)
        Event_PostForGameObject(kLevelEventMoveStarted, uint32_t(name), uint32_t(name >> 32),
                                instance->serial, owner->gameObject);

    // Only an animation the creature's set holds is played: a replace move names none.
    MoveReplaceRule rule;
    if (MoveReplace_Init(&rule, owner, move)->animIndex >= 0) {
        const MoveAnimationStart animation = MoveInstance_StartAnimation(start.mode, instance->StartBranch(),
                                                                         move, start.tween, position, 0.0f);
        anmPlayer* player = tAnimSystem_PlayMoveAnimation(owner, move, instance->rate, animation.tween,
                                                          animation.start, animation.phase, animation.easing,
                                                          animation.multiple, animation.special);
        const goAnimNodeAccess* access = goAnimNodeAccess_Get();
        if (player != nullptr && access != nullptr) instance->player = access->nodeRef(player);
        // The player stands where it was started, which the own clock's start only estimated.
        if (MoveInstance_ReadPlayerClock(instance)) {
            instance->progress = Clamp01(instance->time * instance->inverseDuration);
            instance->previousProgress = instance->progress;
        }
    }

    // A move that plays no looping clip starts the move system's state afresh; one that took
    // the pending keep state clears it with the rest.
    instance->flags &= ~kMoveInstanceTookPendingKeep;
    if (instance->looping == 0) {
        instance->flags |= kMoveInstanceNoLoop;
        if ((system->stateFlags & kMoveSystemPendingKeep) != 0) {
            system->stateFlags &= ~kMoveSystemClearedWithKeep;
            instance->flags |= kMoveInstanceTookPendingKeep;
        } else {
            system->stateFlags &= ~kMoveSystemClearedWithoutKeep;
        }
        system->stateFlags &= ~kMoveSystemClearedOnStart;
        if ((move->Flags & kFKeepsStateOnStart) == 0) system->stateFlags &= ~kMoveSystemStateKeptByFlag;
    }
    system->SetPrimaryMove(instance);
    instance->actionState.previousProgress = instance->progress;
    RunActions(instance, 0);
    return instance;
}

// The overrides lie inside the record sizes of their kinds.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tBranchNavigation, EasingCurveOverride) + sizeof(uint16_t) <= 408 &&
              offsetof(dc::tBranchLocomotion, AllowMultipleInstancesOverride) < 360);
#pragma GCC diagnostic pop

MoveAnimationStart MoveInstance_StartAnimation(int32_t mode, const dc::tBranch* request,
                                               const dc::tMove* move, float tween, float startPos,
                                               float defaultStart) {
    MoveAnimationStart out;
    if (move == nullptr || request == nullptr) return out;
    const float base = mode == 1 ? 0.0f : Half(move->TweenTime);
    const float override = Half(request->TweenTimeOverride);
    out.tween = request->InheritTweenTime != 0 ? tween : override >= 0.0f ? override : base;
    if (startPos != -1.0f) {
        out.start = startPos;
    } else {
        const float own = Half(request->StartPos);
        out.start = own >= 0.0f ? own : defaultStart;
    }
    const float phase = Half(request->PhaseMatchOverride);
    out.phase = phase >= 0.0f ? phase : phase == -1.0f ? -1.0f : Half(move->PhaseMatch);
    out.easing = move->EasingCurve;
    out.multiple = move->AllowMultipleInstances;
    if (request->Type == kTNavigation) {
        const uint16_t easing = reinterpret_cast<const dc::tBranchNavigation*>(request)->EasingCurveOverride;
        if (easing != 0) out.easing = easing;
    } else if (request->Type == kTLocomotion) {
        const int8_t multiple =
            reinterpret_cast<const dc::tBranchLocomotion*>(request)->AllowMultipleInstancesOverride;
        // 255 as the record's byte: no override.
        if (uint8_t(multiple) != 255) out.multiple = multiple;
    }
    out.special = (request->Flags & 0x80000000u) != 0;
    return out;
}

float MoveAnimation_MatchDistanceStart(const float* track, uint32_t count, float distance,
                                       float defaultStart) {
    constexpr float kFramesPerSecond = 30.0f;
    if (track == nullptr || !(distance == distance)) return defaultStart;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const float a = track[i], b = track[i + 1];
        if (a <= distance && distance < b) return (float(i) + (distance - a) / (b - a)) / kFramesPerSecond;
    }
    return defaultStart;
}

namespace {

// The parts of a move's step that run other code, kept out of the list's tick so that a move
// that needs none of them pays no register saves for them.

// The update pass of the move's actions and its branch evaluation; false when they stopped it.
[[gnu::noinline]] bool RunStepCalls(MoveInstance* instance, bool testsBranches) {
    RunActions(instance, 1);
    if ((instance->actionState.stateFlags & kActionStateStopRequested) != 0)
        instance->flags |= kMoveInstanceStopRequested;
    if (testsBranches && (instance->flags & kMoveInstanceBranchesDisabled) == 0)
        (void)MoveInstance_EvaluateBranches(instance, instance->progress);
    return instance->alive != 0;
}

[[gnu::noinline]] void PlayPending(MoveInstance* instance) {
    const dc::tBranch* branch = instance->pendingBranch;
    instance->pendingBranch = nullptr;
    instance->system->PlayMove(false, instance, branch, -1.0f, 0.0f, -1.0f, false);
}

// The end of a move that does not loop: its stop asked (unless held) and the end's notice.
[[gnu::noinline]] void ReachEnd(MoveInstance* instance) {
    if (!MoveInstance_IsHeld(instance)) instance->flags |= kMoveInstanceStopRequested;
    // The end is announced once, however many frames the progress stays at 1.
    if ((instance->flags & kMoveInstanceEndAnnounced) == 0) {
        instance->flags |= kMoveInstanceEndAnnounced;
        const uint64_t name = instance->move != nullptr ? instance->move->MoveName : 0;
        goSoldier* owner = instance->system != nullptr ? instance->system->owner : nullptr;
        if (owner != nullptr && owner->gameObject != nullptr)
            Event_PostForGameObject(kLevelEventMoveEnded, uint32_t(name), uint32_t(name >> 32), 0,
                                    owner->gameObject);
    }
}

// What a move's step did: only the steps that ran other code may have changed the running list.
enum class Stepped { kQuiet, kCalled, kPlayed };

// The step itself, inlined into the list's tick: progress from the clock, the actions' pass,
// the branch evaluation, the pending branch played when due, the end. Branches are tested only
// for a creature: an owner-less system (the owner never changes) would leave the evaluation at
// its first test; `mayCall` (either of them may run) is decided once for the list. kPlayed when
// it played, which may have stopped any running move, this one too.
inline Stepped UpdateOne(MoveInstance* instance, bool testsBranches, bool mayCall) {
    if (instance->alive == 0) return Stepped::kQuiet;
    float progress = instance->duration > 0.0f ? Clamp01(instance->time * instance->inverseDuration) : 1.0f;
    instance->progress = progress;
    Stepped stepped = Stepped::kQuiet;
    if (mayCall && (g_actionPass.run != nullptr ||
                    (testsBranches && (instance->flags & kMoveInstanceBranchesDisabled) == 0))) {
        if (!RunStepCalls(instance, testsBranches)) return Stepped::kPlayed;
        progress = instance->progress;
        stepped = Stepped::kCalled;
    } else if ((instance->actionState.stateFlags & kActionStateStopRequested) != 0) {
        instance->flags |= kMoveInstanceStopRequested;
    }
    const dc::tBranch* pending = instance->pendingBranch;
    uint32_t& state = instance->actionState.stateFlags;
    state = (state & ~kActionStateBranchPending) | (pending != nullptr ? kActionStateBranchPending : 0u);
    if (pending != nullptr && progress >= instance->pendingProgress) {
        PlayPending(instance);
        return Stepped::kPlayed;
    }
    if (progress >= 1.0f && instance->looping == 0) {
        ReachEnd(instance);
        stepped = Stepped::kCalled;
    }
    return stepped;
}

} // namespace

bool MoveInstance_ReadPlayerClock(MoveInstance* instance) {
    if (instance->player == nullptr) return false;
    const goAnimNodeAccess* access = goAnimNodeAccess_Get();
    void* node = access != nullptr ? access->target(instance->player) : nullptr;
    float time = 0.0f, length = 0.0f;
    if (node != nullptr && access->playerClock(node, &time, &length) && length > 0.0f &&
        std::isfinite(length) && std::isfinite(time)) {
        instance->duration = length;
        instance->inverseDuration = 1.0f / length;
        instance->time = std::clamp(time, 0.0f, length);
        return true;
    }
    // A released player never comes back: its count goes, and the own clock carries on from here.
    MoveInstance_DropPlayer(instance);
    return false;
}

void MoveInstance_DropPlayer(MoveInstance* instance) {
    if (instance->player == nullptr) return;
    if (const goAnimNodeAccess* access = goAnimNodeAccess_Get()) access->release(instance->player);
    instance->player = nullptr;
}

bool MoveInstance_Update(MoveInstance* instance) {
    const bool testsBranches = instance->system != nullptr && instance->system->owner != nullptr;
    return UpdateOne(instance, testsBranches, true) == Stepped::kPlayed;
}

bool MoveInstance_IsHeld(const MoveInstance* instance) {
    if (instance->move == nullptr) return false;
    const uint32_t flags = instance->move->Flags;
    if ((flags & kFHoldUntilCancelled) != 0) return true;
    return (flags & kFHoldUntilCancelledOnlyIfRagdoll) != 0 && instance->system != nullptr &&
           goSoldier_RagdollActive(instance->system->owner);
}

bool MoveInstance_HasCollision(const MoveInstance* instance, const dc::tCollision* collision) {
    if (instance->move == nullptr || collision == nullptr) return false;
    const dc::tCollision* const* list = instance->move->CollisionList.Data();
    const uint32_t count = list != nullptr ? instance->move->CollisionList.Count() : 0;
    for (uint32_t i = 0; i < count; ++i)
        if (list[i] == collision) return true;
    return false;
}

bool MoveInstance_JoystickBranchOpen(const MoveInstance* instance) {
    if (instance->move == nullptr) return false;
    const dc::tBranch* const* branches = instance->move->BranchList.Data();
    const uint32_t count = branches != nullptr ? instance->move->BranchList.Count() : 0;
    for (uint32_t i = 0; i < count; ++i) {
        const dc::tBranch* b = branches[i];
        if (b != nullptr && b->Event == kENavigateJoystick && Half(b->On) <= instance->progress &&
            instance->previousProgress <= Half(b->Off))
            return true;
    }
    return false;
}

void MoveInstance_SetTargets(MoveInstance* instance, const uint64_t* handles, int32_t count) {
    if (instance == nullptr) return;
    const int32_t kept = handles != nullptr ? std::clamp(count, 0, kMoveInstanceTargets) : 0;
    std::copy(handles, handles + kept, instance->targets);
    std::fill(instance->targets + kept, instance->targets + kMoveInstanceTargets, 0ull);
    instance->targetCount = kept;
    instance->targetStamp = FrameRegion_FrameNumber();
}

uint64_t MoveInstance_GetTarget(const MoveInstance* instance) {
    // A list given in an earlier frame names whom the move aimed at then, not now.
    if (instance == nullptr || instance->targetCount <= 0 || !IsStampedThisFrame(instance->targetStamp))
        return 0;
    return instance->targets[0];
}

goSoldier* MoveInstance_GetTargetCreature(const MoveInstance* instance) {
    const uint64_t handle = MoveInstance_GetTarget(instance);
    return handle != 0 ? TypedHandle_GetSoldier(handle) : nullptr;
}

void MoveInstance_SetPendingBranch(MoveInstance* instance, const dc::tBranch* branch, float progress,
                                   int32_t mode) {
    if (instance == nullptr || instance->alive == 0) return;
    instance->pendingBranch = branch;
    instance->pendingGroup = instance->move != nullptr ? instance->move->ReplaceMoveGroup : 0;
    instance->pendingProgress = progress;
    instance->pendingMode = mode;
}

void MoveInstance_CheckPendingBranch(MoveInstance* instance) {
    if (instance == nullptr || instance->pendingBranch == nullptr || instance->system == nullptr) return;
    goSoldier* owner = instance->system->owner;
    goCreatureController* controller = owner != nullptr ? owner->GetController() : nullptr;
    if (controller == nullptr || controller->AsPlayer() == nullptr) return;
    const BranchTestHooks& h = BranchTests_Installed();
    const uint32_t status = h.statusBits != nullptr ? h.statusBits(owner) : 0u;
    const dc::tIgnoreFlags& flags = instance->pendingBranch->IgnoreFlags;
    if (((status ^ flags.ActiveFlags) & ~uint32_t(flags.IgnoreFlags) & 0xFFFu) != 0)
        MoveInstance_ClearPendingBranch(instance);
}

void MoveInstance_ClearPendingBranch(MoveInstance* instance) {
    if (instance == nullptr) return;
    instance->pendingBranch = nullptr;
    instance->actionState.stateFlags &= ~kActionStateBranchPending;
}

void MoveInstance_EndState(MoveInstance* instance) {
    instance->state = 0;
    instance->actionCount = 0;
}

void MoveInstance_RunStopHandlers(MoveInstance* instance, int32_t reason) {
    if (g_actionPass.stopNodes != nullptr) g_actionPass.stopNodes(instance, reason);
    instance->pendingBranch = nullptr;
}

void MoveInstance_InstallActionPass(const MoveActionPass* pass) {
    g_actionPass = pass != nullptr ? *pass : MoveActionPass{};
}

float MoveInstance_FeatherOutTime(const dc::tMove* move, const dc::tMove* next) {
    if (next != nullptr) {
        const float override = Half(next->MoveFeatherTweenOutOverride);
        if (override >= 0.0f) return override;
    }
    if (move == nullptr) return 0.0f;
    const float feather = Half(move->FeatherTweenOut);
    return feather >= 0.0f ? feather : Half(move->TweenTime);
}

void MoveInstance_Destroy(MoveInstance* instance, int32_t reason) {
    // The exit pass fires the on-exit actions before the nodes they started are stopped.
    if (instance->alive != 0) RunActions(instance, 2);
    MoveInstance_EndState(instance);
    MoveInstance_RunStopHandlers(instance, reason);
    instance->alive = 0;
    MoveInstance_DropPlayer(instance);
    MoveSystem* system = instance->system;
    if (system == nullptr) return;
    // A looping animation does not end by itself: it is feathered out toward the next move.
    MoveAnimationEnd end;
    const dc::tMove* move = instance->move;
    if ((instance->flags & kMoveInstanceNoLoop) == 0 && move != nullptr) {
        MoveReplaceRule rule;
        if (MoveReplace_Init(&rule, system->owner, move)->animIndex >= 0) {
            end.featherOut = true;
            end.animIndex = rule.animIndex;
            end.blendTime = MoveInstance_FeatherOutTime(move, system->nextMove);
            end.forced = !(rule.flag30 != 0 && (move->Flags & kFFeatherOutUnforced) != 0);
        }
    }
    tAnimSystem_EndMoveAnimation(system->owner, move, end);
    PtrList_RemoveItem(&system->moveInstances, instance);
    ++system->runningListChanges;
    if (system->primaryMove == instance) system->primaryMove = nullptr;
    if (system->previousPrimaryMove == instance) system->previousPrimaryMove = nullptr;
}

namespace {

// The snapshot is rebuilt once after the walk, and only when a move stopped, as StopMove's
// rebuild after the last stop would have left it.
// A stop runs the move's stop handlers, which may stop (and unlink) any other move, the next
// one included: after each stop the walk starts again from the head. The stops are bounded, as
// a handler may start moves as well.
template <class Pred> void StopWhere(MoveSystem* system, Pred stop) {
    constexpr int32_t kMaxStopsPerWalk = 4 * kMaxRunningMoves;
    bool stopped = false;
    int32_t stops = 0;
    PooledListNode* head = &system->moveInstances.head;
    for (PooledListNode* node = head->next; node != head;) {
        auto* instance = static_cast<MoveInstance*>(node->value);
        if (stop(instance) && stops < kMaxStopsPerWalk && detail::StopMoveUngathered(system, instance, 1)) {
            stopped = true;
            ++stops;
            node = head->next;
            continue;
        }
        node = node->next;
    }
    if (stopped) system->GatherActiveMoves();
}

bool DontCancel(const MoveInstance* instance) {
    return instance->move != nullptr && (instance->move->Flags & kFDontCancel) != 0;
}

} // namespace

void MoveInstanceList::StopAll(MoveSystem* system) {
    StopWhere(system, [](MoveInstance* m) { return !DontCancel(m); });
}

void MoveInstanceList::StopCancellable(MoveSystem* system) {
    StopWhere(system,
              [](MoveInstance* m) { return (m->flags & kMoveInstanceSyncPart) == 0 && !DontCancel(m); });
}

bool MoveInstanceList::StopFromSource(MoveSystem* system, const dc::tBranch* source) {
    if (system == nullptr || source == nullptr) return false;
    PooledListNode* head = &system->moveInstances.head;
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        auto* instance = static_cast<MoveInstance*>(node->value);
        if (instance->origin != source || DontCancel(instance)) continue;
        // The stop may unlink others: nothing of the list is read after it.
        if (!detail::StopMoveUngathered(system, instance, 1)) return false;
        system->GatherActiveMoves();
        return true;
    }
    return false;
}

void MoveInstanceList::ClearReplaceState(MoveSystem* system) {
    PooledListNode* head = &system->moveInstances.head;
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        auto* m = static_cast<MoveInstance*>(node->value);
        if ((m->flags & kMoveInstanceSyncPart) != 0) continue;
        if (m->move != nullptr && (m->move->Flags & kFAlwaysAllowBranches) != 0) continue;
        m->pendingBranch = nullptr;
        m->flags |= kMoveInstanceBranchesDisabled;
    }
}

namespace {

// Serials grow by one per move made: compared as a sequence, so that their wrap keeps the order.
inline bool SerialAfter(uint32_t a, uint32_t b) {
    return int32_t(a - b) > 0;
}

// The first running move after serial `last` up to serial `limit`, or null.
MoveInstance* NextBySerial(MoveSystem* system, uint32_t last, uint32_t limit) {
    PooledListNode* head = &system->moveInstances.head;
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        auto* m = static_cast<MoveInstance*>(node->value);
        if (SerialAfter(m->serial, last)) return SerialAfter(m->serial, limit) ? nullptr : m;
    }
    return nullptr;
}

// The rest of a tick whose running list changed: each later move of the start found again by
// its serial, after `last` up to `limit`, while fewer than kMaxRunningMoves were stepped.
[[gnu::noinline]] void StepRestBySerial(MoveSystem* system, uint32_t last, uint32_t limit, int32_t steps,
                                        bool testsBranches, bool mayCall) {
    for (; steps < kMaxRunningMoves; ++steps) {
        MoveInstance* instance = NextBySerial(system, last, limit);
        if (instance == nullptr) return;
        last = instance->serial;
        (void)UpdateOne(instance, testsBranches, mayCall);
    }
}

} // namespace

void MoveInstanceList::TickAll(MoveSystem* system) {
    PooledListNode* const head = &system->moveInstances.head;
    PooledListNode* node = head->next;
    if (node == head) return;
    // The moves running as the walk starts are stepped, in list order. A step may play a move (a
    // pending branch, an idle the evaluation chose), and a play may stop any of the others: once
    // the list changed, each later one is found again by its serial, up to the last serial of
    // the start (a move that joined meanwhile waits for the next tick).
    const uint32_t changes = system->runningListChanges;
    const uint32_t limit = static_cast<const MoveInstance*>(head->prev->value)->serial;
    const bool testsBranches = system->owner != nullptr;
    const bool mayCall = testsBranches || g_actionPass.run != nullptr;
    uint32_t stopAsked = 0;
    for (int32_t steps = 1;; ++steps) {
        auto* instance = static_cast<MoveInstance*>(node->value);
        const uint32_t serial = instance->serial;
        PooledListNode* const next = node->next; // read while the list is the one of the start
        const Stepped stepped = UpdateOne(instance, testsBranches, mayCall);
        if (stepped != Stepped::kPlayed) stopAsked |= instance->flags;
        if (stepped != Stepped::kQuiet &&
            (stepped == Stepped::kPlayed || system->runningListChanges != changes)) {
            StepRestBySerial(system, serial, limit, steps, testsBranches, mayCall);
            break;
        }
        // Only the step raises the stop request: with every running move stepped, none played,
        // none started or stopped and none asking, the walk would stop nothing.
        if (next == head) {
            if ((stopAsked & kMoveInstanceStopRequested) == 0) return;
            break;
        }
        if (steps == kMaxRunningMoves) break;
        node = next;
    }
    StopWhere(system, [](MoveInstance* m) { return (m->flags & kMoveInstanceStopRequested) != 0; });
}

MoveInstance* MoveInstanceList_FindByMove(MoveSystem* system, const dc::tMove* move) {
    PooledListNode* head = &system->moveInstances.head;
    for (PooledListNode* node = head->next; node != head; node = node->next) {
        auto* m = static_cast<MoveInstance*>(node->value);
        if (m->move == move) return m;
    }
    return nullptr;
}

} // namespace ms
