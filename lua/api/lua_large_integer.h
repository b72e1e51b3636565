// "LargeInteger": a signed 64-bit value scripts carry (hashes, ids, package constants), in a box
// {tag, value} that is never memoized, so two boxes of one value are equal by "__eq" and not
// raw-equal. LuaPushLargeInteger (lua/lua_engine_module.h) makes one. VM thread.
//
//   local h = LargeInteger.HashString("Player")
//   local c = LargeInteger.LookupConstant(level, "CONST_Doors")   -- or no value
//   if flags:IsAnyFlagSet(mask) then ... end
#pragma once

#include <cstdint>

struct lua_State;

/// The descriptor's tables, metamethods and callbacks; once, before any VM exists.
void LuaLargeIntegerClassInit();

/// The value of the box at `index`, or the unbox error naming "LargeInteger".
int64_t LuaCheckLargeInteger(lua_State* L, int index);
/// The value, or 0 for anything else.
int64_t LuaToLargeIntegerOrZero(lua_State* L, int index);
/// The value and true, or `fallback` and false.
bool LuaTryLargeInteger(lua_State* L, int index, int64_t fallback, int64_t* out);
/// Pushes a new box and answers its value slot for the caller to fill (the zeroed form clears it).
int64_t* LuaNewLargeInteger(lua_State* L);
int64_t* LuaNewLargeIntegerZeroed(lua_State* L);
