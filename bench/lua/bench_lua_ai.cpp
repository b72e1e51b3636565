// A guarded AI method from a Lua loop over 100 AIs: LuaCheckAI's five resolution steps (the box's
// class, a valid whole-object id, the live object, its creature's controller of the AI kind, its
// goAI), the modification guard (the running state's owner looked up) and one request posted
// through LuaGetRequestQueueForAI. The floor is a C function called from the same loop that does
// the same five reads without checks and one RequestQueue::Push of a request of the same size.
#include "core/memory/frame_allocator.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/creatures/go_creature.h"
#include "gameobjects/creatures/go_creature_controller.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "gameobjects/go_records.h"
#include "lua/api/ai/lua_ai.h"
#include "lua/api/creature/lua_creature.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/request.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int32_t kPool = 23;
constexpr int kAIs = 100;

// What an AI request carries: the creature's id and a 64-bit value.
struct PingRequest : RequestWithType<PingRequest> {
    PingRequest(uint64_t id, uint64_t v) : creature(id), value(v) {}
    void Execute(RequestContext*) override { benchmark::DoNotOptimize(creature); }
    uint64_t creature;
    uint64_t value;
};

struct Creature {
    goInstanceRecord record{};
    std::unique_ptr<goGameObject> object;
    alignas(goSoldier) unsigned char body[sizeof(goSoldier)];
    goSoldier* soldier = nullptr;
    std::unique_ptr<goAI> brain;
};

struct World {
    std::vector<std::unique_ptr<Creature>> creatures;
    lua_State* L = nullptr;
};

int Ping(lua_State* L) {
    goAI* ai = LuaCheckAI(L, 1);
    LuaGetRequestQueueForAI(L, ai)->Push(PingRequest{LuaAI_ObjectId(ai), 7});
    return 0;
}

// The floor: the five reads without their checks, and the push.
int PingFloor(lua_State* L) {
    const auto* body = static_cast<const LuaBoxBody*>(lua_touserdata(L, 1));
    goGameObject* object = GameObjectId_Resolve(body->word1);
    auto* soldier = static_cast<goSoldier*>(object->controller);
    goAI* ai = static_cast<goAI*>(soldier->brain);
    LuaFindRequestQueue(L)->Push(PingRequest{GameObjectId_Of(ai->creature->gameObject), 7});
    return 0;
}

World& TheWorld() {
    static World* world = [] {
        testsupport::StartSmallMemory();
        if (!FrameRegion_Init(16u << 20)) std::abort();
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaCreatureClassInit();
        LuaAIClassInit();
        LuaCreature_InstallGameObjectServices();
        if (!GameObjectPool_CreateWithId(kPool)) std::abort();
        auto* made = new World;
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        lua_createtable(L, kAIs, 0);
        for (int i = 0; i < kAIs; ++i) {
            made->creatures.push_back(std::make_unique<Creature>());
            Creature& c = *made->creatures.back();
            c.record.typeWord = 1u | (uint32_t(kGoRecordInstance) << kSvrKindShift);
            std::snprintf(c.record.name, sizeof c.record.name, "CRT_Bench%d", i);
            c.object.reset(
                new goGameObject(reinterpret_cast<const svrClientParm*>(&c.record), nullptr, nullptr));
            c.soldier = new (c.body) goSoldier(c.object.get(), nullptr);
            c.brain = std::make_unique<goAI>();
            c.brain->creature = c.soldier;
            c.soldier->brain = c.brain.get();
            if (!GameObjectPool_Register(c.object.get(), kPool, nullptr)) std::abort();
            LuaPushAI(L, c.brain.get());
            lua_rawseti(L, -2, i + 1);
        }
        lua_setglobal(L, "ais");
        lua_pushcfunction(L, &Ping);
        lua_setglobal(L, "Ping");
        lua_pushcfunction(L, &PingFloor);
        lua_setglobal(L, "PingFloor");
        if (luaL_dostring(L, "function Loop(f) for i = 1, #ais do f(ais[i]) end end") != LUA_OK) {
            std::fprintf(stderr, "bench_lua_ai: %s\n", lua_tostring(L, -1));
            std::abort();
        }
        made->L = L;
        return made;
    }();
    return *world;
}

void Run(benchmark::State& state, const char* function) {
    lua_State* L = TheWorld().L;
    lua_settop(L, 0);
    lua_getglobal(L, "Loop");
    lua_getglobal(L, function);
    for (auto _ : state) {
        {
            // One scope per pass: its requests run as it ends.
            ScopedLuaRequestQueue scope(kLuaRequestScopeImmediate, nullptr, L, nullptr);
            lua_pushvalue(L, 1);
            lua_pushvalue(L, 2);
            lua_call(L, 1, 0);
        }
        FrameRegion_Swap(); // a frame's requests are drawn from the frame's memory
    }
    lua_settop(L, 0);
    state.SetItemsProcessed(int64_t(state.iterations()) * kAIs);
}

void Guarded_Ours(benchmark::State& state) {
    Run(state, "Ping");
}

void Guarded_Floor(benchmark::State& state) {
    Run(state, "PingFloor");
}

} // namespace

BENCHMARK(Guarded_Ours)->Name("AIGuardedRequest100/ours:check-guard-push");
BENCHMARK(Guarded_Floor)->Name("AIGuardedRequest100/floor:five-reads-push");
