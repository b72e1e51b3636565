// A script node's health loss through the damage pipeline (SCR_MeterAdjust with its pipeline
// switch): the node's request becomes a meter event for MeterAdjust::Apply, so hit modifiers,
// reactions and death follow as from any hit. Main thread.
#pragma once

struct CombatDamage;

/// The damage taken. A source that is the creature itself (the node's own, or what every
/// unresolved source falls back to) is no attacker: a creature is never credited with its own hit.
float HitScriptDamage_Apply(const CombatDamage& damage);
/// Makes the combat nodes' table send its health losses here (the rest of the table kept).
void HitScriptDamage_Install();
