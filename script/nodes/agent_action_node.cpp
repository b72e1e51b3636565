/*
 * Applies a script node's agent action to a soldier's state and, for nodes that ask for it, puts
 * the old state back when the node stops. The start, execute and stop callbacks all lead to
 * ActionScript_Apply, where phase 0 applies and any other phase undoes. What is needed for the
 * undo is kept mostly in the node, and its started mark makes sure that only the first apply saves
 * it. The soldier's state and the outside effects are reached through one global set of hooks;
 * without stateOf the callbacks do nothing.
 */
#include "script/nodes/agent_action_node.h"

#include "core/reflection/half_float.h"
#include "framework/schema/schema_types.h"
#include "script/script_registry.h"

#include <cstring>

namespace soldier {
namespace {

AgentActionHooks g_agentHooks{};
// Shared by all nodes and raised before use, so the first id handed out is 1.
uint64_t g_motionOverrideIds = 0;

// The index is a bit of the script's argument and the entry is the bit it becomes in the soldier's
// flags. Several indices may share one entry, so the mapping cannot be reversed.
constexpr uint8_t kFlagBit[19] = {0, 0, 1, 2, 3, 7, 11, 8, 12, 13, 0, 0, 15, 16, 17, 18, 21, 22, 23};
constexpr uint32_t kPlayerMirroredBit = 1u << 18;

// Null for a missing soldier, a missing hook or a soldier without state alike; callers treat all
// three as nothing to do.
AgentSoldierState* StateOf(goSoldier* creature) {
    return creature != nullptr && g_agentHooks.stateOf != nullptr ? g_agentHooks.stateOf(creature) : nullptr;
}

void SetState(AgentSoldierState& s, int32_t state) {
    SoldierAgentState_SetMovementState(&s, state);
}

int32_t ActionStateOf(goSoldier* creature) {
    return g_agentHooks.actionState != nullptr ? g_agentHooks.actionState(creature) : 0;
}

dc::tActionAgent Record(const ActionScript* node) {
    return ActionRecord_As<dc::tActionAgent>(node->Definition());
}

// The argument record's leading value, when it can be read whole.
template <class T> bool ArgValue(const dc::tActionAgent& a, T* out) {
    // False when there is no argument or it cannot be read; the callers then break off without
    // changing the soldier's state.
    return a.ArgData != nullptr && ActionRecord_Read(a.ArgData, out, sizeof(T));
}

// Sets or clears the mapped bits, or restores them. With kFExecOnTerminate or kFNoRestore set, the
// undo phase applies the action again instead of restoring.
void ApplyFlags(goSoldier* creature, AgentSoldierState& s, ActionScript* node, const dc::tActionAgent& a,
                int32_t phase) {
    const uint32_t c = AgentAction_MapFlags(a.ArgInt);
    const uint32_t g = c & kPlayerMirroredBit;
    goSoldier* playerSoldier = g_agentHooks.player != nullptr ? g_agentHooks.player() : nullptr;
    // When the creature is itself the player there is no second state to mirror into, which keeps
    // the same flags from being written twice.
    AgentSoldierState* player = playerSoldier != creature ? StateOf(playerSoldier) : nullptr;
    if (phase == 0 || (a.CommonFlags & (kFExecOnTerminate | kFNoRestore)) != 0) {
        // Only the first apply after the start keeps what was there: a node applied every tick
        // would otherwise keep its own bits and never restore them.
        if (phase != 0 || node->started != 0) {
            node->saved = c & s.flags;
            node->savedGlobal = player != nullptr ? g & player->flags : 0;
        }
        const bool set = a.Action == kAA_SetFlag;
        s.flags = set ? (s.flags | c) : (s.flags & ~c);
        if (player != nullptr) player->flags = set ? (player->flags | g) : (player->flags & ~g);
        return;
    }
    // Only the node's own bits are rolled back. With flags 0110 and mask 0011, a set saves 0010
    // and gives 0111; the restore clears the mask to 0100 and adds 0010, giving 0110 again. Other
    // bits changed meanwhile survive.
    s.flags = (s.flags & ~c) | node->saved;
    if (player != nullptr) player->flags = (player->flags & ~g) | node->savedGlobal;
}

} // namespace

// The hooks are copied, so the caller's struct need not outlive the call; null empties them all.
void AgentAction_Install(const AgentActionHooks* hooks) {
    g_agentHooks = hooks != nullptr ? *hooks : AgentActionHooks{};
}

const AgentActionHooks& AgentAction_Installed() {
    return g_agentHooks;
}

// Bits of the argument from 19 up are ignored. For example 0x8000 is bit 15, whose entry is 18, so
// the result is the one bit that is also mirrored to the player.
uint32_t AgentAction_MapFlags(int32_t argInt) {
    const uint32_t bits = static_cast<uint32_t>(argInt);
    uint32_t mask = 0;
    for (uint32_t i = 0; i < 19; ++i)
        if ((bits & (1u << i)) != 0) mask |= 1u << kFlagBit[i];
    return mask;
}

bool ActionScript_Apply(goSoldier* creature, ActionScript* node, int32_t phase) {
    AgentSoldierState* state = StateOf(creature);
    if (state == nullptr || node == nullptr) return false;
    AgentSoldierState& s = *state;
    const dc::tActionAgent a = Record(node);
    // Read before the switch because started is cleared on the way out, whichever action ran.
    const bool first = node->started != 0;
    switch (a.Action) {
    case kAA_SwitchState:
        if (phase == 0) {
            if (first) node->saved = static_cast<uint32_t>(ActionStateOf(creature));
            // Applying does not switch the movement state itself: it raises flag bit 0 and turns
            // the soldier to the held direction, and only from movement states 1 and 2.
            if (a.ArgInt == 1 && (s.movementState == 1 || s.movementState == 2)) {
                s.flags |= 1u;
                if (g_agentHooks.facing != nullptr) g_agentHooks.facing(creature, s.heldDirection);
            }
        } else {
            if (a.ArgInt == 1) s.flags &= ~1u;
            // The state is put back only while the soldier is still in the one this node asked
            // for; if something else has moved it on, it is left alone.
            if (a.ArgInt == ActionStateOf(creature)) SetState(s, node->saved == 1 ? kAS_Ground : kAS_Falling);
        }
        break;
    case kAA_ExitState:
    case kAA_TerminateState:
        // Acts only while flag bit 0 is up, the bit that the switch action raises.
        if (phase == 0 && (s.flags & 1u) != 0) SetState(s, kAS_Falling);
        break;
    case kAA_SetFlag:
    case kAA_ClrFlag:
        ApplyFlags(creature, s, node, a, phase);
        break;
    case kAA_SendEvent:
        if (phase == 0 && g_agentHooks.postEvent != nullptr && (a.ArgInt == 0 || a.ArgInt == 1))
            g_agentHooks.postEvent(creature, a.ArgInt == 0 ? kAgentEventEnter : kAgentEventLeave);
        break;
    case kAA_PushNavBank:
    case kAA_PopNavBank:
    case kAA_SwitchNavBank:
    case kAA_PushAttachment:
    case kAA_PopAttachment:
        if (g_agentHooks.bankAction != nullptr) g_agentHooks.bankAction(creature, a, phase);
        break;
    case kAA_SetCollisionReactionOffset:
        if (phase == 0) {
            uint16_t halves[3];
            if (!ArgValue(a, &halves)) break;
            if (first) std::memcpy(s.savedCollisionOffset, s.collisionOffset, sizeof s.collisionOffset);
            const float offset[4] = {HalfToFloat(halves[0]), HalfToFloat(halves[1]), HalfToFloat(halves[2]),
                                     1.0f};
            std::memcpy(s.collisionOffset, offset, sizeof offset);
        } else if ((a.CommonFlags & kFMoveDuration) != 0) {
            std::memcpy(s.collisionOffset, s.savedCollisionOffset, sizeof s.collisionOffset);
        }
        break;
    case kAA_ResetCollisionReactionOffset:
        if (phase == 0) {
            const float half =
                g_agentHooks.capsuleHeight != nullptr ? 0.5f * g_agentHooks.capsuleHeight(creature) : 0.0f;
            const float offset[4] = {0.0f, half, 0.0f, 1.0f};
            std::memcpy(s.collisionOffset, offset, sizeof offset);
            // The saved offset is overwritten too, so a node that later restores its offset gets
            // this reset value. A capsule height of 1.8 gives an offset of 0.9.
            std::memcpy(s.savedCollisionOffset, offset, sizeof offset);
        }
        break;
    case kAA_LogicState:
        if (phase == 0) {
            int8_t value = 0;
            if (!ArgValue(a, &value)) break;
            if (first) node->saved = static_cast<uint32_t>(s.logicState);
            s.logicState = value;
        } else if ((a.CommonFlags & kFNoRestore) == 0) {
            s.logicState = static_cast<int32_t>(node->saved);
        }
        break;
    case kAA_PxMotionOverride:
        if (phase == 0) {
            // A node that runs again would otherwise add another entry under a new id and lose
            // track of the first.
            if (!first) break;
            node->motionOverrideId = ++g_motionOverrideIds;
            // With the table full the node still gets an id but no entry, and its undo then finds
            // nothing to remove.
            if (s.overrideCount < kAgentMostMotionOverrides)
                s.overrides[s.overrideCount++] = {node->motionOverrideId, a.ArgData, node->ObjectId()};
        } else {
            // Closes the gap in place and keeps the order: removing id 2 from 1, 2, 3 leaves 1, 3
            // and a count of 2.
            int32_t kept = 0;
            for (int32_t i = 0; i < s.overrideCount; ++i)
                if (s.overrides[i].id != node->motionOverrideId) s.overrides[kept++] = s.overrides[i];
            s.overrideCount = kept;
        }
        break;
    default:
        break; // the state filter, state flags, skinned sheets and cling actions do nothing here
    }
    node->started = 0;
    return false;
}

void ActionScript::OnFirstStart(goSoldier* creature) {
    if (StateOf(creature) == nullptr) return;
    started = 1;
    // Nothing is applied yet and started stays 1, so the apply made in OnStop counts as the first
    // and saves the old values.
    if ((Record(this).CommonFlags & kFExecOnTerminate) != 0) return MarkNodeFinished();
    ActionScript_Apply(creature, this, 0);
}

void ActionScript::OnExecute(goSoldier* creature) {
    if (StateOf(creature) == nullptr) return;
    ActionScript_Apply(creature, this, 0);
}

void ActionScript::OnStop(goSoldier* creature) {
    if (StateOf(creature) == nullptr) return;
    const uint8_t flags = Record(this).CommonFlags;
    // The late apply has to come before the undo, which relies on what it saved.
    if ((flags & kFExecOnTerminate) != 0) ActionScript_Apply(creature, this, 0);
    if ((flags & kFMoveDuration) != 0) ActionScript_Apply(creature, this, 1);
}

bool ActionScript::IsSameAction(HelperBase* other) {
    if (other == nullptr) return false;
    const dc::tActionAgent mine = Record(this);
    const dc::tActionAgent theirs = ActionRecord_As<dc::tActionAgent>(other->Definition());
    // Nodes without kFMoveDuration never match. Motion overrides do not either, since each node
    // owns an entry under its own id.
    if ((mine.CommonFlags & kFMoveDuration) == 0 || mine.Action != theirs.Action ||
        mine.Action == kAA_PxMotionOverride)
        return false;
    switch (mine.Action) {
    case kAA_SetFlag:
    case kAA_ClrFlag:
        // Sharing one bit is enough: 011 and 110 count as the same action.
        return (mine.ArgInt & theirs.ArgInt) != 0;
    case kAA_SwitchState:
        return mine.ArgInt == theirs.ArgInt;
    case kAA_StateFilter: {
        uint16_t x = 0, y = 0;
        return ArgValue(mine, &x) && ArgValue(theirs, &y) && x == y;
    }
    case kAA_PushNavBank:
    case kAA_PushAttachment: {
        uint64_t x = 0, y = 0;
        return ArgValue(mine, &x) && ArgValue(theirs, &y) && x == y;
    }
    case kAA_LogicState: {
        int8_t x = 0, y = 0;
        return ArgValue(mine, &x) && ArgValue(theirs, &y) && x == y;
    }
    default:
        return true;
    }
}

} // namespace soldier

bool SCR_AgentAction_Register(const char* name) {
    return ScriptNodeType_Register<soldier::ActionScript>(name, "CR_AgentAction");
}
