// Pickled script state: the largest pickle table the limits allow (256 strings, 512 tables,
// 2,048 pairs, the userdata area nearly full) written as a blob, beside zlib's level-9 deflate
// of the same string and userdata bytes (the peer: the blob's compressed block is that stream);
// the same blob read back in a VM set up as the game's, beside zlib's inflate of its compressed
// block (both peers take zlib's memory from a ready block, as ours takes it from the frame
// stack) and beside a floor of that inflate plus the bare Lua calls that make the same tables;
// and one timed GC step of a VM with garbage to collect against its 250 µs budget (an
// absolute figure: the step stops at its budget, so its time is the budget plus one basic step).
#include "bench/lua_bench_client.h"
#include "lua/clients/lua_plain_client.h"
#include "lua/lua_api.h"
#include "lua/lua_gc_scheduler.h"
#include "lua/lua_heap.h"
#include "lua/pickle/lua_pickle.h"
#include "lua/tests/pickle_token.h"
#include "testsupport/small_memory.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 255 strings of 31 characters (8,160 bytes with their terminators), 512 tables of 4 pairs each
// (2,048), 90 userdata entries of 128 payload bytes (12,240 bytes with their class hashes).
constexpr char kLargestPickle[] = R"(
local strings, tables = {}, {}
for i = 1, 255 do strings[i] = string.format("key%028d", i) end
local token = 0
for t = 1, 512 do
    local flat = {}
    for p = 1, 4 do
        local key = strings[(t * 4 + p) % 255 + 1]
        if p == 1 and token < 90 then token = token + 1; flat[key] = BigToken(token)
        elseif p == 2 then flat[key] = {tableref = t % 512 + 1}
        elseif p == 3 then flat[key] = t * 0.25
        else flat[key] = strings[t % 255 + 1] end
    end
    tables[t] = flat
end
return {stringref_to_string = strings, tableref_to_table = tables, tableref_root = 1}
)";

LuaClassDesc& BigTokenClass() {
    static LuaClassDesc desc("BenchBigToken", LuaClassDescUnregistered{});
    return desc;
}

lua_State* PickleState() {
    static lua_State* L = [] {
        pickletoken::EnsureFrameStack();
        lua_State* state = luaL_newstate();
        luaL_openlibs(state);
        LuaClass_Register(&BigTokenClass());
        BigTokenClass().m_pickle = [](lua_State* S, int index, void* buffer, uint32_t capacity,
                                      uint32_t* written) {
            std::memset(buffer, int(*static_cast<int32_t*>(lua_touserdata(S, index))), capacity);
            *written = capacity;
            return true;
        };
        BigTokenClass().m_unpickle = [](lua_State* S, const void* data, uint32_t length) {
            if (length == 0) return false;
            *static_cast<int32_t*>(lua_newuserdata(S, 4)) = *static_cast<const uint8_t*>(data);
            luaL_getmetatable(S, "BenchBigToken");
            lua_setmetatable(S, -2);
            return true;
        };
        luaL_newmetatable(state, "BenchBigToken");
        lua_pushlightuserdata(state, &BigTokenClass());
        lua_setfield(state, -2, "__codesideluaclass");
        lua_pop(state, 1);
        lua_pushcfunction(state, [](lua_State* S) {
            *static_cast<int32_t*>(lua_newuserdata(S, 4)) = static_cast<int32_t>(luaL_checkinteger(S, 1));
            luaL_getmetatable(S, "BenchBigToken");
            lua_setmetatable(S, -2);
            return 1;
        });
        lua_setglobal(state, "BigToken");
        if (luaL_dostring(state, kLargestPickle) != LUA_OK) std::abort();
        lua_setglobal(state, "largest");
        return state;
    }();
    return L;
}

// The largest table written as a blob by ours.
std::vector<uint8_t> LargestBlob() {
    lua_State* L = PickleState();
    lua_getglobal(L, "largest");
    std::vector<uint8_t> blob(65536);
    LuaPickleWriter out;
    LuaPickleWriter_Init(&out, blob.data(), uint32_t(blob.size()));
    if (!LuaPickleTables(L, &out)) std::abort();
    blob.resize(LuaPickleWriter_Written(&out));
    lua_pop(L, 1);
    return blob;
}

// The bytes ours compresses, taken from its own blob, so that the peer compresses and inflates
// exactly what ours does.
std::vector<uint8_t> PlainBytes() {
    const std::vector<uint8_t> blob = LargestBlob();
    const uint32_t plainBytes = (blob[2] | uint32_t(blob[3]) << 8) + (blob[10] | uint32_t(blob[11]) << 8);
    const uint32_t packedBytes = blob[14] | uint32_t(blob[15]) << 8;
    std::vector<uint8_t> plain(plainBytes);
    uLongf size = plainBytes;
    if (uncompress(plain.data(), &size, blob.data() + kPickleHeaderBytes, packedBytes) != Z_OK ||
        size != plainBytes)
        std::abort();
    return plain;
}

void PickleLargestOurs(benchmark::State& state) {
    lua_State* L = PickleState();
    lua_getglobal(L, "largest");
    std::vector<uint8_t> buffer(65536);
    uint32_t written = 0;
    for (auto _ : state) {
        LuaPickleWriter out;
        LuaPickleWriter_Init(&out, buffer.data(), uint32_t(buffer.size()));
        if (!LuaPickleTables(L, &out)) state.SkipWithError("the largest pickle was refused");
        written = LuaPickleWriter_Written(&out);
        benchmark::DoNotOptimize(buffer.data());
    }
    lua_pop(L, 1);
    state.counters["blob_bytes"] = written;
}

// zlib's working memory from a block touched once, given back whole after each call: ours
// takes its compressor's memory from the frame stack the same way, so neither pays malloc's
// page faults (compress2's state is freed and faulted in again on every call).
struct ZlibArena {
    std::vector<uint8_t> block = std::vector<uint8_t>(1u << 20, 1);
    size_t used = 0;
    static voidpf Alloc(voidpf opaque, uInt items, uInt size) {
        auto* arena = static_cast<ZlibArena*>(opaque);
        const size_t bytes = (size_t(items) * size + 15) & ~size_t(15);
        if (arena->used + bytes > arena->block.size()) return Z_NULL;
        void* at = arena->block.data() + arena->used;
        arena->used += bytes;
        return at;
    }
    static void Free(voidpf, voidpf) {}
    z_stream Stream() {
        used = 0;
        z_stream z{};
        z.zalloc = &Alloc;
        z.zfree = &Free;
        z.opaque = this;
        return z;
    }
};

void PickleLargestZlib(benchmark::State& state) {
    const std::vector<uint8_t> plain = PlainBytes();
    std::vector<uint8_t> out(compressBound(uLong(plain.size())));
    ZlibArena arena;
    uLong size = 0;
    for (auto _ : state) {
        z_stream z = arena.Stream();
        if (deflateInit(&z, 9) != Z_OK) state.SkipWithError("deflateInit failed");
        z.next_in = const_cast<Bytef*>(plain.data());
        z.avail_in = uInt(plain.size());
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("deflate failed");
        size = z.total_out;
        deflateEnd(&z);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["plain_bytes"] = double(plain.size());
    state.counters["packed_bytes"] = double(size);
}

// A VM set up as the game's script VMs are: on its own package heap through the client's
// allocator, its collector stopped (the GC scheduler steps it between frames, GCStepTimed below).
lua_State* GameState() {
    static LuaPlainClient* client = [] {
        PickleState(); // the token class and the frame stack
        testsupport::StartSmallMemory();
        LuaPlainClient* made = MakeBenchLuaClient(32u << 20);
        luaL_newmetatable(made->state, "BenchBigToken");
        lua_pushlightuserdata(made->state, &BigTokenClass());
        lua_setfield(made->state, -2, "__codesideluaclass");
        lua_pop(made->state, 1);
        return made;
    }();
    return client->state;
}

// The blob read back into a pickle table in a game VM, beside zlib's uncompress of its
// compressed block (the peer: the reader inflates that block, then checks and rebuilds the
// tables). The previous result is collected outside the timing: in the game its collection is
// the GC scheduler's budgeted work, not the reader's.
void UnpickleLargestOurs(benchmark::State& state) {
    lua_State* L = GameState();
    const std::vector<uint8_t> blob = LargestBlob();
    lua_gc(L, LUA_GCCOLLECT, 0);
    for (auto _ : state) {
        if (!LuaUnpickleTables(L, blob.data(), uint32_t(blob.size())))
            state.SkipWithError("the blob was refused");
        state.PauseTiming();
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        state.ResumeTiming();
    }
    state.counters["blob_bytes"] = double(blob.size());
}

void UnpickleLargestZlib(benchmark::State& state) {
    const std::vector<uint8_t> blob = LargestBlob();
    const uint32_t packedBytes = blob[14] | uint32_t(blob[15]) << 8;
    std::vector<uint8_t> plain(PlainBytes().size());
    ZlibArena arena;
    for (auto _ : state) {
        z_stream z = arena.Stream();
        if (inflateInit(&z) != Z_OK) state.SkipWithError("inflateInit failed");
        z.next_in = const_cast<Bytef*>(blob.data() + kPickleHeaderBytes);
        z.avail_in = packedBytes;
        z.next_out = plain.data();
        z.avail_out = uInt(plain.size());
        if (inflate(&z, Z_FINISH) != Z_STREAM_END) state.SkipWithError("inflate failed");
        inflateEnd(&z);
        benchmark::DoNotOptimize(plain.data());
    }
    state.counters["plain_bytes"] = double(plain.size());
}

// The least a rebuild of this blob can cost with this Lua: the peer's inflate, then only the
// Lua calls that make the same pickle table (the strings, 512 tables, their 2,048 pairs and 512
// fresh reference stubs, the tokens through their class's reader), from pairs decoded before the
// clock starts, with no checks. What ours spends beyond it is its own reading and checking.
struct FloorPair {
    uint16_t key;   // string index
    uint8_t kind;   // 0 token, 1 table reference, 2 number, 3 string
    uint32_t value; // token ordinal, table number, float bits or string index
};

std::vector<std::vector<FloorPair>> FloorTables() {
    lua_State* L = PickleState();
    lua_getglobal(L, "largest");
    lua_getfield(L, -1, "stringref_to_string");
    std::vector<std::string> strings;
    for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (!lua_isstring(L, -1)) break;
        strings.emplace_back(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    auto indexOf = [&strings](const char* text) {
        for (size_t i = 0; i < strings.size(); ++i)
            if (strings[i] == text) return uint16_t(i);
        std::abort();
    };
    std::vector<std::vector<FloorPair>> tables;
    lua_getfield(L, -1, "tableref_to_table");
    uint32_t tokens = 0;
    for (int t = 1;; ++t) {
        lua_rawgeti(L, -1, t);
        if (!lua_istable(L, -1)) break;
        std::vector<FloorPair>& pairs = tables.emplace_back();
        for (lua_pushnil(L); lua_next(L, -2) != 0; lua_pop(L, 1)) {
            FloorPair pair{indexOf(lua_tostring(L, -2)), 0, 0};
            if (lua_isuserdata(L, -1)) {
                pair = {pair.key, 0, tokens++};
            } else if (lua_istable(L, -1)) {
                lua_getfield(L, -1, "tableref");
                pair = {pair.key, 1, uint32_t(lua_tointeger(L, -1))};
                lua_pop(L, 1);
            } else if (lua_type(L, -1) == LUA_TNUMBER) {
                const float value = float(lua_tonumber(L, -1));
                pair.kind = 2;
                std::memcpy(&pair.value, &value, 4);
            } else {
                pair = {pair.key, 3, indexOf(lua_tostring(L, -1))};
            }
            pairs.push_back(pair);
        }
        lua_pop(L, 1);
    }
    lua_pop(L, 3);
    return tables;
}

// One rebuild, kept out of line so that a profile can count it alone.
[[gnu::noinline]] bool FloorRebuild(lua_State* L, const std::vector<uint8_t>& blob,
                                    const std::vector<std::vector<FloorPair>>& tables,
                                    std::vector<uint8_t>& plain, ZlibArena& arena) {
    const uint32_t stringCount = blob[0] | uint32_t(blob[1]) << 8;
    const uint32_t stringBytes = blob[2] | uint32_t(blob[3]) << 8;
    const uint32_t packedBytes = blob[14] | uint32_t(blob[15]) << 8;
    z_stream z = arena.Stream();
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(blob.data() + kPickleHeaderBytes);
    z.avail_in = packedBytes;
    z.next_out = plain.data();
    z.avail_out = uInt(plain.size());
    if (inflate(&z, Z_FINISH) != Z_STREAM_END) return false;
    inflateEnd(&z);
    const int base = lua_gettop(L) + 1;
    const char* text = reinterpret_cast<const char*>(plain.data());
    for (uint32_t i = 0; i < stringCount; ++i, text += std::strlen(text) + 1) lua_pushstring(L, text);
    lua_pushliteral(L, "tableref");
    const int tableref = lua_gettop(L);
    lua_createtable(L, 0, 3);
    lua_createtable(L, 0, 0);
    lua_setfield(L, -2, "tableref_to_classname");
    lua_createtable(L, int(tables.size()), 0);
    int n = 0;
    for (const std::vector<FloorPair>& pairs : tables) {
        lua_createtable(L, 0, int(pairs.size()));
        for (const FloorPair& pair : pairs) {
            lua_pushvalue(L, base + pair.key);
            switch (pair.kind) {
            case 0:
                BigTokenClass().m_unpickle(L, plain.data() + stringBytes + 136 * pair.value + 8, 128);
                break;
            case 1:
                lua_createtable(L, 0, 1);
                lua_pushvalue(L, tableref);
                lua_pushnumber(L, pair.value);
                lua_rawset(L, -3);
                break;
            case 2: {
                float value;
                std::memcpy(&value, &pair.value, 4);
                lua_pushnumber(L, value);
                break;
            }
            default:
                lua_pushvalue(L, base + int(pair.value));
            }
            lua_rawset(L, -3);
        }
        lua_rawseti(L, -2, ++n);
    }
    lua_setfield(L, -2, "tableref_to_table");
    lua_pushnumber(L, 1);
    lua_setfield(L, -2, "tableref_root");
    lua_replace(L, base);
    lua_settop(L, base);
    return true;
}

void UnpickleLargestFloor(benchmark::State& state) {
    lua_State* L = GameState();
    const std::vector<uint8_t> blob = LargestBlob();
    const std::vector<std::vector<FloorPair>> tables = FloorTables();
    std::vector<uint8_t> plain(PlainBytes().size());
    ZlibArena arena;
    lua_gc(L, LUA_GCCOLLECT, 0);
    if (!lua_checkstack(L, int(kPickleMaxStrings) + 16)) std::abort();
    for (auto _ : state) {
        if (!FloorRebuild(L, blob, tables, plain, arena)) state.SkipWithError("inflate failed");
        state.PauseTiming();
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        state.ResumeTiming();
    }
}

// One timed GC step (budget 250 µs, a level script's default) of a VM with a megabyte or so of
// garbage; the garbage is remade outside the timing when a cycle has finished.
void GCStepTimed(benchmark::State& state) {
    static LuaPlainClient* client = [] {
        testsupport::StartSmallMemory();
        return MakeBenchLuaClient(64u << 20);
    }();
    lua_State* L = client->state;
    constexpr int32_t kBudget = 250;
    auto makeGarbage = [L] {
        luaL_dostring(L, "local t = {} for i = 1, 20000 do t[i] = {i, tostring(i)} end");
    };
    makeGarbage();
    for (auto _ : state) {
        const LuaGCStats stats = LuaGCTimed(L, kBudget);
        if (stats.cycleFinished) {
            state.PauseTiming();
            makeGarbage();
            state.ResumeTiming();
        }
    }
    state.SetLabel("absolute; budget 250 us per step");
}

} // namespace

BENCHMARK(PickleLargestOurs)->Name("PickleLargest/ours:LuaPickleTables")->Unit(benchmark::kMicrosecond);
BENCHMARK(PickleLargestZlib)->Name("PickleLargest/peer:zlib_deflate_level9")->Unit(benchmark::kMicrosecond);
BENCHMARK(UnpickleLargestOurs)->Name("UnpickleLargest/ours:LuaUnpickleTables")->Unit(benchmark::kMicrosecond);
BENCHMARK(UnpickleLargestZlib)->Name("UnpickleLargest/peer:zlib_inflate")->Unit(benchmark::kMicrosecond);
BENCHMARK(UnpickleLargestFloor)
    ->Name("UnpickleLargest/floor:inflate_and_lua_calls_alone")
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(GCStepTimed)->Name("GCStepTimed/ours:budget250us")->Unit(benchmark::kMicrosecond);
