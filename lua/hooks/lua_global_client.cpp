/*
 * Sends hooks to the level script of one chosen package. Only the package pointer is kept;
 * LuaGlobalClient_Running looks up its client at every call, and both senders, LuaCallGlobalHook
 * and TableMaker::Send, return quietly when it gives null. Each sender pushes the hook function
 * alone, opens an immediate request scope, pushes its one argument and calls.
 */
#include "lua/hooks/lua_global_client.h"

#include "lua/clients/lua_client_base.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "lua/table_maker.h"

namespace {

wadContext* g_globalPackage = nullptr;

} // namespace

void LuaGlobalClient_Set(wadContext* package) {
    g_globalPackage = package;
}

wadContext* LuaGlobalClient_Package() {
    return g_globalPackage;
}

LuaClientBase* LuaGlobalClient_Running() {
    const LuaNeighbourHooks& hooks = LuaNeighbours();
    LuaClientBase* client = g_globalPackage != nullptr && hooks.levelClient != nullptr
                                ? hooks.levelClient(g_globalPackage)
                                : nullptr;
    return client != nullptr && client->IsLive() ? client : nullptr;
}

void LuaCallGlobalHook(const char* hook, const char* argument) {
    LuaClientBase* client = LuaGlobalClient_Running();
    if (client == nullptr || hook == nullptr) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!LuaPushHookFunction(L, hook)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    lua_pushstring(L, argument != nullptr ? argument : "");
    // The string is the hook's first and only argument.
    LuaCallHook(client, nullptr, hook, 0, top);
}

void TableMaker::Send() const {
    LuaClientBase* client = LuaGlobalClient_Running();
    const char* hook = GetName();
    if (client == nullptr || hook == nullptr) return;
    lua_State* L = client->state;
    const int top = lua_gettop(L);
    if (!LuaPushHookFunction(L, hook)) return;
    ScopedLuaRequestQueueImmediate scope(client);
    lua_newtable(L);
    FillTable(L, lua_gettop(L));
    // The count covers only arguments after the first. The table takes the first place, where
    // other hooks have their object or Level, so the count is 0.
    LuaCallHook(client, nullptr, hook, 0, top);
}
