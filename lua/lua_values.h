// Values between Lua states: a hook queued in one script's VM is delivered in another's, so its
// arguments are copied across. Strings are cut at their first zero byte, functions and threads
// become nil, metatables are dropped, and a box goes through its class's transfer handler. A
// table that holds itself (or a table seen before) maps to the same copy; nesting deeper than
// kLuaCopyMaxDepth copies as nil (logged). Runs on the thread that owns both states.
#pragma once

struct lua_State;
struct LuaClassDesc;

constexpr int kLuaCopyMaxDepth = 64;

/// The code-side class of the value's metatable ("__codesideluaclass": a light userdata, or a
/// full userdata holding the descriptor), or null. Raises nothing.
const LuaClassDesc* LuaFindCodeSideClass(lua_State* L, int index);

/// Pushes onto `target` the copy of the value at `index` of `source`.
void LuaCopyValue(lua_State* source, int index, lua_State* target);
/// The table case: a new table with every pair copied (pairs whose key copies to nil or NaN are
/// skipped).
void LuaCopyTable(lua_State* source, int index, lua_State* target);
/// The full-userdata case: the first transfer handler along the class and its bases, or nil.
void LuaCopyUserdata(lua_State* source, int index, lua_State* target);
/// Pushes t[1] .. t[count] of the table at `index` (raw reads) on the same state.
void LuaPushTableEntries(lua_State* L, int count, int index);
/// The same across states, each entry through LuaCopyValue.
void LuaCopyTableEntries(lua_State* source, lua_State* target, int count, int index);
