// The plain globals every client VM gets at set-up (GetFreeMemory, GetLargestFreeMemoryBlock,
// GetHostIP, GetPrintPrefix) and Lua's print as a host function: it asks GetPrintPrefix for a
// prefix and writes to the engine's debug output instead of the standard output.
#pragma once

struct lua_State;

/// Sets the four globals and replaces the base library's print.
void LuaSetCoreGlobals(lua_State* L);
/// Lua's print over the engine log: the prefix, then the arguments through tostring, tab-separated.
int LuaHostPrint(lua_State* L);
