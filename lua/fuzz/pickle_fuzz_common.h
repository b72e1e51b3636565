// Shared by the pickle fuzz target and its seed writer: the tests' class "PickleToken" and the
// "Level" class (its 8-byte keys: a wad id below 2, else a name hash), so seeds hold userdata
// entries.
#pragma once

#include "framework/script/code_side_classes.h"
#include "lua/api/lua_level.h"
#include "lua/lua_box.h"
#include "lua/tests/pickle_token.h"

namespace picklefuzz {

using pickletoken::EnsureFrameStack;

/// Registers the class once and gives the state its metatable and the global Token(n).
inline void OpenTokens(lua_State* L) {
    LuaCodeSideClasses_Register(); // before the token, so the fixed type ids stay
    pickletoken::RegisterTokenClass();
    pickletoken::NewClassMetatable(L, &pickletoken::TokenClass());
    lua_pop(L, 1);
    pickletoken::SetTokenGlobal(L);
    LuaLevelClassInit();
    LuaCreateMemoTables(L);
    lua_pushcfunction(L, [](lua_State* S) {
        LuaPushLevel(S, static_cast<int32_t>(luaL_checkinteger(S, 1)));
        return 1;
    });
    lua_setglobal(L, "Level");
}

} // namespace picklefuzz
