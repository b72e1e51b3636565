// Playing branches, the request queue, stopping moves and the snapshot of the running moves.
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/mem_pool.h"
#include "core/memory/pooled_list.h"
#include "core/system/debug_output.h"
#include "framework/pools/named_pool_registry.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/moves/ms_move_gather.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameplay/movement/move_command.h"
#include "gameplay/movement/move_set_tables.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/movement_seams.h"
#include "gameplay/movement/ms_move_detail.h"
#include "gameplay/movement/ms_move_instance.h"
#include "gameplay/movement/sync_move.h"
#include "resources/wad_data_view.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace ms {
namespace {

using detail::Clamp01;
using detail::MoveSet;

// The branch MoveSystem_PlaySynchronised is playing (game thread; null outside that call).
constinit const dc::tBranch* g_synchronisedPlay = nullptr;

int32_t RunningCount(const MoveSystem* system) {
    return PtrList_Count(&system->moveInstances);
}

// The search goes by address and nothing is read through the instance here, so callers may ask
// about a pointer whose move could have ended since they got it. Null counts as not running.
bool IsRunning(const MoveSystem* system, const MoveInstance* instance) {
    return instance != nullptr && PtrList_Find(&system->moveInstances, instance) != nullptr;
}

// Logs each distinct offender once (a small ring of the last ones logged).
bool FirstReport(const void* what) {
    // The ring holds sixteen addresses and is shared by the bad-type and fired-branch reports. The
    // seventeenth distinct offender lands in slot 0 (16 % 16), after which the first one would be
    // logged again if it came back.
    static const void* s_logged[16] = {};
    static uint32_t s_next = 0;
    for (const void* seen : s_logged)
        if (seen == what) return false;
    s_logged[s_next++ % 16] = what;
    return true;
}

void ReportBadType(const void* branch, uint32_t type) {
    if (FirstReport(branch))
        tb::DebugPrintf("move system: branch %p has type %u, which has no record; not played\n", branch,
                        type);
}

// Null here means there is no owner or no game object; Reserve passes the result on as the pool
// context.
wadContext* OwnerPackage(goSoldier* owner) {
    return owner != nullptr && owner->gameObject != nullptr
               ? goGameObject_GetPackageContext(owner->gameObject)
               : nullptr;
}

// The running move's memory and its list node, both taken before the first step with side
// effects and given back on an early return.
struct Reservation {
    void* block = nullptr;
    PooledListNode* node = nullptr;
    // Both fields are nulled after the release, so a second call does not free the same block or
    // node twice.
    void GiveBack() {
        if (block != nullptr) ClassPool_Free(MoveInstance::s_kind, block);
        PtrList_FreeNode(node);
        block = nullptr;
        node = nullptr;
    }
};

// The block is sought in three places, in order: the pool for the owner's package, the pool for a
// null context, then the current heap. Success needs both the block and the node; if one is
// lacking, the other is given back and *out ends up empty.
bool Reserve(goSoldier* owner, Reservation* out) {
    out->block = ClassPool_Alloc(MoveInstance::s_kind, OwnerPackage(owner));
    if (out->block == nullptr) out->block = ClassPool_Alloc(MoveInstance::s_kind, nullptr);
    if (out->block == nullptr) out->block = ClassPool_AllocInHeap(MoveInstance::s_kind, Mem_GetCurrentHeap());
    out->node = PtrList_AllocNode();
    if (out->block != nullptr && out->node != nullptr) return true;
    // One flag covers all systems, so the shortage is printed a single time per run, however many
    // plays fail on it.
    static bool s_logged = false;
    if (!s_logged) {
        s_logged = true;
        const NamedPoolType* kind = MoveInstance::s_kind;
        const MemPool* pool = kind != nullptr ? ClassPool_FindPool(kind, nullptr) : nullptr;
        tb::DebugPrintf(
            "move system: no free block in pool \"%s\" (%u blocks, grows by %u) or no list node; move not "
            "played\n",
            kind != nullptr && kind->registration != nullptr ? kind->registration->name : "ms::move::tMove",
            pool != nullptr && pool->blockSize != 0 ? pool->initialRunSize / pool->blockSize : 0u,
            pool != nullptr ? unsigned(pool->growthCount) : 0u);
    }
    out->GiveBack();
    return false;
}

bool OwnerVisible(goSoldier* owner) {
    if (owner == nullptr || owner->gameObject == nullptr) return false;
    Mat44 world;
    owner->gameObject->transform.GetWorldMatrix(&world);
    Vec4 scale;
    owner->GetScaleVector(&scale);
    // The test sphere sits half the capsule height above the world translation in row 3, and its
    // radius is half the larger of the X and Z scales. Scales of 2 and 3 give a radius of 1.5.
    const float height = owner->GetCapsuleHeight();
    const Vec4 centre = world.r[3];
    const float radius = 0.5f * std::max(Vec4_GetX(scale), Vec4_GetZ(scale));
    return Camera_SphereVisible(
        Vec4_Set(Vec4_GetX(centre), Vec4_GetY(centre) + 0.5f * height, Vec4_GetZ(centre), radius));
}

} // namespace

// The output is cleared first, so a null branch or an unknown type leaves a default request rather
// than old contents.
bool MakeRequest(QueuedMoveRequest* out, uint32_t source, const dc::tBranch* branch) {
    *out = QueuedMoveRequest{};
    if (branch == nullptr) return false;
    // The record's size depends on its type, so the copy takes the full length for that type and
    // keeps the fields that follow the base. A size of 0 marks a type without a record, which must
    // be refused before the copy.
    const uint32_t bytes = MoveCommand_SizeOfKind(branch->Type);
    if (bytes == 0) {
        ReportBadType(branch, branch->Type);
        return false;
    }
    out->source = source;
    out->origin = branch;
    std::memcpy(out->branch, branch, bytes);
    return true;
}

bool MoveSystem::QueueRequest(const QueuedMoveRequest& request) {
    // A full queue refuses the new request and keeps the older ones; the caller learns of it from
    // the return value alone.
    if (queueCount >= kMoveRequestCount) return false;
    // The branch is held as raw bytes, so its type is read at the field's offset instead of
    // through a typed pointer.
    const uint8_t type = request.branch[offsetof(dc::tBranchBase, Type)];
    if (MoveCommand_SizeOfKind(type) == 0) {
        ReportBadType(&request, type);
        return false;
    }
    queue[queueCount++] = request;
    return true;
}

namespace {
bool PlayBranch(MoveSystem* system, bool fromCaller, MoveInstance* current, const dc::tBranch* branch,
                const dc::tBranch* origin, float startPos, float distance, float feather, bool forceEnd);
} // namespace

void MoveSystem::ProcessRequests() {
    // PlayOne calls back into this method twice, at its start and at its end. The
    // processingRequests flag makes those nested calls return at once, so the batch below is
    // played in order and not from inside itself.
    if (queueCount == 0 || processingRequests != 0) return;
    QueuedMoveRequest waiting[kMoveRequestCount];
    const int32_t count = queueCount;
    // The batch moves to a local array and the queue is emptied before anything plays. Requests
    // that a play adds therefore go into a free queue, cannot overwrite the ones being walked, and
    // wait for a later call.
    std::copy(queue, queue + count, waiting);
    queueCount = 0;
    processingRequests = 1;
    for (int32_t i = 0; i < count; ++i) {
        const QueuedMoveRequest& request = waiting[i];
        const auto* branch = reinterpret_cast<const dc::tBranch*>(request.branch);
        // The copy dies with this frame: the instance names the record it was made from.
        PlayBranch(this, request.fromCaller != 0, nullptr, branch, request.origin, request.startPos,
                   request.distance, request.feather, false);
        // The stop comes after the play and does not depend on its result. It looks for a running
        // instance of the request's move and falls back to the primary move when there is none.
        if (request.stopExisting == 0) continue;
        MoveInstance* running = MoveInstanceList_FindByMove(this, branch->Move);
        if (running == nullptr) running = primaryMove;
        if (running != nullptr) StopMove(running, 0);
    }
    processingRequests = 0;
}

namespace {

// The systems whose PlayMove is under way, outermost first. Past the stack's depth every system
// counts as playing: a caller then waits for the queue rather than re-enter a play.
constexpr int32_t kPlayStackDepth = 16;
constinit const MoveSystem* g_playing[kPlayStackDepth] = {};
constinit int32_t g_playDepth = 0;

class PlayingScope {
public:
    explicit PlayingScope(const MoveSystem* system) {
        // The depth is counted even when the array is full, so the destructor's decrement stays
        // balanced. Slots at or above the depth may hold old pointers, but MoveSystem_IsPlaying
        // does not read them.
        if (g_playDepth < kPlayStackDepth) g_playing[g_playDepth] = system;
        ++g_playDepth;
    }
    ~PlayingScope() { --g_playDepth; }
    // A copy would run the destructor a second time and bring the depth down once too often.
    PlayingScope(const PlayingScope&) = delete;
    PlayingScope& operator=(const PlayingScope&) = delete;
};

// PlayMove for one branch that is not a multiple-moves branch, in its 19 steps. The instance
// names origin as the branch it was played from.
bool PlayOne(MoveSystem* system, bool fromCaller, MoveInstance* current, const dc::tBranch* branch,
             const dc::tBranch* origin, float startPos, float distance, float feather, bool forceEnd) {
    const PlayingScope playing(system);
    goSoldier* owner = system->owner;
    // The limit is tested before the queue is drained, so a refusal here leaves the waiting
    // requests where they are.
    if (RunningCount(system) >= kMaxRunningMoves) return false; // 1
    system->ProcessRequests();                                  // 2
    // The timer restarts for an attempt, not for a success: the refusals further down leave it at
    // zero.
    system->timeSinceLastPlay = 0.0f;
    if (current != nullptr && !IsRunning(system, current)) current = nullptr; // the queue may have ended it

    // ResolveBranch may hand back a different record from the one passed in, so the type is
    // checked again before any field specific to a type is read.
    const dc::tBranch* b = ResolveBranch(branch, owner, system->GetTargetCreature()); // 3
    if (b == nullptr) return false;
    if (MoveCommand_SizeOfKind(b->Type) == 0) {
        ReportBadType(b, b->Type);
        return false;
    }
    // A branch can name its move by index instead of by pointer. The bank entry then takes the
    // branch's place entirely, including its flags and type, and so needs its own type check.
    if (b->Move == nullptr && b->MoveID >= 0) { // 4
        const dc::tBranch* entry = BankStack_FindEntry(owner, b->MoveID);
        if (entry == nullptr) return false;
        // A negative startPos means the caller gave none. The value is read before b is replaced:
        // with -1 passed in and 0.25 in the branch, 0.25 is kept whatever the entry says.
        if (startPos < 0.0f) startPos = Half(b->StartPos);
        b = entry;
        if (MoveCommand_SizeOfKind(b->Type) == 0) {
            ReportBadType(b, b->Type);
            return false;
        }
    }

    // The new move inherits from the one it leaves. Feather is taken over whenever there is a
    // current move, while distance and pin need their match flags; without the flag the pin stays
    // -1. A reversed move at progress 0.3 hands over a phase of 0.7.
    float t = 0.0f; // 5
    int32_t pin = -1;
    if (current != nullptr) {
        t = current->progress;
        feather = current->feather;
        if (b->MatchDistance != 0) distance = current->distance;
        if (current->reversed != 0) t = 1.0f - t;
        if (b->MatchRandomPin != 0) pin = current->pin;
    }

    // Storing comes before using, so a branch with both flags that leads back to the same move
    // starts where the current one stands: a phase of 0.4 is cached and at once becomes the
    // startPos.
    if (b->CacheCurrentMovePos != 0 && current != nullptr && current->move != nullptr) { // 6
        system->cachedMovePosition = t;
        system->cachedMoveName = current->move->MoveName;
    }
    // The cached position serves one play and then is cleared. Name 0 stands for nothing cached,
    // and a different move name leaves the entry for a later branch.
    if (b->UseCachedMovePos != 0 && b->Move != nullptr && system->cachedMoveName != 0 &&
        system->cachedMoveName == b->Move->MoveName) {
        startPos = system->cachedMovePosition;
        system->cachedMovePosition = 0.0f;
        system->cachedMoveName = 0;
    }

    // Both of these branch kinds end here with false even when they stop the current move, so
    // false does not mean that nothing changed. The first kind stops it just when forceEnd is set,
    // the navigation kind in either case.
    if ((b->Flags & kFBranchNothing) != 0) { // 7
        if (current != nullptr && forceEnd) system->StopMove(current, 0);
        return false;
    }
    if ((b->Flags & kFBranchNavigation) != 0) {
        if (current != nullptr) system->StopMove(current, 0);
        return false;
    }
    const dc::tMove* move = b->Move;
    if (move == nullptr) return false;

    // 10 before 8: the off-screen refusal must come before any side effect, and steps 8-9 cannot
    // change what the camera sees.
    if ((move->Flags & kFNoOffscreenMoves) != 0 && !OwnerVisible(owner)) return false;
    // After this point no path returns before the instance is made, so the reserved block and node
    // always reach MoveInstance_Create. A return added in between would have to call GiveBack.
    Reservation reserved;
    if (!Reserve(owner, &reserved)) return false;

    // The moves stopped from here on end toward this one; a play from their stop handlers
    // names its own and gives this one back.
    const dc::tMove* const outerNext = system->nextMove;
    system->nextMove = move;
    // The serial is saved now because StopCancellable may destroy the current move, after which
    // its fields must not be read. The later lookup goes by serial and not by address, since a
    // move played from a stop handler could occupy the same pool block.
    const uint32_t currentSerial = current != nullptr ? current->serial : 0;
    if ((move->Flags & kFCancelAllReplaceMovesOnStart) != 0) MoveInstanceList::StopCancellable(system); // 8
    if ((move->Flags & kFDisableBranchFromExistingReplaceMoves) != 0)
        MoveInstanceList::ClearReplaceState(system);
    if (current != nullptr && system->FindInstanceByRequestId(currentSerial) == nullptr) current = nullptr;

    // The owner's transform is taken before the current and primary moves are stopped below, and
    // StartSyncMove receives this earlier placement. Without a game object it stays the identity.
    Mat44 start = Mat44_Identity(); // 9
    if (owner != nullptr && owner->gameObject != nullptr) owner->gameObject->transform.GetWorldMatrix(&start);

    // A fork lets the current move go on beside the new one, unless forceEnd is set. In the other
    // cases the current move is stopped first.
    const bool fork = (b->Flags & (kFBranchFork | kFBranchForkOnce)) != 0; // 11
    if (current != nullptr && !(fork && !forceEnd)) {
        system->StopMove(current, 0);
        current = nullptr;
    }

    if ((move->Flags & kFNavigationMove) != 0) { // 12
        uint16_t* navigationIndex = tAnimSystem_NavigationMoveIndex(owner);
        // 0xFFFF marks the index as unset. It is filled from the first navigation move found in
        // the bank stack and not overwritten by later ones.
        if (navigationIndex != nullptr && *navigationIndex == 0xFFFF) {
            const int32_t index = BankStack_IndexOfMove(owner, move);
            if (index >= 0) *navigationIndex = uint16_t(index);
        }
    }

    const MoveReplaceNames& names = MoveReplace_Names(); // 13
    // A replace move is recognised by its animation name matching one of three known names. It
    // leaves the primary move running, while a move with any other name stops the primary first.
    const bool replace =
        move->AnimName == names.single || move->AnimName == names.cycle || move->AnimName == names.multiple;
    const bool replacesSeveral = move->AnimName == names.multiple;
    if (!replace) {
        if (system->primaryMove != nullptr) system->StopMove(system->primaryMove, 0);
        const int32_t locomotion = Locomotion_State(owner);
        if (locomotion != 6 && locomotion != 7) ProcAnim_SetResetBit(owner, 4);
    } else if (!replacesSeveral) {
        PooledListNode* head = &system->moveInstances.head;
        for (PooledListNode* node = head->next; node != head; node = node->next) {
            auto* running = static_cast<MoveInstance*>(node->value);
            if (running->move != nullptr && running->move->AnimName == move->AnimName &&
                (running->move->Flags & kFDontCancel) == 0) {
                system->StopMove(running, 0);
                // StopMove releases the instance and rebuilds the snapshot, so the walk must not
                // go on from this node. One match is stopped at most.
                break;
            }
        }
    }

    if (owner != nullptr) { // 14
        owner->CaptureMoveStateVector();
        owner->CaptureCameraBackVector();
    }

    if (b->Type == kTSynch) StartSyncMove(owner, b, start); // 15

    MoveStart how; // 16
    how.fromCaller = fromCaller;
    how.phase = t;
    how.startPos = startPos;
    how.feather = feather;
    how.distance = distance;
    how.pin = pin;
    how.replace = replace;
    float replaceDuration = Half(move->Duration);
    // A zero or negative Duration in the data becomes 1, so the instance is handed a positive
    // replace duration.
    how.replaceDuration = replaceDuration > 0.0f ? replaceDuration : 1.0f;
    // The stops requested by this function are done, so the enclosing play's target goes back in
    // place. MoveInstance_Create already runs with that outer value.
    system->nextMove = outerNext;
    MoveInstance* created = MoveInstance_Create(reserved.block, reserved.node, system, b, how);
    created->origin = origin;
    // A synchronised branch's move, or one a synchronised move plays, is part of that move.
    if (b->Type == kTSynch || (branch != nullptr && branch == g_synchronisedPlay))
        created->moveFlags |= kSyncMoveSynchronised;

    if (!replace) { // 17
        TraversalController_OnMoveStarted(owner);
        LocomotionController_OnMoveStarted(owner);
        if (SyncMove_IsRunning(owner)) SyncMove_SetStartedBit(owner);
    }

    // A synchronised move survives this play as long as some running move carries target flag bit
    // 0 or the synchronised tag. If none does, or the system is set to break regardless, it is
    // broken here.
    if (SyncMove_IsRunning(owner)) { // 18
        bool held = false;
        PooledListNode* head = &system->moveInstances.head;
        for (PooledListNode* node = head->next; node != head && !held; node = node->next) {
            const auto* running = static_cast<const MoveInstance*>(node->value);
            held = (running->targetFlags & 1u) != 0 || (running->moveFlags & kSyncMoveSynchronised) != 0;
        }
        if (!held || (system->stateFlags & kMoveSystemBreakSyncAlways) != 0) SyncMove_Break(owner);
    }

    // Requests queued by handlers during this play run now. When this play itself came from the
    // queue, the call returns at once. The gather comes last so that the snapshot includes the new
    // move.
    system->ProcessRequests(); // 19
    system->GatherActiveMoves();
    return true;
}

// PlayMove with the record the branch's own instance names (a queued copy's original).
bool PlayBranch(MoveSystem* system, bool fromCaller, MoveInstance* current, const dc::tBranch* branch,
                const dc::tBranch* origin, float startPos, float distance, float feather, bool forceEnd) {
    if (branch == nullptr) return false;
    if (MoveCommand_SizeOfKind(branch->Type) == 0) {
        ReportBadType(branch, branch->Type);
        return false;
    }
    // The result is that of the last branch tried. If the main branch plays and the last
    // sub-branch has an unknown type, the answer is false although moves were started.
    bool result = PlayOne(system, fromCaller, current, branch, origin, startPos, distance, feather, forceEnd);
    uint32_t count = 0;
    const dc::tBranch* const* subBranches = MultipleMoves_Branches(branch, &count);
    // A sub-branch plays as one branch: a multiple-moves branch among them does not open its
    // own list, so package data cannot recurse.
    for (uint32_t i = 0; i < count && subBranches != nullptr; ++i) {
        const dc::tBranch* sub = subBranches[i];
        if (sub == nullptr || MoveCommand_SizeOfKind(sub->Type) == 0) {
            if (sub != nullptr) ReportBadType(sub, sub->Type);
            result = false;
            continue;
        }
        // Sub-branches get no current move, because the main branch has already inherited from it
        // and perhaps stopped it. Each is its own origin.
        result = PlayOne(system, fromCaller, nullptr, sub, sub, startPos, distance, feather, forceEnd);
    }
    return result;
}

} // namespace

bool MoveSystem_IsPlaying(const MoveSystem* system) {
    if (system == nullptr) return false;
    // At a depth of 17 or more some playing systems are not in the array, so the answer is true
    // for any system. At exactly 16 all of them are listed and the search is exact.
    if (g_playDepth > kPlayStackDepth) return true;
    for (int32_t i = 0; i < g_playDepth; ++i)
        if (g_playing[i] == system) return true;
    return false;
}

bool MoveSystem::PlayMove(bool fromCaller, MoveInstance* current, const dc::tBranch* branch, float startPos,
                          float distance, float feather, bool forceEnd) {
    return PlayBranch(this, fromCaller, current, branch, branch, startPos, distance, feather, forceEnd);
}

// Callers that stop several moves use this form and gather once at the end. Until then the
// snapshot still describes the stopped move. The instance must not be used after the release.
bool detail::StopMoveUngathered(MoveSystem* system, MoveInstance* instance, int32_t reason) {
    if (!IsRunning(system, instance)) return false;
    MoveInstance_Destroy(instance, reason);
    move::tMove_Release(instance);
    return true;
}

void MoveSystem::StopMove(MoveInstance* instance, int32_t reason) {
    if (detail::StopMoveUngathered(this, instance, reason)) GatherActiveMoves();
}

void MoveSystem::StopPrimaryMove(MoveInstance* instance) {
    StopMove(instance != nullptr ? instance : primaryMove, 0);
}

void MoveSystem::StopAllMoves() {
    // The loop takes the head anew on each pass and relies on the stop removing that node. A move
    // that a stop handler starts meanwhile is stopped as well, since the loop runs until the list
    // is empty.
    while (!PtrList_IsEmpty(&moveInstances))
        detail::StopMoveUngathered(this, static_cast<MoveInstance*>(moveInstances.head.next->value), 1);
    GatherActiveMoves();
    goSoldier_StopOwnedScriptNodes(owner);
}

bool MoveSystem::StopMoveByName(uint64_t moveName) {
    MoveInstance* instance = FindInstanceByMoveName(moveName);
    if (instance == nullptr) return false;
    StopMove(instance, 0);
    return true;
}

void MoveSystem::SetPrimaryMove(MoveInstance* instance) {
    // Setting the same move again must not touch previousPrimaryMove. After a change from A to B
    // the previous one is A, and a repeated call with B keeps it so.
    if (instance == primaryMove) return;
    previousPrimaryMove = primaryMove;
    primaryMove = instance;
}

void MoveSystem::SetStance(const void* newStance) {
    if (newStance == nullptr || newStance == stance) return;
    // The stance is stored first because the tables on the next line are built from it. A null or
    // unchanged stance has returned already, which avoids a needless rebuild.
    stance = newStance; // the stance records carry no animation-set names: the owner's index stays
    MoveSetTables_Take(this, MoveSetTables_Build(stance, WadDataView_Holding(stance)));
}

void MoveSystem::SetPendingIdleBranch(const dc::tBranch* branch) {
    // A null branch or one that does nothing leaves an earlier pending branch in place.
    if (branch == nullptr || (branch->Flags & kFBranchNothing) != 0) return;
    pendingIdleBranch = branch;
    pendingIdleWeight = 1.0f;
    pendingIdleCount = 1;
    pendingIdleGroup =
        primaryMove != nullptr && primaryMove->move != nullptr ? primaryMove->move->ReplaceMoveGroup : 0;
}

void MoveInstance_MarkBranchFired(MoveInstance* instance, uint32_t index) {
    if (index >= kMaxFiredBranches) {
        if (FirstReport(instance->move))
            tb::DebugPrintf(
                "move system: move %p lists more than %u branches; the rest never count as fired\n",
                static_cast<const void*>(instance->move), kMaxFiredBranches);
        return;
    }
    // The bits are packed 64 to a word: index 70 sets bit 6 of word 1. The range check above keeps
    // the word index inside the array.
    instance->firedBranches[index / 64] |= uint64_t(1) << (index % 64);
}

bool MoveInstance_BranchFired(const MoveInstance* instance, uint32_t index) {
    // An index past the limit reads as not fired, in line with MoveInstance_MarkBranchFired, which
    // records nothing for it. The limit is tested first, so the array is not read out of range.
    return index < kMaxFiredBranches && (instance->firedBranches[index / 64] >> (index % 64) & 1u) != 0;
}

int32_t MoveSystem::GatherActiveMoves() {
    // A hit refreshes the snapshot of a creature that often runs no move: the frame's step and
    // the client's rate are read only when one runs.
    if (MoveSystem_GatherStance(this)) return 0;
    PooledListNode* const head = &moveInstances.head;
    const float step = detail::FrameStep(this);
    const float stepRate = step * AnimClient_EffectiveRate(owner);
    const uint32_t frame = FrameRegion_FrameNumber();
    const MoveInstance* const primary = primaryMove;
    // Locals throughout: the stores into the snapshot would otherwise reload every field read
    // after them.
    int32_t count = 0;
    // The list walk stops at kMaxRunningMoves, the limit that PlayOne tests as well, so the fixed
    // snapshot array is not overrun.
    for (PooledListNode* node = head->next; node != head && count < kMaxRunningMoves; node = node->next) {
        const auto* m = static_cast<const MoveInstance*>(node->value);
        const dc::tMove* const move = m->move;
        const float duration = m->duration, inverse = m->inverseDuration, rate = m->rate;
        // A reversed move is shown by its position in the clip: with a duration of 2 and 0.5
        // elapsed, the time is 1.5 and the progress 0.75. A move without a positive duration
        // counts as complete, with its progress values at 1.
        const float time = m->reversed != 0 ? duration - m->time : m->time;
        const bool timed = duration > 0.0f;
        const float progress = timed ? Clamp01(time * inverse) : 1.0f;
        const float previous = timed ? Clamp01(m->previousProgress) : 1.0f;
        const int32_t actions = std::min(m->actionCount, kMaxActiveActions);
        const uint32_t stamp0 = m->frameStamps[0], stamp1 = m->frameStamps[1];
        ActiveMoveInfo& info = snapshots[count];
        info.actionCount = actions;
        for (int32_t a = 0; a < actions; ++a) info.actions[a] = m->actions[a];
        info.duration = duration;
        info.time = time;
        info.progress = progress;
        info.previousProgress = previous;
        // This looks one frame ahead. At time 1.0 of a 2-second move, a scaled step of 0.1 and a
        // rate of 1 give 1.1 * 0.5 = 0.55, clamped to 1 at the end.
        info.nextProgress = timed ? Clamp01((time + stepRate * rate) * inverse) : 1.0f;
        info.rate = rate;
        info.instanceState = m->state;
        // Bits 1 and 4 say that a stamp is from the previous frame, bits 2 and 8 that it is from
        // this one. At frame 100, stamps of 100 and 99 give 2 | 4 = 6.
        info.frameBits = uint8_t((stamp0 + 1 == frame ? 1 : 0) | (stamp0 == frame ? 2 : 0) |
                                 (stamp1 + 1 == frame ? 4 : 0) | (stamp1 == frame ? 8 : 0));
        std::memcpy(info.firedBranches, m->firedBranches, sizeof info.firedBranches);
        info.move = move;
        info.startBranch = m->StartBranch();
        std::memcpy(info.overrides, m->overrides, sizeof info.overrides);
        info.requestId = m->serial;
        info.statusWords[0] = m->statusWords[0];
        info.statusWords[1] = m->statusWords[1];
        info.statusWide = m->statusWide;
        info.targetFlags = m->targetFlags;
        info.moveFlags = m->moveFlags;
        info.stanceId = m->stanceId;
        info.statusWord = m->statusWord;
        uint8_t flags = m == primary ? kSnapshotPrimary : 0;
        uint64_t moveName = 0;
        if (move != nullptr) {
            moveName = move->MoveName;
            if ((move->Flags & (kFNavigationMove | kFAllowRootBranches | kFNotCombat)) != 0)
                flags |= kSnapshotNavigation;
            const uint32_t listed = std::min(move->BranchList.Count(), kMaxFiredBranches);
            const dc::tBranch* const* branches = move->BranchList.Data();
            for (uint32_t i = 0; i < listed && branches != nullptr; ++i) {
                const dc::tBranch* branch = branches[i];
                // A type whose record is smaller than tBranch may lack the fields read here, so it
                // is skipped before Event is looked at.
                if (branch == nullptr || MoveCommand_SizeOfKind(branch->Type) < sizeof(dc::tBranch) ||
                    branch->Event != kENavigateJoystick)
                    continue;
                // The window closes by the previous progress, so a step that crosses it still
                // counts. With On 0.2 and Off 0.5, going from 0.1 to 0.6 is open, and the next
                // gather, with 0.6 as the previous value, is not.
                if (progress >= Half(branch->On) && !(previous > Half(branch->Off))) {
                    flags |= kSnapshotJoystickOpen;
                    break;
                }
            }
        }
        info.moveName = moveName;
        info.flags = flags;
        // The list points into this system's own snapshot array, which the next gather overwrites.
        // A pointer taken from it should not be kept across a play or a stop.
        activeList.items[count++] = &info;
    }
    activeList.count = count;
    return count;
}

// On false, *out is left as the caller had it.
bool MoveSystem_CurrentMoveTime(const MoveSystem* system, float* out) {
    const ActiveMoveInfo* primary = system != nullptr ? system->GetPrimarySnapshot() : nullptr;
    if (primary == nullptr) return false;
    *out = primary->time;
    return true;
}

bool MoveSystem_PlaySynchronised(MoveSystem* system, const dc::tBranch* branch, float startPos) {
    if (system == nullptr || branch == nullptr) return false;
    // The outer value is put back afterwards, so a synchronised play started from within another
    // does not erase its mark. PlayOne compares addresses, so sub-branches do not get the tag
    // through this mark.
    const dc::tBranch* outer = g_synchronisedPlay;
    g_synchronisedPlay = branch;
    const bool played = system->PlayMove(false, nullptr, branch, startPos, 0.0f, -1.0f, false);
    g_synchronisedPlay = outer;
    return played;
}

} // namespace ms
