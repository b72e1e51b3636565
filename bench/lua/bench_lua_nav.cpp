// The "NavMesh" natives on the fixture's ground (50 x 50 m round a hole): "ClosestLocation" (the
// 10-unit search, then the Range box), a location's "Raycast" (the target snapped, 100 polygons)
// and "FindPath" (both ends snapped, 40 corners, the result table of Vectors), each called from
// C++ through lua_call with its arguments ready in the VM, beside a floor doing the same Detour
// calls with a reused query object and building the same values in the same VM (the location
// box, the boolean and fraction, the table of corners), and the bare Detour calls beside both.
// "Raycast" and "FindPath" also run beside a required-work floor: a C function called the same
// way that reads the same arguments, makes the navigation layer's calls (its query objects, frame
// scopes, the moving-graph and transfer-graph checks) and pushes the same values.
#include "core/memory/mem_startup.h"
#include "framework/script/code_side_classes.h"
#include "lua/api/lua_nav_mesh.h"
#include "lua/api/lua_vector.h"
#include "lua/api/nav/lua_nav_library.h"
#include "lua/api/object/lua_game_object_class.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/lua_class.h"
#include "nav/wyp_nav_mesh.h"
#include "nav/wyp_nav_query.h"
#include "nav/wyp_nav_world.h"
#include "testsupport/thread_frame_stack.h"
#include "tools/nav_graph_builder.h"

#include <benchmark/benchmark.h>
#include <recastnavigation/DetourNavMeshQuery.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Every benchmark below is registered with this fixed count, so the rows of a group are averaged
// over the same number of calls and the library does not pick a count per row.
constexpr int64_t kCalls = 100000;
// The hole spans 10 to 14 in both x and z. kFrom lies on the narrow piece left of it, kTo on the
// large piece beyond it, and kAbove one unit over that large piece, so its search has a height to
// close.
const float kFrom[3] = {5, 0, 12}, kTo[3] = {45, 0, 45}, kAbove[3] = {33.3f, 1.0f, 17.7f};
// At z = 12 the ray from kFrom runs from x = 5 to x = 20 and meets the hole near x = 10, so the
// fraction is about (10 - 5) / (20 - 5), a third.
const float kRayEnd[3] = {20, 0, 12}; // across the hole's rim: the ray stops

// The state all benchmarks share, built once by TheWorld. Functions and arguments are kept as
// registry references, which hold them against collection while the stack is cleared after each
// call.
struct World {
    lua_State* L = nullptr;
    int closestLocation = 0, raycast = 0, findPath = 0;      // registry references of the natives
    // luaL_ref does not return 0 for a stored value, which lets Call take 0 to mean "no second
    // argument".
    int above = 0, rayEnd = 0, start = 0, params = 0;        // of the arguments
    // pathKeys refers to an array of field names, not to a function; RequiredPath fetches it on
    // each call.
    int requiredRaycast = 0, requiredPath = 0, pathKeys = 0; // the required-work floors' functions
    // Reused by the Detour floors over the static mesh, while the navigation layer's path makes a
    // query object per call.
    dtNavMeshQuery* query = nullptr;
};

// Declared early because RequiredPath reads pathKeys through it. TheWorld only registers
// RequiredPath and must not call it while building, since that would re-enter the initialisation
// of its own static.
World& TheWorld();

// The required-work floors: C functions called like the natives, reading the same arguments
// with the same box readers, making the navigation layer's calls and pushing the same values.
// What they leave out is what the natives add to that: the error paths, the moved-graph checks,
// the one-corner fallback.
const wypNavQueryFilter& NoFlying() {
    // Constructed on the first call only, so later rays pay for the static's guard check and not
    // for building a filter.
    static const wypNavQueryFilter filter(0x8057, 0, 0x00FE, 0);
    return filter;
}

// Takes the location at index 1 and the target at index 2. Returns nothing when a read fails, true
// alone when the ray is clear, and false with the fraction when it is blocked.
int RequiredRaycast(lua_State* L) {
    const NavMeshLocation* self = LuaToNavMeshLocation(L, 1);
    float p[4];
    // Call passes two arguments here, so index 3 is empty and the table test falls through; it
    // stays because reading the third argument is part of the work measured.
    if (self == nullptr || !LuaToVector(L, 2, p) || lua_type(L, 3) == LUA_TTABLE) return 0;
    NavMeshLocation snapped;
    // The target arrives as a bare position, while the raycast takes a location, so it is snapped
    // first. The start needs no search: its box was snapped when the world was built.
    wypNav_FindNearestPoint(&snapped, Vec4_Set(p[0], p[1], p[2], 0));
    wypNavRayHit hit;
    const bool clear = wypNav_RaycastSurface100(*self, snapped, NoFlying(), &hit);
    lua_pushboolean(L, clear ? 1 : 0);
    if (clear) return 1;
    lua_pushnumber(L, hit.fraction);
    return 2;
}

// The fields by interned keys, read and written as the native does (no hashing per call).
enum { kStartLocation = 1, kEndLocation, kStartPosition, kEndPosition, kPathArray, kPathLength, kPathCount };
// The enumerators start at 1, so the last one, kPathCount = 7, is also the number of keys. A new
// key must go before it or this count has to change.
constexpr int kPathKeyCount = kPathCount;
// Must follow the enumerators' order: the name at C index i is stored at Lua index i + 1, so
// "PathArray" at 4 is found under kPathArray = 5.
const char* const kPathKeyNames[kPathKeyCount] = {
    "StartLocation", "EndLocation", "StartPosition", "EndPosition", "PathArray", "PathLength", "PathCount"};

// Takes the parameter table at index 1 and returns one new table. The key array and the start box
// stay at fixed stack indices throughout, so they can be reached however much is pushed above
// them.
int RequiredPath(lua_State* L) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, TheWorld().pathKeys);
    const int keys = lua_gettop(L);
    // Pushes the key string, which lua_gettable then replaces with the field's value: each use
    // leaves exactly one more slot on the stack, nil when the field is absent.
    auto field = [&](int key) {
        lua_rawgeti(L, keys, key);
        lua_gettable(L, 1);
    };
    field(kStartLocation);
    const int startBox = lua_gettop(L);
    field(kEndLocation);
    const NavMeshLocation* passed = LuaToNavMeshLocation(L, startBox);
    const NavMeshLocation* goalBox = LuaToNavMeshLocation(L, -1);
    if (passed == nullptr || goalBox == nullptr) return 0;
    // Copies, so that the SetPosition calls below change local values and leave the caller's
    // locations as they were.
    NavMeshLocation start = *passed, goal = *goalBox;
    lua_pop(L, 1);
    float p[4];
    // An explicit position overrides the one in the location. The benchmark's table has neither
    // position field, so what is measured here is two lookups that find nil.
    field(kStartPosition);
    if (LuaToVector(L, -1, p)) start.SetPosition(Vec4_Set(p[0], p[1], p[2], 1));
    field(kEndPosition);
    if (LuaToVector(L, -1, p)) goal.SetPosition(Vec4_Set(p[0], p[1], p[2], 1));
    lua_pop(L, 2);

    static const wypNavQueryFilter filter;
    const Vec4 e = Vec4_Set(10, 10, 10, 0);
    // Made on every call, unlike the floors' reused query, because its construction belongs to the
    // navigation layer's cost.
    wypNavQuery query(&wypRandom_Default());
    const NavMeshLocation goalSnapped = query.FindNearestPoint(goal.Position(), e, filter);
    const NavMeshLocation startSnapped = query.FindNearestPoint(start.Position(), e, filter);
    NavMeshLocation corners[40];
    const int32_t n = wypNav_FindPath(startSnapped, goalSnapped, filter, corners, 40, nullptr);

    // Sized for the four fields set below (PathArray, PathLength, PathCount, StartLocation), so
    // the table does not grow while it is filled.
    lua_createtable(L, 0, 4);
    const int result = lua_gettop(L);
    // lua_rawset wants the key below the value, so the key is pushed first and waits under the
    // array while that is filled.
    lua_rawgeti(L, keys, kPathArray);
    lua_createtable(L, n, 0);
    // The length is measured from the unsnapped start, so the first step also counts the distance
    // from there to the first corner.
    float length = 0, x = start.x, y = start.y, z = start.z;
    for (int32_t i = 0; i < n; ++i) {
        const float xyz[3] = {corners[i].x, corners[i].y, corners[i].z};
        LuaPushVector(L, xyz);
        // The vector is on top and the array just below it at -2; storing pops the vector, so the
        // array is on top again for the next corner.
        lua_rawseti(L, -2, i + 1);
        const float dx = xyz[0] - x, dy = xyz[1] - y, dz = xyz[2] - z;
        length += std::sqrt(dx * dx + dy * dy + dz * dz);
        x = xyz[0];
        y = xyz[1];
        z = xyz[2];
    }
    lua_rawset(L, result);
    lua_rawgeti(L, keys, kPathLength);
    lua_pushnumber(L, length);
    lua_rawset(L, result);
    lua_rawgeti(L, keys, kPathCount);
    lua_pushinteger(L, n);
    lua_rawset(L, result);
    // The caller's own start box goes into the result, so no new location is allocated.
    lua_rawgeti(L, keys, kStartLocation);
    lua_pushvalue(L, startBox);
    lua_rawset(L, result);
    // Each lua_rawset popped its key and value, which leaves the result table on top as the single
    // return value.
    return 1;
}

// Each benchmark calls this before its timed loop, so the first one to run pays for the setup
// outside its timing. The tiles go in before any location is snapped, since the start and end
// boxes are found by searching the mesh.
World& TheWorld() {
    static World w = [] {
        World made;
        Mem_Startup();
        static tools::NavGraphBuilt built;
        tools::NavGraphDesc d;
        // Four quads leave the hole open: strips before z = 10 and after z = 14, and pieces left
        // and right of it. Their areas, 500 + 1800 + 40 + 144 = 2484, are the 2500 of the full
        // square less the 4 x 4 hole.
        d.meshes.push_back(tools::NavQuadMesh({0, 0, 0}, {0, 0, 10}, {50, 0, 10}, {50, 0, 0}));
        d.meshes.push_back(tools::NavQuadMesh({0, 0, 14}, {0, 0, 50}, {50, 0, 50}, {50, 0, 14}));
        d.meshes.push_back(tools::NavQuadMesh({0, 0, 10}, {0, 0, 14}, {10, 0, 14}, {10, 0, 10}));
        d.meshes.push_back(tools::NavQuadMesh({14, 0, 10}, {14, 0, 14}, {50, 0, 14}, {50, 0, 10}));
        std::string error;
        // Without ground the searches would find nothing and the timings would mean nothing, so a
        // failed build ends the run.
        if (!tools::NavGraph_Build(d, &built, &error)) {
            std::fprintf(stderr, "bench_lua_nav: %s\n", error.c_str());
            std::abort();
        }
        wypNavWorld::Init();
        for (const tools::WaypointColumnDesc& column : built.graph.columns)
            for (const tools::ByteVector& tile : column.tiles) {
                if (tile.empty()) continue;
                // Each tile is copied into a dtAlloc block of its own, apart from the builder's
                // bytes. When AddTile refuses it the block is still ours and goes back through
                // dtFree.
                auto* data = static_cast<uint8_t*>(dtAlloc(tile.size(), DT_ALLOC_PERM));
                std::memcpy(data, tile.data(), tile.size());
                if (dtStatusFailed(wypNavWorld::Get().staticMesh.AddTile(data, int32_t(tile.size()), nullptr,
                                                                         kWypTileKindGraph, true, 0,
                                                                         kWypLinkGraph, nullptr)))
                    dtFree(data);
            }
        // Static so that it outlives this initialiser and is still there for the calls the
        // benchmarks make later.
        static testsupport::ThreadFrameStack frame(1u << 20);
        LuaCodeSideClasses_Register();
        LuaVectorClassInit();
        LuaGameObjectClassInit();
        LuaRegisterNavMeshLibrary();
        lua_State* L = made.L = luaL_newstate();
        luaL_openlibs(L);
        LuaCreateMemoTables(L);
        // luaL_ref pops the value it stores, so each use consumes the top of the stack.
        auto ref = [L] { return luaL_ref(L, LUA_REGISTRYINDEX); };
        // Looks a function up by name, among the static functions for NavMesh and the methods for
        // any other class. The name must occur exactly once, because each match pushes a value and
        // ref pops one.
        auto native = [&](const LuaClassDesc* desc, const char* name) {
            const LuaClassFunctionEntry* rows =
                desc == &g_LuaClassNavMesh ? desc->m_staticFunctions : desc->m_methods;
            const uint32_t count =
                desc == &g_LuaClassNavMesh ? desc->m_staticFunctionCount : desc->m_methodCount;
            for (uint32_t i = 0; i < count; ++i)
                if (std::strcmp(rows[i].name, name) == 0) lua_pushcfunction(L, rows[i].function);
            return ref();
        };
        made.closestLocation = native(&g_LuaClassNavMesh, "ClosestLocation");
        made.findPath = native(&g_LuaClassNavMesh, "FindPath");
        made.raycast = native(&g_LuaClassNavMeshLocation, "Raycast");
        LuaPushVector(L, kAbove);
        made.above = ref();
        LuaPushVector(L, kRayEnd);
        made.rayEnd = ref();
        wypNavQueryFilter filter;
        wypNavQuery query;
        LuaPushNavMeshLocation(
            L, query.FindNearestPointDefault(Vec4_Set(kFrom[0], kFrom[1], kFrom[2], 1), filter));
        // One box serves twice: this copy becomes the start reference, the other the StartLocation
        // field of the parameter table.
        lua_pushvalue(L, -1);
        made.start = ref();
        lua_createtable(L, 0, 2);
        // Moves the new table below the location, which puts the value on top where lua_setfield
        // expects it.
        lua_insert(L, -2);
        lua_setfield(L, -2, "StartLocation");
        LuaPushNavMeshLocation(L, query.FindNearestPointDefault(Vec4_Set(kTo[0], kTo[1], kTo[2], 1), filter));
        lua_setfield(L, -2, "EndLocation");
        made.params = ref();
        lua_createtable(L, kPathKeyCount, 0);
        for (int i = 0; i < kPathKeyCount; ++i) {
            lua_pushstring(L, kPathKeyNames[i]);
            lua_rawseti(L, -2, i + 1);
        }
        made.pathKeys = ref();
        lua_pushcfunction(L, &RequiredRaycast);
        made.requiredRaycast = ref();
        lua_pushcfunction(L, &RequiredPath);
        made.requiredPath = ref();
        made.query = dtAllocNavMeshQuery();
        // Initialised last, over the filled mesh, with room for 4096 search nodes.
        made.query->init(wypNavWorld::Get().staticMesh.mesh, 4096);
        return made;
    }();
    return w;
}

// Calls a native with one or two arguments given as registry references. It accepts any number of
// results and then empties the whole stack, so a caller must keep nothing there. lua_call is
// unprotected: an error would end in the VM's panic handler.
void Call(lua_State* L, int native, int a, int b) {
    lua_rawgeti(L, LUA_REGISTRYINDEX, native);
    lua_rawgeti(L, LUA_REGISTRYINDEX, a);
    int n = 1;
    if (b != 0) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, b);
        n = 2;
    }
    lua_call(L, n, LUA_MULTRET);
    lua_settop(L, 0);
}

// Detour passes a polygon that shares a bit with the include flags and none with the exclude
// flags. A polygon flagged only 0x0020 is thus refused under 0x8057 but accepted under the 0x8077
// of PathFloor.
dtQueryFilter FloorFilter(unsigned short include) {
    dtQueryFilter filter;
    filter.setIncludeFlags(include);
    filter.setExcludeFlags(0);
    return filter;
}

// The location box as the native pushes it.
void PushLocation(lua_State* L, const float* p, dtPolyRef ref) {
    NavMeshLocation* at = LuaNewNavMeshLocation(L);
    at->x = p[0];
    at->y = p[1];
    at->z = p[2];
    at->polygon = ref;
}

void ClosestNative(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) Call(w.L, w.closestLocation, w.above, 0);
}

// With build set, the result is also pushed into the VM; without it only the Detour searches are
// timed.
void ClosestFloor(benchmark::State& state, bool build) {
    World& w = TheWorld();
    const dtQueryFilter filter = FloorFilter(0x8057);
    const float extents[3] = {10, 10, 10};
    for (auto _ : state) {
        dtPolyRef ref = 0;
        float nearest[3];
        w.query->findNearestPoly(kAbove, extents, &filter, &ref, nearest);
        // Skipped when the first search found no polygon, which Detour reports as a reference of
        // 0.
        if (ref != 0) w.query->findNearestPoly(kAbove, extents, &filter, &ref, nearest); // the Range box
        benchmark::DoNotOptimize(ref);
        if (!build) continue;
        PushLocation(w.L, nearest, ref);
        // Clears the box each time; otherwise the stack would grow by one slot per iteration.
        lua_settop(w.L, 0);
    }
}

void RaycastNative(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) Call(w.L, w.raycast, w.start, w.rayEnd);
}

void RaycastFloor(benchmark::State& state, bool build) {
    World& w = TheWorld();
    // Two filters: the target may snap to a polygon with any flag set, while the ray itself
    // crosses only what 0x8057 includes.
    const dtQueryFilter all = FloorFilter(0xFFFF), ground = FloorFilter(0x8057);
    const float extents[3] = {10, 10, 10};
    dtPolyRef start = 0;
    float from[3];
    // Snapped once outside the loop, because the native too receives a start that already carries
    // its polygon.
    w.query->findNearestPoly(kFrom, extents, &ground, &start, from);
    dtPolyRef path[100];
    for (auto _ : state) {
        dtPolyRef end = 0;
        float to[3];
        w.query->findNearestPoly(kRayEnd, extents, &all, &end, to); // the target snapped
        float t = 0, normal[3];
        int n = 0;
        w.query->raycast(start, from, to, &ground, &t, normal, path, &n, 100);
        benchmark::DoNotOptimize(t);
        if (!build) continue;
        // Detour sets t to FLT_MAX when the ray reaches its end and to a fraction below 1 when a
        // wall stops it, so comparing with 1 separates the two.
        lua_pushboolean(w.L, t >= 1.0f ? 1 : 0);
        if (t < 1.0f) lua_pushnumber(w.L, t);
        lua_settop(w.L, 0);
    }
}

void PathNative(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.findPath);
        lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.params);
        lua_call(w.L, 1, 1);
        lua_settop(w.L, 0);
    }
    // Read once outside the loop: the floor reads nothing back either.
    lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.findPath);
    lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.params);
    lua_call(w.L, 1, 1);
    lua_getfield(w.L, -1, "PathCount");
    state.counters["corners"] = double(lua_tointeger(w.L, -1));
    lua_settop(w.L, 0);
}

void PathFloor(benchmark::State& state, bool build) {
    World& w = TheWorld();
    const dtQueryFilter filter = FloorFilter(0x8077);
    const float extents[3] = {10, 10, 10};
    // The limit of 40 applies to the corridor's polygons and to the corners alike; points holds
    // three floats per corner, hence 120.
    dtPolyRef corridor[40], refs[40];
    float points[120];
    unsigned char flags[40];
    int n = 0;
    // The start box stays at the bottom of the stack for the whole loop, and each pass trims back
    // to it, so StartLocation can be set without a registry read or a new box.
    lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.start);
    const int startBox = lua_gettop(w.L);
    for (auto _ : state) {
        dtPolyRef start = 0, end = 0;
        float from[3], to[3];
        w.query->findNearestPoly(kTo, extents, &filter, &end, to);
        w.query->findNearestPoly(kFrom, extents, &filter, &start, from);
        int count = 0;
        w.query->findPath(start, end, from, to, &filter, corridor, &count, 40);
        // Turns the polygon corridor into corner points. n is declared outside the loop so that
        // the last pass's count can be reported as a counter.
        w.query->findStraightPath(from, to, corridor, count, points, flags, refs, &n, 40);
        benchmark::DoNotOptimize(points);
        if (!build) continue;
        lua_State* L = w.L;
        lua_createtable(L, 0, 4);
        lua_createtable(L, n, 0);
        float length = 0;
        const float* previous = kFrom;
        for (int i = 0; i < n; ++i) {
            LuaPushVector(L, points + 3 * i);
            lua_rawseti(L, -2, i + 1);
            const float* p = points + 3 * i;
            const float dx = p[0] - previous[0], dy = p[1] - previous[1], dz = p[2] - previous[2];
            length += std::sqrt(dx * dx + dy * dy + dz * dz);
            previous = p;
        }
        lua_setfield(L, -2, "PathArray");
        lua_pushnumber(L, length);
        lua_setfield(L, -2, "PathLength");
        lua_pushinteger(L, n);
        lua_setfield(L, -2, "PathCount");
        lua_pushvalue(L, startBox);
        lua_setfield(L, -2, "StartLocation");
        lua_settop(L, startBox);
    }
    lua_settop(w.L, 0);
    state.counters["corners"] = n;
}

void RaycastRequired(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) Call(w.L, w.requiredRaycast, w.start, w.rayEnd);
}

void PathRequired(benchmark::State& state) {
    World& w = TheWorld();
    for (auto _ : state) {
        lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.requiredPath);
        lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.params);
        lua_call(w.L, 1, 1);
        lua_settop(w.L, 0);
    }
}

// The navigation layer's share: the same queries through nav/'s calls, no VM.
void ClosestNav(benchmark::State& state) {
    // Called only for its side effects: the navigation calls below need the world, its tiles and
    // the frame stack in place.
    TheWorld();
    wypNavQueryFilter filter;
    filter.InitNoFlying();
    const Vec4 at = Vec4_Set(kAbove[0], kAbove[1], kAbove[2], 0), e = Vec4_Set(10, 10, 10, 0);
    for (auto _ : state) {
        wypNavQuery query(&wypRandom_Default());
        NavMeshLocation near = query.FindNearestPoint(at, e, filter);
        // A second, narrower search made only when the first found a polygon, the same condition
        // as in ClosestFloor.
        if (near.polygon != 0) near = query.FindNearestPointWithin(at, e, 0.05f, filter);
        benchmark::DoNotOptimize(near);
    }
}

void RaycastNav(benchmark::State& state) {
    World& w = TheWorld();
    // The comma expression pushes the start box and then yields -1, its index. The location is
    // copied, so the box can leave the stack before the loop.
    const NavMeshLocation self =
        *LuaToNavMeshLocation(w.L, (lua_rawgeti(w.L, LUA_REGISTRYINDEX, w.start), -1));
    lua_settop(w.L, 0);
    wypNavQueryFilter filter;
    filter.InitNoFlying();
    for (auto _ : state) {
        NavMeshLocation snapped;
        wypNav_FindNearestPoint(&snapped, Vec4_Set(kRayEnd[0], kRayEnd[1], kRayEnd[2], 0));
        wypNavRayHit hit;
        benchmark::DoNotOptimize(wypNav_RaycastSurface100(self, snapped, filter, &hit));
    }
}

void PathNav(benchmark::State& state) {
    TheWorld();
    wypNavQueryFilter filter;
    const Vec4 e = Vec4_Set(10, 10, 10, 0);
    NavMeshLocation corners[40];
    for (auto _ : state) {
        wypNavQuery query(&wypRandom_Default());
        const NavMeshLocation goal = query.FindNearestPoint(Vec4_Set(kTo[0], kTo[1], kTo[2], 0), e, filter);
        const NavMeshLocation start =
            query.FindNearestPoint(Vec4_Set(kFrom[0], kFrom[1], kFrom[2], 0), e, filter);
        benchmark::DoNotOptimize(wypNav_FindPath(start, goal, filter, corners, 40, nullptr));
    }
}

BENCHMARK(ClosestNative)->Iterations(kCalls)->Name("LuaNavClosestLocation/ours:NavMesh.ClosestLocation");
// The captured true or false becomes the build argument, so one function gives both the floor row
// and the bare row.
BENCHMARK_CAPTURE(ClosestFloor, floor, true)
    ->Iterations(kCalls)
    ->Name("LuaNavClosestLocation/floor:findNearestPoly_x2+location_box");
BENCHMARK_CAPTURE(ClosestFloor, bare, false)
    ->Iterations(kCalls)
    ->Name("LuaNavClosestLocation/bare:findNearestPoly_x2");
BENCHMARK(ClosestNav)->Iterations(kCalls)->Name("LuaNavClosestLocation/nav:wypNavQuery_FindNearestPoint_x2");
BENCHMARK(RaycastNative)->Iterations(kCalls)->Name("LuaNavRaycast/ours:NavMeshLocation.Raycast");
BENCHMARK_CAPTURE(RaycastFloor, floor, true)
    ->Iterations(kCalls)
    ->Name("LuaNavRaycast/floor:findNearestPoly+raycast+results");
BENCHMARK_CAPTURE(RaycastFloor, bare, false)
    ->Iterations(kCalls)
    ->Name("LuaNavRaycast/bare:findNearestPoly+raycast");
BENCHMARK(RaycastRequired)
    ->Iterations(kCalls)
    ->Name("LuaNavRaycast/floor:required-lua_call+reads+wypNav_FindNearestPoint+RaycastSurface100+results");
BENCHMARK(RaycastNav)
    ->Iterations(kCalls)
    ->Name("LuaNavRaycast/nav:wypNav_FindNearestPoint+RaycastSurface100");
BENCHMARK(PathNative)->Iterations(kCalls)->Name("LuaNavFindPath/ours:NavMesh.FindPath");
BENCHMARK_CAPTURE(PathFloor, floor, true)
    ->Iterations(kCalls)
    ->Name("LuaNavFindPath/floor:findNearestPoly_x2+findPath+findStraightPath+table");
BENCHMARK_CAPTURE(PathFloor, bare, false)
    ->Iterations(kCalls)
    ->Name("LuaNavFindPath/bare:findNearestPoly_x2+findPath+findStraightPath");
BENCHMARK(PathRequired)
    ->Iterations(kCalls)
    ->Name("LuaNavFindPath/floor:required-lua_call+reads+wypNav_FindNearestPoint_x2+FindPath+table");
BENCHMARK(PathNav)->Iterations(kCalls)->Name(
    "LuaNavFindPath/nav:wypNavQuery_FindNearestPoint_x2+wypNav_FindPath");

} // namespace
