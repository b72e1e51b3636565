// The move system behind the game-object core's seams.
#include "core/system/debug_output.h"
#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/creatures/support_seams.h"
#include "gameobjects/creatures/weapon_seams.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/branches/branch_records.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/creature_motion_record.h"
#include "gameplay/movement/locomotion/locomotion_controller.h"
#include "gameplay/movement/locomotion/locomotion_soldier.h"
#include "gameplay/movement/motion_solve_crowd.h"
#include "gameplay/movement/move_set_tables.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/ms_move_instance.h"
#include "gameplay/movement/sync_move.h"
#include "gameplay/movement/traversal/traversal_branch.h"
#include "gameplay/movement/traversal/traversal_controller.h"

namespace ms {
namespace {

// Gives null both for a null creature and for one without a move system, so the hooks below need
// one test for the two cases.
MoveSystem* SystemOf(goSoldier* creature) {
    return creature != nullptr ? creature->moveSystem : nullptr;
}

void SetTarget(goSoldier* creature, TypedHandle target) {
    if (MoveSystem* system = SystemOf(creature)) (void)system->target.Set(target, 0);
}

// A controller's request: the branch queued (dropped when four wait), `value` its feather.
void PlayBranch(goSoldier* creature, const void* branch, int32_t source, float value) {
    MoveSystem* system = SystemOf(creature);
    QueuedMoveRequest request;
    // The system is tested first, so a creature without one makes no entry and causes no log line
    // from MakeRequest.
    if (system == nullptr ||
        !MakeRequest(&request, uint32_t(source), static_cast<const dc::tBranch*>(branch)))
        return;
    request.feather = value;
    (void)system->QueueRequest(request);
}

// A controller's move by its data: only a move of the creature's own move set, played through a
// plain command with the blend given (-1: the move's own).
void PlayMoveData(goSoldier* creature, const dc::tMove* move, float blend) {
    MoveSystem* system = SystemOf(creature);
    // Without a move system the data stays null, so the next test covers a missing creature,
    // system, data record or move together.
    const auto* data = system != nullptr ? static_cast<const dc::tCreature*>(system->moveData) : nullptr;
    if (data == nullptr || move == nullptr) return;
    const uint32_t count = data->MoveList.Count();
    dc::tMove* const* moves = data->MoveList.Data();
    bool known = false;
    // The scan compares addresses, not contents, and ends at the first match. A null move array
    // skips the loop whatever the count says, and the move is then refused as unknown.
    for (uint32_t i = 0; i < count && moves != nullptr && !known; ++i) known = moves[i] == move;
    if (!known) {
        tb::DebugPrintf("move system: a controller's move is not one of the creature's; not played\n");
        return;
    }
    // The caller has a move but no branch, and MakeRequest takes only branches, so a plain one is
    // built here around the move.
    Branch command;
    command.Type = kTNormal;
    command.Move = const_cast<dc::tMove*>(move);
    command.MoveID = -1;
    QueuedMoveRequest request;
    if (!MakeRequest(&request, kMoveSourceController, &command)) return;
    // The entry can wait in the queue after this function returns, so it must not keep the address
    // of the local command.
    request.origin = nullptr; // the command lives on this frame only
    request.feather = blend;
    (void)system->QueueRequest(request);
}

void PlayBranchByHash(goSoldier* creature, uint64_t hash) {
    MoveSystem* system = SystemOf(creature);
    if (system == nullptr) return;
    const dc::tBranch* branch = FindBranch(hash, creature->gameObject != nullptr
                                                     ? goGameObject_GetPackageContext(creature->gameObject)
                                                     : nullptr);
    // A controller command waits in the queue like any other request: the fifth is dropped.
    QueuedMoveRequest request;
    if (branch == nullptr || !MakeRequest(&request, kMoveSourceController, branch)) return;
    // Negative, as in MoveSystem_ApplyChange, so the branch's own feather applies; PlayBranch
    // passes on its caller's value instead.
    request.feather = -1.0f;
    (void)system->QueueRequest(request);
}

void StopByHash(goSoldier* creature, uint64_t moveName) {
    if (MoveSystem* system = SystemOf(creature)) system->StopMoveByName(moveName);
}

void StopCurrent(goSoldier* creature) {
    if (MoveSystem* system = SystemOf(creature)) system->StopPrimaryMove(nullptr);
}

// kCmbtNotFreezable in the stance's flags or a running move's combat-flag word.
constexpr uint32_t kCmbtNotFreezable = 0x80000;
// The hook asks the negative question, so a creature without a move system answers false and
// counts as freezable.
bool NotFreezable(goSoldier* creature) {
    const MoveSystem* system = SystemOf(creature);
    return system != nullptr && system->GetMoveFlags(kCmbtNotFreezable) != 0;
}

void UpdateSystem(goSoldier* creature) {
    if (MoveSystem* system = SystemOf(creature)) system->Update();
}

void Reset(goSoldier* creature) {
    if (MoveSystem* system = SystemOf(creature)) system->Reset();
}

void StopAll(goSoldier* creature) {
    if (MoveSystem* system = SystemOf(creature)) MoveInstanceList::StopAll(system);
}

// Null has three causes the caller cannot tell apart: no move system, no primary move, or a
// primary move whose origin is null.
const void* ActiveMove(goSoldier* creature) {
    const MoveSystem* system = SystemOf(creature);
    const MoveInstance* primary = system != nullptr ? system->GetPrimaryMove() : nullptr;
    return primary != nullptr ? static_cast<const void*>(primary->origin) : nullptr;
}

// One shared bit is enough for a move to pass: with flags 0x6, a move flagged 0x2 counts. The
// first running move that has none of the bits, or no move data, settles the answer as false.
bool AllMovesHave(goSoldier* creature, uint32_t flags) {
    const MoveSystem* system = SystemOf(creature);
    // No system answers like an empty active list: true, since no running move lacks the flags. A
    // caller that needs a move to be running must check that separately.
    if (system == nullptr) return true;
    for (int32_t i = 0; i < system->activeList.count; ++i) {
        const dc::tMove* move = system->activeList.items[i]->move;
        if (move == nullptr || (move->Flags & flags) == 0) return false;
    }
    return true;
}

// The cast gives null for a null creature and for one that is not a goSoldier; both return false
// and leave out untouched.
bool MoveTime(goCreature* creature, float* out) {
    auto* soldier = dynamic_cast<goSoldier*>(creature);
    return soldier != nullptr && MoveSystem_CurrentMoveTime(soldier->moveSystem, out);
}

// A creature's event (mood changes, crank pulls): its running moves' and root branches tested.
void ExecuteEvent(goSoldier* creature, int32_t event) {
    // The system is tested here because the request's target is read from it on the way in.
    if (creature == nullptr || creature->moveSystem == nullptr) return;
    MoveRequest request;
    InitMoveContext(&request, creature, creature->moveSystem->GetTargetCreature(), event);
    (void)request.Execute(kExecutePlay);
}

// A pending reaction's move: a request on its event without target and with the default hit
// flags, played; whether a branch started.
bool ExecuteById(goSoldier* creature, int32_t event) {
    if (creature == nullptr || creature->moveSystem == nullptr) return false;
    MoveRequest request;
    InitMoveContext(&request, creature, nullptr, event);
    return request.Execute(kExecutePlay) != nullptr;
}

goCreature* SyncPartner(goCreature* creature) {
    return SyncMove_PartnerOf(dynamic_cast<goSoldier*>(creature));
}

// The moves are stopped while the owner's pooled synchronised record is still held; the release
// comes last.
void CleanUp(MoveSystemMutable* system) {
    if (system == nullptr) return;
    system->StopAllMoves();
    SyncMove_ReleasePooled(system->owner);
}

} // namespace

// Each hook table is fetched as installed, changed only in the members answered here, and
// installed again. That keeps the members other code has set; starting from an empty table would
// clear them.
void Movement_InstallCoreHooks() {
    goCreatureSeamHooks creature = goCreatureSeams_Installed();
    creature.setTarget = &SetTarget;
    creature.playMoveByHash = &PlayBranchByHash;
    creature.playMove = &PlayBranch;
    creature.playMoveData = &PlayMoveData;
    creature.stopMoveByHash = &StopByHash;
    creature.stopCurrentMove = &StopCurrent;
    creature.notFreezable = &NotFreezable;
    creature.moveSystemUpdate = &UpdateSystem;
    goCreatureSeams_Install(&creature);

    goObjectSeamHooks object = goObjectSeams_Installed();
    object.moveSystemReset = &Reset;
    object.stopAllMoves = &StopAll;
    object.activeMove = &ActiveMove;
    object.allMovesHave = &AllMovesHave;
    object.executeMove = &ExecuteEvent;
    // This goes straight to the built-in break and past the SyncMove_Break forwarder, so a
    // breakSyncMove hook set in the movement seams is not consulted on this path.
    object.syncMoveBreak = &SyncMove_BreakRunning;
    goObjectSeams_Install(&object);

    CreatureFrameSeamHooks frame = CreatureFrameSeams_Installed();
    // ExecuteById is used here, not ExecuteEvent, because this seam gets back whether a branch
    // started, and because its request carries no target.
    frame.executeMove = &ExecuteById;
    CreatureFrameSeams_Install(&frame);

    // The move time and the synchronised partner are installed one function at a time, so there is
    // no table to fetch and write back.
    goWeaponSeams_InstallMoveTime(&MoveTime);
    goWeaponSeams_InstallSyncPartner(&SyncPartner);
    BranchTestHooks tests = BranchTests_Installed();
    tests.locomotionMeasures = &LocomotionController_BranchMeasures;
    // The traversal test needs only the creature and the branch, so the rest of the context is
    // dropped here.
    tests.traversal = [](const MoveContext& context, const dc::tBranch* branch) {
        return TraversalBranch_Passes(context.creature, branch);
    };
    BranchTests_Install(&tests);

    MotionCrowdHooks crowd = MotionCrowdHooks_Installed();
    // The crowd code asks with a const soldier while SyncMove_PartnerOf takes a mutable one. The
    // cast only bridges the two signatures, and the partner is handed back as const.
    crowd.syncPartner = [](const goSoldier* creature) -> const goSoldier* {
        return SyncMove_PartnerOf(const_cast<goSoldier*>(creature));
    };
    MotionCrowdHooks_Install(&crowd);
    goSupportSeams_InstallMoveSystemCleanUp(&CleanUp);
    CreatureMotion_InstallHooks();
    LocomotionSoldier_Install();
    TraversalFreeMovement_Install();
    BranchInput_InstallPlayerPad();
    SyncMove_InstallGameHooks();
    MoveSetTables_Install();
}

} // namespace ms
