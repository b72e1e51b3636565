#include "script/combat_nodes/attach_nodes.h"

#include "framework/schema/schema_types.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_support.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tActionAttachToTarget, SourceJoint) == 24 &&
              offsetof(dc::tActionAttachToTarget, TargetJoint) == 32 &&
              offsetof(dc::tActionAttachToTarget, AlignMode) == 40 &&
              sizeof(dc::tActionAttachToTarget) == 48);
#pragma GCC diagnostic pop

void SCR_AttachToTarget::OnFirstStart(goSoldier* creature) {
    if (creature == nullptr) return;
    const CombatCreatureFields& fields = CombatCreature();
    goSoldier* target = fields.target(creature);
    if (target == nullptr || target == creature) return;
    (void)fields.attachToJoint(creature, target,
                               ActionRecord_As<dc::tActionAttachToTarget>(Definition()).TargetJoint);
}

// Detaches from whatever parent the creature has, attached here or not.
void SCR_AttachToTarget::OnStop(goSoldier* creature) {
    if (creature != nullptr) CombatCreature().syncCapsuleToObject(creature);
}
