/*
 * Applies small state changes from move data: team flags and fields on the creature, trophy
 * progress, and a puppeteer flag bit. Each node reads its record through DefinitionOf and acts
 * through a creature table or the trophy functions. The inherit-team flag and the team override
 * are undone by a later callback, while the trophy nodes do their work once at first start and
 * mark themselves finished.
 */
#include "script/nodes/trophy_nodes.h"

#include "cinematics/trophies.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "script/nodes/node_creature.h"

namespace {

// The definition's own record through the bounds view; nodes without one read zeros.
template <class Record> Record DefinitionOf(const ms::script::HelperBase* helper) {
    return ActionRecord_As<Record>(helper->Definition());
}

goCreatureController* ControllerOf(goSoldier* creature) {
    return creature != nullptr ? ScriptCreatures().controller(creature) : nullptr;
}

} // namespace

void SCR_InheritTeam::OnFirstStart(goSoldier* creature) {
    if (ms::MoveSystem* system = ScriptCreatures().moveSystem(creature))
        system->stateFlags |= ms::kMoveSystemInheritTeam;
}

// The flag is a single bit with no count behind it, so one stop clears it however often it was
// set.
void SCR_InheritTeam::OnStop(goSoldier* creature) {
    if (ms::MoveSystem* system = ScriptCreatures().moveSystem(creature))
        system->stateFlags &= ~ms::kMoveSystemInheritTeam;
}

void SCR_SetTeam::OnExecute(goSoldier* creature) {
    const auto definition = DefinitionOf<ActionSetTeam>(this);
    // Teams index faction tables: values past "unset" change nothing.
    const bool valid = definition.Team <= kCreatureTeamUnset;
    goCreatureController* controller = ControllerOf(creature);
    // The base-team branch finishes even when there is no controller or the team is out of range,
    // so the node does not retry. The override branch stays unfinished and writes again on each
    // execute, until OnDeactivate puts the override back to unset.
    if ((definition.head.Flags & kFUser1) == 0) {
        if (controller != nullptr && valid) controller->baseTeam = definition.Team;
        MarkNodeFinished();
    } else if (controller != nullptr && valid) {
        controller->teamOverride = definition.Team;
    }
}

void SCR_SetTeam::OnDeactivate(goSoldier* creature) {
    const auto definition = DefinitionOf<ActionSetTeam>(this);
    goCreatureController* controller = ControllerOf(creature);
    if ((definition.head.Flags & kFUser1) != 0 && controller != nullptr)
        controller->teamOverride = kCreatureTeamUnset;
}

// Trophy is unsigned, so one comparison bounds the id before it is cast. A threshold of 3 is
// passed on as 3, and 70000 becomes -1.
void SCR_IncTrophy::Apply(const ActionIncTrophy& definition) {
    if (definition.Trophy < uint32_t(kTrophyCount)) {
        // A threshold past 16 bits is never reached; as a signed target it stays out of reach.
        const int32_t target = definition.Threshold > 0xFFFFu ? -1 : int32_t(definition.Threshold);
        Trophy_IncrementProgress(int32_t(definition.Trophy), target);
    }
}

void SCR_IncTrophy::OnFirstStart(goSoldier*) {
    Apply(DefinitionOf<ActionIncTrophy>(this));
    MarkNodeFinished();
}

// FlagNumber 3 with MaxFlags 5 sets bit 2 and passes 5 as the count. For flag 0 the unsigned
// subtraction wraps to 4294967295, whose remainder by 32 is 31.
void SCR_FlagTrophy::Apply(const ActionFlagTrophy& definition) {
    if (definition.Trophy >= uint32_t(kTrophyCount)) return;
    // Flags count from 1; flag 0 stands for bit 31, which the 16-bit store drops.
    const uint32_t bit = (definition.FlagNumber - 1u) % 32u;
    Trophy_SetProgressBit(int32_t(definition.Trophy), int32_t(bit), int32_t(definition.MaxFlags % 32u));
}

void SCR_FlagTrophy::OnFirstStart(goSoldier*) {
    Apply(DefinitionOf<ActionFlagTrophy>(this));
    MarkNodeFinished();
}

// Does nothing while a gameplay option is reported. Otherwise only the pending bit is dropped from
// the live byte, so 0x0B becomes 0x03.
void SCR_SetPuppeteerApproachStopComplete::OnFirstStart(goSoldier* creature) {
    if (NodeCreature().anyGameplayOption()) return;
    if (uint8_t* flags = NodeCreature().puppeteerFlags(creature))
        *flags = static_cast<uint8_t>(*flags & ~kPuppeteerApproachStopPending);
}
