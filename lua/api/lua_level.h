// The "Level" class: a loaded package as scripts hold it. A box is {tag, wad id}, memoized per
// VM in "__udata_level" under the id, and resolved again at every use, so a box kept after its
// package unloaded resolves to nothing ("(nil reference)" in the unbox error).
//
//   LuaPushLevelOfContext(L, package);        // the box, or nil
//   wadContext* level = LuaCheckLevel(L, 1);  // or the unbox error naming "Level"
//
// The Lua server installs these as the host's level hooks. VM thread (the game thread).
#pragma once

#include <cstdint>

struct lua_State;
class wadContext;

/// Rows, metamethods and callbacks of the class descriptor; once, before any VM exists.
void LuaLevelClassInit();

/// Pushes the memoized box of a wad id (a new one when none is alive).
void LuaPushLevel(lua_State* L, int32_t wadId);
/// The box of the package's wad id, or nil for none.
void LuaPushLevelOfContext(lua_State* L, wadContext* package);
/// The wad id of a Level box at `index`; false when the value is none.
bool LuaToLevel(lua_State* L, int index, int32_t* wadId);
/// The loaded package (active or not) a Level box names; null when none or gone.
wadContext* LuaToLevelContext(lua_State* L, int index);
/// The same for argument `index`, or the unbox error naming "Level".
wadContext* LuaCheckLevel(lua_State* L, int index);
