// The expression interpreter on four routines (arithmetic, compares, a string concatenation, a
// local function call) beside the same expressions in Lua 5.2 through its C API: each chunk
// loaded once (luaL_loadstring), one lua_pcall per run. Our strings come from the script string
// heap (the text heap) with counted references; every push and pop is bounds-checked.
#include "cinematics/sli_module.h"
#include "core/memory/mem_config.h"
#include "core/memory/mem_startup.h"
#include "core/threads/thread_init.h"
#include "gameobjects/creatures/behaviour/bhvr_expr.h"
#include "gameobjects/creatures/behaviour/tests/bhvr_expr_test_support.h"
#include "ui/text_object.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace bhvr_expr_test;

constexpr float kA = 3.0f, kB = 4.0f, kC = 5.0f, kD = 6.0f, kE = 7.0f;

// ((a + b) * c - d) / e + (a * b - c) * (d + e)
Routine Arithmetic() {
    Routine r;
    r.f(kA).f(kB).op(AddFloat).f(kC).op(MultiplyFloat).f(kD).op(SubtractFloat).f(kE).op(DivideFloat);
    r.f(kA).f(kB).op(MultiplyFloat).f(kC).op(SubtractFloat).f(kD).f(kE).op(AddFloat).op(MultiplyFloat);
    r.op(AddFloat).end();
    return r;
}
const char* const kLuaArithmetic = "local a, b, c, d, e = 3, 4, 5, 6, 7\n"
                                   "return ((a + b) * c - d) / e + (a * b - c) * (d + e)";

// (a < b) and (c >= d) or not (e == a), and (b <= c) xor (d > e) folded in as ~=
Routine Compares() {
    Routine r;
    r.f(kA).f(kB).op(LessThanFloat).f(kC).f(kD).op(GreaterThanEqFloat).op(And);
    r.f(kE).f(kA).op(EqualFloat).op(Not).op(Or);
    r.f(kB).f(kC).op(LessThanEqFloat).f(kD).f(kE).op(GreaterThanFloat).op(Xor).op(And).end();
    return r;
}
const char* const kLuaCompares = "local a, b, c, d, e = 3, 4, 5, 6, 7\n"
                                 "return ((a < b) and (c >= d) or not (e == a)) and ((b <= c) ~= (d > e))";

// "hello, " .. "world"
Routine Concatenation() {
    Routine r;
    r.s("hello, ").s("world").op(AddString).end();
    return r;
}
const char* const kLuaConcatenation = "local a, b = 'hello, ', 'world'\nreturn a .. b";

// f(a, b) { local s = a + b; result s * s } called once; the routine's result is the function's
// last Pop.
Routine FunctionCall() {
    Routine r;
    r.f(kA).f(kB).i(2).i(1);
    const size_t call = r.code.size();
    r.op(CallFunction).u32(0).op(Exit);
    const size_t body = r.code.size();
    r.var(PushVarFloat, 253, 0).var(PushVarFloat, 253, 1).op(AddFloat).var(SaveVarFloat, 252, 0);
    r.op(Dup).op(MultiplyFloat).op(Pop).op(Return);
    const auto rel = static_cast<int32_t>(body - (call + 5));
    std::memcpy(&r.code[call + 1], &rel, 4);
    return r;
}
// The function is made once; each run is the call.
const char* const kLuaFunctionCall = "local function f(a, b) local s = a + b return s * s end\n"
                                     "return function() return f(3, 4) end";

bool TextHeapReady() {
    static const bool ready = [] {
        ThreadInit_Run();
        MemConfig* config = Mem_GetConfig();
        config->root = 64;
        Mem_Startup();
        const bool made = TextSystem_Init();
        sliStringHeap_InstallText();
        return made;
    }();
    return ready;
}

void RunOurs(benchmark::State& state, const Routine& routine, int32_t requested) {
    if (!TextHeapReady()) {
        state.SkipWithError("no text heap");
        return;
    }
    sliModule* modules[kSliModuleCount] = {};
    const auto bytes = static_cast<uint32_t>(routine.code.size());
    const auto poolBytes = static_cast<uint32_t>(routine.pool.size());
    for (auto _ : state) {
        bhvrExprContext context(modules, nullptr);
        uint64_t value = 0;
        const int32_t type =
            context.Run(routine.code.data(), bytes, routine.pool.data(), poolBytes, &value, requested);
        if (type == kSliString) sliString_Drop(reinterpret_cast<char*>(static_cast<uintptr_t>(value)));
        benchmark::DoNotOptimize(value);
    }
}

void RunLua(benchmark::State& state, const char* source, bool returnsFunction) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (luaL_loadstring(L, source) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    if (returnsFunction && lua_pcall(L, 0, 1, 0) != LUA_OK) {
        state.SkipWithError(lua_tostring(L, -1));
        lua_close(L);
        return;
    }
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 1, 0) != LUA_OK) {
            state.SkipWithError("lua_pcall");
            break;
        }
        benchmark::DoNotOptimize(lua_type(L, -1));
        lua_pop(L, 1);
    }
    lua_close(L);
}

void BM_OursArithmetic(benchmark::State& state) {
    RunOurs(state, Arithmetic(), kSliFloat);
}
void BM_LuaArithmetic(benchmark::State& state) {
    RunLua(state, kLuaArithmetic, false);
}
void BM_OursCompares(benchmark::State& state) {
    RunOurs(state, Compares(), kSliBool);
}
void BM_LuaCompares(benchmark::State& state) {
    RunLua(state, kLuaCompares, false);
}
void BM_OursConcatenation(benchmark::State& state) {
    RunOurs(state, Concatenation(), kSliString);
}
void BM_LuaConcatenation(benchmark::State& state) {
    RunLua(state, kLuaConcatenation, false);
}
void BM_OursFunctionCall(benchmark::State& state) {
    RunOurs(state, FunctionCall(), kSliFloat);
}
void BM_LuaFunctionCall(benchmark::State& state) {
    RunLua(state, kLuaFunctionCall, true);
}

} // namespace

BENCHMARK(BM_OursArithmetic)->Name("ExprArithmetic/ours:bhvrExpr");
BENCHMARK(BM_LuaArithmetic)->Name("ExprArithmetic/peer:Lua5.2");
BENCHMARK(BM_OursCompares)->Name("ExprCompares/ours:bhvrExpr");
BENCHMARK(BM_LuaCompares)->Name("ExprCompares/peer:Lua5.2");
BENCHMARK(BM_OursConcatenation)->Name("ExprConcatenation/ours:bhvrExpr");
BENCHMARK(BM_LuaConcatenation)->Name("ExprConcatenation/peer:Lua5.2");
BENCHMARK(BM_OursFunctionCall)->Name("ExprFunctionCall/ours:bhvrExpr");
BENCHMARK(BM_LuaFunctionCall)->Name("ExprFunctionCall/peer:Lua5.2");
