// The Lua functions of the one global pendulum: "CreatePendulum" (game object),
// "DestroyPendulum" (), "ReleasePendulum" () and "PushPendulum" (Vector); each returns no value.
// The Lua world API's combat library table takes them from kLuaPendulumFunctions. VM thread
// (the game thread).
#pragma once

#include "lua/lua_api.h"

/// The four rows and the closing {null, null}.
extern const luaL_Reg kLuaPendulumFunctions[5];
