/*
 * Fills a Lua state's global table with a few host functions and with the function tables that
 * engine code has registered. Registration only stores pointers in a fixed array shared by all
 * states, and LuaSetCoreGlobals copies the functions into one state, so a table added later does
 * not reach states already set up. The print function builds its line from a prefix, which it gets
 * by calling a Lua global, and its arguments.
 */
#include "lua/lua_core_globals.h"

#include "core/system/debug_output.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "lua/lua_neighbours.h"

#include <cstdio>

namespace {

constexpr int kPrintPrefixSize = 256;

const LuaHeap* ClientHeap(lua_State* L) {
    const LuaClientBase* client = LuaClientBase::FromState(L);
    return client != nullptr ? client->heap : nullptr;
}

int GetFreeMemory(lua_State* L) {
    const LuaHeap* heap = ClientHeap(L);
    // A state without a client or heap reports 0 rather than raising an error.
    lua_pushnumber(L, static_cast<lua_Number>(heap != nullptr ? heap->FreeBytes() : 0));
    return 1;
}

int GetLargestFreeMemoryBlock(lua_State* L) {
    const LuaHeap* heap = ClientHeap(L);
    lua_pushnumber(L, static_cast<lua_Number>(heap != nullptr ? heap->TopSize() : 0));
    return 1;
}

int GetHostIP(lua_State* L) {
    lua_pushliteral(L, "localhost");
    return 1;
}

int GetPrintPrefix(lua_State* L) {
    const LuaClientBase* client = LuaClientBase::FromState(L);
    char prefix[kPrintPrefixSize];
    // A long name is cut to fit: at most 255 characters and the terminator, so the " - " may be
    // lost.
    std::snprintf(prefix, sizeof prefix, "%s - ", client != nullptr ? client->DisplayName() : "?");
    lua_pushstring(L, prefix);
    return 1;
}

const luaL_Reg kGlobals[] = {
    {"GetFreeMemory", &GetFreeMemory}, {"GetLargestFreeMemoryBlock", &GetLargestFreeMemoryBlock},
    {"GetHostIP", &GetHostIP},         {"GetPrintPrefix", &GetPrintPrefix},
    {"print", &LuaHostPrint},          {nullptr, nullptr},
};

constexpr int kEngineFunctionTablesMax = 16;
// Pointers only, so a registered table has to stay valid for as long as states are being set up.
const luaL_Reg* g_engineFunctionTables[kEngineFunctionTablesMax];
int g_engineFunctionTableCount = 0;

} // namespace

void LuaSetCoreGlobals(lua_State* L) {
    lua_pushglobaltable(L);
    luaL_setfuncs(L, kGlobals, 0);
    // Engine tables go in after the core ones and in order of registration, so on a name clash the
    // last one wins, even over print.
    for (int i = 0; i < g_engineFunctionTableCount; ++i) luaL_setfuncs(L, g_engineFunctionTables[i], 0);
    lua_pop(L, 1);
}

void LuaAddEngineFunctions(const luaL_Reg* functions) {
    if (functions == nullptr) return;
    // The same table registered twice counts once; tables are compared by address, not by content.
    for (int i = 0; i < g_engineFunctionTableCount; ++i)
        if (g_engineFunctionTables[i] == functions) return;
    if (g_engineFunctionTableCount == kEngineFunctionTablesMax) {
        tb::DebugPrintf("Lua: more than %d engine function tables; \"%s\" and its table are left out\n",
                        kEngineFunctionTablesMax, functions[0].name != nullptr ? functions[0].name : "");
        return;
    }
    g_engineFunctionTables[g_engineFunctionTableCount++] = functions;
}

int LuaHostPrint(lua_State* L) {
    // Read before anything is pushed, because the buffer may keep slots of its own on the stack.
    // The arguments stay reachable at 1 to count.
    const int count = lua_gettop(L);
    luaL_Buffer line;
    luaL_buffinit(L, &line);
    // Looked up at each call, so a script that replaces the global changes the prefix. A result
    // that is neither string nor number is dropped.
    lua_getglobal(L, "GetPrintPrefix");
    if (lua_isfunction(L, -1)) {
        lua_call(L, 0, 1);
        if (lua_isstring(L, -1))
            luaL_addvalue(&line);
        else
            lua_pop(L, 1);
    } else {
        lua_pop(L, 1);
    }
    for (int i = 1; i <= count; ++i) {
        if (i > 1) luaL_addchar(&line, '\t');
        // Converts as Lua's tostring does, __tostring included: print(1, true) gives the prefix,
        // then 1, a tab and true.
        luaL_tolstring(L, i, nullptr);
        luaL_addvalue(&line);
    }
    luaL_pushresult(&line);
    tb::DebugPrintf("%s\n", lua_tostring(L, -1));
    return 0;
}
