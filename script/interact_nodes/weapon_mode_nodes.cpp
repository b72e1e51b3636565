/*
 * Passes weapon-mode settings from script nodes to the creature's interaction through
 * InteractNodes(). Six of the node classes do their whole work in OnFirstStart and keep no state.
 * SCR_InteractRestoreWeaponModeOnExit instead tests its trigger against the move's clock on
 * execute, with OnStop as the fallback. Its done flag, cleared at first start, lets only one of
 * those two paths mark the interaction in a run.
 */
#include "script/interact_nodes/weapon_mode_nodes.h"

#include "script/interact_nodes/interact_node_fields.h"
#include "script/script_support.h"

#include <algorithm>
#include <cmath>

namespace {

// Shared by the finish and abort set nodes, which differ only in the aborted flag.
void SetNodeMode(const ms::script::HelperBase* helper, goSoldier* creature, bool aborted) {
    const auto block = ActionRecord_As<tActionInteractSetWeaponMode>(helper->Definition());
    if (creature != nullptr && block.Mode_IsNull == 0)
        InteractNodes().setInteractionMode(creature, aborted, block.Mode);
}

} // namespace

void SCR_InteractRestoreWeaponModeOnExit::OnFirstStart(goSoldier*) {
    // Without this, a node started again would keep the old flag and skip both its execute and its
    // stop.
    done = false;
}

void SCR_InteractRestoreWeaponModeOnExit::OnExecute(goSoldier* creature) {
    if (done) return;
    // With no move there is no clock to wait for, so the first execute marks at once.
    const ScriptMove* move = Params().move;
    if (move != nullptr) {
        const ScriptClock& clock = move->clock;
        const float length = clock.duration;
        // About four frames early, so the weapon mode's move starts before the interaction ends.
        float ahead = 0.0f;
        if (length > 0.0f) ahead = 4.0f * InteractNodes().timeStep(creature) * length / std::max(length, 0.01f);
        // A zero length counts as a finished run, which also avoids dividing by zero.
        const float progress =
            length != 0.0f ? std::clamp(ScriptClock_GetLocalTime(clock) / length, 0.0f, 1.0f) : 1.0f;
        // With Restore 0.5 and ahead 0.13, progress 0.36 still waits (0.49) and 0.37 fires (0.50).
        const float trigger = ActionRecord_As<tActionInteractRestoreWeaponModeOnExit>(Definition()).Restore;
        // A NaN trigger or clock never fires early: Stop does it.
        if (!(trigger <= progress + ahead)) return;
    }
    MarkDone(creature);
}

void SCR_InteractRestoreWeaponModeOnExit::OnStop(goSoldier* creature) {
    if (!done) MarkDone(creature);
}

void SCR_InteractRestoreWeaponModeOnExit::MarkDone(goSoldier* creature) {
    if (creature != nullptr) InteractNodes().markInteractionDone(creature);
    // Set for a null creature too, so a later stop does not try again.
    done = true;
}

void SCR_InteractFinishKeepWeaponMode::OnFirstStart(goSoldier* creature) {
    if (creature != nullptr) InteractNodes().keepInteractionMode(creature, false);
}

void SCR_InteractAbortKeepWeaponMode::OnFirstStart(goSoldier* creature) {
    if (creature != nullptr) InteractNodes().keepInteractionMode(creature, true);
}

void SCR_InteractFinishSetWeaponMode::OnFirstStart(goSoldier* creature) {
    SetNodeMode(this, creature, false);
}

void SCR_InteractAbortSetWeaponMode::OnFirstStart(goSoldier* creature) {
    SetNodeMode(this, creature, true);
}

void SCR_InteractWeaponRecalledDuringInteraction::OnFirstStart(goSoldier* creature) {
    if (creature != nullptr) InteractNodes().setWeaponThrown(creature, false);
}

void SCR_InteractWeaponThrownDuringInteraction::OnFirstStart(goSoldier* creature) {
    if (creature != nullptr) InteractNodes().setWeaponThrown(creature, true);
}
