/*
 * Holds the table through which script nodes reach creature and player state, with the engine's
 * default entries. Entries for state that is not held answer null, zero, -1 or a neutral value,
 * and callers are expected to test for that. Creature_GetTeam combines this table with the
 * ScriptCreatures() one to settle a creature's team. The allow-use-world switch is separate, an
 * atomic that does not depend on the installed table.
 */
#include "script/nodes/node_creature.h"

#include "gameobjects/creatures/creature_seams.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/creatures/moves/ms_move_system.h"
#include "script/script_node.h"

#include <atomic>

namespace {

uint8_t* NoByte(goSoldier*) {
    return nullptr;
}
goSoldier* NoPartner(goSoldier*) {
    return nullptr;
}
uint8_t NoDataTeam(goSoldier*) {
    return kCreatureTeamUnset;
}
uint32_t* StatusFlags(goSoldier* creature) {
    return creature != nullptr ? &creature->statusFlags : nullptr;
}
bool TargetFound(goSoldier*) {
    return true; // no search yet: the node sees a target and changes nothing
}
bool NoOption() {
    return false;
}
uint32_t* NoAnimFlags(goSoldier*) {
    return nullptr;
}
float* NoStickDamping(goSoldier*) {
    return nullptr;
}
// The creature holds the distance, threshold and circle icon; the phases and the move system's
// tag bits are not held yet.
NodeCreatureState SoldierState(goSoldier* creature) {
    // Value-initialised, so members not assigned below stay null or zero, as does the whole state
    // for a null creature.
    NodeCreatureState state{};
    if (creature == nullptr) return state;
    // These point into the creature itself: writes through them change it, and they must not be
    // kept beyond its lifetime.
    state.minCombatDistance = &creature->minCombatDistance;
    state.healthThreshold = &creature->healthThreshold;
    state.circleIcon = &creature->circleIcon;
    state.circleIconOn = &creature->circleIconOn;
    return state;
}
void StopMotion(goSoldier* creature) {
    if (creature != nullptr) creature->StopMotion();
}
// The turning record, the move state and the animation system's main state are not held yet.
FacingOverride* NoFacingOverride(goSoldier*) {
    return nullptr;
}
const NodeMoveState* NoMoveState(goSoldier*) {
    return nullptr;
}
float NoTurnTuning(goSoldier*) {
    return 0.0f;
}
int32_t* NoAnimTurn(goSoldier*) {
    return nullptr;
}
void NoPlayAnimation(goSoldier*, uint64_t, float) {}
int32_t NoAnimation(goSoldier*, uint64_t) {
    // Negative means not found, which makes SCR_PlayReplace::OnStop skip its replay.
    return -1;
}
void NoPlayAnimationIndex(goSoldier*, int32_t, float, bool) {}
std::atomic<uint8_t> g_allowUseWorld{0};

// Filled by position, so the order must follow the members of NodeCreatureFields. Neighbours of
// the same type, such as the two NoByte entries, could be swapped without a compile error.
constexpr NodeCreatureFields kEngineFields = {
    &NoByte,       &NoByte,          &NoPartner,        &NoDataTeam,          &StatusFlags,
    &TargetFound,  &NoOption,        &goPlayer_Current, &NoAnimFlags,         &NoStickDamping,
    &SoldierState, &StopMotion,      &NoFacingOverride, &NoMoveState,         &NoTurnTuning,
    &NoAnimTurn,   &NoPlayAnimation, &NoAnimation,      &NoPlayAnimationIndex};
constinit NodeCreatureFields g_fields = kEngineFields;

} // namespace

void NodeCreature_Install(const NodeCreatureFields* fields) {
    g_fields = fields != nullptr ? *fields : kEngineFields;
}

// The reference stays valid across installs, but its contents change with them.
const NodeCreatureFields& NodeCreature() {
    return g_fields;
}

// The release store pairs with the acquire load in AllowUseWorld_Get: a thread that sees the new
// value also sees what was written before it.
void AllowUseWorld_Set(bool allowed) {
    g_allowUseWorld.store(allowed ? 1 : 0, std::memory_order_release);
}

bool AllowUseWorld_Get() {
    return g_allowUseWorld.load(std::memory_order_acquire) != 0;
}

// The first team that is set wins: the controller's override, then the sync partner's team if the
// move system inherits it, then the controller's base team, then the data team. Without a
// controller the answer is unset, and the data team is not asked.
uint8_t Creature_GetTeam(goSoldier* creature) {
    goCreatureController* controller = creature != nullptr ? ScriptCreatures().controller(creature) : nullptr;
    if (controller == nullptr) return kCreatureTeamUnset;
    if (controller->teamOverride != kCreatureTeamUnset) return controller->teamOverride;
    ms::MoveSystem* system = ScriptCreatures().moveSystem(creature);
    if (system != nullptr && (system->stateFlags & ms::kMoveSystemInheritTeam) != 0) {
        goSoldier* partner = g_fields.syncPartner(creature);
        // A creature that is its own partner has nothing to inherit and falls through to its own
        // base team.
        if (partner != nullptr && partner != creature) {
            goCreatureController* theirs = ScriptCreatures().controller(partner);
            if (theirs != nullptr) {
                // The partner's own inherit flag is not followed, so inheritance goes one step and
                // two partners cannot loop.
                if (theirs->teamOverride != kCreatureTeamUnset) return theirs->teamOverride;
                if (theirs->baseTeam != kCreatureTeamUnset) return theirs->baseTeam;
            }
            // Final even if it is unset: once a partner is found, the creature's own base team is
            // not consulted.
            return g_fields.dataTeam(partner);
        }
    }
    return controller->baseTeam != kCreatureTeamUnset ? controller->baseTeam : g_fields.dataTeam(creature);
}
