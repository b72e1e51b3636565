// "SCR_AgentAction" (filed under "CR_AgentAction"): one action on its soldier's agent state:
// switching or leaving the movement state, setting or clearing agent flags, level events,
// navigation banks and attachment sets, the collision-reaction offset, the logic state or a
// physical motion override. With kFMoveDuration the effect is undone when the node stops, with
// kFExecOnTerminate it happens only then, with neither it stays. Two nodes of the same action
// and argument replace each other. The soldier's state is reached through an installed table.
// Main thread.
#pragma once

#include "gameobjects/creatures/soldier/soldier_agent_state.h"
#include "script/script_node.h"

#include <cstdint>

namespace dc {
struct tActionAgent;
}

namespace soldier {

enum eAgentAction : uint8_t {
    kAA_NULL = 0,
    kAA_SwitchState = 1,
    kAA_ExitState = 2,
    kAA_TerminateState = 3,
    kAA_StateFilter = 4,
    kAA_SetFlag = 5,
    kAA_ClrFlag = 6,
    kAA_SendEvent = 11,
    kAA_PushNavBank = 12,
    kAA_PopNavBank = 13,
    kAA_SwitchNavBank = 14,
    kAA_PushAttachment = 15,
    kAA_PopAttachment = 16,
    kAA_SetCollisionReactionOffset = 17,
    kAA_ResetCollisionReactionOffset = 18,
    kAA_LogicState = 19,
    kAA_PxMotionOverride = 20,
};
constexpr uint8_t kFMoveDuration = 16;
constexpr uint8_t kFExecOnTerminate = 32;
constexpr uint8_t kFNoRestore = 128;
constexpr int32_t kAS_Ground = kAgentStateGround;
constexpr int32_t kAS_Falling = kAgentStateFalling;
constexpr int32_t kAgentEventEnter = 10004;
constexpr int32_t kAgentEventLeave = 10022;
constexpr int32_t kAgentMostMotionOverrides = kSoldierMostMotionOverrides;

/// What the actions touch of a soldier: the soldier's own record.
using AgentMotionOverride = SoldierMotionOverride;
using AgentSoldierState = SoldierAgentState;

struct AgentActionHooks {
    /// The soldier's state; null: not a soldier (the node does nothing).
    AgentSoldierState* (*stateOf)(goSoldier* creature);
    goSoldier* (*player)();
    /// goSoldier::GetActionState.
    int32_t (*actionState)(goSoldier* creature);
    void (*facing)(goSoldier* creature, float out[3]);
    float (*capsuleHeight)(goSoldier* creature);
    void (*postEvent)(goSoldier* creature, int32_t event);
    /// The navigation-bank and attachment-set actions (12 to 16) in the phase.
    void (*bankAction)(goSoldier* creature, const dc::tActionAgent& action, int32_t phase);
};
void AgentAction_Install(const AgentActionHooks* hooks);
const AgentActionHooks& AgentAction_Installed();

/// The soldier flag bits the set/clear actions' ArgInt stands for.
uint32_t AgentAction_MapFlags(int32_t argInt);

class ActionScript final : public ms::script::Helper {
public:
    void OnFirstStart(goSoldier* creature) override;
    void OnExecute(goSoldier* creature) override;
    void OnStop(goSoldier* creature) override;
    void GetReplaceFlags(int32_t* out) override { *out = 6; }
    bool CanReplace(HelperBase* other) override { return IsSameAction(other); }
    bool IsSameAction(HelperBase* other);

    uint64_t motionOverrideId = 0;
    uint32_t cleared = 0;
    uint8_t started = 0;
    uint32_t saved = 0;
    uint32_t savedGlobal = 0;
};
static_assert(sizeof(ActionScript) <= 64);

/// Phase 0 applies the node's action, 1 undoes it; false always.
bool ActionScript_Apply(goSoldier* creature, ActionScript* node, int32_t phase);

} // namespace soldier

bool SCR_AgentAction_Register(const char* name);
