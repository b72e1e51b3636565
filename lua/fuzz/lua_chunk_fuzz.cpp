// libFuzzer target of precompiled chunks: each input is checked as a package's chunk would be,
// and one that passes is loaded and run in a client VM under an instruction budget, without the
// debug library (which could lift the budget), with the root namespaces every VM has. A chunk
// that passes the check must never make the VM read or write outside what it owns.
#include "lua/clients/lua_chunk_check.h"
#include "lua/clients/lua_plain_client.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "lua/lua_root_namespaces.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Budget(lua_State* L, lua_Debug*) {
    luaL_error(L, "instruction budget spent");
}

struct Reader {
    const char* bytes;
    size_t size;
    static const char* Read(lua_State*, void* data, size_t* size) {
        auto* self = static_cast<Reader*>(data);
        *size = self->size;
        self->size = 0;
        return *size != 0 ? self->bytes : nullptr;
    }
};

lua_State* Setup() {
    constexpr uint32_t kHeapBytes = 32u << 20;
    static LuaHeap heap;
    heap.Init(std::aligned_alloc(16, kHeapBytes), kHeapBytes, 0);
    static LuaPlainClient* client = new LuaPlainClient(nullptr, &heap); // lives to the process's end
    LuaRootNamespaces_Register(); // chunks reach "engine" and "tweaks" as the server's VMs do
    client->CreateVM();
    lua_State* L = client->state;
    luaL_dostring(L, "debug = nil package.loaded.debug = nil collectgarbage = nil");
    lua_sethook(L, &Budget, LUA_MASKCOUNT, 20000);
    return L;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static lua_State* L = Setup();
    if (!LuaChunk_Check(data, size, nullptr)) return 0;
    Reader reader{reinterpret_cast<const char*>(data), size};
    if (lua_load(L, &Reader::Read, &reader, "=fuzz", "binary") == LUA_OK) {
        // Each input gets globals of its own (reads fall through to the VM's): an input's work
        // must not depend on what earlier inputs left, such as a table packed again and again.
        if (lua_getupvalue(L, -1, 1) != nullptr) {
            lua_pop(L, 1);
            lua_newtable(L);
            lua_newtable(L);
            lua_pushglobaltable(L);
            lua_setfield(L, -2, "__index");
            lua_setmetatable(L, -2);
            (void)lua_setupvalue(L, -2, 1);
        }
        (void)lua_pcall(L, 0, 0, 0);
    }
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
