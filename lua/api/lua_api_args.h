// Lua numbers into engine integers: one checked conversion for the whole Lua API, so that a
// script's NaN, infinity or huge number never reaches a C++ cast (undefined) or an index. Lua
// numbers are doubles here. VM thread.
//
//   const int32_t joint = LuaCheckInt32(L, 2);   // "number expected" for a non-number
#pragma once

#include <cstdint>

struct lua_State;

/// Truncated toward zero; NaN gives 0 and values beyond the type's range its nearest limit.
int64_t LuaNumberToInt64(double value);
int32_t LuaNumberToInt32(double value);
/// luaL_checknumber (a number or a numeric string, else the standard argument error), then the
/// conversion.
int64_t LuaCheckInt64(lua_State* L, int arg);
int32_t LuaCheckInt32(lua_State* L, int arg);
/// A Lua unsigned integer: the number (or numeric string) truncated and reduced modulo 2^32, so
/// -1 reads as 4294967295 and -2.9 as 4294967294; NaN and infinities read as 0. Lua's own
/// luaL_checkunsigned floors instead.
uint32_t LuaNumberToUnsigned32(double value);
uint32_t LuaCheckUnsigned32(lua_State* L, int arg);

/// A name argument that may be missing: a string, or a number as its text (lua_tostring converts
/// the slot in place); "" for anything else.
const char* LuaOptNameText(lua_State* L, int index);
/// The truth of a table's field (nil and false are false); the stack is left as it was.
bool LuaFieldIsTrue(lua_State* L, int table, const char* key);
