/*
 * Compiles Lua source in a state made for that one call and hands back the dumped chunk, so
 * nothing carries over between compilations.
 */
#include "tools/lua_compile.h"

#include <lua.hpp>

namespace tools {

namespace {

// lua_dump may call this several times, a piece at a time, hence the append. A result other than 0
// would stop the dump.
int AppendToVector(lua_State*, const void* data, size_t size, void* user) {
    auto* out = static_cast<ByteVector*>(user);
    const auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
    return 0;
}

} // namespace

std::string LuaChunkName(const std::string& sourcePath) {
    std::string name = "@" + sourcePath;
    for (char& c : name)
        if (c == '/') c = '\\';
    return name;
}

bool CompileLuaChunk(const std::string& source, const std::string& chunkName, ByteVector* chunk,
                     std::string* error) {
    lua_State* L = luaL_newstate();
    if (L == nullptr) {
        if (error != nullptr) *error = "no memory for a Lua state";
        return false;
    }
    // Mode "t" takes source text alone and refuses a precompiled chunk.
    bool ok = luaL_loadbufferx(L, source.data(), source.size(), chunkName.c_str(), "t") == LUA_OK;
    if (ok) {
        chunk->clear();
        ok = lua_dump(L, &AppendToVector, chunk) == 0;
        if (!ok && error != nullptr) *error = "lua_dump failed";
    } else if (error != nullptr) {
        // The state owns this text, so it is copied before lua_close.
        const char* message = lua_tostring(L, -1);
        *error = message != nullptr ? message : "the source does not compile";
    }
    lua_close(L);
    return ok;
}

} // namespace tools
