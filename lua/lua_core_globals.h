// The plain globals every client VM gets at set-up (GetFreeMemory, GetLargestFreeMemoryBlock,
// GetHostIP, GetPrintPrefix) and Lua's print as a host function: it asks GetPrintPrefix for a
// prefix and writes to the engine's debug output instead of the standard output.
#pragma once

struct lua_State;
struct luaL_Reg;

/// Sets the four globals, the engine functions other modules added, and replaces the base
/// library's print.
void LuaSetCoreGlobals(lua_State* L);
/// Adds a null-terminated table of global functions that every VM made afterwards gets (the
/// same table once; at most 16 tables). Main thread, at start-up.
void LuaAddEngineFunctions(const luaL_Reg* functions);
/// Lua's print over the engine log: the prefix, then the arguments through tostring, tab-separated.
int LuaHostPrint(lua_State* L);
