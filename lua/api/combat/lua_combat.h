// The "Combat" library: 21 native functions in one table, hashed and sorted into the
// descriptor once at start-up. The pendulum rows are the pendulum's own Lua functions; the
// combat status, difficulty and player rows live here; the arrow, concussion, combat
// collision and beam rows have their own files, and the blood-decay rows are the AI's script
// settings (gameplay/ai/ai_script_helpers.h). Game thread.
//
//   LuaCombat_GetDescriptor();                 // start-up, before any Lua state
//   game.Combat.SetDifficulty(2)               -- from a script
#pragma once

#include "framework/script/lua_class_desc.h"

#include <cstdint>

struct lua_State;
namespace arrows {
struct EmitArrowRequest;
}

constexpr uint32_t kLuaCombatFunctionCount = 21;

/// Fills and sorts the table once (later and concurrent callers wait for the first) and
/// returns the "Combat" descriptor carrying it.
LuaClassDesc* LuaCombat_GetDescriptor();
/// The table, sorted once the descriptor was asked for; the zero row ends it.
const LuaClassFunctionEntry* LuaCombat_Rows();

int LuaCombat_GetCombatStatus(lua_State* L);
int LuaCombat_SetCombatStatus(lua_State* L);
int LuaCombat_InteractOverrideCombatStatus(lua_State* L);
int LuaCombat_TurnOnAndLockCombatStatus(lua_State* L);
int LuaCombat_UnlockCombatStatus(lua_State* L);
int LuaCombat_SetDifficulty(lua_State* L);
int LuaCombat_GetDifficulty(lua_State* L);
int LuaCombat_GetDifficulties(lua_State* L);
int LuaCombat_KillPlayer(lua_State* L);
/// Reads "EmitArrow"'s table (argument 1) into a request, raising the script's errors for bad
/// fields; the stack is left as found. The tweak is looked up in the creator's package, else
/// the "Level"'s, else the current one; the request carries no package in the last case.
void LuaCombat_ReadEmitArrow(lua_State* L, arrows::EmitArrowRequest* out);
/// "EmitArrow"(params): reads the table and posts the request that makes the arrow.
int LuaCombat_EmitArrow(lua_State* L);
/// "CreateBeam"(object, tweak name): a "Beam" box whose create request starts a straight beam
/// of the tActionBeamAttack of that name in the object's package.
int LuaCombat_CreateBeam(lua_State* L);
/// "RemoveArrows"(object): posts the request that stops the arrows stuck in the object.
int LuaCombat_RemoveArrows(lua_State* L);

/// The death cause "KillPlayer" gives without an argument.
constexpr int32_t kLuaCombatDefaultDeathCause = 4;
/// The asset kind of an arrow record.
constexpr int32_t kArrowTweakKind = 308;
