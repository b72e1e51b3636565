// libFuzzer target of cmsgpack.unpack: each input is decoded inside a client VM on a heap of its
// own (the game's allocator), and what decodes is packed again. A malformed input must end in a
// Lua error, never in a read past it, an unbounded allocation or a deep recursion.
#include "lua/clients/lua_plain_client.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "lua/pickle/cmsgpack.h"

#include <cstdint>
#include <cstdlib>

namespace {

lua_State* Setup() {
    constexpr uint32_t kHeapBytes = 32u << 20;
    static LuaHeap heap;
    heap.Init(std::aligned_alloc(16, kHeapBytes), kHeapBytes, 0);
    static LuaPlainClient* client =
        new LuaPlainClient(nullptr, &heap); // lives to the process's end: never shut down
    client->CreateVM();
    lua_State* L = client->state;
    luaL_loadstring(L, "local data = ... "
                       "local decoded = table.pack(cmsgpack.unpack(data)) "
                       "if decoded.n > 0 then cmsgpack.pack(table.unpack(decoded, 1, decoded.n)) end");
    lua_setglobal(L, "RoundTrip");
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = Setup();
    unsigned long count = 0;
    (void)Cmsgpack_Check(data, size, &count, nullptr);
    lua_getglobal(L, "RoundTrip");
    lua_pushlstring(L, reinterpret_cast<const char*>(data), size);
    (void)lua_pcall(L, 1, 0, 0);
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
