/*
 * Carries out the agent actions that change a soldier's bank stack and attachment sets, and
 * installs the hooks through which the action node reads state, facing, height and the player.
 * AgentAction_BankAction picks the operation, and the helpers read a name hash from the action's
 * argument data before they change anything. AgentActionServices_Install registers that function
 * with the other hooks, then gives the branch tests a reader for the same agent state.
 */
#include "app/services/creatures/agent_action_services.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_attachment_set.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/soldier/bank_stack_ops.h"
#include "gameobjects/creatures/soldier/creature_frame_seams.h"
#include "gameobjects/object_seams.h"
#include "gameplay/movement/branches/branch_select.h"
#include "script/nodes/agent_action_node.h"
#include "script/script_node.h"

namespace {

// The set or bank a name-hash argument names; false when the record cannot be read whole.
bool ArgHash(const dc::tActionAgent& a, uint64_t* out) {
    // The pointer is tested before the read, and the size asked for is the eight bytes of the
    // hash. Callers stop on false.
    return a.ArgData != nullptr && ActionRecord_Read(a.ArgData, out, sizeof *out);
}

// Pushes lend the bank or set ahead of the data's own banks (priority 100), as the attachment
// system's push does.
constexpr int32_t kAgentPushPriority = 0;

void BankPushOrRemove(goSoldier* s, const dc::tActionAgent& a, bool push) {
    uint64_t hash = 0;
    // An unreadable hash leaves both the stack and the agent flags as they were.
    if (!ArgHash(a, &hash)) return;
    if (push)
        (void)BankStack_PushBank(&s->bankStack, hash, kAgentPushPriority); // a full stack logs
    else
        BankStack_RemoveBank(&s->bankStack, hash);
    // Bit 0 of ArgInt asks for the change flag, for pushes and removals alike: 3 raises it, 2 does
    // not.
    if ((a.ArgInt & 1) != 0) s->agentState.flags |= kSoldierAgentFlagBanksChanged;
}

void SetPushOrPop(goSoldier* s, const dc::tActionAgent& a, bool push) {
    uint64_t hash = 0;
    attachment::AttachmentSystem* system = attachment::AttachmentSystem_Of(s);
    // A soldier without an attachment system makes the action do nothing.
    if (system == nullptr || !ArgHash(a, &hash)) return;
    if (push)
        (void)system->PushAttachmentSet(hash, kAgentPushPriority);
    else
        (void)system->PopAttachmentSet(hash);
}

} // namespace

void AgentAction_BankAction(goSoldier* creature, const dc::tActionAgent& a, int32_t phase) {
    if (creature == nullptr) return;
    switch (a.Action) {
    case soldier::kAA_PushNavBank:
        // Phase 0 pushes and any other phase removes the same hash, so undoing the action takes
        // back its own push.
        BankPushOrRemove(creature, a, phase == 0);
        break;
    case soldier::kAA_PopNavBank:
        // The phase is not looked at: a pop removes the bank on apply and on undo alike.
        BankPushOrRemove(creature, a, false);
        break;
    case soldier::kAA_SwitchNavBank: {
        uint64_t hash = 0;
        // Three outcomes: no data resets the stack with ArgInt, a readable hash resets it to that
        // bank, and data that cannot be read leaves it alone.
        if (a.ArgData == nullptr)
            creature->bankStack.Reset(a.ArgInt);
        else if (ArgHash(a, &hash))
            BankStack_ResetToBank(&creature->bankStack, hash);
        break;
    }
    case soldier::kAA_PushAttachment:
        SetPushOrPop(creature, a, phase == 0);
        break;
    case soldier::kAA_PopAttachment:
        SetPushOrPop(creature, a, false);
        break;
    default:
        break;
    }
}

void AgentActionServices_Install() {
    soldier::AgentActionHooks hooks{};
    // Hands out the address of the soldier's own member, so writes reach the soldier and the
    // pointer is good only as long as the soldier lives.
    hooks.stateOf = [](goSoldier* creature) { return &creature->agentState; };
    hooks.player = []() -> goSoldier* {
        const goPlayer* player = goPlayer_Current();
        // Null when there is no current player, and also when the player has no creature.
        return player != nullptr ? player->creature : nullptr;
    };
    hooks.actionState = &goSoldier_GetActionState;
    hooks.facing = [](goSoldier* creature, float out[3]) {
        Vec4 facing;
        creature->GetFacing(&facing);
        out[0] = Vec4_GetX(facing);
        out[1] = Vec4_GetY(facing);
        out[2] = Vec4_GetZ(facing);
    };
    hooks.capsuleHeight = [](goSoldier* creature) { return creature->GetCapsuleHeight(); };
    hooks.postEvent = [](goSoldier* creature, int32_t event) {
        // The event is addressed to the game object, so a creature without one posts nothing.
        if (creature->gameObject != nullptr) Event_PostForGameObject(event, 0, 0, 0, creature->gameObject);
    };
    hooks.bankAction = &AgentAction_BankAction;
    soldier::AgentAction_Install(&hooks);
    // The agent-state events of the branches read the same record: its movement state, or the
    // one before the last switch.
    ms::BranchTestHooks tests = ms::BranchTests_Installed();
    // Edits a copy of the installed tests, so the other entries survive the install below.
    tests.agentState = [](goSoldier* creature, bool previous) {
        if (creature == nullptr) return 0; // a test without a creature
        return previous ? creature->agentState.previousState : creature->agentState.movementState;
    };
    ms::BranchTests_Install(&tests);
}
