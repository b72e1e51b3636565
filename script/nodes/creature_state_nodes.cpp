#include "script/nodes/creature_state_nodes.h"

#include "core/reflection/half_float.h"
#include "script/nodes/node_creature.h"

namespace {

NodeCreatureState StateOf(goSoldier* creature) {
    return creature != nullptr ? NodeCreature().state(creature) : NodeCreatureState{};
}

bool Held(const ms::script::HelperBase* helper) {
    return (ActionScript_Head(helper->Definition()).Flags & kFUser1) != 0;
}

} // namespace

void SCR_SetPhase::OnExecute(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    const uint8_t phase = static_cast<uint8_t>(ActionRecord_As<ActionSetPhase>(Definition()).PhaseID - 1);
    if (Held(this)) {
        if (state.heldPhase != nullptr) *state.heldPhase = phase;
        return;
    }
    if (state.phase != nullptr) *state.phase = phase;
    MarkNodeFinished();
}

void SCR_SetPhase::OnDeactivate(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (Held(this) && state.heldPhase != nullptr) *state.heldPhase = 255;
}

void SCR_SetMinCombatDistance::OnExecute(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.minCombatDistance != nullptr)
        *state.minCombatDistance =
            HalfToFloatFast(ActionRecord_As<ActionSetMinCombatDistance>(Definition()).MinCombatDistance);
}

void SCR_SetMinCombatDistance::OnDeactivate(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.minCombatDistance != nullptr) *state.minCombatDistance = -1.0f;
}

void SCR_ResetHealthThreshold::OnExecute(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    // Sign-extended into the signed 16-bit threshold.
    const int16_t threshold = ActionRecord_As<ActionResetHealthThreshold>(Definition()).Threshold;
    if (state.healthThreshold != nullptr) *state.healthThreshold = static_cast<uint16_t>(threshold);
}

void SCR_CircleIcon::OnFirstStart(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    const ActionCircleIcon d = ActionRecord_As<ActionCircleIcon>(Definition());
    if (d.Status == kCircleAuto && state.circleIcon != nullptr && state.circleIconOn != nullptr) {
        *state.circleIcon = static_cast<uint32_t>(int32_t(d.CircleID));
        *state.circleIconOn = 1;
    }
    OnExecute(creature);
}

void SCR_CircleIcon::OnExecute(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.circleIcon == nullptr || state.circleIconOn == nullptr) return;
    const ActionCircleIcon d = ActionRecord_As<ActionCircleIcon>(Definition());
    if (d.Status == kCircleOn) {
        *state.circleIcon = static_cast<uint32_t>(int32_t(d.CircleID));
        *state.circleIconOn = 1;
    } else if (d.Status == kCircleOff) {
        *state.circleIconOn = 0;
        *state.circleIcon = 0;
    }
}

void SCR_CircleIcon::OnDeactivate(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.circleIcon == nullptr || state.circleIconOn == nullptr) return;
    if (ActionRecord_As<ActionCircleIcon>(Definition()).Status == kCircleAuto) {
        *state.circleIconOn = 0;
        *state.circleIcon = 0;
    }
}

void SCR_Tag::OnFirstStart(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (state.tagBits != nullptr) {
        const ActionTag d = ActionRecord_As<ActionTag>(Definition());
        const uint32_t m = state.tagInversionMask;
        savedTags = *state.tagBits;
        // A bit named in Set becomes 1, in Clear 0, each read through the inversion mask; in
        // both it becomes 1.
        *state.tagBits = (savedTags & ~d.Set & ~d.Clear) | (~m & d.Set) | (m & d.Clear);
    }
    if (!Held(this)) MarkNodeFinished();
}

void SCR_Tag::OnDeactivate(goSoldier* creature) {
    const NodeCreatureState state = StateOf(creature);
    if (Held(this) && state.tagBits != nullptr) *state.tagBits = savedTags;
}

void SCR_XXXAllowUseWorldHack::OnFirstStart(goSoldier*) {
    AllowUseWorld_Set(true);
}

void SCR_XXXAllowUseWorldHack::OnStop(goSoldier*) {
    AllowUseWorld_Set(false);
}
