// Name arguments that the engine only compares as hashes: a script passes text (or a number,
// hashed as its text) or a "LargeInteger" box that carries the 64-bit hash itself.
//
//   uint64_t hook = LuaCheckStringHash(L, 2);          // "OnDeath", "ONDEATH" or a box
//   LuaToStringHash(L, 3, &tag, kDefaultTag);          // optional
//
// VM thread.
#pragma once

#include <cstdint>

struct lua_State;

/// A "LargeInteger" box: its value; nil or no argument: `fallback`, false; text or a number:
/// the case-insensitive 64-bit hash of its text. Anything else raises the argument error
/// ("string expected, got <type>").
bool LuaToStringHash(lua_State* L, int index, uint64_t* hash, uint64_t fallback);
/// LuaToStringHash with fallback 0; nil or no argument raises LuaRaiseStringHashUnboxError.
uint64_t LuaCheckStringHash(lua_State* L, int index);
/// "Failed to unbox argument %d as a string hash during method call -- got a '%s' instead".
[[noreturn]] void LuaRaiseStringHashUnboxError(lua_State* L, int index);
