// FX.Spawn from a Lua loop: 1,000 spawns a scope, each with a params table (the "go" + name
// hash, the typed field reads, a new box, one SpawnEffectRequest posted; the scope's end runs
// them). The floor is a C function called the same way that does the same hash, the four typed
// lua_getfield reads and one RequestQueue::Push of a request of the same size; a second floor also
// returns the new value every spawn must give back.
#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/audio/lua_fx.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

// The floor's request: as large as the real one, doing nothing when it runs.
struct FloorRequest : RequestWithType<FloorRequest> {
    void Execute(RequestContext*) override {}
    unsigned char payload[sizeof(SpawnEffectRequest) - sizeof(Request)];
};
static_assert(sizeof(FloorRequest) == sizeof(SpawnEffectRequest));

bool Truth(lua_State* L, int table, const char* key, bool fallback) {
    lua_getfield(L, table, key);
    const bool value = lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : fallback;
    lua_pop(L, 1);
    return value;
}

int SpawnFloor(lua_State* L) {
    static constexpr uint64_t kGo = StringHash64NoCase("go");
    FloorRequest request;
    const uint64_t key = StringHash64NoCase(luaL_checkstring(L, 1), kGo);
    std::memcpy(request.payload, &key, sizeof key);
    if (lua_istable(L, 3)) {
        request.payload[8] = Truth(L, 3, "AutoDelete", false);
        request.payload[9] = Truth(L, 3, "Follow", true);
        request.payload[10] = Truth(L, 3, "DeleteWithCreature", false);
        lua_getfield(L, 3, "Scale");
        const float scale = lua_isnumber(L, -1) ? float(lua_tonumber(L, -1)) : 1.0f;
        std::memcpy(request.payload + 12, &scale, sizeof scale);
        lua_pop(L, 1);
    }
    LuaGetRequestQueue(L)->Push(request);
    return 0;
}

// What the box costs: each spawn returns a new FX value, a tagged userdata of the box's size whose
// metatable finalises it. The second floor does the first's work and makes such a value.
struct FloorBox {
    uintptr_t tag;
    uint32_t slot;
    uint32_t generation;
};
int CollectFloorBox(lua_State*) {
    return 0;
}
int SpawnFloorWithBox(lua_State* L) {
    SpawnFloor(L);
    auto* box = static_cast<FloorBox*>(lua_newuserdata(L, sizeof(FloorBox)));
    box->slot = 1;
    box->generation = 1;
    box->tag = reinterpret_cast<uintptr_t>(box);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_setmetatable(L, -2);
    return 1;
}

lua_State* TheVm() {
    static lua_State* vm = [] {
        testsupport::StartSmallMemory();
        if (!FrameRegion_Init(16u << 20)) std::abort();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaFxClassInit();
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_LuaClassFX, L, 1);
        lua_settop(L, 0);
        lua_pushcfunction(L, &SpawnFloor);
        lua_setglobal(L, "SpawnFloor");
        lua_newtable(L);
        lua_pushcfunction(L, &CollectFloorBox);
        lua_setfield(L, -2, "__gc");
        lua_pushcclosure(L, &SpawnFloorWithBox, 1);
        lua_setglobal(L, "SpawnFloorWithBox");
        if (luaL_dostring(
                L, "params = {AutoDelete = true, Follow = false, DeleteWithCreature = false, Scale = 2} "
                   "function Ours() for i = 1, 1000 do FX.Spawn('Shrine_Glow', nil, params) end end "
                   "function Floor() for i = 1, 1000 do SpawnFloor('Shrine_Glow', nil, params) end end "
                   "function FloorWithBox() for i = 1, 1000 do SpawnFloorWithBox('Shrine_Glow', nil, params) "
                   "end "
                   "end") != LUA_OK) {
            std::fprintf(stderr, "bench_lua_fx: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        return L;
    }();
    return vm;
}

void Run(benchmark::State& state, const char* function) {
    lua_State* L = TheVm();
    int n = 0;
    for (auto _ : state) {
        FrameRegion_Swap();
        {
            ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
            lua_getglobal(L, function);
            lua_call(L, 0, 0);
        }
        // Garbage is part of the cost; collect in steps as a running VM would.
        if (++n % 4 == 0) lua_gc(L, LUA_GCSTEP, 0);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}

void Spawn_Ours(benchmark::State& state) {
    Run(state, "Ours");
}

void Spawn_Floor(benchmark::State& state) {
    Run(state, "Floor");
}

void Spawn_FloorWithBox(benchmark::State& state) {
    Run(state, "FloorWithBox");
}

} // namespace

BENCHMARK(Spawn_Ours)->Name("FxSpawn1000/ours:box-and-request");
BENCHMARK(Spawn_Floor)->Name("FxSpawn1000/floor:hash-fields-push");
BENCHMARK(Spawn_FloorWithBox)->Name("FxSpawn1000/floor:hash-fields-push-box");
