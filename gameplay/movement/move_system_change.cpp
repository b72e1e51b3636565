/*
 * Applies a change to a creature's move system in a fixed order: the queued commands, the event
 * request, then the synchronised move. The parts do not depend on each other, so one that is
 * absent or fails does not hold back the next, and the result reports each separately.
 */
#include "gameplay/movement/move_system_change.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameplay/movement/branches/branch_select.h"
#include "gameplay/movement/move_system.h"
#include "gameplay/movement/sync_move.h"

#include <algorithm>

namespace ms {

MoveSystemChangeResult MoveSystem_ApplyChange(goSoldier* creature, const MoveSystemChange& change) {
    MoveSystemChangeResult result;
    MoveSystem* system = creature != nullptr ? creature->moveSystem : nullptr;
    if (system == nullptr) return result;

    for (const dc::tBranch* branch : change.commands) {
        QueuedMoveRequest request;
        // Empty entries are tested before MakeRequest, which would log a line for each null
        // branch.
        if (branch == nullptr || !MakeRequest(&request, uint32_t(change.commandValue), branch)) continue;
        request.feather = -1.0f; // the branch's own
        if (system->QueueRequest(request)) ++result.queued;
    }

    if (change.moveEvent != 0) {
        MoveRequest request;
        InitMoveContext(&request, creature, system->GetTargetCreature(), kEventAny);
        request.luaEvent = change.moveEvent;
        result.eventPlayed = request.Execute(kExecutePlay) != nullptr;
    }

    if (change.synchronised != 0) {
        // The break comes before a record is asked for, so the running synchronised move ends even
        // when no new one can start.
        SyncMove_BreakRunning(creature);
        if (SyncMove* record = SyncMove_RecordForStart(creature)) {
            SyncStartDesc start;
            start.fixedReference = 1;
            start.reference = change.syncFrame;
            start.request = change.syncRequest;
            record->Start(start);
            result.syncStarted = record->IsStarted();
            const int32_t n = std::clamp(change.participantCount, 0, MoveSystemChange::kParticipants);
            // A participantCount of 20 is cut to 16 and one of -3 to 0; a start that did not take
            // adds nobody.
            for (int32_t i = 0; i < n && result.syncStarted; ++i) {
                const MoveSystemChangeParticipant& p = change.participants[i];
                if ((p.handle & 1) == 0) continue;
                SyncJoinDesc join;
                join.handle = p.handle;
                join.role = p.role;
                join.joinFlag = p.joinFlag;
                join.moveName = p.moveName;
                join.start = p.start;
                (void)record->AddParticipant(join);
            }
        }
    }
    return result;
}

} // namespace ms
