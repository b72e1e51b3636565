// libFuzzer target of the Lua-table attribute texts: the input's first byte picks the reader
// (a spawn-sequence text, a comma list) and the rest is the text, without a terminator, so
// ASan guards its end. Each must push its values from any text and never read past it; a
// spawn sequence always gives six values.
#include "lua/api/anim/lua_table_attributes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <lua.hpp>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static lua_State* L = luaL_newstate();
    const std::vector<char> text(data + 1, data + size); // exactly the text, no NUL behind it
    const std::string_view view(text.data(), text.size());
    const int top = lua_gettop(L);
    if ((data[0] & 1) == 0) {
        if (LuaPushSpawnSequenceInfo(L, view) != 6 || lua_gettop(L) != top + 6) std::abort();
    } else {
        LuaSplitCommaList(L, view);
        if (!lua_istable(L, -1)) std::abort();
    }
    lua_settop(L, top);
    lua_gc(L, LUA_GCSTEP, 0);
    return 0;
}
