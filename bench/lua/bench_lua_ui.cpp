// UI event delivery: 10,000 events to the UI script's empty hook by name (the registry's name
// list, the hook lookup, the Level argument, the call in an immediate request scope, the
// current-event stack), beside the floor of lua_getglobal and lua_pcall of the same empty hook
// with the same argument inside the same scope, on the same VM; and beside the required work
// written plainly: the name list, the event on the current-event stack, the hook looked up in
// "__hook_thunks" and then among the globals, the call in the scope.
#include "bench/lua_bench_client.h"
#include "core/memory/frame_allocator.h"
#include "lua/api/ui/lua_ui.h"
#include "lua/lua_api.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

namespace {

constexpr int kEvents = 10000;

LuaPlainClient* Client() {
    static LuaPlainClient* client = [] {
        testsupport::StartSmallMemory();
        if (!FrameRegion_Init(8u << 20)) std::abort();
        (void)EventNameRegistry::Get();
        LuaPlainClient* made = MakeBenchLuaClient(8u << 20);
        if (luaL_dostring(made->state, "function EVT_PAUSE(level) end") != 0) std::abort();
        return made;
    }();
    return client;
}

void BM_UiDispatchToLua(benchmark::State& state) {
    LuaPlainClient* client = Client();
    const UIScriptEvent event = UIScriptEvent::Make(kUiEvtPause, 1, 2, 3);
    for (auto _ : state) {
        FrameRegion_Swap(); // the scopes' queues come from frame memory, as in a frame
        for (int i = 0; i < kEvents; ++i) LuaUI_DeliverEvent(client, nullptr, event, -1);
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_UiDispatchToLua)->Name("UiDispatch10000/ours:DispatchToLua")->Unit(benchmark::kMicrosecond);

void BM_UiFloorGetGlobalAndPcall(benchmark::State& state) {
    LuaPlainClient* client = Client();
    lua_State* L = client->state;
    for (auto _ : state) {
        FrameRegion_Swap();
        for (int i = 0; i < kEvents; ++i) {
            ScopedLuaRequestQueueImmediate scope(client);
            lua_getglobal(L, "EVT_PAUSE");
            lua_pushnil(L);
            lua_pcall(L, 1, 1, 0);
            lua_settop(L, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_UiFloorGetGlobalAndPcall)
    ->Name("UiDispatch10000/floor:getglobal-pcall")
    ->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

void BM_UiFloorRequiredWork(benchmark::State& state) {
    LuaPlainClient* client = Client();
    lua_State* L = client->state;
    const UIScriptEvent event = UIScriptEvent::Make(kUiEvtPause, 1, 2, 3);
    for (auto _ : state) {
        FrameRegion_Swap();
        for (int i = 0; i < kEvents; ++i) {
            const char* list = EventNameRegistry::Get()->Find(event.id);
            for (const char* name = list; *name != '\0'; name += std::strlen(name) + 1) {
                if (!UiEventStack_Push(event)) std::abort();
                {
                    ScopedLuaRequestQueueImmediate scope(client);
                    lua_getglobal(L, "__hook_thunks");
                    if (lua_istable(L, -1))
                        lua_getfield(L, -1, name);
                    else
                        lua_pushnil(L);
                    if (lua_isfunction(L, -1)) {
                        lua_remove(L, -2);
                    } else {
                        lua_pop(L, 2);
                        lua_getglobal(L, name);
                    }
                    lua_pushnil(L);
                    lua_pcall(L, 1, 1, 0);
                    lua_settop(L, 0);
                }
                UiEventStack_Pop();
            }
        }
    }
    state.SetItemsProcessed(state.iterations() * kEvents);
}
BENCHMARK(BM_UiFloorRequiredWork)
    ->Name("UiDispatch10000/floor:required-names+stack+thunks-getglobal+pcall")
    ->Unit(benchmark::kMicrosecond);

} // namespace
