// The animation methods and attributes of the "GameObject" class: the short forms on the current
// animation, the long forms with their options table ("Animation", "Rate", "Tween", "Reset";
// "Force" and "Repeat" for "OnAnimationDone"), pause, freeze and rate, the done callbacks and the
// "Anim*" attributes (30 frames a second). Argument 1 is the object (the unbox error naming
// "GameObject" otherwise). VM thread (the game thread).
//
//   LuaAnimMethods_Register();   // before the Lua server builds its VMs
//   -- shrine:OnAnimDone(level, "OnShrineWalkDone"); shrine:PlayAnimToEnd(1)
#pragma once

#include "lua/api/anim/lua_anim_commands.h"

struct lua_State;

/// Hands the rows to the "GameObject" class (LuaGameObjectClass_AddRows); once is enough.
void LuaAnimMethods_Register();

/// LuaReadAnimOptionsTable: the table at `index` (nothing for another value) over the caller's
/// defaults: "Animation" (a string that does not read as a number, else left null), "Rate" and
/// "Tween" (numbers or numeric strings), "Reset" (only true). The name points into the table's
/// string, which the table keeps alive while it stays on the stack.
void LuaReadAnimOptionsTable(lua_State* L, int index, LuaAnimPlayOptions* options, const char** animation);
