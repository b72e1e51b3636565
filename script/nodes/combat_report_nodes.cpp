/*
 * Posts one encounter message describing a combat move when the node first starts, then finishes.
 */
#include "script/nodes/combat_report_nodes.h"

#include "gameobjects/go_pool.h"
#include "script/encounter/encounter_queue.h"

void SCR_ReportCombatMove::OnFirstStart(goSoldier*) {
    if (!EncounterMessages_PostingDisabled()) {
        EncounterMessage message = EncounterMessage_Make(kEncounterCombatMove);
        EncounterCombatMovePayload* payload = EncounterMessage_As<EncounterCombatMovePayload>(&message);
        const uint64_t id = ObjectId();
        // An id that does not unpack as valid is sent as 0.
        payload->creature = GameObjectId_Unpack(id).valid ? id : 0;
        payload->moveType = ActionRecord_As<ActionReportCombatMove>(Definition()).MoveType;
        payload->move = Params().move;
        (void)EncounterMessageQueue::Post(message);
    }
    // Reached even when posting is disabled or the post fails, so nothing is retried.
    MarkNodeFinished();
}
