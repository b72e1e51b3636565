// Calls a global function of the sample level's script (the package "WAD_Zez100_Uzazi") the way
// the engine calls its hooks: inside the level's immediate request scope, so the requests the
// call posts run as it returns. Tests only.
#pragma once

#include "lua/clients/lua_level_client.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "resources/wad_context.h"
#include "resources/wad_server.h"

#include <functional>
#include <string>

namespace apptest {

/// The sample level's script client, or null while the level is not up.
inline LuaLevelClient* SampleLevelClient() {
    wadServer* wads = wadServer_Get();
    wadContext* package = wads != nullptr ? wads->FindContextByName("WAD_Zez100_Uzazi") : nullptr;
    return package != nullptr ? LuaLevelClientOf(package) : nullptr;
}

/// Calls the function at the top of the level's stack (above `top`) as CallSampleLevel does.
inline bool CallSampleLevelTop(LuaLevelClient* level, int top, int results,
                               const std::function<int(lua_State*)>& push,
                               const std::function<void(lua_State*)>& read, std::string* error) {
    lua_State* L = level->state;
    bool called = false;
    {
        ScopedLuaRequestQueueImmediate scope(level);
        const int arguments = push != nullptr ? push(L) : 0;
        called = lua_pcall(L, arguments, results, 0) == LUA_OK;
    }
    if (!called) {
        if (error != nullptr) *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
    } else if (read != nullptr) {
        read(L);
    }
    lua_settop(L, top);
    return called;
}

/// `push` pushes the arguments and answers their count; `read` sees the results at the top
/// (`results` of them). False, with the reason in `error`, without the level, the function or
/// when the call raised.
inline bool CallSampleLevel(const char* name, int results, const std::function<int(lua_State*)>& push,
                            const std::function<void(lua_State*)>& read, std::string* error = nullptr) {
    LuaLevelClient* level = SampleLevelClient();
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) {
        if (error != nullptr) *error = "no level script";
        return false;
    }
    const int top = lua_gettop(L);
    lua_getglobal(L, name);
    if (!lua_isfunction(L, -1)) {
        lua_settop(L, top);
        if (error != nullptr) *error = std::string("no ") + name;
        return false;
    }
    return CallSampleLevelTop(level, top, results, push, read, error);
}

/// Runs a chunk in the level script's state (its globals: the game library and the modules) the
/// way CallSampleLevel calls a function.
inline bool RunInSampleLevel(const char* chunk, int results, const std::function<void(lua_State*)>& read,
                             std::string* error = nullptr) {
    LuaLevelClient* level = SampleLevelClient();
    lua_State* L = level != nullptr ? level->state : nullptr;
    if (L == nullptr) {
        if (error != nullptr) *error = "no level script";
        return false;
    }
    const int top = lua_gettop(L);
    if (luaL_loadstring(L, chunk) != LUA_OK) {
        if (error != nullptr) *error = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
        lua_settop(L, top);
        return false;
    }
    return CallSampleLevelTop(level, top, results, nullptr, read, error);
}

/// The level script's AdvanceTheLabor(amount): the wolves' labor moves through the script's
/// quest module. Its answer (false when the call failed).
inline bool AdvanceTheLaborThroughTheScript(int amount) {
    bool advanced = false;
    return CallSampleLevel(
               "AdvanceTheLabor", 1,
               [amount](lua_State* L) {
                   lua_pushinteger(L, amount);
                   return 1;
               },
               [&](lua_State* L) { advanced = lua_toboolean(L, -1) != 0; }) &&
           advanced;
}

} // namespace apptest
