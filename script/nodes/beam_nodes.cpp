#include "script/nodes/beam_nodes.h"

#include "framework/schema/schema_types.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameplay/combat_moves/beam_attack.h"
#include "script/script_registry.h"

void SCR_BeamAttack::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr || creature->gameObject == nullptr || Definition() == nullptr) return;
    // The node's definition is the straight beam's record itself: the slot keeps pointing at it.
    const auto* attack = reinterpret_cast<const dc::tActionBeamAttack*>(Definition());
    slot = BeamAttack_CreateStraight(creature->gameObject, attack);
    generation = slot >= 0 ? BeamAttack_Generation(slot) : 0;
}

void SCR_BeamAttack::OnStop(goSoldier* creature) {
    (void)creature;
    // Only the beam this node was given: its slot may have been freed and taken since.
    if (slot >= 0) BeamAttack_FreeHandle(slot, generation);
    slot = -1;
}

bool SCR_BeamAttack_Register(const char* name) {
    return ScriptNodeType_Register<SCR_BeamAttack>(name, "CR_BeamAttack");
}
