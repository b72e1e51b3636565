/*
 * Tests for NaN and the range limits before a double is cast, because C++ leaves a cast of an
 * out-of-range value undefined; the argument checkers read through luaL_checknumber, which raises
 * on a non-number, and pass the result to the matching converter.
 */
#include "lua/api/lua_api_args.h"

#include "lua/lua_api.h"

#include <cmath>

int64_t LuaNumberToInt64(double value) {
    if (std::isnan(value)) return 0;
    // 2^63 is exact in a double; every double below it and above -2^63 truncates into range.
    if (value >= 9223372036854775808.0) return INT64_MAX;
    if (value <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(value);
}

int32_t LuaNumberToInt32(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 2147483647.0) return INT32_MAX;
    if (value <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(value);
}

int64_t LuaCheckInt64(lua_State* L, int arg) {
    return LuaNumberToInt64(luaL_checknumber(L, arg));
}

int32_t LuaCheckInt32(lua_State* L, int arg) {
    return LuaNumberToInt32(luaL_checknumber(L, arg));
}

uint32_t LuaNumberToUnsigned32(double value) {
    if (!std::isfinite(value)) return 0;
    double reduced = std::fmod(std::trunc(value), 4294967296.0); // exact for every double
    // fmod keeps the sign of its dividend, so -1 is still -1 here and becomes 4294967295. The
    // result lies in 0 to 2^32 - 1, which makes the cast below well defined.
    if (reduced < 0.0) reduced += 4294967296.0;
    return static_cast<uint32_t>(reduced);
}

uint32_t LuaCheckUnsigned32(lua_State* L, int arg) {
    return LuaNumberToUnsigned32(luaL_checknumber(L, arg));
}

const char* LuaOptNameText(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return type == LUA_TSTRING || type == LUA_TNUMBER ? lua_tostring(L, index) : "";
}

bool LuaFieldIsTrue(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    const bool on = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return on;
}
