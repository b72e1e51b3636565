// Boxes: fetching a method's self argument through the tag XOR beside Lua's own
// luaL_checkudata (metatable lookup by name); pushing a memoized pointer box beside
// allocating a fresh metatabled userdata every push, as luaL_newmetatable-style bindings do.
#include "framework/script/lua_class_desc.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"

#include <benchmark/benchmark.h>

namespace {

constinit LuaClassDesc g_benchBoxClass("BenchBox", LuaClassDescUnregistered{});
int g_benchTarget;

lua_State* BoxState() {
    static lua_State* L = [] {
        LuaClass_Register(&g_benchBoxClass);
        lua_State* S = luaL_newstate();
        lua_newtable(S);
        lua_newtable(S);
        lua_pushliteral(S, "v");
        lua_setfield(S, -2, "__mode");
        lua_setmetatable(S, -2);
        lua_setfield(S, LUA_REGISTRYINDEX, "__udata_ptr");
        luaL_newmetatable(S, "BenchBox");
        lua_pop(S, 1);
        return S;
    }();
    return L;
}

void ArgTagCheck(benchmark::State& state) {
    lua_State* L = BoxState();
    lua_settop(L, 0);
    BoxAndMemoizePointer(L, &g_benchTarget, &g_benchBoxClass);
    for (auto _ : state) benchmark::DoNotOptimize(LuaCheckBox(L, 1, &g_benchBoxClass));
    lua_settop(L, 0);
}

void ArgCheckUdata(benchmark::State& state) {
    lua_State* L = BoxState();
    lua_settop(L, 0);
    lua_newuserdata(L, kLuaBoxSize);
    luaL_setmetatable(L, "BenchBox");
    for (auto _ : state) benchmark::DoNotOptimize(luaL_checkudata(L, 1, "BenchBox"));
    lua_settop(L, 0);
}

void PushMemoized(benchmark::State& state) {
    lua_State* L = BoxState();
    lua_settop(L, 0);
    BoxAndMemoizePointer(L, &g_benchTarget, &g_benchBoxClass); // kept alive by the stack
    for (auto _ : state) {
        BoxAndMemoizePointer(L, &g_benchTarget, &g_benchBoxClass);
        lua_pop(L, 1);
    }
    lua_settop(L, 0);
}

void PushAllocating(benchmark::State& state) {
    lua_State* L = BoxState();
    lua_settop(L, 0);
    int n = 0;
    for (auto _ : state) {
        auto* body = static_cast<void**>(lua_newuserdata(L, kLuaBoxSize));
        body[1] = &g_benchTarget;
        luaL_setmetatable(L, "BenchBox");
        lua_pop(L, 1);
        // Garbage is part of the cost; collect in steps as a running VM would.
        if (++n % 1024 == 0) lua_gc(L, LUA_GCSTEP, 0);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
}

} // namespace

BENCHMARK(ArgTagCheck)->Name("LuaArgFetch/ours:tag-xor");
BENCHMARK(ArgCheckUdata)->Name("LuaArgFetch/peer:luaL_checkudata");
BENCHMARK(PushMemoized)->Name("LuaBoxPush/ours:memoized");
BENCHMARK(PushAllocating)->Name("LuaBoxPush/peer:lua_newuserdata-each-push");
