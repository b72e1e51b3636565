#include "lua/lua_string_hash.h"

#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

#include <cstring>

bool LuaToStringHash(lua_State* L, int index, uint64_t* hash, uint64_t fallback) {
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        *hash = fallback;
        return false;
    case LUA_TSTRING:
    case LUA_TNUMBER:
        // Numbers are hashed as Lua writes them ("7"), never taken as a hash.
        *hash = StringHash64NoCase(lua_tostring(L, index));
        return true;
    case LUA_TUSERDATA: {
        const LuaUntagged box = LuaUntagUserdata(L, index);
        if (box.desc == &g_LuaClassLargeInteger && lua_rawlen(L, index) >= 2 * sizeof(uint64_t)) {
            std::memcpy(hash, static_cast<const unsigned char*>(box.body) + sizeof(uint64_t), sizeof(*hash));
            return true;
        }
        break;
    }
    default:
        break;
    }
    luaL_checktype(L, index, LUA_TSTRING); // raises "string expected, got <type>"
    *hash = fallback;
    return false;
}

uint64_t LuaCheckStringHash(lua_State* L, int index) {
    uint64_t hash = 0;
    if (!LuaToStringHash(L, index, &hash, 0)) LuaRaiseStringHashUnboxError(L, index);
    return hash;
}

void LuaRaiseStringHashUnboxError(lua_State* L, int index) {
    // A nil that was passed reads as a nil reference; past the top there is no argument.
    const bool passed = index <= lua_gettop(L) && lua_type(L, index) == LUA_TNIL;
    luaL_error(L, "Failed to unbox argument %d as a string hash during method call -- got a '%s' instead", index,
               passed ? "(nil reference)" : LuaGetArgTypeName(L, index));
    __builtin_unreachable();
}
