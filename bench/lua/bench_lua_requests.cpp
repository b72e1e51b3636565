// Game-object requests: 10,000 SetPositionRequests pushed into one request scope's frame queue
// and run (resolve, write, generation, mark), beside the same requests through a
// std::vector<std::unique_ptr> of requests with a virtual Execute, the plain standard-library
// way; heap allocations of both are counted: C allocations through the wrapped allocator, and
// the engine heap's bytes in use once the requests are queued (operator new takes those). And
// "SetWorldPosition" called from a Lua loop on a "GameObject" box (the class's sorted tables, the argument
// checks, the queue), beside a plain luaL_checkudata userdata whose "__index" is a luaL_Reg table posting
// into a std::vector.
#include "bench/heap_count.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/heap_stack.h"
#include "core/memory/heap_zone.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/api/object/lua_game_object_requests.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPool = 23;
// Requests pick their object by i % 64, so 10,000 of them make 156 full rounds and 16 more:
// objects 0 to 15 get 157 requests each, the others 156.
constexpr int kObjects = 64;
constexpr int kRequests = 10000;
// Must divide kLuaCalls evenly, because the loops advance by this step while the item count
// reports kLuaCalls. A step of 300 would run 1,000,200 calls and report 1,000,000.
constexpr int kLuaCallsPerScope = 1000;
constexpr int kLuaCalls = 1000000;

// The vector gets its full size here and is not resized, so the record address handed to each game
// object's constructor stays good for the life of the World.
struct World {
    std::vector<goInstanceRecord> records = std::vector<goInstanceRecord>(kObjects);
    goGameObject* objects[kObjects] = {};
};

// Built once, on the first call from whichever benchmark runs first, and never freed. Memory and
// the frame region come up before the classes are registered, and the pool must exist before
// objects are registered in it. A failed step aborts, since no figure would mean anything after
// it.
World& TheWorld() {
    static World* world = [] {
        testsupport::StartSmallMemory();
        if (!FrameRegion_Init(8u << 20)) std::abort();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        if (!GameObjectPool_CreateWithId(kPool)) std::abort();
        auto* made = new World;
        for (int i = 0; i < kObjects; ++i) {
            goInstanceRecord& record = made->records[size_t(i)];
            record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            std::snprintf(record.name, sizeof record.name, "goThing%d", i);
            // Entries 0, 4 and 8 are the diagonal of a 3 by 3 matrix, which gives each object unit
            // scale and no rotation.
            record.placement[0] = record.placement[4] = record.placement[8] = 1.0f;
            made->objects[i] =
                new goGameObject(reinterpret_cast<const svrClientParm*>(&record), nullptr, nullptr);
            if (!GameObjectPool_Register(made->objects[i], kPool, nullptr)) std::abort();
        }
        return made;
    }();
    return *world;
}

// Lays requests out in rows of 16: i = 37 gives x 5, z 2, and i = 9,999 gives x 15, z 624. No two
// requests share a position, and successive requests to one object, 64 apart, keep their x and
// move 4 in z, so each write changes the value.
Vec4 Position(int i) {
    return Vec4_Set(float(i & 15), 0.0f, float(i >> 4), 1.0f);
}

void QueueSetPositionRequests(benchmark::State& state) {
    World& world = TheWorld();
    uint64_t allocations = 0;
    uint64_t heapBytes = 0;
    for (auto _ : state) {
        // Inside the timed loop but ahead of both snapshots, so the swap counts towards the time
        // and not towards the allocations.
        FrameRegion_Swap();
        const uint64_t before = g_benchHeapAllocations.load(std::memory_order_relaxed);
        const uint64_t heapBefore = Mem_GetHeapUsed(Mem_GetCurrentHeap(), 0);
        RequestQueue* queue = LuaNewFrameRequestQueue();
        for (int i = 0; i < kRequests; ++i)
            queue->Push(SetPositionRequest(world.objects[i % kObjects], Position(i), false));
        // Read after queueing and before execution, so this covers the cost of holding the
        // requests only, while the allocation count below spans execution as well.
        heapBytes += Mem_GetHeapUsed(Mem_GetCurrentHeap(), 0) - heapBefore;
        RequestContext context;
        queue->ExecuteAll(&context);
        allocations += g_benchHeapAllocations.load(std::memory_order_relaxed) - before;
    }
    // Both counters are sums over the timed iterations; divide by the iteration count for the
    // figure of one pass.
    state.counters["heap_allocations"] = double(allocations);
    state.counters["engine_heap_bytes"] = double(heapBytes);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// The peer: the same request, owned by a heap box with a virtual Execute.
struct PeerRequest {
    // Needed because the queue deletes each PeerSetPosition through a pointer to this base.
    virtual ~PeerRequest() = default;
    virtual void Execute(RequestContext* context) = 0;
};
struct PeerSetPosition final : PeerRequest {
    explicit PeerSetPosition(const SetPositionRequest& r) : request(r) {}
    // Forwards to the very Execute of the wrapped request, so the two benchmarks differ in storage
    // and dispatch and not in the work done.
    void Execute(RequestContext* context) override { request.Execute(context); }
    SetPositionRequest request;
};

void VectorOfUniquePtrRequests(benchmark::State& state) {
    World& world = TheWorld();
    // Lives outside the loop, so its capacity survives clear() and only the first iteration pays
    // for growing the pointer array.
    std::vector<std::unique_ptr<PeerRequest>> queue;
    uint64_t allocations = 0;
    uint64_t heapBytes = 0;
    for (auto _ : state) {
        const uint64_t before = g_benchHeapAllocations.load(std::memory_order_relaxed);
        // Frees the previous iteration's requests within the timing, and must come before
        // heapBefore is read: otherwise the bytes freed here would cancel those of the new
        // requests and the difference would come out near zero.
        queue.clear();
        const uint64_t heapBefore = Mem_GetHeapUsed(Mem_GetCurrentHeap(), 0);
        for (int i = 0; i < kRequests; ++i)
            queue.push_back(std::make_unique<PeerSetPosition>(
                SetPositionRequest(world.objects[i % kObjects], Position(i), false)));
        heapBytes += Mem_GetHeapUsed(Mem_GetCurrentHeap(), 0) - heapBefore;
        RequestContext context;
        for (const auto& request : queue) request->Execute(&context);
        allocations += g_benchHeapAllocations.load(std::memory_order_relaxed) - before;
    }
    state.counters["heap_allocations"] = double(allocations);
    state.counters["engine_heap_bytes"] = double(heapBytes);
    state.SetItemsProcessed(state.iterations() * kRequests);
}

// "SetWorldPosition" from a Lua loop, 1,000 calls a scope (each scope's queue run at its end).
constexpr char kLoop[] =
    "local object, v = ... return function(n) for i = 1, n do object:SetWorldPosition(v) end end";

// The chunk receives the object and the vector as its varargs and returns a function that holds
// both as upvalues. The timed loop therefore creates no arguments, and the upvalues keep both
// values from being collected while the global "Loop" exists.
lua_State* OurVM() {
    static lua_State* L = [] {
        World& world = TheWorld();
        lua_State* made = luaL_newstate();
        luaL_openlibs(made);
        LuaCreateMemoTables(made);
        luaL_loadstring(made, kLoop);
        LuaPushGameObjectHandle(made, world.objects[0]);
        const float v[3] = {1, 2, 3};
        LuaPushVector(made, v);
        lua_call(made, 2, 1);
        lua_setglobal(made, "Loop");
        return made;
    }();
    return L;
}

void SetWorldPositionFromLua(benchmark::State& state) {
    lua_State* L = OurVM();
    for (auto _ : state) {
        // One iteration is 1,000 scopes of 1,000 calls, all on object 0 with the same vector.
        for (int done = 0; done < kLuaCalls; done += kLuaCallsPerScope) {
            FrameRegion_Swap();
            // Destroyed at the end of each pass, so its queue has run before the next pass swaps
            // the frame region.
            ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
            lua_getglobal(L, "Loop");
            lua_pushinteger(L, kLuaCallsPerScope);
            lua_call(L, 1, 0);
        }
    }
    state.SetItemsProcessed(state.iterations() * kLuaCalls);
}

// The peer: a checked userdata and a table of functions, posting plain records into a vector.
struct PeerObject {
    uint64_t id;
};
struct PeerPosted {
    uint64_t id;
    float position[3];
};
// Global because a lua_CFunction receives nothing but the Lua state. Records are only posted here
// and dropped by the next clear; they are not applied to an object.
std::vector<PeerPosted> g_peerQueue;

// luaL_checkudata raises a Lua error on a wrong type instead of returning null, so the pointers
// need no test, and an error leaves before anything is posted.
int PeerSetWorldPosition(lua_State* L) {
    const auto* object = static_cast<PeerObject*>(luaL_checkudata(L, 1, "PeerObject"));
    const auto* v = static_cast<float*>(luaL_checkudata(L, 2, "PeerVector"));
    g_peerQueue.push_back({object->id, {v[0], v[1], v[2]}});
    return 0;
}

lua_State* PeerVM() {
    static lua_State* L = [] {
        lua_State* made = luaL_newstate();
        luaL_openlibs(made);
        static const luaL_Reg methods[] = {{"SetWorldPosition", &PeerSetWorldPosition}, {nullptr, nullptr}};
        luaL_newmetatable(made, "PeerObject");
        luaL_newlib(made, methods);
        lua_setfield(made, -2, "__index");
        lua_pop(made, 1);
        // This metatable stays empty: it serves only as the type tag that luaL_checkudata
        // compares.
        luaL_newmetatable(made, "PeerVector");
        lua_pop(made, 1);
        luaL_loadstring(made, kLoop);
        // The object must be pushed before the vector, matching the order in which the chunk
        // unpacks its varargs.
        static_cast<PeerObject*>(lua_newuserdata(made, sizeof(PeerObject)))->id = 1;
        luaL_setmetatable(made, "PeerObject");
        auto* v = static_cast<float*>(lua_newuserdata(made, 3 * sizeof(float)));
        v[0] = 1, v[1] = 2, v[2] = 3;
        luaL_setmetatable(made, "PeerVector");
        lua_call(made, 2, 1);
        lua_setglobal(made, "Loop");
        // Room for one scope's records. As clear() keeps the capacity, push_back does not
        // reallocate during the timing.
        g_peerQueue.reserve(kLuaCallsPerScope);
        return made;
    }();
    return L;
}

void CheckedUserdataFromLua(benchmark::State& state) {
    lua_State* L = PeerVM();
    for (auto _ : state) {
        for (int done = 0; done < kLuaCalls; done += kLuaCallsPerScope) {
            g_peerQueue.clear();
            lua_getglobal(L, "Loop");
            lua_pushinteger(L, kLuaCallsPerScope);
            lua_call(L, 1, 0);
        }
    }
    benchmark::DoNotOptimize(g_peerQueue.data());
    state.SetItemsProcessed(state.iterations() * kLuaCalls);
}

} // namespace

// Both sides of a comparison share the name before the slash, so a benchmark filter on that part
// selects the pair.
BENCHMARK(QueueSetPositionRequests)
    ->Name("SetPositionRequests10k/ours:frame-queue-of-one-scope")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(VectorOfUniquePtrRequests)
    ->Name("SetPositionRequests10k/peer:std-vector-unique-ptr-virtual-execute")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(SetWorldPositionFromLua)
    ->Name("SetWorldPositionFromLua1M/ours:gameobject-class-checks-and-requests")
    ->Unit(benchmark::kMillisecond);
BENCHMARK(CheckedUserdataFromLua)
    ->Name("SetWorldPositionFromLua1M/peer:lua5.2-checkudata-and-index-table")
    ->Unit(benchmark::kMillisecond);
