#include "script/nodes/motion_nodes.h"

#include "script/nodes/node_creature.h"

void SCR_ClearVelocity::OnExecute(goSoldier* creature) {
    if (creature != nullptr) NodeCreature().stopMotion(creature);
    MarkNodeFinished();
}
