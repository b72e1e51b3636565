// A hook raised on a soldier's script with three arguments (two objects and a 64-bit value):
// goSoldier::CallLuaHook finds the client, checks it runs, pushes the hook, the soldier and the
// counted arguments inside an immediate request scope and calls the hook. Beside it, the floor
// of the same steps by hand over the Lua C API on the same VM: the hook looked up ("__hook_thunks",
// then lua_getglobal), the memoized boxes from the registry, a LargeInteger box, the registry's
// request-queue slot tested, set and cleared, and lua_pcall; and a bare lua_getglobal + lua_pcall
// of the same hook.
#include "bench/lua_bench_client.h"
#include "core/memory/frame_allocator.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "framework/server/svr_client.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_context.h"
#include "lua/lua_neighbours.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

constexpr int kCalls = 10000;
constexpr int32_t kPool = 29;
constexpr char kHook[] = "OnHit";

struct Fixture {
    LuaPlainClient* client = nullptr;
    goGameObject* objects[3] = {};
    goSoldier* soldier = nullptr;
    uint64_t ids[3] = {};
};

goGameObject* MakeObject(int n) {
    auto* record = new goInstanceRecord{};
    record->typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
    std::snprintf(record->name, sizeof record->name, "GO_Bench%d", n);
    auto* object = new goGameObject(reinterpret_cast<const svrClientParm*>(record), nullptr, nullptr);
    if (!GameObjectPool_Register(object, kPool, nullptr)) std::abort();
    return object;
}

Fixture& Get() {
    static Fixture f = [] {
        Fixture made;
        testsupport::StartSmallMemory();
        if (!FrameRegion_Init(8u << 20)) std::abort();
        made.client = MakeBenchLuaClient(8u << 20);
        static svrMultiClientParm parm;
        parm.typeWord = 0x80000013;
        static LuaContext context(&parm);
        context.started = true;
        made.client->context = &context;
        if (!GameObjectPool_CreateWithId(kPool)) std::abort();
        for (int i = 0; i < 3; ++i) {
            made.objects[i] = MakeObject(i);
            made.ids[i] = GameObjectId_Of(made.objects[i]);
        }
        alignas(goSoldier) static unsigned char body[sizeof(goSoldier)];
        made.soldier = new (body) goSoldier(made.objects[0], nullptr);
        static LuaPlainClient* theClient = made.client;
        LuaNeighbourHooks hooks{};
        hooks.findGameObjectClient = [](goGameObject*, LuaSubObjectClient** sub) -> LuaClientBase* {
            if (sub != nullptr) *sub = nullptr;
            return theClient;
        };
        LuaNeighbours_Set(&hooks);
        if (luaL_dostring(made.client->state, "function OnHit(self, a, b, v) end") != 0) std::abort();
        // The boxes are memoized once, as by the first hook of a game.
        made.soldier->CallLuaHook(kHook, made.objects[1], made.objects[2], 1);
        return made;
    }();
    return f;
}

// The VM's collector is stopped, as in the game between its GC steps: the LargeInteger boxes of
// a pass are collected outside the timing.
void Collect(benchmark::State& state, lua_State* L) {
    state.PauseTiming();
    lua_gc(L, LUA_GCCOLLECT, 0);
    state.ResumeTiming();
}

void BM_SoldierCallLuaHook(benchmark::State& state) {
    Fixture& f = Get();
    for (auto _ : state) {
        Collect(state, f.client->state);
        FrameRegion_Swap(); // the scopes' queues come from frame memory, as in a frame
        for (int i = 0; i < kCalls; ++i)
            f.soldier->CallLuaHook(kHook, f.objects[1], f.objects[2], 0x8000000000000000ull | uint64_t(i));
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SoldierCallLuaHook)->Name("SoldierHook10000/ours:CallLuaHook")->Unit(benchmark::kMicrosecond);

void PushMemoized(lua_State* L, uint64_t id) {
    lua_getfield(L, LUA_REGISTRYINDEX, "__udata");
    lua_rawgetp(L, -1, reinterpret_cast<void*>(static_cast<uintptr_t>(id)));
    lua_remove(L, -2);
}

void BM_SoldierHookFloor(benchmark::State& state) {
    Fixture& f = Get();
    lua_State* L = f.client->state;
    for (auto _ : state) {
        Collect(state, L);
        FrameRegion_Swap();
        for (int i = 0; i < kCalls; ++i) {
            const int top = lua_gettop(L);
            // The hook: "__hook_thunks" first, then the global.
            lua_getglobal(L, "__hook_thunks");
            if (lua_istable(L, -1)) lua_getfield(L, -1, kHook);
            if (!lua_isfunction(L, -1)) {
                lua_settop(L, top);
                lua_getglobal(L, kHook);
            } else {
                lua_remove(L, -2);
            }
            PushMemoized(L, f.ids[0]);
            PushMemoized(L, f.ids[1]);
            PushMemoized(L, f.ids[2]);
            auto* body = static_cast<uint64_t*>(lua_newuserdata(L, 2 * sizeof(uint64_t)));
            body[0] = LuaBox_Tag(body, &g_LuaClassLargeInteger);
            body[1] = 0x8000000000000000ull | uint64_t(i);
            lua_rawgetp(L, LUA_REGISTRYINDEX, &g_LuaClassLargeInteger);
            lua_setmetatable(L, -2);
            // A queue is installed only when no outer call installed one.
            lua_getfield(L, LUA_REGISTRYINDEX, kLuaRequestQueueKey);
            const bool outer = lua_isuserdata(L, -1);
            lua_pop(L, 1);
            if (outer) std::abort();
            RequestQueue* queue = LuaNewFrameRequestQueue();
            lua_pushlightuserdata(L, queue);
            lua_setfield(L, LUA_REGISTRYINDEX, kLuaRequestQueueKey);
            lua_pcall(L, 4, 1, 0);
            lua_pushboolean(L, 0);
            lua_setfield(L, LUA_REGISTRYINDEX, kLuaRequestQueueKey);
            lua_settop(L, top);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SoldierHookFloor)->Name("SoldierHook10000/floor:raw-C-API")->Unit(benchmark::kMicrosecond);

void BM_SoldierHookBare(benchmark::State& state) {
    Fixture& f = Get();
    lua_State* L = f.client->state;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            lua_getglobal(L, kHook);
            lua_pcall(L, 0, 1, 0);
            lua_settop(L, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_SoldierHookBare)->Name("SoldierHook10000/bare:getglobal-pcall")->Unit(benchmark::kMicrosecond);

} // namespace
