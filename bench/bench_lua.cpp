// The Lua host: a trivial engine function (GetHostIP) called from a script loop in a client VM
// on its package heap, beside the floor of pushing the same C function as a closure and calling
// it from C; and pushing requests onto a frame request queue and draining it, beside a vector
// of std::function.
#include "core/memory/frame_allocator.h"
#include "lua/lua_api.h"
#include "lua/lua_heap.h"
#include "lua/lua_context.h"
#include "lua/lua_plain_client.h"
#include "lua/lua_server.h"
#include "lua/request.h"
#include "core/memory/heap_stack.h"
#include "framework/server/svr_globals.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <vector>

namespace {

constexpr int kCalls = 1000000;
constexpr int kRequests = 1000;

LuaPlainClient* Client() {
    static LuaPlainClient* client = [] {
        constexpr uint32_t kHeapBytes = 8u << 20;
        static LuaHeap heap;
        heap.Init(std::aligned_alloc(16, kHeapBytes), kHeapBytes, 0);
        auto* made = new LuaPlainClient(nullptr, &heap);
        made->CreateVM();
        luaL_loadstring(made->state, "local f = GetHostIP return function(n) for i = 1, n do f() end end");
        lua_call(made->state, 0, 1);
        lua_setglobal(made->state, "CallLoop");
        return made;
    }();
    return client;
}

void EngineCallFromLua(benchmark::State& state) {
    lua_State* L = Client()->state;
    for (auto _ : state) {
        lua_getglobal(L, "CallLoop");
        lua_pushinteger(L, kCalls);
        lua_call(L, 1, 0);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}

// The floor: the same C function pushed as a closure and called from C, in a stock VM.
void EngineCallFloor(benchmark::State& state) {
    lua_State* ours = Client()->state;
    lua_getglobal(ours, "GetHostIP");
    const lua_CFunction function = lua_tocfunction(ours, -1);
    lua_pop(ours, 1);
    lua_State* L = luaL_newstate();
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            lua_pushcclosure(L, function, 0);
            lua_call(L, 0, 1);
            lua_pop(L, 1);
        }
    }
    lua_close(L);
    state.SetItemsProcessed(state.iterations() * kCalls);
}

uint64_t g_executed = 0;

struct CountRequest : RequestWithType<CountRequest> {
    explicit CountRequest(uint64_t n) : amount(n) {}
    void Execute(RequestContext*) override { g_executed += amount; }
    uint64_t amount;
};

void StartFrameMemory() {
    static bool started = [] {
        testsupport::StartSmallMemory();
        return FrameRegion_Init(8 << 20);
    }();
    (void)started;
}

// A frame's queue: carved, filled, run; the frame swap that recycles its memory included.
void RequestPushDrain(benchmark::State& state) {
    StartFrameMemory();
    for (auto _ : state) {
        FrameRegion_Swap();
        RequestQueue* queue = LuaNewFrameRequestQueue();
        for (int i = 0; i < kRequests; ++i) queue->Push(CountRequest(static_cast<uint64_t>(i)));
        RequestContext context;
        queue->ExecuteAll(&context);
    }
    benchmark::DoNotOptimize(g_executed);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

void RequestStdFunction(benchmark::State& state) {
    std::vector<std::function<void()>> queue;
    for (auto _ : state) {
        queue.clear();
        for (int i = 0; i < kRequests; ++i)
            queue.emplace_back([n = static_cast<uint64_t>(i)] { g_executed += n; });
        for (const auto& request : queue) request();
    }
    benchmark::DoNotOptimize(g_executed);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// A Lua server with one started context of 128 running object scripts, each VM on its own heap.
constexpr int kServerClients = LuaServer::kMaxActiveClients;

LuaServer* BusyServer() {
    static LuaServer* server = [] {
        StartFrameMemory();
        auto* made = new LuaServer;
        made->Register();
        static svrMultiClientParm contextParm;
        contextParm.typeWord = 0x80000013;
        svrImmediateScope immediate;
        auto* context = static_cast<LuaContext*>(made->Create(&contextParm, nullptr));
        context->CreateClientPool(kServerClients);
        static const svrClientParm record = LuaStandaloneRecord(kLuaStandaloneObjectRecord);
        for (int i = 0; i < kServerClients; ++i) {
            context->AddHeap(Mem_GetCurrentHeap(), {256u << 10, 0});
            svrClientList* client = context->AddClientToContext(&record, nullptr);
            context->ActivateClient(client);
        }
        made->Activate(context);
        made->StartAll();
        return made;
    }();
    return server;
}

// One frame of the server: a GC step per running client, the wait, the requests they left.
void ServerFrame(benchmark::State& state) {
    LuaServer* server = BusyServer();
    for (auto _ : state) {
        FrameRegion_Swap();
        server->Update(nullptr);
        server->WaitForUpdate();
        server->RunPendingRequests();
    }
    state.SetItemsProcessed(state.iterations() * server->ActiveClientCount());
}

// The floor: each client's step called directly, no server.
void ServerFrameFloor(benchmark::State& state) {
    LuaServer* server = BusyServer();
    for (auto _ : state) {
        for (int i = 0; i < server->ActiveClientCount(); ++i)
            lua_gc(server->ActiveClients()[i]->state, LUA_GCSTEP, 0);
    }
    state.SetItemsProcessed(state.iterations() * server->ActiveClientCount());
}

} // namespace

BENCHMARK(ServerFrame)->Name("LuaServerFrame128/ours:server-update-wait-requests")->Unit(benchmark::kMicrosecond);
BENCHMARK(ServerFrameFloor)->Name("LuaServerFrame128/floor:gc-step-per-client")->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineCallFromLua)
    ->Name("EngineCall1M/ours:script-loop-in-client-vm")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(EngineCallFloor)->Name("EngineCall1M/floor:pushcclosure-call")->Unit(benchmark::kMillisecond);
BENCHMARK(RequestPushDrain)->Name("Requests1000/ours:frame-queue-push-drain")->Unit(benchmark::kMicrosecond);
BENCHMARK(RequestStdFunction)
    ->Name("Requests1000/peer:vector-of-std-function")
    ->Unit(benchmark::kMicrosecond);
