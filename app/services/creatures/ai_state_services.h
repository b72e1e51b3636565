// The AI's script-set state as the rest of the game reads it: the switches AI:SetAggroState and
// AI:SetContextBehaviorName write, the combat state by name ("INCOMBAT"), each AI creature's
// combat weight, and the AI list as the combat status walks it. Main thread.
#pragma once

#include <cstdint>

struct CombatAI;
class goAI;
class goSoldier;

/// Installs the Lua AI API's switch writer and context-behaviour reader.
void AIStateServices_Install();

/// Writes one of the AI's script switches (eLuaAISwitch); another field changes nothing.
void AIState_SetSwitch(goAI* ai, int32_t field, uint64_t value);
/// Whether the creature's AI is in the combat state "INCOMBAT"; false without an AI.
bool AIState_InCombat(goSoldier* creature);
/// What the creature adds to the engaged weight: its proximity weight (the script's override,
/// else its tuning data's, attribute-scaled and rounded); 0 without tuning data.
int32_t AIState_CombatWeight(goSoldier* creature);

/// The registered AI controllers, taken now; the entries AIState_ListAt reads.
int32_t AIState_ListCount();
/// Entry `index` of the last AIState_ListCount; false outside it or for an AI without a creature.
bool AIState_ListAt(int32_t index, CombatAI* out);
