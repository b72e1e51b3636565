/*
 * Fills a Lua library table with inert drawing functions and a shared "Matrix" metatable. The
 * combined entry point pushes the target table on top of the stack, and both registration steps
 * find it there through lua_gettop, so nothing may be left above it between them.
 */
#include "lua/api/engine/lua_engine_library.h"

#include "lua/lua_api.h"

namespace {

// Returning 0 tells Lua there are no results; the arguments are dropped with the call's stack
// frame.
int DrawNothing(lua_State*) {
    return 0;
}

int DrawDebugTable(lua_State* L) {
    lua_pushnumber(L, 0);
    lua_pushnumber(L, 0);
    return 2;
}

constexpr luaL_Reg kDebugDraw[] = {
    {"DrawLine", &DrawNothing},       {"DrawPoint", &DrawNothing},      {"DrawSphere", &DrawNothing},
    {"DrawFillSphere", &DrawNothing}, {"DrawCircle", &DrawNothing},     {"DrawFillCircle", &DrawNothing},
    {"DrawCone", &DrawNothing},       {"DrawArc", &DrawNothing},        {"DrawZone", &DrawNothing},
    {"DrawTextInWorld", &DrawNothing}, {"DrawDebugTable", &DrawDebugTable}, {"ForceZeroTime", &DrawNothing},
    // No value, so a script's `if engine.IsDebug() then` reads nil.
    {"IsDebug", &DrawNothing},        {"DrawRect2D", &DrawNothing},     {"DrawText2D", &DrawNothing},
    {"DrawCircle2D", &DrawNothing},   {"DrawLine2D", &DrawNothing},
};
// Adding a row means changing the count in the header and the hand-indexed name list below as
// well.
static_assert(sizeof kDebugDraw / sizeof kDebugDraw[0] == kLuaDebugDrawCount);

constexpr char kMatrixMetatable[] = "engine.Matrix";

} // namespace

const char* const kLuaDebugDrawNames[kLuaDebugDrawCount] = {
    kDebugDraw[0].name,  kDebugDraw[1].name,  kDebugDraw[2].name,  kDebugDraw[3].name,  kDebugDraw[4].name,
    kDebugDraw[5].name,  kDebugDraw[6].name,  kDebugDraw[7].name,  kDebugDraw[8].name,  kDebugDraw[9].name,
    kDebugDraw[10].name, kDebugDraw[11].name, kDebugDraw[12].name, kDebugDraw[13].name, kDebugDraw[14].name,
    kDebugDraw[15].name, kDebugDraw[16].name,
};

void LuaRegisterDebugDraw(lua_State* L) {
    const int library = lua_gettop(L);
    for (const luaL_Reg& entry : kDebugDraw) {
        lua_pushstring(L, entry.name);
        lua_pushcfunction(L, entry.func);
        lua_rawset(L, library);
    }
}

// With the library at slot 1, the method table sits at 2, the key "Matrix" at 3 and the metatable
// at 4. The key goes down before the metatable because the last lua_rawset takes its key from just
// below the value.
void LuaRegisterMatrixClass(lua_State* L) {
    const int library = lua_gettop(L);
    lua_createtable(L, 0, 2); // the method table
    lua_pushliteral(L, "Matrix");
    (void)luaL_newmetatable(L, kMatrixMetatable); // the registry's, when it exists
    lua_pushliteral(L, "__index");
    lua_pushvalue(L, library + 1);
    lua_rawset(L, -3);
    // This field makes getmetatable answer the method table and setmetatable raise an error for
    // guarded values.
    lua_pushliteral(L, "__metatable");
    lua_pushvalue(L, library + 1);
    lua_rawset(L, -3);
    lua_rawset(L, library); // library.Matrix = metatable
    lua_settop(L, library);
}

// The index is resolved before anything else is pushed, so a negative one works too.
void LuaEngineLibrary_RegisterMatrixAndDebugDraw(lua_State* L, int index) {
    const int top = lua_gettop(L);
    lua_pushvalue(L, index);
    LuaRegisterMatrixClass(L);
    LuaRegisterDebugDraw(L);
    lua_settop(L, top);
}
