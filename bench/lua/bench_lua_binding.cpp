// The binding layer: a generated method of a bound data type called end to end (its lookup
// through the class metatable, the tag check of self, the number check, the field compare)
// beside the same work through the plain Lua C API (a hand-written function holding a
// luaL_checkudata'd pointer, reached through a metatable whose __index is a table of
// functions); the call alone beside lua_pushcfunction + lua_call of the hand-written one; and
// the __index member lookup (bisection of the sorted rows) in classes of 5 and 200 methods beside a per-class
// table that caches the resolved functions. New of a camera with its defaults beside a userdata filled by
// copying a prepared record (a floor), and the keyed-list search beside std::lower_bound. A
// method call on a box from a Lua loop (the class's __index closure: the key's name hash, the
// bisection of the 200 sorted rows, the call) beside the floor of a C __index closure doing one
// lua_rawget in the method table it keeps as upvalue, and a plain metatable whose __index is that
// table (Lua 5.2, the same run).
#include "core/text/string_hash.h"
#include "framework/containers/breadth_first_keys.h"
#include "framework/schema/schema.h"
#include "framework/script/code_side_classes.h"
#include "framework/script/data_type_classes.h"
#include "lua/lua_api.h"
#include "lua/lua_binding.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "lua/lua_dc_accessors.h"
#include "lua/lua_dc_pointer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

dc::tCamera g_camera{};

// The peer: a userdata holding the record pointer, checked by its metatable's name.
int PeerIsCameraType(lua_State* L) {
    auto* holder = static_cast<dc::tCamera**>(luaL_checkudata(L, 1, "PeerCamera"));
    const lua_Number value = luaL_checknumber(L, 2);
    uint8_t type;
    std::memcpy(&type, reinterpret_cast<const unsigned char*>(*holder) + 72, 1);
    lua_pushboolean(L, static_cast<lua_Number>(type) == value);
    return 1;
}

int Nop(lua_State*) {
    return 0;
}

// Classes of 5 and 200 methods with their rows, and the cached tables beside them.
struct SizedClass {
    LuaClassDesc desc;
    std::vector<LuaClassFunctionEntry> rows;
    std::vector<std::string> names;
    explicit SizedClass(const char* name) : desc(name, LuaClassDescUnregistered{}) {}
};
SizedClass g_class5("Bench5");
SizedClass g_class200("Bench200");

void Fill(SizedClass* c, int count) {
    c->names.reserve(size_t(count));
    for (int i = 0; i < count; ++i) c->names.push_back("Method" + std::to_string(i));
    for (const std::string& n : c->names) c->rows.push_back({StringHash64(n.c_str()), n.c_str(), &Nop});
    c->rows.push_back({0, nullptr, nullptr});
    LuaClass_AttachRows(&c->desc, kLuaRowsMethods, c->rows.data());
}

lua_State* BindingState() {
    static lua_State* L = [] {
        LuaCodeSideClasses_Register();
        dc::InstallSchema();
        LuaDataTypes_Register();
        LuaRegisterSchemaClasses();
        LuaClass_Register(&g_class5.desc); // registration clears the counts: rows come after
        LuaClass_Register(&g_class200.desc);
        Fill(&g_class5, 5);
        Fill(&g_class200, 200);
        lua_State* S = luaL_newstate();
        LuaCreateMemoTables(S);
        luaL_newmetatable(S, "PeerCamera");
        lua_newtable(S);
        lua_pushcfunction(S, &PeerIsCameraType);
        lua_setfield(S, -2, "IsCameraType");
        lua_setfield(S, -2, "__index");
        lua_pop(S, 1);
        reinterpret_cast<unsigned char*>(&g_camera)[72] = 6;
        return S;
    }();
    return L;
}

void PushPeerCamera(lua_State* L) {
    auto* holder = static_cast<dc::tCamera**>(lua_newuserdata(L, sizeof(dc::tCamera*)));
    *holder = &g_camera;
    luaL_setmetatable(L, "PeerCamera");
}

// Calls the function on top with (box at 1, 6).
void CallWithBox(lua_State* L) {
    lua_pushvalue(L, 1);
    lua_pushnumber(L, 6);
    lua_call(L, 2, 1);
    benchmark::DoNotOptimize(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

// Looks the method up on the box at 1 and calls it with (box, 6).
void CallByName(lua_State* L) {
    lua_getfield(L, 1, "IsCameraType");
    CallWithBox(L);
}

// The field `name` of the box at 1, looked up once per iteration.
void TimeLookup(benchmark::State& state, lua_State* L, const char* name) {
    for (auto _ : state) {
        lua_getfield(L, 1, name);
        benchmark::DoNotOptimize(lua_tocfunction(L, -1));
        lua_pop(L, 1);
    }
}

void MethodEndToEndOurs(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    LuaPushDcPointer(L, &g_camera);
    for (auto _ : state) CallByName(L);
    lua_settop(L, 0);
}

void MethodEndToEndPeer(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    PushPeerCamera(L);
    for (auto _ : state) CallByName(L);
    lua_settop(L, 0);
}

void MethodCallOurs(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    LuaPushDcPointer(L, &g_camera);
    for (auto _ : state) {
        lua_pushcfunction(L, (&LuaDcIs<dc::tCamera, 72, uint8_t>));
        CallWithBox(L);
    }
    lua_settop(L, 0);
}

void MethodCallPeer(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    PushPeerCamera(L);
    for (auto _ : state) {
        lua_pushcfunction(L, &PeerIsCameraType);
        CallWithBox(L);
    }
    lua_settop(L, 0);
}

// The member lookup of the method with the largest id.
void LookupOurs(benchmark::State& state, SizedClass* c) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    lua_newuserdata(L, 24);
    LuaPushClassMetatable(L, &c->desc);
    lua_setmetatable(L, -2);
    TimeLookup(state, L, c->desc.m_methods[c->desc.m_methodCount - 1].name);
    lua_settop(L, 0);
}

void LookupCached(benchmark::State& state, SizedClass* c) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    lua_newuserdata(L, 24);
    lua_createtable(L, 0, 1);
    lua_createtable(L, 0, int(c->desc.m_methodCount));
    for (uint32_t i = 0; i < c->desc.m_methodCount; ++i) {
        lua_pushcfunction(L, c->desc.m_methods[i].function);
        lua_setfield(L, -2, c->desc.m_methods[i].name);
    }
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    TimeLookup(state, L, c->desc.m_methods[c->desc.m_methodCount - 1].name);
    lua_settop(L, 0);
}

// The Lua loop of 1,000 calls of the 200-method class's last method on the global box.
constexpr const char kCallLoop[] = "local b = box for i = 1, 1000 do b:Method199() end";

void TimeCallLoop(benchmark::State& state, lua_State* L) {
    lua_setglobal(L, "box");
    if (luaL_loadstring(L, kCallLoop) != LUA_OK) state.SkipWithError("the loop does not load");
    for (auto _ : state) {
        lua_pushvalue(L, -1);
        lua_call(L, 0, 0);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
    lua_settop(L, 0);
}

void MethodLoopOurs(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    lua_newuserdata(L, 24);
    LuaPushClassMetatable(L, &g_class200.desc);
    lua_setmetatable(L, -2);
    TimeCallLoop(state, L);
}

int RawgetIndex(lua_State* L) {
    lua_pushvalue(L, 2);
    lua_rawget(L, lua_upvalueindex(1));
    return 1;
}

// A userdata whose metatable's __index is the method table (plain) or a C closure over it.
void PushTableBox(lua_State* L, bool closure) {
    lua_newuserdata(L, 24);
    lua_createtable(L, 0, 1);
    lua_createtable(L, 0, int(g_class200.desc.m_methodCount));
    for (uint32_t i = 0; i < g_class200.desc.m_methodCount; ++i) {
        lua_pushcfunction(L, g_class200.desc.m_methods[i].function);
        lua_setfield(L, -2, g_class200.desc.m_methods[i].name);
    }
    if (closure) lua_pushcclosure(L, &RawgetIndex, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
}

void MethodLoopFloor(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    PushTableBox(L, true);
    TimeCallLoop(state, L);
}

void MethodLoopPlain(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    PushTableBox(L, false);
    TimeCallLoop(state, L);
}

void NewCameraOurs(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    for (auto _ : state) {
        LuaDcNew<dc::tCamera>(L);
        benchmark::DoNotOptimize(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
}

void NewCameraFloor(benchmark::State& state) {
    lua_State* L = BindingState();
    lua_settop(L, 0);
    dc::tCamera prepared;
    LuaDcDefault(&prepared);
    for (auto _ : state) {
        void* block = lua_newuserdata(L, kLuaDcStructHeader + sizeof(dc::tCamera));
        std::memcpy(static_cast<unsigned char*>(block) + kLuaDcStructHeader, &prepared, sizeof(prepared));
        benchmark::DoNotOptimize(block);
        lua_pop(L, 1);
    }
}

// 1,023 keys with every bit pattern likely, searched in a shuffled order.
struct KeySet {
    std::vector<uint64_t> sorted, entries, queries;
    KeySet() {
        std::mt19937_64 random(7);
        for (int i = 0; i < 1023; ++i) sorted.push_back(random() | 1);
        std::sort(sorted.begin(), sorted.end());
        entries.resize(sorted.size() * 2);
        size_t next = 0;
        Layout(0, &next);
        queries = sorted;
        std::shuffle(queries.begin(), queries.end(), random);
    }
    void Layout(size_t at, size_t* next) {
        if (at >= sorted.size()) return;
        Layout(2 * at + 1, next);
        entries[2 * at + 1] = sorted[(*next)++];
        Layout(2 * at + 2, next);
    }
};

void FindKeyOurs(benchmark::State& state) {
    static const KeySet keys;
    for (auto _ : state)
        for (uint64_t key : keys.queries)
            benchmark::DoNotOptimize(EytzingerFindKey(keys.entries.data(), key, int32_t(keys.sorted.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.queries.size()));
}

void FindKeyPeer(benchmark::State& state) {
    static const KeySet keys;
    for (auto _ : state)
        for (uint64_t key : keys.queries)
            benchmark::DoNotOptimize(std::lower_bound(keys.sorted.begin(), keys.sorted.end(), key));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.queries.size()));
}

// The id table and the 16-bit table over the same walk (the 16-bit keys: 1,023 distinct values).
void SortedIdLookupOurs(benchmark::State& state) {
    static const KeySet keys;
    static const std::vector<SortedIdEntry> ids = [] {
        std::vector<SortedIdEntry> out(keys.sorted.size());
        for (size_t i = 0; i < out.size(); ++i) out[i] = {uint32_t(i), 0, keys.entries[2 * i + 1]};
        return out;
    }();
    const SortedIdTable table{ids.data(), int32_t(ids.size())};
    for (auto _ : state)
        for (uint64_t key : keys.queries) {
            uint32_t value = 0;
            benchmark::DoNotOptimize(table.Lookup(key, &value));
            benchmark::DoNotOptimize(value);
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.queries.size()));
}

void FindKey16Ours(benchmark::State& state) {
    struct Keys16 {
        std::vector<BreadthFirstEntry16> entries;
        std::vector<uint16_t> queries;
        Keys16() {
            std::vector<uint16_t> sorted;
            for (int i = 0; i < 1023; ++i) sorted.push_back(uint16_t(i * 61 + 7));
            std::sort(sorted.begin(), sorted.end());
            std::vector<int32_t> order(sorted.size());
            BreadthFirst_Layout(int32_t(sorted.size()), order.data());
            entries.resize(sorted.size());
            for (size_t slot = 0; slot < sorted.size(); ++slot)
                entries[slot] = {nullptr, sorted[order[slot]]};
            queries = sorted;
            std::shuffle(queries.begin(), queries.end(), std::mt19937_64(7));
        }
    };
    static const Keys16 keys;
    for (auto _ : state)
        for (uint16_t key : keys.queries)
            benchmark::DoNotOptimize(
                EytzingerFindKey16(keys.entries.data(), key, int32_t(keys.entries.size())));
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(keys.queries.size()));
}

} // namespace

BENCHMARK(MethodLoopOurs)->Name("LuaMethodCallLoop200/ours:index-closure-hash-bisect");
BENCHMARK(MethodLoopFloor)->Name("LuaMethodCallLoop200/floor:c-index-rawget-upvalue");
BENCHMARK(MethodLoopPlain)->Name("LuaMethodCallLoop200/peer:lua-index-table");
BENCHMARK(NewCameraOurs)->Name("LuaNewCamera/ours:New-defaults");
BENCHMARK(NewCameraFloor)->Name("LuaNewCamera/floor:newuserdata-memcpy");
BENCHMARK(FindKeyOurs)->Name("KeyedListFind1023/ours:EytzingerFindKey");
BENCHMARK(FindKeyPeer)->Name("KeyedListFind1023/peer:std-lower_bound");
BENCHMARK(SortedIdLookupOurs)->Name("KeyedListFind1023/info:SortedIdTable::Lookup");
BENCHMARK(FindKey16Ours)->Name("KeyedListFind1023/info:EytzingerFindKey16");
BENCHMARK(MethodEndToEndOurs)->Name("LuaBoundMethod/ours:index-tag-check");
BENCHMARK(MethodEndToEndPeer)->Name("LuaBoundMethod/peer:lua_capi-index-table-checkudata");
BENCHMARK(MethodCallOurs)->Name("LuaBoundCall/ours:generated-thunk");
BENCHMARK(MethodCallPeer)->Name("LuaBoundCall/peer:lua_capi-pushcfunction-call");
BENCHMARK_CAPTURE(LookupOurs, five, &g_class5)->Name("LuaIndex5/ours:hash-bisect");
BENCHMARK_CAPTURE(LookupCached, five, &g_class5)->Name("LuaIndex5/peer:lua_table-cache");
BENCHMARK_CAPTURE(LookupOurs, two_hundred, &g_class200)->Name("LuaIndex200/ours:hash-bisect");
BENCHMARK_CAPTURE(LookupCached, two_hundred, &g_class200)->Name("LuaIndex200/peer:lua_table-cache");
