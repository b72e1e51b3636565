/*
 * Switches cloth, culling and stick damping on a creature through its controller or the
 * NodeCreature() table. The cloth node acts once and leaves its result, while the other two pair a
 * first start with a stop that writes fixed defaults, not the values found at the start.
 */
#include "script/nodes/presentation_nodes.h"

#include "gameobjects/creatures/go_creature_controller.h"
#include "script/nodes/node_creature.h"

void SCR_ClothControl::OnFirstStart(goSoldier* creature) {
    // The table gives a pointer into the live flags word, so only the cloth bit may change; the
    // other bits belong to other users.
    if (uint32_t* flags = creature != nullptr ? NodeCreature().animClientFlags(creature) : nullptr) {
        if (ActionRecord_As<ActionClothControl>(Definition()).Enabled != 0)
            *flags &= ~kAnimClothOff;
        else
            *flags |= kAnimClothOff;
    }
    MarkNodeFinished();
}

void SCR_IgnoreCulling::OnFirstStart(goSoldier* creature) {
    if (goCreatureController* controller =
            creature != nullptr ? ScriptCreatures().controller(creature) : nullptr)
        controller->SetIgnoreCulling(true);
}

void SCR_IgnoreCulling::OnStop(goSoldier* creature) {
    if (goCreatureController* controller =
            creature != nullptr ? ScriptCreatures().controller(creature) : nullptr)
        controller->SetIgnoreCulling(false);
}

void SCR_OverrideStickDamping::OnFirstStart(goSoldier* creature) {
    float* damping = creature != nullptr ? NodeCreature().stickDamping(creature) : nullptr;
    if (damping == nullptr) return;
    const ActionOverrideStickDamping d = ActionRecord_As<ActionOverrideStickDamping>(Definition());
    // Only a value that compares unequal to -1.0 changes anything (NaN is unordered: no change).
    const auto set = [](float value) { return value < -1.0f || value > -1.0f; };
    // Each stick is tested alone: a record of 0.5 and -1.0 writes damping[0] and leaves damping[1]
    // as it was.
    if (set(d.LeftStickDamping)) damping[0] = d.LeftStickDamping;
    if (set(d.RightStickDamping)) damping[1] = d.RightStickDamping;
}

void SCR_OverrideStickDamping::OnStop(goSoldier* creature) {
    float* damping = creature != nullptr ? NodeCreature().stickDamping(creature) : nullptr;
    if (damping == nullptr) return;
    // Both sticks are reset, even one that the start left alone.
    damping[0] = -1.0f;
    damping[1] = -1.0f;
}
