/*
 * Sets bits held by the player, its move system or a creature when a node starts, and clears them
 * when it stops. The target is looked up again through NodeCreature() on every call and a missing
 * one is skipped. No holders are counted, so OnStop clears a bit whoever else set it. The auto-aim
 * node differs in raising its bit from OnExecute.
 */
#include "script/nodes/flag_nodes.h"

#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "script/nodes/node_creature.h"

namespace {

ms::MoveSystem* PlayerMoveSystem() {
    goPlayer* player = NodeCreature().player();
    return player != nullptr && player->creature != nullptr ? ScriptCreatures().moveSystem(player->creature)
                                                            : nullptr;
}

// Read from the definition at both start and stop, so the node keeps no copy of its mask.
uint8_t BlockBitsOf(const ms::script::HelperBase* helper) {
    return ActionRecord_As<ActionBlockBlends>(helper->Definition()).BlockBlendFlags;
}

} // namespace

void SCR_KillPlayerGroup::OnFirstStart(goSoldier*) {
    if (ms::MoveSystem* system = PlayerMoveSystem()) system->stateFlags |= ms::kMoveSystemKillPlayerGroup;
}

void SCR_KillPlayerGroup::OnStop(goSoldier*) {
    if (ms::MoveSystem* system = PlayerMoveSystem()) system->stateFlags &= ~ms::kMoveSystemKillPlayerGroup;
}

void SCR_DeathMenuPause::OnFirstStart(goSoldier*) {
    if (goPlayer* player = NodeCreature().player()) player->playerFlags |= kPlayerDeathMenuPause;
}

void SCR_DeathMenuPause::OnStop(goSoldier*) {
    if (goPlayer* player = NodeCreature().player()) player->playerFlags &= ~kPlayerDeathMenuPause;
}

void SCR_BlockBlends::OnFirstStart(goSoldier* creature) {
    uint8_t* bits = NodeCreature().blockBlendFlags(creature);
    if (bits == nullptr) return; // not a full soldier: nothing, and not finished
    *bits = static_cast<uint8_t>(*bits | BlockBitsOf(this));
    MarkNodeFinished();
}

void SCR_BlockBlends::OnStop(goSoldier* creature) {
    // Only the node's own bits go: flags 5 with a mask of 4 leave 1.
    if (uint8_t* bits = NodeCreature().blockBlendFlags(creature))
        *bits = static_cast<uint8_t>(*bits & ~BlockBitsOf(this));
}

void SCR_AutoAimUntilFailed::OnFirstStart(goSoldier*) {
    trying = true;
}

void SCR_AutoAimUntilFailed::OnExecute(goSoldier* creature) {
    if (trying) {
        if (NodeCreature().findAutoAimTarget(creature)) return;
        // Stays false until the next OnFirstStart, so later executions skip the search and just
        // set the flag again.
        trying = false;
    }
    if (uint32_t* flags = NodeCreature().aimFlags(creature)) *flags |= kSoldierStatusAutoAimFailed;
}

void SCR_AutoAimUntilFailed::OnStop(goSoldier* creature) {
    if (uint32_t* flags = NodeCreature().aimFlags(creature)) *flags &= ~kSoldierStatusAutoAimFailed;
}
