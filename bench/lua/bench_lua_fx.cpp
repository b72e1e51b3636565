// FX.Spawn from a Lua loop: 1,000 spawns a scope, each with a params table (the "go" + name
// hash, the typed field reads, a new box, one SpawnEffectRequest posted; the scope's end runs
// them). The floor is a C function called the same way that does the same hash, the four typed
// lua_getfield reads and one RequestQueue::Push of a request of the same size; a second floor also
// returns the new value every spawn must give back. A third is the second reached through a
// namespace's lookup, as FX.Spawn is; a fourth does all the work a spawn must do, plainly.
#include "core/memory/frame_allocator.h"
#include "core/text/string_hash.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/lua_class_desc.h"
#include "gameobjects/go_pool.h"
#include "lua/api/audio/lua_fx.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/clients/lua_client_base.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/requests/scoped_lua_request_queue.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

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

// Every FX.Spawn reaches its function through the FX namespace's C __index (the binding's
// lookup), and its box's metatable is the class's, kept in the registry. The third floor is the
// second reached the same way: a namespace of its own, the metatable from the registry.
char g_floorMetatableKey;
char g_plainMetatableKey;
void PushFloorBox(lua_State* L, const void* metatableKey, uint32_t slot, uint32_t generation) {
    auto* box = static_cast<FloorBox*>(lua_newuserdata(L, sizeof(FloorBox)));
    box->slot = slot;
    box->generation = generation;
    box->tag = reinterpret_cast<uintptr_t>(box);
    lua_rawgetp(L, LUA_REGISTRYINDEX, metatableKey);
    lua_setmetatable(L, -2);
}
int SpawnFloorNamed(lua_State* L) {
    SpawnFloor(L);
    PushFloorBox(L, &g_floorMetatableKey, 1, 1);
    return 1;
}

// The fourth floor adds the rest of the required work, done plainly. The params table names any
// of eight fields, so it is read in one pass over its entries (the same answers as eight raw
// reads); the box names an engine-side slot (a box may be collected before its request runs)
// that the request marks spawned and lets go of when the scope runs it, and the finaliser checks
// the box before it lets go of the slot too.
struct PlainSlot {
    uint32_t generation = 0;
    uint32_t pending = 0;
    bool inUse = false, boxAlive = false, spawned = false;
};
std::vector<PlainSlot> g_plainSlots;
std::vector<uint32_t> g_plainFree;
PlainSlot* PlainFind(uint32_t slot, uint32_t generation) {
    if (slot >= g_plainSlots.size()) return nullptr;
    PlainSlot& s = g_plainSlots[slot];
    return s.inUse && s.generation == generation ? &s : nullptr;
}
void PlainFreeIfDone(uint32_t slot, PlainSlot* s) {
    if (s->boxAlive || s->pending != 0) return;
    s->inUse = false;
    ++s->generation;
    g_plainFree.push_back(slot);
}
struct PlainRequest : RequestWithType<PlainRequest> {
    void Execute(RequestContext*) override {
        if (PlainSlot* s = PlainFind(slot, generation)) {
            s->spawned = true;
            --s->pending;
            PlainFreeIfDone(slot, s);
        }
    }
    uint32_t slot = 0, generation = 0;
    LuaFxSpawn spawn{};
};
static_assert(sizeof(PlainRequest) == sizeof(SpawnEffectRequest));
int CollectPlainBox(lua_State* L) {
    auto* box = static_cast<FloorBox*>(lua_touserdata(L, 1));
    if (box == nullptr || lua_rawlen(L, 1) < sizeof(FloorBox) || box->tag != reinterpret_cast<uintptr_t>(box))
        return 0;
    if (PlainSlot* s = PlainFind(box->slot, box->generation)) {
        s->boxAlive = false;
        PlainFreeIfDone(box->slot, s);
    }
    return 0;
}
void PlainField(lua_State* L, std::string_view key, LuaFxSpawn* spawn) {
    const int type = lua_type(L, -1);
    const bool truth = type == LUA_TBOOLEAN && lua_toboolean(L, -1) != 0;
    if (key == "AutoDelete") {
        if (type == LUA_TBOOLEAN) spawn->autoDelete = truth;
    } else if (key == "Follow") {
        if (type == LUA_TBOOLEAN) spawn->follow = truth;
    } else if (key == "DeleteWithCreature") {
        if (type == LUA_TBOOLEAN) spawn->deleteWithCreature = truth;
    } else if (key == "IsUIFX") {
        if (type == LUA_TBOOLEAN) spawn->isUI = truth;
    } else if (key == "Scale") {
        if (lua_isnumber(L, -1)) {
            const double scale = lua_tonumber(L, -1);
            spawn->scale = !(scale >= 0.01) ? 0.01f : scale > 100.0 ? 100.0f : float(scale);
        }
    } else if (key == "Joint") {
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            lua_pushvalue(L, -1);
            spawn->joint = StringHash64NoCase(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    } else if (key == "GameObject" || key == "EffectCreator") {
        goGameObject* object = LuaToGameObject(L, lua_gettop(L));
        (key == "GameObject" ? spawn->attachTo : spawn->creator) =
            object != nullptr ? GameObjectId_Of(object) : 0;
    }
}
int SpawnFloorPlain(lua_State* L) {
    static constexpr uint64_t kGo = StringHash64NoCase("go");
    PlainRequest request;
    request.spawn.templateKey = StringHash64NoCase(luaL_checkstring(L, 1), kGo);
    wadContext* level = LuaToLevelContext(L, 2);
    if (level == nullptr) {
        const LuaClientBase* client = LuaClientBase::FromState(L);
        level = client != nullptr ? client->GetWadContext() : nullptr;
    }
    request.spawn.level = LuaFx_PackageKeyOf(level);
    request.spawn.scale = 1.0f;
    request.spawn.follow = true;
    if (lua_istable(L, 3)) {
        lua_pushnil(L);
        while (lua_next(L, 3) != 0) {
            size_t length = 0;
            if (lua_type(L, -2) == LUA_TSTRING) {
                const char* key = lua_tolstring(L, -2, &length);
                PlainField(L, std::string_view(key, length), &request.spawn);
            }
            lua_pop(L, 1);
        }
    }
    RequestQueue* queue = LuaGetRequestQueue(L);
    uint32_t slot;
    if (!g_plainFree.empty()) {
        slot = g_plainFree.back();
        g_plainFree.pop_back();
    } else {
        slot = uint32_t(g_plainSlots.size());
        g_plainSlots.emplace_back();
    }
    PlainSlot& s = g_plainSlots[slot];
    s.inUse = s.boxAlive = true;
    s.spawned = false;
    s.pending = 1;
    PushFloorBox(L, &g_plainMetatableKey, slot, s.generation);
    request.slot = slot;
    request.generation = s.generation;
    if (queue->Push(request) == nullptr) --s.pending;
    return 1;
}

LuaClassDesc g_floorNamespace("FloorFX", LuaClassDescUnregistered{});
LuaClassFunctionEntry g_floorRows[] = {
    {StringHash64("SpawnNamed"), "SpawnNamed", &SpawnFloorNamed},
    {StringHash64("SpawnPlain"), "SpawnPlain", &SpawnFloorPlain},
    {0, nullptr, nullptr},
};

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
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &g_floorMetatableKey);
        lua_pushcclosure(L, &SpawnFloorWithBox, 1);
        lua_setglobal(L, "SpawnFloorWithBox");
        lua_newtable(L);
        lua_pushcfunction(L, &CollectPlainBox);
        lua_setfield(L, -2, "__gc");
        lua_rawsetp(L, LUA_REGISTRYINDEX, &g_plainMetatableKey);
        LuaClass_AttachRows(&g_floorNamespace, kLuaRowsFunctions, g_floorRows);
        lua_pushglobaltable(L);
        LuaPushModuleTable(&g_floorNamespace, L, 1);
        lua_settop(L, 0);
        if (luaL_dostring(
                L,
                "params = {AutoDelete = true, Follow = false, DeleteWithCreature = false, Scale = 2} "
                "function Ours() for i = 1, 1000 do FX.Spawn('Shrine_Glow', nil, params) end end "
                "function Floor() for i = 1, 1000 do SpawnFloor('Shrine_Glow', nil, params) end end "
                "function FloorWithBox() for i = 1, 1000 do SpawnFloorWithBox('Shrine_Glow', nil, params) "
                "end "
                "end "
                "function FloorNamed() for i = 1, 1000 do FloorFX.SpawnNamed('Shrine_Glow', nil, params) end "
                "end "
                "function FloorPlain() for i = 1, 1000 do FloorFX.SpawnPlain('Shrine_Glow', nil, params) end "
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

void Spawn_FloorNamed(benchmark::State& state) {
    Run(state, "FloorNamed");
}

void Spawn_FloorPlain(benchmark::State& state) {
    Run(state, "FloorPlain");
}

} // namespace

BENCHMARK(Spawn_Ours)->Name("FxSpawn1000/ours:box-and-request");
BENCHMARK(Spawn_Floor)->Name("FxSpawn1000/floor:hash-fields-push");
BENCHMARK(Spawn_FloorWithBox)->Name("FxSpawn1000/floor:hash-fields-push-box");
BENCHMARK(Spawn_FloorNamed)->Name("FxSpawn1000/floor:namespace-hash-fields-push-box");
BENCHMARK(Spawn_FloorPlain)->Name("FxSpawn1000/floor:namespace-pass-push-box-slot");
