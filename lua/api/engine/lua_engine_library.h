// The "engine" library's drawing entries and its "Matrix" metatable. This program draws no debug
// shapes, so scripts may call the drawing entries freely: they take any arguments and do nothing.
// The Lua host's engine module calls LuaEngineLibrary_RegisterMatrixAndDebugDraw through its
// registerMatrixAndDebugDraw neighbour while it fills the library table. VM thread.
//
//   engine.DrawLine(a, b, colour)            -- nothing
//   local x, y = engine.DrawDebugTable(t)    -- 0, 0
//   getmetatable(m) == engine.Matrix         -- for a value given that metatable
#pragma once

#include <cstdint>

struct lua_State;

/// The drawing entries' names, in their registration order.
constexpr int32_t kLuaDebugDrawCount = 17;
extern const char* const kLuaDebugDrawNames[kLuaDebugDrawCount];

/// Raw-sets the drawing entries into the table on top of the stack; the stack is left as found.
void LuaRegisterDebugDraw(lua_State* L);
/// Raw-sets "Matrix" (the registry's "engine.Matrix" metatable, made on first use) into the table
/// on top of the stack. Each call gives the metatable a new empty method table as both "__index"
/// and "__metatable". The stack is left as found.
void LuaRegisterMatrixClass(lua_State* L);
/// Both, Matrix first, into the table at `index`: the engine module's neighbour.
void LuaEngineLibrary_RegisterMatrixAndDebugDraw(lua_State* L, int index);
