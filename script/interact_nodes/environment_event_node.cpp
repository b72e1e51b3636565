#include "script/interact_nodes/environment_event_node.h"

#include "gameplay/pickups/combat_status.h"
#include "script/interact_nodes/interact_node_fields.h"

void SCR_QueueEnvironmentEvent::OnFirstStart(goSoldier* creature) {
    const auto block = ActionRecord_As<tActionQueueEnvironmentEvent>(Definition());
    float position[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    uint64_t id = 0;
    if (creature != nullptr) {
        id = InteractNodes().objectId(creature);
        (void)InteractNodes().worldPosition(creature, position);
    }
    // The name rides in the record's banter text, cut at 63 by the one bounded copy; the
    // value is the reaction stage; no proximity test.
    const EnvironmentEventRecord event = EnvironmentEvent_Make(id, position, ActionRecord_Text(block.Banter), "",
                                                               int32_t(block.MaxRadius), false);
    (void)EnvironmentEvent_Queue(event);
}
