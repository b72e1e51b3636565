/*
 * A script node's damage request is turned into a meter event on the stack and applied before the
 * call returns. Nodes reach this code through the function pointer that the install step puts into
 * their table, so that step has to run before their losses arrive here.
 */
#include "gameobjects/creatures/hits/hit_script_damage.h"

#include "gameobjects/creatures/hits/hit_process.h"
#include "script/combat_nodes/combat_creature.h"

#include <cmath>

namespace ms {

void MeterEvent_Init(MeterAdjust* event, goSoldier* creature, goSoldier* source, float amount) {
    *event = MeterAdjust{};
    event->target = creature;
    event->attacker = source;
    event->damage = amount;
}

} // namespace ms

float HitScriptDamage_Apply(const CombatDamage& damage) {
    // The negated comparison refuses NaN along with zero and negative amounts; positive infinity
    // would pass it and needs the separate finite test.
    if (damage.creature == nullptr || !(damage.amount > 0.0f) || !std::isfinite(damage.amount)) return 0.0f;
    MeterAdjust event;
    ms::MeterEvent_Init(&event, damage.creature, damage.source != damage.creature ? damage.source : nullptr,
                        damage.amount);
    event.hitTypeMask = damage.hitFlags;
    // The switches' hit-kind bits are the friendly pair: the node's loss lands whoever its source.
    event.friendly[0] = (damage.hitKindBits & kFHitFriendly) != 0 ? 1 : 0;
    event.friendly[1] = (damage.hitKindBits & kFHitFriendlyForceDamage) != 0 ? 1 : 0;
    return event.Apply();
}

namespace {
void ApplyFromNode(const CombatDamage& damage) {
    (void)HitScriptDamage_Apply(damage);
}
} // namespace

void HitScriptDamage_Install() {
    CombatCreatureFields fields = CombatCreature();
    fields.applyDamage = &ApplyFromNode;
    CombatCreature_Install(&fields);
}
