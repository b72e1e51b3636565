#include "script/combat_nodes/player_nodes.h"

#include "framework/schema/schema_types.h"
#include "script/combat_nodes/combat_creature.h"
#include "script/script_support.h"

#include <cstddef>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winvalid-offsetof"
static_assert(offsetof(dc::tActionPlayerMaxPadVelocityOverride, MaxControllerSpeed) == 24 &&
              sizeof(dc::tActionPlayerMaxPadVelocityOverride) == 32);
#pragma GCC diagnostic pop

namespace {

CombatPlayer PlayerOf(goSoldier* creature) {
    return creature != nullptr ? CombatCreature().player(creature) : CombatPlayer{};
}

} // namespace

void SCR_PlayerMaxPadVelocityOverride::OnFirstStart(goSoldier* creature) {
    if (float* cap = PlayerOf(creature).maxPadVelocityOverride)
        *cap = ActionRecord_As<dc::tActionPlayerMaxPadVelocityOverride>(Definition()).MaxControllerSpeed;
    MarkNodeFinished();
}

void SCR_PlayerMaxPadVelocityOverride::OnDeactivate(goSoldier* creature) {
    if (float* cap = PlayerOf(creature).maxPadVelocityOverride) *cap = 0.0f;
}

void SCR_FleeceIsActive::OnFirstStart(goSoldier* creature) {
    if (uint32_t* flags = PlayerOf(creature).flags) *flags |= kPlayerFleeceActive;
}

void SCR_FleeceIsActive::OnStop(goSoldier* creature) {
    if (uint32_t* flags = PlayerOf(creature).flags) *flags &= ~kPlayerFleeceActive;
}

void SCR_MarkCurrentPlayerWeapon::OnFirstStart(goSoldier* creature) {
    if (uint64_t* mark = PlayerOf(creature).markedWeaponMode) *mark = CombatCreature().weaponMode(creature);
}

void SCR_RestoreMarkedPlayerWeapon::OnFirstStart(goSoldier* creature) {
    uint64_t* mark = PlayerOf(creature).markedWeaponMode;
    if (mark == nullptr || *mark == 0) return;
    CombatCreature().playMoveByHash(creature, *mark, 0, 1);
    *mark = 0;
}
