// libFuzzer target of the "NavMesh" library: the input is a run of calls, each a byte choosing a
// library function or a "NavMeshLocation" method and bytes choosing its arguments (nil, numbers
// with NaN and infinities, strings, Vectors, flag and option tables with the library's keys,
// location boxes found on the mesh and boxes with fuzzed positions and polygon references, path
// tables of fuzzed arrays). They run under lua_pcall on a Recast-built ground (a 50 x 50 m plane
// with a hole) in the static mesh. A native must raise or return, never read out of bounds, and
// every query gives the frame stack back what it took. With the first byte's top bit the input is
// a token stream instead (kinds, truths, operand or not) through AIConditionExpr_Evaluate, whose
// conditions must each be evaluated at most once.
#include "core/memory/alloc_scope.h"
#include "core/memory/frame_allocator.h"
#include "core/memory/frame_stack.h"
#include "core/memory/heap_stack.h"
#include "core/text/hash_id_tree.h"
#include "framework/script/code_side_classes.h"
#include "framework/server/svr_globals.h"
#include "lua/api/ai/ai_condition_expr.h"
#include "lua/api/lua_nav_mesh.h"
#include "lua/api/lua_vector.h"
#include "lua/api/nav/lua_nav_library.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "nav/wyp_clients.h"
#include "nav/wyp_nav_world.h"
#include "nav/wyp_server.h"
#include "resources/wad_chunk.h"
#include "testsupport/small_memory.h"
#include "tools/nav_graph_builder.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Built once and used by every run of calls in the process, so changes a call makes to the mesh or
// the Lua state can outlast its input. The functions are raw C pointers called without a class
// lookup, so a method can get anything as its self.
struct Fixture {
    lua_State* L = nullptr;
    FrameStackAllocator* stack = nullptr;
    std::vector<lua_CFunction> functions;
    std::vector<int> locations; // registry references of locations on the mesh
};

// Runs on the first input that is not a token stream. Memory comes first, then the mesh, then the
// Lua classes and state, because the sample locations at the end need all of them. Blocks handed
// to the allocators are static, so they outlive this function. A failed step aborts, since the
// calls would otherwise run without a ground.
Fixture& TheFixture() {
    static Fixture f = [] {
        Fixture made;
        testsupport::StartSmallMemory();
        // Recast's temporaries come before the navigation library's allocation hooks.
        static tools::NavGraphBuilt ground;
        tools::NavGraphDesc plane;
        // Four quads surround a 4 x 4 hole at x 10 to 14, z 10 to 14: two full-width strips cover
        // z 0 to 10 and z 14 to 50, and two pieces fill the band between them, from x 0 to 10 and
        // from x 14 to 50.
        plane.meshes.push_back(tools::NavQuadMesh({0, 0, 0}, {0, 0, 10}, {50, 0, 10}, {50, 0, 0}));
        plane.meshes.push_back(tools::NavQuadMesh({0, 0, 14}, {0, 0, 50}, {50, 0, 50}, {50, 0, 14}));
        plane.meshes.push_back(tools::NavQuadMesh({0, 0, 10}, {0, 0, 14}, {10, 0, 14}, {10, 0, 10}));
        plane.meshes.push_back(tools::NavQuadMesh({14, 0, 10}, {14, 0, 14}, {50, 0, 14}, {50, 0, 10}));
        std::string error;
        if (!tools::NavGraph_Build(plane, &ground, &error)) std::abort();

        // The 16 spare bytes pay for rounding the start up to a multiple of 16: a block starting 8
        // past such a multiple loses 8 bytes at the front and still has the full 1 << 20 after it.
        static std::unique_ptr<unsigned char[]> nodes(new unsigned char[(1 << 20) + 16]);
        HashIdNodePool_Init(
            reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(nodes.get()) + 15) & ~uintptr_t(15)),
            1 << 20);
        svrClearServerTable();
        svrResetParmPools();
        if (!FrameRegion_Init(8u << 20)) std::abort();
        static std::vector<uint64_t> frameBlock((4u << 20) / 8);
        static AllocScope scope{};
        static FrameStackAllocator stack{};
        AllocScope_Push(&scope, nullptr, kAllocScopeKindThread);
        FrameStack_Init(&stack, frameBlock.data(), 4u << 20);
        // The scope carries the same stack that the entry function watches through made.stack for
        // memory left behind.
        scope.frameStack = &stack;
        made.stack = &stack;

        auto* server = static_cast<wypServer*>(wypServer_Create());
        server->Register();
        static svrMultiClientParm contextParm{};
        contextParm.typeWord = kWypServerId | kSvrContextBit;
        auto* context = static_cast<wypServerContext*>(server->Create(&contextParm, nullptr));
        if (context == nullptr) std::abort();
        WadChunkHeader header{};
        header.length = uint32_t(ground.record.size());
        // The header was zeroed and the copy stops one byte short, so the name stays terminated.
        std::strncpy(header.name, "NAV_Ground", sizeof header.name - 1);
        svrClientParm* parm =
            context->CreateClientParm(&header, reinterpret_cast<const svrClientType*>(ground.record.data()));
        auto* graph = parm != nullptr
                          ? static_cast<wypGraphClient*>(context->AddClientToContext(parm, nullptr))
                          : nullptr;
        if (graph == nullptr) std::abort();
        {
            // Tiles are counted directly after this block, so activation has to take effect within
            // it.
            svrImmediateScope immediate;
            graph->Activate();
        }
        if (wypNavWorld::Get().staticMesh.TileCount() == 0) std::abort();

        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaRegisterNavMeshLibrary();
        made.L = luaL_newstate();
        luaL_openlibs(made.L);
        LuaCreateMemoTables(made.L);
        // Has to follow the library's registration, which attaches the rows and so provides the
        // counts and pointers read here.
        for (const LuaClassDesc* desc : {&g_LuaClassNavMesh, &g_LuaClassNavMeshLocation}) {
            for (uint32_t i = 0; i < desc->m_staticFunctionCount; ++i)
                made.functions.push_back(desc->m_staticFunctions[i].function);
            for (uint32_t i = 0; i < desc->m_methodCount; ++i)
                made.functions.push_back(desc->m_methods[i].function);
            for (uint32_t i = 0; i < desc->m_getterCount; ++i)
                made.functions.push_back(desc->m_getters[i].function);
        }
        // Locations on the ground, in the hole's rim and far off.
        constexpr float kPoints[][3] = {{5, 0, 5}, {12, 0, 9}, {40, 0, 40}};
        // The second point lies at z 9, one unit from the hole's edge at z 10.
        for (const float* p : kPoints) {
            wypNavQueryFilter filter;
            wypNavQuery query;
            LuaPushNavMeshLocation(made.L,
                                   query.FindNearestPointDefault(Vec4_Set(p[0], p[1], p[2], 1), filter));
            // luaL_ref pops the box and keeps it in the registry, so the full collection after
            // each input does not free it.
            made.locations.push_back(luaL_ref(made.L, LUA_REGISTRYINDEX));
        }
        return made;
    }();
    return f;
}

// Past the end each byte reads as 0, so an argument begun on the last byte can still be finished:
// PushArgument then gives nil and Coordinate gives NaN.
struct Reader {
    const uint8_t* data;
    size_t size;
    size_t at = 0;
    bool Empty() const { return at >= size; }
    uint8_t Byte() { return at < size ? data[at++] : 0; }
    float Coordinate() {
        switch (Byte() % 8) {
        case 0:
            return std::numeric_limits<float>::quiet_NaN();
        case 1:
            return std::numeric_limits<float>::infinity();
        case 2:
            return -1e30f;
        // Any bit pattern can come out, first byte highest: 3F 80 00 00 gives 1.0, and others give
        // denormals or further NaNs.
        case 3: {
            uint32_t bits = 0;
            for (int i = 0; i < 4; ++i) bits = bits << 8 | Byte();
            float value;
            std::memcpy(&value, &bits, sizeof value);
            return value;
        }
        default:
            // Two bytes give -8 to 118.75 in quarter steps: two bytes of 40 make 10 - 8 + 40 = 42.
            return float(Byte()) * 0.25f - 8.0f + float(Byte() % 64); // mostly over the ground
        }
    }
};

constexpr const char* kKeys[] = {
    "Filter",    "Range",         "StartLocation", "EndLocation", "StartPosition", "EndPosition",
    "PathArray", "PathLength",    "Width",         "Depth",       "Facing",        "Position",
    "DebugTime", "NavUp",         "NavOver",       "NavOnto",     "NavJump",       "Walkable",
    "NavFlying", "NavOneWayDown", "NavNoEnemy",    "NavNoSon",    "NavNoVarek",
};

// Every case leaves exactly one value on the stack; the argument count given to lua_pcall and the
// table stores below depend on it. Tables made at depth 2 stay empty, which limits nesting to
// three tables.
void PushArgument(Fixture& f, Reader& in, int depth = 0) {
    lua_State* L = f.L;
    switch (in.Byte() % 10) {
    case 0:
        lua_pushnil(L);
        break;
    case 1:
        lua_pushnumber(L, in.Coordinate());
        break;
    case 2:
        lua_pushboolean(L, in.Byte() & 1);
        break;
    case 3: {
        char text[8];
        // Zero to seven bytes, not terminated; lua_pushlstring takes the length, so zero bytes
        // inside are kept.
        const size_t length = in.Byte() % sizeof text;
        for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>(in.Byte());
        lua_pushlstring(L, text, length);
        break;
    }
    case 4:
    case 5: {
        // A braced list is evaluated left to right, so the input's bytes go to x, y and z in that
        // order.
        const float xyz[3] = {in.Coordinate(), in.Coordinate(), in.Coordinate()};
        LuaPushVector(L, xyz);
        break;
    }
    case 6:
        lua_rawgeti(L, LUA_REGISTRYINDEX, f.locations[in.Byte() % f.locations.size()]);
        break;
    case 7: {
        // A box of any position and polygon reference (stale, foreign or made up).
        NavMeshLocation* at = LuaNewNavMeshLocation(L);
        at->x = in.Coordinate();
        at->y = in.Coordinate();
        at->z = in.Coordinate();
        uint64_t polygon = 0;
        // Four bytes fill the low half of the reference and the high half stays 0. An exhausted
        // input gives 0, which the library treats as no polygon.
        for (int i = 0; i < 4; ++i) polygon = polygon << 8 | in.Byte();
        at->polygon = polygon;
        break;
    }
    case 8: {
        // An array (a path's corners, mostly Vectors).
        const int n = depth < 2 ? in.Byte() % 6 : 0;
        lua_createtable(L, n, 0);
        // An element may be nil, which leaves a gap in the array.
        for (int i = 1; i <= n; ++i) {
            PushArgument(f, in, depth + 1);
            lua_rawseti(L, -2, i);
        }
        break;
    }
    default: {
        // A table of the library's keys.
        const int fields = depth < 2 ? in.Byte() % 8 : 0;
        lua_newtable(L);
        for (int i = 0; i < fields; ++i) {
            PushArgument(f, in, depth + 1);
            // The value's bytes come before the key's byte. A key drawn twice keeps the later
            // value.
            lua_setfield(L, -2, kKeys[in.Byte() % std::size(kKeys)]);
        }
        break;
    }
    }
}

int g_evaluations[kAIConditionTokens];

// The condition pointer is a small index in disguise and is not dereferenced. Odd indexes are true
// and even ones false, so both outcomes occur in one expression.
bool CountedCondition(const void* condition, uint64_t, uint64_t*) {
    const auto index = size_t(reinterpret_cast<uintptr_t>(condition));
    if (index >= std::size(g_evaluations) || ++g_evaluations[index] > 1) std::abort(); // evaluated twice
    return (index & 1) != 0;
}

void TokenStream(const uint8_t* data, size_t size) {
    AIConditionTokenStack input;
    AIConditionTokenStack_Init(&input);
    AIConditionArguments arguments{0, 0};
    const int32_t kinds[] = {kAIConditionEmpty, kAIConditionOperand, kAIConditionAnd, kAIConditionOr, 3, -1};
    // Offers up to two tokens more than kAIConditionTokens. The result of the push is ignored, so
    // a refused token does not end the loop.
    for (size_t i = 0; i < size && i < size_t(kAIConditionTokens) + 2; ++i) {
        AIConditionToken t;
        t.kind = kinds[data[i] % std::size(kinds)];
        if (t.kind == kAIConditionOperand) {
            t.condition = reinterpret_cast<const void*>(uintptr_t(i % kAIConditionTokens));
            t.arguments = &arguments;
            t.evaluate = &CountedCondition;
            // One byte chooses the kind and the operand's state. 0x49 is 73: 73 % 6 = 1 picks the
            // operand, bit 6 marks it as already evaluated and bit 3 makes its value 1.
            t.evaluated = (data[i] & 0x40) != 0 ? 1 : 0;
            t.value = (data[i] >> 3) & 1;
        }
        (void)AIConditionTokenStack_Push(&input, t);
    }
    std::memset(g_evaluations, 0, sizeof g_evaluations);
    const AIConditionToken result = AIConditionExpr_Evaluate(input);
    // Holds for malformed streams too: whatever the tokens, the result must be an evaluated 0 or
    // 1.
    if (result.value > 1 || result.evaluated != 1) std::abort();
    AIConditionListEntry entries[12];
    for (size_t i = 0; i < std::size(entries); ++i)
        entries[i] = {uint8_t(i < size ? data[i] % 3 : 0), reinterpret_cast<const void*>(uintptr_t(i))};
    // Both runs number their conditions from 0, so counts left from the first would make the
    // second abort on a first evaluation.
    std::memset(g_evaluations, 0, sizeof g_evaluations);
    // size % 13 gives 0 to 12, from an empty list to the whole array.
    if (AIConditionExpr_BuildInput(&input, entries, int32_t(size % 13), &arguments, &CountedCondition))
        (void)AIConditionExpr_Evaluate(input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // The token stream drops this byte. A run of calls keeps it, so there it also chooses the
    // first function.
    if (size > 0 && (data[0] & 0x80) != 0) {
        TokenStream(data + 1, size - 1);
        return 0;
    }
    Fixture& f = TheFixture();
    Reader in{data, size};
    lua_State* L = f.L;
    // Taken once before the calls. Each call must come back to this offset, including one that
    // ended in a Lua error.
    const int32_t offset = f.stack->offset;
    for (int call = 0; call < 16 && !in.Empty(); ++call) {
        lua_pushcfunction(L, f.functions[in.Byte() % f.functions.size()]);
        const int arguments = in.Byte() % 5;
        for (int i = 0; i < arguments; ++i) PushArgument(f, in);
        (void)lua_pcall(L, arguments, 0, 0);
        // Removes the error value a failed call leaves, so the next call starts on an empty stack.
        lua_settop(L, 0);
        if (f.stack->offset != offset) std::abort(); // a query kept frame memory
    }
    // A call may have set such a callback; clearing them keeps one input's callbacks out of the
    // next. The collection then runs the finalizers of dropped boxes while their input is still
    // the current one.
    NavMesh_ClearGoalUnreachableCallbacks();
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
