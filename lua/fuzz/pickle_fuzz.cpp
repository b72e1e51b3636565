// libFuzzer target of pickled script state (saves): each input is a blob of its length, read
// into a Lua state; a refused blob must leave the stack as it was.
#include "lua/fuzz/pickle_fuzz_common.h"
#include "lua/pickle/lua_pickle.h"

#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = [] {
        picklefuzz::EnsureFrameStack();
        lua_State* state = luaL_newstate();
        picklefuzz::OpenTokens(state);
        return state;
    }();
    if (size > 65536) return 0;
    // An exact-size copy, so a read past the blob is seen.
    auto* blob = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (size != 0) std::memcpy(blob, data, size);
    const int top = lua_gettop(L);
    const bool read = LuaUnpickleTables(L, blob, uint32_t(size));
    std::free(blob);
    if (lua_gettop(L) != top + (read ? 1 : 0)) std::abort();
    lua_settop(L, top);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
