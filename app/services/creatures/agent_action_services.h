// The agent action node's engine side: a soldier's own agent state, the player's for the mirrored
// flag, its facing and capsule, its level events, and the navigation-bank and attachment-set
// actions on its bank stack and attachment system; and the branches' agent-state events, which
// read the same record. Main thread.
#pragma once

#include <cstdint>

class goSoldier;
namespace dc {
struct tActionAgent;
}

void AgentActionServices_Install();

/// Actions 12 to 16 in the phase (0 apply, 1 undo); pushes lend at priority 0.
void AgentAction_BankAction(goSoldier* creature, const dc::tActionAgent& action, int32_t phase);
