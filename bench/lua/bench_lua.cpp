// The Lua host: a trivial engine function (GetHostIP) called from a script loop in a client VM
// on its package heap, beside the floor of pushing the same C function as a closure and calling
// it from C; and pushing requests onto a frame request queue and draining it, beside a vector
// of std::function. A level's sub-object scheduler over 1,600 scripted things, a tenth of them
// near the player, beside the floor of calling the near ones' "OnUpdate" directly. The hook
// lookup every creature's update asks for each frame (a global function found, and a name that
// names nothing), beside the floor of its three lookups written plainly on the same VM, and
// lua_getglobal alone.
#include "bench/lua_bench_client.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "framework/server/svr_globals.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_records.h"
#include "lua/clients/lua_level_client.h"
#include "lua/clients/lua_plain_client.h"
#include "lua/clients/lua_sub_object.h"
#include "lua/hooks/lua_hooks.h"
#include "lua/lua_api.h"
#include "lua/lua_context.h"
#include "lua/lua_heap.h"
#include "lua/lua_neighbours.h"
#include "lua/lua_server.h"
#include "lua/requests/request.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <new>
#include <vector>

namespace {

constexpr int kCalls = 1000000;
constexpr int kRequests = 1000;

LuaPlainClient* Client() {
    static LuaPlainClient* client = [] {
        LuaPlainClient* made = MakeBenchLuaClient(8u << 20);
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

// 1,600 running sub-objects of one level, each with a game object; every tenth stands within
// its update distance of the player, the rest beyond theirs. Their "OnUpdate" counts its calls.
constexpr uint32_t kSubObjects = SubObjectScheduler::kUpdateSlots;
constexpr uint32_t kNearEvery = 10;

struct SubObjectLevel {
    LuaHeap heap;
    LuaLevelClient* level = nullptr;
    goInstanceRecord records[kSubObjects] = {};
    alignas(goGameObject) unsigned char objectBytes[kSubObjects][sizeof(goGameObject)];
    std::vector<std::unique_ptr<LuaSubObjectClient>> subs;
    std::vector<LuaSubObjectClient*> near;
};

SubObjectLevel* g_subLevel = nullptr;

lua_Integer OnUpdateCalls(lua_State* L) {
    lua_getglobal(L, "calls");
    const lua_Integer calls = lua_tointeger(L, -1);
    lua_pop(L, 1);
    return calls;
}

bool PlayerAtOrigin(float out[4]) {
    out[0] = out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return true;
}

// The object's place from its number: near ones 5 units out, far ones 500 (every update
// distance is 50).
bool ObjectAlongX(goGameObject* object, float out[4]) {
    const auto index = static_cast<uint32_t>(
        (reinterpret_cast<unsigned char*>(object) - g_subLevel->objectBytes[0]) / sizeof(goGameObject));
    out[0] = index % kNearEvery == 0 ? 5.0f : 500.0f;
    out[1] = out[2] = 0.0f;
    out[3] = 1.0f;
    return true;
}

void ObjectsAlongX(goGameObject* const* objects, uint32_t count, float* x, float* y, float* z,
                   uint8_t* found) {
    LuaObjectPositionsOneByOne(&ObjectAlongX, objects, count, x, y, z, found);
}

SubObjectLevel* SubObjects() {
    static SubObjectLevel* made = [] {
        StartFrameMemory();
        auto* w = new SubObjectLevel;
        g_subLevel = w;
        constexpr uint32_t kHeapBytes = 32u << 20;
        w->heap.Init(std::aligned_alloc(16, kHeapBytes), kHeapBytes, 0);
        w->level = new LuaLevelClient(nullptr, &w->heap, nullptr);
        // No package gives the level its "core.pickle": an empty one waits in the preload table
        // the package library picks up when it opens.
        LuaNeighbourHooks hooks = LuaNeighbours();
        LuaNeighbourHooks withPickle = hooks;
        withPickle.refTrackerAttach = [](lua_State* vm, goGameObject*) {
            luaL_getsubtable(vm, LUA_REGISTRYINDEX, "_PRELOAD");
            lua_pushcfunction(vm, [](lua_State* module) {
                lua_newtable(module);
                return 1;
            });
            lua_setfield(vm, -2, "core.pickle");
            lua_pop(vm, 1);
        };
        LuaNeighbours_Set(&withPickle);
        w->level->CreateVM();
        LuaNeighbours_Set(&hooks);
        lua_State* L = w->level->state;
        if (L == nullptr) std::abort();
        luaL_dostring(L, "calls = 0 return function(level, self) calls = calls + 1 end");
        const int onUpdate = lua_gettop(L);
        lua_newtable(L);
        const int table = lua_gettop(L);
        static const svrClientParm* record = LuaSubObjectRecord_New("bench.thing");
        for (uint32_t i = 0; i < kSubObjects; ++i) {
            w->records[i].typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            goGameObject* object = new (w->objectBytes[i])
                goGameObject(reinterpret_cast<const svrClientParm*>(&w->records[i]), nullptr, nullptr);
            auto sub = std::make_unique<LuaSubObjectClient>(record, object);
            sub->stateFlags |= kSvrStateActive;
            sub->state = kSubObjectRunning;
            sub->flags &= static_cast<uint8_t>(~kSubObjectHeld);
            lua_pushlightuserdata(L, sub.get());
            lua_newtable(L);
            lua_pushvalue(L, onUpdate);
            lua_setfield(L, -2, "OnUpdate");
            lua_rawset(L, table);
            w->level->ScheduleSubObject(sub.get());
            w->level->SetSubObjectUpdateRadius(sub.get(), 50.0f);
            if (i % kNearEvery == 0) w->near.push_back(sub.get());
            w->subs.push_back(std::move(sub));
        }
        lua_setfield(L, LUA_REGISTRYINDEX, kLuaSubObjectsKey);
        lua_settop(L, onUpdate - 1);
        hooks.referencePosition = &PlayerAtOrigin;
        hooks.objectPosition = &ObjectAlongX;
        hooks.objectPositions = &ObjectsAlongX;
        LuaNeighbours_Set(&hooks);
        // Two frames: the first tests the ranges, the second moves the near ones forward.
        for (int frame = 0; frame < 2; ++frame) w->level->scheduler.Run(w->level);
        const lua_Integer before = OnUpdateCalls(L);
        w->level->scheduler.Run(w->level);
        if (w->level->scheduler.Front() != w->near.size() ||
            OnUpdateCalls(L) - before != static_cast<lua_Integer>(w->near.size()))
            std::abort();
        return w;
    }();
    return made;
}

// A frame of the scheduler: range flags applied, the near ones' "OnUpdate", every range entry
// rebuilt through the position hooks and tested.
void SubObjectFrame(benchmark::State& state) {
    SubObjectLevel* w = SubObjects();
    for (auto _ : state) w->level->scheduler.Run(w->level);
    state.SetItemsProcessed(state.iterations() * kSubObjects);
}

// The floor: the same "OnUpdate"s, called directly.
void SubObjectFrameFloor(benchmark::State& state) {
    SubObjectLevel* w = SubObjects();
    for (auto _ : state)
        for (LuaSubObjectClient* sub : w->near) w->level->UpdateSubObject(sub);
    state.SetItemsProcessed(state.iterations() * kSubObjects);
}

// A VM as a script client's: the weak "__hook_thunks" table (without the hook) and a global
// update hook.
constexpr int kHookLookups = 1000;
constexpr char kHit[] = "OnCreatureUpdate";
constexpr char kMiss[] = "OnCreatureUpdateNone";

lua_State* HookState() {
    static lua_State* L = [] {
        lua_State* made = luaL_newstate();
        luaL_openlibs(made);
        luaL_dostring(made, "__hook_thunks = setmetatable({OnAIUpdate = function() end}, {__mode = 'v'}) "
                            "function OnCreatureUpdate(creature) end");
        return made;
    }();
    return L;
}

void PushHook(benchmark::State& state, const char* name) {
    lua_State* L = HookState();
    int64_t found = 0;
    for (auto _ : state) {
        for (int i = 0; i < kHookLookups; ++i) {
            if (LuaPushHookFunction(L, name)) {
                ++found;
                lua_pop(L, 1);
            }
        }
    }
    benchmark::DoNotOptimize(found);
    state.SetItemsProcessed(state.iterations() * kHookLookups);
}
void PushHookHit(benchmark::State& state) {
    PushHook(state, kHit);
}
void PushHookMiss(benchmark::State& state) {
    PushHook(state, kMiss);
}

// The floor: the thunk table, its field and the global, each popped.
void ThreeLookups(benchmark::State& state, const char* name) {
    lua_State* L = HookState();
    for (auto _ : state) {
        for (int i = 0; i < kHookLookups; ++i) {
            lua_getglobal(L, "__hook_thunks");
            lua_getfield(L, -1, name);
            lua_pop(L, 2);
            lua_getglobal(L, name);
            lua_pop(L, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kHookLookups);
}
void ThreeLookupsHit(benchmark::State& state) {
    ThreeLookups(state, kHit);
}
void ThreeLookupsMiss(benchmark::State& state) {
    ThreeLookups(state, kMiss);
}

void GetGlobalAlone(benchmark::State& state) {
    lua_State* L = HookState();
    for (auto _ : state) {
        for (int i = 0; i < kHookLookups; ++i) {
            lua_getglobal(L, kHit);
            lua_pop(L, 1);
        }
    }
    state.SetItemsProcessed(state.iterations() * kHookLookups);
}

} // namespace

BENCHMARK(PushHookHit)->Name("PushHookHit1000/ours:LuaPushHookFunction")->Unit(benchmark::kMicrosecond);
BENCHMARK(ThreeLookupsHit)->Name("PushHookHit1000/floor:three-lookups")->Unit(benchmark::kMicrosecond);
BENCHMARK(GetGlobalAlone)->Name("PushHookHit1000/floor:getglobal-alone")->Unit(benchmark::kMicrosecond);
BENCHMARK(PushHookMiss)->Name("PushHookMiss1000/ours:LuaPushHookFunction")->Unit(benchmark::kMicrosecond);
BENCHMARK(ThreeLookupsMiss)->Name("PushHookMiss1000/floor:three-lookups")->Unit(benchmark::kMicrosecond);
BENCHMARK(SubObjectFrame)
    ->Name("SubObjectFrame1600/ours:scheduler-run-and-ranges")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SubObjectFrameFloor)
    ->Name("SubObjectFrame1600/floor:near-on-updates-called-directly")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ServerFrame)
    ->Name("LuaServerFrame128/ours:server-update-wait-requests")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(ServerFrameFloor)
    ->Name("LuaServerFrame128/floor:gc-step-per-client")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(EngineCallFromLua)
    ->Name("EngineCall1M/ours:script-loop-in-client-vm")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(EngineCallFloor)->Name("EngineCall1M/floor:pushcclosure-call")->Unit(benchmark::kMillisecond);
BENCHMARK(RequestPushDrain)->Name("Requests1000/ours:frame-queue-push-drain")->Unit(benchmark::kMicrosecond);
BENCHMARK(RequestStdFunction)
    ->Name("Requests1000/peer:vector-of-std-function")
    ->Unit(benchmark::kMicrosecond);
