// The hit pipeline's reactions on the move system: a reaction request is a branch request of the
// reaction kind, its chosen branch the command that is played at once or queued.
#include "core/system/debug_output.h"
#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/hits/hit_neighbours.h"
#include "gameobjects/typed_handle.h"
#include "gameplay/movement/branches/branch_request.h"
#include "gameplay/movement/branches/move_list.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/sync_move.h"

namespace {

// The queue entry's source of a hit reaction (its kind-14 command).
constexpr uint32_t kMoveSourceHitReaction = 14;

ms::MoveSystem* MovesOf(goSoldier* creature) {
    return creature != nullptr ? creature->moveSystem : nullptr;
}

const void* ExecuteReaction(const HitReactionRequest& r) {
    if (MovesOf(r.actor) == nullptr) return nullptr;
    // Without the other creature the handle stands for it (the attacker's controller handle of a
    // scripted hit); a handle of no creature leaves the record empty.
    goCreature* other = r.other;
    if (other == nullptr && r.otherHandle != 0) other = TypedHandle_GetSoldier(r.otherHandle);
    // The hit's types are the branches' hit flags; a request of no hit (a denied group reaction)
    // keeps the default so that its branches can pass. The modes are the request kinds.
    return ms::MoveRequest_ExecuteEvent(r.actor, other, r.kind, r.hitTypeMask, r.mode);
}

void PlayReaction(goSoldier* creature, const void* command) {
    ms::MoveSystem* moves = MovesOf(creature);
    if (moves == nullptr || command == nullptr) return;
    // Speed -1: the branch's own start and the running move's default pace.
    (void)moves->PlayMove(false, nullptr, static_cast<const dc::tBranch*>(command), -1.0f, 0.0f, 0.0f, false);
}

void QueueReaction(goSoldier* creature, const void* command) {
    ms::MoveSystem* moves = MovesOf(creature);
    ms::QueuedMoveRequest request;
    if (moves == nullptr ||
        !ms::MakeRequest(&request, kMoveSourceHitReaction, static_cast<const dc::tBranch*>(command)))
        return;
    // The pipeline queues only below four waiting; a full queue drops the reaction.
    if (!moves->QueueRequest(request)) tb::DebugPrintf("hit reaction: the move queue is full; dropped\n");
}

bool IsActiveMove(goSoldier* creature, const void* command) {
    const ms::MoveSystem* moves = MovesOf(creature);
    const ms::ActiveMoveInfo* primary = moves != nullptr ? moves->GetPrimarySnapshot() : nullptr;
    const auto* branch = static_cast<const dc::tBranch*>(command);
    if (branch == nullptr || branch->Move == nullptr) return false;
    if (primary != nullptr && primary->move == branch->Move) return true;
    // The snapshot is refreshed after the reaction side: the running primary move counts too.
    const ms::MoveInstance* running = moves != nullptr ? moves->GetPrimaryMove() : nullptr;
    return running != nullptr && running->move == branch->Move;
}

bool IsSynchronising(const void* command) {
    return command != nullptr && static_cast<const dc::tBranch*>(command)->Type == kTSynch;
}

bool InSyncMove(goSoldier* creature) {
    const ms::SyncMove* record = creature != nullptr ? ms::SyncMove_RecordFor(creature) : nullptr;
    return record != nullptr && (record->IsStarted() || record->IsLinked());
}

bool SelectBlock(goSoldier* victim, goSoldier* attacker, uint64_t hitTypeMask, uint32_t partMask,
                 uint64_t exposedSide, uint8_t* inRange) {
    return ms::MoveList::SelectMove(MovesOf(victim), attacker, victim, hitTypeMask, partMask, exposedSide,
                                    inRange);
}

void SelectBlockOption(goSoldier* victim, goSoldier* attacker, uint64_t hitTypeMask, uint32_t partMask,
                       uint64_t exposedSide) {
    ms::MoveSystem* moves = MovesOf(victim);
    if (moves == nullptr) return;
    // A block that the moves do not answer (an invulnerable victim's) leaves the last option.
    if (const dc::tActionBlock* option =
            ms::MoveList::SelectOption(moves, attacker, victim, hitTypeMask, partMask, exposedSide))
        moves->blockOption = option;
}

const void* BlockedInRangeMove(goSoldier* attacker) {
    const dc::tSoldier* data = attacker != nullptr ? attacker->SoldierRecord() : nullptr;
    return data != nullptr ? data->ParryReaction : nullptr;
}

bool PrimaryAtStart(goSoldier* creature) {
    const ms::MoveSystem* moves = MovesOf(creature);
    const ms::ActiveMoveInfo* primary = moves != nullptr ? moves->GetPrimarySnapshot() : nullptr;
    return primary != nullptr && primary->progress == 0.0f;
}

} // namespace

void HitNeighbours_FillReactionMoves(HitNeighbours* neighbours) {
    if (neighbours == nullptr) return;
    neighbours->executeReaction = &ExecuteReaction;
    neighbours->playReaction = &PlayReaction;
    neighbours->queueReaction = &QueueReaction;
    neighbours->isActiveMove = &IsActiveMove;
    neighbours->isSynchronising = &IsSynchronising;
    neighbours->inSyncMove = &InSyncMove;
    neighbours->primaryAtStart = &PrimaryAtStart;
    neighbours->selectBlock = &SelectBlock;
    neighbours->selectBlockOption = &SelectBlockOption;
    neighbours->blockedInRangeMove = &BlockedInRangeMove;
}
