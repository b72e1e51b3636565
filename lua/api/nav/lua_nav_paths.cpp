// The path functions of the "NavMesh" library and the goal-unreachable hooks.
#include "lua/api/nav/lua_nav_library.h"

#include "framework/containers/fixed_dictionary.h"
#include "framework/script/code_side_classes.h"
#include "gameobjects/go_game_object.h"
#include "gameobjects/go_pool.h"
#include "lua/api/lua_level.h"
#include "lua/api/lua_nav_mesh.h"
#include "lua/api/lua_vector.h"
#include "lua/api/object/lua_game_object.h"
#include "lua/lua_api.h"
#include "lua/lua_box.h"
#include "lua/requests/frame_request_queues.h"
#include "resources/wad_server.h"

#include <cmath>
#include <mutex>

namespace {

// Capacity of both corner buffers here, and the limit handed to the path query, so PathArray never
// holds more than 40 points.
constexpr int32_t kPathCorners = 40;

Vec4 Extents10() {
    return Vec4_Set(10, 10, 10, 0);
}

void PushXyz(lua_State* L, float x, float y, float z) {
    const float xyz[3] = {x, y, z};
    LuaPushVector(L, xyz);
}

float Distance(float ax, float ay, float az, float bx, float by, float bz) {
    const float dx = bx - ax, dy = by - ay, dz = bz - az;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// FindPath's field names, interned once per VM: hashing them on every call was a large share
// of the call.
enum PathKey : int {
    // Numbering starts at 1 because each value is also an index into the Lua table that
    // PushPathKeys fills. The order has to match its names array: kKeyStartPosition is 3 and reads
    // names[2].
    kKeyStartLocation = 1,
    kKeyEndLocation,
    kKeyStartPosition,
    kKeyEndPosition,
    kKeyPathArray,
    kKeyPathLength,
    kKeyPathCount,
    // With numbering from 1 the last key is also the count, 7. A new key goes before this line,
    // and the alias must then name it.
    kPathKeyCount = kKeyPathCount
};
// Only the address counts: it is the registry key of the names table and cannot clash with a
// string key.
const char kPathKeysTag = 0;

// Leaves the names table on the stack and returns its absolute index, which stays valid while
// callers push more values.
int PushPathKeys(lua_State* L) {
    lua_rawgetp(L, LUA_REGISTRYINDEX, &kPathKeysTag);
    if (lua_type(L, -1) != LUA_TTABLE) {
        lua_pop(L, 1);
        static const char* const names[kPathKeyCount] = {"StartLocation", "EndLocation", "StartPosition",
                                                         "EndPosition",   "PathArray",   "PathLength",
                                                         "PathCount"};
        lua_createtable(L, kPathKeyCount, 0);
        for (int i = 0; i < kPathKeyCount; ++i) {
            lua_pushstring(L, names[i]);
            lua_rawseti(L, -2, i + 1);
        }
        // lua_rawsetp pops the value it stores, so a copy goes to the registry and the original
        // stays on top for the caller.
        lua_pushvalue(L, -1);
        lua_rawsetp(L, LUA_REGISTRYINDEX, &kPathKeysTag);
    }
    return lua_gettop(L);
}

// The location box of a field of argument 1, or the unbox error for argument -1 (gettable:
// metamethods as for a named field).
const NavMeshLocation& KeyedLocation(lua_State* L, int keys, PathKey key) {
    // The field's value is left on the stack on purpose. The returned reference points into that
    // box, so the caller must copy the location before popping it.
    lua_rawgeti(L, keys, key);
    lua_gettable(L, 1);
    const NavMeshLocation* at = LuaToNavMeshLocation(L, -1);
    if (at == nullptr) LuaRaiseUnboxError(L, -1, &g_LuaClassNavMeshLocation);
    return *at;
}

// A Vector field replaces the position; anything else keeps it.
void KeyedPosition(lua_State* L, int keys, PathKey key, NavMeshLocation* at) {
    lua_rawgeti(L, keys, key);
    lua_gettable(L, 1);
    float p[4];
    if (LuaToVector(L, -1, p)) {
        // Only the coordinates change; the polygon still belongs to the old place. FindPath
        // therefore takes just the position from the result and snaps it to the mesh again.
        at->x = p[0];
        at->y = p[1];
        at->z = p[2];
    }
    lua_pop(L, 1);
}

const wypNavQueryFilter& PathFilter() {
    static const wypNavQueryFilter filter;
    return filter;
}

// The corners are written by the path query before they are read: left uninitialised.
union CornerBuffer {
    // The empty body runs no constructor for the 40 locations. FindPath reads only the first count
    // entries, and fills entry 0 itself when the query yields none.
    CornerBuffer() {}
    NavMeshLocation at[kPathCorners];
};

// The registrations: one record per object, never grown (the count is checked first).
std::mutex g_lock; // "LuaNavMesh"
// Touched only under g_lock, since notices read it from any thread. The storage is one larger than
// the limit of 256 that the setter enforces.
FixedDictionaryStorage<uint64_t, LuaCallbackRecord, kNavGoalUnreachableCapacity + 1> g_registry;

// A function-local static is built once even if the first caller is a worker thread posting a
// notice.
FrameRequestQueue& PendingCallbacks() {
    static FrameRequestQueue queue;
    return queue;
}

// Holds a copy of the record and the owner's id rather than pointers, so the registration may be
// dropped and the owner may go while the request waits.
struct ExecuteLuaNavMeshCallbackRequest : RequestWithType<ExecuteLuaNavMeshCallbackRequest> {
    LuaCallbackRecord record;
    uint64_t owner = 0;

    void Execute(RequestContext*) override {
        // The owner is looked up at run time, not when the notice was posted. If it has gone, the
        // hook still runs and gets nil for it.
        LuaCallbackRecord_Run(record, GameObjectId_ResolveWhole(owner));
    }
};

} // namespace

// Reads the two ends, snaps both to the mesh, asks for the corners and returns a new table with
// PathArray, PathLength, PathCount and StartLocation. The argument table stays at index 1
// throughout, because the field helpers read it there.
int NavMeshFindPath(lua_State* L) {
    luaL_checktype(L, 1, LUA_TTABLE);
    const int keys = PushPathKeys(L);
    const NavMeshLocation& passed = KeyedLocation(L, keys, kKeyStartLocation);
    const int startBox = lua_gettop(L); // keeps the box (and the record) alive
    // Copies, so that StartPosition and EndPosition can move them while the script's own boxes
    // stay unchanged.
    NavMeshLocation start = LuaNavMeshLocation_Live(passed);
    NavMeshLocation goal = LuaNavMeshLocation_Live(KeyedLocation(L, keys, kKeyEndLocation));
    lua_pop(L, 1);
    KeyedPosition(L, keys, kKeyStartPosition, &start);
    KeyedPosition(L, keys, kKeyEndPosition, &goal);

    const wypNavQueryFilter& filter = PathFilter(); // ground 0x8077
    wypNavQuery query(&wypRandom_Default());
    const NavMeshLocation goalSnapped = query.FindNearestPoint(goal.Position(), Extents10(), filter);
    const NavMeshLocation startSnapped = query.FindNearestPoint(start.Position(), Extents10(), filter);
    CornerBuffer buffer;
    NavMeshLocation* corners = buffer.at;
    int32_t count = 0;
    // Polygon 0 means that nothing on the mesh was found near that end. A goal at (500, 0, 500)
    // skips the query, and the fallback below gives a path of one corner, the snapped start.
    if (startSnapped.polygon != 0 && goalSnapped.polygon != 0)
        count = wypNav_FindPath(startSnapped, goalSnapped, filter, corners, kPathCorners, nullptr);
    if (count < 1) {
        corners[0] = startSnapped; // the path always has its start
        count = 1;
    }

    lua_createtable(L, 0, 4);
    const int result = lua_gettop(L);
    // The key is pushed before its value is built; the lua_rawset after the loop takes both from
    // the stack.
    lua_rawgeti(L, keys, kKeyPathArray);
    lua_createtable(L, count, 0);
    // Measuring begins at the start before snapping, so the short leg to the first corner counts
    // too. With StartPosition (2, 0, 6) and a goal at (8, 0, 2), a straight path is 6 by 4, or
    // about 7.21 long.
    float length = 0, x = start.x, y = start.y, z = start.z;
    for (int32_t i = 0; i < count; ++i) {
        PushXyz(L, corners[i].x, corners[i].y, corners[i].z);
        lua_rawseti(L, -2, i + 1);
        length += Distance(x, y, z, corners[i].x, corners[i].y, corners[i].z);
        x = corners[i].x;
        y = corners[i].y;
        z = corners[i].z;
    }
    lua_rawset(L, result);
    lua_rawgeti(L, keys, kKeyPathLength);
    lua_pushnumber(L, length);
    lua_rawset(L, result);
    lua_rawgeti(L, keys, kKeyPathCount);
    lua_pushinteger(L, count);
    lua_rawset(L, result);
    // The value passed in (not the moved start), nil when it has no polygon.
    lua_rawgeti(L, keys, kKeyStartLocation);
    if (passed.polygon != 0)
        lua_pushvalue(L, startBox);
    else
        lua_pushnil(L);
    lua_rawset(L, result);
    return 1;
}

// Walks the corners until the summed distance reaches PathLength times the fraction, interpolates
// within that segment, then snaps the point to the mesh and derives the two directions from the
// snapped place.
int NavMeshPointOnPath(lua_State* L) {
    if (lua_type(L, 1) != LUA_TTABLE) return 0;
    double fraction = luaL_checknumber(L, 2);
    // A NaN passes both tests unchanged. No later comparison with it is true, so the call ends in
    // nil.
    fraction = fraction < 0 ? 0 : (fraction > 1 ? 1 : fraction);
    lua_getfield(L, 1, "PathLength");
    int isNumber = 0;
    // Lua's number conversion also accepts a numeric string here.
    const double pathLength = lua_tonumberx(L, -1, &isNumber);
    if (isNumber == 0)
        luaL_error(L, "bad field 'PathLength' (number expected, got %s)", luaL_typename(L, -1));
    lua_pop(L, 1);
    const float target = static_cast<float>(pathLength * fraction);
    lua_getfield(L, 1, "PathArray");
    const int array = lua_gettop(L);
    // Only a table's entries can be read raw: a string or userdata here has a length but no entries.
    const size_t n = lua_type(L, array) == LUA_TTABLE ? lua_rawlen(L, array) : 0;
    float previous[4] = {0, 0, 0, 1}, current[4] = {0, 0, 0, 1}, point[3] = {0, 0, 0};
    float sum = 0;
    bool found = false;
    for (size_t i = 1; i <= n && !found; ++i) {
        lua_rawgeti(L, array, static_cast<int>(i));
        if (!LuaToVector(L, -1, current)) LuaRaiseUnboxError(L, -1, &g_LuaClassVector);
        lua_pop(L, 1);
        if (i > 1) {
            const float segment =
                Distance(previous[0], previous[1], previous[2], current[0], current[1], current[2]);
            // Two equal corners make no segment (and no division by zero).
            if (segment > 0) {
                sum += segment;
                if (target <= sum) {
                    // sum already includes this segment, so sum - segment is the distance at the
                    // previous corner. For corners at x 2 and 8, PathLength 6 and fraction 0.5:
                    // target 3, t = 3 / 6 = 0.5, and x = 5.
                    float t = (target - (sum - segment)) / segment;
                    // Rounding in the float sums can push t slightly outside 0 to 1.
                    t = t < 0 ? 0 : (t > 1 ? 1 : t);
                    for (int k = 0; k < 3; ++k) point[k] = previous[k] * (1 - t) + current[k] * t;
                    found = true;
                    // Leaving here skips the copy into previous, so current remains the far corner
                    // of the segment, which the facing below is aimed at.
                    break;
                }
            }
        }
        for (int k = 0; k < 4; ++k) previous[k] = current[k];
    }
    // Reached with fewer than two distinct corners, or when PathLength exceeds what the corners
    // add up to: a target of 100 over corners 6 apart gives nil.
    if (!found) {
        lua_pushnil(L);
        return 1;
    }
    wypNavQueryFilter filter;
    filter.InitNoFlying();
    wypNavQuery query(&wypRandom_Default());
    const NavMeshLocation at =
        query.FindNearestPoint(Vec4_Set(point[0], point[1], point[2], 0), Extents10(), filter);
    float f[3] = {current[0] - at.x, current[1] - at.y, current[2] - at.z};
    auto normalise = [](float* v) {
        const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
        // A vector shorter than about 1e-15 is left as it is, which avoids dividing by zero.
        if (sq > 1e-30f) {
            const float s = 1.0f / std::sqrt(sq);
            for (int k = 0; k < 3; ++k) v[k] *= s;
        }
    };
    normalise(f);
    // The facing turned a quarter in the XZ plane: (1, 0, 0) gives (0, 0, 1). Dropping y shortens
    // the vector on a slope, so it is normalised again.
    float r[3] = {-f[2], 0, f[0]};
    normalise(r);

    lua_createtable(L, 0, 4);
    LuaPushNavMeshLocation(L, at);
    lua_setfield(L, -2, "Location");
    PushXyz(L, at.x, at.y, at.z);
    lua_setfield(L, -2, "Position");
    PushXyz(L, f[0], f[1], f[2]);
    lua_setfield(L, -2, "FacingDirection");
    PushXyz(L, r[0], r[1], r[2]);
    lua_setfield(L, -2, "RightDirection");
    return 1;
}

int NavMeshFindClosestReachableLocation(lua_State* L) {
    float a[4], b[4];
    if (!LuaToVector(L, 1, a)) LuaRaiseUnboxError(L, 1, &g_LuaClassVector);
    if (!LuaToVector(L, 2, b)) LuaRaiseUnboxError(L, 2, &g_LuaClassVector);
    NavMeshLocation start, goal;
    wypNav_FindNearestPoint(&start, Vec4_Set(a[0], a[1], a[2], 0));
    wypNav_FindNearestPoint(&goal, Vec4_Set(b[0], b[1], b[2], 0));
    if (start.polygon == 0 || goal.polygon == 0) {
        LuaPushNavMeshLocation(L, start); // nil without a start; the start without a goal
        return 1;
    }
    wypNavQueryFilter filter; // ground 0x8077
    NavMeshLocation corners[kPathCorners];
    const int32_t count = wypNav_FindPath(start, goal, filter, corners, kPathCorners, nullptr);
    // The last corner is the answer, as far along as the path got; without corners it is the
    // start.
    LuaPushNavMeshLocation(L, count > 0 ? corners[count - 1] : start);
    return 1;
}

// Takes the owner, the target (an object or a level) and the hook's name. Every argument is
// checked before the lock is taken, so a call that raises leaves the registry alone.
int NavMeshSetGoalUnreachableCallback(lua_State* L) {
    goGameObject* object = LuaToGameObject(L, 1);
    const uint64_t key = object != nullptr ? GameObjectId_Of(object) : 0;
    // An object without a handle would land under key 0 and fire for every owner-less failure.
    if (key == 0) LuaRaiseUnboxError(L, 1, &g_LuaClassGameObject);
    const char* hook = luaL_checkstring(L, 3);
    LuaCallbackTarget target;
    int32_t wadId = 0;
    if (goGameObject* other = LuaToGameObject(L, 2)) {
        target = LuaCallbackTarget{LuaCallbackTarget::kGameObject, GameObjectId_Of(other)};
    } else if (wadServer* wads = wadServer_Get();
               LuaToLevel(L, 2, &wadId) && wads != nullptr && wads->FindContextById(wadId, true) != nullptr) {
        target = LuaLevelScriptTarget(uint32_t(wadId));
    } else {
        const LuaClassDesc* const accepted[] = {&g_LuaClassGameObject, &g_LuaClassLevel};
        LuaRaiseExpectedOneOfError(L, 2, accepted);
    }
    LuaCallbackRecord record;
    record.Set(target, hook);
    // Carries the outcome out of the locked scope, so the error is raised with g_lock released,
    // however Lua leaves the function.
    bool full = false;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        // At capacity even an existing registration cannot change (checked before the lookup).
        full = g_registry.dictionary.Count() >= uint64_t(kNavGoalUnreachableCapacity);
        if (!full) g_registry.dictionary.Insert(key, record);
    }
    if (full)
        luaL_error(L,
                   "Goal Unreachable callback dictionary is full, but %s is trying to add a new callback! "
                   "Programmer may need to increase capacity!",
                   object->GetName());
    return 0;
}

void NavMesh_NotifyGoalUnreachable(goGameObject* owner) {
    // A null owner becomes key 0, which the setter refuses to register, so such a notice finds
    // nothing and is dropped.
    const uint64_t key = owner != nullptr ? GameObjectId_Of(owner) : 0;
    ExecuteLuaNavMeshCallbackRequest request;
    request.owner = key;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        const LuaCallbackRecord* found = g_registry.dictionary.Find(key);
        if (found == nullptr || !found->IsSet()) return;
        // Copied under the lock, so a purge or clear right afterwards cannot change what was
        // queued. The post itself happens with the lock released.
        request.record = *found;
    }
    PendingCallbacks().Post(request);
}

void NavMesh_RunPendingCallbacks() {
    PendingCallbacks().Run();
}

void NavMesh_PurgeGoalUnreachableCallbacks() {
    // Room for every key the registry can hold, so the collecting loop cannot overrun it.
    uint64_t gone[kNavGoalUnreachableCapacity + 1];
    int32_t n = 0;
    std::lock_guard<std::mutex> hold(g_lock);
    for (uint64_t i = 0; i < g_registry.dictionary.SlotCount(); ++i) {
        const uint64_t key = g_registry.dictionary.KeyAt(i);
        // Key 0 marks a slot without a registration. Keys are collected first and removed
        // afterwards, so the walk never runs over slots that Remove is changing.
        if (key != 0 && GameObjectId_Resolve(key) == nullptr) gone[n++] = key;
    }
    for (int32_t i = 0; i < n; ++i) g_registry.dictionary.Remove(gone[i]);
}

void NavMesh_ClearGoalUnreachableCallbacks() {
    std::lock_guard<std::mutex> hold(g_lock);
    g_registry.dictionary.Clear();
}

int32_t NavMesh_GoalUnreachableCount() {
    std::lock_guard<std::mutex> hold(g_lock);
    return static_cast<int32_t>(g_registry.dictionary.Count());
}
